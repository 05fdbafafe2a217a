#!/usr/bin/env python3
"""End-to-end runs of the real ostrel program.

A pseudo-terminal stands in for the GPS receiver, mwconn-sim for MWconn, and a
second ostrel invocation with -quit stops the instance, as a user would do it.
The same scenarios run natively and, with --wine, against the Windows build
under Wine (the COM port is then a dosdevices symlink to the pty).

    e2e_test.py --ostrel PATH --mwconn-sim PATH --post-message PATH
                [--replay PATH] [--wine [--i686]] [unittest options]

Each scenario uses its own COM port number (62 to 139) and MWconn instance
suffix, so that it cannot meet another test program running at the same time.
"""

import argparse
import fcntl
import functools
import os
import math
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_DRIVE = os.path.join(HERE, "..", "data", "sample-drive.nmea")
WINE64 = os.environ.get("WINE64", "/usr/lib/wine/wine64")
WINE32 = os.environ.get("WINE32", "/usr/lib/wine/wine")
WINESERVER = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver64")

CONFIG = None  # the parsed command line, set by main()

EXPECTED = os.path.join(HERE, "..", "data", "expected")


def expected_text(name):
    """An expected output file, as text with its CR LF line ends."""
    with open(os.path.join(EXPECTED, name), "rb") as f:
        return f.read().decode("latin-1")


BANNER = expected_text("banner.txt").split("\r\n")[:-1]


def help_lines():
    """The help text for the program under test; the file has it as written
    for the program file "ostrel"."""
    recorded = "\r\n> ostrel "
    text = expected_text("help.txt")
    assert recorded in text, "help.txt has no usage line"
    name = os.path.basename(CONFIG.ostrel)
    return text.replace(recorded, f"\r\n> {name} ", 1).split("\r\n")[:-1]


TERMINATED = ["", "INFO: TERMINATION REQUESTED BY ANOTHER INSTANCE"]


def timeout():
    # Wine starts slowly, and the machine may be busy with other builds.
    return 240.0 if CONFIG.wine else 90.0


# --- NMEA lines ----------------------------------------------------------


def checksum(body):
    return functools.reduce(lambda value, ch: value ^ ord(ch), body, 0)


def sentence(body):
    return f"${body}*{checksum(body):02X}"


def damaged(body):
    """A line whose checksum does not fit: the program echoes it indented."""
    return f"${body}*{checksum(body) ^ 0x5A:02X}"


def rmc(time_text, lat="4807.038", lon="01131.000", status="A", date="170524"):
    return sentence(f"GPRMC,{time_text},{status},{lat},N,{lon},E,022.4,084.4,{date},003.1,W")


def barrier(name):
    return damaged(f"GPTXT,01,01,02,{name}")


SYNC = barrier("SYNC")


def record(time_text, lat="4807.038", lon="01131.000", *radio, date="17.05.24"):
    t = f"{time_text[0:2]}:{time_text[2:4]}:{time_text[4:6]}"
    return "{" + ";".join([date, t, f"{lat}N", f"{lon}E", *radio]) + "}"


# --- the platform the program runs on -----------------------------------------


class Target:
    """Native, or Windows under Wine: how programs start, where COM ports live,
    and how a file name is written for the program."""

    def __init__(self, config):
        self.wine = config.wine
        self.loader = WINE32 if config.i686 else WINE64
        self.root = tempfile.mkdtemp(prefix="ostrel-e2e-")
        self.env = dict(os.environ)
        if self.wine:
            prefix = os.environ.get("WINEPREFIX") or os.path.join(os.getcwd(), ".wineprefix")
            subprocess.run([os.path.join(HERE, "..", "..", "scripts", "wine-prefix.sh"), prefix]
                           + (["i686"] if config.i686 else []),
                           check=True, stdout=subprocess.DEVNULL)
            self.env["WINEPREFIX"] = prefix
            self.env["WINEDEBUG"] = "-all"
            # A wine server started by a program under test would inherit its
            # standard streams and hold them open after the program ends. One
            # started here has none; it stays a while after its last client.
            subprocess.Popen([WINESERVER, "-p30"], env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
            self.port_dir = os.path.join(prefix, "dosdevices")
        else:
            self.port_dir = os.path.join(self.root, "ports")
            os.makedirs(self.port_dir)
            self.env["OSTREL_PORT_DIR"] = self.port_dir

    def command(self, program, args):
        return ([self.loader, program] if self.wine else [program]) + list(args)

    def port_link(self, number):
        return os.path.join(self.port_dir, f"com{number}" if self.wine else f"COM{number}")

    def name(self, path):
        """A file name as the program is given it."""
        return "Z:" + path.replace("/", "\\") if self.wine else path

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


TARGET = None


class Receiver:
    """The GPS receiver: a pseudo-terminal linked as COM port n. The test keeps
    the slave open too, to see how much the program has not read yet."""

    def __init__(self, number):
        self.number = number
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.link = TARGET.port_link(number)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)

    def send(self, text, end="\r\n"):
        data = (text + end).encode("latin-1")
        while data:
            data = data[os.write(self.master, data):]

    def send_lines(self, lines):
        for line in lines:
            self.send(line)

    def unread(self):
        # Bytes written to the master reach the slave's input queue a moment
        # later, from a kernel worker: until then FIONREAD says 0 as if they
        # had been read. A poll of the slave waits for that hand-over.
        select.select([self.slave], [], [], 0)
        count = fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", count)[0]

    def wait_all_read(self):
        wait_until(lambda: self.unread() == 0, "the program to read everything sent")

    def close(self):
        if os.path.islink(self.link):
            os.unlink(self.link)
        os.close(self.master)
        os.close(self.slave)


def open_as_another_user(path):
    """Opens the tty as a user other than root (nobody when the tests run as
    root, which may open an exclusive tty all the same): 0, or the errno."""
    os.chmod(path, 0o666)
    child = os.fork()
    if child == 0:
        code = 255
        try:
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
            os.close(os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
            code = 0
        except OSError as error:
            code = error.errno or 255
        finally:
            os._exit(code)
    return os.waitstatus_to_exitcode(os.waitpid(child, 0)[1])


def wait_until(condition, what, limit=None):
    deadline = time.monotonic() + (limit or timeout())
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Program:
    """A started program whose standard output is collected as it comes."""

    def __init__(self, command, stdin=subprocess.DEVNULL, env=None):
        self.proc = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env or TARGET.env)
        self.out = b""
        self.err = b""
        self.changed = threading.Condition()
        self.readers = [threading.Thread(target=self._collect, args=(stream, attr), daemon=True)
                        for stream, attr in ((self.proc.stdout, "out"), (self.proc.stderr, "err"))]
        for reader in self.readers:
            reader.start()

    def _collect(self, stream, attr):
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                stream.close()
                return
            with self.changed:
                setattr(self, attr, getattr(self, attr) + chunk)
                self.changed.notify_all()

    def lines(self):
        """The complete lines written so far; every one must end with CR LF."""
        with self.changed:
            text = self.out.decode("latin-1")
        return text.split("\r\n")[:-1]

    def wait_for_line(self, line):
        wait_until(lambda: line in self.lines(), f"the line {line!r} on standard output")

    def wait_exit(self, expect=None):
        """The exit status; with `expect`, fails unless it is that one, showing
        what the program wrote, since a wrong status alone says little."""
        try:
            code = self.proc.wait(timeout=timeout())
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("the program did not end; its output:\n" + self.out.decode("latin-1"))
        for reader in self.readers:
            # Whatever the program wrote is in the pipe by now; only a process
            # that inherited the pipe could keep its end from coming.
            reader.join(timeout=10)
        if expect is not None and code != expect:
            raise AssertionError(f"exit status {code}, not {expect}\nstandard output:\n"
                                 + self.out.decode("latin-1") + "\nstandard error:\n"
                                 + self.err.decode("latin-1"))
        return code

    def stdout(self):
        """All of standard output, after checking that it is CR LF lines."""
        text = self.out.decode("latin-1")
        assert text.endswith("\r\n"), f"output does not end with CR LF: {text[-80:]!r}"
        assert "\n" not in text.replace("\r\n", ""), "a line end other than CR LF"
        return text.split("\r\n")[:-1]

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class PausedConsole:
    """Standard output as a pipe that the test reads only when it chooses to.
    While it does not, the pipe fills up and every write to it blocks, as on a
    console paused with Ctrl+S. The pipe is made as small as the system lets
    it be, so that a few dozen lines fill it."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        if hasattr(fcntl, "F_SETPIPE_SZ"):
            fcntl.fcntl(self.write_end, fcntl.F_SETPIPE_SZ, 4096)
        self.capacity = (fcntl.fcntl(self.write_end, fcntl.F_GETPIPE_SZ)
                         if hasattr(fcntl, "F_GETPIPE_SZ") else 65536)
        os.set_blocking(self.read_end, False)
        self.text = ""
        self.ended = False

    def lines(self):
        return self.text.split("\r\n")[:-1]

    def _read_some(self):
        select.select([self.read_end], [], [], 0.2)
        try:
            chunk = os.read(self.read_end, 65536)
        except BlockingIOError:
            return
        if not chunk:
            self.ended = True
        self.text += chunk.decode("latin-1")

    def read_until(self, condition, what):
        """Reads until condition(lines) holds."""
        deadline = time.monotonic() + timeout()
        while not condition(self.lines()):
            if self.ended:
                raise AssertionError(f"standard output ended before {what}:\n{self.text[-2000:]}")
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out reading {what}:\n{self.text[-2000:]}")
            self._read_some()

    def read_to_end(self):
        self.read_until(lambda _: self.ended, "its end")
        return self.lines()

    def close(self):
        for fd in (self.read_end, self.write_end):
            if fd is not None:
                os.close(fd)
        self.read_end = self.write_end = None


class Terminal:
    """A pseudo-terminal for the program's standard streams, read as it
    writes. stop() suspends its output as Ctrl+S does (every write to it then
    blocks), go_on() resumes it as Ctrl+Q does."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.collected = b""
        self.guard = threading.Lock()
        self.reader = threading.Thread(target=self._collect, daemon=True)
        self.reader.start()

    def _collect(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.guard:
                self.collected += chunk

    def text(self):
        """What the terminal has shown, with its line ends as lines."""
        with self.guard:
            return self.collected.decode("latin-1").replace("\r", "")

    def stop(self):
        termios.tcflow(self.slave, termios.TCOOFF)

    def go_on(self):
        termios.tcflow(self.slave, termios.TCOON)

    def close(self):
        self.go_on()
        os.close(self.slave)
        os.close(self.master)


class MWconnSim:
    """MWconn stand-in with its semaphore and record under an instance suffix."""

    def __init__(self, suffix, *options):
        extra = [] if TARGET.wine else ["--replace"]
        self.program = Program(TARGET.command(CONFIG.mwconn_sim, ["-i", suffix, *extra, *options]),
                               stdin=subprocess.PIPE)
        wait_until(lambda: any(l.startswith("ready:") for l in self._lines()), "mwconn-sim to be ready")

    def _lines(self):
        with self.program.changed:
            return self.program.out.decode("latin-1").replace("\r\n", "\n").split("\n")[:-1]

    def command(self, text):
        before = len(self._lines())
        self.program.proc.stdin.write((text + "\n").encode())
        self.program.proc.stdin.flush()
        wait_until(lambda: len(self._lines()) > before, f"mwconn-sim to answer {text!r}")

    def stop(self):
        if self.program.proc.poll() is None:
            try:
                self.program.proc.stdin.write(b"quit\n")
                self.program.proc.stdin.close()
            except OSError:
                pass
            self.program.wait_exit()


def echo(*, gpsonly=False, logalways=False, network=False, port, quit_=False, instance=None,
         readonly=None, baud=None, writelog=None, file=None, append=None):
    """The option echo lines in start-up order, up to the last one given."""
    def flag(value):
        return "TRUE" if value else "FALSE"

    lines = [f"GPSONLY   = {flag(gpsonly)}", f"LOGALWAYS = {flag(logalways)}",
             f"NETWORK   = {flag(network)}", "HELP      = FALSE", f"PORT      = {port}",
             f"QUIT      = {flag(quit_)}"]
    if instance is not None:
        lines.append(f"INSTANCE  = {instance}")
    for label, value in (("READONLY  = ", None if readonly is None else flag(readonly)),
                         ("BAUD      = ", baud), ("LOGFILE   = ", writelog),
                         ("FILENAME  = ", file), ("APPEND    = ", append)):
        if value is None:
            break
        lines.append(label + (flag(value) if isinstance(value, bool) else str(value)))
    return lines


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


STAMP = r"[^\[\]{}\r\n]+"


def gps_log_blocks(text):
    """Splits a GPS-log into its blocks, checks the time stamps, and returns
    each block's received lines (start-up probes left out)."""
    assert text.endswith("\r\n"), "GPS-log does not end with CR LF"
    blocks = []
    for block_text in text[:-2].split("\r\n\r\n"):
        lines = block_text.split("\r\n")
        assert re.fullmatch("{" + STAMP + "}", lines[0]), f"bad opening line {lines[0]!r}"
        received = []
        for line in lines[1:]:
            match = re.fullmatch(r"\[(" + STAMP + r")\] (.*)", line, re.S)
            assert match, f"bad GPS-log line {line!r}"
            if match.group(2) != SYNC:
                received.append(match.group(2))
        blocks.append(received)
    return blocks


# --- the scenarios -------------------------------------------------------------


class E2E(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=TARGET.root, prefix=self.id().split(".")[-1] + "-")
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def receiver(self, number):
        receiver = Receiver(number)
        self.cleanups.append(receiver.close)
        return receiver

    def sim(self, suffix, *options):
        sim = MWconnSim(suffix, *options)
        self.cleanups.append(sim.stop)
        return sim

    def start(self, *args):
        program = Program(TARGET.command(CONFIG.ostrel, args))
        self.cleanups.append(program.kill)
        return program

    def run_to_end(self, *args):
        program = self.start(*args)
        program.wait_exit(expect=0)
        return program.stdout()

    def quit(self, port):
        lines = self.run_to_end("-quit", "-port", str(port))
        self.assertEqual(lines[-3:], ["", "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED", ""])

    def assert_banner(self, lines):
        # stdout() has checked that every line ends with CR LF.
        self.assertEqual(lines[:len(BANNER)], BANNER)

    def started(self, program, receiver):
        """Waits until the instance runs: lines received before its run loop
        are dropped, so probes go out until one is echoed."""
        try:
            wait_until(lambda: "INFO: EXECUTING" in program.lines() or program.proc.poll() is not None,
                       "the instance to start")
        except AssertionError as error:
            # Where it stopped tells a stalled start-up step from a slow machine.
            raise AssertionError(f"{error}; its output so far:\n"
                                 + program.out.decode("latin-1")) from None
        echoed = "    " + SYNC
        deadline = time.monotonic() + timeout()
        while echoed not in program.lines():
            if program.proc.poll() is not None:
                self.fail("the instance ended:\n" + program.out.decode("latin-1"))
            self.assertLess(time.monotonic(), deadline, "the instance never echoed a probe")
            receiver.send(SYNC)
            time.sleep(0.05)

    def pass_barrier(self, program, receiver, name):
        """Everything sent before has been handled once this comes back."""
        receiver.send(barrier(name))
        program.wait_for_line("    " + barrier(name))

    def stop_and_check(self, program, port, echo_lines, running_lines):
        """Stops the instance with -quit and checks its whole standard output."""
        self.quit(port)
        program.wait_exit(expect=0)
        lines = program.stdout()
        self.assert_banner(lines)
        body = [l for l in lines[len(BANNER):] if l != "    " + SYNC]
        self.assertEqual(body, echo_lines + ["", "INFO: EXECUTING", ""] + running_lines + TERMINATED)
        # A reader that died of an error would have said so here.
        self.assertEqual(program.err.decode("latin-1"), "")

    def start_network(self, port, log):
        """Ostrel in network mode on COM`port` at 9600 baud, reading mwconn-sim's
        instance e2e`port` and writing the output log `log`."""
        return self.start("-network", "-port", str(port), "-i", f"e2e{port}", "-baud", "9600",
                          "-file", TARGET.name(log))

    def stop_network_and_check(self, program, port, log, records):
        """stop_and_check for start_network's instance: its records, each
        followed by the barrier B1, B2, ... that was passed after it."""
        self.stop_and_check(
            program, port,
            echo(network=True, port=port, instance=f"e2e{port}", readonly=False, baud=9600,
                 writelog="", file=TARGET.name(log), append=False),
            [line for n, r in enumerate(records, 1) for line in (r, "    " + barrier(f"B{n}"))])

    def assert_failed(self, lines, echo_lines, status):
        """A failed start-up: its echo lines, the status line and the help text."""
        self.assert_banner(lines)
        after = lines[len(BANNER):]
        self.assertEqual(after[:len(echo_lines) + 3], echo_lines + ["", status, ""])
        self.assertEqual(after[len(echo_lines) + 3:], help_lines())

    # Full runs in the three modes --------------------------------------------

    def test_default_mode_then_a_second_run_appends(self):
        receiver = self.receiver(62)
        sim = self.sim("e2e62", "-t", "2", "-s", "-85", "-n", " E2E Net ")
        log, gps_log = self.path("out.log"), self.path("gps.log")
        options = ["-port", "62", "-instance", "e2e62", "-baud", "9600", "-writelog",
                   TARGET.name(gps_log), "-file", TARGET.name(log)]

        program = self.start(*options)
        self.started(program, receiver)
        first = [rmc("081500.00"), sentence("GPGGA,081500.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
                 rmc("081501.00")]
        receiver.send_lines(first)
        self.pass_barrier(program, receiver, "B1")  # the signal changes only after these
        sim.command("signal -87")
        second = [rmc("081502.00"), rmc("081503.00", lat="", lon="", status="V"),
                  damaged("GPRMC,081504.00,A,4807.100,N,01131.000,E,,,170524,,"),
                  rmc("081505.00", lat="4807.100")]
        receiver.send_lines(second)
        self.pass_barrier(program, receiver, "B2")

        records = [record("081500", "4807.038", "01131.000", "-85"),
                   record("081502", "4807.038", "01131.000", "-87"),
                   record("081505", "4807.100", "01131.000", "-87")]
        self.stop_and_check(
            program, 62,
            echo(port=62, instance="e2e62", readonly=False, baud=9600, writelog=TARGET.name(gps_log),
                 file=TARGET.name(log), append=False),
            [records[0], "    " + barrier("B1"), records[1], "    " + second[2], records[2],
             "    " + barrier("B2")])
        header = "Ostrel(UMTS: E2E Net)"
        self.assertEqual(read(log), "".join(l + "\r\n" for l in [header] + records))
        received = first + [barrier("B1")] + second + [barrier("B2")]
        self.assertEqual(gps_log_blocks(read(gps_log)), [received])

        # The same files again, the output log appended to: no header, no
        # blank line; the GPS-log gets an empty line and a new block.
        program = self.start("-append", *options)
        self.started(program, receiver)
        receiver.send(rmc("081600.00"))
        self.pass_barrier(program, receiver, "B3")
        later = record("081600", "4807.038", "01131.000", "-87")
        self.stop_and_check(
            program, 62,
            echo(port=62, instance="e2e62", readonly=False, baud=9600, writelog=TARGET.name(gps_log),
                 file=TARGET.name(log), append=True),
            [later, "    " + barrier("B3")])
        self.assertEqual(read(log), "".join(l + "\r\n" for l in [header] + records + [later]))
        self.assertEqual(gps_log_blocks(read(gps_log)), [received, [rmc("081600.00"), barrier("B3")]])

    def test_gpsonly_mode_needs_no_mwconn(self):
        receiver = self.receiver(63)
        log = self.path("out.log")
        program = self.start("-gpsonly", "-logalways", "-network", "-port", "63", "-baud", "9600",
                             "-file", TARGET.name(log))
        self.started(program, receiver)
        lines = [rmc("091500.00"), rmc("091501.00"), rmc("091502.00", status="V"),
                 rmc("091503.00", status="a")]
        receiver.send_lines(lines)
        self.pass_barrier(program, receiver, "B1")
        records = [record("091500"), record("091501")]
        self.stop_and_check(
            program, 63,
            echo(gpsonly=True, logalways=True, network=True, port=63, readonly=False, baud=9600,
                 writelog="", file=TARGET.name(log), append=False),
            records + ["    " + barrier("B1")])
        self.assertEqual(read(log), "".join(l + "\r\n" for l in ["Ostrel(GPS only)"] + records))
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.log"])  # no GPS-log

    def test_network_mode_records_a_cell_change(self):
        receiver = self.receiver(64)
        sim = self.sim("e2e64", "-t", "1", "-s", "-79", "-n", "Cellnet", "-p", "26202", "-l", "815",
                       "-c", "4711")
        log = self.path("out.log")
        program = self.start_network(64, log)
        self.started(program, receiver)
        receiver.send_lines([rmc("101500.00"), rmc("101501.00")])
        self.pass_barrier(program, receiver, "B1")
        sim.command("cid 4712")
        receiver.send(rmc("101502.00"))
        self.pass_barrier(program, receiver, "B2")
        records = [record("101500", "4807.038", "01131.000", "-79", "26202", "815", "4711"),
                   record("101502", "4807.038", "01131.000", "-79", "26202", "815", "4712")]
        self.stop_network_and_check(program, 64, log, records)
        self.assertEqual(read(log), "".join(l + "\r\n" for l in ["Ostrel(GPRS: Cellnet)"] + records))

    def test_mwconn_record_that_shrinks_or_is_made_anew(self):
        if TARGET.wine:
            self.skipTest("a Windows section neither shrinks nor gives its name to a new one")
        receiver = self.receiver(110)
        sim = self.sim("e2e110", "-s", "-79", "-p", "26202", "-l", "815", "-c", "4711")
        log = self.path("out.log")
        program = self.start_network(110, log)
        self.started(program, receiver)
        receiver.send(rmc("101500.00"))
        self.pass_barrier(program, receiver, "B1")
        # Emptied by anybody who may write it: it holds no values any more.
        os.truncate("/dev/shm/MWCONN_IOe2e110", 0)
        receiver.send(rmc("101501.00", lat="4807.039"))
        self.pass_barrier(program, receiver, "B2")
        # MWconn ends and starts again, with a new record under the same name.
        sim.stop()
        self.sim("e2e110", "-s", "-61", "-p", "26202", "-l", "815", "-c", "4712")
        receiver.send(rmc("101502.00", lat="4807.040"))
        self.pass_barrier(program, receiver, "B3")
        records = [record("101500", "4807.038", "01131.000", "-79", "26202", "815", "4711"),
                   record("101501", "4807.039", "01131.000", "0", "", "", ""),
                   record("101502", "4807.040", "01131.000", "-61", "26202", "815", "4712")]
        self.stop_network_and_check(program, 110, log, records)

    def test_sample_drive(self):
        """The shipped drive, sent as fast as the port takes it: the records are
        those its valid RMC sentences call for, every line is in the GPS-log."""
        receiver = self.receiver(74)
        self.sim("e2e74", "-s", "-91")
        log, gps_log = self.path("out.log"), self.path("gps.log")
        program = self.start("-port", "74", "-i", "e2e74", "-writelog", TARGET.name(gps_log),
                             "-file", TARGET.name(log))
        self.started(program, receiver)
        drive = read(SAMPLE_DRIVE).split("\r\n")[:-1]
        receiver.send_lines(drive)
        self.pass_barrier(program, receiver, "END")
        self.quit(74)
        program.wait_exit(expect=0)
        expected = expected_records(drive, "-91")
        self.assertGreater(len(expected), 100)
        self.assertEqual(read(log).split("\r\n")[1:-1], expected)
        self.assertEqual(gps_log_blocks(read(gps_log)), [drive + [barrier("END")]])
        lines = program.stdout()
        self.assertEqual([l for l in lines if l.startswith("    ")][-3:],
                         ["    " + l for l in drive if l.startswith("$") and not valid(l)] +
                         ["    " + barrier("END")])

    def test_replay_tool_drives_the_program(self):
        if TARGET.wine or not CONFIG.replay:
            self.skipTest("the replay tool is a native program")
        replay = Program([CONFIG.replay, "--port-dir", TARGET.port_dir, "--port", "75",
                          "--wait-open", "--delay", "1", "--speed", "40", "--hold", SAMPLE_DRIVE])
        self.cleanups.append(replay.kill)
        wait_until(lambda: replay.out.startswith(b"nmea-replay: COM75 = "), "the replay's port")
        log = self.path("out.log")
        program = self.start("-gpsonly", "-port", "75", "-file", TARGET.name(log))
        wait_until(lambda: b"nmea-replay: done, 1894 lines" in replay.out, "the end of the drive")
        expected = expected_records(read(SAMPLE_DRIVE).split("\r\n")[:-1], None)
        wait_until(lambda: os.path.exists(log) and len(read(log).split("\r\n")) - 2 >= len(expected),
                   "the last record")
        self.quit(75)
        program.wait_exit(expect=0)
        self.assertEqual(read(log).split("\r\n")[1:-1], expected)
        replay.proc.terminate()
        replay.wait_exit()
        self.assertFalse(os.path.lexists(os.path.join(TARGET.port_dir, "COM75")))

    # Start-up failures ----------------------------------------------------------

    def test_mwconn_not_running(self):
        lines = self.run_to_end("-port", "66", "-instance", "e2e66-absent")
        self.assert_failed(lines, echo(port=66, instance="e2e66-absent"),
                           "ERROR: MWconn ACCESS COULT NOT BE INITIALIZED")

    def test_port_number_above_255(self):
        self.sim("e2e256")
        lines = self.run_to_end("-port", "256", "-instance", "e2e256")
        self.assert_failed(lines, echo(port=256, instance="e2e256"),
                           "ERROR: COM-PORT COULD NOT BE INITIALIZED")

    def test_port_held_by_another_instance(self):
        """The second instance fails at the port, before the baud rate is
        read; under Wine, which lets a second program open a COM port, it
        fails there all the same, since the first one's mutex is there. The
        first goes on receiving every line."""
        receiver = self.receiver(67)
        log = self.path("a.log")
        first = self.start("-gpsonly", "-logalways", "-port", "67", "-file", TARGET.name(log))
        self.started(first, receiver)
        lines = self.run_to_end("-gpsonly", "-port", "67", "-file", TARGET.name(self.path("b.log")))
        self.assert_failed(lines, echo(gpsonly=True, port=67, readonly=False),
                           "ERROR: COM-PORT COULD NOT BE INITIALIZED")
        self.assertFalse(os.path.exists(self.path("b.log")))
        records = [rmc(f"1530{second:02d}.00") for second in range(40)]
        receiver.send_lines(records)
        self.pass_barrier(first, receiver, "B1")
        self.quit(67)
        first.wait_exit(expect=0)
        self.assertEqual(first.stdout()[-len(records) - 3:],
                         [record(f"1530{second:02d}") for second in range(40)]
                         + ["    " + barrier("B1")] + TERMINATED)
        self.assertEqual(read(log).split("\r\n")[-41:-1],
                         [record(f"1530{second:02d}") for second in range(40)])

    def test_negative_baud_rate(self):
        self.receiver(72)
        lines = self.run_to_end("-gpsonly", "-port", "72", "-baud", "-1")
        self.assert_failed(lines, echo(gpsonly=True, port=72, readonly=False, baud=-1),
                           "ERROR: COM-PORT COULD NOT BE INITIALIZED")

    def test_log_files_that_cannot_be_made(self):
        self.receiver(73)
        blocker = self.path("a-file")
        with open(blocker, "w") as f:
            f.write("in the way of a folder\n")
        os.mkdir(self.path("a-folder"))
        gps_log = self.path("gps.log")
        cases = [
            ("GPS-log folder", ["-writelog", TARGET.name(blocker + "/sub/g.log")], "ERROR: GPS-LOG-FOLDER COULD NOT BE ACCESSED", {"writelog": TARGET.name(blocker + "/sub/g.log")}),
            ("GPS-log file", ["-writelog", TARGET.name(self.path("a-folder"))], "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED", {"writelog": TARGET.name(self.path("a-folder"))}),
            ("log folder", ["-writelog", TARGET.name(gps_log), "-file", TARGET.name(blocker + "/sub/o.log")], "ERROR: LOG-FOLDER COULD NOT BE ACCESSED", {"writelog": TARGET.name(gps_log), "file": TARGET.name(blocker + "/sub/o.log")}),
            ("log file", ["-file", TARGET.name(self.path("a-folder"))], "ERROR: LOG-FILE COULD NOT BE ACCESSED", {"writelog": "", "file": TARGET.name(self.path("a-folder")), "append": False}),
            ("appending to a missing log", ["-append", "-file", TARGET.name(self.path("new/deeper/o.log"))], "ERROR: LOG-FILE COULD NOT BE ACCESSED", {"writelog": "", "file": TARGET.name(self.path("new/deeper/o.log")), "append": True}),
        ]
        for name, options, status, shown in cases:
            with self.subTest(name):
                lines = self.run_to_end("-gpsonly", "-port", "73", "-baud", "4800", *options)
                self.assert_failed(lines, echo(gpsonly=True, port=73, readonly=False, baud=4800, **shown), status)
        # The log folder that failed what it was made for is there, and the
        # GPS-log that start-up had opened is closed, with its opening line.
        self.assertTrue(os.path.isdir(self.path("new/deeper")))
        self.assertEqual(len(gps_log_blocks(read(gps_log))), 1)

    def test_one_file_for_both_logs_is_refused(self):
        """-writelog and -file naming one file, however spelled: the GPS-log
        is refused before either log touches the file."""
        self.receiver(130)
        os.mkdir(self.path("sub"))
        out = self.path("out.log")
        with open(out, "wb") as f:
            f.write(b"Ostrel(GPS only)\r\n")
        cases = [
            ("same name", [], out, out),
            ("another spelling", [], os.path.join(self.dir, "sub", "..", "out.log"), out),
            ("appending", ["-append"], out, out),
            ("a new file", [], self.path("new.log"), os.path.join(self.dir, ".", "new.log")),
        ]
        for name, extra, gps_log, log in cases:
            with self.subTest(name):
                lines = self.run_to_end("-gpsonly", "-port", "130", "-baud", "4800", *extra,
                                        "-writelog", TARGET.name(gps_log), "-file", TARGET.name(log))
                self.assert_failed(lines, echo(gpsonly=True, port=130, readonly=False, baud=4800,
                                               writelog=TARGET.name(gps_log)),
                                   "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED")
        self.assertEqual(read(out), "Ostrel(GPS only)\r\n")
        self.assertFalse(os.path.exists(self.path("new.log")))

    def test_fifo_as_a_log_file_is_refused_at_once(self):
        """A FIFO would hold start-up for ever, with the port already open."""
        if TARGET.wine:
            self.skipTest("a FIFO is a POSIX thing")
        self.receiver(131)
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        cases = [
            (["-writelog", fifo], "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED", {"writelog": fifo}),
            (["-file", fifo], "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": fifo, "append": False}),
            (["-append", "-file", fifo], "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": fifo, "append": True}),
        ]
        for options, status, shown in cases:
            with self.subTest(options=options):
                program = self.start("-gpsonly", "-port", "131", "-baud", "4800", *options)
                try:
                    program.proc.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    program.kill()
                    self.fail("start-up waits for a reader of the FIFO")
                program.wait_exit(expect=0)
                self.assert_failed(program.stdout(), echo(gpsonly=True, port=131, readonly=False,
                                                          baud=4800, **shown), status)

    def test_appending_to_logs_left_torn(self):
        """An earlier run ended both logs in half a line (a full disk): the
        next run's lines start on lines of their own."""
        receiver = self.receiver(132)
        log, gps_log = self.path("out.log"), self.path("gps.log")
        old_log = "Ostrel(GPS only)\r\n" + record("081500")[:20]
        old_gps_log = "{17.05.24 08:15:00}\r\n[17.05.24 08:15:00] " + rmc("081500.00")[:30]
        for path, text in ((log, old_log), (gps_log, old_gps_log)):
            with open(path, "wb") as f:
                f.write(text.encode("latin-1"))
        program = self.start("-gpsonly", "-logalways", "-append", "-port", "132", "-baud", "9600",
                             "-writelog", TARGET.name(gps_log), "-file", TARGET.name(log))
        self.started(program, receiver)
        receiver.send(rmc("081600.00"))
        self.pass_barrier(program, receiver, "B1")
        self.stop_and_check(
            program, 132,
            echo(gpsonly=True, logalways=True, port=132, readonly=False, baud=9600,
                 writelog=TARGET.name(gps_log), file=TARGET.name(log), append=True),
            [record("081600"), "    " + barrier("B1")])
        self.assertEqual(read(log), old_log + "\r\n" + record("081600") + "\r\n")
        text = read(gps_log)
        self.assertTrue(text.startswith(old_gps_log + "\r\n\r\n{"), text[:120])
        self.assertEqual(gps_log_blocks(text[len(old_gps_log) + 4:]), [[rmc("081600.00"), barrier("B1")]])

    def test_line_breaks_in_fields_forge_no_lines(self):
        """A field with a valid checksum and MWconn's network name can hold a
        line break; every record and every echo stays one line, while the
        GPS-log keeps what was received."""
        receiver = self.receiver(133)
        self.sim("e2e133", "-t", "2", "-s", "-85", "-n", "Evil\r\n{forged}")
        log, gps_log = self.path("out.log"), self.path("gps.log")
        program = self.start("-port", "133", "-instance", "e2e133", "-baud", "9600", "-writelog",
                             TARGET.name(gps_log), "-file", TARGET.name(log))
        self.started(program, receiver)
        forged = "{01.01.99;00:00:00;0000.000N;00000.000E;-50}"
        sent = [rmc("081500.00", lat="4807.038\n" + forged), damaged("GPTXT,01\r" + forged),
                damaged("GPTXT,02\n" + forged)]
        receiver.send_lines(sent)
        self.pass_barrier(program, receiver, "B1")
        # The forged record's separators and braces are masked inside the field.
        shown = record("081500", "4807.038?" + re.sub("[;{}]", "?", forged), "01131.000", "-85")
        self.stop_and_check(
            program, 133,
            echo(port=133, instance="e2e133", readonly=False, baud=9600,
                 writelog=TARGET.name(gps_log), file=TARGET.name(log), append=False),
            [shown, "    " + damaged("GPTXT,01\r" + forged).replace("\r", "?"),
             "    " + damaged("GPTXT,02\n" + forged).replace("\n", "?"), "    " + barrier("B1")])
        self.assertEqual(read(log), "Ostrel(UMTS: Evil??{forged})\r\n" + shown + "\r\n")
        self.assertEqual(gps_log_blocks(read(gps_log)), [sent + [barrier("B1")]])

    # Stopping ----------------------------------------------------------------

    def test_quit_stops_only_the_instance_on_that_port(self):
        receivers = {68: self.receiver(68), 69: self.receiver(69)}
        programs = {}
        for port in (68, 69):
            programs[port] = self.start("-gpsonly", "-logalways", "-port", str(port), "-file",
                                        TARGET.name(self.path(f"{port}.log")))
            self.started(programs[port], receivers[port])
        self.quit(68)
        programs[68].wait_exit(expect=0)
        self.assertEqual(programs[68].stdout()[-2:], TERMINATED)
        # The other one still runs and records.
        receivers[69].send(rmc("111500.00"))
        programs[69].wait_for_line(record("111500"))
        self.assertIsNone(programs[69].proc.poll())
        self.quit(69)
        programs[69].wait_exit(expect=0)

    def test_stop_message_with_parameters_delivers_the_last_line(self):
        receiver = self.receiver(70)
        log = self.path("out.log")
        program = self.start("-gpsonly", "-logalways", "-port", "70", "-file", TARGET.name(log))
        self.started(program, receiver)
        receiver.send(rmc("121500.00"), end="")  # no line end: it waits in the port
        receiver.wait_all_read()
        posted = subprocess.run(TARGET.command(CONFIG.post_message,
                                               ["WINDOW:Ostrel COM70", "13155", "5", "7"]),
                                env=TARGET.env, timeout=timeout())
        self.assertEqual(posted.returncode, 0)
        program.wait_exit(expect=0)
        self.assertEqual(program.stdout()[-3:], [record("121500")] + TERMINATED)
        self.assertEqual(read(log), "Ostrel(GPS only)\r\n" + record("121500") + "\r\n")

    def test_killed_instance_leaves_its_records_and_nothing_in_the_way(self):
        receiver = self.receiver(71)
        log = self.path("out.log")
        options = ["-gpsonly", "-logalways", "-port", "71", "-baud", "9600", "-file", TARGET.name(log)]
        program = self.start(*options)
        self.started(program, receiver)
        receiver.send_lines([rmc("131500.00"), rmc("131501.00"), rmc("131502.00")])
        self.pass_barrier(program, receiver, "B1")
        program.proc.send_signal(signal.SIGKILL)
        program.proc.wait(timeout=timeout())
        self.assertEqual(read(log), "".join(
            l + "\r\n" for l in ["Ostrel(GPS only)", record("131500"), record("131501"), record("131502")]))

        # Neither the port, the mutex nor the window is left behind.
        program = self.start(*options)
        self.started(program, receiver)
        receiver.send(rmc("131600.00"))
        self.pass_barrier(program, receiver, "B2")
        self.stop_and_check(program, 71, echo(gpsonly=True, logalways=True, port=71, readonly=False,
                                               baud=9600, writelog="",
                                               file=TARGET.name(log), append=False),
                            [record("131600"), "    " + barrier("B2")])

    # The port and other users --------------------------------------------------

    def start_at_default_action(self, sig, *args):
        """Starts the program with sig at its default action: one that the test
        runner ignores would stay ignored across exec."""
        ignored = signal.getsignal(sig) == signal.SIG_IGN
        if ignored:
            signal.signal(sig, signal.SIG_DFL)
        try:
            return self.start(*args)
        finally:
            if ignored:
                signal.signal(sig, signal.SIG_IGN)

    def test_interrupted_instance_leaves_the_port_to_other_users(self):
        if TARGET.wine:
            self.skipTest("a signal ends wine64 alone; the port belongs to the wine server")
        for sig, port in ((signal.SIGINT, 100), (signal.SIGTERM, 101), (signal.SIGHUP, 102)):
            with self.subTest(signal=sig.name):
                receiver = self.receiver(port)
                program = self.start_at_default_action(
                    sig, "-gpsonly", "-port", str(port), "-file", TARGET.name(self.path(f"{port}.log")))
                self.started(program, receiver)
                program.proc.send_signal(sig)
                # Ended at once by that signal, as without the port.
                self.assertEqual(program.wait_exit(), -sig)
                refused = open_as_another_user(os.ttyname(receiver.slave))
                self.assertEqual(refused, 0, os.strerror(refused))

    def test_flow_control_bytes_reach_the_gps_log(self):
        receiver = self.receiver(103)
        if not TARGET.wine:
            # XON/XOFF on, as Linux starts every tty; under Wine that would
            # be a COM port set to software flow control.
            attributes = termios.tcgetattr(receiver.slave)
            attributes[0] |= termios.IXON | termios.IXOFF
            termios.tcsetattr(receiver.slave, termios.TCSANOW, attributes)
        gps_log = self.path("gps.log")
        program = self.start("-gpsonly", "-port", "103", "-file", TARGET.name(self.path("out.log")),
                             "-writelog", TARGET.name(gps_log))
        self.started(program, receiver)
        line = sentence("GPTXT,01,01,02,\x11XON\x13XOFF\x11")
        receiver.send(line)
        self.pass_barrier(program, receiver, "F1")
        self.quit(103)
        program.wait_exit(expect=0)
        self.assertEqual(gps_log_blocks(read(gps_log)), [[line, barrier("F1")]])

    def test_tty_settings_changed_under_the_program_are_undone_and_given_back(self):
        if TARGET.wine:
            self.skipTest("the Windows build leaves a COM port's settings to the port")
        port = 137
        receiver = self.receiver(port)
        # The line as Linux starts a tty, CR to LF and XON/XOFF on; the
        # program reads it raw while it runs.
        original = termios.tcgetattr(receiver.slave)
        original[0] |= termios.ICRNL | termios.IXON
        termios.tcsetattr(receiver.slave, termios.TCSANOW, original)
        original = termios.tcgetattr(receiver.slave)
        log = self.path("out.log")
        program = self.start("-gpsonly", "-logalways", "-port", str(port), "-file", TARGET.name(log))
        self.started(program, receiver)
        # Another program turns CR into LF again: no line would end.
        changed = termios.tcgetattr(receiver.slave)
        self.assertEqual(changed[0] & (termios.ICRNL | termios.IXON), 0)
        changed[0] |= termios.ICRNL
        termios.tcsetattr(receiver.slave, termios.TCSANOW, changed)
        wait_until(lambda: termios.tcgetattr(receiver.slave)[0] & termios.ICRNL == 0,
                   "the program to undo the change")
        receiver.send_lines([rmc("131500.00"), rmc("131501.00")])
        self.pass_barrier(program, receiver, "S1")
        self.quit(port)
        program.wait_exit(expect=0)
        records = [record("131500"), record("131501")]
        self.assertEqual(read(log), "".join(l + "\r\n" for l in ["Ostrel(GPS only)"] + records))
        lines = program.stdout()
        self.assertEqual(lines[-len(TERMINATED) - 3:],
                         records + ["    " + barrier("S1")] + TERMINATED)
        self.assertEqual(program.err.decode("latin-1").splitlines(), [
            f"Serial port COM{port}: the settings of {os.ttyname(receiver.slave)} were changed "
            "by another program; raw reception restored"])
        self.assertEqual(termios.tcgetattr(receiver.slave), original)


    # Standard streams, and another user's instance -------------------------------

    def record_count(self, log):
        return len(read(log).split("\r\n")) - 2 if os.path.exists(log) else 0

    def send_until_recorded(self, proc, receiver, log):
        """Sends RMC sentences until the log holds a record (-logalways): the
        instance is then in its run loop. False when the program ended first."""
        deadline = time.monotonic() + timeout()
        second = 0
        while self.record_count(log) == 0:
            if proc.poll() is not None:
                return False
            self.assertLess(time.monotonic(), deadline, "no record in the log")
            receiver.send(rmc(f"14{second // 60 % 60:02d}{second % 60:02d}.00"))
            second += 1
            time.sleep(0.05)
        return True

    def start_raw(self, args, **streams):
        """Starts the program with the standard streams given."""
        proc = subprocess.Popen(TARGET.command(CONFIG.ostrel, args), env=TARGET.env, **streams)

        def kill():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.cleanups.append(kill)
        return proc

    def test_console_reader_that_goes_away(self):
        """`ostrel ... | head`: once head has ended, writing the next record to
        the console fails; the console shows nothing more, one line on
        standard error says so, and recording goes on until -quit, which
        ends the program with the status lines unwritten."""
        if TARGET.wine:
            self.skipTest("a reader that goes away raises SIGPIPE, which is POSIX's")
        receiver = self.receiver(120)
        log = self.path("out.log")
        options = ["-gpsonly", "-logalways", "-port", "120", "-baud", "9600", "-file",
                   TARGET.name(log)]
        start_lines = len(BANNER) + len(echo(gpsonly=True, logalways=True, port=120, readonly=False,
                                             baud=9600, writelog="", file=TARGET.name(log),
                                             append=False)) + 3
        read_end, write_end = os.pipe()
        head = subprocess.Popen(["head", "-n", str(start_lines)], stdin=read_end,
                                stdout=subprocess.PIPE)
        program = self.start_raw(options, stdin=subprocess.DEVNULL, stdout=write_end,
                                 stderr=subprocess.PIPE)
        os.close(read_end)
        os.close(write_end)
        err = bytearray()

        def collect():
            while chunk := program.stderr.read1(4096):
                err.extend(chunk)
        collector = threading.Thread(target=collect, daemon=True)
        collector.start()
        shown = head.communicate(timeout=timeout())[0].decode("latin-1").split("\r\n")
        self.assertEqual(shown[-3:], ["INFO: EXECUTING", "", ""])

        # Nobody reads the console any more.
        self.assertTrue(self.send_until_recorded(program, receiver, log),
                        f"the program ended with {program.returncode}")
        wait_until(lambda: b"\n" in err or program.poll() is not None, "a line on standard error")
        self.assertIsNone(program.poll(), f"the program ended with {program.returncode}")
        ended = ("ostrel: the console shows no more lines (cannot write to standard output: "
                 "Broken pipe); the logs go on")
        self.assertEqual(err.decode("latin-1").splitlines(), [ended])

        # The records go on.
        recorded = self.record_count(log)
        receiver.send_lines([rmc("150000.00"), rmc("150001.00")])
        wait_until(lambda: self.record_count(log) == recorded + 2, "two more records")
        self.assertEqual(read(log).split("\r\n")[-3:-1], [record("150000"), record("150001")])

        self.quit(120)
        # The final status lines cannot be written either; main says so.
        self.assertEqual(program.wait(timeout=timeout()), 1)
        collector.join(timeout=10)
        program.stderr.close()
        self.assertEqual(err.decode("latin-1").splitlines(),
                         [ended, "ostrel: cannot write to standard output: Broken pipe"])

    def test_closed_standard_descriptors(self):
        """Started with standard descriptors closed, the program writes
        nothing into MWconn's record or the port: the null device takes their
        places before anything else is opened."""
        if TARGET.wine:
            self.skipTest("descriptors 0 to 2 are POSIX's")
        for port, closed in ((121, (0, 2)), (122, (0, 1, 2))):
            with self.subTest(closed=closed):
                suffix = f"e2e{port}"
                receiver = self.receiver(port)
                self.sim(suffix, "-s", "-77")
                shared = f"/dev/shm/MWCONN_IO{suffix}"
                with open(shared, "rb") as f:
                    record_before = f.read()
                log = self.path(f"{port}.log")
                out_read, out_write = os.pipe()
                program = self.start_raw(
                    ["-logalways", "-port", str(port), "-i", suffix, "-file", TARGET.name(log)],
                    stdin=subprocess.DEVNULL, stdout=out_write, stderr=subprocess.DEVNULL,
                    preexec_fn=lambda: [os.close(fd) for fd in closed])
                os.close(out_write)
                if 1 not in closed:
                    # The console's reader goes away once the instance runs:
                    # the first record's console line fails, and reception
                    # stops with a line on standard error.
                    shown = b""
                    while b"INFO: EXECUTING\r\n\r\n" not in shown:
                        chunk = os.read(out_read, 4096)
                        if not chunk:
                            break
                        shown += chunk
                os.close(out_read)
                self.assertTrue(self.send_until_recorded(program, receiver, log),
                                f"the program ended with {program.returncode}")
                for fd in closed:
                    held = f"/proc/{program.pid}/fd/{fd}"
                    self.assertEqual(os.readlink(held) if os.path.lexists(held) else None,
                                     "/dev/null", f"descriptor {fd}")
                self.quit(port)
                self.assertEqual(program.wait(timeout=timeout()), 0 if 1 in closed else 1)
                with open(shared, "rb") as f:
                    self.assertEqual(f.read(), record_before, "MWconn's record was written")
                os.set_blocking(receiver.master, False)
                try:
                    written = os.read(receiver.master, 4096)
                except BlockingIOError:
                    written = b""
                self.assertEqual(written, b"", "the program wrote to the port")

    def test_another_users_instance_on_the_same_port(self):
        """Another user runs an instance on the same COM number, with a
        receiver of their own: both start, and each user's -quit stops only
        their own instance."""
        if TARGET.wine:
            self.skipTest("Windows keeps these names per session")
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as another user")
        home = tempfile.mkdtemp(prefix="ostrel-e2e-nobody-")
        self.cleanups.append(lambda: shutil.rmtree(home, ignore_errors=True))
        ports = os.path.join(home, "ports")
        os.mkdir(ports)
        for path in (home, ports):
            os.chmod(path, 0o755)
            os.chown(path, 65534, 65534)
        their_receiver = self.receiver(123)
        their_link = os.path.join(ports, "COM123")
        os.rename(their_receiver.link, their_link)
        their_receiver.link = their_link
        os.chown(os.ttyname(their_receiver.slave), 65534, 65534)
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                     "-u", "XDG_RUNTIME_DIR", f"OSTREL_PORT_DIR={ports}", CONFIG.ostrel]
        their_log = os.path.join(home, "their.log")
        theirs = Program(as_nobody + ["-gpsonly", "-logalways", "-port", "123", "-file", their_log])
        self.cleanups.append(theirs.kill)
        self.started(theirs, their_receiver)

        receiver = self.receiver(123)
        mine = self.start("-gpsonly", "-logalways", "-port", "123", "-file",
                          TARGET.name(self.path("mine.log")))
        self.started(mine, receiver)
        self.quit(123)
        mine.wait_exit(expect=0)
        self.assertEqual(mine.stdout()[-2:], TERMINATED)

        their_receiver.send(rmc("161500.00"))
        theirs.wait_for_line(record("161500"))
        self.assertIsNone(theirs.proc.poll())
        their_quit = Program(as_nobody + ["-quit", "-port", "123"])
        their_quit.wait_exit(expect=0)
        theirs.wait_exit(expect=0)
        self.assertEqual(theirs.stdout()[-2:], TERMINATED)

    # Logs and instance objects that others could reach -------------------------

    def test_log_of_a_running_instance_is_refused_to_a_second(self):
        """Two instances on two ports given the same log would each write over
        the other's lines: the second is refused before it touches the file."""
        receiver = self.receiver(126)
        self.receiver(127)
        log, gps_log = self.path("out.log"), self.path("gps.log")
        first = self.start("-gpsonly", "-logalways", "-port", "126", "-baud", "9600", "-writelog",
                           TARGET.name(gps_log), "-file", TARGET.name(log))
        self.started(first, receiver)
        cases = [
            (["-file", TARGET.name(log)], "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": TARGET.name(log), "append": False}),
            (["-append", "-file", TARGET.name(log)], "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": TARGET.name(log), "append": True}),
            (["-writelog", TARGET.name(gps_log), "-file", TARGET.name(self.path("other.log"))],
             "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED", {"writelog": TARGET.name(gps_log)}),
        ]
        for options, status, shown in cases:
            with self.subTest(options=options):
                lines = self.run_to_end("-gpsonly", "-port", "127", "-baud", "4800", *options)
                self.assert_failed(lines, echo(gpsonly=True, port=127, readonly=False, baud=4800,
                                               **shown), status)
        receiver.send(rmc("151500.00"))
        self.pass_barrier(first, receiver, "B1")
        self.stop_and_check(
            first, 126,
            echo(gpsonly=True, logalways=True, port=126, readonly=False, baud=9600,
                 writelog=TARGET.name(gps_log), file=TARGET.name(log), append=False),
            [record("151500"), "    " + barrier("B1")])
        self.assertEqual(read(log), "Ostrel(GPS only)\r\n" + record("151500") + "\r\n")
        self.assertEqual(gps_log_blocks(read(gps_log)), [[rmc("151500.00"), barrier("B1")]])

    def test_another_users_link_in_a_shared_folder_is_not_followed(self):
        """A link that another user put in a sticky folder open to all (as
        /tmp is) leads nowhere: both logs are refused, and the file it points
        to stays as it was."""
        if TARGET.wine:
            self.skipTest("links of other users are a POSIX matter")
        if os.geteuid() != 0:
            self.skipTest("needs root to make a link of another user")
        self.receiver(128)
        shared = self.path("tmp")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        target = self.path("precious")
        with open(target, "wb") as f:
            f.write(b"precious\r\n")
        link = os.path.join(shared, "ostrel.log")
        os.symlink(target, link)
        os.lchown(link, 65534, 65534)
        cases = [
            (["-writelog", link], "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED", {"writelog": link}),
            (["-file", link], "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": link, "append": False}),
            (["-append", "-file", link], "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": link, "append": True}),
        ]
        for options, status, shown in cases:
            with self.subTest(options=options):
                lines = self.run_to_end("-gpsonly", "-port", "128", "-baud", "4800", *options)
                self.assert_failed(lines, echo(gpsonly=True, port=128, readonly=False, baud=4800,
                                               **shown), status)
        self.assertEqual(read(target), "precious\r\n")

    # A console that takes no lines ------------------------------------------------

    def start_on_console(self, console, port, args):
        """Starts the program with standard output on the console's pipe and
        standard error collected; returns once its run loop echoes a probe."""
        receiver = self.receiver(port)
        proc = self.start_raw(args, stdin=subprocess.DEVNULL, stdout=console.write_end,
                              stderr=subprocess.PIPE)
        os.close(console.write_end)
        console.write_end = None
        err = bytearray()

        def collect():
            while chunk := proc.stderr.read1(4096):
                err.extend(chunk)
        collector = threading.Thread(target=collect, daemon=True)
        collector.start()
        console.read_until(lambda lines: "INFO: EXECUTING" in lines, "the instance to start")
        deadline = time.monotonic() + timeout()
        while "    " + SYNC not in console.lines():
            self.assertIsNone(proc.poll(), "the instance ended:\n" + console.text)
            self.assertLess(time.monotonic(), deadline, "the instance never echoed a probe")
            receiver.send(SYNC)
            console._read_some()
        return receiver, proc, err, collector

    def test_blocked_console_holds_up_neither_the_logs_nor_quit(self):
        """Standard output that nobody reads: every record still reaches the
        output log and every line the GPS-log at once. Lines the console had
        no room for are left out of it, counted on standard error once it
        takes lines again; -quit ends the program while the console is still
        blocked, after the grace period."""
        console = PausedConsole()
        self.cleanups.append(console.close)
        log, gps_log = self.path("out.log"), self.path("gps.log")
        receiver, proc, err, collector = self.start_on_console(
            console, 136, ["-gpsonly", "-logalways", "-port", "136", "-writelog",
                           TARGET.name(gps_log), "-file", TARGET.name(log)])
        start_lines = len(console.lines())

        # The drive, sent again and again until the console's queue (4096
        # lines) and the pipe cannot hold what it shows.
        drive = read(SAMPLE_DRIVE).split("\r\n")[:-1]
        per_pass = logalways_console(drive)
        passes = math.ceil((4096 + console.capacity // 40 + 500) / len(per_pass))
        fed = drive * passes
        # From a thread of its own: a program that stops reading must fail
        # the test, not hang it in a write to the full pseudo-terminal.
        threading.Thread(target=receiver.send_lines, args=(fed,), daemon=True).start()
        expected = logalways_console(fed)
        wait_until(lambda: self.record_count(log) == len([l for l in expected if l.startswith("{")]),
                   "every record in the output log")
        self.assertEqual(read(log).split("\r\n")[1:-1], [l for l in expected if l.startswith("{")])
        wait_until(lambda: len(gps_log_blocks(read(gps_log))[0]) >= len(fed),
                   "every line in the GPS-log")
        self.assertEqual(gps_log_blocks(read(gps_log)), [fed])
        self.assertIsNone(proc.poll())

        # Read again: the console shows what its queue kept, in the log's
        # order, and standard error says how many lines it left out.
        dropped_line = re.compile(r"ostrel: (\d+) lines were not shown on the console while it was blocked")
        wait_until(lambda: console._read_some() or dropped_line.search(err.decode("latin-1")),
                   "the count of lines not shown")
        dropped = int(dropped_line.search(err.decode("latin-1")).group(1))
        self.assertGreater(dropped, 0)
        receiver.send(barrier("B1"))
        console.read_until(lambda lines: "    " + barrier("B1") in lines, "the barrier B1")
        shown = [l for l in console.lines()[start_lines:] if l != "    " + SYNC]
        self.assertEqual(shown, expected[:len(expected) - dropped] + ["    " + barrier("B1")])

        # Blocked once more, with more than the pipe holds: -quit still ends
        # the program, which leaves the rest of the console's lines behind.
        more = [l for l in drive if l.startswith("$GPRMC")] * math.ceil(
            console.capacity / 30 / len(per_pass) + 1)
        receiver.send_lines(more)
        records = len([l for l in expected + logalways_console(more) if l.startswith("{")])
        wait_until(lambda: self.record_count(log) == records, "the records sent last in the log")
        self.quit(136)
        self.assertEqual(proc.wait(timeout=timeout()), 0)
        collector.join(timeout=10)
        proc.stderr.close()
        shown_last = [l for l in console.read_to_end()[start_lines:] if l != "    " + SYNC]
        after_b1 = shown_last[len(shown):]
        self.assertGreater(len(after_b1), 0)
        self.assertEqual(after_b1, logalways_console(more)[:len(after_b1)])
        self.assertLess(len(after_b1), len(logalways_console(more)), "the console was not blocked")
        self.assertEqual(len(read(log).split("\r\n")) - 2, records)
        self.assertEqual(err.decode("latin-1").splitlines(),
                         [f"ostrel: {dropped} lines were not shown on the console while it was blocked"])


    def test_stopped_terminal_holds_up_no_record_when_the_port_is_changed(self):
        """A terminal stopped as with Ctrl+S, for both standard streams, while
        another program changes the port's settings: the reader puts them
        back and goes on recording; the line that says so waits in the
        console's queue and shows once the terminal goes on."""
        if TARGET.wine:
            self.skipTest("the Windows build leaves a COM port's settings to the port")
        port = 176
        terminal = Terminal()
        self.cleanups.append(terminal.close)
        receiver = self.receiver(port)
        log = self.path("out.log")
        proc = self.start_raw(["-gpsonly", "-logalways", "-port", str(port), "-file", log],
                              stdin=subprocess.DEVNULL, stdout=terminal.slave,
                              stderr=terminal.slave)
        self.assertTrue(self.send_until_recorded(proc, receiver, log), terminal.text())
        before = self.record_count(log)

        terminal.stop()
        changed = termios.tcgetattr(receiver.slave)
        changed[0] |= termios.ICRNL
        termios.tcsetattr(receiver.slave, termios.TCSANOW, changed)
        wait_until(lambda: termios.tcgetattr(receiver.slave)[0] & termios.ICRNL == 0,
                   "the program to undo the change")
        # More than a stopped terminal's buffer and the reader's report: the
        # log gets every record all the same.
        times = [f"15{n // 60:02d}{n % 60:02d}.00" for n in range(300)]
        # From a thread of its own: a reader held up by the terminal must
        # fail the test, not hang it in a write to the full pseudo-terminal.
        threading.Thread(target=receiver.send_lines, args=([rmc(t) for t in times],),
                         daemon=True).start()
        wait_until(lambda: self.record_count(log) == before + len(times),
                   "the records sent while the terminal was stopped")
        self.assertEqual(read(log).split("\r\n")[-len(times) - 1:-1],
                         [record(t[:6]) for t in times])

        terminal.go_on()
        restored = (f"Serial port COM{port}: the settings of {os.ttyname(receiver.slave)} were "
                    "changed by another program; raw reception restored")
        wait_until(lambda: restored in terminal.text(), "the report on the terminal")
        self.quit(port)
        self.assertEqual(proc.wait(timeout=timeout()), 0)
        self.assertEqual(terminal.text().count(restored), 1)


class MWconnEndsE2E(unittest.TestCase):
    """MWconn (here mwconn-sim) ending while Ostrel runs. Borrows E2E's
    helpers, not its tests."""

    (setUp, tearDown, path, receiver, sim, start, run_to_end, quit, assert_banner, started,
     pass_barrier, stop_and_check, start_network, stop_network_and_check) = (
        E2E.setUp, E2E.tearDown, E2E.path, E2E.receiver, E2E.sim, E2E.start, E2E.run_to_end,
        E2E.quit, E2E.assert_banner, E2E.started, E2E.pass_barrier, E2E.stop_and_check,
        E2E.start_network, E2E.stop_network_and_check)

    def test_records_after_mwconn_ends_say_no_signal(self):
        if TARGET.wine:
            self.skipTest("a Windows section keeps its name and its bytes while Ostrel holds it")
        receiver = self.receiver(141)
        sim = self.sim("e2e141", "-t", "2", "-s", "-79", "-n", "Cellnet", "-p", "26202", "-l",
                       "815", "-c", "4711")
        log = self.path("out.log")
        program = self.start_network(141, log)
        self.started(program, receiver)
        receiver.send(rmc("101500.00"))
        self.pass_barrier(program, receiver, "B1")
        # Ended, its record removed: at the same place, a record only because
        # the values went; then none while nothing changes.
        sim.stop()
        receiver.send_lines([rmc("101501.00"), rmc("101502.00")])
        self.pass_barrier(program, receiver, "B2")
        self.sim("e2e141", "-s", "-61", "-p", "26202", "-l", "815", "-c", "4712")
        receiver.send(rmc("101503.00"))
        self.pass_barrier(program, receiver, "B3")
        records = [record("101500", "4807.038", "01131.000", "-79", "26202", "815", "4711"),
                   record("101501", "4807.038", "01131.000", "0", "", "", ""),
                   record("101503", "4807.038", "01131.000", "-61", "26202", "815", "4712")]
        self.stop_network_and_check(program, 141, log, records)
        self.assertEqual(read(log), "".join(l + "\r\n" for l in ["Ostrel(UMTS: Cellnet)"] + records))



def cannot_test(case, reason):
    """Skips a case that this machine cannot set up (no root, no mounts);
    with OSTREL_NO_SKIP=1, as in CI, where it must run, fails it instead."""
    if os.environ.get("OSTREL_NO_SKIP") == "1":
        case.fail(f"cannot run (OSTREL_NO_SKIP=1): {reason}")
    case.skipTest(reason)


def open_modes(pid, device):
    """The access modes (O_RDONLY, O_RDWR, ...) of the program's descriptors
    open on the device."""
    modes = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") != device:
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                flags = next(l for l in info if l.startswith("flags:")).split()[1]
        except (FileNotFoundError, StopIteration):
            continue
        modes.append(int(flags, 8) & os.O_ACCMODE)
    return modes


# Run by `unshare -m`: the program sees a /dev of its own, a tmpfs with the
# few devices it needs and each pseudo-terminal given as NAME=PTY bound at
# /dev/NAME, and no OSTREL_PORT_DIR. The machine's /dev stays as it is.
PRIVATE_DEV = r"""
set -e
stage=$1
shift
mount --make-rprivate /
mount --rbind /dev "$stage"
mount -t tmpfs -o mode=0755 tmpfs /dev
for name in null zero full random urandom tty ptmx; do
  if [ -e "$stage/$name" ]; then touch "/dev/$name"; mount --bind "$stage/$name" "/dev/$name"; fi
done
for name in pts shm; do mkdir "/dev/$name"; mount --bind "$stage/$name" "/dev/$name"; done
while [ "$1" != "--" ]; do
  touch "/dev/${1%%=*}"
  mount --bind "$stage/pts/${1#*=}" "/dev/${1%%=*}"
  shift
done
shift
exec env -u OSTREL_PORT_DIR "$@"
"""


class DevicePathsE2E(unittest.TestCase):
    """How the options and the port number reach the device, and the logs on
    a disk that fills up, each checked on what the program really opened and
    wrote. Borrows E2E's helpers, not its tests."""

    (setUp, tearDown, path, receiver, start, run_to_end, quit, assert_banner, started,
     pass_barrier, stop_and_check, assert_failed) = (
        E2E.setUp, E2E.tearDown, E2E.path, E2E.receiver, E2E.start, E2E.run_to_end, E2E.quit,
        E2E.assert_banner, E2E.started, E2E.pass_barrier, E2E.stop_and_check, E2E.assert_failed)

    def test_baud_and_readonly_reach_the_tty(self):
        """-baud sets the tty's speed while the program runs (and the old one
        is back when it ends); without -baud the speed stays. -readonly opens
        the tty for reading only, and reading still works."""
        if TARGET.wine:
            self.skipTest("the tty under a Wine COM port belongs to the wine server")
        cases = [
            ("-baud 4800", 142, ["-baud", "4800"], termios.B4800, os.O_RDWR),
            ("no -baud", 143, [], termios.B9600, os.O_RDWR),
            ("-readonly -baud 4800", 148, ["-readonly", "-baud", "4800"], termios.B4800,
             os.O_RDONLY),
        ]
        for name, port, options, speed, mode in cases:
            with self.subTest(name):
                receiver = self.receiver(port)
                attributes = termios.tcgetattr(receiver.slave)
                attributes[4] = attributes[5] = termios.B9600
                termios.tcsetattr(receiver.slave, termios.TCSANOW, attributes)
                log = self.path(f"{port}.log")
                program = self.start("-gpsonly", "-port", str(port), *options, "-file",
                                     TARGET.name(log))
                self.started(program, receiver)
                in_use = termios.tcgetattr(receiver.slave)
                self.assertEqual((in_use[4], in_use[5]), (speed, speed))
                modes = open_modes(program.proc.pid, os.ttyname(receiver.slave))
                self.assertTrue(modes, "the program holds no descriptor of the tty")
                self.assertEqual(set(modes), {mode})
                receiver.send(rmc("171500.00"))
                self.pass_barrier(program, receiver, "B1")
                self.quit(port)
                program.wait_exit(expect=0)
                self.assertEqual(read(log), "Ostrel(GPS only)\r\n" + record("171500") + "\r\n")
                given_back = termios.tcgetattr(receiver.slave)
                self.assertEqual((given_back[4], given_back[5]), (termios.B9600, termios.B9600))
                receiver.close()
                self.cleanups.remove(receiver.close)

    def test_port_found_in_dev_without_a_port_folder(self):
        """Without OSTREL_PORT_DIR, COM n is /dev/COMn when there is one, and
        else /dev/ttyS(n-1): the records come through that pseudo-terminal,
        bound at those names in a /dev of the program's own."""
        if TARGET.wine:
            self.skipTest("Wine finds COM ports in its dosdevices folder")
        if os.geteuid() != 0:
            cannot_test(self, "needs root for a mount namespace of its own (unshare -m)")
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            cannot_test(self, "unshare -m fails: " + probe.stderr.decode(errors="replace").strip())
        port = 144
        cases = [
            ("/dev/COMn before /dev/ttyS(n-1)", {f"COM{port}": 0, f"ttyS{port - 1}": 1}),
            ("/dev/ttyS(n-1) without /dev/COMn", {f"ttyS{port - 1}": 1}),
        ]
        for name, bound in cases:
            with self.subTest(name):
                # The entries in the test's port folder lead to no receiver
                # the program could read, were it to look there.
                receivers = [self.receiver(port), self.receiver(port + 1)]
                for receiver in receivers:
                    os.unlink(receiver.link)
                    os.symlink(os.devnull, receiver.link)
                    # A program reading the other one fails the test, rather
                    # than hang it in a write to a full pty.
                    os.set_blocking(receiver.master, False)
                stage = tempfile.mkdtemp(dir=self.dir)
                binds = [f"{entry}={os.path.basename(os.ttyname(receivers[index].slave))}"
                         for entry, index in bound.items()]
                log = self.path(f"{len(bound)}.log")
                program = Program(["unshare", "-m", "sh", "-c", PRIVATE_DEV, "sh", stage, *binds,
                                   "--", CONFIG.ostrel, "-gpsonly", "-port", str(port), "-baud",
                                   "4800", "-file", log])
                self.cleanups.append(program.kill)
                receiver = receivers[min(bound.values())]
                self.started(program, receiver)
                receiver.send(rmc("181500.00"))
                self.pass_barrier(program, receiver, "B1")
                self.assertEqual(receivers[1 - min(bound.values())].unread(), 0)
                self.stop_and_check(
                    program, port,
                    echo(gpsonly=True, port=port, readonly=False, baud=4800, writelog="", file=log,
                         append=False),
                    [record("181500"), "    " + barrier("B1")])
                for receiver in receivers:
                    receiver.close()
                    self.cleanups.remove(receiver.close)

    def small_disk(self, size):
        """A tmpfs of `size` bytes; under Wine also the drive O:. Returns the
        folder as the test and as the program name it."""
        if os.geteuid() != 0:
            cannot_test(self, "needs root to mount a small tmpfs")
        folder = self.path("disk")
        os.mkdir(folder)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                                  folder], capture_output=True)
        if mounted.returncode != 0:
            cannot_test(self, "cannot mount a small tmpfs: "
                        + mounted.stderr.decode(errors="replace").strip())
        self.cleanups.append(lambda: subprocess.run(["umount", "-l", folder]))
        if not TARGET.wine:
            return folder, folder
        drive = os.path.join(TARGET.port_dir, "o:")
        if os.path.lexists(drive):
            os.unlink(drive)
        os.symlink(folder, drive)
        self.cleanups.append(lambda: os.unlink(drive))
        return folder, "O:"

    def test_full_disk_leaves_both_logs_in_whole_lines(self):
        """Both logs on a disk that fills up while the receiver sends: reading
        stops with one line on standard error, -quit still ends the program,
        and each log holds whole lines only, those that were sent."""
        port = 146
        folder, drive = self.small_disk(64 * 1024)
        receiver = self.receiver(port)
        sep = "\\" if TARGET.wine else "/"
        program = self.start("-gpsonly", "-logalways", "-port", str(port), "-writelog",
                             drive + sep + "gps.log", "-file", drive + sep + "out.log")
        self.started(program, receiver)
        stopped = re.compile(rf"Serial port COM{port}: reception stopped: .+\n")
        # Line after line, as fast as the pty takes them; once the program
        # stops reading, the pty fills up and the test waits for the line
        # on standard error instead of in a write.
        os.set_blocking(receiver.master, False)
        sent, pending = [], b""
        deadline = time.monotonic() + timeout()
        while not stopped.search(program.err.decode("latin-1")):
            self.assertLess(time.monotonic(), deadline, "reading never stopped")
            if not pending:
                second = len(sent)
                sent.append(rmc(f"{19 + second // 3600:02d}{second // 60 % 60:02d}"
                                f"{second % 60:02d}.00"))
                pending = (sent[-1] + "\r\n").encode("latin-1")
            select.select([], [receiver.master], [], 0.2)
            try:
                pending = pending[os.write(receiver.master, pending):]
            except BlockingIOError:
                pass
        self.quit(port)
        program.wait_exit(expect=0)
        self.assertEqual(program.stdout()[-2:], TERMINATED)
        self.assertEqual(len(program.err.decode("latin-1").splitlines()), 1, program.err)

        # The output log: its header and one record per line sent, in order.
        log = read(os.path.join(folder, "out.log"))
        self.assertTrue(log.endswith("\r\n"), f"the output log ends in {log[-60:]!r}")
        records = log.split("\r\n")[:-1]
        self.assertEqual(records[0], "Ostrel(GPS only)")
        self.assertEqual(records[1:], [record(line[7:13]) for line in sent[:len(records) - 1]])
        # The GPS-log: its stamp line and the lines received, in order.
        blocks = gps_log_blocks(read(os.path.join(folder, "gps.log")))
        self.assertEqual(len(blocks), 1)
        self.assertEqual(blocks[0], sent[:len(blocks[0])])
        # The disk is full: what is left cannot hold both next lines.
        disk = os.statvfs(folder)
        self.assertLess(disk.f_bavail * disk.f_frsize, 4096 * 2)

    def test_names_that_differ_in_case_are_one_file_on_windows(self):
        """-writelog and -file naming one file in different letter case: the
        GPS-log is refused before either log touches the file, whether it is
        there already or not."""
        if not TARGET.wine:
            self.skipTest("letter case makes another file on Linux")
        port = 147
        self.receiver(port)
        existing = self.path("out.log")
        with open(existing, "wb") as f:
            f.write(b"Ostrel(GPS only)\r\n")
        cases = [
            ("a file that is there", TARGET.name(self.path("OUT.LOG")), TARGET.name(existing)),
            ("a new file", TARGET.name(self.path("new.log")), TARGET.name(self.path("New.Log"))),
        ]
        for name, gps_log, log in cases:
            with self.subTest(name):
                lines = self.run_to_end("-gpsonly", "-port", str(port), "-baud", "4800",
                                        "-writelog", gps_log, "-file", log)
                self.assert_failed(lines, echo(gpsonly=True, port=port, readonly=False, baud=4800,
                                               writelog=gps_log),
                                   "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED")
        self.assertEqual(read(existing), "Ostrel(GPS only)\r\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.log"])


class ErrorCausesE2E(unittest.TestCase):
    """A start-up that fails, and a -quit that finds nothing to stop, say on
    standard error, as its last line, what failed and what to do; standard
    output stays exactly as it always was. Borrows E2E's helpers, not its
    tests."""

    (setUp, tearDown, path, receiver, start, run_to_end, quit, assert_banner, started,
     assert_failed) = (
        E2E.setUp, E2E.tearDown, E2E.path, E2E.receiver, E2E.start, E2E.run_to_end, E2E.quit,
        E2E.assert_banner, E2E.started, E2E.assert_failed)

    def last_error_line(self, program):
        lines = program.err.decode("latin-1").splitlines()
        self.assertTrue(lines, "nothing on standard error")
        return lines[-1]

    def assert_explained(self, program, expected):
        """The last line on standard error. Natively it is `expected` as it
        stands; under Wine the system's message (the part in {}) is Wine's."""
        line = self.last_error_line(program)
        if not TARGET.wine:
            self.assertEqual(line, re.sub(r"\{([^}]*)\}", r"\1", expected))
            return
        pattern = "".join(".+" if part.startswith("{") else re.escape(part)
                          for part in re.split(r"(\{[^}]*\})", expected))
        self.assertRegex(line, "^" + pattern + "$")

    def run_failing(self, args, echo_lines, status, env=None, command=None):
        program = Program(command or TARGET.command(CONFIG.ostrel, args), env=env)
        self.addCleanup(program.kill)
        program.wait_exit(expect=0)
        self.assert_failed(program.stdout(), echo_lines, status)
        return program

    def test_options_mwconn_and_quit(self):
        port_failed = "ERROR: COM-PORT COULD NOT BE INITIALIZED"
        if TARGET.wine:
            mwconn = ('ostrel: MWconn (instance "e2e200-absent") is not running: start MWconn; '
                      "-gpsonly logs positions without radio data")
        else:
            mwconn = ('ostrel: the record of MWconn (instance "e2e200-absent") is not there: '
                      "mwconn-mm provides it on Linux; -gpsonly logs positions without radio data")
        cases = [
            ("port above 255", ["-gpsonly", "-port", "256"], echo(gpsonly=True, port=256),
             port_failed, "ostrel: COM port 256 is out of range: -port takes 1 to 255"),
            ("port 0", ["-gpsonly", "-port", "0"], echo(gpsonly=True, port=0)[:-1],
             port_failed, "ostrel: COM port 0 is out of range: -port takes 1 to 255"),
            ("no port", ["-gpsonly"], echo(gpsonly=True, port=-1)[:-1],
             port_failed, "ostrel: no COM port number given: -port takes 1 to 255"),
            ("MWconn absent", ["-port", "200", "-instance", "e2e200-absent"],
             echo(port=200, instance="e2e200-absent"),
             "ERROR: MWconn ACCESS COULT NOT BE INITIALIZED", mwconn),
            ("baud rate out of range", ["-gpsonly", "-port", "209", "-baud", "-1"],
             echo(gpsonly=True, port=209, readonly=False, baud=-1), port_failed,
             "ostrel: COM209: baud rate out of range"),
        ]
        self.receiver(209)
        for name, args, echo_lines, status, explained in cases:
            with self.subTest(name):
                program = self.run_failing(args, echo_lines, status)
                self.assertEqual(self.last_error_line(program), explained)

        with self.subTest("-quit without an instance"):
            program = self.start("-quit", "-port", "201")
            program.wait_exit(expect=0)
            lines = program.stdout()
            self.assert_banner(lines)
            self.assertEqual(lines[len(BANNER):], echo(port=201, quit_=True) + [
                "", "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED", ""])
            self.assertEqual(self.last_error_line(program),
                             "ostrel: no instance of Ostrel runs on COM201; nothing was stopped")

    def test_port_that_is_not_there(self):
        """The port's device path, the system's message, and the ports that
        are there instead."""
        present = self.receiver(203)
        if TARGET.wine:
            env, device = None, "\\\\.\\COM202"
        else:
            # A port folder of its own, so that the list is known.
            ports = self.path("ports")
            os.mkdir(ports)
            os.symlink(os.ttyname(present.slave), os.path.join(ports, "COM203"))
            os.symlink(self.path("ttyUSB9"), os.path.join(ports, "COM204"))
            env = dict(TARGET.env, OSTREL_PORT_DIR=ports)
        cases = [(202, None if TARGET.wine else os.path.join(ports, "COM202"))]
        if not TARGET.wine:
            cases.append((204, os.path.join(ports, "COM204") + " -> " + self.path("ttyUSB9")))
        for port, device_path in cases:
            with self.subTest(port=port):
                program = self.run_failing(["-gpsonly", "-port", str(port)],
                                           echo(gpsonly=True, port=port, readonly=False),
                                           "ERROR: COM-PORT COULD NOT BE INITIALIZED", env=env)
                line = self.last_error_line(program)
                if TARGET.wine:
                    # Wine lists the COM ports it made itself (from /dev/ttyS*),
                    # not the links put in its dosdevices folder, such as COM203.
                    match = re.fullmatch(re.escape(f"ostrel: COM{port} ({device}): ")
                                         + r".+\. (Serial ports here: (.*)|No serial ports here)",
                                         line)
                    self.assertTrue(match, line)
                    self.assertNotIn(f"COM{port}", (match.group(2) or "").split(", "))
                else:
                    self.assertRegex(line, "^" + re.escape(
                        f"ostrel: COM{port} ({device_path}): No such file or directory. "
                        f"Serial ports here: COM203 ({os.ttyname(present.slave)})")
                        + "(; without a COM name: .+)?$")

    def test_port_held_by_another(self):
        """Busy: by an instance of Ostrel on that port (its mutex is there),
        or by another program. Under Wine, which lets a second program open
        a COM port, the line is the one Windows' own refusal gives."""
        receiver = self.receiver(205)
        if TARGET.wine:
            device, busy = "\\\\.\\COM205", "{Access denied}"
        else:
            device = f"{TARGET.port_link(205)} -> {os.ttyname(receiver.slave)}"
            busy = "Device or resource busy"
        first = self.start("-gpsonly", "-port", "205", "-file",
                           TARGET.name(self.path("first.log")))
        self.started(first, receiver)
        b_log = TARGET.name(self.path("b.log"))
        program = self.run_failing(["-gpsonly", "-port", "205", "-file", b_log],
                                   echo(gpsonly=True, port=205, readonly=False),
                                   "ERROR: COM-PORT COULD NOT BE INITIALIZED")
        self.assert_explained(program, f"ostrel: COM205 ({device}): {busy}. Ostrel runs on "
                                       "COM205 already; ostrel -quit -port 205 stops it")
        self.quit(205)
        first.wait_exit(expect=0)
        if TARGET.wine:
            return  # Wine does not apply share mode 0 to COM ports; Windows' serial drivers do

        # Another program that locks the tty, as serial programs do.
        holder = os.open(os.ttyname(receiver.slave), os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        program = self.run_failing(["-gpsonly", "-port", "205", "-file", self.path("b.log")],
                                   echo(gpsonly=True, port=205, readonly=False),
                                   "ERROR: COM-PORT COULD NOT BE INITIALIZED")
        self.assertEqual(self.last_error_line(program),
                         f"ostrel: COM205 ({device}): Device or resource busy. "
                         "Another program holds it")

    def test_private_folder_that_another_user_could_reach(self):
        """The folder of the instance objects in the temporary folder was made
        first by another user, or the temporary folder itself is another
        user's: the instance keeps its objects below its home instead, starts,
        and -quit stops it. Each case runs in a mount namespace of its own, with
        a /tmp and a home folder of its own, so that the machine's stay as
        they are."""
        if TARGET.wine:
            self.skipTest("Windows keeps these names per session")
        if os.geteuid() != 0:
            self.skipTest("needs root to make folders of another user")
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            cannot_test(self, "unshare -m fails: " + probe.stderr.decode(errors="replace").strip())
        import pwd
        home_folder = pwd.getpwuid(os.geteuid()).pw_dir
        mine = f"ostrel-{os.geteuid()}"
        # $1: the stage, bound over the home folder, which holds the port
        # folder and the log; $2: the case. The temporary folder is a tmpfs.
        shared_tmp = r"""
set -e
stage=$1 home=$2 case=$3 mine=$4
shift 4
mount --make-rprivate /
mount --bind "$stage" "$home"
mount -t tmpfs -o mode=1777 tmpfs /tmp
if [ "$case" = first ]; then
  mkdir -m 0700 "/tmp/$mine"
  chown 65534:65534 "/tmp/$mine"
else
  chmod 0755 /tmp
  chown 65534:65534 /tmp
fi
exec env -u XDG_RUNTIME_DIR OSTREL_PORT_DIR="$home/ports" "$@"
"""
        for case in ("first", "theirs"):
            with self.subTest(case):
                stage = tempfile.mkdtemp(dir=self.dir)
                os.chmod(stage, 0o700)
                os.mkdir(os.path.join(stage, "ports"))
                receiver = self.receiver(129)
                os.symlink(os.ttyname(receiver.slave), os.path.join(stage, "ports", "COM129"))
                # The program runs from the stage: the build folder may lie
                # below /tmp, which the namespace's tmpfs hides.
                ostrel = os.path.join(home_folder, "ostrel")
                shutil.copy2(CONFIG.ostrel, os.path.join(stage, "ostrel"))
                program = Program(["unshare", "-m", "sh", "-c", shared_tmp, "sh", stage,
                                   home_folder, case, mine, ostrel, "-gpsonly", "-port",
                                   "129", "-file", os.path.join(home_folder, "out.log")])
                self.cleanups.append(program.kill)
                self.started(program, receiver)
                self.assertTrue(os.path.isdir(os.path.join(stage, ".cache", "ostrel")))
                inside = ["nsenter", "-t", str(program.proc.pid), "-m", "env", "-u",
                          "XDG_RUNTIME_DIR", f"OSTREL_PORT_DIR={home_folder}/ports"]
                listed = subprocess.run(inside + ["ls", "-A", "/tmp"], capture_output=True,
                                        text=True, check=True)
                self.assertEqual(listed.stdout.split(), [mine] if case == "first" else [])
                if case == "first":
                    # Gone again, it leaves the instance where -quit finds it.
                    subprocess.run(inside + ["rmdir", f"/tmp/{mine}"], check=True)
                stop = Program(inside + [ostrel, "-quit", "-port", "129"])
                stop.wait_exit(expect=0)
                self.assertEqual(stop.stdout()[-3:],
                                 ["", "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED", ""])
                program.wait_exit(expect=0)
                self.assertEqual(program.stdout()[-2:], TERMINATED)
                receiver.close()
                self.cleanups.remove(receiver.close)

    def test_quit_and_busy_find_the_instance_whatever_the_environment(self):
        """An instance started from a login shell (runtime folder, temporary
        folder and home of its own) is found by a -quit and a second start
        from cron, su or a service (none of them), and the other way round:
        the second start names the instance as the port's holder, and -quit
        stops it."""
        if TARGET.wine:
            self.skipTest("Windows keeps these names per session")
        login = dict(TARGET.env)
        for name in ("XDG_RUNTIME_DIR", "TMPDIR", "HOME"):
            login[name] = tempfile.mkdtemp(dir=self.dir)
            os.chmod(login[name], 0o700)
        bare = {k: v for k, v in TARGET.env.items()
                if k not in ("XDG_RUNTIME_DIR", "TMPDIR", "HOME")}
        receiver = self.receiver(211)
        device = f"{TARGET.port_link(211)} -> {os.ttyname(receiver.slave)}"
        for starter, stopper, case in ((login, bare, "login shell first"),
                                       (bare, login, "bare environment first")):
            with self.subTest(case):
                first = Program([CONFIG.ostrel, "-gpsonly", "-port", "211", "-file",
                                 self.path("first.log")], env=starter)
                self.addCleanup(first.kill)
                self.started(first, receiver)
                second = self.run_failing(
                    None, echo(gpsonly=True, port=211, readonly=False),
                    "ERROR: COM-PORT COULD NOT BE INITIALIZED", env=stopper,
                    command=[CONFIG.ostrel, "-gpsonly", "-port", "211", "-file",
                             self.path("second.log")])
                self.assertEqual(self.last_error_line(second),
                                 f"ostrel: COM211 ({device}): Device or resource busy. Ostrel "
                                 "runs on COM211 already; ostrel -quit -port 211 stops it")
                stop = Program([CONFIG.ostrel, "-quit", "-port", "211"], env=stopper)
                stop.wait_exit(expect=0)
                self.assertEqual(stop.stdout()[-3:],
                                 ["", "INFO: TERMINATION OF ANOTHER INSTANCE REQUESTED", ""])
                first.wait_exit(expect=0)
                self.assertEqual(first.stdout()[-2:], TERMINATED)
        for name in ("XDG_RUNTIME_DIR", "TMPDIR", "HOME"):
            self.assertEqual(os.listdir(login[name]), [], name)

    def test_port_the_user_may_not_open(self):
        """Permission denied names the group whose members may open it."""
        if TARGET.wine:
            self.skipTest("Windows has no device groups to join")
        if os.geteuid() != 0:
            cannot_test(self, "needs root to run the program as another user")
        import grp
        try:
            dialout = grp.getgrnam("dialout").gr_gid
        except KeyError:
            cannot_test(self, "no group dialout on this system")
        receiver = self.receiver(206)
        slave = os.ttyname(receiver.slave)
        os.chown(slave, 0, dialout)
        os.chmod(slave, 0o660)
        # A port folder that nobody may look into.
        ports = tempfile.mkdtemp(prefix="ostrel-e2e-ports-")
        self.addCleanup(shutil.rmtree, ports, True)
        os.chmod(ports, 0o755)
        os.symlink(slave, os.path.join(ports, "COM206"))
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                     f"OSTREL_PORT_DIR={ports}", CONFIG.ostrel]
        program = self.run_failing(None, echo(gpsonly=True, port=206, readonly=False),
                                   "ERROR: COM-PORT COULD NOT BE INITIALIZED",
                                   command=as_nobody + ["-gpsonly", "-port", "206"])
        self.assertEqual(self.last_error_line(program),
                         f"ostrel: COM206 ({ports}/COM206 -> {slave}): Permission denied. Members "
                         "of the group dialout may open it: sudo usermod -aG dialout $USER, then "
                         "log in again")

    def test_log_folders_and_files(self):
        """The log's path and the system's message, for each of the four."""
        self.receiver(207)
        blocker = self.path("a-file")
        with open(blocker, "w") as f:
            f.write("in the way of a folder\n")
        folder = self.path("a-folder")
        os.mkdir(folder)
        gps_log = self.path("gps.log")
        name = TARGET.name
        cases = [
            ("GPS-log folder", ["-writelog", name(blocker + "/sub/g.log")],
             "ERROR: GPS-LOG-FOLDER COULD NOT BE ACCESSED", {"writelog": name(blocker + "/sub/g.log")},
             f"ostrel: GPS-log: cannot create the folder {name(blocker)}: {{File exists}}"),
            ("GPS-log file", ["-writelog", name(folder)], "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": name(folder)},
             f"ostrel: GPS-log: cannot create {name(folder)}: {{Is a directory}}"),
            ("one file for both", ["-writelog", name(gps_log), "-file", name(gps_log)],
             "ERROR: GPS-LOG-FILE COULD NOT BE ACCESSED", {"writelog": name(gps_log)},
             f"ostrel: GPS-log: {name(gps_log)} is the log file (-file) as well; "
             "give each its own file"),
            ("log folder", ["-file", name(blocker + "/sub/o.log")],
             "ERROR: LOG-FOLDER COULD NOT BE ACCESSED",
             {"writelog": "", "file": name(blocker + "/sub/o.log")},
             f"ostrel: log file: cannot create the folder {name(blocker)}: {{File exists}}"),
            ("log file", ["-file", name(folder)], "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": name(folder), "append": False},
             f"ostrel: log file: cannot create {name(folder)}: {{Is a directory}}"),
            ("appending to a missing log", ["-append", "-file", name(self.path("o.log"))],
             "ERROR: LOG-FILE COULD NOT BE ACCESSED",
             {"writelog": "", "file": name(self.path("o.log")), "append": True},
             f"ostrel: log file: cannot open for appending {name(self.path('o.log'))}: "
             "{No such file or directory}"),
        ]
        for case, options, status, shown, explained in cases:
            with self.subTest(case):
                program = self.run_failing(["-gpsonly", "-port", "207", "-baud", "4800", *options],
                                           echo(gpsonly=True, port=207, readonly=False, baud=4800,
                                                **shown), status)
                self.assert_explained(program, explained)

    def test_default_log_of_a_program_in_a_folder_it_cannot_write(self):
        """Without -file, the log goes below the program's folder where that
        can be written, and to the user's data folder where it cannot."""
        if TARGET.wine:
            self.skipTest("on Windows the default log stays below the program's folder")
        if os.geteuid() != 0:
            cannot_test(self, "needs root for a read-only bind mount")
        receiver = self.receiver(208)
        writable, locked = self.path("bin"), self.path("locked")
        for folder in (writable, locked):
            os.mkdir(folder)
            shutil.copy2(CONFIG.ostrel, folder)
        # Read-only as a mount, which stops root as well as any user.
        for mount in (["mount", "--bind", locked, locked],
                      ["mount", "-o", "remount,bind,ro", locked]):
            done = subprocess.run(mount, capture_output=True)
            if done.returncode != 0:
                cannot_test(self, "cannot make a read-only bind mount: "
                            + done.stderr.decode(errors="replace").strip())
            if mount[1] == "--bind":
                self.addCleanup(subprocess.run, ["umount", "-l", locked])
        home = self.path("home")
        stamp = r"\d{8}_\d{9}\.log"
        cases = [
            ("a folder it can write", writable, {}, re.escape(writable + "/logs/") + stamp),
            ("XDG_DATA_HOME", locked, {"XDG_DATA_HOME": self.path("data")},
             re.escape(self.path("data") + "/ostrel/logs/") + stamp),
            ("XDG_DATA_HOME not absolute", locked, {"XDG_DATA_HOME": "data"},
             re.escape(home + "/.local/share/ostrel/logs/") + stamp),
            ("no XDG_DATA_HOME", locked, {}, re.escape(home + "/.local/share/ostrel/logs/") + stamp),
        ]
        for case, folder, extra, expected in cases:
            with self.subTest(case):
                env = {k: v for k, v in TARGET.env.items() if k != "XDG_DATA_HOME"}
                env.update(HOME=home, **extra)
                program = Program([os.path.join(folder, os.path.basename(CONFIG.ostrel)),
                                   "-gpsonly", "-port", "208"], env=env)
                self.addCleanup(program.kill)
                self.started(program, receiver)
                self.quit(208)
                program.wait_exit(expect=0)
                shown = [l for l in program.stdout() if l.startswith("FILENAME  = ")]
                self.assertEqual(len(shown), 1)
                log = shown[0][len("FILENAME  = "):]
                self.assertRegex(log, "^" + expected + "$")
                self.assertEqual(read(log), "Ostrel(GPS only)\r\n")
                self.assertEqual(program.err.decode("latin-1"), "")
        self.assertEqual(os.listdir(locked), [os.path.basename(CONFIG.ostrel)])
        # Where the user went is the user's alone: every folder made for the
        # logs, and the log whose name the program chose.
        for folder in ("home/.local", "home/.local/share", "home/.local/share/ostrel",
                       "home/.local/share/ostrel/logs", "data/ostrel", "data/ostrel/logs",
                       "bin/logs"):
            self.assertEqual(mode_of(self.path(folder)), 0o700, folder)
        for folder in ("home/.local/share/ostrel/logs", "data/ostrel/logs", "bin/logs"):
            for log in os.listdir(self.path(folder)):
                self.assertEqual(mode_of(os.path.join(self.path(folder), log)), 0o600, log)

    def test_modes_of_logs_and_their_folders(self):
        """Folders made for logs are the user's alone, and so is a log whose
        name the program chose, whatever the umask; a log the user named gets
        what the umask leaves, as any file the user makes."""
        if TARGET.wine:
            self.skipTest("file modes are a POSIX matter")
        receiver = self.receiver(210)
        program_folder = self.path("bin")
        os.mkdir(program_folder)
        shutil.copy2(CONFIG.ostrel, program_folder)
        program = os.path.join(program_folder, os.path.basename(CONFIG.ostrel))
        cases = [
            # umask, options, the logs and their modes
            (0o000, [], {}),
            (0o022, ["-writelog", self.path("a/b/gps.log"), "-file", self.path("c/out.log")],
             {"a/b/gps.log": 0o644, "c/out.log": 0o644}),
            (0o027, ["-file", self.path("d/out.log")], {"d/out.log": 0o640}),
        ]
        for umask, options, named in cases:
            with self.subTest(umask=oct(umask), options=options):
                started = Program(["sh", "-c", f"umask {umask:o}; exec \"$@\"", "sh", program,
                                   "-gpsonly", "-port", "210", *options])
                self.cleanups.append(started.kill)
                self.started(started, receiver)
                self.quit(210)
                started.wait_exit(expect=0)
                for log, mode in named.items():
                    self.assertEqual(mode_of(self.path(log)), mode, log)
                    folder = os.path.dirname(log)
                    while folder:
                        self.assertEqual(mode_of(self.path(folder)), 0o700, folder)
                        folder = os.path.dirname(folder)
        self.assertEqual(mode_of(os.path.join(program_folder, "logs")), 0o700)
        chosen = os.listdir(os.path.join(program_folder, "logs"))
        self.assertEqual(len(chosen), 1)
        self.assertEqual(mode_of(os.path.join(program_folder, "logs", chosen[0])), 0o600)


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def valid(line):
    if "*" not in line:
        return True
    body, _, given = line[1:].partition("*")
    return given[:2].upper() == f"{checksum(body):02X}"


def expected_records(lines, signal_text):
    """The records a run over these lines writes: one for each valid RMC with
    status A whose position (the signal being fixed) differs from the last."""
    records, last = [], None
    for line in lines:
        if not line.startswith("$") or not valid(line):
            continue
        fields = line[1:].split("*")[0].split(",")
        if fields[0][2:] != "RMC" or not fields[2].startswith("A"):
            continue
        position = (fields[3] + fields[4], fields[5] + fields[6])
        if position == last:
            continue
        last = position
        date, t = fields[9], fields[1]
        columns = [f"{date[0:2]}.{date[2:4]}.{date[4:6]}", f"{t[0:2]}:{t[2:4]}:{t[4:6]}", *position]
        if signal_text is not None:
            columns.append(signal_text)
        records.append("{" + ";".join(columns) + "}")
    return records


def logalways_console(lines):
    """What a -gpsonly -logalways run shows for these lines: a record for each
    valid RMC with status A, the echo of each line that fails its checksum."""
    shown = []
    for line in lines:
        if "*" in line and not valid(line):
            shown.append("    " + line)
            continue
        fields = line[1:].split("*")[0].split(",")
        if line.startswith("$") and fields[0][2:] == "RMC" and fields[2].startswith("A"):
            date, t = fields[9], fields[1]
            shown.append("{" + ";".join([f"{date[0:2]}.{date[2:4]}.{date[4:6]}",
                                         f"{t[0:2]}:{t[2:4]}:{t[4:6]}", fields[3] + fields[4],
                                         fields[5] + fields[6]]) + "}")
    return shown


def run_tests(config, argv, verbosity=1):
    """Runs the test cases of the script that was started against a Target
    made for `config` (also the one its cases reach as TARGET here), removes
    the Target's folder and objects afterwards, and exits with the result."""
    global CONFIG, TARGET
    CONFIG = config
    TARGET = Target(config)
    try:
        program = unittest.main(argv=[sys.argv[0]] + argv, exit=False, verbosity=verbosity)
    finally:
        TARGET.cleanup()
    sys.exit(0 if program.result.wasSuccessful() else 1)


def native_suite(doc, programs, missing_tools):
    """The start of a native-only suite beside this one (tests/drive, gpsd,
    mwconn-mm): reads one required --NAME per program, exits with 77 (skipped)
    when `missing_tools()` names anything, and returns the options and the
    arguments left for unittest. Pass both to run_native once the script's
    own CONFIG holds the options."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    for name in programs:
        parser.add_argument("--" + name, required=True)
    config, rest = parser.parse_known_args()
    missing = missing_tools()
    if missing:
        print("skipped: needs " + ", ".join(missing) + " (scripts/setup.sh installs them)")
        sys.exit(77)
    return config, rest


def run_native(config, argv):
    run_tests(argparse.Namespace(wine=False, i686=False, ostrel=config.ostrel), argv)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--mwconn-sim", required=True)
    parser.add_argument("--post-message", required=True)
    parser.add_argument("--replay")
    parser.add_argument("--wine", action="store_true")
    # 32-bit programs: Wine's 32-bit loader and a prefix with a 32-bit side.
    parser.add_argument("--i686", action="store_true")
    config, rest = parser.parse_known_args()
    run_tests(config, rest, verbosity=2)


if __name__ == "__main__":
    main()
