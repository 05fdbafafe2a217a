#!/usr/bin/env python3
"""Soak: the real program on a pseudo-terminal, fed as fast as it reads, for a
given time; what it costs and whether anything grows.

    soak.py --ostrel PATH [--seconds 180] [--sample-seconds 5]

The shipped sample drive goes to the port again and again, without pause
(a write waits only when the pseudo-terminal is full, that is for the
program). The program runs with -gpsonly -logalways -writelog, so every
valid RMC sentence is a record and every line goes to the GPS-log; its
standard output is read all the time, as a console that keeps up.

Reported: lines and records per second, the resident memory at the start,
at the end and at its peak (VmRSS samples, and VmHWM), the open descriptors
and threads at the start and at the end, the CPU time of all its threads,
and whether the console showed exactly the records of the output log, in
the same order. Linux only (pseudo-terminals, /proc). Not a test: it prints
figures, and its exit status is 0 only when the console equals the log.
"""

import argparse
import fcntl
import functools
import os
import select
import struct
import subprocess
import termios
import threading
import time

from pty_port import close_folder, open_folder, status_kib

PORT = 97
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_DRIVE = os.path.join(HERE, "..", "..", "tests", "data", "sample-drive.nmea")


def damaged(body):
    """A line whose checksum does not fit: the program echoes it."""
    value = functools.reduce(lambda v, c: v ^ ord(c), body, 0) ^ 0x5A
    return "$%s*%02X" % (body, value)


def cpu_seconds(pid):
    """User and system time of the whole process (every thread), in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / ticks, int(fields[12]) / ticks


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class Console:
    """Standard output, read all the time into a file."""

    def __init__(self, stream, path):
        self.stream, self.path = stream, path
        self.lock = threading.Lock()
        self.tail = b""
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        with open(self.path, "wb") as out:
            while chunk := self.stream.read1(1 << 16):
                out.write(chunk)
                with self.lock:
                    self.tail = (self.tail + chunk)[-4096:]

    def shows(self, text):
        with self.lock:
            return text.encode("latin-1") in self.tail


def records(path, skip_header):
    """The record lines of a file, one at a time."""
    with open(path, "rb") as f:
        if skip_header:
            f.readline()
        for line in f:
            if line.startswith(b"{"):
                yield line


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--sample-seconds", type=float, default=5)
    args = parser.parse_args()

    with open(SAMPLE_DRIVE, "rb") as f:
        drive = f.read()
    drive_lines = drive.count(b"\r\n")

    work, master, slave, env = open_folder("ostrel-soak-", PORT)
    log, gps_log, shown = (os.path.join(work, n) for n in ("out.log", "gps.log", "console.txt"))
    program = subprocess.Popen(
        [args.ostrel, "-gpsonly", "-logalways", "-port", str(PORT), "-writelog", gps_log, "-file",
         log], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    console = Console(program.stdout, shown)
    try:
        deadline = time.monotonic() + 60
        probe = damaged("GPTXT,SOAK")
        while not console.shows("    " + probe + "\r\n"):
            if time.monotonic() > deadline or program.poll() is not None:
                raise RuntimeError("the instance did not start")
            os.write(master, (probe + "\r\n").encode())
            time.sleep(0.05)
        pid = program.pid
        start_rss, start_fds, start_threads = status_kib(pid, "VmRSS"), descriptors(pid), threads(pid)
        start_cpu = sum(cpu_seconds(pid))

        # The feeder writes whole drives until the time is up; the sampler
        # looks at the process meanwhile.
        stop = threading.Event()
        passes = [0]

        def feed():
            while not stop.is_set():
                view = memoryview(drive)
                while view:
                    view = view[os.write(master, view):]
                passes[0] += 1
        feeder = threading.Thread(target=feed, daemon=True)
        start = time.monotonic()
        feeder.start()
        peak_rss, samples = start_rss, []
        while not stop.wait(args.sample_seconds):
            rss = status_kib(pid, "VmRSS")
            peak_rss = max(peak_rss, rss)
            samples.append(rss)
            if time.monotonic() - start >= args.seconds:
                stop.set()
        feeder.join()
        # Everything sent has been read once the pseudo-terminal is empty;
        # the last records are then in the log. The poll first waits for the
        # bytes still on their way from the master to the slave's queue.
        while select.select([slave], [], [], 0) and struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, struct.pack("i", 0)))[0]:
            time.sleep(0.05)
        wall = time.monotonic() - start
        end_rss, end_fds, end_threads = status_kib(pid, "VmRSS"), descriptors(pid), threads(pid)
        hwm = status_kib(pid, "VmHWM")
        user, system = cpu_seconds(pid)
        cpu = user + system - start_cpu

        quit_ = subprocess.run([args.ostrel, "-quit", "-port", str(PORT)], env=env,
                               stdout=subprocess.DEVNULL)
        program.wait(timeout=60)
        console.thread.join(timeout=60)
        errors = program.stderr.read().decode("latin-1")

        lines = passes[0] * drive_lines
        in_log = sum(1 for _ in records(log, True))
        same = all(a == b for a, b in zip(records(log, True), records(shown, False)))
        same = same and in_log == sum(1 for _ in records(shown, False))
        print(f"duration: {wall:.0f} s, {passes[0]} passes of the sample drive")
        print(f"lines: {lines} ({lines / wall:.0f}/s), records: {in_log} ({in_log / wall:.0f}/s), "
              f"{len(drive) * passes[0] / wall / 1000:.0f} kB/s")
        print(f"resident memory: start {start_rss} KiB, end {end_rss} KiB, peak {peak_rss} KiB "
              f"(VmHWM {hwm} KiB); samples every {args.sample_seconds:.0f} s: "
              f"min {min(samples, default=start_rss)}, max {max(samples, default=start_rss)}")
        print(f"open descriptors: start {start_fds}, end {end_fds}; threads: start {start_threads}, "
              f"end {end_threads}")
        print(f"CPU time: {cpu:.1f} s ({cpu / wall * 100:.0f} % of one core; "
              f"user {user:.1f} s, system {system:.1f} s since the start of the process)")
        print(f"console equals log: {'yes' if same else 'NO'}"
              + (f"; standard error: {errors.strip()}" if errors else ""))
        return 0 if same and quit_.returncode == 0 and program.returncode == 0 else 1
    finally:
        close_folder(program, work, master, slave)


if __name__ == "__main__":
    raise SystemExit(main())
