#!/usr/bin/env bash
# Measures a running ostrel instance from outside (Linux): CPU while the
# receiver is silent and at 10 sentences per second, the delay from an RMC
# sentence on the wire to its record in the output log, and peak memory.
#   scripts/bench-e2e.sh [BUILD_DIR] [--idle-seconds S] [--rate-seconds S] [--latency-count N]
# With --soak, a soak instead: the sample drive sent to its pseudo-terminal as
# fast as it reads, for S seconds (default 180); lines per second, resident
# memory, descriptors, CPU time and whether the console showed exactly the
# records of the output log.
#   scripts/bench-e2e.sh [BUILD_DIR] --soak [--seconds S] [--sample-seconds S]
# BUILD_DIR defaults to build; the program is built there first if needed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=build
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$1
  shift
fi
[[ $build = /* ]] || build=$root/$build
[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target ostrel -j2 >/dev/null
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
script=bench_e2e.py
if [[ ${1:-} == --soak ]]; then
  script=soak.py
  shift
fi
exec python3 "$root/bench/e2e/$script" --ostrel "$build/ostrel" "$@"
