#!/usr/bin/env bash
# The Windows zip as a user gets it: made by CPack from a built i686 folder,
# unpacked into a fresh folder, and the end-to-end streams run under Wine with
# the unpacked programs only.
#   tests/package/zip-test.sh BUILD_DIR [--post-message EXE] [e2e_test.py options]
# BUILD_DIR is a configured and built i686 folder (the zip is made there).
# e2e-post-message, a test helper that is not shipped, posts the window
# messages: the one built in BUILD_DIR, or EXE for a folder built without the
# tests. WINEPREFIX names a prefix with a 32-bit side.
# The cases run are those of the data streams: a run in each mode from the
# receiver to the logs and the console, the recorded drive, and -quit; the
# Windows i686 lane runs the whole suite against the build folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: zip-test.sh BUILD_DIR [--post-message EXE] [e2e options]}" && pwd)
shift
post=$build/tests/e2e/e2e-post-message.exe
if [[ ${1:-} == --post-message ]]; then
  post=$(realpath "${2:?--post-message needs a file}")
  shift 2
fi
fail() {
  echo "zip-test: $*" >&2
  exit 1
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "$build is no configured build folder"
name=ostrel-$version-win32

echo "== making the zip"
rm -f "$build/$name.zip"
(cd "$build" && cpack -G ZIP >/dev/null)
[[ -f $build/$name.zip ]] || fail "CPack made no $name.zip in $build"
echo "$build/$name.zip"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$build/$name.zip" -d "$unpacked"
dir=$unpacked/$name
[[ -d $dir ]] || fail "the zip does not unpack into one folder $name: $(ls "$unpacked")"
echo "content: $(cd "$dir" && find . -type f | sort | tr '\n' ' ')"

for file in ostrel.exe mwconn-sim.exe ostrel-map.exe README.txt COPYRIGHT.txt; do
  [[ -f $dir/$file ]] || fail "the zip holds no $file"
done
# Plain text for Notepad: every line ends with CR LF.
for file in README.txt COPYRIGHT.txt; do
  if grep -q $'[^\r]$\|^$' "$dir/$file"; then
    fail "$file has a line that does not end with CR LF"
  fi
done
# Stripped, and 32-bit: what the kernel's loader sees.
for exe in "$dir"/*.exe; do
  file "$exe" | grep -q 'PE32 executable.*Intel 80386' || fail "$(file "$exe")"
  file "$exe" | grep -q 'stripped' || fail "$(basename "$exe") is not stripped: $(file "$exe")"
done

echo "== the unpacked programs under Wine"
[[ -f $post ]] || fail "$post is not built (target e2e-post-message)"
export WINEDEBUG=-all
# A Wine server that a program under test started would keep its standard
# streams (and write its object dump into them when it ends): one started
# here has none.
"${WINESERVER:-/usr/lib/wine/wineserver64}" -p30 </dev/null >/dev/null 2>&1
bash "$root/scripts/wine32-ns.sh" "${WINE32:-/usr/lib/wine/wine}" "$dir/ostrel-map.exe" --help \
  >/dev/null || fail "ostrel-map.exe --help ended with $?"
bash "$root/scripts/wine32-ns.sh" python3 "$root/tests/e2e/e2e_test.py" --wine --i686 \
  --ostrel "$dir/ostrel.exe" --mwconn-sim "$dir/mwconn-sim.exe" --post-message "$post" \
  -k test_default_mode_then_a_second_run_appends -k test_gpsonly_mode_needs_no_mwconn \
  -k test_network_mode_records_a_cell_change -k test_sample_drive \
  -k test_quit_stops_only_the_instance_on_that_port "$@"
