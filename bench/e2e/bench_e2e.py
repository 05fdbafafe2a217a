#!/usr/bin/env python3
"""Measures a running ostrel instance from outside, as a user's machine sees it.

    bench_e2e.py --ostrel PATH [--idle-seconds 20] [--rate-seconds 20] [--latency-count 3000]

- CPU while the receiver is silent, and while it sends 10 sentences per second
  (RMC, VTG, GGA, GSA, GSV at 2 Hz, with the GPS-log on), as a share of one
  core: the CPU time of all the instance's threads (from the scheduler's
  nanosecond counters) over the wall time.
- Latency from the moment the last byte of an RMC sentence has been written to
  the pseudo-terminal until its record is in the output log (inotify's
  modification event on the log file), for each of N sentences sent one at a
  time; median, 99th percentile and maximum.
- Peak resident memory of the instance (VmHWM) at the end.

Linux only (pseudo-terminals, /proc, inotify). Not a test: it prints figures.
"""

import argparse
import functools
import os
import statistics
import struct
import subprocess
import time

from pty_port import Inotify, close_folder, cpu_ns, open_folder, status_kib

PORT = 98


def sentence(body):
    return "$%s*%02X" % (body, functools.reduce(lambda v, c: v ^ ord(c), body, 0))


def rmc(second, lat):
    t = "%02d%02d%02d.00" % (second // 3600 % 24, second // 60 % 60, second % 60)
    return sentence(f"GPRMC,{t},A,{lat:09.4f},N,01131.0000,E,022.4,084.4,170524,003.1,W")


def epoch(second, lat):
    t = "%02d%02d%02d.00" % (second // 3600 % 24, second // 60 % 60, second % 60)
    return [
        rmc(second, lat),
        sentence("GPVTG,084.4,T,,M,022.4,N,041.5,K,A"),
        sentence(f"GPGGA,{t},{lat:09.4f},N,01131.0000,E,1,09,1.0,545.4,M,46.9,M,,"),
        sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"),
        sentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45"),
    ]





def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--rate-seconds", type=float, default=20)
    parser.add_argument("--latency-count", type=int, default=3000)
    args = parser.parse_args()

    work, master, slave, env = open_folder("ostrel-bench-", PORT)
    log, gps_log, out = (os.path.join(work, n) for n in ("out.log", "gps.log", "stdout.txt"))
    with open(out, "wb") as stdout:
        program = subprocess.Popen(
            [args.ostrel, "-gpsonly", "-logalways", "-port", str(PORT), "-writelog", gps_log,
             "-file", log], stdout=stdout, stderr=subprocess.STDOUT, env=env)
    try:
        def output():
            with open(out, "rb") as f:
                return f.read()

        deadline = time.monotonic() + 60
        probe = sentence("GPTXT,PROBE")[:-2] + "00"
        while b"    " + probe.encode() not in output():
            if time.monotonic() > deadline or program.poll() is not None:
                raise RuntimeError("the instance did not start:\n" + output().decode())
            os.write(master, (probe + "\r\n").encode())
            time.sleep(0.05)
        pid = program.pid

        # Silent receiver.
        time.sleep(1)
        start_cpu, start = cpu_ns(pid), time.monotonic()
        time.sleep(args.idle_seconds)
        idle = (cpu_ns(pid) - start_cpu) / ((time.monotonic() - start) * 1e9)

        # 10 sentences per second: an epoch of five every half second.
        start_cpu, start = cpu_ns(pid), time.monotonic()
        sent, second = 0, 0
        while time.monotonic() - start < args.rate_seconds:
            for line in epoch(30000 + second, 4807.0 + second * 0.001):
                os.write(master, (line + "\r\n").encode())
                sent += 1
            second += 1
            time.sleep(max(0.0, start + second * 0.5 - time.monotonic()))
        rate_wall = time.monotonic() - start
        busy = (cpu_ns(pid) - start_cpu) / (rate_wall * 1e9)

        # Latency: one RMC at a time, each waiting for its record.
        watch = Inotify(log)
        delays = []
        for i in range(args.latency_count):
            data = (rmc(40000 + i, 4808.0 + i * 0.0001) + "\r\n").encode()
            os.write(master, data)
            written = time.perf_counter()
            watch.wait(10)
            delays.append(time.perf_counter() - written)
        delays.sort()
        hwm = status_kib(pid, "VmHWM")

        quit_ = subprocess.run([args.ostrel, "-quit", "-port", str(PORT)], env=env,
                               stdout=subprocess.DEVNULL)
        program.wait(timeout=60)

        def us(seconds):
            return "%.0f us" % (seconds * 1e6)

        print(f"CPU, receiver silent ({args.idle_seconds:.0f} s): {idle * 100:.4f} % of one core")
        print(f"CPU, {sent / rate_wall:.1f} sentences/s for {rate_wall:.0f} s "
              f"(GPS-log on, a record per RMC): {busy * 100:.3f} % of one core")
        print(f"Latency RMC written -> record in the output log, {len(delays)} sentences: "
              f"median {us(statistics.median(delays))}, "
              f"p99 {us(delays[int(len(delays) * 0.99) - 1])}, max {us(delays[-1])}")
        print(f"Peak resident memory (VmHWM): {hwm} KiB")
        return 0 if quit_.returncode == 0 else 1
    finally:
        close_folder(program, work, master, slave)


if __name__ == "__main__":
    raise SystemExit(main())
