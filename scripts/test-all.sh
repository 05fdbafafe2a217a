#!/usr/bin/env bash
# Installs what is missing, builds the three targets (native, Windows i686,
# Windows x86_64) and runs every test: natively, again with sanitizers, and
# the x86_64 build under Wine. Finishes with a short fuzzing run of the NMEA decoder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh

jobs=$(nproc)
step() { printf '\n==== %s\n' "$*"; }

step "native build"
cmake -S . -B build -DOSTREL_WERROR=ON -DOSTREL_BENCH=ON >/dev/null
cmake --build build -j "$jobs"

step "Windows i686 build (the shipped program; built, not run)"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DOSTREL_WERROR=ON >/dev/null
cmake --build build-win32 -j "$jobs"

step "Windows x86_64 build"
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DOSTREL_WERROR=ON >/dev/null
cmake --build build-win64 -j "$jobs"

step "native tests"
ctest --test-dir build --output-on-failure -j "$jobs"

step "sanitizer lane: native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DOSTREL_WERROR=ON -DOSTREL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "sanitizer lane: serial and start-up tests with ThreadSanitizer"
cmake -S . -B build-tsan -DOSTREL_WERROR=ON -DOSTREL_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target serial_tests startup_tests
ctest --test-dir build-tsan --output-on-failure -R '^(serial|startup)_tests$'

step "Windows tests under Wine"
winetmp=$(mktemp -d)
export WINEPREFIX=$winetmp/prefix
cleanup() {
  WINEPREFIX=$winetmp/prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  rm -rf "$winetmp"
}
trap cleanup EXIT
scripts/wine-prefix.sh "$WINEPREFIX"
ctest --test-dir build-win64 --output-on-failure

if [[ -d fuzz ]] && compgen -G "fuzz/*.cpp" >/dev/null; then
  step "fuzzing (short run)"
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j "$jobs"
  scripts/fuzz.sh build-fuzz "${OSTREL_FUZZ_SECONDS:-60}"
fi

step "all tests passed"
