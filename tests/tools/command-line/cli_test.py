#!/usr/bin/env python3
"""The tools beside the program answer their command line alike.

    cli_test.py --version X.Y.Z --tool NAME=PATH... [--script NAME=PATH...]
                [--installed-script NAME=PATH...] [unittest options]

A --script runs where it stands in the source tree; an --installed-script
(the copy that is installed, with the version written in) runs from a folder
of its own, away from the source tree.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CONFIG = None

# A usage error for each tool: an unknown option, a value out of range, a
# value missing, a value given to a flag.
BAD = {
    "mwconn-sim": [["-x"], ["--size", "0"], ["--signal"], ["--stay=yes"]],
    "mwconn-mm": [["-x"], ["--rate", "0"], ["--modem"], ["--once=yes"]],
    "nmea-replay": [["-x", "f.nmea"], ["--rate", "0", "f.nmea"], ["--port"],
                    ["--hold=yes", "f.nmea"], ["--device", "/dev/null", "--wait-open", "f.nmea"],
                    []],
}


def run(tool, *args, text_in=""):
    """The tool's run; ModemManager's bus is one that is not there."""
    return subprocess.run([CONFIG.tools[tool], *args], input=text_in,
                          capture_output=True, text=True, timeout=30,
                          env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent"))


class CommandLineTest(unittest.TestCase):

    def test_version_help_and_usage_errors(self):
        for tool in CONFIG.tools:
            with self.subTest(tool=tool):
                version = run(tool, "--version")
                self.assertEqual((version.returncode, version.stdout, version.stderr),
                                 (0, f"{tool} {CONFIG.version}\n", ""))
                shown = run(tool, "--help")
                self.assertEqual(shown.returncode, 0)
                self.assertEqual(shown.stderr, "")
                self.assertRegex(shown.stdout.splitlines()[0], f"^[Uu]sage: {tool} ")
                self.assertIn("  -h, --help ", shown.stdout)
                self.assertIn("      --version ", shown.stdout)
                for args in BAD[tool]:
                    result = run(tool, *args)
                    self.assertEqual(result.returncode, 2, (args, result.stderr))
                    self.assertEqual(result.stdout, "", args)
                    self.assertEqual(len(result.stderr.splitlines()), 1, (args, result.stderr))
                    self.assertTrue(result.stderr.startswith(f"{tool}: "), result.stderr)
                    self.assertTrue(result.stderr.endswith(" (--help shows the options)\n"),
                                    result.stderr)

    def test_scripts_print_their_version(self):
        folder = tempfile.mkdtemp(prefix="cli-test.")
        self.addCleanup(shutil.rmtree, folder)
        scripts = list(CONFIG.scripts)
        for name, path in CONFIG.installed_scripts:
            os.makedirs(os.path.join(folder, "bin"), exist_ok=True)
            scripts.append((name, shutil.copy(path, os.path.join(folder, "bin", name))))
        self.assertTrue(scripts)
        for name, path in scripts:
            with self.subTest(path=path):
                version = subprocess.run([path, "--version"], capture_output=True, text=True,
                                         timeout=30)
                self.assertEqual((version.returncode, version.stdout, version.stderr),
                                 (0, f"{name} {CONFIG.version}\n", ""))
                shown = subprocess.run([path, "--help"], capture_output=True, text=True,
                                       timeout=30)
                self.assertEqual(shown.returncode, 0)
                self.assertRegex(shown.stdout, r"\n +--version\n +the version\n|"
                                               r"\n +--version +the version\n")

    def test_option_forms_that_scripts_use(self):
        if "mwconn-sim" not in CONFIG.tools:
            self.skipTest("mwconn-sim is not built")
        # "--name=value", "--name value", "-n value" and negative numbers as
        # values, the last of an option given twice.
        suffix = f"cli{os.getpid()}"
        result = run("mwconn-sim", f"--instance={suffix}", "--signal=-90", "-s", "-91", "-n", "Net",
                     "--type", "1", "--plmn=26202", "-l", "-1", text_in="show\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("ready: semaphore "), lines)
        self.assertIn(suffix, lines[0])
        self.assertEqual(lines[1], "NetworkType = 1, SignalStrength = -91, NetworkName = Net, "
                                   "PLMN = 26202, LAC = -1, CID = 12345")


def main():
    global CONFIG
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--tool", action="append", default=[])
    parser.add_argument("--script", action="append", default=[])
    parser.add_argument("--installed-script", action="append", default=[])
    CONFIG, rest = parser.parse_known_args()
    CONFIG.tools = dict(t.split("=", 1) for t in CONFIG.tool)
    CONFIG.scripts = [s.split("=", 1) for s in CONFIG.script]
    CONFIG.installed_scripts = [s.split("=", 1) for s in CONFIG.installed_script]
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
