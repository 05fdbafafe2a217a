#!/usr/bin/env bash
# Builds SQLite for a Windows cross build: Debian has no mingw-w64 package of
# it, so it is compiled from Debian's own source package (with Debian's
# patches) of the version the native build uses, as a static library for
# ostrel-map's GeoPackage writer.
#   scripts/mingw-sqlite3.sh ARCH [PREFIX]
#     ARCH    i686 or x86_64
#     PREFIX  where it is installed; build-deps/mingw-ARCH by default, where
#             the toolchain files (cmake/mingw-*.cmake) look for it
# Nothing is done when PREFIX already holds this version, built by this
# script. The source comes through apt with a private configuration (under
# build-deps/apt); its one-file form (the amalgamation, sqlite3.c) is made
# from it once per version by its own makefile, which needs tclsh (tcl) and
# the native C compiler.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/debian-archive.sh"
arch=${1:?usage: scripts/mingw-sqlite3.sh i686|x86_64 [PREFIX]}
case "$arch" in i686 | x86_64) ;; *)
  echo "mingw-sqlite3.sh: unknown architecture '$arch' (i686 or x86_64)" >&2
  exit 2
  ;;
esac
prefix=${2:-$root/build-deps/mingw-$arch}
deps=$root/build-deps

# The version of the native build's SQLite, or where it is not installed the
# one apt would install.
version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null || true)
[[ -n "$version" ]] || version=$(apt-cache policy libsqlite3-dev | awk '/Candidate:/ { print $2 }')
if [[ -z "$version" || "$version" == "(none)" ]]; then
  echo "mingw-sqlite3.sh: no SQLite version known to apt (scripts/setup.sh installs libsqlite3-dev)" >&2
  exit 1
fi
# Built again when the version or this script (its options) changes.
stamp=$prefix/.sqlite3-build
build_id="$version $(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-16)"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$build_id" ]]; then
  exit 0
fi
for tool in tclsh cc; do
  command -v "$tool" >/dev/null || {
    echo "mingw-sqlite3.sh: $tool is missing (scripts/setup.sh installs tcl and gcc)" >&2
    exit 1
  }
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The source, once per version, shared by both architectures.
source=$deps/src/sqlite3-$version
if [[ ! -f "$source/.unpacked" ]]; then
  apt=$deps/apt-sqlite3
  mkdir -p "$deps/src"
  private_apt "$apt" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm bookworm-updates main" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main"
  download=$deps/src/download-sqlite3
  rm -rf "$download" "$source"
  mkdir -p "$download"
  # Debian's archive keeps only the newest version of each suite: when the
  # native libsqlite3-dev is older than that, the archive's newest source is
  # taken instead (the two builds then differ in Debian's patch level only).
  if ! (cd "$download" && apt-get "${apt_options[@]}" source --download-only "sqlite3=$version" >"$log" 2>&1); then
    if ! (cd "$download" && apt-get "${apt_options[@]}" source --download-only sqlite3 >"$log" 2>&1); then
      cat "$log" >&2
      echo "mingw-sqlite3.sh: Debian's archive has no source of sqlite3" >&2
      exit 1
    fi
    echo "mingw-sqlite3.sh: the archive no longer has sqlite3 $version; built from" \
      "$(basename "$download"/sqlite3_*.dsc .dsc)" >&2
  fi
  quietly dpkg-source -x "$(echo "$download"/sqlite3_*.dsc)" "$source"
  # The package lists served this one fetch; the unpacked tree is what stays.
  rm -rf "$download" "$deps"/src/sqlite3_*.orig*.tar.* "$apt"
  touch "$source/.unpacked"
fi

# The amalgamation, made natively by SQLite's own makefile (without its Tcl
# extension, which would need Tcl's development files).
amalgamation=$deps/src/sqlite3-$version-amalgamation
if [[ ! -f "$amalgamation/.made" ]]; then
  rm -rf "$amalgamation"
  mkdir -p "$amalgamation"
  (cd "$amalgamation" && quietly "$source/configure" --disable-tcl && quietly make sqlite3.c)
  touch "$amalgamation/.made"
fi

# What the GeoPackage needs: SQLite with its R-tree module (GeoPackage's
# spatial index), safe for use from more than one thread, and unable to load
# extensions from a DLL.
build=$deps/build-sqlite3-$arch
rm -rf "$build"
mkdir -p "$build"
quietly "$arch-w64-mingw32-gcc-posix" -O2 -c "$amalgamation/sqlite3.c" -o "$build/sqlite3.o" \
  -DSQLITE_ENABLE_RTREE=1 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1
rm -f "$prefix/lib/libsqlite3.a" "$prefix/include/sqlite3.h" "$prefix/include/sqlite3ext.h"
mkdir -p "$prefix/lib" "$prefix/include"
quietly "$arch-w64-mingw32-ar" rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.o"
cp "$amalgamation/sqlite3.h" "$amalgamation/sqlite3ext.h" "$prefix/include/"
rm -rf "$build"
echo "$build_id" >"$stamp"
