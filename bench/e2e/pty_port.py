"""What bench_e2e.py and soak.py share: a folder with a pseudo-terminal as
Ostrel's port in it, its removal once the instance is gone, and a figure
from /proc/PID/status. Linux only."""

import os
import shutil
import tempfile
import tty


def open_folder(prefix, port):
    """A new folder holding COM`port`, a link to the slave side of a raw
    pseudo-terminal. Returns the folder, the master and slave descriptors and
    the environment that makes Ostrel look for its ports in the folder."""
    work = tempfile.mkdtemp(prefix=prefix)
    master, slave = os.openpty()
    tty.setraw(slave)
    os.symlink(os.ttyname(slave), os.path.join(work, f"COM{port}"))
    return work, master, slave, dict(os.environ, OSTREL_PORT_DIR=work)


def close_folder(program, work, master, slave):
    """Ends `program` if it still runs, then removes what open_folder made."""
    if program.poll() is None:
        program.kill()
    os.close(master)
    os.close(slave)
    shutil.rmtree(work, ignore_errors=True)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field + " not found")
