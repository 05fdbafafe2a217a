#!/usr/bin/env python3
"""ostrel-map's --database against a real PostgreSQL with PostGIS, started
here in a temporary folder on a Unix socket (as the user "nobody" when run
as root), stopped at the end. The tables are read back with psql and with
GDAL's ogrinfo as a GIS client reads them, and held against the file
outputs of the same logs.

Exits with 77 (skipped) when PostgreSQL's server, PostGIS, psql or ogrinfo
is missing.
"""
import csv
import glob
import hashlib
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

from checker import Checker, tool_arguments

SKIPPED = 77


def server_programs():
    """The newest PostgreSQL whose server has PostGIS beside it."""
    for bin_dir in sorted(glob.glob("/usr/lib/postgresql/*/bin"), reverse=True):
        version = bin_dir.split("/")[-2]
        if (os.path.exists(os.path.join(bin_dir, "initdb")) and
                glob.glob(f"/usr/share/postgresql/{version}/extension/postgis.control")):
            return bin_dir
    return None


class Server:
    """A cluster of its own in `folder`, listening only on a socket there."""

    def __init__(self, bin_dir, folder):
        self.bin_dir = bin_dir
        self.folder = folder
        self.data = os.path.join(folder, "data")
        # Root may not run the server: it runs as nobody, in a folder of its own.
        self.as_user = []
        if os.geteuid() == 0:
            user = pwd.getpwnam("nobody")
            os.chown(folder, user.pw_uid, user.pw_gid)
            self.as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                            "--clear-groups", "--"]
        self.run_as("initdb", "-D", self.data, "-U", "ostrel", "--auth=trust",
                    "--encoding=UTF8", "--locale=C")
        self.run_as("pg_ctl", "-D", self.data, "-w", "-l", os.path.join(folder, "server.log"),
                    "-o", f"-k {folder} -c listen_addresses=''", "start")

    def run_as(self, program, *args):
        subprocess.run([*self.as_user, os.path.join(self.bin_dir, program), *args], check=True,
                       stdout=subprocess.DEVNULL, cwd=self.folder)

    def stop(self):
        subprocess.run([*self.as_user, os.path.join(self.bin_dir, "pg_ctl"), "-D", self.data,
                        "-w", "-m", "immediate", "stop"], stdout=subprocess.DEVNULL,
                       cwd=self.folder)

    def url(self, database):
        return f"host={self.folder} user=ostrel dbname={database}"

    def create(self, database):
        self.psql("postgres", f"CREATE DATABASE {database}")
        return self.url(database)

    def psql(self, database, sql):
        """The rows of `sql` as lists of texts."""
        out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1",
                              "-d", self.url(database), "-c", sql],
                             capture_output=True, text=True, check=True).stdout
        return [line.split("\t") for line in out.splitlines()]

    def value(self, database, sql):
        return self.psql(database, sql)[0][0]


def run(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True)


def grid_rows(path):
    """The grid CSV's rows by square name."""
    with open(path, newline="") as table:
        return {row["square"]: row for row in csv.DictReader(table)}


def check_import_matches_files(check, server, tool, data, folder):
    """The records, runs and grid figures in the database are those of the
    file outputs of the same logs, read with psql and with ogrinfo."""
    url = server.create("matches")
    logs = [os.path.join(data, "ostrel-map", name) for name in ("cells.log", "sample-drive.log")]
    table = os.path.join(folder, "files.csv")
    done = run(tool, *logs, "--database", url, "--label", "car 7", "--grid", "100", "-o", table)
    check.equal("import exit status", done.returncode, 0)
    check.equal("import lines", [line.split(": ")[-1].split(" as ")[0]
                                 for line in done.stderr.splitlines()],
                ["imported 12 records", "imported 211 records"])
    check.equal("records", server.value("matches", "SELECT count(*) FROM ostrel.records"), "223")
    check.equal("drives with label", server.psql(
        "matches", "SELECT file_name, label, records FROM ostrel.drives ORDER BY id"),
        [[logs[0], "car 7", "12"], [logs[1], "car 7", "211"]])
    files = grid_rows(os.path.join(folder, "files.grid.csv"))
    stored = {row[0]: row[1:] for row in server.psql(
        "matches", "SELECT square, records, runs, median_dbm, min_dbm, max_dbm, share_excellent,"
        " share_dead, share_no_service, cells_seen FROM ostrel.coverage")}
    check.equal("squares", sorted(stored), sorted(files))
    for square, row in files.items():
        got = stored.get(square)
        if got is None:
            continue
        expected_cells = len(row["cells"].split()) if row["cells"] else 0
        check.equal(f"{square} counts", got[0:2], [row["records"], row["runs"]])
        check.equal(f"{square} median, min, max",
                    [float(v) if v else None for v in got[2:5]],
                    [float(v) if v else None for v in
                     (row["median_dbm"], row["min_dbm"], row["max_dbm"])])
        # The CSV keeps four decimals.
        check.equal(f"{square} shares", [round(float(v), 4) for v in got[5:8]],
                    [float(row[k]) for k in
                     ("share_excellent", "share_dead", "share_no_service")])
        check.equal(f"{square} cells seen", int(got[8]), expected_cells)
    # A GIS client sees the layers with their geometries and the same counts.
    ogr = subprocess.run(["ogrinfo", "-ro", "-so", f"PG:{url}", "ostrel.coverage",
                          "ostrel.runs", "ostrel.records", "ostrel.coverage_weekly",
                          "ostrel.coverage_by_plmn"],
                         capture_output=True, text=True)
    check.equal("ogrinfo exit status", ogr.returncode, 0)
    counts = [line.split(": ")[1] for line in ogr.stdout.splitlines()
              if line.startswith("Feature Count")]
    weekly = server.value("matches", "SELECT count(*) FROM ostrel.coverage_weekly")
    plmn = server.value("matches", "SELECT count(*) FROM ostrel.coverage_by_plmn")
    runs = server.value("matches", "SELECT count(*) FROM ostrel.runs")
    check.equal("ogrinfo feature counts", counts, [str(len(files)), runs, "223", weekly, plmn])
    check.equal("geometry types", [line.split(": ")[1] for line in ogr.stdout.splitlines()
                                   if line.startswith("Geometry:")],
                ["Polygon", "Line String", "Point", "Polygon", "Polygon"])

    # Drawn from the database: the same grid and summary as from the files.
    drawn = os.path.join(folder, "drawn.csv")
    from_db = run(tool, "--database", url, "--grid", "100", "-o", drawn)
    check.equal("drawing exit status", (from_db.returncode, from_db.stderr), (0, ""))
    with open(os.path.join(folder, "files.grid.csv")) as a, \
            open(os.path.join(folder, "drawn.grid.csv")) as b:
        check.equal("grid drawn from the database", b.read(), a.read())
    from_files = run(tool, *logs)
    check.equal("summary drawn from the database", from_db.stdout, from_files.stdout)


def check_twice_and_grown(check, server, tool, data, folder):
    """A log imported again is skipped; one that grew adds only its new
    records, and the figures end as those of one import of the whole log."""
    url = server.create("grown")
    with open(os.path.join(data, "ostrel-map", "sample-drive.log"), "rb") as log:
        whole = log.read()
    path = os.path.join(folder, "growing.log")
    # Cut inside a line: the line being written waits for the next import.
    cut = whole.index(b"\n", len(whole) // 2) + 20
    with open(path, "wb") as log:
        log.write(whole[:cut])
    first = run(tool, path, "--database", url, "--grid", "100")
    check.equal("first part imported", first.returncode, 0)
    part_records = server.value("grown", "SELECT count(*) FROM ostrel.records")
    check.equal("content hash of the complete lines", server.value(
        "grown", "SELECT content_sha256 FROM ostrel.drives"),
        hashlib.sha256(whole[:whole.rindex(b"\n", 0, cut) + 1]).hexdigest())
    again = run(tool, path, "--database", url)
    # (The summary after it warns of the line still being written.)
    check.equal("imported twice", (again.returncode, again.stderr.splitlines()[0]),
                (0, f"ostrel-map: {path}: already imported as drive 1, skipped"))
    check.equal("records after the second import",
                server.value("grown", "SELECT count(*) FROM ostrel.records"), part_records)
    with open(path, "wb") as log:
        log.write(whole)
    grown = run(tool, path, "--database", url, "--label", "later")
    check.equal("grown import", grown.returncode, 0)
    check.equal("grown line says so", " grew; " in grown.stderr, True)
    check.equal("records after growing, drives",
                server.psql("grown", "SELECT count(*), count(DISTINCT drive_id), "
                            "count(DISTINCT line) FROM ostrel.records"), [["211", "1", "211"]])
    check.equal("content hash of the bytes imported", server.value(
        "grown", "SELECT content_sha256 FROM ostrel.drives"), hashlib.sha256(whole).hexdigest())
    check.equal("imports kept", server.psql(
        "grown", "SELECT from_byte = 0, to_byte, label FROM ostrel.imports ORDER BY id"),
        [["t", str(whole.rindex(b"\n", 0, cut) + 1), ""], ["f", str(len(whole)), "later"]])
    # The same log under another name is the same drive.
    copy = os.path.join(folder, "copy.log")
    shutil.copy(path, copy)
    check.equal("copy under another name skipped",
                "already imported as drive 1" in run(tool, copy, "--database", url).stderr, True)
    # The grid and runs as one import of the whole log makes them.
    whole_url = server.create("whole")
    run(tool, path, "--database", whole_url, "--grid", "100")
    figures = ("SELECT square, period, records, runs, median_dbm, min_dbm, max_dbm, "
               "share_good, cells_seen, last_time FROM ostrel.grid_cells ORDER BY 1, 2")
    check.equal("grid after growing", server.psql("grown", figures),
                server.psql("whole", figures))
    lines = "SELECT run, records, ST_AsText(geom) FROM ostrel.runs ORDER BY run"
    check.equal("runs after growing", server.psql("grown", lines), server.psql("whole", lines))

    # A log of a header line alone is no drive, or every log of the same
    # network would seem to have grown from it.
    headers_url = server.create("headers")
    run(tool, path, "--database", headers_url)
    header_only = os.path.join(folder, "header-only.log")
    with open(header_only, "wb") as log:
        log.write(whole[:whole.index(b"\n") + 1])
    check.equal("header line alone", run(tool, header_only, "--database", headers_url).stderr,
                f"ostrel-map: {header_only}: no record to import yet, skipped\n"
                f"ostrel-map: warning: {header_only} holds no record, only its header line "
                "(no fix while the program ran)\n")
    with open(header_only, "ab") as log:
        log.write(b"{17.05.24;09:00:00;4800.000N;01100.000E;-80}\r\n")
    check.equal("a log with the same header line is a drive of its own",
                run(tool, header_only, "--database", headers_url).stderr.split(" as drive")[0],
                f"ostrel-map: {header_only}: imported 1 record")


def check_failed_import_rolled_back(check, server, tool, data, folder):
    """A log whose import fails midway leaves nothing; the logs before it stay."""
    url = server.create("rollback")
    cells = os.path.join(data, "ostrel-map", "cells.log")
    sample = os.path.join(data, "ostrel-map", "sample-drive.log")
    # The server refuses the 100th record of any drive.
    server.psql("rollback", "SELECT 1")
    run(tool, cells, "--database", url)
    server.psql("rollback", """
        CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS
          $$ BEGIN RAISE EXCEPTION 'refused record %', NEW.line; END $$;
        CREATE TRIGGER refuse BEFORE INSERT ON ostrel.records
          FOR EACH ROW WHEN (NEW.line = 100) EXECUTE FUNCTION refuse()""")
    failed = run(tool, sample, "--database", url)
    check.equal("failed import", (failed.returncode, failed.stderr.count("\n")), (1, 1))
    check.equal("failure line", "refused record 100" in failed.stderr, True)
    state = ("SELECT (SELECT count(*) FROM ostrel.drives), (SELECT count(*) FROM ostrel.records),"
             " (SELECT count(*) FROM ostrel.runs), (SELECT sum(records) FROM ostrel.grid_cells"
             " WHERE period = 'all'), (SELECT count(*) FROM ostrel.imports)")
    check.equal("nothing of the failed log", server.psql("rollback", state),
                [["1", "12", "1", "12", "1"]])
    server.psql("rollback", "DROP TRIGGER refuse ON ostrel.records")
    check.equal("imported once the fault is gone",
                run(tool, sample, "--database", url).returncode, 0)
    check.equal("then all of it", server.psql("rollback", state)[0][:2], ["2", "223"])


def check_schema_versions(check, server, tool, data, folder):
    """An older schema is brought up to date with its drives kept; a newer
    one is refused with one line and left alone."""
    url = server.create("versions")
    cells = os.path.join(data, "ostrel-map", "cells.log")
    sample = os.path.join(data, "ostrel-map", "sample-drive.log")
    run(tool, cells, "--database", url)
    # Back to the first version's layout: no radio columns, no imports
    # table, no views.
    server.psql("versions", """
        DROP VIEW ostrel.coverage_by_technology, ostrel.coverage_by_plmn, ostrel.dead_spots,
          ostrel.coverage_latest, ostrel.coverage_weekly, ostrel.coverage;
        DROP TABLE ostrel.imports;
        ALTER TABLE ostrel.records DROP COLUMN technology, DROP COLUMN rsrp, DROP COLUMN rsrq,
          DROP COLUMN sinr, DROP COLUMN rscp, DROP COLUMN ecio, DROP COLUMN rssi,
          DROP COLUMN pci, DROP COLUMN channel, DROP COLUMN band;
        UPDATE ostrel.schema_version SET version = 1""")
    migrated = run(tool, sample, "--database", url)
    check.equal("import into the older schema", migrated.returncode, 0)
    check.equal("version after", server.value("versions", "SELECT version FROM ostrel.schema_version"), "2")
    check.equal("imports of the old and the new drive", server.psql(
        "versions", "SELECT drive_id, records FROM ostrel.imports ORDER BY drive_id"),
        [["1", "12"], ["2", "211"]])
    check.equal("radio column there", server.value(
        "versions", "SELECT count(*) FROM ostrel.records WHERE technology IS NULL"), "223")
    check.equal("views there", server.value(
        "versions", "SELECT count(*) FROM ostrel.coverage_latest") != "0", True)

    server.psql("versions", "UPDATE ostrel.schema_version SET version = 3")
    for args in ([sample], []):
        refused = run(tool, *args, "--database", url)
        check.equal(f"newer schema refused {args}", (refused.returncode, refused.stderr),
                    (1, "ostrel-map: error: the database's schema is version 3, newer than this "
                        "ostrel-map's 2: use a newer ostrel-map\n"))
    check.equal("newer schema left alone",
                server.value("versions", "SELECT count(*) FROM ostrel.imports"), "2")


def check_drawing_from_an_empty_database(check, server, tool, data, folder):
    """Drawing reads: a database without drives is said so and left empty."""
    url = server.create("empty")
    done = run(tool, "--database", url, "-o", os.path.join(folder, "empty.html"))
    check.equal("drawing from an empty database", (done.returncode, done.stderr),
                (1, "ostrel-map: error: the database holds no drives: import logs into it "
                    "first\n"))
    check.equal("nothing made in it", server.value(
        "empty", "SELECT count(*) FROM pg_namespace WHERE nspname = 'ostrel'"), "0")


def check_connection_refused(check, server, tool, data, folder):
    """An unreachable server: one line, exit status 1, the password never shown."""
    cells = os.path.join(data, "ostrel-map", "cells.log")
    missing = os.path.join(folder, "none")
    for url in (f"host={missing} dbname=x user=u password=Secret-99",
                f"postgresql://u:Secret-99@/x?host={missing}",
                f"host={server.folder} dbname=nosuchdb user=ostrel password=Secret-99"):
        for args in ([cells], []):
            done = run(tool, *args, "--database", url)
            check.equal(f"refused {url.split()[0]} {args}: status and lines",
                        (done.returncode, done.stderr.count("\n"), done.stdout), (1, 1, ""))
            check.equal(f"refused {url.split()[0]}: line", done.stderr.startswith(
                "ostrel-map: error: cannot reach the database: "), True)
            check.equal(f"refused {url.split()[0]}: password shown", "Secret-99" in done.stderr,
                        False)


def main():
    args = tool_arguments(data=True)
    bin_dir = server_programs()
    missing = [name for name in ("psql", "ogrinfo", "setpriv") if not shutil.which(name)]
    if not bin_dir or missing:
        print("skipped: needs PostgreSQL's server with PostGIS (postgresql, "
              f"postgresql-15-postgis-3), psql and ogrinfo; missing {missing or 'the server'}")
        return SKIPPED
    tool = os.path.abspath(args.ostrel_map)
    check = Checker()
    with tempfile.TemporaryDirectory(prefix="ostrel-pg-") as folder:
        os.chmod(folder, 0o755)
        server_folder = os.path.join(folder, "server")
        os.mkdir(server_folder)
        server = Server(bin_dir, server_folder)
        work = os.path.join(folder, "work")
        os.mkdir(work)
        try:
            for test in (check_import_matches_files, check_twice_and_grown,
                         check_failed_import_rolled_back, check_schema_versions,
                         check_drawing_from_an_empty_database, check_connection_refused):
                test(check, server, tool, args.data, work)
        finally:
            server.stop()
    return check.exit_status("import, grown logs, rollback, schema versions, drawing, refusals")


if __name__ == "__main__":
    sys.exit(main())
