#!/usr/bin/env bash
# Soak of a running ostrel instance (Linux): the sample drive sent to its
# pseudo-terminal as fast as it reads, for SECONDS (default 180); prints lines
# per second, resident memory, descriptors, CPU time and whether the console
# showed exactly the records of the output log.
#   scripts/bench-soak.sh [BUILD_DIR] [--seconds S] [--sample-seconds S]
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
exec python3 "$root/bench/e2e/soak.py" --ostrel "$build/ostrel" "$@"
