#!/usr/bin/env bash
# ostrel-map on a log of one million records with and without a radio log
# of a line a second: wall time, CPU time and peak memory.
#   bench/ostrel-map/radio.sh [BUILD_DIR]   (default build; a Release build is best)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
map=$build/tools/ostrel-map/ostrel-map
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
records=1000000
python3 "$root/bench/ostrel-map/make-log.py" "$work/drive.log" "$records"
python3 "$root/bench/ostrel-map/make-radio-log.py" "$work/drive.radio.csv" "$records"
echo "| run | seconds | CPU seconds | peak memory (MiB) |"
echo "|---|---|---|---|"
run() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$map" "$@" >"$work/summary"
  read -r seconds user system kib <"$work/time"
  awk -v o="$name" -v s="$seconds" -v u="$user" -v y="$system" -v k="$kib" \
    'BEGIN { printf "| %s | %.1f | %.1f | %.1f |\n", o, s, u + y, k / 1024 }'
}
run "summary, no radio log" "$work/drive.log"
run "summary, radio log, offset estimated" "$work/drive.log" "$work/drive.radio.csv"
run "summary, radio log, --clock-offset 2.5" "$work/drive.log" "$work/drive.radio.csv" --clock-offset 2.5
run "csv, no radio log" "$work/drive.log" -o "$work/out.csv"
run "csv, radio log" "$work/drive.log" "$work/drive.radio.csv" --clock-offset 2.5 -o "$work/out.csv"
grep -E "^(Joined|Clock offset|Not trusted)" "$work/summary" >&2 || true
