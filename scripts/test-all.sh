#!/usr/bin/env bash
# Installs what is missing, checks the C++ format, builds the three targets
# (native, Windows i686, Windows x86_64) and runs every test: natively, again
# with sanitizers, and both Windows builds under Wine; makes the Debian package
# and the Windows zip and tries each as a user would. Finishes with a short fuzzing run of the NMEA
# decoder, and a summary of the lanes that ran and those left out, and why.
# Under CI (CI=true) nothing may be left out: a lane that cannot be set up, a
# tool that CMake would leave out, a test skipped for a missing program or
# capability fails the run and says why.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh

jobs=$(nproc)
step() { printf '\n==== %s\n' "$*"; }

ci=0
[[ "${CI:-}" == true ]] && ci=1
# OSTREL_REQUIRE_ALL: CMake stops where it would leave a tool or a test out.
# OSTREL_NO_SKIP: a test that would skip for a missing capability fails.
# Given either way, so that a build folder from an earlier run follows suit.
if ((ci)); then
  configure_options=(-DOSTREL_WERROR=ON -DOSTREL_REQUIRE_ALL=ON)
  export OSTREL_NO_SKIP=1
else
  configure_options=(-DOSTREL_WERROR=ON -DOSTREL_REQUIRE_ALL=OFF)
  unset OSTREL_NO_SKIP
fi
# Where ccache is installed, every build goes through it: a second run, or
# another clone on the same machine, compiles only what changed. The paths it
# hashes are taken relative to the clone, so clones in other folders share it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
configure_options+=("${launcher[@]}")

# One line per lane for the summary: ran (with its minutes) or left out (why).
lanes=()
lane_started=$SECONDS
lane_start() { lane_started=$SECONDS; }
lane_ran() { lanes+=("ran       $1 ($(((SECONDS - lane_started + 30) / 60)) min)"); }
lane_left_out() { lanes+=("LEFT OUT  $1: $2"); }
# Under CI, what would be left out fails the run instead.
lane_missing() {
  if ((ci)); then
    lanes+=("FAILED    $1: $2 (CI=true: nothing may be left out)")
    echo "$1 cannot run: $2" >&2
    exit 1
  fi
  lane_left_out "$1" "$2"
}

# CTest with its output kept in LOG as well: no tests at all is an error, and
# a test that CTest skipped (ended with 77: a program it needs is missing) or
# did not run is named in the summary, and under CI fails the run.
run_ctest() {
  local lane=$1 log=$2 status=0 skipped
  shift 2
  ctest --no-tests=error --output-on-failure "$@" 2>&1 | tee "$log" || status=$?
  skipped=$(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .*\*\*\*(Skipped|Not Run).*$/\1 (\2)/p' "$log" |
    paste -sd' ')
  if [[ -n "$skipped" ]]; then
    if ((ci)); then
      lanes+=("FAILED    $lane: tests skipped or not run under CI: $skipped")
      exit 1
    fi
    lane_left_out "$lane, some tests" "$skipped"
  fi
  return "$status"
}
# Configures a build folder; where CMake stops (under CI, a tool it would
# leave out), the summary says why, and names a tool it left out otherwise.
configure() {
  local dir=$1 out
  shift
  if ! out=$(cmake -S . -B "$dir" "${configure_options[@]}" "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    lanes+=("FAILED    configuring $dir:$(sed -n '/CMake Error/,/^$/p' <<<"$out" | sed '1d; /^Call Stack/,$d' |
      tr -s ' \n' ' ')")
    exit 1
  fi
  local tool
  while IFS= read -r tool; do
    lane_left_out "in $dir" "$tool"
  done < <(sed -n 's/^-- Left out: //p' <<<"$out")
}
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
# ostrel-live's cpp-httplib header, from Debian's source, for every build.
scripts/cpp-httplib.sh || lane_missing "ostrel-live" "scripts/cpp-httplib.sh failed"
configure build -DOSTREL_BENCH=ON
cmake --build build -j "$jobs"

# ostrel-map's libxml2, GeographicLib and SQLite for the Windows builds:
# Debian has none for mingw-w64, so they are compiled from Debian's source,
# once per version (a few minutes; nothing to do when build-deps/ has them).
# Where one fails, CMake leaves ostrel-map (or its GeoPackages) out of the
# build, and under CI stops.
mingw_map_libraries() {
  local script
  for script in mingw-libxml2.sh mingw-geographiclib.sh mingw-sqlite3.sh; do
    if ! "scripts/$script" "$1"; then
      lane_missing "ostrel-map in the Windows $1 build" "scripts/$script $1 failed"
    fi
  done
}

step "Windows i686 build (the shipped program)"
mingw_map_libraries i686
configure build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
cmake --build build-win32 -j "$jobs"

step "Windows x86_64 build"
mingw_map_libraries x86_64
configure build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
cmake --build build-win64 -j "$jobs"

logs=$root/build/test-logs
mkdir -p "$logs"

step "native tests"
lane_start
run_ctest "native tests" "$logs/native.log" --test-dir build -j "$jobs"
lane_ran "native tests"

# The Debian package from the native build: lintian, apt install, the
# installed programs on a replayed drive, apt remove --purge. As root only,
# and only where no package of that name is installed already.
step "Debian package"
lane_start
if [[ $(id -u) -ne 0 ]]; then
  lane_missing "Debian package" "needs root (it installs and removes the package with apt-get)"
elif dpkg-query -W -f='${Status}' ostrel 2>/dev/null | grep -q "install ok installed"; then
  lane_missing "Debian package" "a package ostrel is installed on this machine already"
else
  tests/package/deb-test.sh build
  lane_ran "Debian package (lintian, install, a drive, purge)"
fi

step "sanitizer lane: native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
lane_start
configure build-asan -DOSTREL_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
# The demo's radio follows the drive by watching the GPS-log, which the
# sanitizers' slowdown throws off by a record here and there: its exact
# summary is the native lane's to check. Its programs' paths are covered here
# by their own tests.
run_ctest "ASan and UBSan tests" "$logs/asan.log" --test-dir build-asan -j "$jobs" \
  -E '^drive_demo_test$'
lane_ran "native tests with ASan and UBSan (build included; the demo's summary left to the native lane)"

# Every test program that starts a second thread.
tsan_tests=(serial_tests driver_tests corpus_tests poslog_tests mwconn_tests mwconn_mm_tests)
step "sanitizer lane: ${tsan_tests[*]} with ThreadSanitizer"
lane_start
configure build-tsan -DOSTREL_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
tsan_pattern="^($(IFS='|' && echo "${tsan_tests[*]}"))\$"
run_ctest "TSan tests" "$logs/tsan.log" --test-dir build-tsan -R "$tsan_pattern"
# All of them: a program renamed or left out of the build is not silently
# missing from the lane.
tsan_ran=$(grep -cE 'Test +#[0-9]+: ' "$logs/tsan.log" || true)
if ((tsan_ran != ${#tsan_tests[@]})); then
  lanes+=("FAILED    TSan tests: $tsan_ran of ${#tsan_tests[@]} programs ran (${tsan_tests[*]})")
  exit 1
fi
lane_ran "${tsan_tests[*]} with TSan (build included)"

winetmp=$(mktemp -d)

# The names of the cases that a CTest log shows failing, one a line, each as
# PROGRAM:CASE: GoogleTest's failed cases, the case a program died in (begun,
# never ended), the end-to-end driver's FAIL/ERROR lines; a program that
# failed without any of these (a time-out before its first case) by its name.
failed_cases() {
  awk '
    function settle() {
      if (running != "") { print test ":" running; named = 1 }
      if (failed && !named) print test ":(the whole program)"
      running = ""; failed = 0; named = 0
    }
    /Test +#[0-9]+: / {
      settle()
      sub(/^.*Test +#[0-9]+: /, ""); test = $1
      failed = ($0 ~ /\*\*\*|Failed|Timeout|Exception/)
      next
    }
    /^\[ RUN      \] / { running = $4; next }
    /^\[       OK \] |^\[  SKIPPED \] / { running = ""; next }
    /^\[  FAILED  \] [^ ]+\.[^ ]+/ { print test ":" $4; named = 1; running = ""; next }
    /^(FAIL|ERROR): / { print test ":" $2 " " $3; named = 1; next }
    END { settle() }
  ' "$1" | sed 's/,$//' | sort -u
}

# A Windows build's tests under Wine (LANE, BUILD folder, Wine PREFIX, TRIES).
# A failed program runs again, up to TRIES tries: under Wine an end-to-end
# case has failed once in many runs, its program ended with status 1, and
# passed in every run after. A case may fail on one try only; one that fails
# twice is a fault of the program, and so is a last failed try. Every failed
# try is named in the summary with its cases and its log, so that none goes
# unseen; `flaked` names the cases that passed only on a later try.
wine_ctest() {
  local lane=$1 dir=$2 prefix=$3 tries=$4
  local try log cases case rerun=()
  local -A failed_before=()
  flaked=''
  for ((try = 1; try <= tries; try++)); do
    log=$root/$dir/wine-try-$try.log
    # A fresh Wine server for each try: what a killed or stalled program left
    # in the old one has made every later try fail alike.
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    if WINEPREFIX=$prefix run_ctest "$lane" "$log" --test-dir "$dir" "${rerun[@]}"; then
      return 0
    fi
    cases=$(failed_cases "$log" | paste -sd' ')
    lanes+=("          $lane try $try failed: ${cases:-no case named}; log ${log#"$root"/}")
    while IFS= read -r case; do
      if [[ -n "${failed_before[$case]:-}" ]]; then
        lanes+=("FAILED    $lane: $case failed on two tries")
        return 1
      fi
      failed_before[$case]=1
    done < <(failed_cases "$log")
    flaked+="${flaked:+ }$cases"
    rerun=(--rerun-failed)
    ((try == tries)) || echo "Try $((try + 1)) of the failed programs: $cases"
  done
  lanes+=("FAILED    $lane: $tries tries failed")
  return 1
}

step "Windows x86_64 tests under Wine"
lane_start
WINEPREFIX=$winetmp/prefix-x86_64 scripts/wine-prefix.sh "$winetmp/prefix-x86_64"
wine_ctest "Windows x86_64 tests" build-win64 "$winetmp/prefix-x86_64" 3 || exit 1
lane_ran "Windows x86_64 tests under Wine${flaked:+ (passed only on a later try: $flaked)}"

# The shipped program is the 32-bit build. Where the kernel cannot start 32-bit
# programs, its Wine runs under qemu in a private namespace (wine32-ns.sh);
# where neither can be had, the lane is left out and the summary says why
# (under CI the run fails).
windows_i686_tests() {
  step "Windows i686 tests under Wine (32-bit Wine, under qemu where the kernel needs it)"
  lane_start
  local why prefix=$winetmp/prefix-i686 how
  # Where Wine's 32-bit side cannot start yet, an emulator that runs its
  # threads is fetched (once) and the check made again, which says why not
  # if it still cannot.
  if ! why=$(scripts/wine32-ns.sh --check 2>&1) &&
    ! { scripts/qemu-i386.sh >/dev/null && why=$(scripts/wine32-ns.sh --check 2>&1); }; then
    echo "Windows i686 tests cannot run: $why"
    lane_missing "Windows i686 tests" "$why"
    return 0
  fi
  how=${why:-natively}
  WINEPREFIX=$prefix scripts/wine-prefix.sh "$prefix" i686
  # Under the emulator a program runs many times slower, and a Wine server
  # that a killed program left behind has made later runs fail alike.
  wine_ctest "Windows i686 tests" build-win32 "$prefix" 5 || return 1
  lane_ran "Windows i686 tests under Wine ($how)${flaked:+; passed only on a later try: $flaked}"
}
windows_i686_tests

# The zip from the i686 build, unpacked into a fresh folder: its programs run
# the end-to-end streams under 32-bit Wine (tests/package/zip-test.sh).
windows_zip_test() {
  step "Windows zip: unpacked, its programs under 32-bit Wine"
  lane_start
  local why prefix=$winetmp/prefix-i686 try tries=1
  if ! why=$(scripts/wine32-ns.sh --check 2>&1); then
    lane_missing "Windows zip" "$why"
    return 0
  fi
  # Under the emulator a failed try runs again, twice at most (see the i686
  # lane); every try after the first is named in the summary.
  [[ -z "$why" ]] || tries=3
  WINEPREFIX=$prefix scripts/wine-prefix.sh "$prefix" i686
  for ((try = 1; ; try++)); do
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    if WINEPREFIX=$prefix tests/package/zip-test.sh build-win32; then
      break
    fi
    if ((try == tries)); then
      lanes+=("FAILED    Windows zip: $try tries failed")
      return 1
    fi
  done
  local later=''
  ((try == 1)) || later="; passed only on try $try"
  lane_ran "Windows zip (unpacked; e2e streams under Wine ${why:-natively}$later)"
}
windows_zip_test

if [[ -d fuzz ]] && compgen -G "fuzz/*.cpp" >/dev/null; then
  step "fuzzing (short run)"
  lane_start
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF \
    "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j "$jobs"
  scripts/fuzz.sh build-fuzz "${OSTREL_FUZZ_SECONDS:-60}"
  lane_ran "fuzzing (build included)"
else
  lane_missing "fuzzing" "no fuzz targets"
fi

step "all tests passed"
