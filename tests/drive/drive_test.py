#!/usr/bin/env python3
"""ostrel-drive end to end, with the project's stand-ins for a car's equipment.

The stand-in ModemManager of tests/mwconn-mm serves a modem on a private
D-Bus; the receiver is a pseudo-terminal that this test feeds, or gpsd run
by gpsfake. ostrel-drive finds ostrel, mwconn-mm, ostrel-map and gpsd-port on
PATH, as where it is installed: a folder of links to the built programs.

    drive_test.py --ostrel PATH --mwconn-mm PATH --ostrel-map PATH [unittest options]

Ends with code 77 (skipped) when dbus-daemon, python3-dbusmock, gpsd,
gpsfake, gpspipe or socat is missing.
"""

import calendar
import fcntl
import glob
import grp
import os
import shutil
import signal
import socket
import stat
import struct
import termios
import subprocess
import sys
import threading
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "mwconn-mm"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import e2e_test as e2e  # noqa: E402  (NMEA sentences, waits, the Target's folder)
from gpsd_local import free_port, wait_for_gpsd  # noqa: E402

CONFIG = None
DRIVE = os.path.join(ROOT, "scripts", "ostrel-drive")
SAMPLE = os.path.join(ROOT, "tests", "data", "sample-drive.nmea")
NOBODY = 65534
TIOCGPTN = 0x80045430  # the pseudo-terminal's number (Linux; Python does not name it)


def missing_tools():
    missing = [t for t in ("dbus-daemon", "dbus-send", "gpsd", "gpsfake", "gpspipe", "socat")
               if shutil.which(t) is None and not os.path.exists("/usr/sbin/" + t)]
    try:
        import dbus  # noqa: F401
        import dbusmock  # noqa: F401
    except ImportError:
        missing.append("python3-dbusmock")
    return missing


class Feeder:
    """A receiver on a pseudo-terminal: an RMC a little further east every
    0.05 s while the test runs (or nothing, when silent). Lines that nobody
    reads are dropped rather than blocking."""

    def __init__(self, silent=False, locked=False):
        if locked:
            # A slave that was never unlocked: every open of it fails, root's too.
            self.master = os.open("/dev/ptmx", os.O_RDWR | os.O_NOCTTY)
            number = struct.unpack("I", fcntl.ioctl(self.master, TIOCGPTN, b"\0" * 4))[0]
            self.path, self.slave = f"/dev/pts/{number}", None
        else:
            self.master, self.slave = os.openpty()
            tty.setraw(self.slave)
            self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.running = not silent
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        second = 0
        while self.running:
            clock = f"{10 + second // 3600:02d}{second // 60 % 60:02d}{second % 60:02d}.00"
            line = e2e.rmc(clock, lon=f"01131.{second % 1000:03d}") + "\r\n"
            try:
                os.write(self.master, line.encode())
            except BlockingIOError:
                pass
            except OSError:
                return
            second += 1
            time.sleep(0.05)

    def close(self):
        self.running = False
        self.thread.join()
        os.close(self.master)
        if self.slave is not None:
            os.close(self.slave)


class Terminal:
    """A program in a terminal of its own, as a user starts it: a pseudo-
    terminal as its controlling terminal and standard streams, read as it
    writes."""

    def __init__(self, command, env):
        self.master, slave = os.openpty()
        self.process = subprocess.Popen(
            command, env=env, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.text = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every program on the terminal has ended
                return
            if not chunk:
                return
            with self.lock:
                self.text += chunk

    def type(self, keys):
        os.write(self.master, keys)

    def wait(self, timeout):
        """The program's exit status, once what it wrote last has been read:
        the reader may still be behind when the program ends."""
        code = self.process.wait(timeout=timeout)
        self.reader.join(timeout=timeout)
        return code

    def lines(self):
        with self.lock:
            text = self.text.decode("latin-1")
        return text.replace("\r", "").split("\n")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=10)
        os.close(self.master)


def marked_processes(mark):
    """The processes that carry MARK in their environment, as {pid: command
    line}: the drive and all it started, at any depth."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark.encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found[int(entry)] = [a.decode("latin-1") for a in f.read().split(b"\0")[:-1]]
        except OSError:  # ended meanwhile
            continue
    return found


def kill_marked(mark):
    """What a failed test left running."""
    for pid in marked_processes(mark):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def program_with(name, marker):
    """The process of the program NAME whose command line holds MARKER."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = [a.decode("latin-1") for a in f.read().split(b"\0")[:-1]]
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == name and marker in argv:
            return int(entry)
    return None


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class DriveTestCase(unittest.TestCase):

    def setUp(self):
        import mm_standin
        self.standin = mm_standin
        self.bus = mm_standin.Bus()
        self.addCleanup(self.bus.close)
        self.folder = os.path.join(e2e.TARGET.root, self.id().rsplit(".", 1)[-1])
        os.makedirs(self.folder)
        # The installed programs, as ostrel-drive finds them on PATH.
        bin_dir = os.path.join(self.folder, "bin")
        os.makedirs(bin_dir)
        for name, target in (("ostrel", CONFIG.ostrel), ("mwconn-mm", CONFIG.mwconn_mm),
                             ("ostrel-map", CONFIG.ostrel_map),
                             ("ostrel-live", CONFIG.ostrel_live),
                             ("gpsd-port", os.path.join(ROOT, "scripts", "gpsd-port.sh"))):
            os.symlink(os.path.abspath(target), os.path.join(bin_dir, name))
        self.bin_dir = bin_dir
        self.env = dict(self.bus.env, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        self.env.pop("OSTREL_PORT_DIR", None)
        # The private port folder is made here, where the test can see it go.
        self.env.pop("XDG_RUNTIME_DIR", None)
        self.env["TMPDIR"] = os.path.join(self.folder, "tmp")
        os.makedirs(self.env["TMPDIR"])
        self.logs = os.path.join(self.folder, "drives")

    def modemmanager(self):
        mm = self.standin.ModemManager(self.bus)
        self.addCleanup(mm.close)
        return mm

    def feeder(self, **options):
        feeder = Feeder(**options)
        self.addCleanup(feeder.close)
        return feeder

    def start(self, *args, user=None):
        def as_user():
            os.setsid()
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)
        return subprocess.Popen([DRIVE, "--logs", self.logs, *args], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, preexec_fn=as_user)

    def run_drive(self, *args, user=None):
        process = self.start(*args, user=user)
        out, err = process.communicate(timeout=e2e.timeout())
        return process.returncode, out, err.splitlines()

    def stand_in(self, name, script):
        """A program of the drive's replaced, on its PATH, by a shell script."""
        path = os.path.join(self.bin_dir, name)
        if os.path.lexists(path):
            os.unlink(path)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)

    def drive_folder(self):
        folders = glob.glob(os.path.join(self.logs, "*"))
        self.assertEqual(len(folders), 1, folders)
        return folders[0]


class CommandLineTest(DriveTestCase):

    def test_help_and_bad_options(self):
        code, out, err = self.run_drive("--help")
        self.assertEqual((code, err), (0, []))
        self.assertTrue(out.startswith("Usage: ostrel-drive [options] [DEVICE]\n"), out)
        for bad in (["--port", "0"], ["--port", "007"], ["--baud", "fast"], ["--wait"],
                    ["--bogus"], ["/dev/a", "/dev/b"], ["--gpsd", "-ofile"]):
            with self.subTest(args=bad):
                code, out, err = self.run_drive(*bad)
                self.assertEqual((code, out, len(err)), (2, "", 1), err)
                self.assertTrue(err[0].startswith("ostrel-drive: ") and
                                err[0].endswith("(--help shows the options)"), err)


class FailedChecksTest(DriveTestCase):
    """Each check that fails is one line with its fix, exit status 1, and
    nothing is started."""

    def test_each_failed_check_is_one_line(self):
        M = self.standin
        fed = self.feeder()
        silent = self.feeder(silent=True)
        locked = self.feeder(locked=True)
        missing = os.path.join(self.folder, "ttyUSB9")
        plain = os.path.join(self.folder, "plain-file")
        with open(plain, "w") as f:
            f.write("$GPRMC,\n")
        unplugged = os.path.join(self.folder, "by-id-link")
        os.symlink(missing, unplugged)
        rights = "(man ostrel-drive, PERMISSIONS)"

        def modem(**options):
            return lambda mm: mm.add_modem(0, signal={"Umts": {"rscp": -88.0}}, **options)

        def location_off(mm):
            path = modem()(mm)
            mm.update(path, M.LOCATION, Enabled=0)
            mm.set_location(path, None)

        cases = [
            # (what, receiver, ModemManager (None: not running), expected lines)
            ("device missing", [missing], modem(),
             [f"{missing}: No such device. Plug the receiver in, or name its device "
              "(ls /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/)"]),
            ("link to an unplugged device", [unplugged], modem(),
             [f"{unplugged}: the link leads nowhere ({missing}). Plug the receiver in, or name "
              "its device (ls /dev/serial/by-id/)"]),
            ("device that cannot be opened", [locked.path], modem(),
             [f"{locked.path}: cannot be opened: Input/output error. Plug the receiver in "
              "again, or name another device"]),
            ("not a serial device", [plain], modem(),
             [f"{plain}: not a serial device. Name the receiver's tty (ls /dev/ttyUSB* "
              "/dev/ttyACM*)"]),
            ("silent device", ["--wait", "1", silent.path], modem(),
             [f"{silent.path}: no NMEA within 1 s (the port is set to 38400 baud). Check that "
              "the receiver is on and has power, or give its rate with --baud 4800 or "
              "--baud 9600"]),
            ("no ModemManager", [fed.path], None,
             ["ModemManager is not running. Start it: sudo systemctl start ModemManager"]),
            ("no modem", [fed.path], lambda mm: None,
             ["ModemManager sees no modem. Plug the modem in, or enable it (mmcli -L lists the "
              "modems)"]),
            ("another modem", ["--modem", "3", fed.path], modem(),
             ["ModemManager has no modem 3. Plug it in, or name another (mmcli -L lists them)"]),
            ("polkit rights refused", [fed.path], modem(refuse=("Setup", "GetLocation")),
             ["the polkit right org.freedesktop.ModemManager1.Device.Control is missing, so the "
              f"modem does not measure its levels every second. Grant it {rights}, or have an "
              "administrator run: sudo mmcli -m 0 --signal-setup=1",
              "the polkit right org.freedesktop.ModemManager1.Location is missing, so LAC and "
              f"CID stay empty. Grant it {rights}, or run ostrel-drive in the local session"]),
            ("3GPP location source off", [fed.path], location_off,
             ["the modem's 3GPP location source is off, so LAC and CID stay empty. Turn it on: "
              "sudo mmcli -m 0 --location-enable-3gpp"]),
            ("gpsd not answering", ["--gpsd", "localhost:1"], modem(),
             ["gpsd does not answer at localhost:1. Start it (sudo systemctl start gpsd), or "
              "check the address"]),
        ]
        for what, args, setup, expected in cases:
            with self.subTest(what):
                mm = None
                if setup is not None:
                    mm = self.standin.ModemManager(self.bus)
                    setup(mm)
                try:
                    code, out, err = self.run_drive("--port", "191", *args)
                finally:
                    if mm is not None:
                        mm.close()
                self.assertEqual(err, ["ostrel-drive: " + line for line in expected])
                self.assertEqual((code, out), (1, ""))
                self.assertFalse(os.path.exists(self.logs))

    def test_a_device_the_user_may_not_open(self):
        # Run as nobody, who may not open the receiver's tty (root may open
        # any). The line about the device comes first; nobody cannot reach
        # the private bus either, which is a line of its own.
        fed = self.feeder()
        os.chown(fed.path, 0, grp.getgrnam("dialout").gr_gid)
        os.chmod(fed.path, 0o660)
        os.chmod(self.folder, 0o755)
        os.chmod(e2e.TARGET.root, 0o755)
        os.chmod(self.env["TMPDIR"], 0o1777)
        code, out, err = self.run_drive("--port", "192", fed.path, user=NOBODY)
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err[0], f"ostrel-drive: {fed.path}: Permission denied. Add yourself to "
                                 "the dialout group: sudo adduser $USER dialout, then log in again")


class DriveTest(DriveTestCase):

    def test_a_drive_stopped_by_ctrl_c(self):
        mm = self.modemmanager()
        mm.add_modem(0, signal={"Umts": {"rscp": -88.0}})
        fed = self.feeder()
        started = time.time()
        terminal = Terminal([DRIVE, "--logs", self.logs, "--port", "193", fed.path], self.env)
        self.addCleanup(terminal.close)

        def records():
            return [l for l in terminal.lines() if l.startswith("{")]
        e2e.wait_until(lambda: len(records()) >= 3 or terminal.process.poll() is not None,
                       "three records on the console")
        shown = records()
        self.assertGreaterEqual(len(shown), 3, terminal.lines())
        self.assertTrue(shown[0].endswith(";-88;26201;33997;Aw1PK}"), shown)
        # The receiver's port: a link in a folder of the drive's own.
        ports = glob.glob(os.path.join(self.env["TMPDIR"], "ostrel-drive.*"))
        self.assertEqual(len(ports), 1, ports)
        self.assertEqual(os.readlink(os.path.join(ports[0], "COM193")), fed.path)
        # Ctrl+C in the terminal: the whole foreground group gets SIGINT. While
        # the drive logs, that is its end.
        terminal.type(b"\x03")
        self.assertEqual(terminal.wait(e2e.timeout()), 0, terminal.lines())
        ended = time.time()
        lines = terminal.lines()
        # Where the car went is its user's alone: the folders the drive made,
        # and every file in them.
        folder = self.drive_folder()
        self.assertEqual((mode_of(self.logs), mode_of(folder)), (0o700, 0o700))
        self.assertEqual({name: mode_of(os.path.join(folder, name)) for name in os.listdir(folder)},
                         {name: 0o600 for name in ("ostrel.log", "gps.log", "mwconn-mm.txt",
                                                   "summary.txt", "map.html", "ostrel-live.url",
                                                   "ostrel-live.txt", "radio.csv",
                                                   "cells.csv", "clock.txt")})
        # The live map followed the drive: its URL, with its token, printed
        # and kept; it was stopped with the drive.
        url = e2e.read(os.path.join(folder, "ostrel-live.url")).strip()
        self.assertRegex(url, r"^http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{32}$")
        self.assertIn(f"ostrel-drive: the live map: {url}", lines)
        self.assertEqual(subprocess.run(["pgrep", "-f", os.path.join(folder, "ostrel.log")],
                                        capture_output=True).stdout, b"")
        # The modem's radio log beside the records.
        radio = e2e.read(os.path.join(folder, "radio.csv")).splitlines()
        self.assertTrue(radio[0].startswith("time,technology,"), radio)
        self.assertIn(",umts,262,01,33997,13828438,", radio[-1])
        self.assertTrue(e2e.read(os.path.join(folder, "cells.csv")).startswith("time,role,"))
        # The clock: the feeder's receiver runs twenty times faster than the
        # laptop, so the smallest difference is that of the last record
        # measured, which arrived while the drive ran; the measurement may
        # miss the records of the drive's last moments (a minute of the
        # feeder's clock is three seconds of the laptop's).
        last = e2e.read(os.path.join(folder, "ostrel.log")).split("\r\n")[-2]
        last_time = calendar.timegm(time.strptime(last[1:18], "%d.%m.%y;%H:%M:%S"))
        offset, how = e2e.read(os.path.join(folder, "clock.txt")).splitlines()
        self.assertRegex(offset, r"^[+-][0-9]+\.[0-9]{3}$")
        self.assertGreaterEqual(float(offset), started - last_time - 1)
        self.assertLessEqual(float(offset), ended - last_time + 60)
        self.assertIn("laptop's clock minus the receiver's UTC", how)

        # Ostrel was ended by -quit, not by Ctrl+C: its log ends cleanly, with
        # the records it showed and maybe a few more.
        self.assertIn("INFO: TERMINATION REQUESTED BY ANOTHER INSTANCE", lines)
        log = e2e.read(os.path.join(folder, "ostrel.log")).split("\r\n")
        self.assertEqual(log[0], "Ostrel(UMTS: Telekom.de)")
        self.assertEqual(log[1:len(shown) + 1], shown)
        self.assertEqual(log[-1], "")
        self.assertIn("$GPRMC,", e2e.read(os.path.join(folder, "gps.log")))
        # The summary on the console and in the folder, and the map beside.
        summary = e2e.read(os.path.join(folder, "summary.txt")).replace("\r\n", "\n")
        self.assertIn(f"Records read:    {len(log) - 2} (1 file, 1 run)\n", summary)
        self.assertIn(summary, "\n".join(lines))
        self.assertIn("<html", e2e.read(os.path.join(folder, "map.html")).lower())
        self.assertIn(f"ostrel-drive: the map: {folder}/map.html", lines)
        # Everything it started has ended and left nothing behind.
        self.assertEqual(e2e.read(os.path.join(folder, "mwconn-mm.txt")).splitlines()[-1],
                         "stopped: objects removed")
        self.assertEqual(glob.glob(os.path.join(self.env["TMPDIR"], "ostrel-drive.*")) +
                         glob.glob(f"/dev/shm/MWCONN_IOdrive{terminal.process.pid}"), [])

    def test_a_drive_the_database_cannot_take(self):
        """--database: an unreachable server keeps the log and says so in one
        line, without the connection string (it may hold a password)."""
        mm = self.modemmanager()
        mm.add_modem(0, signal={"Umts": {"rscp": -88.0}})
        fed = self.feeder()
        url = f"host={self.folder}/no-server dbname=drives password=Secret-77"
        terminal = Terminal([DRIVE, "--logs", self.logs, "--port", "192", "--database", url,
                             "--label", "car 3", fed.path], self.env)
        self.addCleanup(terminal.close)
        e2e.wait_until(lambda: sum(l.startswith("{") for l in terminal.lines()) >= 2 or
                       terminal.process.poll() is not None, "two records on the console")
        terminal.type(b"\x03")
        self.assertEqual(terminal.wait(e2e.timeout()), 1, terminal.lines())
        lines = terminal.lines()
        log = os.path.join(self.drive_folder(), "ostrel.log")
        self.assertIn(f"ostrel-drive: the drive was not imported (see above); the log stays for "
                      f"a later import: ostrel-map {log} --database URL", lines)
        self.assertTrue(any(l.startswith("ostrel-map: error: cannot reach the database: ")
                            for l in lines), lines)
        self.assertNotIn("Secret-77", "\n".join(lines))
        self.assertGreater(e2e.read(log).count("{"), 1)
        # The map is made all the same.
        self.assertIn(f"ostrel-drive: the map: {self.drive_folder()}/map.html", lines)

    def test_a_program_of_the_drive_that_ends(self):
        # Each drive's folder is new, even when it starts in the same second
        # as another (a fixed clock here) or its name was made by somebody
        # else beforehand (a link): the second drive's folder is name-2.
        self.stand_in("date", "echo 2026-12-18_061500\n")
        name = os.path.join(self.logs, "2026-12-18_061500")
        elsewhere = os.path.join(self.folder, "elsewhere")
        os.makedirs(elsewhere)
        os.makedirs(self.logs)
        os.symlink(elsewhere, name)
        mm = self.modemmanager()
        mm.add_modem(0, signal={"Umts": {"rscp": -88.0}})
        fed = self.feeder()
        cases = [
            # (the program killed, the reason line, the drive's folder)
            ("mwconn-mm", "mwconn-mm was killed by signal KILL; stopping the drive", name + "-2"),
            ("ostrel", "ostrel was killed by signal KILL; stopping the drive", name + "-3"),
        ]
        for program, reason, folder in cases:
            with self.subTest(program):
                drive = self.start("--port", "195", fed.path)
                self.addCleanup(lambda d=drive: d.poll() is None and d.kill())
                e2e.wait_until(lambda: drive.stdout.readline().startswith("{"), "a record")
                instance = f"drive{drive.pid}"
                pid = program_with(program, instance)
                self.assertIsNotNone(pid, f"{program} of {instance}")
                os.kill(pid, signal.SIGKILL)
                out, err = drive.communicate(timeout=e2e.timeout())
                self.assertEqual(drive.returncode, 1, err)
                self.assertIn(f"ostrel-drive: logging the drive into {folder} (", err)
                self.assertIn(f"ostrel-drive: {reason}\n", err)
                self.assertTrue(os.path.isfile(os.path.join(folder, "ostrel.log")), folder)
                # What mwconn-mm made for the drive, gone with it.
                self.assertEqual(glob.glob(f"/dev/shm/*{instance}"), [])
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(sorted(os.listdir(self.logs)),
                         [os.path.basename(n) for n in (name, name + "-2", name + "-3")])


    def test_through_gpsd_until_gpsd_goes(self):
        # Without the right to the cell, started all the same (--force).
        mm = self.modemmanager()
        mm.add_modem(0, access="gprs", signal={"Gsm": {"rssi": -71.0}}, refuse=("GetLocation",))
        daemon_port = free_port()
        gpsfake = subprocess.Popen(["gpsfake", "-n", "-c", "0.02", "-q", "-P", str(daemon_port),
                                    SAMPLE], start_new_session=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: gpsfake.poll() is None and os.killpg(gpsfake.pid, signal.SIGKILL))
        wait_for_gpsd(daemon_port, gpsfake)

        drive = self.start("--port", "194", "--force", "--gpsd", f"localhost:{daemon_port}")
        self.addCleanup(lambda: drive.poll() is None and drive.kill())
        e2e.wait_until(lambda: drive.stdout.readline().startswith("{"), "a record on the console")
        # gpsd goes: the feed ends, and the drive with it.
        os.killpg(gpsfake.pid, signal.SIGKILL)
        gpsfake.wait()
        if os.path.exists(f"/tmp/gpsfake-{gpsfake.pid}.sock"):
            os.unlink(f"/tmp/gpsfake-{gpsfake.pid}.sock")
        out, err = drive.communicate(timeout=e2e.timeout())
        self.assertEqual(drive.returncode, 1, err)
        self.assertIn("ostrel-drive: gpsd-port ended with exit status 1 (COM194: the feed from "
                      "gpsd ended", err)
        self.assertTrue(err.startswith("ostrel-drive: the polkit right "
                                       "org.freedesktop.ModemManager1.Location is missing"), err)
        folder = self.drive_folder()
        log = e2e.read(os.path.join(folder, "ostrel.log")).split("\r\n")
        self.assertEqual(log[0], "Ostrel(GPRS: Telekom.de)")
        self.assertTrue(log[1].startswith("{17.05.24;07:4"), log[1])
        self.assertTrue(log[1].endswith(";-71;26201;;}"), log[1])
        self.assertTrue(os.path.exists(os.path.join(folder, "map.html")))


class StopBeforeTheDriveTest(DriveTestCase):
    """Ctrl+C while the drive is being prepared, or while its map is made,
    ends all that runs and the drive with it (by SIGINT, as the shell that
    started it expects), whatever the program that runs does with the signal."""

    def test_ctrl_c_at_each_stage(self):
        fed = self.feeder()
        silent = self.feeder(silent=True)
        # A gpsd that takes the connection and never says a word.
        mute = socket.socket()
        mute.bind(("127.0.0.1", 0))
        mute.listen()
        self.addCleanup(mute.close)

        def modem():
            mm = self.standin.ModemManager(self.bus)
            mm.add_modem(0, signal={"Umts": {"rscp": -88.0}})
            return mm

        def unanswering_modem():
            # ModemManager stopped: the modem's check waits for its answers.
            mm = modem()
            os.kill(mm.process.pid, signal.SIGSTOP)
            return mm

        def slow_map():
            self.stand_in("ostrel-map", "sleep 1000\n")
            return modem()

        def running(name, *args):
            return lambda argv: bool(argv) and os.path.basename(argv[0]) == name and all(
                a in argv for a in args)

        before = "ostrel-drive: stopped before the drive began; nothing was logged"
        cases = [
            # (what, arguments, the stand-ins, the program Ctrl+C finds running,
            #  whether the drive logs first, the last line)
            ("the receiver's check", ["--wait", "999", silent.path], modem,
             running("grep", silent.path), False, before),
            ("gpsd's check", ["--wait", "999", "--gpsd", f"127.0.0.1:{mute.getsockname()[1]}"],
             modem, running("gpspipe"), False, before),
            ("the modem's check", [fed.path], unanswering_modem,
             running("mwconn-mm", "--once"), False, before),
            ("the map", [fed.path], slow_map,
             lambda argv: any(os.path.basename(a) == "ostrel-map" for a in argv), True,
             "ostrel-drive: stopped while making the map; the log is {folder}/ostrel.log"),
        ]
        for number, (what, args, setup, stage, logs_first, last) in enumerate(cases):
            with self.subTest(what):
                mm = setup()
                try:
                    # Of this run alone: the test's folder is new each time.
                    mark = f"OSTREL_DRIVE_TEST={self.folder}/{number}"
                    self.addCleanup(kill_marked, mark)
                    env = dict(self.env, OSTREL_DRIVE_TEST=mark.split("=", 1)[1])
                    terminal = Terminal([DRIVE, "--logs", self.logs, "--port", "196", *args], env)
                    self.addCleanup(terminal.close)
                    if logs_first:
                        e2e.wait_until(lambda: any(l.startswith("{") for l in terminal.lines()),
                                       "a record on the console")
                        terminal.type(b"\x03")
                    e2e.wait_until(
                        lambda: any(stage(argv) for argv in marked_processes(mark).values()), what)
                    terminal.type(b"\x03")
                    self.assertEqual(terminal.wait(e2e.timeout()), -signal.SIGINT, terminal.lines())
                    # The last line, after the terminal's echo of Ctrl+C.
                    lines = [l for l in terminal.lines() if l]
                    folder = glob.glob(os.path.join(self.logs, "*"))
                    self.assertEqual(lines[-1].removeprefix("^C"),
                                     last.format(folder="".join(folder)))
                    # All it started has ended, and the scratch files (mktemp's
                    # tmp.*) and the port's folder are gone.
                    e2e.wait_until(lambda: not marked_processes(mark), "everything to end")
                    self.assertEqual(glob.glob(os.path.join(self.env["TMPDIR"], "tmp.*")) +
                                     glob.glob(os.path.join(self.env["TMPDIR"], "ostrel-drive.*")),
                                     [])
                    self.assertEqual(len(folder), 1 if logs_first else 0, folder)
                    if folder:
                        shutil.rmtree(self.logs)
                finally:
                    os.kill(mm.process.pid, signal.SIGCONT)
                    mm.close()


def main():
    global CONFIG
    CONFIG, rest = e2e.native_suite(__doc__, ("ostrel", "mwconn-mm", "ostrel-map", "ostrel-live"),
                                    missing_tools)
    e2e.run_native(CONFIG, rest)


if __name__ == "__main__":
    main()
