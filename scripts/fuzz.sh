#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for the given number of seconds,
# seeded from the receiver captures. Fails on any crash, leak, timeout or
# sanitizer report.
#   scripts/fuzz.sh BUILD_DIR SECONDS
# The seeds are copied into a throw-away corpus, so nothing in the tree changes;
# a failing input is kept in BUILD_DIR/fuzz-artifacts/ for replay
# (BUILD_DIR/fuzz/<target> <input>).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: fuzz.sh BUILD_DIR SECONDS}
seconds=${2:?usage: fuzz.sh BUILD_DIR SECONDS}
seeds=$root/tests/data/nmea-corpus

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -perm -u+x -name '*_fuzz' | sort)
if ((${#targets[@]} == 0)); then
  echo "fuzz.sh: no *_fuzz targets in $build/fuzz" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus=$work/$name
  mkdir -p "$corpus"
  # The captures are cut into pieces of whole lines: small inputs keep the
  # fuzzer fast, and every part of a long capture still seeds it.
  for capture in "$seeds"/*.log; do
    split -C 2048 -d -a 3 "$capture" "$corpus/$(basename "$capture" .log)-"
  done
  options=(-max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  [[ -f "$root/fuzz/nmea.dict" ]] && options+=(-dict="$root/fuzz/nmea.dict")
  echo "fuzz.sh: $name for ${seconds}s" >&2
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$target" "${options[@]}" "$corpus" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log" >&2
    echo "fuzz.sh: $name FAILED (inputs in $artifacts)" >&2
    status=1
  else
    grep -E '^(stat::|Done )' "$work/$name.log" >&2 || true
  fi
done
exit $status
