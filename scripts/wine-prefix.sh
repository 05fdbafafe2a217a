#!/usr/bin/env bash
# Makes a Wine prefix fit for headless tests: created once, with the null
# graphics driver so that hidden windows work without a display.
#   wine-prefix.sh PREFIX        with a 32-bit side where Wine can have one
#   wine-prefix.sh PREFIX i686   fail unless the prefix has a 32-bit side
# The 32-bit side (syswow64) is filled only by a wineboot that can start Wine's
# 32-bit loader, and cannot be added to a prefix later: where the kernel cannot
# start 32-bit programs, the prefix is made under scripts/wine32-ns.sh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=${1:?usage: wine-prefix.sh PREFIX [i686]}
need=${2:-}
export WINEPREFIX=$prefix WINEDEBUG=-all
wine=${WINE64:-/usr/lib/wine/wine64}
if [[ ! -f "$prefix/.ostrel-ready" ]]; then
  run=()
  if why=$(bash "$here/wine32-ns.sh" --check 2>&1); then
    run=(bash "$here/wine32-ns.sh")
  elif [[ "$need" == i686 ]]; then
    echo "cannot make a Wine prefix with a 32-bit side: $why" >&2
    exit 1
  fi
  mkdir -p "$prefix"
  "${run[@]}" bash -c '"$1" wineboot -i >/dev/null 2>&1
    "$1" reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f >/dev/null 2>&1
    "${WINESERVER:-/usr/lib/wine/wineserver64}" -w' wineboot "$wine"
  [[ ${#run[@]} -eq 0 ]] || touch "$prefix/.ostrel-i686"
  touch "$prefix/.ostrel-ready"
fi
if [[ "$need" == i686 && ! -f "$prefix/.ostrel-i686" ]]; then
  echo "the Wine prefix $prefix has no 32-bit side (it was made where 32-bit programs" \
    "could not start); remove it and run again" >&2
  exit 1
fi
