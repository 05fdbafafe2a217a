#!/usr/bin/env python3
"""ostrel-map's files for GIS tools and open cell databases, read by the
programs that take them: GDAL's ogrinfo (GeoPackage, CSV with .csvt, the
grid in GeoJSON, KML and CSV), sqlite3 (the GeoPackage's header values and
integrity) and a JSON schema written from Ichnaea's documentation of
geosubmit v2 (tests/data/ostrel-map/geosubmit-v2.schema.json).

The log below is small enough to work out every figure by hand. Exits with
77 (skipped) when ogrinfo, sqlite3 or Python's jsonschema is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from checker import Checker, tool_arguments

# Run 1: three records in one 100 m square, then one without service and
# one with LAC 0, each in a square of its own (about 1.85 km apart). Run 2
# (the clock steps back) adds two records to the first square.
LOG = (b"Ostrel(GPRS: Net)\r\n"
       b"{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}\r\n"
       b"{17.05.24;08:00:01;4800.001N;01100.001E;-100;26201;100;1002}\r\n"
       b"{17.05.24;08:00:02;4800.002N;01100.002E;-90;26201;100;1001}\r\n"
       b"{17.05.24;08:00:03;4801.000N;01100.000E;0;26201;100;1001}\r\n"
       b"{17.05.24;08:00:04;4802.000N;01100.000E;-95;26201;0;1001}\r\n"
       b"{17.05.24;07:00:00;4800.001N;01100.000E;-70;26202;07;8}\r\n"
       b"{17.05.24;07:00:01;4800.001N;01100.000E;-110;26202;07;8}\r\n")
RECORDS = 7
# The first square, by hand: records -80 -100 -90 -70 -110 over two runs.
BUSY = {"records": "5", "runs": "2", "single": "0", "median_dbm": "-90", "min_dbm": "-110",
        "max_dbm": "-70", "share_excellent": "0.4", "share_dead": "0.2",
        "cells": "26201/100/1001 26201/100/1002 26202/07/8",
        "last_time": "2024/05/17 08:00:02"}
# The squares' MGRS references at 100 m (32n 649187.87 5318235.61 for the
# first record, 649139.80 5320087.93 and 649091.71 5321940.25 for the
# others, by gdaltransform).
SQUARES = ["32UPU490219", "32UPU491182", "32UPU491200"]




def ogr(*args):
    return subprocess.run(["ogrinfo", "-ro", *args], capture_output=True, text=True,
                          check=True).stdout


def feature_counts(path):
    text = ogr("-al", "-so", path)
    return {m.group(1): int(m.group(2))
            for m in re.finditer(r"Layer name: (.*)\n(?:.*\n)*?Feature Count: (\d+)", text)}


def field_types(path):
    """The fields and their types as ogrinfo gives them for the only layer."""
    return dict(re.findall(r"^(\w+): (\S+) \(", ogr("-al", "-so", path), re.M))


def first_feature(path, *args):
    """The first feature's fields and geometry as ogrinfo prints them."""
    text = ogr("-q", path, *(args if args and not args[0].startswith("-") else ["-al", *args]))
    block = text.split("OGRFeature(")[1]
    fields = dict(re.findall(r"^  (\w+) \(.+\) = (.*)$", block, re.M))
    geometry = re.search(r"^  ((?:POINT|LINESTRING|POLYGON).*)$", block, re.M)
    return fields, geometry.group(1) if geometry else None


def check_geopackage(check, tool, log, tmp):
    gpkg = os.path.join(tmp, "drive.gpkg")
    run = subprocess.run([tool, log, "-o", gpkg, "--grid", "100"], capture_output=True, text=True)
    check.equal("gpkg: status", (run.returncode, run.stderr), (0, ""))
    pragmas = subprocess.run(["sqlite3", gpkg, "PRAGMA application_id; PRAGMA user_version; "
                              "PRAGMA integrity_check;"], capture_output=True, text=True)
    check.equal("gpkg: application_id, user_version, integrity", pragmas.stdout.split(),
                [str(0x47504B47), "10300", "ok"])
    check.equal("gpkg: layers and features", feature_counts(gpkg),
                {"points": RECORDS, "runs": 2, "grid": 3})
    fields, geometry = first_feature(gpkg, "points")
    check.equal("gpkg: first point", (geometry, fields.get("signal_dbm"), fields.get("time")),
                ("POINT (11 48)", "-80", "2024/05/17 08:00:00+00"))
    fields, geometry = first_feature(gpkg, "runs")
    check.equal("gpkg: first run", (fields.get("records"), geometry.count(",") + 1), ("5", 5))
    fields, geometry = first_feature(gpkg, "grid", "-where", "records = 5")
    busy = {k: fields.get(k, "").replace("+00", "") for k in BUSY}
    check.equal("gpkg: the busy square's figures", busy, BUSY)
    check.equal("gpkg: a square", (fields.get("square"), geometry.startswith("POLYGON ((") and
                                   geometry.count(",") == 4), (SQUARES[1], True))
    fields, _ = first_feature(gpkg, "grid", "-where", "records = 1")
    check.equal("gpkg: a square of one record", fields.get("single"), "1")
    # No service (line 5, 0 dBm) is no value: NULL, and not in the mean.
    values = subprocess.run(["sqlite3", gpkg, "SELECT quote(signal_dbm), signal_class FROM points "
                             "WHERE line = 5; SELECT round(avg(signal_dbm), 4) FROM points;"],
                            capture_output=True, text=True).stdout.split()
    check.equal("gpkg: no service is NULL, and the mean is of measurements",
                values, ["NULL|no_service", "-90.8333"])
    # Each layer has GDAL's spatial index: the extension declared, the
    # R-tree filled (a search through it finds the points near 48.0 N and
    # the busy square), and GDAL finds it.
    index = subprocess.run(["sqlite3", gpkg, "SELECT table_name || '.' || column_name || ' ' || "
                            "extension_name || ' ' || scope FROM gpkg_extensions ORDER BY 1; "
                            "SELECT count(*) FROM rtree_points_geom WHERE maxy < 48.01; "
                            "SELECT count(*) FROM rtree_grid_geom WHERE minx <= 11.00001 AND "
                            "maxx >= 11.00001 AND miny <= 48.00001 AND maxy >= 48.00001; "
                            "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                            "name LIKE 'rtree_%'"], capture_output=True, text=True)
    check.equal("gpkg: the spatial indexes", index.stdout.splitlines(),
                ["grid.geom gpkg_rtree_index write-only", "points.geom gpkg_rtree_index write-only",
                 "runs.geom gpkg_rtree_index write-only", "5", "1", "18"])
    has_index = [ogr(gpkg, "-sql", f"SELECT HasSpatialIndex('{t}', 'geom')")
                 for t in ("points", "runs", "grid")]
    check.equal("gpkg: GDAL sees the spatial indexes",
                [re.search(r"= (\d)", text).group(1) for text in has_index], ["1", "1", "1"])
    validator = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py"
    if os.path.exists(validator):
        valid = subprocess.run(["/usr/bin/python3", validator, gpkg], capture_output=True,
                               text=True)
        check.equal("gpkg: GDAL's validator", (valid.returncode, valid.stdout + valid.stderr),
                    (0, ""))


def check_csv(check, tool, log, tmp):
    """With ";" and GDAL's types beside it, ogrinfo finds typed columns and
    points without being told the geometry column or the separator."""
    csv = os.path.join(tmp, "drive.csv")
    run = subprocess.run([tool, log, "-o", csv, "--csv-separator", ";", "--grid", "100"],
                         capture_output=True, text=True)
    check.equal("csv: status", run.returncode, 0)
    with open(csv, encoding="utf-8") as f:
        check.equal("csv: header", f.readline().rstrip("\r\n"),
                    "time;latitude;longitude;signal_dbm;signal_class;plmn;lac;cid;run;file;line;wkt")
    types = field_types(csv)
    check.equal("csv: types", {k: types.get(k) for k in
                               ("time", "latitude", "signal_dbm", "plmn", "run", "line")},
                {"time": "DateTime", "latitude": "Real", "signal_dbm": "Integer",
                 "plmn": "String", "run": "Integer", "line": "Integer"})
    fields, geometry = first_feature(csv)
    check.equal("csv: first point", (geometry, fields.get("latitude")), ("POINT (11 48)", "48"))
    fields, _ = first_feature(csv, "-where", "line = 5")
    check.equal("csv: no service is no value", (fields.get("signal_dbm"),
                                                fields.get("signal_class")), (None, "no_service"))
    grid = os.path.join(tmp, "drive.grid.csv")
    check.equal("grid csv: squares", list(feature_counts(grid).values()), [3])
    fields, geometry = first_feature(grid, "-where", "records = 5")
    check.equal("grid csv: the busy square", (fields.get("square"), fields.get("median_dbm"),
                                              fields.get("runs"), geometry.startswith("POLYGON")),
                (SQUARES[1], "-90", "2", True))


def check_grid_beside_points(check, tool, log, tmp):
    geojson = os.path.join(tmp, "drive.geojson")
    kml = os.path.join(tmp, "drive.kml")
    run = subprocess.run([tool, log, "-o", geojson, "-o", kml, "--grid", "100"],
                         capture_output=True, text=True)
    check.equal("grid: status", run.returncode, 0)
    with open(geojson, encoding="utf-8") as f:
        features = json.load(f)["features"]
    grid = [f["properties"] for f in features if f["properties"].get("kind") == "grid"]
    check.equal("geojson: points and squares", (len(features) - len(grid), len(grid)),
                (RECORDS, 3))
    check.equal("geojson: records in the squares", sorted(g["records"] for g in grid), [1, 1, 5])
    check.equal("geojson: single squares", sorted(g["single"] for g in grid), [False, True, True])
    check.equal("geojson: the squares' names", sorted(g["square"] for g in grid), SQUARES)
    check.equal("geojson: ogrinfo", list(feature_counts(geojson).values()), [RECORDS + 3])
    no_service = [f["properties"] for f in features if f["properties"].get("line") == 5]
    check.equal("geojson: no service is null", [(p["signal_dbm"], p["signal_class"])
                                                 for p in no_service], [(None, "no_service")])
    kml_counts = feature_counts(kml)
    check.equal("kml: the grid's folder", kml_counts.get("grid"), 3)
    with open(kml, encoding="utf-8") as f:
        names = re.findall(r'<Data name="square">\s*<value>([^<]*)</value>', f.read())
    check.equal("kml: the squares' names", sorted(names), SQUARES)


def squares_of(geojson):
    with open(geojson, encoding="utf-8") as f:
        return {f["properties"]["square"]: f["geometry"]["coordinates"]
                for f in json.load(f)["features"] if f["properties"].get("kind") == "grid"}


def check_grids_line_up(check, tool, log, tmp):
    """Two runs on different logs, one that starts in New Zealand: the
    squares they share have the same names and corners, so grids merge."""
    other = os.path.join(tmp, "other.log")
    with open(other, "wb") as f:
        f.write(b"{17.05.24;09:00:00;4117.190S;17446.572E;-80}\r\n"
                b"{17.05.24;09:30:00;4800.002N;01100.001E;-85}\r\n"
                b"{17.05.24;09:30:10;4801.000N;01100.001E;-85}\r\n"
                b"{17.05.24;09:30:20;4759.000N;01100.000E;-85}\r\n")
    mine, theirs = (os.path.join(tmp, name + ".geojson") for name in ("mine", "theirs"))
    for source, target in ((log, mine), (other, theirs)):
        run = subprocess.run([tool, source, "-o", target, "--grid", "100"], capture_output=True,
                             text=True)
        check.equal(f"line up: status for {source}", (run.returncode, run.stderr), (0, ""))
    mine, theirs = squares_of(mine), squares_of(theirs)
    shared = sorted(set(mine) & set(theirs))
    check.equal("line up: the shared squares", shared, SQUARES[1:])
    check.equal("line up: their corners", [theirs[name] for name in shared],
                [mine[name] for name in shared])
    check.equal("line up: New Zealand's square", "60GUV137270" in theirs, True)


def check_cell_databases(check, tool, log, tmp, schema_path):
    import jsonschema
    ocid = os.path.join(tmp, "cells.ocid.csv")
    geosubmit = os.path.join(tmp, "cells.geosubmit.json")
    run = subprocess.run([tool, log, "-o", ocid, "-o", geosubmit], capture_output=True, text=True)
    check.equal("cells: status", run.returncode, 0)
    note = "2 of 7 records left out: 1 with a LAC outside 1 to 65533, 1 without service (0 dBm)"
    check.equal("cells: what was left out", run.stderr.splitlines(),
                [f"ostrel-map: {ocid}: {note}", f"ostrel-map: {geosubmit}: {note}"])
    with open(ocid, encoding="utf-8", newline="") as f:
        rows = f.read().split("\r\n")
    check.equal("ocid: header", rows[0],
                "mcc,mnc,lac,cellid,lon,lat,signal,measured_at,rating,speed,direction,act")
    check.equal("ocid: rows", len([r for r in rows[1:] if r]), 5)
    check.equal("ocid: a row of run 2", rows[4],
                "262,02,7,8,11.0000000,48.0000167,-70,1715929200000,,,,GSM")
    with open(geosubmit, encoding="utf-8") as f:
        body = json.load(f)
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    errors = [e.message for e in jsonschema.Draft202012Validator(schema).iter_errors(body)]
    check.equal("geosubmit: against the schema", errors, [])
    check.equal("geosubmit: items", len(body["items"]), 5)
    # A body that breaks the rules must fail, or the check above proves nothing.
    body["items"][0]["cellTowers"][0]["radioType"] = "GSM"
    check.equal("geosubmit: the schema catches a fault",
                jsonschema.Draft202012Validator(schema).is_valid(body), False)


# As the program writes records for RMC sentences without a date ("..") or
# a position (both columns empty): kept, and each file leaves out what it
# lacks. Lines 3 and 4 have no position, lines 3 and 5 no date.
PARTIAL_LOG = (b"Ostrel(GPRS: Net)\r\n"
               b"{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}\r\n"
               b"{17.05.24;08:00:01;;;-85;26201;100;1001}\r\n"
               b"{..;00:03:46;;;-90;26201;100;1001}\r\n"
               b"{..;00:10:53;4800.001N;01100.001E;-95;26201;100;1001}\r\n"
               b"{17.05.24;08:00:04;4800.002N;01100.002E;-100;26201;100;1001}\r\n")


def check_without_time_or_position(check, tool, tmp):
    log = os.path.join(tmp, "partial.log")
    with open(log, "wb") as f:
        f.write(PARTIAL_LOG)
    gpkg = os.path.join(tmp, "partial.gpkg")
    csv = os.path.join(tmp, "partial.csv")
    ocid = os.path.join(tmp, "partial.ocid.csv")
    run = subprocess.run([tool, log, "-o", gpkg, "-o", csv, "-o", ocid, "--grid", "100"],
                         capture_output=True, text=True)
    check.equal("partial: status", run.returncode, 0)
    check.equal("partial: cells left out", run.stderr.splitlines(),
                [f"ostrel-map: {ocid}: 3 of 5 records left out: 2 without a position, "
                 "1 without a date"])
    # Every record a row of the points layer; without a position its
    # geometry is NULL, without a date its time.
    check.equal("partial gpkg: layers and features", feature_counts(gpkg),
                {"points": 5, "runs": 1, "grid": 1})
    rows = []
    for line in range(2, 7):
        fields, geometry = first_feature(gpkg, "points", "-where", f"line = {line}")
        rows.append((geometry is not None, fields.get("time") != "(null)"))
    check.equal("partial gpkg: (geometry, time) of each point", rows,
                [(True, True), (False, True), (False, False), (True, False), (True, True)])
    fields, geometry = first_feature(gpkg, "runs")
    check.equal("partial gpkg: the run's line", (fields.get("records"), geometry.count(",") + 1,
                                                 fields.get("start_time"), fields.get("end_time")),
                ("3", 3, "2024/05/17 08:00:00+00", "2024/05/17 08:00:04+00"))
    fields, _ = first_feature(gpkg, "grid")
    check.equal("partial gpkg: the square", (fields.get("records"), fields.get("last_time")),
                ("3", "2024/05/17 08:00:04+00"))
    validator = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py"
    if os.path.exists(validator):
        valid = subprocess.run(["/usr/bin/python3", validator, gpkg], capture_output=True,
                               text=True)
        check.equal("partial gpkg: GDAL's validator",
                    (valid.returncode, valid.stdout + valid.stderr), (0, ""))
    # The CSV's empty cells: no point and no value (unset) to GDAL.
    check.equal("partial csv: rows", list(feature_counts(csv).values()), [5])
    fields, geometry = first_feature(csv, "-where", "line = 3")
    check.equal("partial csv: a row without a position",
                (geometry, fields.get("latitude"), fields.get("signal_dbm")),
                (None, None, "-85"))
    fields, geometry = first_feature(csv, "-where", "line = 5")
    check.equal("partial csv: a row without a date", (geometry, fields.get("time")),
                ("POINT (11.0000167 48.0000167)", None))


def check_bidirectional_controls(check, tool, tmp):
    """A right-to-left override (U+202E) in a log's cell texts would turn
    round what a GIS tool's table shows after it: the CSV and the GeoPackage
    carry U+FFFD in its place."""
    log = os.path.join(tmp, "bidi.log")
    with open(log, "wb") as f:
        f.write("Ostrel(GPRS: Net)\r\n"
                "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;1\u202e00;1001}\r\n"
                .encode("utf-8"))
    csv = os.path.join(tmp, "bidi.csv")
    gpkg = os.path.join(tmp, "bidi.gpkg")
    run = subprocess.run([tool, log, "-o", csv, "-o", gpkg], capture_output=True, text=True)
    check.equal("bidi: status", run.returncode, 0)
    fields, _ = first_feature(csv)
    stored = subprocess.run(["sqlite3", gpkg, "SELECT lac FROM points"], capture_output=True,
                            text=True).stdout.strip()
    check.equal("bidi: the LAC in the CSV and the GeoPackage", (fields.get("lac"), stored),
                ("1\ufffd00", "1\ufffd00"))


RADIO_COLUMNS = (
    "time,technology,mcc,mnc,area_code,cell_id,pci,channel,band,gsm_rssi,gsm_error_rate,"
    "umts_rssi,umts_rscp,umts_ecio,umts_error_rate,lte_rssi,lte_rsrq,lte_rsrp,lte_snr,"
    "lte_error_rate,nr5g_rsrq,nr5g_rsrp,nr5g_snr,nr5g_error_rate,quality,state,published"
).split(",")


def technology_drive(tmp):
    """A drive of 36 records that goes from UMTS to LTE to 5G NSA, with its
    radio log (a line every two seconds, the LTE cells' ECI above 16 bits,
    MNC "03" with its leading zero)."""
    start = 1715932800  # 2024-05-17T08:00:00Z
    log = [b"Ostrel(UMTS: Test Net)\r\n"]
    radio = [",".join(RADIO_COLUMNS).encode() + b"\r\n"]
    for i in range(36):
        dbm = -80 - i
        log.append(b"{17.05.24;08:00:%02d;48%02d.000N;01100.000E;%d}\r\n" % (i, i, dbm))
        if i % 2:
            continue
        fields = {"mcc": "262", "mnc": "03", "area_code": 40961, "state": "connected"}
        if i < 12:
            fields.update(technology="umts", cell_id=4660, umts_rscp=dbm, umts_ecio=-7.5)
        elif i < 24:
            fields.update(technology="lte", cell_id=6950412, pci=301, channel=6300, band=20,
                          lte_rsrp=dbm, lte_rsrq=-10.5, lte_snr=12)
        else:
            fields.update(technology="lte+nr5g", cell_id=6950413, pci=302, lte_rsrp=dbm,
                          lte_rsrq=-11, nr5g_rsrp=dbm + 5, nr5g_snr=8.5)
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(start + i)) + ".000Z"
        fields["time"] = stamp
        radio.append(",".join(str(fields.get(n, "")) for n in RADIO_COLUMNS).encode() + b"\r\n")
    drive, radio_log = os.path.join(tmp, "tech.log"), os.path.join(tmp, "tech.radio.csv")
    with open(drive, "wb") as f:
        f.write(b"".join(log))
    with open(radio_log, "wb") as f:
        f.write(b"".join(radio))
    return drive, radio_log


def check_radio_columns(check, tool, tmp, schema_path):
    """The joined radio columns as GDAL, SQLite and geosubmit's schema take
    them, on a drive that changes technology."""
    import jsonschema
    drive, radio_log = technology_drive(tmp)
    outputs = {ext: os.path.join(tmp, "tech." + ext)
               for ext in ("csv", "gpkg", "geojson", "ocid.csv", "geosubmit.json")}
    args = [tool, drive, radio_log]
    for path in outputs.values():
        args += ["-o", path]
    run = subprocess.run(args, capture_output=True, text=True)
    check.equal("radio columns: status", run.returncode, 0)
    # GeoJSON has no declared types: GDAL takes the narrowest that holds
    # the values, so a cell id is an Integer there.
    for ext, cell_type in (("csv", "Integer64"), ("gpkg", "Integer64"), ("geojson", "Integer")):
        types = field_types(outputs[ext])
        check.equal(f"radio columns: {ext} types",
                    [types.get(n) for n in ("technology", "mnc", "cell_id", "lte_rsrp", "doubt")],
                    ["String", "String", cell_type, "Real", "String"])
    rows = subprocess.run(
        ["sqlite3", outputs["gpkg"], "SELECT technology, mnc, cell_id, typeof(cell_id), "
         "umts_rscp, lte_rsrp, typeof(lte_rsrp), lte_rsrq, nr5g_rsrp, pci "
         "FROM points WHERE line IN (2, 20, 32) ORDER BY line"],
        capture_output=True, text=True, check=True).stdout.splitlines()
    check.equal("radio columns: gpkg rows by technology", rows, [
        "umts|03|4660|integer|-80.0||null|||",
        "lte|03|6950412|integer||-98.0|real|-10.5||301",
        "lte+nr5g|03|6950413|integer||-110.0|real|-11.0|-105.0|302"])
    fields, _ = first_feature(outputs["csv"], "-where", "line = 20")
    check.equal("radio columns: csv row", [fields.get(n) for n in ("technology", "cell_id",
                                                                   "lte_rsrq", "umts_rscp")],
                ["lte", "6950412", "-10.5", None])
    with open(outputs["ocid.csv"], encoding="utf-8", newline="") as f:
        acts = [row.split(",")[-1] for row in f.read().split("\r\n")[1:] if row]
    check.equal("radio columns: ocid act per technology",
                [acts.count(a) for a in ("UMTS", "LTE")], [12, 24])
    with open(outputs["geosubmit.json"], encoding="utf-8") as f:
        body = json.load(f)
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    errors = [e.message for e in jsonschema.Draft202012Validator(schema).iter_errors(body)]
    check.equal("radio columns: geosubmit against the schema", errors, [])
    towers = [item["cellTowers"][0] for item in body["items"]]
    check.equal("radio columns: geosubmit radio types",
                sorted({t["radioType"] for t in towers}), ["lte", "wcdma"])
    check.equal("radio columns: geosubmit LTE cell", [
        (t["cellId"], t.get("primaryScramblingCode"), t["signalStrength"])
        for t in towers if t["radioType"] == "lte"][0], (6950412, 301, -92))


def main():
    args = tool_arguments(data=True)
    missing = [tool for tool in ("ogrinfo", "sqlite3") if shutil.which(tool) is None]
    try:
        import jsonschema  # noqa: F401
    except ImportError:
        missing.append("jsonschema")
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (gdal-bin, sqlite3, "
              "python3-jsonschema)")
        return 77
    check = Checker()
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "drive.log")
        with open(log, "wb") as f:
            f.write(LOG)
        check_geopackage(check, args.ostrel_map, log, tmp)
        check_csv(check, args.ostrel_map, log, tmp)
        check_grid_beside_points(check, args.ostrel_map, log, tmp)
        check_grids_line_up(check, args.ostrel_map, log, tmp)
        check_cell_databases(check, args.ostrel_map, log, tmp,
                             os.path.join(args.data, "ostrel-map", "geosubmit-v2.schema.json"))
        check_without_time_or_position(check, args.ostrel_map, tmp)
        check_bidirectional_controls(check, args.ostrel_map, tmp)
        check_radio_columns(check, args.ostrel_map, tmp,
                            os.path.join(args.data, "ostrel-map", "geosubmit-v2.schema.json"))
    return check.exit_status("GeoPackage, CSV with types, the grid and the cell database files as "
                             "their readers take them")


if __name__ == "__main__":
    sys.exit(main())
