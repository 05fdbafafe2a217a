#!/usr/bin/env python3
"""A null-modem cable between Wine COM ports, for tests of serial code under Wine.

    nullmodem.py [--pair A:B]... [--control N] -- COMMAND [ARG]...

A Windows program under Wine cannot make pseudo-terminals itself. This helper
makes them, links each as $WINEPREFIX/dosdevices/comN, runs COMMAND (the
Windows test program under its emulator) and ends with its exit status.

--pair A:B   COM A and COM B are the two ends of one cable: what the program
             writes to one end arrives on the other.
--control N  COM N takes one command per line and answers with one line:
               plugin A   put a new pseudo-terminal in place of COM A  -> ok
               unplug A   close COM A's pseudo-terminal and remove the
                          link, as when a USB receiver is pulled    -> ok
               queued A   bytes waiting in COM A's input queue       -> a number
               baud A     COM A's speed as the tty reports it       -> a number
               access A   how the test program holds COM A open:
                          read, readwrite or none                  -> the word

The helper keeps a descriptor of every tty end open, so that its side never
reads a hang-up while the program has no handle open, and sets each tty raw:
no echo and no CR/LF translation on either side of the cable.
"""

import argparse
import ctypes
import errno
import fcntl
import os
import selectors
import signal
import struct
import subprocess
import sys
import termios
import tty

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def speed_of(constant):
    for name in dir(termios):
        if name.startswith("B") and name[1:].isdigit() and getattr(termios, name) == constant:
            return int(name[1:])
    return 0


# Makes the tty whose descriptor is its argument the controlling terminal of
# a session of its own, then waits until its standard input closes.
HOLDER = """
import fcntl, os, sys, termios
tty = int(sys.argv[1])
fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
os.close(tty)
print("ready", flush=True)
sys.stdin.read()
"""


class Pty:
    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.outgoing = bytearray()
        # A tty opened without O_NOCTTY becomes the controlling terminal of a
        # session leader that has none, such as the wine server. Closing the
        # tty would then send it SIGHUP, on which it dumps its state. A tty
        # can be the controlling terminal of one session only, so a small
        # holder process takes that place first.
        self.holder = subprocess.Popen(
            [sys.executable, "-c", HOLDER, str(self.slave)], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, pass_fds=[self.slave], start_new_session=True)
        self.holder.stdout.readline()

    def close(self):
        os.close(self.master)
        os.close(self.slave)
        self.holder.stdin.close()
        self.holder.wait()


class NullModem:
    def __init__(self, prefix, pairs, control):
        self.devices = os.path.join(prefix, "dosdevices")
        self.selector = selectors.DefaultSelector()
        self.ports = {}    # COM number -> Pty, or None while unplugged
        self.partner = {}  # COM number -> COM number at the other end
        self.control = control
        self.command = bytearray()
        for a, b in pairs:
            self.partner[a], self.partner[b] = b, a
            self.plugin(a)
            self.plugin(b)
        if control is not None:
            self.plugin(control)

    def link(self, number):
        return os.path.join(self.devices, "com%d" % number)

    def plugin(self, number):
        self.unplug(number)
        pty = Pty()
        self.ports[number] = pty
        self.selector.register(pty.master, selectors.EVENT_READ, number)
        temporary = self.link(number) + ".new"
        os.symlink(pty.path, temporary)
        os.replace(temporary, self.link(number))

    def unplug(self, number):
        pty = self.ports.get(number)
        if pty is None:
            return
        self.ports[number] = None
        self.selector.unregister(pty.master)
        try:
            if os.readlink(self.link(number)) == pty.path:
                os.unlink(self.link(number))
        except OSError:
            pass
        pty.close()

    def answer(self, line):
        words = line.split()
        if len(words) != 2 or not words[1].isdigit():
            return "error"
        verb, number = words[0], int(words[1])
        if verb == "plugin":
            self.plugin(number)
            return "ok"
        if verb == "unplug":
            self.unplug(number)
            return "ok"
        pty = self.ports.get(number)
        if pty is None:
            return "none"
        if verb == "queued":
            raw = fcntl.ioctl(pty.slave, termios.TIOCINQ, struct.pack("i", 0))
            return str(struct.unpack("i", raw)[0])
        if verb == "baud":
            return str(speed_of(termios.tcgetattr(pty.slave)[5]))
        if verb == "access":
            return self.access(pty.path)
        return "error"

    # How other processes (the test program and the wine server, which holds
    # a copy of each of its descriptors) hold the tty open.
    @staticmethod
    def access(path):
        modes = set()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == os.getpid():
                continue
            folder = "/proc/%s/fd" % pid
            try:
                fds = os.listdir(folder)
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink(os.path.join(folder, fd)) != path:
                        continue
                    with open("/proc/%s/fdinfo/%s" % (pid, fd)) as info:
                        flags = next(int(l.split()[1], 8) for l in info if l.startswith("flags:"))
                except (OSError, StopIteration):
                    continue
                modes.add("read" if flags & os.O_ACCMODE == os.O_RDONLY else "readwrite")
        if not modes:
            return "none"
        return modes.pop() if len(modes) == 1 else "mixed"

    def on_control(self, pty, data):
        self.command += data
        while b"\n" in self.command:
            line, _, rest = self.command.partition(b"\n")
            self.command = bytearray(rest)
            self.send(pty, (self.answer(line.decode(errors="replace")) + "\n").encode())

    def send(self, pty, data):
        pty.outgoing += data
        self.flush(pty)

    def flush(self, pty):
        try:
            written = os.write(pty.master, pty.outgoing) if pty.outgoing else 0
        except BlockingIOError:
            written = 0
        del pty.outgoing[:written]
        number = next(n for n, p in self.ports.items() if p is pty)
        events = selectors.EVENT_READ | (selectors.EVENT_WRITE if pty.outgoing else 0)
        self.selector.modify(pty.master, events, number)

    def serve(self, child, pidfd):
        self.selector.register(pidfd, selectors.EVENT_READ, "child")
        while True:
            for key, events in self.selector.select():
                if key.data == "child":
                    return child.wait()
                pty = self.ports.get(key.data)
                if pty is None or pty.master != key.fd:
                    continue
                if events & selectors.EVENT_WRITE:
                    self.flush(pty)
                if events & selectors.EVENT_READ:
                    self.on_readable(key.data, pty)

    def on_readable(self, number, pty):
        try:
            data = os.read(pty.master, 65536)
        except BlockingIOError:
            return
        except OSError as error:
            if error.errno != errno.EIO:
                raise
            return
        if number == self.control:
            self.on_control(pty, data)
            return
        other = self.ports.get(self.partner.get(number))
        if other is not None:
            self.send(other, data)

    def close(self):
        for number in list(self.ports):
            self.unplug(number)


PR_SET_PDEATHSIG = 1


def end_with_parent(sig):
    """Has the kernel send sig to this process when its parent ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, sig, 0, 0, 0)


def parse_pair(text):
    a, b = text.split(":")
    return int(a), int(b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pair", type=parse_pair, action="append", default=[])
    parser.add_argument("--control", type=int)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command to run")
    end_with_parent(signal.SIGTERM)

    # The same prefix that scripts/wine-run.sh chooses, made before the links go in.
    prefix = os.environ.setdefault("WINEPREFIX", os.path.join(os.getcwd(), ".wineprefix"))
    subprocess.run([os.path.join(SCRIPTS, "wine-prefix.sh"), prefix], check=True,
                   stdout=sys.stderr)

    modem = NullModem(prefix, options.pair, options.control)
    child = None
    try:
        child = subprocess.Popen(command, preexec_fn=lambda: end_with_parent(signal.SIGKILL))
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, lambda number, frame: child.send_signal(number))
        pidfd = os.pidfd_open(child.pid)
        status = modem.serve(child, pidfd)
        os.close(pidfd)
    finally:
        if child is not None and child.poll() is None:
            child.kill()
            child.wait()
        modem.close()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
