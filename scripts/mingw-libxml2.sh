#!/usr/bin/env bash
# Builds libxml2 for a Windows cross build: Debian has no mingw-w64 package of
# it, so it is compiled from Debian's own source package (with Debian's
# patches) of the version the native build uses, as a static library with only
# what ostrel-map's XML writer needs.
#   scripts/mingw-libxml2.sh ARCH [PREFIX]
#     ARCH    i686 or x86_64
#     PREFIX  where it is installed; build-deps/mingw-ARCH by default, where
#             the toolchain files (cmake/mingw-*.cmake) look for it
# Nothing is done when PREFIX already holds this version, built by this script. The source comes
# through apt with a private configuration (under build-deps/apt).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/debian-archive.sh"
arch=${1:?usage: scripts/mingw-libxml2.sh i686|x86_64 [PREFIX]}
case "$arch" in i686 | x86_64) ;; *)
  echo "mingw-libxml2.sh: unknown architecture '$arch' (i686 or x86_64)" >&2
  exit 2
  ;;
esac
prefix=${2:-$root/build-deps/mingw-$arch}
deps=$root/build-deps

# The version of the native build's libxml2, or where it is not installed the
# one apt would install.
version=$(dpkg-query -W -f='${Version}' libxml2-dev 2>/dev/null || true)
[[ -n "$version" ]] || version=$(apt-cache policy libxml2 | awk '/Candidate:/ { print $2 }')
if [[ -z "$version" || "$version" == "(none)" ]]; then
  echo "mingw-libxml2.sh: no libxml2 version known to apt (scripts/setup.sh installs libxml2-dev)" >&2
  exit 1
fi
# Built again when the version or this script (its options) changes.
stamp=$prefix/.libxml2-build
build_id="$version $(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-16)"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$build_id" ]]; then
  exit 0
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The source, once per version, shared by both architectures.
source=$deps/src/libxml2-$version
if [[ ! -f "$source/.unpacked" ]]; then
  apt=$deps/apt
  mkdir -p "$deps/src"
  private_apt "$apt" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm bookworm-updates main" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main"
  rm -rf "$deps/src/download" "$source"
  mkdir -p "$deps/src/download"
  # Debian's archive keeps only the newest version of each suite: when the
  # native libxml2-dev is older than that, the archive's newest source is
  # taken instead (the two builds then differ in Debian's patch level only).
  if ! (cd "$deps/src/download" &&
    apt-get "${apt_options[@]}" source --download-only "libxml2=$version" >"$log" 2>&1); then
    if ! (cd "$deps/src/download" &&
      apt-get "${apt_options[@]}" source --download-only libxml2 >"$log" 2>&1); then
      cat "$log" >&2
      echo "mingw-libxml2.sh: Debian's archive has no source of libxml2" >&2
      exit 1
    fi
    echo "mingw-libxml2.sh: the archive no longer has libxml2 $version; built from" \
      "$(basename "$deps"/src/download/libxml2_*.dsc .dsc)" >&2
  fi
  dsc=$(echo "$deps"/src/download/libxml2_*.dsc)
  quietly dpkg-source -x "$dsc" "$source"
  # The package lists served this one fetch; the unpacked tree is what stays.
  rm -rf "$deps/src/download" "$deps"/src/libxml2_*.orig.tar.* "$apt"
  touch "$source/.unpacked"
fi

# Only the parser and tree (which the writer stands on; the push parser too),
# the output buffers and the writer itself; no iconv, zlib, lzma, HTTP, FTP, threads, catalogues,
# modules or Python. Without threads, 2.9.14's threads.c still takes the
# POSIX side when it sees pthread.h (the posix compiler has one), so the check
# is answered up front.
# Only its own files go: PREFIX holds the other libraries built for the
# Windows targets too.
build=$deps/build-libxml2-$arch
rm -rf "$build" "$prefix/include/libxml2" "$prefix"/lib/libxml2.* "$prefix"/lib/cmake/libxml2* \
  "$prefix/lib/pkgconfig/libxml-2.0.pc" "$prefix/lib/xml2Conf.sh" "$prefix/bin/xml2-config"
quietly cmake -S "$source" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DHAVE_PTHREAD_H=0 \
  -DLIBXML2_WITH_C14N=OFF -DLIBXML2_WITH_CATALOG=OFF -DLIBXML2_WITH_DEBUG=OFF \
  -DLIBXML2_WITH_DOCB=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_HTML=OFF \
  -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF \
  -DLIBXML2_WITH_ISO8859X=OFF -DLIBXML2_WITH_LEGACY=OFF -DLIBXML2_WITH_LZMA=OFF \
  -DLIBXML2_WITH_MEM_DEBUG=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_OUTPUT=ON \
  -DLIBXML2_WITH_PATTERN=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_PUSH=ON \
  -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_READER=OFF -DLIBXML2_WITH_REGEXPS=OFF \
  -DLIBXML2_WITH_RUN_DEBUG=OFF -DLIBXML2_WITH_SAX1=OFF -DLIBXML2_WITH_SCHEMAS=OFF \
  -DLIBXML2_WITH_SCHEMATRON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_THREADS=OFF \
  -DLIBXML2_WITH_THREAD_ALLOC=OFF -DLIBXML2_WITH_TREE=ON -DLIBXML2_WITH_VALID=OFF \
  -DLIBXML2_WITH_WRITER=ON -DLIBXML2_WITH_XINCLUDE=OFF -DLIBXML2_WITH_XPATH=OFF \
  -DLIBXML2_WITH_XPTR=OFF -DLIBXML2_WITH_ZLIB=OFF
quietly cmake --build "$build" -j "$(nproc)" --target install
# The library, its headers and its CMake and pkg-config files; not the
# manuals and HTML pages.
rm -rf "$build" "$prefix/share"
echo "$build_id" >"$stamp"
