#!/usr/bin/env bash
# Builds GeographicLib for a Windows cross build: Debian has no mingw-w64
# package of it, so it is compiled from Debian's own source package (with
# Debian's patches) of the version the native build uses, as a static library
# alone (no tools, manuals or examples). ostrel-map lays its grid with it.
#   scripts/mingw-geographiclib.sh ARCH [PREFIX]
#     ARCH    i686 or x86_64
#     PREFIX  where it is installed; build-deps/mingw-ARCH by default, where
#             the toolchain files (cmake/mingw-*.cmake) look for it
# Nothing is done when PREFIX already holds this version, built by this script. The source comes
# through apt with a private configuration (under build-deps/apt-geographiclib).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/debian-archive.sh"
arch=${1:?usage: scripts/mingw-geographiclib.sh i686|x86_64 [PREFIX]}
case "$arch" in i686 | x86_64) ;; *)
  echo "mingw-geographiclib.sh: unknown architecture '$arch' (i686 or x86_64)" >&2
  exit 2
  ;;
esac
prefix=${2:-$root/build-deps/mingw-$arch}
deps=$root/build-deps

# The version of the native build's library, or where it is not installed the
# one apt would install.
version=$(dpkg-query -W -f='${Version}' libgeographiclib-dev 2>/dev/null || true)
[[ -n "$version" ]] || version=$(apt-cache policy libgeographiclib-dev | awk '/Candidate:/ { print $2 }')
if [[ -z "$version" || "$version" == "(none)" ]]; then
  echo "mingw-geographiclib.sh: no GeographicLib version known to apt" \
    "(scripts/setup.sh installs libgeographiclib-dev)" >&2
  exit 1
fi
# Built again when the version or this script (its options) changes. The
# stamp is its own: libxml2's script installs into the same PREFIX.
stamp=$prefix/.geographiclib-build
build_id="$version $(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-16)"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$build_id" ]]; then
  exit 0
fi

# The source, once per version, shared by both architectures.
source=$deps/src/geographiclib-$version
if [[ ! -f "$source/.unpacked" ]]; then
  apt=$deps/apt-geographiclib
  download=$deps/src/download-geographiclib
  mkdir -p "$deps/src"
  private_apt "$apt" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm bookworm-updates main" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main"
  rm -rf "$download" "$source"
  mkdir -p "$download"
  # Debian's archive keeps only the newest version of each suite: when the
  # native package is older than that, the archive's newest source is taken
  # instead (the two builds then differ in Debian's patch level only).
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! (cd "$download" &&
    apt-get "${apt_options[@]}" source --download-only "geographiclib=$version" >"$log" 2>&1); then
    if ! (cd "$download" &&
      apt-get "${apt_options[@]}" source --download-only geographiclib >"$log" 2>&1); then
      cat "$log" >&2
      echo "mingw-geographiclib.sh: Debian's archive has no source of GeographicLib" >&2
      exit 1
    fi
    echo "mingw-geographiclib.sh: the archive no longer has GeographicLib $version; built from" \
      "$(basename "$download"/geographiclib_*.dsc .dsc)" >&2
  fi
  quietly dpkg-source -x "$(echo "$download"/geographiclib_*.dsc)" "$source"
  # The package lists served this one fetch; the unpacked tree is what stays.
  rm -rf "$download" "$apt"
  touch "$source/.unpacked"
fi

# The library and its headers, CMake and pkg-config files: every other
# install folder is switched off, so that only the library has to be built.
build=$deps/build-geographiclib-$arch
rm -rf "$build"
quietly cmake -S "$source" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_BOTH_LIBS=OFF -DBUILD_DOCUMENTATION=OFF \
  -DBUILD_MANPAGES=OFF -DCONVERT_WARNINGS_TO_ERRORS=OFF -DGEOGRAPHICLIB_PRECISION=2 \
  -DBINDIR=OFF -DSBINDIR=OFF -DDLLDIR=OFF -DMANDIR=OFF -DDOCDIR=OFF -DEXAMPLEDIR=OFF
quietly cmake --build "$build" -j "$(nproc)" --target GeographicLib_STATIC
quietly cmake --install "$build"
# GeographicLib reduces angles with remquo and takes the quadrant from its
# quotient. The 32-bit mingw-w64 runtime's remquo (x87 fprem1, its quotient
# read from the status word) gives the quotient as 0 under qemu-i386, where
# the i686 lane runs it: every latitude south of the equator came back
# north. This remquo, put into the library so that the linker takes it
# before the runtime's, works it out from the remainder, which is right.
if [[ "$arch" == i686 ]]; then
  cat >"$build/remquo.c" <<'C'
#include <math.h>

double remquo(double x, double y, int* quotient) {
  const double remainder_of_x = remainder(x, y);
  const double whole = nearbyint((x - remainder_of_x) / y);
  /* The sign of x/y, and the quotient's low bits (at least three). */
  *quotient = isfinite(whole) ? (int)fmod(whole, 1073741824.0) : 0;
  return remainder_of_x;
}
C
  quietly "${arch}-w64-mingw32-gcc-posix" -O2 -c "$build/remquo.c" -o "$build/remquo.o"
  quietly "${arch}-w64-mingw32-ar" rs "$prefix"/lib/libGeographicLib*.a "$build/remquo.o"
fi
rm -rf "$build"
echo "$build_id" >"$stamp"
