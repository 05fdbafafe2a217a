#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest.
#   wine-run.sh PROGRAM [ARG]...          a 64-bit program
#   wine-run.sh --i686 PROGRAM [ARG]...   a 32-bit one, with Wine's 32-bit loader
#                                         (under qemu where the kernel needs it)
# The caller provides WINEPREFIX (scripts/test-all.sh makes a throw-away one);
# without it a private prefix below the current folder is used.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
loader=${WINE64:-/usr/lib/wine/wine64}
run=()
arch=
if [[ "${1:-}" == --i686 ]]; then
  shift
  loader=${WINE32:-/usr/lib/wine/wine}
  run=(bash "$here/wine32-ns.sh")
  arch=i686
fi
export WINEPREFIX=${WINEPREFIX:-$PWD/.wineprefix}
"$here/wine-prefix.sh" "$WINEPREFIX" $arch >&2
export WINEDEBUG=${WINEDEBUG:--all}
exec "${run[@]}" "$loader" "$@"
