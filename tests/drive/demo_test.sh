#!/usr/bin/env bash
# The demo's drive, as scripts/demo.sh runs it: the summary of its log must be
# the one checked by hand in tests/data/demo/summary.txt (every signal class,
# the dead spot, the stretch without service and the four cells). The radio
# follows the drive's own fixes, so the records are the same on every run.
#   demo_test.sh BUILD_FOLDER
# When the drive, its radio (tests/data/demo/radio.txt) or ostrel-map's
# summary changes, make the file again from a built tree with:
#   OSTREL_BUILD_DIR=build scripts/demo.sh --no-build --out /tmp/demo && cp /tmp/demo/summary.txt tests/data/demo/summary.txt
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
diff -u "$root/tests/data/demo/summary.txt" "$work/demo/summary.txt"
grep -q '<html' "$work/demo/map.html"
