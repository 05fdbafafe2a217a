#!/usr/bin/env bash
# ostrel-map's HTML page at 10,000, 100,000 and 1,000,000 records: the
# page's size, the writer's CPU time and peak memory, and the time headless
# Chromium takes until the map is drawn (the page notes it when its first
# drawing is done, counted from the start of loading), plus Chromium's wall
# time from start to the dumped page. A second build, when given, is
# measured the same way for comparison.
#   bench/ostrel-map/page.sh [BUILD_DIR] [OTHER_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
builds=("${1:-$root/build}")
[[ $# -ge 2 ]] && builds+=("$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v chromium >/dev/null || { echo "chromium not installed" >&2; exit 1; }

echo "| build | records | page (MB) | writer CPU (s) | writer peak memory (MiB) | drawn after (s) | Chromium wall (s) |"
echo "|---|---|---|---|---|---|---|"
for records in 10000 100000 1000000; do
  python3 "$root/bench/ostrel-map/make-log.py" "$work/drive.log" "$records"
  for build in "${builds[@]}"; do
    map=$build/tools/ostrel-map/ostrel-map
    rm -f "$work/map.html"
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$map" "$work/drive.log" -o "$work/map.html" \
      >/dev/null
    read -r user system kib <"$work/time"
    bytes=$(stat -c %s "$work/map.html")
    start=$(date +%s.%N)
    # Offline, as the tests load it; a page that fails to draw within
    # five minutes counts as not drawn.
    dom=$(timeout 300 unshare -n chromium --headless=new --no-sandbox --disable-gpu \
      --hide-scrollbars --window-size=1280,900 --dump-dom "file://$work/map.html" 2>/dev/null ||
      true)
    end=$(date +%s.%N)
    drawn=$(grep -o 'data-ready-ms="[0-9]*"' <<<"$dom" | grep -o '[0-9]*' || true)
    # The page before the canvas had no such note: its points counted is
    # the sign it was drawn, and Chromium's wall time the only figure.
    if [[ -z $drawn ]] && grep -q 'data-points=' <<<"$dom"; then drawn=-1; fi
    awk -v b="$build" \
      -v n="$records" -v s="$bytes" -v u="$user" -v y="$system" -v k="$kib" \
      -v d="${drawn:-}" -v w="$(echo "$end - $start" | bc)" 'BEGIN {
        drawn = d == "" ? "not drawn" : d == -1 ? "drawn (no note)" : sprintf("%.2f", d / 1000)
        printf "| %s | %d | %.1f | %.2f | %.1f | %s | %.1f |\n", b, n, s / 1e6, u + y, k / 1024, drawn, w
      }'
  done
done
