#!/usr/bin/env bash
# The demo's drive, as scripts/demo.sh runs it: the summary of its log must be
# the one checked by hand in tests/data/demo/summary.txt (every signal class,
# the dead spot, the stretch without service, the cells, and the radio log's
# technologies: UMTS, LTE, 5G non-standalone). The radio
# follows the drive's own fixes, so the records are the same on every run.
#   demo_test.sh BUILD_FOLDER
# When the drive, its radio (tests/data/demo/radio.txt) or ostrel-map's
# summary changes, make the file again from a built tree with:
#   OSTREL_BUILD_DIR=build scripts/demo.sh --no-build --out /tmp/demo && sed "s,/tmp/demo/,,g" /tmp/demo/summary.txt >tests/data/demo/summary.txt
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# At twice the receiver's pace rather than the demo's five times: each radio
# change then has half a second to reach mwconn-sim before the fix it belongs
# to, which a machine busy with sanitizer builds and parallel tests needs.
if ! OSTREL_BUILD_DIR=$1 bash "$root/scripts/demo.sh" --no-build --speed 2 --out "$work/demo" \
  >"$work/demo.txt" 2>&1; then
  cat "$work/demo.txt"
  exit 1
fi
# The summary names the log by its path, which is the test's own.
diff -u "$root/tests/data/demo/summary.txt" <(sed "s|$work/demo/||g" "$work/demo/summary.txt")
grep -q '<html' "$work/demo/map.html"
# The radio log beside the record: the drive goes from UMTS to LTE to 5G
# non-standalone, on the receiver's clock.
radio=$work/demo/radio.csv
head -n 1 "$radio" | grep -q '^time,technology,'
technologies=$(tail -n +2 "$radio" | cut -d, -f2 | uniq | tr '\n' ' ')
if [[ $technologies != "umts lte  lte lte+nr5g " ]]; then
  echo "radio log technologies: $technologies" >&2
  cat "$radio" >&2
  exit 1
fi
grep -q '^2024-05-17T07:45:45.000Z,lte+nr5g,262,01,4712,2002,.*,-83,.*,-80,' "$radio" || {
  cat "$radio" >&2
  exit 1
}
