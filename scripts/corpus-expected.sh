#!/usr/bin/env bash
# Writes the expected outputs of the NMEA corpus anew: every capture in
# tests/data/nmea-corpus run through the whole handler in each mode by
# corpus_expected, a program that only writes. Then the corpus test program,
# which only compares, runs against the new files.
#
#   scripts/corpus-expected.sh [BUILD_FOLDER]     (default: build)
#
# Only on purpose: look at the changes (git diff --stat, then a few records
# against their RMC sentences) before checking them in.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
expected=$root/tests/data/nmea-corpus/expected

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build"
fi
cmake --build "$build" -j"$(nproc)" --target corpus_expected corpus_tests
writer=$build/tests/corpus/corpus_expected
program=$build/tests/corpus/corpus_tests
[[ -x "$writer" && -x "$program" ]] || { echo "corpus_expected or corpus_tests not found in $build/tests/corpus" >&2; exit 1; }

# A capture that was removed leaves no folder behind.
rm -rf "$expected"
mkdir -p "$expected"
"$writer" "$expected"
"$program" --gtest_brief=1
du -sh "$expected"
