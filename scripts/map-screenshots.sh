#!/usr/bin/env bash
# Makes the README's pictures of ostrel-map from the demo's files: the HTML
# map and the SVG plot, each as headless Chromium shows it. Run
# scripts/demo.sh first; the pictures go to docs/.
#   scripts/map-screenshots.sh [DEMO_RUN_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
run=${1:-$root/demo-run}
[[ -f $run/map.html && -f $run/plot.svg ]] || {
  echo "no map.html and plot.svg in $run: run scripts/demo.sh first" >&2
  exit 1
}
command -v chromium >/dev/null || {
  echo "chromium is missing (scripts/setup.sh installs it)" >&2
  exit 1
}
mkdir -p "$root/docs"
shot() {
  # The page's map needs no tiles: the picture shows what it shows offline.
  chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
    --proxy-server=http://127.0.0.1:9 --window-size="$2" --screenshot="$3" "file://$1" \
    >/dev/null 2>&1
  echo "$3"
}
shot "$run/map.html" 1000,900 "$root/docs/ostrel-map-page.png"
shot "$run/plot.svg" 1000,420 "$root/docs/ostrel-map-plot.png"
