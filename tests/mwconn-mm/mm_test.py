#!/usr/bin/env python3
"""mwconn-mm against a stand-in ModemManager on a private D-Bus.

The stand-in is first checked against the real mmcli on the same bus, so that
what mwconn-mm is tested with is what a real client of ModemManager sees.
Then mwconn-mm runs on that bus: its values, the refused polkit rights, a
modem that changes, goes and comes back, and Ostrel with -network reading the
record it publishes (a pty as the receiver, COM port 180).

    mm_test.py --mwconn-mm PATH --ostrel PATH [unittest options]

Ends with code 77 (skipped) when dbus-daemon, mmcli or python-dbusmock is
missing.
"""

import ctypes
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import e2e_test as e2e  # noqa: E402  (the project's pty receiver and program runner)

CONFIG = None


def missing_tools():
    missing = [t for t in ("dbus-daemon", "mmcli") if shutil.which(t) is None]
    try:
        import dbus  # noqa: F401
        import dbusmock  # noqa: F401
    except ImportError:
        missing.append("python3-dbusmock")
    return missing


def fields(network_type, signal_dbm, name, plmn, lac, cid):
    return (f"NetworkType = {network_type}, SignalStrength = {signal_dbm}, NetworkName = {name}, "
            f"PLMN = {plmn}, LAC = {lac}, CID = {cid}")


NO_MODEM = fields(0, 0, "", "", "", "")


def mmcli(bus, *args):
    """mmcli's key-value output as a dictionary."""
    result = subprocess.run(["mmcli", *args, "-K"], env=bus.env, capture_output=True, text=True,
                            timeout=30, check=True)
    pairs = (line.split(":", 1) for line in result.stdout.splitlines() if ":" in line)
    return {key.strip(): value.strip() for key, value in pairs}


def record_bytes(name):
    """The six fields as Ostrel reads them from the shared record."""
    with open("/dev/shm/" + name, "rb") as f:
        data = f.read()
    text = lambda start, width: data[start:start + width].split(b"\0")[0].decode("latin-1")
    return fields(data[148], int.from_bytes(data[152:154], "little", signed=True),
                  text(154, 32), text(186, 7), text(193, 5), text(198, 5))


class RemovalWatch:
    """The names removed from /dev/shm, as the kernel reports them (inotify):
    what a failed publication leaves as its only trace."""

    IN_DELETE = 0x200

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, b"/dev/shm", self.IN_DELETE) < 0:
            raise OSError(ctypes.get_errno(), "inotify on /dev/shm")
        self.removed = []

    def count(self, prefix):
        """How many names that begin with `prefix` were removed so far."""
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            at = 0
            while at < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, at)
                at += 16
                self.removed.append(data[at:at + length].rstrip(b"\0").decode("latin-1"))
                at += length
        return sum(1 for name in self.removed if name.startswith(prefix))

    def close(self):
        os.close(self.fd)


class Tool:
    """mwconn-mm running on the stand-in's bus, its lines collected."""

    def __init__(self, bus, *args):
        self.program = subprocess.Popen([CONFIG.mwconn_mm, *args], env=bus.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.out, self.err = [], []
        self.readers = [threading.Thread(target=self._collect, args=(s, lines), daemon=True)
                        for s, lines in ((self.program.stdout, self.out),
                                         (self.program.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _collect(stream, lines):
        for line in iter(stream.readline, b""):
            lines.append(line.decode().rstrip("\n"))
        stream.close()

    def wait_for(self, line, after=0):
        """Waits for the line among those after the first `after`; its index."""
        def found():
            return line in self.out[after:]
        e2e.wait_until(found, f"mwconn-mm to print {line!r}; it printed {self.out[after:]}")
        return self.out.index(line, after)

    def records(self):
        return [l[len("record: "):] for l in self.out if l.startswith("record: ")]

    def stop(self, number=signal.SIGTERM):
        if self.program.poll() is None:
            self.program.send_signal(number)
        code = self.program.wait(timeout=30)
        for reader in self.readers:
            reader.join(timeout=10)
        return code

    def kill(self):
        """At the end of a test, also a failed one: SIGTERM first, so that the
        objects do not outlive it."""
        if self.program.poll() is None:
            self.program.terminate()
            try:
                self.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        for reader in self.readers:
            reader.join(timeout=10)


class StandInTestCase(unittest.TestCase):
    """A private bus with the stand-in ModemManager on it, for each test."""

    def setUp(self):
        import mm_standin
        self.standin = mm_standin
        self.bus = mm_standin.Bus()
        self.addCleanup(self.bus.close)
        self.mm = mm_standin.ModemManager(self.bus)
        self.addCleanup(self.mm.close)


class MwconnMmTest(StandInTestCase):

    def tool(self, *args):
        tool = Tool(self.bus, *args)
        self.addCleanup(tool.kill)
        return tool

    def once(self, *args):
        result = subprocess.run([CONFIG.mwconn_mm, "--once", *args], env=self.bus.env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()[-1], result.stderr.splitlines()

    def test_the_stand_in_is_what_mmcli_sees(self):
        path = self.mm.add_modem(0, access="hspa", quality=70,
                                 signal={"Umts": {"rscp": -88.5, "rssi": -65.0}},
                                 location="262,01,84CD,D30156,0")
        self.assertEqual(subprocess.run(["mmcli", "-L"], env=self.bus.env, capture_output=True,
                                        text=True, check=True).stdout.split()[0], path)
        modem = mmcli(self.bus, "-m", "0")
        self.assertEqual(modem["modem.generic.access-technologies.value[1]"], "hspa")
        self.assertEqual(modem["modem.generic.signal-quality.value"], "70")
        self.assertEqual(modem["modem.generic.state"], "registered")
        self.assertEqual(modem["modem.3gpp.operator-code"], "26201")
        self.assertEqual(modem["modem.3gpp.operator-name"], "Telekom.de")
        levels = mmcli(self.bus, "-m", "0", "--signal-get")
        self.assertEqual(levels["modem.signal.umts.rscp"], "-88.50")
        self.assertEqual(levels["modem.signal.umts.rssi"], "-65.00")
        location = mmcli(self.bus, "-m", "0", "--location-get")
        self.assertEqual((location["modem.location.3gpp.lac"], location["modem.location.3gpp.cid"]),
                         ("84CD", "00D30156"))
        # mmcli's own Signal.Setup reaches the stand-in and shows.
        subprocess.run(["mmcli", "-m", "0", "--signal-setup=5"], env=self.bus.env, check=True,
                       capture_output=True)
        self.assertEqual(mmcli(self.bus, "-m", "0", "--signal-get")["modem.signal.refresh.rate"],
                         "5")

        line, warnings = self.once()
        self.assertEqual(line, fields(2, -89, "Telekom.de", "26201", "33997", "Aw1PK"))
        self.assertEqual(warnings, [])

    def test_values_per_technology(self):
        cases = [
            ("gprs", {"Gsm": {"rssi": -71.0}}, "262,01,84CD,2BAF,0",
             fields(1, -71, "Telekom.de", "26201", "33997", "11183")),
            ("lte", {"Lte": {"rsrp": -101.6, "rssi": -70.0}}, "262,01,0,1A2B3C4,3F2",
             fields(0, -102, "Telekom.de", "26201", "1010", "Br8Pk")),
            ("5gnr", {"Nr5g": {"rsrp": -95.2}}, "262,01,0,FFFFFFFFF,ABCDEF",
             fields(0, -95, "Telekom.de", "26201", "AlF4p", "~dv71") + " (cell 68719476735)"),
            ("umts", {}, "262,01,84CD,2BAF,0",  # no levels: the percentage
             fields(2, -70, "Telekom.de", "26201", "33997", "11183")),
        ]
        for number, (access, levels, location, expected) in enumerate(cases):
            with self.subTest(access=access):
                path = self.mm.add_modem(number, access=access, signal=levels, location=location)
                # Named by its number, or by its whole path.
                self.assertEqual(self.once("--modem", str(number) if number % 2 else path)[0],
                                 expected)
                self.mm.remove_modem(path)
        self.assertEqual(self.once()[0], NO_MODEM)

    def test_options(self):
        result = subprocess.run([CONFIG.mwconn_mm, "--help"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("Usage: mwconn-mm [options]\n"))
        for bad in (["--rate", "0"], ["--rate", "1.5"], ["--modem"], ["--once=yes"], ["-x"]):
            result = subprocess.run([CONFIG.mwconn_mm, *bad], capture_output=True, text=True,
                                    env=self.bus.env)
            self.assertEqual(result.returncode, 2, bad)
            self.assertTrue(result.stderr.startswith("mwconn-mm: "), bad)
            self.assertTrue(result.stderr.endswith("(--help shows the options)\n"), bad)

    def test_refused_rights_are_one_line_each(self):
        self.mm.add_modem(0, refuse=("Setup", "GetLocation"), quality=50,
                          signal={"Umts": {"rscp": -88.0}})
        line, warnings = self.once()
        # What still works: operator and network type; the level the modem
        # had measured before (its Signal values stay readable).
        self.assertEqual(line, fields(2, -88, "Telekom.de", "26201", "", ""))
        self.assertEqual(len(warnings), 2, warnings)
        self.assertIn("Signal.Setup", warnings[0])
        self.assertIn("org.freedesktop.ModemManager1.Device.Control", warnings[0])
        self.assertIn("org.freedesktop.ModemManager1.Location ", warnings[1])
        self.assertIn("LAC and CID stay empty", warnings[1])

    def test_follows_changes_and_a_modem_that_comes_back(self):
        suffix = f"mm{os.getpid()}"
        first = self.mm.add_modem(0, access="hspa", signal={"Umts": {"rscp": -88.0}})
        tool = self.tool("--instance", suffix, "--modem", "0", "--replace")
        tool.wait_for("ready: semaphore /MWconn_Aktivsignal" + suffix + ", record /MWCONN_IO" +
                      suffix + " (984 bytes, owner only)")
        umts = fields(2, -88, "Telekom.de", "26201", "33997", "Aw1PK")
        tool.wait_for("record: " + umts)
        self.assertEqual(self.mm.calls(first, "Setup")[0][1], [1])
        self.assertEqual(record_bytes("MWCONN_IO" + suffix), umts)
        self.assertTrue(os.path.exists("/dev/shm/sem.MWconn_Aktivsignal" + suffix))

        M = self.standin
        steps = [
            # LTE without LTE levels yet: the percentage; no TAC yet: the LAC.
            (M.MODEM, {"AccessTechnologies": M.ACCESS["lte"]},
             fields(0, -70, "Telekom.de", "26201", "33997", "Aw1PK")),
            (M.SIGNAL, {"Lte": {"rsrp": -97.0}}, fields(0, -97, "Telekom.de", "26201", "33997",
                                                        "Aw1PK")),
            (M.MODEM_3GPP, {"OperatorCode": "26202", "OperatorName": "Vodafone"},
             fields(0, -97, "Vodafone", "26202", "33997", "Aw1PK")),
        ]
        for interface, values, expected in steps:
            self.mm.update(first, interface, **values)
            tool.wait_for("record: " + expected)
        self.mm.set_location(first, "262,02,0,1A2B3C4,3F2")  # read at the refresh rate
        tool.wait_for("record: " + fields(0, -97, "Vodafone", "26202", "1010", "Br8Pk"))

        mark = len(tool.out)
        self.mm.remove_modem(first)
        tool.wait_for("record: " + NO_MODEM, mark)
        self.assertEqual(record_bytes("MWCONN_IO" + suffix), NO_MODEM)
        # Another modem is not the one asked for; the same one under its new
        # path is.
        self.mm.add_modem(2, identifier="another", access="gprs", signal={"Gsm": {"rssi": -60.0}})
        back = self.mm.add_modem(3, access="hspa", signal={"Umts": {"rscp": -80.0}})
        tool.wait_for("modem: " + back + " (Stand-in MM-1)", mark)
        tool.wait_for("record: " + fields(2, -80, "Telekom.de", "26201", "33997", "Aw1PK"), mark)
        self.assertEqual(self.mm.calls(back, "Setup")[0][1], [1])
        self.assertNotIn("GPRS", " ".join(tool.out))

        self.assertEqual(tool.stop(), 0)
        self.assertEqual(tool.out[-1], "stopped: objects removed")
        self.assertEqual(tool.err, [])
        self.assertEqual([n for n in os.listdir("/dev/shm") if suffix in n or "mwconn-mm" in n],
                         [])

    def test_follows_modemmanager_ending_and_starting_again(self):
        suffix = f"mr{os.getpid()}"
        self.mm.add_modem(0, access="gprs", signal={"Gsm": {"rssi": -60.0}})
        tool = self.tool("-i", suffix, "--replace")
        tool.wait_for("record: " + fields(1, -60, "Telekom.de", "26201", "33997", "Aw1PK"))
        mark = len(tool.out)
        self.mm.close()
        tool.wait_for("record: " + NO_MODEM, mark)
        self.mm = self.standin.ModemManager(self.bus)
        self.addCleanup(self.mm.close)
        self.mm.add_modem(0, access="hspa", signal={"Umts": {"rscp": -84.0}})
        tool.wait_for("record: " + fields(2, -84, "Telekom.de", "26201", "33997", "Aw1PK"), mark)
        self.assertEqual(tool.stop(), 0)

    def test_without_a_modem_it_waits_and_holds_the_semaphore(self):
        suffix = f"mw{os.getpid()}"
        tool = self.tool("-i", suffix, "--global", "--replace", "--rate", "2")
        tool.wait_for("record: " + NO_MODEM)
        self.assertEqual(record_bytes("Global\\MWCONN_IO" + suffix), NO_MODEM)
        self.assertTrue(os.path.exists("/dev/shm/sem.MWconn_Aktivsignal" + suffix))
        path = self.mm.add_modem(4, access="gprs", signal={"Gsm": {"rssi": -60.0}})
        tool.wait_for("record: " + fields(1, -60, "Telekom.de", "26201", "33997", "Aw1PK"))
        self.assertEqual(self.mm.calls(path, "Setup")[0][1], [2])
        self.assertEqual(tool.stop(signal.SIGINT), 0)
        self.assertFalse(os.path.exists("/dev/shm/Global\\MWCONN_IO" + suffix))

    def test_texts_from_the_modem_are_printed_without_controls(self):
        name = "\x1b[31mEvil\x07\u202eNet"
        self.mm.add_modem(0, access="gprs", operator=("26201", name),
                          signal={"Gsm": {"rssi": -71.0}})
        shown = fields(1, -71, "?[31mEvil??Net", "26201", "33997", "Aw1PK")
        self.assertEqual(self.once()[0], shown)
        suffix = f"mp{os.getpid()}"
        tool = self.tool("-i", suffix, "--replace")
        tool.wait_for("record: " + shown)
        # The record holds the name as the modem gave it.
        self.assertEqual(record_bytes("MWCONN_IO" + suffix),
                         fields(1, -71, name.encode().decode("latin-1"), "26201", "33997",
                                "Aw1PK"))
        self.assertEqual(tool.stop(), 0)

    def test_a_taken_name_or_a_failed_publication_ends_nothing(self):
        M = self.standin
        suffix = f"mf{os.getpid()}"
        modem = self.mm.add_modem(0, access="gprs", signal={"Gsm": {"rssi": -60.0}})
        tool = self.tool("-i", suffix, "--replace")
        tool.wait_for("record: " + fields(1, -60, "Telekom.de", "26201", "33997", "Aw1PK"))

        # The temporary name that was once the process number, made first by
        # another user: neither in the way nor removed.
        planted = f"/dev/shm/.mwconn-mm.{tool.program.pid}"
        fd = os.open(planted, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
        owner = 65534 if os.geteuid() == 0 else os.geteuid()
        os.fchown(fd, owner, owner)
        os.close(fd)
        self.addCleanup(lambda: os.path.exists(planted) and os.unlink(planted))
        self.mm.update(modem, M.SIGNAL, Gsm={"rssi": -65.0})
        tool.wait_for("record: " + fields(1, -65, "Telekom.de", "26201", "33997", "Aw1PK"))
        self.assertEqual(record_bytes("MWCONN_IO" + suffix),
                         fields(1, -65, "Telekom.de", "26201", "33997", "Aw1PK"))
        self.assertEqual(os.stat(planted).st_uid, owner)

        # A folder under the record's name: no update can be renamed over it.
        # The tool says so once, keeps running and tries each update again.
        record = "/dev/shm/MWCONN_IO" + suffix
        watch = RemovalWatch()
        self.addCleanup(watch.close)
        os.unlink(record)
        os.mkdir(record)
        self.addCleanup(lambda: os.path.isdir(record) and os.rmdir(record))
        self.mm.update(modem, M.SIGNAL, Gsm={"rssi": -70.0})
        e2e.wait_until(lambda: watch.count(".mwconn-mm.") >= 1, "a publication that failed")
        self.mm.update(modem, M.SIGNAL, Gsm={"rssi": -75.0})
        e2e.wait_until(lambda: watch.count(".mwconn-mm.") >= 3, "more publications that failed")
        self.assertIsNone(tool.program.poll())
        self.assertEqual(len(tool.err), 1, tool.err)
        self.assertTrue(tool.err[0].startswith("mwconn-mm: cannot publish /MWCONN_IO" + suffix),
                        tool.err)
        os.rmdir(record)
        expected = fields(1, -75, "Telekom.de", "26201", "33997", "Aw1PK")
        tool.wait_for("record: " + expected)
        self.assertEqual(record_bytes("MWCONN_IO" + suffix), expected)
        self.assertEqual(tool.err[1:], ["mwconn-mm: the record is current again"])
        self.assertEqual(tool.stop(), 0)
        self.assertFalse(os.path.exists(record))


def read_csv(path):
    """A log's header and its lines as dictionaries by column."""
    import csv
    if not os.path.exists(path):
        return None, []
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if not rows:
        return None, []
    return rows[0], [dict(zip(rows[0], row)) for row in rows[1:]]


# The radio log's column of each level of mmcli --signal-get.
SIGNAL_COLUMNS = {
    "gsm.rssi": "gsm_rssi", "gsm.error-rate": "gsm_error_rate", "umts.rssi": "umts_rssi",
    "umts.rscp": "umts_rscp", "umts.ecio": "umts_ecio", "umts.error-rate": "umts_error_rate",
    "lte.rssi": "lte_rssi", "lte.rsrq": "lte_rsrq", "lte.rsrp": "lte_rsrp", "lte.snr": "lte_snr",
    "lte.error-rate": "lte_error_rate", "5g.rsrq": "nr5g_rsrq", "5g.rsrp": "nr5g_rsrp",
    "5g.snr": "nr5g_snr", "5g.error-rate": "nr5g_error_rate"}


class RadioLogTest(StandInTestCase):
    """--radio-log and --cell-log on a drive that changes technology."""

    def setUp(self):
        super().setUp()
        import tempfile
        self.dir = tempfile.mkdtemp(prefix="mm-radio-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.radio = os.path.join(self.dir, "radio.csv")
        self.cells = os.path.join(self.dir, "cells.csv")

    def tool(self, *args):
        tool = Tool(self.bus, "-i", f"rl{os.getpid()}", "--replace", "--radio-log", self.radio,
                    "--cell-log", self.cells, *args)
        self.addCleanup(tool.kill)
        return tool

    def wait_for_line(self, **expected):
        """Waits until the radio log's last line holds these columns."""
        def last_matches():
            lines = read_csv(self.radio)[1]
            return lines and all(lines[-1][k] == v for k, v in expected.items())
        e2e.wait_until(last_matches, f"a radio line with {expected}: {read_csv(self.radio)[1][-3:]}")
        return read_csv(self.radio)[1][-1]

    def assert_as_mmcli_sees_it(self, line):
        levels = mmcli(self.bus, "-m", "0", "--signal-get")
        for key, column in SIGNAL_COLUMNS.items():
            shown = levels["modem.signal." + key]
            # mmcli prints what the modem reports, sentinels too; the log
            # leaves out what was not measured.
            expected = "" if shown in ("--", "-32768.00") else shown
            self.assertEqual(f"{float(line[column]):.2f}" if line[column] else "", expected, column)
        # The cells of mmcli's last answer are the cell log's last update.
        info = mmcli(self.bus, "-m", "0", "--get-cell-info")
        shown = sorted(v for k, v in info.items() if k.startswith("modem.generic.cell-info.value"))
        lines = read_csv(self.cells)[1]
        latest = [c for c in lines if c["time"] == lines[-1]["time"]]
        self.assertEqual(len(latest), len(shown), shown)
        for cell in latest:
            text = next(t for t in shown if f"physical ci: {int(cell['pci']):X}," in t)
            self.assertIn("serving: " + ("yes" if cell["role"] == "serving" else "no"), text)
            self.assertIn(f"rsrp: {float(cell['rsrp']):.6f}", text)

    def test_a_drive_from_umts_to_lte_to_5g(self):
        M = self.standin
        umts_cell = {"type": "umts", "serving": True, "operator-id": "26201", "lac": "84CD",
                     "ci": "D30156", "uarfcn": 10663, "psc": 301, "rscp": -88.5, "ecio": -6.5}
        modem = self.mm.add_modem(0, access="hspa", cells=[umts_cell],
                                  signal={"Umts": {"rscp": -88.5, "ecio": -6.5, "rssi": -65.0,
                                                   "error-rate": -32768.0}})
        tool = self.tool()
        tool.wait_for("record: " + fields(2, -89, "Telekom.de", "26201", "33997", "Aw1PK"))
        umts = self.wait_for_line(technology="umts", umts_rscp="-88.5", pci="301")
        self.assertEqual(
            {k: umts[k] for k in ("mcc", "mnc", "area_code", "cell_id", "channel", "umts_ecio",
                                  "umts_rssi", "umts_error_rate", "quality", "state",
                                  "published")},
            {"mcc": "262", "mnc": "01", "area_code": "33997", "cell_id": str(0xD30156),
             "channel": "10663", "umts_ecio": "-6.5", "umts_rssi": "-65", "umts_error_rate": "",
             "quality": "70", "state": "registered", "published": "-89"})

        # LTE: an empty RSSI and a sentinel RSSI alike are empty.
        lte_cell = {"type": "lte", "serving": True, "operator-id": "26201", "tac": "BEEF",
                    "ci": "1A2B3C4", "physical-ci": "A", "earfcn": 1300, "rsrp": -101.5,
                    "rsrq": -11.0}
        nr_cell = {"type": "5gnr", "serving": False, "physical-ci": "1F5", "nrarfcn": 632628,
                   "rsrp": -95.0, "sinr": 20.5}
        self.mm.set_cells(modem, [lte_cell, nr_cell])
        self.mm.set_location(modem, "262,01,84CD,1A2B3C4,BEEF")
        self.mm.update(modem, M.SIGNAL, Umts={},
                       Lte={"rsrp": -101.5, "rsrq": -11.0, "snr": 12.4, "rssi": -32768.0})
        self.mm.update(modem, M.MODEM, AccessTechnologies=M.ACCESS["lte"],
                       State=M.STATE_CONNECTED)
        lte = self.wait_for_line(technology="lte", lte_rsrp="-101.5", area_code=str(0xBEEF),
                                 cell_id=str(0x1A2B3C4), pci="10", channel="1300")
        self.assertEqual((lte["lte_rssi"], lte["umts_rscp"], lte["state"], lte["published"]),
                         ("", "", "connected", "-102"))
        self.assert_as_mmcli_sees_it(lte)

        # 5G non-standalone: both technologies, the LTE anchor's cell.
        self.mm.update(modem, M.SIGNAL, Nr5g={"rsrp": -95.0, "rsrq": -12.0, "snr": 20.5})
        self.mm.update(modem, M.MODEM, AccessTechnologies=M.ACCESS["lte"] | M.ACCESS["5gnr"])
        nsa = self.wait_for_line(technology="lte+nr5g", nr5g_rsrp="-95")
        self.assertEqual((nsa["lte_rsrp"], nsa["nr5g_snr"], nsa["pci"], nsa["published"]),
                         ("-101.5", "20.5", "10", "-95"))
        self.assert_as_mmcli_sees_it(nsa)
        self.assertEqual(tool.stop(), 0)

        header, lines = read_csv(self.radio)
        self.assertEqual(os.stat(self.radio).st_mode & 0o777, 0o600)
        self.assertEqual(header[:3], ["time", "technology", "mcc"])
        # One line per change: never the same report twice in a row.
        reports = [tuple(v for k, v in line.items() if k != "time") for line in lines]
        self.assertTrue(all(a != b for a, b in zip(reports, reports[1:])), lines)
        self.assertEqual([l["technology"] for l in lines][-1], "lte+nr5g")
        self.assertLess(lines.index(umts), lines.index(lte))

        cell_header, cells = read_csv(self.cells)
        self.assertEqual(cell_header[:3], ["time", "role", "technology"])
        self.assertEqual({(c["role"], c["technology"], c["pci"]) for c in cells},
                         {("serving", "umts", "301"), ("serving", "lte", "10"),
                          ("neighbour", "nr5g", "501")})

        # A second run appends, without a second header.
        tool = self.tool()
        e2e.wait_until(lambda: len(read_csv(self.radio)[1]) > len(lines) or
                       tool.program.poll() is not None, f"a second run's line: {tool.err}")
        self.assertEqual(tool.stop(), 0)
        with open(self.radio) as f:
            self.assertEqual(sum(1 for l in f if l.startswith("time,")), 1)

    def test_set_up_again_after_a_restart_and_missing_cells_said_once(self):
        self.mm.add_modem(0, access="lte", cells="unsupported", signal={"Lte": {"rsrp": -100.0}})
        tool = self.tool("--signal-rate", "2")
        self.wait_for_line(technology="lte", lte_rsrp="-100")
        self.assertEqual(self.mm.calls(f"{self.standin.MANAGER}/Modem/0", "Setup")[0][1], [2])
        self.mm.close()
        self.wait_for_line(state="absent")
        self.mm = self.standin.ModemManager(self.bus)
        self.addCleanup(self.mm.close)
        path = self.mm.add_modem(0, access="lte", cells="unsupported",
                                 signal={"Lte": {"rsrp": -104.0}})
        self.wait_for_line(technology="lte", lte_rsrp="-104")
        e2e.wait_until(lambda: self.mm.calls(path, "Setup"), "Signal.Setup after the restart")
        self.assertEqual(self.mm.calls(path, "Setup")[0][1], [2])
        self.assertEqual(mmcli(self.bus, "-m", "0", "--signal-get")["modem.signal.refresh.rate"],
                         "2")
        self.assertEqual(tool.stop(), 0)
        said = [l for l in tool.err if "GetCellInfo" in l]
        self.assertEqual(len(said), 1, tool.err)
        self.assertIn("no cell information", said[0])
        self.assertEqual(read_csv(self.cells), (
            "time,role,technology,mcc,mnc,area_code,cell_id,pci,channel,band,rssi,rscp,ecio,"
            "rsrp,rsrq,sinr".split(","), []))


class WithoutModemManagerTest(unittest.TestCase):
    """A bus on which ModemManager is not (yet) running."""

    def setUp(self):
        import mm_standin
        self.standin = mm_standin
        self.bus = mm_standin.Bus()
        self.addCleanup(self.bus.close)

    def test_once_says_that_modemmanager_is_missing(self):
        result = subprocess.run([CONFIG.mwconn_mm, "--once"], env=self.bus.env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn("ModemManager is not on the bus", result.stderr)

    def test_a_running_tool_waits_for_modemmanager_and_says_so_once(self):
        suffix = f"mn{os.getpid()}"
        tool = Tool(self.bus, "-i", suffix, "--replace")
        self.addCleanup(tool.kill)
        tool.wait_for("record: " + NO_MODEM)
        e2e.wait_until(lambda: tool.err, "mwconn-mm to say that it waits")
        mm = self.standin.ModemManager(self.bus)
        self.addCleanup(mm.close)
        mm.add_modem(0, access="gprs", signal={"Gsm": {"rssi": -60.0}})
        tool.wait_for("record: " + fields(1, -60, "Telekom.de", "26201", "33997", "Aw1PK"))
        e2e.wait_until(lambda: len(tool.err) >= 2, "mwconn-mm to say that it found ModemManager")
        self.assertEqual(tool.stop(), 0)
        self.assertEqual(len(tool.err), 2, tool.err)
        self.assertIn("ModemManager is not on the bus", tool.err[0])
        self.assertIn("waits for it", tool.err[0])
        self.assertIn("ModemManager is on the bus", tool.err[1])


class OstrelOnModemManagerTest(StandInTestCase):
    """The whole chain: stand-in ModemManager, mwconn-mm, Ostrel with -network
    reading a pty; each change of the modem shows in the records."""

    def setUp(self):
        super().setUp()
        self.dir = e2e.TARGET.root

    def test_records_show_each_change(self):
        M = self.standin
        port, suffix = 180, f"mme{os.getpid()}"
        modem = self.mm.add_modem(0, access="hspa", signal={"Umts": {"rscp": -88.0}})
        tool = Tool(self.bus, "-i", suffix, "--replace")
        self.addCleanup(tool.kill)
        tool.wait_for("record: " + fields(2, -88, "Telekom.de", "26201", "33997", "Aw1PK"))

        receiver = e2e.Receiver(port)
        self.addCleanup(receiver.close)
        log = os.path.join(self.dir, f"mm{os.getpid()}.log")
        ostrel = e2e.Program([CONFIG.ostrel, "-network", "-port", str(port), "-i", suffix,
                              "-file", log])
        self.addCleanup(ostrel.kill)
        e2e.wait_until(lambda: "INFO: EXECUTING" in ostrel.lines() or ostrel.proc.poll() is not None,
                       "Ostrel to start")
        self.assertIsNone(ostrel.proc.poll(), ostrel.out.decode("latin-1"))
        while "    " + e2e.SYNC not in ostrel.lines():
            receiver.send(e2e.SYNC)
            time.sleep(0.05)

        expected = []
        clock = [101500]

        def fix(*radio):
            """One fix at the same place: a record only because the radio changed."""
            time_text = f"{clock[0]}.00"
            receiver.send(e2e.rmc(time_text))
            receiver.send(e2e.barrier(str(clock[0])))
            ostrel.wait_for_line("    " + e2e.barrier(str(clock[0])))
            expected.append(e2e.record(str(clock[0]), "4807.038", "01131.000", *radio))
            clock[0] += 1

        def change(action, network_type, dbm, name, plmn, lac, cid):
            """The stand-in changes; once mwconn-mm has published it, a fix."""
            mark = len(tool.out)
            action()
            tool.wait_for("record: " + fields(network_type, dbm, name, plmn, lac, cid), mark)
            fix(str(dbm), plmn, lac, cid)

        fix("-88", "26201", "33997", "Aw1PK")
        change(lambda: self.mm.update(modem, M.MODEM, AccessTechnologies=M.ACCESS["edge"]),
               1, -70, "Telekom.de", "26201", "33997", "Aw1PK")
        change(lambda: self.mm.update(modem, M.SIGNAL, Gsm={"rssi": -75.0}),
               1, -75, "Telekom.de", "26201", "33997", "Aw1PK")
        change(lambda: self.mm.update(modem, M.MODEM_3GPP, OperatorCode="26202",
                                      OperatorName="Vodafone"),
               1, -75, "Vodafone", "26202", "33997", "Aw1PK")
        change(lambda: self.mm.set_location(modem, "262,02,1A2B,2BAF,0"),
               1, -75, "Vodafone", "26202", "6699", "11183")
        change(lambda: self.mm.remove_modem(modem), 0, 0, "", "", "", "")
        change(lambda: self.mm.add_modem(1, access="hspa", signal={"Umts": {"rscp": -91.0}}),
               2, -91, "Telekom.de", "26201", "33997", "Aw1PK")
        # mwconn-mm ends and removes its record: from then on the records say
        # "no signal", never the values it published last.
        self.assertEqual(tool.stop(), 0)
        fix("0", "", "", "")

        quit_ = e2e.Program([CONFIG.ostrel, "-quit", "-port", str(port)])
        self.assertEqual(quit_.wait_exit(), 0)
        self.assertEqual(ostrel.wait_exit(), 0)
        self.assertEqual(e2e.read(log),
                         "".join(l + "\r\n" for l in ["Ostrel(UMTS: Telekom.de)"] + expected))


def main():
    global CONFIG
    CONFIG, rest = e2e.native_suite(__doc__, ("mwconn-mm", "ostrel"), missing_tools)
    e2e.run_native(CONFIG, rest)


if __name__ == "__main__":
    main()
