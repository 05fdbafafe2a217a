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

for file in ostrel.exe mwconn-sim.exe ostrel-map.exe ostrel-live.exe README.txt COPYRIGHT.txt \
  samples/sample-drive.nmea samples/sample-minute.nmea; do
  [[ -f $dir/$file ]] || fail "the zip holds no $file"
done
cmp -s "$dir/samples/sample-drive.nmea" "$root/tests/data/sample-drive.nmea" ||
  fail "samples/sample-drive.nmea is not the sample drive"
cmp -s -n "$(stat -c %s "$dir/samples/sample-minute.nmea")" "$dir/samples/sample-minute.nmea" \
  "$dir/samples/sample-drive.nmea" || fail "samples/sample-minute.nmea is not the drive's start"
# Plain text for Notepad: every line ends with CR LF.
for file in README.txt COPYRIGHT.txt; do
  if grep -q $'[^\r]$\|^$' "$dir/$file"; then
    fail "$file has a line that does not end with CR LF"
  fi
done
# Written for Windows: nothing that only a Linux system or the repository has.
for file in README.txt COPYRIGHT.txt; do
  if grep -n '/usr/\|bash scripts/\|build/' "$dir/$file"; then
    fail "$file names files that a Windows user does not have (above)"
  fi
done
# Each licence text that the notices name follows in full.
mapfile -t named < <(grep -o '[A-Za-z0-9.+-]* (its full text is at the end of this file)' \
  "$dir/COPYRIGHT.txt" | cut -d' ' -f1 | sort -u)
((${#named[@]})) || fail "COPYRIGHT.txt names no licence text"
for licence in "${named[@]}"; do
  grep -q "^The licence text $licence"$'\r$' "$dir/COPYRIGHT.txt" ||
    fail "COPYRIGHT.txt names $licence but does not hold its text"
  echo "licence text: $licence"
done
for notice in "libxml2 (in ostrel-map)" "SQLite (in ostrel-map, public domain)"; do
  grep -qF "$notice" "$dir/COPYRIGHT.txt" || fail "COPYRIGHT.txt has no notice of $notice"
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
# A GeoPackage, written through the SQLite inside ostrel-map.exe and read
# back with the sqlite3 of the system.
command -v sqlite3 >/dev/null || fail "needs sqlite3 (Debian package sqlite3)"
printf '%s\r\n' "Ostrel(UMTS: Zip Net)" "{17.05.24;08:00:00;4800.000N;01100.000E;-80;26201;100;1001}" \
  "{17.05.24;08:00:01;4800.100N;01100.100E;-95;26201;100;1002}" >"$unpacked/drive.log"
(cd "$unpacked" && bash "$root/scripts/wine32-ns.sh" "${WINE32:-/usr/lib/wine/wine}" \
  "$dir/ostrel-map.exe" drive.log -o drive.gpkg >/dev/null) || fail "ostrel-map.exe -o drive.gpkg ended with $?"
gpkg=$(sqlite3 "$unpacked/drive.gpkg" "PRAGMA integrity_check; PRAGMA application_id;
  SELECT count(*) FROM points; SELECT min(signal_dbm) FROM points;" | paste -sd' ')
[[ $gpkg == "ok 1196444487 2 -95" ]] || fail "the GeoPackage holds: $gpkg"
echo "ok: a GeoPackage"
bash "$root/scripts/wine32-ns.sh" python3 "$root/tests/e2e/e2e_test.py" --wine --i686 \
  --ostrel "$dir/ostrel.exe" --mwconn-sim "$dir/mwconn-sim.exe" --post-message "$post" \
  -k test_default_mode_then_a_second_run_appends -k test_gpsonly_mode_needs_no_mwconn \
  -k test_network_mode_records_a_cell_change -k test_sample_drive \
  -k test_quit_stops_only_the_instance_on_that_port "$@"
