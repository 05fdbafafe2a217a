#!/usr/bin/env bash
# Ostrel's main job, with nothing attached: a simulated receiver replays a
# recorded drive (tests/data/sample-drive.nmea) into a pseudo-terminal at the
# receiver's pace, mwconn-sim stands in for MWconn and changes the signal and
# the cell along the way (tests/data/demo/radio.txt: poor signal, a dead spot,
# a stretch without service, three cells), ostrel -network logs the drive,
# and a second invocation with -quit stops it at the end. The logs land in
# demo-run/; at the end ostrel-map turns the output log into a summary, an
# HTML map, an SVG plot and the GeoJSON, KML, GPX and CSV files beside them.
#   scripts/demo.sh [--speed F] [--out FOLDER] [--no-build]
# F: how many times faster than real time the 4.5-minute drive is replayed
# (default 5, about a minute). --out: the folder for the logs (default
# demo-run). --no-build: use the build folder as it is (no packages
# installed, nothing built). OSTREL_BUILD_DIR picks the build folder (default build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

speed=5
run=$root/demo-run
build_it=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --speed) speed=${2:?--speed needs a value}; shift 2 ;;
    --out) run=${2:?--out needs a folder}; shift 2 ;;
    --no-build) build_it=; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $run = /* ]] || run=$root/$run

build=${OSTREL_BUILD_DIR:-build}
[[ $build = /* ]] || build=$root/$build
map=
if [[ -n $build_it ]]; then
  bash scripts/setup.sh native
  bash scripts/setup.sh map
  [[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" -DOSTREL_WERROR=ON >/dev/null
  echo "Building ostrel, mwconn-sim and nmea-replay in $build ..."
  cmake --build "$build" --target ostrel mwconn-sim nmea-replay -j "$(nproc)" >/dev/null
  # ostrel-map is left out of builds that lack its libraries (scripts/setup.sh
  # map); a build folder made before they were installed looks for them again.
  targets=$(cmake --build "$build" --target help)
  if ! grep -q '^\.\.\. ostrel-map$' <<<"$targets"; then
    cmake -S . -B "$build" >/dev/null
    targets=$(cmake --build "$build" --target help)
  fi
  if grep -q '^\.\.\. ostrel-map$' <<<"$targets"; then
    cmake --build "$build" --target ostrel-map -j "$(nproc)" >/dev/null
  fi
fi
[[ -x $build/tools/ostrel-map/ostrel-map ]] && map=$build/tools/ostrel-map/ostrel-map
ostrel=$build/ostrel
sim=$build/tools/mwconn-sim/mwconn-sim
replay=$build/tools/nmea-replay/nmea-replay

# Only an earlier demo's folder is emptied, never one that holds something else.
if [[ -e $run && ! -f $run/mwconn-sim.txt && -n $(ls -A "$run" 2>/dev/null) ]]; then
  echo "demo: $run holds files of another kind; name another folder with --out" >&2
  exit 2
fi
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
  local file=$1 pattern=$2 what=$3 seconds=${4:-120}
  for _ in $(seq 1 $((seconds * 5))); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "demo: $what did not happen; see $file" >&2
  exit 1
}

# The radio along the drive: each line of the timeline holds from the fix of
# its time on. A follower of the GPS-log hands it to mwconn-sim once the
# previous fix has been recorded (the line after its RMC is in the log), so
# the records are the same at any speed.
timeline=tests/data/demo/radio.txt
mkfifo "$run/radio"
echo "Starting mwconn-sim (instance $suffix) and the simulated receiver on COM$port ..."
"$sim" -i "$suffix" -t 2 -s -79 -n "Demo Net" -p 26201 -l 4711 -c 1001 \
  --radio-log "$run/radio.csv" <"$run/radio" >"$run/mwconn-sim.txt" 2>&1 &
pids+=($!)
exec {radio}>"$run/radio"
wait_for "$run/mwconn-sim.txt" '^ready:' "mwconn-sim start"
"$replay" --port-dir "$run/ports" --port "$port" --wait-open --delay 1 --speed "$speed" --hold \
  "$drive" >"$run/nmea-replay.txt" 2>&1 &
pids+=($!)
wait_for "$run/nmea-replay.txt" "COM$port" "the receiver's port"

echo "Running: ostrel -port $port -instance $suffix -network -writelog $(basename "$run")/gps.log -file $(basename "$run")/ostrel.log"
echo "------------------------------------------------------------------------"
# The console file exists before the live view follows it.
: >"$run/console.txt"
"$ostrel" -port "$port" -instance "$suffix" -network -writelog "$run/gps.log" \
  -file "$run/ostrel.log" >>"$run/console.txt" 2>&1 &
ostrel_pid=$!
pids+=("$ostrel_pid")
tail -n +1 -f "$run/console.txt" --pid="$ostrel_pid" &
pids+=($!)

seconds() { echo $((10#${1:0:2} * 3600 + 10#${1:2:2} * 60 + 10#${1:4:2})); }
follow_radio() {
  local at=() command=() next=0 line time last=
  while read -r time line; do
    [[ -z $time || $time == \#* ]] && continue
    time=${time//:/}
    at+=("$(seconds "$time")")
    command+=("$line")
  done <"$timeline"
  # shellcheck disable=SC2016  # a pattern, not an expansion
  local rmc='\$G[A-Z]RMC,([0-9]{6})[^,]*,([^,]*,){7}([0-9]{2})([0-9]{2})([0-9]{2}),' date=
  tail -n +1 -F --pid="$ostrel_pid" "$run/gps.log" 2>/dev/null | while IFS= read -r line; do
    if [[ $line =~ $rmc ]]; then
      last=$(seconds "${BASH_REMATCH[1]}")
      date=20${BASH_REMATCH[5]}-${BASH_REMATCH[4]}-${BASH_REMATCH[3]}
      continue
    fi
    [[ -n $last ]] || continue
    while ((next < ${#at[@]} && at[next] <= last + 1)); do
      # The radio log runs on the receiver's clock: each change at the time
      # of the timeline, so that it joins the records without an offset.
      printf 'at %sT%02d:%02d:%02d.000Z\n' "$date" $((at[next] / 3600)) $((at[next] / 60 % 60)) \
        $((at[next] % 60)) >&"$radio"
      echo "${command[next]}" >&"$radio"
      next=$((next + 1))
    done
  done
}
follow_radio &
pids+=($!)

# The drive lasts 261 s at the receiver's pace.
wait_for "$run/nmea-replay.txt" 'done' "the end of the drive" "$(awk -v s="$speed" 'BEGIN { print int(261 / s) + 120 }')"
sleep 1
echo "------------------------------------------------------------------------"
echo "The drive is over. Stopping the instance: ostrel -quit -port $port"
"$ostrel" -quit -port "$port" >"$run/quit.txt" 2>&1
wait "$ostrel_pid" || true
# The end of its commands ends mwconn-sim, which removes its objects.
exec {radio}>&-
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
# The radio log, for an ostrel-map that joins it: on the receiver's clock.
inputs=("$run/ostrel.log")
if "$map" --help 2>&1 | grep -q -e '--clock-offset'; then
  inputs+=("$run/radio.csv" --clock-offset 0)
fi
echo "Running: ostrel-map $(basename "$run")/ostrel.log${inputs[1]:+ radio.csv --clock-offset 0} -o map.html -o plot.svg -o drive.geojson ..."
echo "------------------------------------------------------------------------"
"$map" "${inputs[@]}" -o "$run/map.html" -o "$run/plot.svg" -o "$run/drive.geojson" \
  -o "$run/drive.kml" -o "$run/drive.gpx" -o "$run/drive.csv" | tr -d '\r' | tee "$run/summary.txt"
echo "------------------------------------------------------------------------"
echo "The map (opens offline in any browser): $run/map.html"
echo "The signal along the drive:             $run/plot.svg"
echo "For GIS tools: $run/drive.geojson, drive.kml, drive.gpx and drive.csv"
