#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. The caller provides WINEPREFIX
# (scripts/test-all.sh makes a throw-away one); without it a private prefix
# below the build folder is used.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ -z "${WINEPREFIX:-}" ]]; then
  export WINEPREFIX="$PWD/.wineprefix"
  "$here/wine-prefix.sh" "$WINEPREFIX" >&2
fi
export WINEDEBUG=${WINEDEBUG:--all}
exec "${WINE64:-/usr/lib/wine/wine64}" "$@"
