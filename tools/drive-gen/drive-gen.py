#!/usr/bin/env python3
"""Makes the sample drive: what a GPS receiver in a car sends at 1 Hz.

    tools/drive-gen/drive-gen.py [--seed N] [-o FILE]

The drive is a few minutes through a town: it pulls away, follows streets
with turns, waits at lights and in a queue, loses the fix in an underpass
(status V, no position) and arrives. Every second the receiver sends RMC, VTG,
GGA, GSA and a GSV group, each line ended by CR LF and with a correct checksum,
except for two lines that are damaged on the wire: one with a flipped
character, and one RMC whose second half was lost, so that the next line
runs on from its middle. Neither checksum fits any more.

The output depends only on the seed, so the committed sample can be made again:
    tools/drive-gen/drive-gen.py -o tests/data/sample-drive.nmea
"""

import argparse
import math
import random
import sys
from datetime import datetime, timedelta, timezone

EARTH_RADIUS_M = 6371000.0
KNOTS_PER_MPS = 1.0 / 0.514444

START_TIME = datetime(2024, 5, 17, 7, 42, 10, tzinfo=timezone.utc)
START_LAT = 48.137154  # degrees north
START_LON = 11.576124  # degrees east
START_HEADING = 72.0  # degrees from north

# The route: (seconds, target speed in km/h, turn rate in degrees per second).
ROUTE = [
    (8, 0, 0.0),  # parked, engine running: the receiver already has its fix
    (22, 38, 0.0),
    (9, 30, 10.0),  # right turn into a side street
    (26, 45, 0.0),
    (18, 0, 0.0),  # red light
    (24, 50, 0.0),
    (7, 25, -12.0),  # left turn
    (30, 55, 0.0),
    (12, 20, 0.0),
    (20, 0, 0.0),  # queue at a crossing
    (14, 35, 3.0),  # long bend
    (20, 60, 0.0),  # underpass: the fix is lost for a while (see OUTAGE)
    (25, 50, 0.0),
    (8, 25, 11.0),  # right turn
    (16, 30, 0.0),
    (14, 0, 0.0),  # arrived, parked
]
OUTAGE = range(205, 213)  # seconds after the start without a fix
FLIPPED_LINE_AT = (57, "GGA")  # one character changed in this second's GGA
CUT_LINE_AT = (131, "RMC")  # this second's RMC loses its end and its line end


def checksum(body):
    value = 0
    for ch in body:
        value ^= ord(ch)
    return f"{value:02X}"


def sentence(body):
    return f"${body}*{checksum(body)}"


def nmea_lat(lat):
    hemisphere = "N" if lat >= 0 else "S"
    lat = abs(lat)
    degrees = int(lat)
    return f"{degrees:02d}{(lat - degrees) * 60:07.4f}", hemisphere


def nmea_lon(lon):
    hemisphere = "E" if lon >= 0 else "W"
    lon = abs(lon)
    degrees = int(lon)
    return f"{degrees:03d}{(lon - degrees) * 60:07.4f}", hemisphere


class Satellite:
    def __init__(self, prn, elevation, azimuth, snr):
        self.prn, self.elevation, self.azimuth, self.snr = prn, elevation, azimuth, snr


def make_sky(rng):
    prns = rng.sample(range(1, 33), 11)
    return [Satellite(p, rng.randint(8, 85), rng.randint(0, 359), rng.randint(28, 46)) for p in prns]


def drive(rng):
    """Yields (second, lat, lon, speed m/s, heading) for every second."""
    lat, lon, heading, speed = START_LAT, START_LON, START_HEADING, 0.0
    second = 0
    for duration, target_kmh, turn_rate in ROUTE:
        for _ in range(duration):
            yield second, lat, lon, speed, heading
            target = target_kmh / 3.6
            # Cars speed up gently and brake harder.
            step = 1.8 if target > speed else 3.0
            speed = target if abs(target - speed) <= step else speed + math.copysign(step, target - speed)
            if speed > 0.5:
                speed = max(0.0, speed + rng.uniform(-0.3, 0.3))
                heading = (heading + turn_rate + rng.uniform(-1.0, 1.0)) % 360
                north = speed * math.cos(math.radians(heading))
                east = speed * math.sin(math.radians(heading))
                lat += math.degrees(north / EARTH_RADIUS_M)
                lon += math.degrees(east / (EARTH_RADIUS_M * math.cos(math.radians(lat))))
            else:
                # Standing still: the receiver's static hold keeps the position.
                speed = 0.0
            second += 1


def epoch_lines(rng, sky, second, lat, lon, speed, heading):
    when = START_TIME + timedelta(seconds=second)
    hms = when.strftime("%H%M%S") + ".00"
    dmy = when.strftime("%d%m%y")
    fix = second not in OUTAGE
    used = [s for s in sky if s.elevation > 15] if fix else []
    for s in sky:
        s.snr = max(15, min(50, s.snr + rng.randint(-1, 1)))

    if fix:
        lat_text, ns = nmea_lat(lat)
        lon_text, ew = nmea_lon(lon)
        knots = f"{speed * KNOTS_PER_MPS:.2f}"
        kmh = f"{speed * 3.6:.2f}"
        course = f"{heading:.2f}" if speed > 0 else ""
        altitude = f"{519.4 + rng.uniform(-0.6, 0.6):.1f}"
        hdop = f"{0.8 + rng.uniform(0, 0.4):.2f}"
        rmc = f"GPRMC,{hms},A,{lat_text},{ns},{lon_text},{ew},{knots},{course},{dmy},,,A"
        vtg = f"GPVTG,{course},T,,M,{knots},N,{kmh},K,A"
        gga = f"GPGGA,{hms},{lat_text},{ns},{lon_text},{ew},1,{len(used):02d},{hdop},{altitude},M,47.0,M,,"
        ids = [f"{s.prn:02d}" for s in used][:12]
        ids += [""] * (12 - len(ids))
        gsa = f"GPGSA,A,3,{','.join(ids)},1.62,{hdop},1.31"
    else:
        rmc = f"GPRMC,{hms},V,,,,,,,{dmy},,,N"
        vtg = "GPVTG,,T,,M,,N,,K,N"
        gga = f"GPGGA,{hms},,,,,0,00,99.99,,,,,,"
        gsa = "GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"

    gsv = []
    visible = sky if fix else sky[:4]
    count = (len(visible) + 3) // 4
    for index in range(count):
        group = visible[index * 4:(index + 1) * 4]
        fields = [f"{s.prn:02d},{s.elevation:02d},{s.azimuth:03d},{s.snr if fix else ''}" for s in group]
        gsv.append(f"GPGSV,{count},{index + 1},{len(visible):02d},{','.join(fields)}")

    lines = [("RMC", sentence(rmc)), ("VTG", sentence(vtg)), ("GGA", sentence(gga)),
             ("GSA", sentence(gsa))] + [("GSV", sentence(g)) for g in gsv]
    out = []
    joined = ""
    for kind, line in lines:
        if (second, kind) == FLIPPED_LINE_AT:
            # A bit error on the wire: the line looks whole, its checksum does not fit.
            position = line.index(",", 8) + 3
            line = line[:position] + ("7" if line[position] != "7" else "3") + line[position + 1:]
        elif (second, kind) == CUT_LINE_AT:
            # Bytes lost on the wire, the line end among them: the next
            # sentence runs on from the middle of this one.
            joined = line[:len(line) // 2]
            continue
        out.append(joined + line)
        joined = ""
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=2009, help="random seed (default 2009)")
    parser.add_argument("-o", "--output", help="output file (default: standard output)")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    sky = make_sky(rng)
    text = []
    for second, lat, lon, speed, heading in drive(rng):
        text.extend(epoch_lines(rng, sky, second, lat, lon, speed, heading))
    data = "".join(line + "\r\n" for line in text).encode("ascii")
    if args.output:
        with open(args.output, "wb") as out:
            out.write(data)
    else:
        sys.stdout.buffer.write(data)


if __name__ == "__main__":
    main()
