#!/usr/bin/env python3
"""ostrel-live end to end: the real program serving headless Chromium.

A real ostrel, fed by nmea-replay through a pseudo-terminal, writes the log
and the page shows its records. The log then goes through what happens to
files in the field (not there yet, a torn last line, a run appended, the
file replaced, truncated, the page's stream away and back), and after each
event the page must hold exactly the log's records, drawn. The stale badge
appears and goes. Requests without the token, with a foreign Host or for
another path are refused. Exits with 77 (skipped) when Chromium is missing.

    live_test.py --ostrel-live PATH [--ostrel PATH --replay PATH] [--wine]

With --wine, PATH is the Windows program, run under scripts/wine-run.sh, and
only the page's own cases run.
"""
import argparse
import http.client
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Chromium  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SAMPLE_DRIVE = os.path.join(ROOT, "tests", "data", "sample-drive.nmea")
CONFIG = None
RECORD = re.compile(rb"^\{[^{}]*\}\r?$")


def record(second, signal=-80, cid="1", minute=0):
    """A record of the 8-column layout, a few metres north each second."""
    return (f"{{20.08.18;09:{minute:02d}:{second:02d};5251.{minute * 600 + second * 10:04d}N;"
            f"00518.0000E;{signal};26201;4711;{cid}}}\r\n")


def write(path, text, mode="w"):
    with open(path, mode, newline="") as f:
        f.write(text)


def log_lines(path):
    """The line numbers of the whole record lines of the log."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")[:-1]  # the last piece is torn or empty
    return [i + 1 for i, line in enumerate(lines) if RECORD.match(line)]


def wait_until(check, what, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class Live:
    """ostrel-live on a log; the URL it printed, parsed."""

    def __init__(self, log, *args):
        command = list(CONFIG.command)
        if CONFIG.wine:
            log = "Z:" + log.replace("/", "\\")
        self.proc = subprocess.Popen(command + [log, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.url = self.proc.stdout.readline().strip()
        parts = urllib.parse.urlsplit(self.url)
        if not parts.port:
            raise AssertionError(f"no URL printed: {self.url!r} {self.proc.stderr.read()}")
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class PageCase(unittest.TestCase):
    browser = None

    @classmethod
    def setUpClass(cls):
        cls.browser = Chromium()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ostrel-live-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def live(self, log, *args):
        live = Live(log, *args)
        self.addCleanup(live.stop)
        return live

    def open_page(self, live):
        b = self.browser
        b.open(live.url)
        b.wait_for("document.documentElement.getAttribute('data-live-connection') === 'open'",
                   "an open stream")
        self.assertIsNone(b.eval("document.documentElement.getAttribute('data-script-error')"))

    def assert_holds(self, log, what):
        """The page holds and has drawn exactly the log's records."""
        expected = log_lines(log)
        want = json.dumps(expected, separators=(",", ":"))
        try:
            self.browser.wait_for(
                f"JSON.stringify(ostrel.live.line) === '{want}' && "
                f"document.documentElement.getAttribute('data-points') === '{len(expected)}'",
                what)
        except AssertionError:
            got = self.browser.eval("JSON.stringify(ostrel.live.line)")
            self.fail(f"{what}: the page holds lines {got}, the log {want}")

    def wait_read(self, log):
        """Until the server has taken in every byte the log holds."""
        size = os.path.getsize(log)
        self.browser.wait_for(f"ostrel.live.status && ostrel.live.status.bytesRead === {size}",
                              f"the server at byte {size}")

    def attribute(self, name):
        return self.browser.eval(f"document.documentElement.getAttribute('{name}')")

    def test_file_events(self):
        log = os.path.join(self.tmp, "drive.log")
        live = self.live(log, "--stale", "600")
        self.open_page(live)
        b = self.browser
        # Not there yet.
        b.wait_for("document.getElementById('live-badges').textContent.includes('not there')",
                   "the badge of a missing log")
        self.assert_holds(log, "a missing log")

        write(log, "Ostrel(UMTS: Test Net)\r\n" + record(0) + record(1) + record(2, -120, "2"))
        self.assert_holds(log, "a new log")
        b.wait_for("document.getElementById('live-panel').textContent.includes('26201/4711/2')",
                   "the cell in the panel")
        self.assertIn("UMTS", b.eval("document.getElementById('live-panel').textContent"))
        self.assertEqual(self.attribute("data-spots"), "1")  # the dead spot's start

        # A torn last line is not shown until it is whole.
        write(log, record(3)[:20], "a")
        self.wait_read(log)
        self.assert_holds(log, "a torn last line")
        self.assertEqual(len(b.eval("ostrel.live.line")), 3)
        write(log, record(3)[20:], "a")
        self.assert_holds(log, "the torn line completed")

        # A run appended with -append (no header line, the clock starts anew).
        write(log, record(0, -85, "3") + record(1, -85, "3"), "a")
        self.assert_holds(log, "a run appended")
        self.assertEqual(self.attribute("data-runs"), "2")

        # The page's stream away while records come; back, it catches up
        # without a reload and without starting over.
        b.eval("window.notReloaded = true")
        resets = self.attribute("data-live-resets")
        b.eval("ostrel.live.source.close()")
        write(log, record(5) + record(6), "a")
        b.eval("ostrel.live.connect()")
        self.assert_holds(log, "the stream back")
        self.assertTrue(b.eval("window.notReloaded === true"))
        self.assertEqual(self.attribute("data-live-resets"), resets)

        # Replaced by another drive (a new file under the name), longer.
        generation = self.attribute("data-live-generation")
        other = os.path.join(self.tmp, "other.log")
        write(other, "Ostrel(GPRS: Other)\r\n" + "".join(record(s, -70, minute=5)
                                                        for s in range(12)))
        os.replace(other, log)
        self.assert_holds(log, "a replaced log")
        self.assertNotEqual(self.attribute("data-live-generation"), generation)
        self.assertEqual(self.attribute("data-runs"), "1")

        # Truncated in place and written anew.
        write(log, record(0, -75, minute=7))
        self.assert_holds(log, "a truncated log")
        self.assertTrue(b.eval("window.notReloaded === true"))

    def test_stale_badge_appears_and_goes(self):
        log = os.path.join(self.tmp, "stale.log")
        write(log, "Ostrel(UMTS: Test Net)\r\n" + record(0))
        live = self.live(log, "--stale", "3")
        self.open_page(live)
        self.assert_holds(log, "the first record")
        self.browser.wait_for("document.documentElement.getAttribute('data-stale') === '1'",
                              "the stale badge")
        self.assertIn("no fix", self.browser.eval(
            "document.getElementById('live-badges').textContent"))
        write(log, record(1), "a")
        self.browser.wait_for("document.documentElement.getAttribute('data-stale') === '0'",
                              "the stale badge gone")
        self.assert_holds(log, "the new record")

    def test_real_ostrel_fed_by_nmea_replay(self):
        if CONFIG.wine or not CONFIG.ostrel:
            self.skipTest("the native programs only")
        ports = os.path.join(self.tmp, "ports")
        os.makedirs(ports)
        env = dict(os.environ, OSTREL_PORT_DIR=ports)
        replay = subprocess.Popen(
            [CONFIG.replay, "--port-dir", ports, "--port", "77", "--wait-open", "--delay", "1",
             "--speed", "20", "--hold", SAMPLE_DRIVE],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: (replay.kill(), replay.wait(), replay.stdout.close()))
        os.set_blocking(replay.stdout.fileno(), False)
        said = bytearray()

        def replay_said(text):
            chunk = replay.stdout.read()
            if chunk:
                said.extend(chunk)
            return text in said

        wait_until(lambda: replay_said(b"nmea-replay: COM77 = "), "the replay's port")
        log = os.path.join(self.tmp, "ostrel.log")
        live = self.live(log, "--stale", "600")
        self.open_page(live)
        ostrel = subprocess.Popen([CONFIG.ostrel, "-gpsonly", "-port", "77", "-file", log],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (ostrel.kill(), ostrel.wait()))
        # Records show while the drive goes on ...
        self.browser.wait_for("ostrel.live.records > 0", "a record of the running drive")
        self.assertFalse(replay_said(b"nmea-replay: done"))
        # ... and at its end the page holds every one of them.
        wait_until(lambda: replay_said(b"nmea-replay: done"), "the end of the drive", 300)
        quit_run = subprocess.run([CONFIG.ostrel, "-quit", "-port", "77"], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(quit_run.returncode, 0, quit_run.stdout)
        ostrel.wait(timeout=60)
        self.assertGreater(len(log_lines(log)), 100)
        self.assert_holds(log, "the whole drive")
        self.assertEqual(self.browser.eval(
            "document.getElementById('live-panel').textContent.includes('GPS only')"), True)


class TtyCase(unittest.TestCase):
    """--tty: the panel redrawn in place on a terminal (a real
    pseudo-terminal), one line per change into a pipe."""

    def setUp(self):
        if CONFIG.wine:
            self.skipTest("the native program's terminal")
        self.tmp = tempfile.mkdtemp(prefix="ostrel-live-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.log = os.path.join(self.tmp, "drive.log")
        write(self.log, "Ostrel(UMTS: Test Net)\r\n" + record(0) + record(1, -120, "2"))

    def test_on_a_terminal(self):
        import pty
        primary, secondary = pty.openpty()
        proc = subprocess.Popen(list(CONFIG.command) + ["--tty", "--stale", "2", self.log],
                                stdout=secondary, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
        os.close(secondary)
        self.addCleanup(lambda: (proc.kill(), proc.wait(), os.close(primary)))
        shown = bytearray()

        def screen_holds(text):
            while True:
                ready = select.select([primary], [], [], 0.1)[0]
                if not ready:
                    break
                shown.extend(os.read(primary, 65536))
            # The last screen: what follows the last "clear".
            return text in shown.rsplit(b"\x1b[2J", 1)[-1]

        wait_until(lambda: screen_holds(b"-120 dBm  dead"), "the panel on the terminal")
        last = shown.rsplit(b"\x1b[2J", 1)[-1].decode()
        for text in ("26201/4711/2", "UMTS  Test Net", "cell changes 1, dead spots 1",
                     "DEAD SPOT"):
            self.assertIn(text, last)
        # Redrawn in place: home and clear before each screen.
        self.assertIn(b"\x1b[H\x1b[2J", shown)
        wait_until(lambda: screen_holds(b"STALE: no fix"), "the stale alarm on the terminal")

    def test_into_a_pipe(self):
        proc = subprocess.Popen(list(CONFIG.command) + ["--tty", "--stale", "2", self.log],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
        first = proc.stdout.readline()
        self.assertIn("records 2; -120 dBm  dead; cell 26201/4711/2", first)
        self.assertNotIn("\x1b", first)
        write(self.log, record(2, -70, "2"), "a")
        lines = [first]
        wait_until(lambda: lines.append(proc.stdout.readline()) or "records 3;" in lines[-1],
                   "a line for the new record")
        self.assertIn("-70 dBm  excellent", lines[-1])


class RefusalCase(unittest.TestCase):
    """What the server answers to requests that are not its page's."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ostrel-live-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.log = os.path.join(self.tmp, "drive.log")
        write(self.log, "Ostrel(UMTS: Test Net)\r\n" + "".join(record(s) for s in range(5)))
        self.server = Live(self.log)
        self.addCleanup(self.server.stop)

    def request(self, path, host=None, headers=None, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        self.addCleanup(connection.close)
        connection.putrequest(method, path, skip_host=True)
        connection.putheader("Host", host or f"127.0.0.1:{self.server.port}")
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        return connection.getresponse()

    def first_records(self, response):
        """The first records event of a stream: its id and data."""
        ident, event = None, None
        while True:
            line = response.fp.readline().decode().rstrip("\n")
            if line.startswith("id: "):
                ident = line[4:]
            elif line.startswith("event: "):
                event = line[7:]
            elif line.startswith("data: ") and event == "records":
                return ident, json.loads(line[6:])

    def test_refusals(self):
        token = self.server.token
        port = self.server.port
        with open(self.log, "rb") as f:
            log_text = f.read()
        cases = [
            ("/", None, 403),                                  # no token
            ("/?token=" + "0" * 32, None, 403),                # a wrong one
            ("/events", None, 403),
            (f"/?token={token}", f"evil.example:{port}", 403),  # DNS rebinding
            (f"/?token={token}", f"localhost.evil.example:{port}", 403),
            (f"/?token={token}", f"127.0.0.1:{port + 1}", 403),
            (f"/drive.log?token={token}", None, 404),          # never a file
            (f"/../drive.log?token={token}", None, 404),
            (f"/{self.log}?token={token}", None, 404),
            (f"/events/../../drive.log?token={token}", None, 404),
        ]
        for path, host, status in cases:
            with self.subTest(path=path, host=host):
                response = self.request(path, host)
                body = response.read()
                self.assertEqual(response.status, status)
                self.assertNotIn(b"<html", body)
                self.assertNotIn(log_text[:40], body)
        response = self.request(f"/?token={token}", method="POST")
        response.read()
        self.assertNotEqual(response.status, 200)

        # The page with the token, its cookie, and the stream with the cookie.
        response = self.request(f"/?token={token}", host=f"localhost:{port}")
        self.assertEqual(response.status, 200)
        self.assertIn(b"ostrelLive(", response.read())
        self.assertEqual(response.getheader("Referrer-Policy"), "no-referrer")
        cookie = response.getheader("Set-Cookie").split(";")[0]
        stream = self.request("/events", headers={"Cookie": cookie})
        self.assertEqual(stream.status, 200)
        self.assertTrue(stream.getheader("Content-Type").startswith("text/event-stream"))
        ident, data = self.first_records(stream)
        self.assertTrue(data["reset"])
        self.assertEqual([r[6] for r in data["r"]], log_lines(self.log))
        generation = ident.split(":")[0]
        self.assertEqual(ident, f"{generation}:5")

        # A browser that reconnects names the last event it had: the stream
        # goes on from there.
        again = self.request("/events", headers={"Cookie": cookie,
                                                 "Last-Event-ID": f"{generation}:3"})
        ident, data = self.first_records(again)
        self.assertFalse(data["reset"])
        self.assertEqual([r[0] for r in data["r"]], [4, 5])
        self.assertEqual(ident, f"{generation}:5")


def main():
    global CONFIG
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrel-live", required=True)
    parser.add_argument("--ostrel")
    parser.add_argument("--replay")
    parser.add_argument("--wine", action="store_true")
    CONFIG, rest = parser.parse_known_args()
    CONFIG.command = [CONFIG.ostrel_live]
    if CONFIG.wine:
        CONFIG.command = ["bash", os.path.join(ROOT, "scripts", "wine-run.sh"), CONFIG.ostrel_live]
    if shutil.which("chromium") is None:
        if os.environ.get("OSTREL_NO_SKIP") == "1":
            print("live_test.py: chromium is missing (OSTREL_NO_SKIP=1)")
            return 1
        print("live_test.py: skipped, chromium is missing")
        return 77
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
