#!/usr/bin/env python3
"""ostrel-map's HTML page and SVG plot as headless Chromium shows them.

The page is loaded with the network off (a network namespace of its own, or,
where none can be made, a proxy that goes nowhere): it must run without a
script error, hold every record, and a screenshot must hold each signal
class's colour, the grey of "no service" among them; the plot's screenshot
must too. Zoomed out so far that a whole stretch of records falls on one
pixel, the worst of them must still show. Driven by a script of the test's
own, the page switches a log off and colours by cell, and a click on a
record opens its popup. With a grid, the layer control shows Leaflet's icon
offline, the squares show at the first zoom even where they are a pixel
wide, and a click in a square opens its popup; on a drive crowded with dead
spots no label covers another or a ring. Exits with 77 (skipped) when
Chromium is missing.
"""
import html
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import zlib

from checker import tool_arguments

# The class colours, as every format writes them.
COLOURS = {
    "excellent": (0x1A, 0x98, 0x50),
    "good": (0x91, 0xCF, 0x60),
    "fair": (0xFE, 0xE0, 0x8B),
    "poor": (0xFC, 0x8D, 0x59),
    "dead": (0xD7, 0x30, 0x27),
    "no service": (0x80, 0x80, 0x80),
    "unknown": (0x45, 0x75, 0xB4),
}


def drive_logs(folder):
    """A UMTS log with a stretch in every class and one without service (as
    Ostrel logs it while mwconn-mm has no modem), and a GPS-only log."""
    lines = ["Ostrel(UMTS: Test Net)"]
    signals = [-80] * 4 + [-90] * 4 + [-100] * 4 + [-110] * 4 + [-120] * 4 + [0] * 4
    for i, signal in enumerate(signals):
        cell = ";;;" if signal == 0 else ";26201;4711;1"
        lines.append(f"{{20.08.18;09:{i:02d}:00;5251.{i * 40:04d}N;00518.0000E;{signal}{cell}}}")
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


def check_page(page, count, runs):
    """The page as the browser's DOM has it once its script has run."""
    failures = []
    dom = chromium("--dump-dom", "file://" + page).stdout
    error = re.search(r'data-script-error="([^"]*)"', dom)
    if error:
        failures.append(f"{page}: script error: {error.group(1)}")
    for attribute, expected in (("data-points", count), ("data-runs", runs)):
        found = re.search(attribute + r'="(\d+)"', dom)
        if not found or int(found.group(1)) != expected:
            failures.append(f"{page}: {attribute} {found.group(1) if found else 'missing'}, "
                            f"not {expected}")
    return failures


def dom_after(page, script, tmp):
    """The DOM of a copy of the page with `script` run once the page has
    drawn; note(name, text) keeps a text where note_of finds it."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    helper = ("function note(name, text) { document.documentElement.setAttribute("
              "'data-note-' + name, String(text)); }\n")
    copy = os.path.join(tmp, "driven.html")
    with open(copy, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", "<script>" + helper + script + "</script>\n</body>"))
    return chromium("--dump-dom", "file://" + copy).stdout


def note_of(dom, name):
    found = re.search(f'data-note-{name}="([^"]*)"', dom)
    return html.unescape(found.group(1)) if found else None


def check_colours(name, target, size, rows, colours, tmp):
    shot = os.path.join(tmp, name.replace(" ", "-") + ".png")
    chromium(f"--window-size={size}", f"--screenshot={shot}", "file://" + target)
    if not os.path.exists(shot):
        return [f"no screenshot of the {name}"]
    pixels = png_pixels(shot, rows)
    return [f"the {name}'s screenshot has no {cls} marker ({colour})"
            for cls, colour in colours.items() if colour not in pixels]


# The map's background (map-page.css) and the grid's fill opacity.
MAP_BACKGROUND = (0xDD, 0xE3, 0xE8)


def grid_fill(colour):
    return tuple(round(0.35 * c + 0.65 * b) for c, b in zip(colour, MAP_BACKGROUND))


def check_grid_controls(tool, page, tmp):
    """The layer control's icon is Leaflet's own, inlined; a click inside a
    square, away from the records, opens the square's popup."""
    failures = []
    dom = dom_after(page, """
        note('icon', getComputedStyle(document.querySelector('.leaflet-control-layers-toggle'))
            .backgroundImage);""", tmp)
    icon = note_of(dom, "icon") or ""
    found = re.fullmatch(r'url\("data:image/png,([^"]*)"\)', icon)
    with open("/usr/share/javascript/leaflet/images/layers.png", "rb") as f:
        leaflet_icon = f.read()
    if not found or urllib.parse.unquote_to_bytes(found.group(1)) != leaflet_icon:
        failures.append(f"the layer control's icon is {icon[:60]!r}, not Leaflet's layers.png "
                        "inlined")
    # Two records 150 m apart, east and west of the centre of the 1 km square
    # 31n 650000 5800000 (31UFU5000): a click 100 pixels south of them.
    log = os.path.join(tmp, "square.log")
    with open(log, "w") as f:
        f.write("{20.08.18;12:00:00;5220.0495N;00512.4670E;-80}\n"
                "{20.08.18;12:00:10;5220.0470N;00512.5990E;-80}\n")
    square = os.path.join(tmp, "square.html")
    subprocess.run([tool, log, "-o", square, "--grid", "1000"], capture_output=True, check=True)
    dom = dom_after(square, """
        var m = document.getElementById('map').getBoundingClientRect();
        document.querySelector('.leaflet-map-pane').dispatchEvent(new MouseEvent('click', {
            bubbles: true, cancelable: true, view: window,
            clientX: m.left + m.width / 2, clientY: m.top + m.height / 2 + 100}));
        var rows = document.querySelectorAll('.leaflet-popup-content tr');
        note('popup', Array.prototype.map.call(rows, function (r) {
            return r.cells[0].textContent + ': ' + r.cells[1].textContent;
        }).slice(0, 2).join('|'));""", tmp)
    if note_of(dom, "popup") != "Square: 31UFU5000|Records: 2":
        failures.append(f"a click in a square opens {note_of(dom, 'popup')!r}, not its popup")
    return failures


def check_labels(tool, tmp):
    """A 55 km drive with a dead stretch every 500 m, at the zoom the page
    opens with: the rings crowd, and no label may cover another label or a
    ring but its own."""
    lines = []
    for i in range(1600):
        lat, lon = 52.0 + i * 0.00025, 5.0 + i * 0.0003
        signal = -120 if i % 20 in (0, 1) else -80
        lines.append(f"{{20.08.18;{i * 2 // 3600:02d}:{i * 2 // 60 % 60:02d}:{i * 2 % 60:02d};"
                     f"{int(lat):02d}{(lat % 1) * 60:06.3f}N;{int(lon):03d}{(lon % 1) * 60:06.3f}E;"
                     f"{signal}}}\n")
    log = os.path.join(tmp, "spots.log")
    with open(log, "w") as f:
        f.write("".join(lines))
    page = os.path.join(tmp, "spots.html")
    subprocess.run([tool, log, "-o", page], capture_output=True, check=True)
    dom = chromium("--window-size=1000,800", "--dump-dom", "file://" + page).stdout
    found = [re.search(f'data-{name}="([^"]*)"', dom) for name in ("labels", "rings")]
    if not all(found):
        return ["the page tells no labels or rings"]
    labels, rings = (json.loads(html.unescape(f.group(1))) for f in found)

    def overlap(a, b):
        return not (a["x"] + a["w"] <= b["x"] or b["x"] + b["w"] <= a["x"] or
                    a["y"] + a["h"] <= b["y"] or b["y"] + b["h"] <= a["y"])

    def own(ring, label):  # the ring just left of the label, on its line
        return (abs(ring["x"] + ring["w"] - label["x"]) < 0.01 and
                abs(ring["y"] + ring["h"] / 2 - (label["y"] + label["h"] / 2)) < 0.01)

    failures = []
    if not labels or len(rings) < 5:
        failures.append(f"{len(labels)} labels and {len(rings)} rings drawn: nothing to check")
    for i, label in enumerate(labels):
        covered = [o for o in labels[:i] if overlap(o, label)] + \
                  [r for r in rings if overlap(r, label) and not own(r, label)]
        if covered:
            failures.append(f"the label at {label} covers {covered[0]}")
    return failures


def main():
    args = tool_arguments(data=False)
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
        failures += check_page(page, count, runs=2)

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
        failures += check_grid_controls(args.ostrel_map, gridded, tmp)

        # The page's legend shows every colour too: only the map's rows count
        # (below the heading, within the map's 70 % of the window's height).
        # The plot has no place for a record without a signal column.
        signals = {cls: colour for cls, colour in COLOURS.items() if cls != "unknown"}
        for name, target, size, rows, colours in (
                ("page", page, "1000,800", range(50, 550), COLOURS),
                ("plot", plot, "1000,1100", None, signals)):
            failures += check_colours(name, target, size, rows, colours, tmp)

        # Zoomed out: a stretch of 3000 good records, one of them dead, on a
        # few pixels (a second log 30 km off makes the map zoom out). The
        # dead one must be what shows there.
        crowd = os.path.join(tmp, "crowd.log")
        with open(crowd, "w") as f:
            for i in range(3000):
                signal = -120 if i == 1500 else -80
                f.write(f"{{20.08.18;10:{i // 60 % 60:02d}:{i % 60:02d};5251.{i:04d}N;"
                        f"00518.0000E;{signal}}}\n")
        far = os.path.join(tmp, "far.log")
        with open(far, "w") as f:
            f.write("{20.08.18;12:00:00;5306.0000N;00518.0000E;-80}\n")
        crowded = os.path.join(tmp, "crowd.html")
        subprocess.run([args.ostrel_map, crowd, far, "-o", crowded], capture_output=True,
                       check=True)
        failures += check_page(crowded, 3001, runs=2)
        failures += check_colours("zoomed-out page", crowded, "1000,800", range(50, 550),
                                  {"dead": COLOURS["dead"]}, tmp)
        # With a grid of 100 m squares, a pixel or two at this zoom: the
        # squares must still show beside the track, in their fill (the
        # class's colour at 35 % over the map's background).
        crowded_grid = os.path.join(tmp, "crowd-grid.html")
        subprocess.run([args.ostrel_map, crowd, far, "-o", crowded_grid, "--grid", "100"],
                       capture_output=True, check=True)
        failures += check_colours("zoomed-out grid", crowded_grid, "1000,800", range(50, 550),
                                  {"excellent square": grid_fill(COLOURS["excellent"])}, tmp)
        failures += check_labels(args.ostrel_map, tmp)

        # Switching the crowd's log off leaves the far record alone drawn;
        # colouring by cell changes the legend.
        dom = dom_after(crowded, """
            document.querySelector('.ostrel-file input').click();
            document.querySelector('input[value=cell]').click();
            note('drawn', document.documentElement.getAttribute('data-drawn'));
            note('legend', document.getElementById('legend').textContent);""", tmp)
        if note_of(dom, "drawn") != "1":
            failures.append(f"with the crowd's log off, {note_of(dom, 'drawn')} dots drawn, not 1")
        if "each cell (PLMN/LAC/CID) its own colour" not in (note_of(dom, "legend") or ""):
            failures.append(f"coloured by cell, the legend says {note_of(dom, 'legend')!r}")

        # One record alone is a page too; a click on it opens its popup. A
        # record without a date has its time unknown there; one without a
        # position has no dot.
        for name, lines, time, line in (
                ("alone", ["{20.08.18;12:00:00;5306.0000N;00518.0000E;0;;;}"],
                 "2018-08-20T12:00:00Z", 1),
                ("undated", ["{..;00:03:46;;;0;;;}", "{..;12:00:00;5306.0000N;00518.0000E;0;;;}"],
                 "unknown", 2)):
            alone = os.path.join(tmp, name + ".log")
            with open(alone, "w") as f:
                f.write("".join(l + "\n" for l in lines))
            single = os.path.join(tmp, name + ".html")
            subprocess.run([args.ostrel_map, alone, "-o", single], capture_output=True,
                           check=True)
            failures += check_page(single, 1, runs=1)
            dom = dom_after(single, """
                var m = document.getElementById('map').getBoundingClientRect();
                document.querySelector('.leaflet-map-pane').dispatchEvent(new MouseEvent('click', {
                    bubbles: true, cancelable: true, view: window,
                    clientX: m.left + m.width / 2, clientY: m.top + m.height / 2}));
                var rows = document.querySelectorAll('.leaflet-popup-content tr');
                note('popup', Array.prototype.map.call(rows, function (r) {
                    return r.cells[0].textContent + ': ' + r.cells[1].textContent;
                }).join('|'));""", tmp)
            expected = "|".join([
                "Time (UTC): " + time, "Signal: 0 dBm",
                "Class: no service (0 dBm or none)", "Position: 53.1000000, 5.3000000",
                "File: " + alone, f"Line: {line}", "Run: 1"])
            if note_of(dom, "popup") != expected:
                failures.append(f"the popup says {note_of(dom, 'popup')!r}, not {expected!r}")

        # With a radio log the popup lists the joined values the record has.
        radio_columns = (
            "time,technology,mcc,mnc,area_code,cell_id,pci,channel,band,gsm_rssi,gsm_error_rate,"
            "umts_rssi,umts_rscp,umts_ecio,umts_error_rate,lte_rssi,lte_rsrq,lte_rsrp,lte_snr,"
            "lte_error_rate,nr5g_rsrq,nr5g_rsrp,nr5g_snr,nr5g_error_rate,quality,state,published"
        ).split(",")
        values = {"time": "2018-08-20T12:00:00.000Z", "technology": "lte+nr5g", "mcc": "262",
                  "mnc": "03", "cell_id": "6950412", "lte_rsrp": "-95", "nr5g_snr": "8.5"}
        joined_log, radio_log = os.path.join(tmp, "joined.log"), os.path.join(tmp, "joined.csv")
        with open(joined_log, "w") as f:
            f.write("{20.08.18;12:00:00;5306.0000N;00518.0000E;-95}\n")
        with open(radio_log, "w", newline="") as f:
            f.write(",".join(radio_columns) + "\r\n" +
                    ",".join(values.get(c, "") for c in radio_columns) + "\r\n")
        joined = os.path.join(tmp, "joined.html")
        subprocess.run([args.ostrel_map, joined_log, radio_log, "-o", joined],
                       capture_output=True, check=True)
        dom = dom_after(joined, """
            var m = document.getElementById('map').getBoundingClientRect();
            document.querySelector('.leaflet-map-pane').dispatchEvent(new MouseEvent('click', {
                bubbles: true, cancelable: true, view: window,
                clientX: m.left + m.width / 2, clientY: m.top + m.height / 2}));
            var rows = document.querySelectorAll('.leaflet-popup-content tr');
            note('popup', Array.prototype.map.call(rows, function (r) {
                return r.cells[0].textContent + ': ' + r.cells[1].textContent;
            }).join('|'));""", tmp)
        expected = ("technology: lte+nr5g|mcc: 262|mnc: 03|cell_id: 6950412|lte_rsrp: -95|"
                    "nr5g_snr: 8.5")
        if expected not in (note_of(dom, "popup") or ""):
            failures.append(f"the joined popup says {note_of(dom, 'popup')!r}, without {expected!r}")
    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print(f"ok: {count} records, no script error, every class's colour in both screenshots, "
          "the worst of a crowd zoomed out, a log switched off, a popup")
    return 0


if __name__ == "__main__":
    sys.exit(main())
