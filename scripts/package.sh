#!/usr/bin/env bash
# Makes the packages that are handed out, both into one folder:
#   dist/ostrel_VERSION_amd64.deb      from a native Release build (build-release)
#   dist/ostrel-VERSION-win32.zip      from the 32-bit Windows Release build
#                                      (build-release-win32)
#   scripts/package.sh [DIST]          DIST: another folder than dist/
# Nothing may be left out of a package: a tool that CMake would leave out for a
# missing library stops the build, naming it. `scripts/setup.sh package`
# installs what the builds need (not the tests' tools).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
dist=${1:-dist}
scripts/setup.sh package
jobs=$(nproc)
# Release builds: -O3, without -Werror, as GCC 12 takes some of the C++
# library's inlined string copies for overlapping ones at -O3 (-Wrestrict)
# where they are not; the test builds (-O2) keep -Werror.
common=(-DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF -DOSTREL_REQUIRE_ALL=ON -DOSTREL_WERROR=OFF)
mkdir -p "$dist"

# ostrel-live's cpp-httplib header, from Debian's source (see the script).
scripts/cpp-httplib.sh
echo "== Debian package (native Release build in build-release)"
cmake -S . -B build-release "${common[@]}" >/dev/null
cmake --build build-release -j "$jobs"
rm -f build-release/ostrel_*.deb
(cd build-release && cpack -G DEB)
cp build-release/ostrel_*.deb "$dist/"

echo "== Windows zip (i686 Release build in build-release-win32)"
# ostrel-map's libxml2, GeographicLib and SQLite, compiled from Debian's
# source (see the scripts).
scripts/mingw-libxml2.sh i686
scripts/mingw-geographiclib.sh i686
scripts/mingw-sqlite3.sh i686
cmake -S . -B build-release-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake "${common[@]}" \
  >/dev/null
cmake --build build-release-win32 -j "$jobs"
rm -f build-release-win32/ostrel-*-win32.zip
(cd build-release-win32 && cpack -G ZIP)
cp build-release-win32/ostrel-*-win32.zip "$dist/"

echo
echo "The packages are in $dist/:"
ls -l "$dist"/ostrel_*.deb "$dist"/ostrel-*-win32.zip
