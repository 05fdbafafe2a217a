"""The tally of the tool tests that run the real ostrel-map: each check that
fails is printed at once, and the test ends failed when any did."""

import argparse


def tool_arguments(*, data):
    """The command line every such test takes: the tool, and with `data` the
    folder of the test data."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrel-map", required=True)
    if data:
        parser.add_argument("--data", required=True)
    return parser.parse_args()


class Checker:
    def __init__(self):
        self.failures = 0

    def fail(self, what, got, expected):
        self.failures += 1
        print(f"FAIL {what}: got {got!r}, expected {expected!r}")

    def equal(self, what, got, expected):
        if got != expected:
            self.fail(what, got, expected)

    def near(self, what, got, expected):
        """Equal within a millionth: degrees read back from a text."""
        if expected is None:
            self.equal(what, got, None)
        elif got is None or abs(got - expected) > 1e-6:
            self.fail(what, got, expected)

    def exit_status(self, passed):
        """The test's exit status; `passed` says what was checked when all was."""
        if self.failures:
            print(f"{self.failures} failed")
            return 1
        print("ok: " + passed)
        return 0
