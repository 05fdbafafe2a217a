#!/usr/bin/env python3
"""Ostrel fed by gpsd through scripts/gpsd-port.sh, end to end.

gpsfake, gpsd's own replay tool, runs the real gpsd with a pseudo-terminal
as the receiver and replays a capture into it; gpsd-port.sh turns gpsd's raw
output into COM port n for Ostrel (COM ports 181 to 189). Ostrel's records
must be the capture's fixes, every one of them, in order.

    gpsd_test.py --ostrel PATH [unittest options]

Ends with code 77 (skipped) when gpsd, gpsfake, gpspipe or socat is missing.
"""

import functools
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import e2e_test as e2e  # noqa: E402  (the project's program runner and waits)
from gpsd_local import connects, free_port, wait_for_gpsd  # noqa: E402

CONFIG = None
SCRIPT = os.path.join(ROOT, "scripts", "gpsd-port.sh")
# The recorded drive, and a real receiver's capture (with its header comments,
# as gpsfake reads them).
CAPTURES = [os.path.join(ROOT, "tests", "data", "sample-drive.nmea"),
            os.path.join(ROOT, "tests", "data", "nmea-corpus", "quectel-l76k-dual.log")]


def missing_tools():
    return [t for t in ("gpsd", "gpsfake", "gpspipe", "socat")
            if shutil.which(t) is None and not os.path.exists("/usr/sbin/" + t)]


def checksum_ok(line):
    body, star, given = line[1:].partition("*")
    if not star or len(given) != 2:
        return False
    return functools.reduce(lambda v, c: v ^ ord(c), body, 0) == int(given, 16)


def fixes(path):
    """The capture's fixes as Ostrel records them with -gpsonly -logalways:
    every RMC sentence with a correct checksum and status A. Like gpsd, this
    finds sentences wherever they start, also after binary bytes on a line."""
    with open(path, encoding="latin-1") as f:
        text = f.read()
    records = []
    for match in re.finditer(r"\$[A-Z]{2}RMC,[^*\r\n$]*\*[0-9A-Fa-f]{2}", text):
        line = match.group(0)
        if not checksum_ok(line):
            continue
        fields = line.split("*")[0].split(",")
        if len(fields) < 10 or fields[2] != "A":
            continue
        t, date = fields[1], fields[9]
        records.append("{" + ";".join([f"{date[0:2]}.{date[2:4]}.{date[4:6]}",
                                       f"{t[0:2]}:{t[2:4]}:{t[4:6]}",
                                       fields[3] + fields[4], fields[5] + fields[6]]) + "}")
    return records


def probe(number):
    body = f"GPTXT,01,01,02,gpsd-port probe {number}"
    return f"${body}*{functools.reduce(lambda v, c: v ^ ord(c), body, 0):02X}"


class GpsdPortTest(unittest.TestCase):

    def start(self, command, **options):
        """A started process; ended at the test's end with its whole group
        (gpsfake's gpsd is in gpsfake's group)."""
        options.setdefault("env", e2e.TARGET.env)
        process = subprocess.Popen(command, start_new_session=True, **options)
        self.addCleanup(self.end, process)
        return process

    @staticmethod
    def end(process):
        for number in (signal.SIGINT, signal.SIGKILL):
            try:
                os.killpg(process.pid, number)
            except ProcessLookupError:
                pass
            try:
                return process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        return None

    def test_records_are_the_captures_fixes(self):
        for number, capture in enumerate(CAPTURES):
            with self.subTest(capture=os.path.basename(capture)):
                self.replay(capture, 181 + number)

    def replay(self, capture, port):
        folder = e2e.TARGET.root
        # Lines that may be lost: gpsd reads the receiver only once a client
        # watches, and that client starts only once Ostrel opens the port.
        # One every 0.05 s, more than the wait below can release.
        probes = [probe(n) for n in range(int(e2e.timeout() / 0.05) + 200)]
        with open(capture, encoding="latin-1") as f:
            lines = f.read().splitlines()
        replayed = os.path.join(folder, f"replay{port}.nmea")
        with open(replayed, "w", encoding="latin-1", newline="") as f:
            f.write("".join(l + "\r\n" for l in probes + lines))
        expected = fixes(capture)
        self.assertGreater(len(expected), 10)

        # -i: gpsfake sends each sentence once it reads a line from us.
        daemon_port = free_port()
        gpsfake = self.start(["gpsfake", "-1", "-i", "-q", "-P", str(daemon_port), replayed],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        wait_for_gpsd(daemon_port, gpsfake)

        feed = self.start(["bash", SCRIPT, str(port), f"localhost:{daemon_port}"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
        link = e2e.TARGET.port_link(port)
        self.assertTrue(feed.stdout.readline().decode().startswith(f"COM{port}: {link} -> /dev/pts/"))
        self.assertTrue(os.path.islink(link))
        # A second feed for the same port is refused, and leaves the first alone.
        second = subprocess.run(["bash", SCRIPT, str(port)], env=e2e.TARGET.env,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertIn("exists already", second.stderr)

        log = os.path.join(folder, f"gpsd{port}.log")
        gps_log = os.path.join(folder, f"gpsd{port}.gps")
        ostrel = e2e.Program([CONFIG.ostrel, "-gpsonly", "-logalways", "-port", str(port),
                              "-writelog", gps_log, "-file", log])
        self.addCleanup(ostrel.kill)
        e2e.wait_until(lambda: "INFO: EXECUTING" in ostrel.lines() or ostrel.proc.poll() is not None,
                       "Ostrel to start")
        self.assertIsNone(ostrel.proc.poll(), ostrel.out.decode("latin-1"))

        # Probes one at a time until one has come all the way through (the
        # ones before it are lost, and there is no telling when); then the
        # capture. Bounded by the wait's deadline, not a count of probes.
        def probe_through():
            return os.path.exists(gps_log) and "gpsd-port probe" in e2e.read(gps_log)
        deadline = time.monotonic() + e2e.timeout()
        released = 0
        while not probe_through():
            self.assertLess(time.monotonic(), deadline, "no probe came through gpsd and the port")
            gpsfake.stdin.write(b"\n")
            gpsfake.stdin.flush()
            released += 1
            time.sleep(0.05)
        gpsfake.stdin.write(b"\n" * (len(probes) + len(lines) - released + 10))
        gpsfake.stdin.flush()

        def records():
            return [l for l in e2e.read(log).split("\r\n") if l.startswith("{")]
        e2e.wait_until(lambda: len(records()) >= len(expected), "every fix to be recorded")
        quit_ = e2e.Program([CONFIG.ostrel, "-quit", "-port", str(port)])
        self.assertEqual(quit_.wait_exit(), 0)
        self.assertEqual(ostrel.wait_exit(), 0)
        self.assertEqual(e2e.read(log), "".join(l + "\r\n" for l in ["Ostrel(GPS only)"] + expected))

        # gpsd goes: the feed ends by itself and takes its name away.
        # gpsfake may sit out SIGINT and SIGTERM while a write to gpsd
        # waits; its whole group, gpsd with it, ends at once.
        gpsfake.stdin.close()
        os.killpg(gpsfake.pid, signal.SIGKILL)
        gpsfake.wait(timeout=30)
        if os.path.exists(f"/tmp/gpsfake-{gpsfake.pid}.sock"):
            os.unlink(f"/tmp/gpsfake-{gpsfake.pid}.sock")
        self.assertEqual(feed.wait(timeout=30), 1)
        self.assertIn("the feed from gpsd ended", feed.stderr.read().decode())
        feed.stdout.close()
        feed.stderr.close()
        self.assertFalse(os.path.lexists(link))

    def test_refuses_what_is_not_a_port_or_an_address(self):
        # Ostrel's ports are 1 to 255; "+5", "007" and "0x10" would be
        # COM names that Ostrel never opens.
        for args, said in ((["0"], "1 to 255"), (["256"], "1 to 255"), (["99999"], "1 to 255"),
                           (["+5"], "1 to 255"), (["007"], "1 to 255"), (["0x10"], "1 to 255"),
                           (["COM5"], "1 to 255"), (["188", "-ofile"], "gpsd address"),
                           (["188", "host:2947,fork"], "gpsd address"),
                           (["188", "host name"], "gpsd address")):
            with self.subTest(args=args):
                result = subprocess.run(["bash", SCRIPT, *args], env=e2e.TARGET.env,
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertFalse(os.path.lexists(e2e.TARGET.port_link(188)))

    def idle_gpsd(self):
        """A real gpsd without a receiver: it answers clients, and sends no
        sentence. Its address."""
        daemon_port = free_port()
        gpsd = shutil.which("gpsd") or "/usr/sbin/gpsd"
        socket_path = os.path.join(e2e.TARGET.root, f"gpsd{daemon_port}.sock")
        self.start([gpsd, "-N", "-S", str(daemon_port), "-F", socket_path],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_until(lambda: connects(daemon_port), "gpsd to take connections")
        return f"localhost:{daemon_port}"

    def test_help(self):
        result = subprocess.run(["bash", SCRIPT, "--help"], env=e2e.TARGET.env,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "")
        self.assertTrue(result.stdout.startswith("usage: OSTREL_PORT_DIR=FOLDER "), result.stdout)
        self.assertIn("HOST[:PORT[:DEVICE]]", result.stdout)

    def test_says_so_when_gpsd_does_not_answer(self):
        # Nothing listens on port 1: no port is announced or made.
        port = 187
        result = subprocess.run(["bash", SCRIPT, str(port), "localhost:1"], env=e2e.TARGET.env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn("gpsd does not answer at localhost:1", result.stderr)
        self.assertFalse(os.path.lexists(e2e.TARGET.port_link(port)))

    def test_ends_on_request_and_removes_its_port(self):
        server = self.idle_gpsd()
        # Ostrel takes any folder; socat would read "," and the rest as its own.
        odd = os.path.join(e2e.TARGET.root, "gps, [ports] !!'\"{x}")
        for folder in (e2e.TARGET.port_dir, odd):
            with self.subTest(folder=folder):
                port = 189
                link = os.path.join(folder, f"COM{port}")
                feed = self.start(["bash", SCRIPT, str(port), server],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL,
                                  env=dict(e2e.TARGET.env, OSTREL_PORT_DIR=folder))
                self.assertTrue(feed.stdout.readline().decode().startswith(f"COM{port}: {link} -> "))
                self.assertTrue(os.readlink(link).startswith("/dev/pts/"))
                feed.send_signal(signal.SIGTERM)
                self.assertEqual(feed.wait(timeout=30), 0)
                feed.stdout.close()
                self.assertFalse(os.path.lexists(link))


def main():
    global CONFIG
    CONFIG, rest = e2e.native_suite(__doc__, ("ostrel",), missing_tools)
    e2e.run_native(CONFIG, rest)


if __name__ == "__main__":
    main()
