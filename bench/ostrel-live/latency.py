#!/usr/bin/env python3
"""ostrel-live's latency and cost, measured (never asserted).

The time from a record reaching the log to the page having drawn it, in
headless Chromium against the real program: records are appended one by one
at the receiver's pace (1 a second) and at 100 a second; the page notes, after
each time it has drawn, the last line it holds and the clock (the same
machine's wall clock as the writer's). Then a 30,000-record drive is written
at 1,000 records a second, and the server's CPU time and peak memory, and the
page's time to take in and draw all records once, are taken.

    bench/ostrel-live/latency.py --ostrel-live build/tools/ostrel-live/ostrel-live
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools", "ostrel-live"))
from cdp import Chromium  # noqa: E402


def record(i):
    """Record i of a drive north, some 4 m a record."""
    minute, second = divmod(i, 60)
    hour, minute = divmod(minute, 60)
    degrees, minutes = divmod(i * 0.002, 60)
    return (f"{{20.08.18;{9 + hour:02d}:{minute:02d}:{second:02d};"
            f"{52 + int(degrees):02d}{minutes:07.4f}N;00518.0000E;{-70 - i % 50};26201;4711;"
            f"{i // 300}}}\r\n")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def proc_stats(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    peak = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    return cpu, peak


def run_pace(browser, program, rate, count):
    folder = tempfile.mkdtemp(prefix="ostrel-live-bench-")
    log = os.path.join(folder, "drive.log")
    with open(log, "w", newline="") as f:
        f.write("Ostrel(UMTS: Bench)\r\n")
    proc = subprocess.Popen([program, log], stdout=subprocess.PIPE, text=True)
    url = proc.stdout.readline().strip()
    browser.open(url)
    browser.wait_for("document.documentElement.getAttribute('data-live-connection') === 'open'",
                     "the stream")
    # After each draw: the last line held and the clock.
    browser.eval("""window.drawLog = [];
        (function () { var reload = ostrel.reload;
          ostrel.reload = function () { var t0 = performance.now(); reload();
            var n = ostrel.live.line.length;
            window.drawLog.push([n ? ostrel.live.line[n - 1] : 0, Date.now(),
                                 performance.now() - t0]); }; })();""")
    written = {}
    start = time.monotonic()
    with open(log, "a", newline="") as f:
        for i in range(count):
            due = start + i / rate
            time.sleep(max(0, due - time.monotonic()))
            f.write(record(i))
            f.flush()
            written[i + 2] = time.time() * 1000
    try:
        browser.wait_for(f"window.drawLog.length && "
                         f"window.drawLog[window.drawLog.length - 1][0] === {count + 1}",
                         "the last record", timeout=300)
    except AssertionError:
        print("page state:", browser.eval("[ostrel.live.records, ostrel.live.line.length, "
                                          "window.drawLog.slice(-3), ostrel.live.status]"))
        raise
    draws = browser.eval("window.drawLog")
    latencies = []
    at = 0
    for line in sorted(written):
        while draws[at][0] < line:
            at += 1
        latencies.append(draws[at][1] - written[line])
    cpu, peak = proc_stats(proc.pid)
    proc.terminate()
    proc.wait()
    return latencies, draws, cpu, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrel-live", required=True)
    parser.add_argument("--slow-count", type=int, default=60)
    parser.add_argument("--fast-count", type=int, default=3000)
    parser.add_argument("--drive-count", type=int, default=30000)
    args = parser.parse_args()
    browser = Chromium()
    try:
        for name, rate, count in (("1 record/s", 1, args.slow_count),
                                  ("100 records/s", 100, args.fast_count)):
            latencies, _, _, _ = run_pace(browser, args.ostrel_live, rate, count)
            print(f"{name}: {count} records, latency median {statistics.median(latencies):.0f} ms, "
                  f"99th percentile {percentile(latencies, 99):.0f} ms, "
                  f"max {max(latencies):.0f} ms")
        started = time.monotonic()
        latencies, draws, cpu, peak = run_pace(browser, args.ostrel_live, 1000, args.drive_count)
        took = time.monotonic() - started
        full = [d[2] for d in draws if d[0] > args.drive_count * 0.9]
        print(f"{args.drive_count} records at 1000/s ({took:.0f} s): server CPU {cpu:.2f} s, "
              f"peak RSS {peak / 1024:.1f} MiB; the page's take-in and draw at "
              f"{int(args.drive_count * 0.9)}+ records: median {statistics.median(full):.0f} ms "
              f"over {len(full)} draws; latency median {statistics.median(latencies):.0f} ms, "
              f"99th percentile {percentile(latencies, 99):.0f} ms")
    finally:
        browser.close()


if __name__ == "__main__":
    main()
