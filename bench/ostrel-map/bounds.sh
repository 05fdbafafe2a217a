#!/usr/bin/env bash
# ostrel-map's peak memory on inputs made to make it grow: a gigabyte of NULs
# without a line end through a pipe, a hundred-megabyte line, a million
# records each in a cell of its own, and a million records that alternate
# between dead and live (half a million dead spots).
#   bench/ostrel-map/bounds.sh [BUILD_DIR] [OTHER_OSTREL_MAP]
# With OTHER_OSTREL_MAP (an earlier build, say) each input goes through both.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
maps=("$build/tools/ostrel-map/ostrel-map")
[[ $# -ge 2 ]] && maps+=("$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/ostrel-map/make-log.py" "$work/cells.log" 1000000 --distinct-cells
python3 "$root/bench/ostrel-map/make-log.py" "$work/dead.log" 1000000 --dead-every-other
head -c 100M /dev/zero | tr '\0' '7' >"$work/line.log"

# measure LABEL MAP COMMAND...: one table row, the input fed by COMMAND's output
measure() {
  local label=$1 map=$2
  shift 2
  # An input without a single record ends the tool with 1: the figures count.
  "$@" | /usr/bin/time -f "%e %M" -o "$work/time" "$map" /dev/stdin >"$work/out" 2>/dev/null || true
  read -r seconds kib <"$work/time"
  local lines
  lines=$(grep -c . "$work/out" || true)
  awk -v l="$label" -v m="$map" -v s="$seconds" -v k="$kib" \
    -v n="$lines" 'BEGIN { printf "| %s | %s | %.1f | %.1f | %d |\n", l, m, s, k / 1024, n }'
}

echo "| input | program | seconds | peak memory (MiB) | summary lines |"
echo "|---|---|---|---|---|"
for map in "${maps[@]}"; do
  measure "1 GiB of NULs, no line end" "$map" head -c 1G /dev/zero
  measure "one line of 100 MB" "$map" cat "$work/line.log"
  measure "1,000,000 distinct cells" "$map" cat "$work/cells.log"
  measure "1,000,000 records, dead every other" "$map" cat "$work/dead.log"
done
