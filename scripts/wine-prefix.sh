#!/usr/bin/env bash
# Makes a Wine prefix fit for headless tests: created once, with the null
# graphics driver so that hidden windows work without a display.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX}
export WINEPREFIX=$prefix WINEDEBUG=-all
wine=${WINE64:-/usr/lib/wine/wine64}
if [[ ! -f "$prefix/.ostrel-ready" ]]; then
  mkdir -p "$prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "${WINESERVER:-/usr/lib/wine/wineserver64}" -w
  touch "$prefix/.ostrel-ready"
fi
