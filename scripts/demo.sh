#!/usr/bin/env bash
# Shows Ostrel at work on a fresh Debian machine: installs what the native
# build needs, builds the program in build/ (or in OSTREL_BUILD_DIR) if
# needed, and runs it. For now it shows the program's help text.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh native

build=${OSTREL_BUILD_DIR:-build}
[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" -DOSTREL_WERROR=ON >/dev/null
cmake --build "$build" --target ostrel -j "$(nproc)" >/dev/null

printf '\n==== ostrel -help\n'
"$build/ostrel" -help
