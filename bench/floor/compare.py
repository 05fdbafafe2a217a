#!/usr/bin/env python3
"""The program against the floor of its reading model, on a pseudo-terminal.

    compare.py --build BUILD [--ostrel PATH] [--rounds 3] [--repeat 5]
               [--latency-count 500] [--pause-ms 2] [--cpus W,R]

BUILD holds `ostrel` and bench/floor's `floor_read` and `floor_log`;
--ostrel names another program to set beside the floor (another build's). Each
round runs, one after the other, so that the machine's load of the moment
falls on both sides alike:

- CPU per byte: the sample drive, repeated --repeat times, written into the
  pseudo-terminal as fast as it is read, once to floor_read (its CPU from
  the kernel's accounting of the finished child) and once to
  `ostrel -gpsonly -logalways` (the CPU of all its threads from the stream's
  first byte until a damaged line written after it is echoed);
- latency: --latency-count RMC sentences written one at a time, each timed
  from the write of its last byte to the next change of the log (inotify);
  each goes to floor_log (which writes every line) and to the program
  (which writes a record for every RMC), both running, on a pseudo-terminal
  each, the one sent first taking turns, each after a pause (--pause-ms).

Prints each round and the medians, and the program's peak resident memory
(VmHWM). Linux only. It measures; nothing asserts the figures.
"""

import argparse
import functools
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from pty_port import Inotify, close_folder, cpu_ns, open_folder, status_kib  # noqa: E402

PORT = 96
SAMPLE_DRIVE = os.path.join(HERE, "..", "..", "tests", "data", "sample-drive.nmea")
READER_CPUS = None  # where the readers run; anywhere when None


def start(command, **options):
    def pin():
        if READER_CPUS is not None:
            os.sched_setaffinity(0, READER_CPUS)
    return subprocess.Popen(command, preexec_fn=pin, **options)


def sentence(body, damage=0):
    return "$%s*%02X" % (body, functools.reduce(lambda v, c: v ^ ord(c), body, 0) ^ damage)


def rmc(second, lat):
    t = "%02d%02d%02d.00" % (second // 3600 % 24, second // 60 % 60, second % 60)
    return sentence(f"GPRMC,{t},A,{lat:09.4f},N,01131.0000,E,022.4,084.4,170524,003.1,W")





def write_all(master, data):
    view = memoryview(data)
    while view:
        view = view[os.write(master, view):]


def delay(master, watch, line, pause):
    # From a reader at rest: what the last line set off (the program's
    # console writer) is over before the next line comes.
    time.sleep(pause)
    os.write(master, (line + "\r\n").encode())
    written = time.perf_counter()
    watch.wait(10)
    return time.perf_counter() - written


def floor_cpu(build, stream):
    work, master, slave, _ = open_folder("ostrel-floor-", PORT + 1)
    try:
        child = start([os.path.join(build, "bench", "floor", "floor_read"),
                                  os.path.join(work, f"COM{PORT + 1}"), str(len(stream))])
        write_all(master, stream)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise RuntimeError("floor_read failed")
        return (usage.ru_utime + usage.ru_stime) * 1e9 / len(stream)
    finally:
        close_folder(child, work, master, slave)


class FloorLogger:
    """floor_log on a pseudo-terminal of its own, writing `count` lines."""

    def __init__(self, build, count):
        self.work, self.master, self.slave, _ = open_folder("ostrel-floor-", PORT + 1)
        log = os.path.join(self.work, "floor.log")
        open(log, "wb").close()
        self.watch = Inotify(log)
        self.process = start([os.path.join(build, "bench", "floor", "floor_log"),
                                         os.path.join(self.work, f"COM{PORT + 1}"), log,
                                         str(count)])

    def close(self):
        self.watch.close()
        self.process.wait(timeout=60)
        close_folder(self.process, self.work, self.master, self.slave)


class Program:
    """A running instance on its own pseudo-terminal, its standard output in a file."""

    def __init__(self, ostrel):
        self.ostrel = ostrel
        self.work, self.master, self.slave, self.env = open_folder("ostrel-floor-", PORT)
        self.log, self.out = (os.path.join(self.work, n) for n in ("out.log", "stdout.txt"))
        with open(self.out, "wb") as stdout:
            self.process = start(
                [self.ostrel, "-gpsonly", "-logalways", "-port", str(PORT), "-file", self.log],
                stdout=stdout, stderr=subprocess.STDOUT, env=self.env)
        self.marks = 0
        # Bytes written before the program has the port open are thrown
        # away with the device's queue: the first mark is written until seen.
        deadline = time.monotonic() + 60
        while True:
            try:
                self.mark(0.1)
                break
            except RuntimeError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    close_folder(self.process, self.work, self.master, self.slave)
                    raise

    def output_has(self, text):
        with open(self.out, "rb") as f:
            return text.encode() in f.read()

    def mark(self, limit, before=b""):
        """Writes `before` and then a damaged line, and waits until the
        program has echoed that line: every byte before it has been read."""
        self.marks += 1
        probe = sentence("GPTXT,MARK,%d" % self.marks, damage=0x5A)
        write_all(self.master, before + (probe + "\r\n").encode())
        deadline = time.monotonic() + limit
        while not self.output_has("    " + probe):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the program did not echo its mark")
            time.sleep(0.01)

    def cpu(self, stream):
        pid = self.process.pid
        start = cpu_ns(pid)
        self.mark(600, stream)
        return (cpu_ns(pid) - start) / len(stream)

    def watch(self):
        return Inotify(self.log)

    def close(self):
        hwm = status_kib(self.process.pid, "VmHWM")
        subprocess.run([self.ostrel, "-quit", "-port", str(PORT)], env=self.env,
                       stdout=subprocess.DEVNULL)
        self.process.wait(timeout=60)
        close_folder(self.process, self.work, self.master, self.slave)
        return hwm


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--ostrel")
    parser.add_argument("--pause-ms", type=float, default=2,
                        help="the pause before each sentence of the latency runs")
    parser.add_argument("--cpus", metavar="WRITER,READER",
                        help="the processor of this script (the writer) and that of the "
                        "readers; the same one twice puts them all on one")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--latency-count", type=int, default=500)
    args = parser.parse_args()

    global READER_CPUS
    if args.cpus is not None:
        # Apart, the writer never takes the readers' processor from them, and
        # the program's other threads (the console's writer) never delay the
        # writer's look at the log.
        writer, reader = (int(n) for n in args.cpus.split(","))
        os.sched_setaffinity(0, {writer})
        READER_CPUS = {reader}
    with open(SAMPLE_DRIVE, "rb") as f:
        stream = f.read() * args.repeat
    pause = args.pause_ms / 1000
    ostrel = args.ostrel or os.path.join(args.build, "ostrel")
    rows = []
    for r in range(args.rounds):
        floor_byte = floor_cpu(args.build, stream)
        program = Program(ostrel)
        try:
            program_byte = program.cpu(stream)
        finally:
            hwm = program.close()
        # A new instance for the latency, started as the floor's logger is:
        # one that has just read at full speed would wait longer for its
        # processor than a fresh one while the machine is busy.
        program = Program(ostrel)
        floor = None
        try:
            # The same sentence goes to both, one after the other, the first
            # of the two taking turns: the load of the moment falls on both.
            floor = FloorLogger(args.build, args.latency_count)
            watch = program.watch()
            floor_delays, program_delays = [], []
            for i in range(args.latency_count):
                line = rmc(40000 + i, 4808.0 + i * 0.0001)
                if i % 2 == 0:
                    floor_delays.append(delay(floor.master, floor.watch, line, pause))
                    program_delays.append(delay(program.master, watch, line, pause))
                else:
                    program_delays.append(delay(program.master, watch, line, pause))
                    floor_delays.append(delay(floor.master, floor.watch, line, pause))
            watch.close()
        finally:
            if floor is not None:
                floor.close()
            hwm = max(hwm, program.close())
        floor_delay = statistics.median(floor_delays)
        program_delay = statistics.median(program_delays)
        rows.append((floor_byte, program_byte, floor_delay * 1e6, program_delay * 1e6, hwm))
        print(f"round {r + 1}: CPU/byte floor {floor_byte:.0f} ns, program {program_byte:.0f} ns "
              f"({program_byte / floor_byte:.3f}x); latency floor {floor_delay * 1e6:.0f} us, "
              f"program {program_delay * 1e6:.0f} us ({program_delay / floor_delay:.3f}x); "
              f"VmHWM {hwm} KiB", flush=True)

    def median(i):
        return statistics.median(row[i] for row in rows)

    def ratio(i, j):
        return statistics.median(row[i] / row[j] for row in rows)

    print(f"median of {len(rows)} rounds, {len(stream)} bytes a stream, "
          f"{args.latency_count} sentences a latency run:")
    print(f"  CPU per byte: floor {median(0):.0f} ns, program {median(1):.0f} ns, "
          f"ratio {ratio(1, 0):.3f}")
    print(f"  latency: floor {median(2):.0f} us, program {median(3):.0f} us, "
          f"ratio {ratio(3, 2):.3f}")
    print(f"  program's peak resident memory: {max(row[4] for row in rows)} KiB")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
