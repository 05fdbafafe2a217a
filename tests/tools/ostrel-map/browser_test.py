#!/usr/bin/env python3
"""ostrel-map's HTML page and SVG plot as headless Chromium shows them.

The page is loaded with the network off (a network namespace of its own, or,
where none can be made, a proxy that goes nowhere): it must run without a
script error, draw one marker per record, and a screenshot must hold each
signal class's colour; the plot's screenshot must too. Exits with 77
(skipped) when Chromium is missing.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# The class colours, as every format writes them.
COLOURS = {
    "excellent": (0x1A, 0x98, 0x50),
    "good": (0x91, 0xCF, 0x60),
    "fair": (0xFE, 0xE0, 0x8B),
    "poor": (0xFC, 0x8D, 0x59),
    "dead": (0xD7, 0x30, 0x27),
    "unknown": (0x80, 0x80, 0x80),
}


def drive_logs(folder):
    """A UMTS log with a stretch in every class, and a GPS-only log."""
    lines = ["Ostrel(UMTS: Test Net)"]
    signals = [-80] * 4 + [-90] * 4 + [-100] * 4 + [-110] * 4 + [-120] * 4
    for i, signal in enumerate(signals):
        lines.append(f"{{20.08.18;09:{i:02d}:00;5251.{i * 40:04d}N;00518.0000E;{signal};26201;4711;1}}")
    umts = os.path.join(folder, "umts.log")
    with open(umts, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    gps = os.path.join(folder, "gps.log")
    with open(gps, "w", newline="\r\n") as f:
        f.write("Ostrel(GPS only)\n")
        for i in range(4):
            f.write(f"{{20.08.18;10:{i:02d}:00;5251.{i * 40:04d}N;00519.0000E}}\n")
    return [umts, gps], len(signals) + 4


def png_pixels(path, rows=None):
    """The RGB values of an 8-bit, non-interlaced PNG (colour type 2 or 6),
    of the rows in `rows` (a range) or of all."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    previous = bytearray(stride)
    pixels = set()
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        if rows is None or y in rows:
            for x in range(0, stride, step):
                pixels.add(tuple(line[x:x + 3]))
        previous = line
    return pixels


def chromium(*args):
    command = ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
               "--hide-scrollbars", *args]
    offline = ["unshare", "-n"] + command
    run = subprocess.run(offline, capture_output=True, text=True, timeout=120)
    if run.returncode != 0 and "unshare" in run.stderr:
        # No network namespace to be had: a proxy that reaches nothing.
        run = subprocess.run(command + ["--proxy-server=http://127.0.0.1:9",
                                        "--proxy-bypass-list=<-loopback>"],
                             capture_output=True, text=True, timeout=120)
    return run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrel-map", required=True)
    args = parser.parse_args()
    if shutil.which("chromium") is None:
        print("skipped: chromium not installed")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        inputs, count = drive_logs(tmp)
        page, plot = os.path.join(tmp, "map.html"), os.path.join(tmp, "plot.svg")
        run = subprocess.run([args.ostrel_map, *inputs, "-o", page, "-o", plot],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr)
            return 1

        dom = chromium("--dump-dom", "file://" + page).stdout
        error = re.search(r'data-script-error="([^"]*)"', dom)
        if error:
            failures.append(f"script error on the page: {error.group(1)}")
        drawn = re.search(r'data-points="(\d+)"', dom)
        if not drawn or int(drawn.group(1)) != count:
            failures.append(f"page drew {drawn.group(1) if drawn else 'no'} points, not {count}")

        # With --grid the squares are a layer of their own: as many drawn as
        # the GeoJSON written in the same run holds.
        gridded, squares = os.path.join(tmp, "grid.html"), os.path.join(tmp, "grid.geojson")
        subprocess.run([args.ostrel_map, *inputs, "-o", gridded, "-o", squares, "--grid", "200"],
                       capture_output=True, check=True)
        with open(squares, encoding="utf-8") as f:
            expected = sum(1 for feature in json.load(f)["features"]
                           if feature["properties"].get("kind") == "grid")
        dom = chromium("--dump-dom", "file://" + gridded).stdout
        error = re.search(r'data-script-error="([^"]*)"', dom)
        if error:
            failures.append(f"script error on the page with the grid: {error.group(1)}")
        drawn = re.search(r'data-grid="(\d+)"', dom)
        if not drawn or int(drawn.group(1)) != expected or expected == 0:
            failures.append(f"page drew {drawn.group(1) if drawn else 'no'} squares, "
                            f"not {expected}")

        # The page's legend shows every colour too: only the map's rows count
        # (below the heading, within the map's 70 % of the window's height).
        for name, target, size, rows in (("page", page, "1000,800", range(50, 550)),
                                         ("plot", plot, "1000,420", None)):
            shot = os.path.join(tmp, name + ".png")
            chromium(f"--window-size={size}", f"--screenshot={shot}", "file://" + target)
            if not os.path.exists(shot):
                failures.append(f"no screenshot of the {name}")
                continue
            pixels = png_pixels(shot, rows)
            for cls, colour in COLOURS.items():
                if colour not in pixels:
                    failures.append(f"the {name}'s screenshot has no {cls} marker ({colour})")
    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print(f"ok: {count} markers, no script error, every class's colour in both screenshots")
    return 0


if __name__ == "__main__":
    sys.exit(main())
