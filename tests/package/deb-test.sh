#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from a built folder,
# checked by lintian, installed with apt, its programs run from PATH on the
# sample drive it installs, and removed again without a trace.
#   tests/package/deb-test.sh BUILD_DIR
# BUILD_DIR is a configured and built native folder (the package is made
# there). Needs root (apt-get, dpkg) and lintian; the package's Depends must
# be on the machine already, as apt installs offline here.
set -euo pipefail
build=$(cd "${1:?usage: deb-test.sh BUILD_DIR}" && pwd)

fail() {
  echo "deb-test: $*" >&2
  exit 1
}
[[ $(id -u) -eq 0 ]] || fail "needs root: it installs and removes the package with apt-get"
command -v lintian >/dev/null || fail "needs lintian (Debian package lintian)"
if dpkg-query -W -f='${Status}' ostrel 2>/dev/null | grep -q "install ok installed"; then
  fail "a package ostrel is installed already; remove it first (apt-get remove --purge ostrel)"
fi

echo "== making the package"
rm -f "$build"/ostrel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/ostrel_*_amd64.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "CPack made no ostrel_VERSION_amd64.deb in $build"
deb=${debs[0]}
echo "$deb"

echo "== lintian"
# Errors fail; warnings are shown (the README lists the ones that stay).
lintian_out=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[[ -z $lintian_out ]] || printf '%s\n' "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then
  fail "lintian reports errors"
fi

# apt waits for the lock of another apt or dpkg.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
work=$(mktemp -d)
pids=()
installed=0
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  # A run that failed halfway leaves nothing of the package behind either.
  if ((installed)); then
    DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" remove --purge -y -qq ostrel \
      >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

echo "== installing"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" install -y -qq -o Dpkg::Use-Pty=0 \
  "$deb" </dev/null
mapfile -t files < <(dpkg -L ostrel)
mapfile -t programs < <(printf '%s\n' "${files[@]}" | sed -n 's#^/usr/bin/##p')
echo "programs: ${programs[*]}"

# Everything below runs the installed programs, found on PATH as a user would.
export PATH=/usr/local/bin:/usr/bin:/bin
for program in ostrel ostrel-map ostrel-live mwconn-sim mwconn-mm nmea-replay gpsd-port; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not installed in /usr/bin"
done

echo "== every program has its page"
for program in "${programs[@]}"; do
  man -w "$program" >/dev/null 2>&1 || fail "man $program finds no page"
done
man -w 5 ostrel-log >/dev/null 2>&1 || fail "man 5 ostrel-log finds no page"

echo "== the samples that the examples replay"
samples=/usr/share/ostrel
for file in sample-drive.nmea sample-minute.nmea; do
  [[ -s $samples/$file ]] || fail "$samples/$file is not installed"
done
cmp -s -n "$(stat -c %s "$samples/sample-minute.nmea")" "$samples/sample-minute.nmea" \
  "$samples/sample-drive.nmea" || fail "sample-minute.nmea is not the start of sample-drive.nmea"
# Every installed file that the installed man pages (as man shows them) and
# README name is there.
named=$( (for page in $(dpkg -L ostrel | grep '^/usr/share/man/.*\.gz$'); do
  MANWIDTH=200 man -l "$page" 2>/dev/null
done
  cat /usr/share/doc/ostrel/README.md) | grep -oE "$samples/[A-Za-z0-9._-]+" | sort -u || true)
[[ -n $named ]] || fail "neither the man pages nor the README name a file in $samples"
for file in $named; do
  [[ -f $file ]] || fail "the documentation names $file, which the package does not install"
  echo "ok: $file"
done

echo "== every program answers"
# One line per call: the program and its arguments. Each must end with 0 and
# print something on standard output.
answers=(
  "ostrel -help"
  "ostrel-map --help"
  "ostrel-map --version"
  "ostrel-live --help"
  "ostrel-live --version"
  "mwconn-sim --help"
  "mwconn-sim --version"
  "mwconn-mm --help"
  "mwconn-mm --version"
  "nmea-replay --help"
  "nmea-replay --version"
  "gpsd-port --help"
  "gpsd-port --version"
  "ostrel-drive --help"
  "ostrel-drive --version"
)
for call in "${answers[@]}"; do
  read -ra words <<<"$call"
  out=$("${words[@]}" </dev/null 2>/dev/null) || fail "$call ended with $?"
  [[ -n $out ]] || fail "$call printed nothing on standard output"
  echo "ok: $call"
done

echo "== a replayed drive"
export OSTREL_PORT_DIR=$work/ports
mkdir -p "$OSTREL_PORT_DIR"
port=211
suffix=debtest$$
# Reads lines from file descriptor FD until one matches PATTERN; the timeout
# is a safety net only, the wait ends with the line.
wait_line() {
  local fd=$1 pattern=$2 what=$3 line
  while IFS= read -r -t 120 -u "$fd" line; do
    echo "  $line"
    [[ $line =~ $pattern ]] && return 0
  done
  fail "$what: no line matching '$pattern'"
}
printf '0 signal -83\n3 signal -95\n6 cid 4712\n' >"$work/signal.txt"
exec {sim_out}< <(exec mwconn-sim -i "$suffix" -n "Package Net" --script "$work/signal.txt" \
  --stay </dev/null 2>&1)
pids+=($!)
wait_line "$sim_out" '^ready:' "mwconn-sim"
exec {replay_out}< <(exec nmea-replay --port "$port" --wait-open --speed 30 \
  "$samples/sample-drive.nmea" 2>&1)
pids+=($!)
wait_line "$replay_out" "COM$port" "nmea-replay's port"
ostrel -port "$port" -instance "$suffix" -network -file "$work/drive.log" >"$work/console.txt" 2>&1 &
ostrel_pid=$!
pids+=($ostrel_pid)
wait_line "$replay_out" '^nmea-replay: done' "the end of the drive"
ostrel -quit -port "$port" >"$work/quit.txt" 2>&1 || fail "ostrel -quit ended with $?"
wait "$ostrel_pid" || fail "ostrel ended with $?: $(cat "$work/console.txt")"
head -n 1 "$work/drive.log" | grep -q '^Ostrel(UMTS: Package Net)' ||
  fail "the output log has no header line: $(head -n 3 "$work/drive.log")"
records=$(grep -c '^{[^;]*;[^;]*;[^;]*;[^;]*;-[0-9]*;[^;]*;[^;]*;[^;]*}' "$work/drive.log" || true)
((records > 10)) || fail "the output log holds $records records: $(head -n 5 "$work/drive.log")"
echo "ok: $records records"
ostrel-map "$work/drive.log" -o "$work/map.html" >"$work/summary.txt" ||
  fail "ostrel-map ended with $?"
grep -qE "^Records read: +$records " "$work/summary.txt" || fail "ostrel-map's summary does not count $records records"
[[ -s $work/map.html ]] || fail "ostrel-map wrote no map"
echo "ok: ostrel-map"

echo "== removing"
apt-get "${wait_for_lock[@]}" remove --purge -y -qq ostrel </dev/null >/dev/null
installed=0
! dpkg-query -W -f='${Status}' ostrel 2>/dev/null | grep -q "install ok installed" ||
  fail "ostrel is still installed"
left=()
for file in "${files[@]}"; do
  # The folders that other packages share stay; the package's own are gone.
  case $file in /. | /usr | /usr/bin | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man?) continue ;; esac
  [[ -e $file || -L $file ]] && left+=("$file")
done
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
echo "ok: nothing of the package is left"
