#!/usr/bin/env python3
"""Writes the radio log of make-log.py's drive: one line a second, on a
laptop clock 2.5 s ahead of the receiver's, LTE levels that follow the
records' signal, so that every record joins a line and the clock offset can
be estimated from the changes.
  make-radio-log.py FILE [N]"""
import sys
import time

COLUMNS = ("time,technology,mcc,mnc,area_code,cell_id,pci,channel,band,gsm_rssi,gsm_error_rate,"
           "umts_rssi,umts_rscp,umts_ecio,umts_error_rate,lte_rssi,lte_rsrq,lte_rsrp,lte_snr,"
           "lte_error_rate,nr5g_rsrq,nr5g_rsrp,nr5g_snr,nr5g_error_rate,quality,state,published")
START = 1704067200  # 2024-01-01T00:00:00Z, make-log.py's first record

path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
with open(path, "w", newline="\r\n") as f:
    f.write(COLUMNS + "\n")
    for i in range(count):
        signal = -60 - (i // 7) % 70
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(START + i + 2))
        f.write(f"{stamp}.500Z,lte,262,01,{4711 + i // 50000},{10000 + i // 500},{i % 504},6300,20,"
                f",,,,,,{signal + 20},{-8 - i % 9},{signal - 20},{i % 25},,,,,,60,connected,"
                f"{signal}\n")
