#!/usr/bin/env bash
# Installs from Debian's packages whatever building and testing Ostrel needs
# and the machine does not have yet. Safe to run again: it installs only what
# is missing.
#   scripts/setup.sh          everything (native, Windows cross builds, Wine, fuzzing)
#   scripts/setup.sh native   only what the native build and the demo need
set -euo pipefail
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev python3)
if [[ "${1:-all}" != native ]]; then
  packages+=(clang libclang-rt-14-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
