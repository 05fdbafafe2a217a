#!/usr/bin/env bash
# Writes the expected outputs of the NMEA corpus anew: every capture in
# tests/data/nmea-corpus run through the whole handler in each mode by the
# corpus test program, which writes what it would compare. Then the same
# program runs once more as the test, against the new files.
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
cmake --build "$build" -j"$(nproc)" --target corpus_tests
program=$(find "$build/tests/corpus" -maxdepth 1 -name corpus_tests -type f -perm -u+x | head -n 1)
[[ -n "$program" ]] || { echo "corpus_tests not found in $build/tests/corpus" >&2; exit 1; }

# A capture that was removed leaves no folder behind.
rm -rf "$expected"
mkdir -p "$expected"
OSTREL_WRITE_EXPECTED=$expected "$program" --gtest_brief=1
"$program" --gtest_brief=1
du -sh "$expected"
