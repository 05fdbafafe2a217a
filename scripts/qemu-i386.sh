#!/usr/bin/env bash
# Provides the emulator that runs Wine's 32-bit side where the kernel cannot
# start 32-bit programs (scripts/wine32-ns.sh), and prints its path.
#   scripts/qemu-i386.sh               fetches one where the machine has none
#   scripts/qemu-i386.sh --installed   only looks; fails, saying why, where
#                                      there is none
# qemu-i386 before 10 kills a Wine process whose earlier thread takes an
# exception or a signal after a later thread has started
# (tests/support/wine32-thread-trap.cpp shows it); Debian 12's own
# qemu-user-static is 7.2. Where the machine has no qemu-i386 of 10 or later,
# the one of Debian's qemu-user package from bookworm-backports is unpacked
# into build-deps/qemu/, once: it is linked statically, so nothing else is
# installed. The package comes through apt with a private configuration
# (under build-deps/apt-qemu).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/debian-archive.sh"
prefix=$root/build-deps/qemu
minimum=10

# The major version a qemu-i386 says it has, or 0.
major() {
  "$1" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([0-9]*\)\..*/\1/p' | grep . || echo 0
}

for candidate in "$prefix/qemu-i386" /usr/bin/qemu-i386-static /usr/bin/qemu-i386; do
  if [[ -x "$candidate" ]] && (($(major "$candidate") >= minimum)); then
    echo "$candidate"
    exit 0
  fi
done
if [[ "${1:-}" == --installed ]]; then
  echo "no qemu-i386 of $minimum or later is installed; Wine's threads need one (scripts/qemu-i386.sh fetches it)" >&2
  exit 1
fi

apt=$root/build-deps/apt-qemu
trap 'rm -rf "$apt"' EXIT
private_apt "$apt" \
  "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main"
# The newest qemu-user that bookworm-backports has (the machine's own
# qemu-user, if any, is not what is asked for here).
version=$(apt-cache "${apt_options[@]}" show qemu-user 2>/dev/null |
  sed -n 's/^Version: //p' | sort -V | tail -1)
if [[ -z "$version" ]]; then
  echo "qemu-i386.sh: bookworm-backports has no qemu-user" >&2
  exit 1
fi
# apt drops its privileges for the download; the folder must let it write.
mkdir -p "$apt/download"
chmod 755 "$apt/download"
chown _apt "$apt/download" 2>/dev/null || true
(cd "$apt/download" && quietly apt-get "${apt_options[@]}" download "qemu-user=$version")
quietly dpkg-deb -x "$(echo "$apt"/download/qemu-user_*.deb)" "$apt/unpacked"
emulator=$apt/unpacked/usr/bin/qemu-i386
if (($(major "$emulator") < minimum)); then
  echo "qemu-i386.sh: qemu-user $version from bookworm-backports is older than $minimum" >&2
  exit 1
fi
mkdir -p "$prefix"
install -m 755 "$emulator" "$prefix/qemu-i386.new"
mv "$prefix/qemu-i386.new" "$prefix/qemu-i386"
echo "$prefix/qemu-i386"
