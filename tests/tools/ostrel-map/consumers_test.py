#!/usr/bin/env python3
"""ostrel-map's files as the programs that people open them with read them.

GDAL's ogrinfo opens the GeoJSON, KML, GPX and CSV files and must find one
feature per record, with the record's values, hostile texts included;
xmllint must find the KML, GPX and SVG files well-formed. The expected values are
worked out here from the log lines themselves, not taken from ostrel-map.
Exits with 77 (skipped) when ogrinfo or xmllint is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from checker import Checker, tool_arguments

# The date may be ".." and the position empty: the program writes such fixes too.
RECORD = re.compile(r"^\{(?:(\d\d)\.(\d\d)\.(\d\d)|\.\.);(\d\d):(\d\d):(\d\d);"
                    r"(?:(\d+)(\d\d\.?\d*)([NS]);(\d+)(\d\d\.?\d*)([EW])|;)"
                    r"(?:;(-?\d+)(?:;([^;]*);([^;]*);([^;]*))?)?\}$")

# A log with texts that break hand-made escaping, in a file whose name does too.
HOSTILE_NAME = 'we<i>rd & "name", \'q\'.log'
HOSTILE_LOG = (b"Ostrel(UMTS: Net <&>)\r\n"
               b"{20.08.18;09:47:37;5251.0093N;00518.8170E;-85;<a&b>;\"q\",x;]]>\xe9}\r\n"
               b"{20.08.18;09:47:38;5251.0084N;00518.8149W;-120;26201;&#38;;'\x01'}\r\n"
               b"{..;00:03:46;;;-85;26201;4711;12345}\r\n")


def safe_text(raw):
    """What ostrel-map makes of an 8-bit text (valid UTF-8 kept, Latin-1 else,
    controls replaced); the cases used here need only the Latin-1 part."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
    return "".join("\ufffd" if (ord(c) < 32 and c != "\t") or c == "\x7f" else c for c in text)


def expected_records(paths):
    records = []
    for path in paths:
        with open(path, "rb") as f:
            for number, raw in enumerate(f.read().split(b"\n"), 1):
                line = raw.rstrip(b"\r").decode("latin-1")
                m = RECORD.match(line)
                if not m:
                    continue
                g = m.groups()
                lat = lon = time = None
                if g[6] is not None:
                    lat = int(g[6]) + float(g[7]) / 60
                    lon = int(g[9]) + float(g[10]) / 60
                    lat, lon = -lat if g[8] == "S" else lat, -lon if g[11] == "W" else lon
                if g[2] is not None:
                    year = int(g[2]) + (1900 if int(g[2]) >= 80 else 2000)
                    time = f"{year}-{g[1]}-{g[0]}T{g[3]}:{g[4]}:{g[5]}Z"
                records.append({
                    "file": safe_text(os.fsencode(path)),
                    "line": number,
                    "time": time,
                    "lat": lat,
                    "lon": lon,
                    "signal_dbm": g[12],
                    "plmn": None if g[13] is None else safe_text(g[13].encode("latin-1")),
                    "lac": None if g[14] is None else safe_text(g[14].encode("latin-1")),
                    "cid": None if g[15] is None else safe_text(g[15].encode("latin-1")),
                })
    return records


def ogr_features(path, layer=None, options=()):
    """The features that ogrinfo lists: their fields and point."""
    command = ["ogrinfo", "-ro", "-al", "-q", *options, path]
    out = subprocess.run(command, check=True, capture_output=True, text=True,
                         encoding="utf-8").stdout
    features, current = [], None
    for line in out.splitlines():
        m = re.match(r"^OGRFeature\((.*)\):\d+$", line)
        if m:
            current = {"layer": m.group(1), "fields": {}}
            features.append(current)
            continue
        m = re.match(r"^  (\S+) \(\w+\) = (.*)$", line)
        if m and current is not None:
            # An absent value is "(null)", or empty in a CSV file: both None.
            value = m.group(2)
            current["fields"][m.group(1)] = None if value in ("(null)", "") else value
            continue
        m = re.match(r"^  POINT \((\S+) (\S+)\)$", line)
        if m and current is not None:
            current["lon"], current["lat"] = float(m.group(1)), float(m.group(2))
    if layer is not None:
        features = [f for f in features if f["layer"] == layer]
    return features




def check_features(check, name, features, records, prefix=""):
    check.equal(f"{name}: feature count", len(features), len(records))
    for i, (feature, record) in enumerate(zip(features, records)):
        fields = feature["fields"]
        what = f"{name} feature {i}"
        check.near(what + " lon", feature.get("lon"), record["lon"])
        check.near(what + " lat", feature.get("lat"), record["lat"])
        check.equal(what + " file", fields.get(prefix + "file"), record["file"])
        check.equal(what + " line", fields.get(prefix + "line"), str(record["line"]))
        check.equal(what + " signal", fields.get(prefix + "signal_dbm"), record["signal_dbm"])
        for key in ("plmn", "lac", "cid"):
            check.equal(f"{what} {key}", fields.get(prefix + key), record[key] or None)
        if prefix == "":  # GPX keeps the time in its own field
            time = fields.get("time", fields.get("timestamp"))
            if time is not None:
                time = time.replace("/", "-").replace(" ", "T").replace("+00", "Z")
            check.equal(what + " time", time, record["time"])


def check_sample_drive(check, args, tmp):
    """The demo's drive as Ostrel logged it: the summary as checked by hand
    (kept beside the log), and the same record count in every format."""
    folder = os.path.join(args.data, "ostrel-map")
    log = os.path.join(folder, "sample-drive.log")
    formats = ("csv", "geojson", "gpx", "kml", "html", "svg")
    outputs = {ext: os.path.join(tmp, "drive." + ext) for ext in formats}
    for expected, extra in (("sample-drive.summary", []),
                            ("sample-drive-strict.summary", ["--thresholds", "-80,-88,-95,-100"])):
        command = [args.ostrel_map, log, *extra]
        for path in outputs.values():
            command += ["-o", path]
        run = subprocess.run(command, capture_output=True, text=True, encoding="utf-8")
        with open(os.path.join(folder, expected), encoding="utf-8") as f:
            check.equal(f"summary against {expected}", run.stdout, f.read())
    count = len(expected_records([log]))
    check.equal("sample drive: records", count, 211)
    counts = {
        "csv": len(ogr_features(outputs["csv"])),
        "geojson": len(ogr_features(outputs["geojson"])),
        "gpx": len(ogr_features(outputs["gpx"], layer="track_points")),
        "kml": len(ogr_features(outputs["kml"])),
    }
    with open(outputs["html"], encoding="utf-8") as f:
        page = f.read()
    counts["html"] = sum(int(n) for n in re.findall(r'<script>ostrelBlock\(\{"n":(\d+)', page))
    with open(outputs["svg"], encoding="utf-8") as f:
        counts["svg"] = f.read().count('<circle class="dot" ')
    check.equal("sample drive: records in each format", counts, {ext: count for ext in formats})


def main():
    args = tool_arguments(data=True)
    missing = [tool for tool in ("ogrinfo", "xmllint") if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (gdal-bin, libxml2-utils)")
        return 77

    check = Checker()
    with tempfile.TemporaryDirectory() as tmp:
        hostile = os.path.join(tmp, HOSTILE_NAME)
        with open(hostile, "wb") as f:
            f.write(HOSTILE_LOG)
        corpus = os.path.join(args.data, "nmea-corpus", "expected")
        inputs = [os.path.join(corpus, "bundg_zeus_9", "network.log"),
                  os.path.join(corpus, "ublox-8", "network.log"),
                  os.path.join(corpus, "GPSmap-76S", "gpsonly.log"),
                  os.path.join(corpus, "nmea-rtk", "default.log"),
                  hostile]
        records = expected_records(inputs)
        outputs = {ext: os.path.join(tmp, "map." + ext)
                   for ext in ("csv", "geojson", "gpx", "kml", "svg")}
        command = [args.ostrel_map, *inputs]
        for path in outputs.values():
            command += ["-o", path]
        run = subprocess.run(command, capture_output=True, text=True, encoding="utf-8")
        check.equal("exit status", run.returncode, 0)
        check.equal("records read", re.search(r"Records read: +(\d+)", run.stdout).group(1),
                    str(len(records)))

        # The plot names each run's file (the hostile one among them).
        for ext in ("gpx", "kml", "svg"):
            lint = subprocess.run(["xmllint", "--noout", outputs[ext]], capture_output=True,
                                  text=True)
            check.equal(f"xmllint {ext}", (lint.returncode, lint.stderr), (0, ""))

        check_features(check, "GeoJSON", ogr_features(outputs["geojson"]), records)
        # KML and GPX have no place for a record without a position.
        placed = [r for r in records if r["lat"] is not None]
        # KML: one layer (folder) per input, in the order given, named by
        # the file's base name, or with as many folders as tell it apart.
        check_features(check, "KML", ogr_features(outputs["kml"]), placed)
        check.equal("KML layers", list(dict.fromkeys(
            f["layer"] for f in ogr_features(outputs["kml"]))),
            ["network.log", "ublox-8/network.log", "default.log", HOSTILE_NAME])
        check_features(check, "GPX", ogr_features(outputs["gpx"], layer="track_points"), placed,
                       prefix="ostrel_")
        check_features(check, "CSV", ogr_features(
            outputs["csv"], options=["-oo", "X_POSSIBLE_NAMES=longitude",
                                     "-oo", "Y_POSSIBLE_NAMES=latitude"]), records)
        check_sample_drive(check, args, tmp)
    return check.exit_status(f"{len(records)} records in GeoJSON, KML, GPX and CSV as ogrinfo "
                             "reads them; the sample drive's summaries as expected, its records "
                             "in every format")


if __name__ == "__main__":
    sys.exit(main())
