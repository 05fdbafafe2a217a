#!/usr/bin/env bash
# Installs what is missing, checks the C++ format, builds the three targets
# (native, Windows i686, Windows x86_64) and runs every test: natively, again
# with sanitizers, and both Windows builds under Wine. Finishes with a short fuzzing run of the NMEA
# decoder, and a summary of the lanes that ran and those left out, and why.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh

jobs=$(nproc)
step() { printf '\n==== %s\n' "$*"; }

# One line per lane for the summary: ran (with its minutes) or left out (why).
lanes=()
lane_started=$SECONDS
lane_start() { lane_started=$SECONDS; }
lane_ran() { lanes+=("ran       $1 ($(((SECONDS - lane_started + 30) / 60)) min)"); }
lane_left_out() { lanes+=("LEFT OUT  $1: $2"); }
summary() {
  local status=$1
  printf '\n==== lanes\n'
  printf '%s\n' "${lanes[@]}"
  ((status == 0)) || printf 'FAILED    the step after the last lane above (exit status %d)\n' "$status"
}
winetmp=
cleanup() {
  local status=$?
  if [[ -n "$winetmp" ]]; then
    for prefix in "$winetmp"/*; do
      WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    done
    rm -rf "$winetmp"
  fi
  summary "$status"
}
trap cleanup EXIT

step "format check"
lane_start
scripts/check-format.sh
lane_ran "format check (clang-format)"

step "native build"
cmake -S . -B build -DOSTREL_WERROR=ON -DOSTREL_BENCH=ON >/dev/null
cmake --build build -j "$jobs"

step "Windows i686 build (the shipped program)"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DOSTREL_WERROR=ON >/dev/null
cmake --build build-win32 -j "$jobs"

step "Windows x86_64 build"
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DOSTREL_WERROR=ON >/dev/null
cmake --build build-win64 -j "$jobs"

step "native tests"
lane_start
ctest --test-dir build --output-on-failure -j "$jobs"
lane_ran "native tests"

step "sanitizer lane: native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
lane_start
cmake -S . -B build-asan -DOSTREL_WERROR=ON -DOSTREL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
lane_ran "native tests with ASan and UBSan (build included)"

step "sanitizer lane: serial, driver and corpus tests with ThreadSanitizer"
lane_start
cmake -S . -B build-tsan -DOSTREL_WERROR=ON -DOSTREL_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target serial_tests driver_tests corpus_tests
ctest --test-dir build-tsan --output-on-failure -R '^(serial|driver|corpus)_tests$'
lane_ran "serial, driver and corpus tests with TSan (build included)"

winetmp=$(mktemp -d)

step "Windows x86_64 tests under Wine"
lane_start
WINEPREFIX=$winetmp/prefix-x86_64 scripts/wine-prefix.sh "$winetmp/prefix-x86_64"
WINEPREFIX=$winetmp/prefix-x86_64 ctest --test-dir build-win64 --output-on-failure
lane_ran "Windows x86_64 tests under Wine"

# The shipped program is the 32-bit build. Where the kernel cannot start 32-bit
# programs, its Wine runs under qemu in a private namespace (wine32-ns.sh);
# where neither can be had, the lane is left out and the summary says why.
windows_i686_tests() {
  step "Windows i686 tests under Wine (32-bit Wine, under qemu where the kernel needs it)"
  lane_start
  local why prefix=$winetmp/prefix-i686
  if ! why=$(scripts/wine32-ns.sh --check 2>&1); then
    echo "Windows i686 tests left out: $why"
    lane_left_out "Windows i686 tests" "$why"
    return 0
  fi
  WINEPREFIX=$prefix scripts/wine-prefix.sh "$prefix" i686
  local again= try
  if ! WINEPREFIX=$prefix ctest --test-dir build-win32 --output-on-failure; then
    # qemu-i386 now and then kills or stalls a Wine process whose threads meet
    # its flaw (tests/CMakeLists.txt); the end-to-end run, which starts the
    # program dozens of times, has been seen to fail two tries in a row. A
    # fault of the program fails every try.
    again=$(cut -d: -f2 build-win32/Testing/Temporary/LastTestsFailed.log | paste -sd' ')
    for try in 2 3 4 5; do
      echo "Try $try, as qemu-i386 sometimes kills or stalls a process: $again"
      # A fresh Wine server for each try: what a killed or stalled program
      # left in the old one has made every later try fail alike.
      WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
      WINEPREFIX=$prefix ctest --test-dir build-win32 --output-on-failure --rerun-failed && break
      ((try < 5)) || return 1
    done
  fi
  lane_ran "Windows i686 tests under Wine${again:+; passed only on a later try: $again}"
}
windows_i686_tests

if [[ -d fuzz ]] && compgen -G "fuzz/*.cpp" >/dev/null; then
  step "fuzzing (short run)"
  lane_start
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j "$jobs"
  scripts/fuzz.sh build-fuzz "${OSTREL_FUZZ_SECONDS:-60}"
  lane_ran "fuzzing (build included)"
else
  lane_left_out "fuzzing" "no fuzz targets"
fi

step "all tests passed"
