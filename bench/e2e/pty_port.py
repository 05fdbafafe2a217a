"""What the benchmarks that run the real program share (bench_e2e.py,
soak.py, bench/floor/compare.py): a folder with a pseudo-terminal as Ostrel's
port in it, its removal once the instance is gone, figures from /proc, and a
watch on a log file. Linux only."""

import ctypes
import os
import select
import shutil
import tempfile
import tty

IN_MODIFY = 0x00000002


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


def cpu_ns(pid):
    """CPU time of every thread of the process, in nanoseconds."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


class Inotify:
    """Wakes when the file is written to."""

    def __init__(self, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, path.encode(), IN_MODIFY) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def wait(self, limit):
        ready, _, _ = select.select([self.fd], [], [], limit)
        if not ready:
            raise RuntimeError("nothing in the log within %.1f s" % limit)
        os.read(self.fd, 4096)

    def close(self):
        os.close(self.fd)
