#!/usr/bin/env python3
"""nmea-replay against a real reader that opens and closes its port.

While nobody reads the port and its queue is full, the replay must sleep
until somebody opens it: it is then blocked in poll() with no timeout, which
/proc/PID/syscall shows (a replay that looks again every so often waits with
a timeout, and one that spins is not blocked at all). Nothing here measures
time; the waits only wait for what they name, with a generous deadline as a
safety net.

    replay_test.py PATH-TO-nmea-replay [unittest options]
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

REPLAY = None
DEADLINE = 60.0
POLL, PPOLL = 7, 271  # x86_64 system call numbers


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.02)


def sleeps_without_timeout(pid):
    """Whether the process is blocked in poll() or ppoll() with no timeout."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    if len(fields) < 4 or fields[0] == "running":
        return False
    number = int(fields[0])
    timeout = int(fields[3], 16)
    return ((number == POLL and timeout & 0xFFFFFFFF == 0xFFFFFFFF)
            or (number == PPOLL and timeout == 0))


class Replay:
    """nmea-replay running, its standard output collected."""

    def __init__(self, *args):
        self.process = subprocess.Popen([REPLAY, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._collect, daemon=True)
        self.reader.start()

    def _collect(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)
        self.reader.join(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


class Reader:
    """A program that has the port open, raw, as Ostrel opens it."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd, termios.TCSANOW)
        self.data = b""

    def read_until(self, condition, what):
        deadline = time.monotonic() + DEADLINE
        while not condition(self.data):
            self.assert_time(deadline, what)
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if ready:
                try:
                    self.data += os.read(self.fd, 65536)
                except BlockingIOError:
                    pass

    @staticmethod
    def assert_time(deadline, what):
        if time.monotonic() > deadline:
            raise AssertionError("gave up reading " + what)

    def close(self):
        os.close(self.fd)


class ReplayTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nmea-replay-test.")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        # Far more than a pseudo-terminal queues: the replay has to wait.
        self.lines = [f"$GPTXT,01,01,02,line {n:06d} of the replay test*00\r\n"
                      for n in range(8000)]
        self.file = os.path.join(self.dir, "big.nmea")
        with open(self.file, "w", newline="") as f:
            f.write("".join(self.lines))

    def start(self, *args):
        replay = Replay("--port-dir", os.path.join(self.dir, "ports"), "--port", "9",
                                "--rate", "1000000", "--hold", *args, self.file)
        self.addCleanup(replay.stop)
        wait_until(lambda: replay.lines or replay.process.poll() is not None, "the port")
        self.assertTrue(replay.lines[0].startswith("nmea-replay: COM9 = "), replay.lines)
        return replay

    def test_sleeps_while_nobody_reads_and_goes_on_for_the_next_reader(self):
        link = os.path.join(self.dir, "ports", "COM9")
        for args in ([], ["--wait-open"]):
            with self.subTest(args=args):
                replay = self.start(*args)
                # Nobody has opened the port yet.
                wait_until(lambda: sleeps_without_timeout(replay.process.pid),
                           "the replay to sleep before anybody opened the port")
                # A reader takes a part and goes; the replay fills the queue
                # and sleeps again.
                first = Reader(link)
                first.read_until(lambda data: len(data) > 100000, "a part of the replay")
                first.close()
                wait_until(lambda: sleeps_without_timeout(replay.process.pid),
                           "the replay to sleep once the reader closed the port")
                self.assertNotIn("nmea-replay: done, 8000 lines", replay.lines)
                # The next reader gets the rest, up to the last line.
                second = Reader(link)
                second.read_until(lambda data: data.endswith(self.lines[-1].encode()),
                                  "the rest of the replay")
                wait_until(lambda: "nmea-replay: done, 8000 lines" in replay.lines,
                           "the replay to be done")
                second.close()
                replay.stop()
                self.assertEqual(replay.process.returncode, 0)
                self.assertFalse(os.path.lexists(link))

    def test_done_once_the_reader_has_read_the_last_line(self):
        # More than the reader's side of the port holds, less than the whole
        # port queues: every line is written before anybody reads. Closing the
        # port then would throw away all that nobody has read.
        lines = self.lines[:200]
        small = os.path.join(self.dir, "small.nmea")
        with open(small, "w", newline="") as f:
            f.write("".join(lines))
        link = os.path.join(self.dir, "ports", "COM9")
        cases = [
            # (how it ends, its last line)
            ("read", "nmea-replay: done, 200 lines"),
            ("stopped", "nmea-replay: stopped after 200 lines, before the reader had read "
                        "them all"),
        ]
        for how, last in cases:
            with self.subTest(how):
                replay = Replay("--port-dir", os.path.join(self.dir, "ports"), "--port", "9",
                                "--rate", "1000000", small)
                self.addCleanup(replay.stop)
                wait_until(lambda: sleeps_without_timeout(replay.process.pid)
                           or replay.process.poll() is not None,
                           "the replay to wait for somebody to read the port")
                self.assertIsNone(replay.process.poll(), replay.lines)
                self.assertEqual(len(replay.lines), 1, replay.lines)
                if how == "read":
                    reader = Reader(link)
                    reader.read_until(lambda data: data.endswith(lines[-1].encode()),
                                      "the last line")
                    self.assertEqual(reader.data, "".join(lines).encode())
                    replay.process.wait(timeout=DEADLINE)
                    reader.close()
                replay.stop()
                self.assertEqual((replay.process.returncode, replay.lines[-1]), (0, last))
                self.assertFalse(os.path.lexists(link))

    def test_a_file_that_cannot_be_read_is_the_only_error(self):
        ports = os.path.join(self.dir, "ports")
        missing = os.path.join(self.dir, "missing.nmea")
        env = dict(os.environ)
        env.pop("OSTREL_PORT_DIR", None)
        # With a port to make, and without (which would be an error of its own).
        for args, reason in ((["--port-dir", ports, "--port", "3", missing],
                              f"{missing}: No such file or directory"),
                             ([missing], f"{missing}: No such file or directory"),
                             (["--port-dir", ports, self.dir], f"{self.dir}: Is a directory")):
            with self.subTest(args=args):
                result = subprocess.run([REPLAY, *args], capture_output=True, text=True,
                                        timeout=30, env=env)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, f"nmea-replay: {reason}\n")
                self.assertFalse(os.path.exists(ports))


if __name__ == "__main__":
    REPLAY = sys.argv.pop(1)
    unittest.main()
