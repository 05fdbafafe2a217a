#!/usr/bin/env bash
# Runs a command where Wine's 32-bit loader can start.
#   wine32-ns.sh COMMAND [ARG]...   run it (exits 125 if that cannot be had)
#   wine32-ns.sh --check            say on one line why not, and fail, if it cannot;
#                                   where it can, say "under qemu-i386" if so
# Where the kernel starts 32-bit x86 programs itself (or the machine already
# has an emulator registered for them), COMMAND simply runs. Otherwise it runs
# in a private user and mount namespace with its own binfmt_misc, in which
# qemu-i386 is registered for 32-bit x86 programs: the machine's own
# registrations stay as they are, and the emulator ends with the namespace.
# The emulator is the one scripts/qemu-i386.sh finds (version 10 or later);
# QEMU_I386 names another, taken as it is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wine32=${WINE32:-/usr/lib/wine/wine}
qemu=${QEMU_I386:-}
binfmt=/proc/sys/fs/binfmt_misc

starts() { "$wine32" --version >/dev/null 2>&1; }

# The ELF header of a 32-bit x86 executable (class 32-bit, little endian,
# machine 3), with the mask that Debian's qemu packages use for it.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

if [[ "${1:-}" == --inside ]]; then
  shift
  mount -t binfmt_misc binfmt_misc "$binfmt" || {
    echo "cannot mount binfmt_misc in a user namespace (the kernel needs 6.7 or later)" >&2
    exit 125
  }
  # F: the kernel opens the emulator now, so that it is found from any mount
  # namespace and chroot the emulated program may enter later.
  printf '%s' ":qemu-i386:M::$magic:$mask:$qemu:F" >"$binfmt/register" || {
    echo "cannot register $qemu in the namespace's binfmt_misc" >&2
    exit 125
  }
  starts || {
    echo "Wine's 32-bit loader does not start even under $qemu" >&2
    exit 125
  }
  if [[ "${1:-}" == --check ]]; then
    echo "under qemu-i386"
    exit 0
  fi
  exec "$@"
fi

if [[ ! -x "$wine32" ]]; then
  echo "Wine's 32-bit loader $wine32 is not installed (wine32:i386)" >&2
  exit 125
fi
if starts; then
  [[ "${1:-}" == --check ]] && exit 0
  exec "$@"
fi
if [[ -z "$qemu" ]] && ! qemu=$("$root/scripts/qemu-i386.sh" --installed 2>&1); then
  echo "this kernel cannot start 32-bit programs, and $qemu" >&2
  exit 125
fi
if [[ ! -x "$qemu" ]]; then
  echo "this kernel cannot start 32-bit programs, and $qemu is not installed" >&2
  exit 125
fi
if ! unshare --user --map-root-user --mount true 2>/dev/null; then
  echo "this kernel cannot start 32-bit programs and cannot make a private user namespace" >&2
  exit 125
fi
QEMU_I386=$qemu exec unshare --user --map-root-user --mount --fork bash "${BASH_SOURCE[0]}" --inside "$@"
