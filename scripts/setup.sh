#!/usr/bin/env bash
# Installs from Debian's packages whatever building and testing Ostrel needs
# and the machine does not have yet. Safe to run again: it installs only what
# is missing.
#   scripts/setup.sh          everything (native, Windows cross builds, Wine with
#                             its 32-bit side, fuzzing, ostrel-map, mwconn-mm,
#                             gpsd-port.sh and their tests)
#   scripts/setup.sh native   only what the native build and the demo need (the
#                             demo adds "map")
#   scripts/setup.sh map      only the libraries that ostrel-map is built with
#   scripts/setup.sh package  only what scripts/package.sh needs: the Release
#                             builds (native and Windows i686) with every tool
#                             and man page, without the tests, and CPack
# apt waits for the lock of another apt or dpkg, up to ten minutes.
set -euo pipefail
# CLI11 (header-only) parses the command lines of the tools beside ostrel.
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev python3 libcli11-dev)
# ostrel-live's HTTP is cpp-httplib's single header, taken from Debian's
# source of libcpp-httplib-dev by scripts/cpp-httplib.sh (dpkg-dev unpacks it).
map_packages=(nlohmann-json3-dev libxml2-dev libjs-leaflet libcli11-dev libsqlite3-dev
  libgeographiclib-dev libpq-dev nettle-dev libcpp-httplib-dev dpkg-dev)
# The packages: mwconn-mm's libraries and the man pages' scdoc; CPack
# computes the Debian package's Depends with dpkg-shlibdeps (dpkg-dev), which
# it finds the programs for with file; the Windows ostrel-map's libraries are
# built from Debian's source (see scripts/mingw-libxml2.sh,
# scripts/mingw-geographiclib.sh and scripts/mingw-sqlite3.sh), unpacked with
# dpkg-source and xz-utils, SQLite's made into one file with tclsh.
package_packages=(cmake make g++ libcli11-dev "${map_packages[@]}" pkg-config libglib2.0-dev
  libmm-glib-dev scdoc dpkg-dev file g++-mingw-w64-i686 xz-utils tcl)
if [[ "${1:-all}" == map ]]; then
  packages=("${map_packages[@]}")
elif [[ "${1:-all}" == package ]]; then
  packages=("${package_packages[@]}")
elif [[ "${1:-all}" != native ]]; then
  packages+=(clang clang-format libclang-rt-14-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64)
  # ccache: a second run of scripts/test-all.sh compiles only what changed.
  packages+=(ccache)
  # ostrel-map: the header-only JSON library and Leaflet (for every target),
  # libxml2 and GeographicLib (natively; scripts/mingw-libxml2.sh and
  # scripts/mingw-geographiclib.sh build them for the Windows targets from
  # Debian's source, which dpkg-source from dpkg-dev, below, and xz-utils
  # unpack), and the programs its tests open its files with.
  packages+=("${map_packages[@]}" xz-utils gdal-bin libxml2-utils chromium)
  # ostrel-map writes GeoPackages through SQLite; its tests check them with
  # sqlite3 and its geosubmit files with Python's jsonschema.
  packages+=(libsqlite3-dev sqlite3 python3-jsonschema)
  # ostrel-map --database: its tests start a PostgreSQL server of their own
  # with PostGIS and read the tables back with psql (and ogrinfo, above).
  packages+=(postgresql postgresql-postgis postgresql-client)
  # scripts/mingw-sqlite3.sh makes SQLite's one-file source with tclsh.
  packages+=(tcl)
  # The 32-bit Windows build runs under Wine's 32-bit side, and under qemu where
  # the kernel cannot start 32-bit programs (scripts/qemu-i386.sh fetches a
  # qemu-i386 that runs Wine's threads; Debian 12's own does not). Without the
  # preloader every 32-bit Wine process spends about a minute of emulated work
  # before it starts.
  packages+=(wine32:i386 wine32-preloader:i386)
  # mwconn-mm: ModemManager's client library (its pkg-config file needs GLib's
  # development files, which the library's package does not pull in); its tests
  # run a private dbus-daemon with a stand-in ModemManager served by
  # python3-dbusmock and check it with ModemManager's own mmcli.
  packages+=(pkg-config libglib2.0-dev libmm-glib-dev dbus-daemon python3-dbusmock modemmanager)
  # scripts/gpsd-port.sh and its test: gpsd with gpspipe and gpsfake, and socat.
  packages+=(gpsd gpsd-clients socat)
  # The man pages (scdoc builds them, mandoc and man check them); the Debian
  # package's checks (lintian).
  packages+=(scdoc mandoc man-db lintian)
  # The packages: CPack computes the Debian package's Depends with
  # dpkg-shlibdeps; the zip's check unpacks it and looks at its programs.
  packages+=(dpkg-dev unzip file)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if [[ "${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386  # apt sees its packages after the update below
fi
wait_for_lock=(-o DPkg::Lock::Timeout=600)
# apt-get update does not wait for the lock of the package lists: while
# another apt holds it, the update is tried again, for ten minutes at most.
for ((try = 1; ; try++)); do
  if out=$("${sudo[@]}" apt-get "${wait_for_lock[@]}" update -qq 2>&1); then
    [[ -z $out ]] || printf '%s\n' "$out"
    break
  fi
  if [[ $out != *"Could not get lock"* ]] || ((try == 60)); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
  ((try > 1)) || echo "Waiting for another apt to finish its update" >&2
  sleep 10
done
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_for_lock[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}" </dev/null
