#!/usr/bin/env bash
# ostrel-map on a log of one million records: records per second and peak
# memory, for the summary alone, each format alone, and all at once.
#   bench/ostrel-map/run.sh [BUILD_DIR]   (default build; a Release build is best)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
map=$build/tools/ostrel-map/ostrel-map
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/ostrel-map/make-log.py" "$work/drive.log" 1000000
records=1000000
echo "| outputs | seconds | records/s | peak memory (MiB) |"
echo "|---|---|---|---|"
for outputs in "" csv geojson gpx kml svg html "csv geojson gpx kml svg html"; do
  args=()
  for ext in $outputs; do args+=(-o "$work/out.$ext"); done
  /usr/bin/time -f "%e %M" -o "$work/time" "$map" "$work/drive.log" "${args[@]}" >/dev/null
  read -r seconds kib <"$work/time"
  awk -v o="${outputs:-summary only}" -v s="$seconds" -v k="$kib" -v n="$records" \
    'BEGIN { printf "| %s | %.1f | %.0f | %.1f |\n", o, s, n / s, k / 1024 }'
done
