#!/usr/bin/env python3
"""Writes an output log of N eight-column records (default one million), as
Ostrel writes them with -network: a drive north-east at about 50 km/h, one
record a second, the signal wandering through every class, the cell changing
every 500 records. Made harder on purpose:
  --distinct-cells  every record in a cell of its own
  --dead-every-other  every other record below every class (a dead spot each)
  make-log.py FILE [N] [--distinct-cells] [--dead-every-other]"""
import sys

flags = {a for a in sys.argv[1:] if a.startswith("--")}
positional = [a for a in sys.argv[1:] if not a.startswith("--")]
path = positional[0]
count = int(positional[1]) if len(positional) > 1 else 1_000_000
cell_every = 1 if "--distinct-cells" in flags else 500
with open(path, "w", newline="\r\n") as f:
    f.write("Ostrel(UMTS: Bench Net)\n")
    day, second = 1, 0
    for i in range(count):
        if second == 86400:
            day, second = day + 1, 0
        lat = 48 * 60 + i * 0.0075 % 600  # minutes, wrapping inside ten degrees
        lon = 11 * 60 + i * 0.0100 % 600
        signal = -60 - (i // 7) % 70
        if "--dead-every-other" in flags:
            signal = -130 if i % 2 else -70
        f.write(f"{{{day:02d}.01.24;{second // 3600:02d}:{second // 60 % 60:02d}:{second % 60:02d};"
                f"{int(lat // 60):02d}{lat % 60:07.4f}N;{int(lon // 60):03d}{lon % 60:07.4f}E;"
                f"{signal};26201;{4711 + i // 50000};{10000 + i // cell_every}}}\n")
        second += 1
