#!/usr/bin/env python3
"""ostrel-map as a user runs it on Linux, where its inputs need not be files:
a pipe on standard input (/dev/stdin), a FIFO, an endless line of NULs, a
command line that asks for thresholds the log's signal cannot reach, and a
disk that takes no more bytes half-way through a map.
"""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

from checker import Checker, tool_arguments

HEADER = b"Ostrel(UMTS: Pipe Net)\r\n"


def records(count, start=0):
    """`count` five-column records, one a second, as Ostrel writes them."""
    lines = []
    for i in range(start, start + count):
        lines.append(b"{17.05.24;%02d:%02d:%02d;4808.2292N;01134.5674E;-%d}\r\n"
                     % (7 + i // 3600, i // 60 % 60, i % 60, 60 + i % 50))
    return b"".join(lines)




def summary_figure(stdout, label):
    match = re.search(label + r": +(\d+)", stdout)
    return int(match.group(1)) if match else None


def check_pipe(check, tool):
    """More than the 8 KiB a stream reads at once, on standard input: every
    record counted, the header line seen (it names the network)."""
    log = HEADER + records(1000)
    check.equal("pipe: size", len(log) > 4 * 8192, True)
    run = subprocess.run([tool, "/dev/stdin"], input=log, capture_output=True)
    out = run.stdout.decode()
    check.equal("pipe: status", run.returncode, 0)
    check.equal("pipe: records read", summary_figure(out, "Records read"), 1000)
    check.equal("pipe: lines skipped", summary_figure(out, "Lines skipped"), 0)
    check.equal("pipe: network", "Network:         UMTS (Pipe Net)" in out, True)
    check.equal("pipe: warnings", run.stderr, b"")


def check_fifo(check, tool, tmp):
    """A FIFO named first, a file after it: the FIFO's header line decides the
    classes, and both are read whole."""
    fifo = os.path.join(tmp, "drive.fifo")
    os.mkfifo(fifo)
    second = os.path.join(tmp, "second.log")
    with open(second, "wb") as f:
        f.write(records(50, start=1000))

    def feed():
        try:
            with open(fifo, "wb") as f:
                f.write(HEADER + records(300))
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=feed)
    writer.start()
    try:
        # Opening the FIFO a second time would wait for a writer that never
        # comes; the time limit is only the safety net for that fault.
        run = subprocess.run([tool, fifo, second], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        check.equal("fifo: finished", False, True)
        return
    finally:
        if writer.is_alive():
            # The tool never opened the FIFO: a reader of our own lets the
            # writer's open return.
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        writer.join()
    out = run.stdout.decode()
    check.equal("fifo: status", run.returncode, 0)
    check.equal("fifo: records read", summary_figure(out, "Records read"), 350)
    check.equal("fifo: UMTS classes", "UMTS defaults" in out, True)
    check.equal("fifo: warnings", run.stderr, b"")


def check_nul_line(check, tool):
    """A megabyte of NULs without a line end is one line too long, skipped;
    the record after it is read."""
    log = b"\0" * (1 << 20) + b"\n" + records(1)
    run = subprocess.run([tool, "/dev/stdin"], input=log, capture_output=True)
    out = run.stdout.decode()
    check.equal("NULs: status", run.returncode, 0)
    check.equal("NULs: records read", summary_figure(out, "Records read"), 1)
    check.equal("NULs: lines skipped", summary_figure(out, "Lines skipped"), 1)
    check.equal("NULs: warning", run.stderr,
                b"ostrel-map: warning: /dev/stdin:1: skipped, a line longer than 64 KiB\n")


def check_forged_columns(check, tool, tmp):
    """A receiver's field that carried ";-51;26201;4711" gave a record of a
    column count no layout has: named and skipped, not read as a signal."""
    log = os.path.join(tmp, "gpsonly.log")
    with open(log, "wb") as f:
        f.write(b"Ostrel(GPS only)\r\n"
                b"{17.05.24;07:42:10;4808.2292N;01134.5674E}\r\n"
                b"{17.05.24;07:42:12;4808.2292N;01134.5674E;-51;26201;4711}\r\n"
                b"{17.05.24;07:42:13;4808.2292N;01134.5674E;-51;26201;4711;1;2}\r\n")
    run = subprocess.run([tool, log], capture_output=True)
    out = run.stdout.decode()
    check.equal("forged: records read", summary_figure(out, "Records read"), 1)
    check.equal("forged: warnings", run.stderr.decode().splitlines(), [
        f"ostrel-map: warning: {log}:3: skipped, a record of 7 columns (4, 5 or 8 expected)",
        f"ostrel-map: warning: {log}:4: skipped, a record of 9 columns (4, 5 or 8 expected)"])


def check_thresholds(check, tool, tmp):
    log = os.path.join(tmp, "t.log")
    with open(log, "wb") as f:
        f.write(HEADER + records(3))
    run = subprocess.run([tool, log, "--thresholds", "40000,-85,-100,-110"], capture_output=True)
    check.equal("thresholds: status", run.returncode, 2)
    check.equal("thresholds: error", run.stderr,
                b"ostrel-map: --thresholds values must lie between -32768 and 32767 dBm\n")
    check.equal("thresholds: no summary", run.stdout, b"")


def check_write_fails_midway(check, tool, tmp):
    """The file system refuses the map's bytes after the first 64 KiB (a file
    size limit stands in for a full disk): the XML writer's buffer hands the
    failure on, the run fails naming the output, and the earlier map of that
    name stays as it was, with no temporary beside it."""
    log = os.path.join(tmp, "long.log")
    with open(log, "wb") as f:
        f.write(HEADER + records(5000))
    limit = 64 * 1024

    def small_files():
        # Over the limit a write fails with EFBIG rather than the signal
        # ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    for extension in ("kml", "gpx"):
        folder = os.path.join(tmp, "full-" + extension)
        os.mkdir(folder)
        output = os.path.join(folder, "m." + extension)
        with open(output, "wb") as f:
            f.write(b"earlier map\n")
        run = subprocess.run([tool, log, "-o", output], capture_output=True,
                             preexec_fn=small_files)
        label = f"full disk, {extension}"
        check.equal(f"{label}: status", run.returncode, 1)
        check.equal(f"{label}: error", run.stderr.decode(),
                    f"ostrel-map: error: cannot write {output}\n")
        with open(output, "rb") as f:
            check.equal(f"{label}: earlier map kept", f.read(), b"earlier map\n")
        check.equal(f"{label}: files", os.listdir(folder), ["m." + extension])


RADIO_COLUMNS = (
    "time,technology,mcc,mnc,area_code,cell_id,pci,channel,band,gsm_rssi,gsm_error_rate,"
    "umts_rssi,umts_rscp,umts_ecio,umts_error_rate,lte_rssi,lte_rsrq,lte_rsrp,lte_snr,"
    "lte_error_rate,nr5g_rsrq,nr5g_rsrp,nr5g_snr,nr5g_error_rate,quality,state,published"
).split(",")


def radio_line(ms, **fields):
    """A radio log's line at `ms` (the laptop's clock) with the named fields."""
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(ms // 1000)) + ".%03dZ" % (ms % 1000)
    fields["time"] = stamp
    return ",".join(str(fields.get(name, "")) for name in RADIO_COLUMNS).encode() + b"\r\n"


def check_radio_join(check, tool, tmp):
    """A drive that goes from UMTS to LTE to 5G NSA, its radio log on a
    laptop clock 37.4 s ahead of the receiver's and no --clock-offset: the
    offset is estimated, every record joined and counted by technology; a
    radio log of another day is said not to be joined."""
    start = 1715932800  # 2024-05-17T08:00:00Z, the first record
    log = [b"Ostrel(UMTS: Test Net)\r\n"]
    radio = [",".join(RADIO_COLUMNS).encode() + b"\r\n"]
    for i in range(300):
        dbm = -70 - (i // 5) % 40
        log.append(b"{17.05.24;08:%02d:%02d;4808.2292N;01134.5674E;%d}\r\n" % (i // 60, i % 60, dbm))
        if i % 5 == 0:
            technology, levels = (("umts", {"umts_rscp": dbm}) if i < 100 else
                                  ("lte", {"lte_rsrp": dbm}) if i < 200 else
                                  ("lte+nr5g", {"lte_rsrp": dbm, "nr5g_rsrp": dbm + 3}))
            radio.append(radio_line((start + i) * 1000 + 37400 - 300, technology=technology,
                                    mcc="262", mnc="01", cell_id=1000 + i // 100, published=dbm,
                                    **levels))
    drive, radio_log = os.path.join(tmp, "tech.log"), os.path.join(tmp, "tech.radio.csv")
    with open(drive, "wb") as f:
        f.write(b"".join(log))
    with open(radio_log, "wb") as f:
        f.write(b"".join(radio))
    run = subprocess.run([tool, drive, radio_log], capture_output=True)
    out = run.stdout.decode()
    check.equal("radio: status", run.returncode, 0)
    check.equal("radio: warnings", run.stderr, b"")
    offset = re.search(r"Clock offset: +\S+: ([+-][\d.]+) s \(estimated", out)
    check.equal("radio: offset estimated", offset is not None, True)
    if offset:
        check.equal("radio: offset within a second", abs(float(offset.group(1)) - 37.1) <= 1, True)
    check.equal("radio: joined", "Joined:          300 of 300 records" in out, True)
    for technology in ("umts", "lte", "lte+nr5g"):
        check.equal("radio: records of " + technology,
                    re.search(r"^  %s +100 " % re.escape(technology), out, re.M) is not None, True)
    check.equal("radio: umts boundaries named", "umts RSCP (dBm): Android's signal bars" in out, True)
    check.equal("radio: 5G boundaries named", "nr5g RSRP (dBm)" in out, True)

    with open(radio_log, "wb") as f:
        f.write(radio[0] + radio_line((start + 86400) * 1000, technology="lte", lte_rsrp=-90))
    run = subprocess.run([tool, drive, radio_log], capture_output=True)
    check.equal("radio elsewhere: status", run.returncode, 0)
    check.equal("radio elsewhere: said on stderr",
                b"the radio logs are not joined to it" in run.stderr, True)


def main():
    args = tool_arguments(data=False)
    check = Checker()
    with tempfile.TemporaryDirectory() as tmp:
        check_pipe(check, args.ostrel_map)
        check_fifo(check, args.ostrel_map, tmp)
        check_nul_line(check, args.ostrel_map)
        check_forged_columns(check, args.ostrel_map, tmp)
        check_thresholds(check, args.ostrel_map, tmp)
        check_write_fails_midway(check, args.ostrel_map, tmp)
        check_radio_join(check, args.ostrel_map, tmp)
    return check.exit_status("a pipe, a FIFO, a line of NULs, forged columns, thresholds out of "
                             "range and a full disk")


if __name__ == "__main__":
    sys.exit(main())
