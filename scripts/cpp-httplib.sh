#!/usr/bin/env bash
# Puts cpp-httplib's single header (the header-only form) where ostrel-live's
# builds find it: build-deps/cpp-httplib/include/httplib.h. Debian installs
# the library split into a declarations header and a shared library built
# with OpenSSL, zlib and Brotli; ostrel-live needs none of those, and its
# Windows builds need the header-only form, so both builds take the header
# from Debian's own source package (with Debian's patches), of the version
# that libcpp-httplib-dev has or apt would install.
#   scripts/cpp-httplib.sh [PREFIX]
# Nothing is done when PREFIX already holds this version.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/debian-archive.sh"
deps=$root/build-deps
prefix=${1:-$deps/cpp-httplib}

version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)
[[ -n "$version" ]] || version=$(apt-cache policy libcpp-httplib-dev | awk '/Candidate:/ { print $2 }')
if [[ -z "$version" || "$version" == "(none)" ]]; then
  echo "cpp-httplib.sh: no cpp-httplib version known to apt (scripts/setup.sh installs libcpp-httplib-dev)" >&2
  exit 1
fi
stamp=$prefix/.cpp-httplib
if [[ -f "$stamp" && "$(cat "$stamp")" == "$version" && -f "$prefix/include/httplib.h" ]]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private_apt "$work/apt" \
  "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm bookworm-updates main" \
  "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main"
mkdir -p "$work/download"
# The archive keeps only the newest version of a suite: an older one falls
# back to it (the two differ in Debian's patch level only).
if ! (cd "$work/download" &&
  apt-get "${apt_options[@]}" source --download-only "cpp-httplib=$version" >/dev/null 2>&1); then
  (cd "$work/download" && quietly apt-get "${apt_options[@]}" source --download-only cpp-httplib)
fi
quietly dpkg-source -x "$(echo "$work"/download/cpp-httplib_*.dsc)" "$work/src"
mkdir -p "$prefix/include"
cp "$work/src/httplib.h" "$prefix/include/httplib.h"
echo "$version" >"$stamp"
