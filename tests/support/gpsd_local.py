"""A gpsd on this machine for the suites that feed Ostrel through it
(tests/gpsd, tests/drive): a free TCP port for it, and the wait until the
gpsd that gpsfake starts takes connections there."""

import socket
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connects(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def wait_for_gpsd(port, gpsfake, limit=60):
    """Returns once gpsd takes connections on `port`; fails when `gpsfake`
    (its Popen) ends first or gpsd is not there after `limit` seconds.
    gpsd says nothing when it is ready, so the port is all there is to ask."""
    deadline = time.monotonic() + limit
    while not connects(port):
        if gpsfake.poll() is not None:
            raise AssertionError("gpsfake ended")
        if time.monotonic() > deadline:
            raise AssertionError("gpsd did not start")
        time.sleep(0.1)
