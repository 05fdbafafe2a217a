#!/usr/bin/env bash
# Ostrel's main job, with nothing attached: a simulated receiver replays a
# recorded drive (tests/data/sample-drive.nmea) into a pseudo-terminal at the
# receiver's pace, mwconn-sim stands in for MWconn and changes the signal
# along the way, ostrel logs the drive, and a second invocation with -quit
# stops it at the end. The logs land in demo-run/; at the end ostrel-map
# turns the output log into a summary, an HTML map, an SVG plot and the
# GeoJSON, KML, GPX and CSV files beside them.
#   scripts/demo.sh [--speed F]
# F: how many times faster than real time the 4.5-minute drive is replayed
# (default 5, about a minute). OSTREL_BUILD_DIR picks the build folder (default build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

speed=5
while [[ $# -gt 0 ]]; do
  case $1 in
    --speed) speed=${2:?--speed needs a value}; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh native
bash scripts/setup.sh map
build=${OSTREL_BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" -DOSTREL_WERROR=ON >/dev/null
echo "Building ostrel, mwconn-sim and nmea-replay in $build ..."
cmake --build "$build" --target ostrel mwconn-sim nmea-replay -j "$(nproc)" >/dev/null
# ostrel-map is left out of builds that lack its libraries (scripts/setup.sh
# map); a build folder made before they were installed looks for them again.
map=
targets=$(cmake --build "$build" --target help)
if ! grep -q '^\.\.\. ostrel-map$' <<<"$targets"; then
  cmake -S . -B "$build" >/dev/null
  targets=$(cmake --build "$build" --target help)
fi
if grep -q '^\.\.\. ostrel-map$' <<<"$targets"; then
  cmake --build "$build" --target ostrel-map -j "$(nproc)" >/dev/null
  map=$build/tools/ostrel-map/ostrel-map
fi
ostrel=$build/ostrel
sim=$build/tools/mwconn-sim/mwconn-sim
replay=$build/tools/nmea-replay/nmea-replay

run=$root/demo-run
rm -rf "$run"
mkdir -p "$run/ports"
export OSTREL_PORT_DIR=$run/ports
port=42
suffix=demo$$
drive=tests/data/sample-drive.nmea

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Waits until a file holds a line matching a pattern (or gives up after a while).
wait_for() {
  local file=$1 pattern=$2 what=$3
  for _ in $(seq 1 600); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "demo: $what did not happen; see $file" >&2
  exit 1
}

# The signal along the drive (seconds into the drive, real time), sped up as the drive is.
script=$run/mwconn-script.txt
while read -r at command; do
  awk -v at="$at" -v speed="$speed" -v command="$command" \
    'BEGIN { printf "%.2f %s\n", at / speed, command }'
done >"$script" <<'TIMELINE'
35 signal -87
70 signal -91
105 signal -79
106 cid 12346
150 signal -95
200 signal -103
212 signal -88
245 signal -83
TIMELINE

echo "Starting mwconn-sim (instance $suffix) and the simulated receiver on COM$port ..."
"$sim" -i "$suffix" -t 2 -s -85 -n "Demo Net" --script "$script" --stay </dev/null \
  >"$run/mwconn-sim.txt" 2>&1 &
pids+=($!)
wait_for "$run/mwconn-sim.txt" '^ready:' "mwconn-sim start"
"$replay" --port-dir "$run/ports" --port "$port" --wait-open --delay 1 --speed "$speed" --hold \
  "$drive" >"$run/nmea-replay.txt" 2>&1 &
pids+=($!)
wait_for "$run/nmea-replay.txt" "COM$port" "the receiver's port"

echo "Running: ostrel -port $port -instance $suffix -writelog demo-run/gps.log -file demo-run/ostrel.log"
echo "------------------------------------------------------------------------"
# The console file exists before the live view follows it.
: >"$run/console.txt"
"$ostrel" -port "$port" -instance "$suffix" -writelog "$run/gps.log" -file "$run/ostrel.log" \
  >>"$run/console.txt" 2>&1 &
ostrel_pid=$!
pids+=($ostrel_pid)
tail -n +1 -f "$run/console.txt" --pid="$ostrel_pid" &
pids+=($!)

wait_for "$run/nmea-replay.txt" 'done' "the end of the drive"
sleep 1
echo "------------------------------------------------------------------------"
echo "The drive is over. Stopping the instance: ostrel -quit -port $port"
"$ostrel" -quit -port "$port" >"$run/quit.txt" 2>&1
wait "$ostrel_pid" || true
sleep 0.5

echo
echo "Output log: $run/ostrel.log ($(($(wc -l <"$run/ostrel.log") - 1)) records); its first lines:"
head -n 6 "$run/ostrel.log" | tr -d '\r' | sed 's/^/    /'
echo "GPS-log:    $run/gps.log ($(wc -l <"$run/gps.log") lines); its first lines:"
head -n 6 "$run/gps.log" | tr -d '\r' | sed 's/^/    /'
echo "The console output is in $run/console.txt."

echo
if [[ -z $map ]]; then
  echo "ostrel-map is not built here (its libraries are missing: run scripts/setup.sh map)."
  exit 0
fi
echo "Running: ostrel-map demo-run/ostrel.log -o map.html -o plot.svg -o drive.geojson ..."
echo "------------------------------------------------------------------------"
"$map" "$run/ostrel.log" -o "$run/map.html" -o "$run/plot.svg" -o "$run/drive.geojson" \
  -o "$run/drive.kml" -o "$run/drive.gpx" -o "$run/drive.csv"
echo "------------------------------------------------------------------------"
echo "The map (opens offline in any browser): $run/map.html"
echo "The signal along the drive:             $run/plot.svg"
echo "For GIS tools: $run/drive.geojson, drive.kml, drive.gpx and drive.csv"
