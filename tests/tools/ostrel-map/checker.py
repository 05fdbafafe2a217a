"""The tally of the tool tests that run the real ostrel-map: each check that
fails is printed at once, and the test ends failed when any did."""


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

