#!/usr/bin/env python3
"""ostrel-map --database on a PostgreSQL with PostGIS started for the run
(the test's own server harness): the import of a million records against
ogr2ogr -f PostgreSQL of the same records as CSV (time and peak memory),
then 100 drives of 10,000 records imported one after the other onto it
(import and grid update time per drive against the records already there),
and the query time of the views.
  bench/ostrel-map/database.py [BUILD_DIR] [RECORDS]   (default build, 1000000)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools", "ostrel-map"))
from database_test import Server, server_programs  # noqa: E402


def timed(*command):
    """Wall seconds and peak resident MiB of one command."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", report.name, *command],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds, kib = report.read().split()
    return float(seconds), int(kib) / 1024


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    tool = os.path.join(build, "tools", "ostrel-map", "ostrel-map")
    with tempfile.TemporaryDirectory(prefix="ostrel-pg-bench-") as folder:
        os.chmod(folder, 0o755)
        server_folder = os.path.join(folder, "server")
        os.mkdir(server_folder)
        server = Server(server_programs(), server_folder)
        try:
            log = os.path.join(folder, "drive.log")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "ostrel-map",
                                                         "make-log.py"), log, str(records)],
                           check=True)
            print(f"| what ({records} records) | seconds | records/s | peak memory (MiB) |")
            print("|---|---|---|---|")

            def row(what, seconds, mib):
                print(f"| {what} | {seconds:.1f} | {records / seconds:.0f} | {mib:.1f} |",
                      flush=True)

            row("ostrel-map summary alone (no database)", *timed(tool, log))
            url = server.create("bench")
            # PostGIS made beforehand on both sides: it takes seconds of its own.
            server.psql("bench", "CREATE EXTENSION postgis")
            row("ostrel-map --database (import, then the summary)",
                *timed(tool, log, "--database", url, "--grid", "100"))
            table = os.path.join(folder, "records.csv")
            subprocess.run([tool, log, "-o", table], check=True, stdout=subprocess.DEVNULL)
            ogr_url = server.create("ogr")
            server.psql("ogr", "CREATE EXTENSION postgis")
            row("ogr2ogr -f PostgreSQL of the same records as CSV",
                *timed("ogr2ogr", "-f", "PostgreSQL", f"PG:{ogr_url}", table,
                       "-oo", "GEOM_POSSIBLE_NAMES=wkt", "-oo", "KEEP_GEOM_COLUMNS=NO",
                       "-a_srs", "EPSG:4326", "-nln", "records", "-lco", "SPATIAL_INDEX=GIST"))

            # 100 drives of 10,000 records each, cut from a log of their own.
            drives_log = os.path.join(folder, "drives.log")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "ostrel-map",
                                                         "make-log.py"), drives_log, "1000000"],
                           check=True)
            with open(drives_log, "rb") as f:
                lines = f.read().split(b"\r\n")
            header, body = lines[0], lines[1:-1]
            times = []
            for drive in range(100):
                path = os.path.join(folder, f"drive{drive}.log")
                with open(path, "wb") as f:
                    # The same roads again: the squares of the million.
                    part = body[drive * 10000:(drive + 1) * 10000]
                    f.write(b"\r\n".join([header, *part, b""]))
                start = time.monotonic()
                subprocess.run([tool, path, "--database", url], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times.append(time.monotonic() - start)
            print()
            print(f"| 100 drives of 10,000 records after the {records} | first | median | last |")
            print("|---|---|---|---|")
            print(f"| import and grid update, seconds per drive | {times[0]:.2f} | "
                  f"{statistics.median(times):.2f} | {times[-1]:.2f} |")
            print()
            print("| view | rows | query seconds |")
            print("|---|---|---|")
            for view in ("coverage", "coverage_latest", "coverage_weekly", "dead_spots",
                         "coverage_by_plmn", "coverage_by_technology"):
                start = time.monotonic()
                rows = server.value("bench", f"SELECT count(*) FROM ostrel.{view}")
                print(f"| {view} | {rows} | {time.monotonic() - start:.2f} |", flush=True)
        finally:
            server.stop()


if __name__ == "__main__":
    main()
