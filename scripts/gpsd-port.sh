#!/usr/bin/env bash
# Gives Ostrel a COM port fed by gpsd, which holds the receiver itself: the
# receiver's NMEA sentences as gpsd passes them on (gpspipe -r) are written
# into a pseudo-terminal that socat makes, named COMn in OSTREL_PORT_DIR.
#
#   OSTREL_PORT_DIR=~/ports scripts/gpsd-port.sh N [SERVER]
#
# N is the COM port number Ostrel is given (-port N, 1 to 255, in plain
# decimal); OSTREL_PORT_DIR may name any folder. SERVER is gpsd's
# address as gpspipe takes it, HOST[:PORT[:DEVICE]] (default: the local
# gpsd). The sentences start to flow when Ostrel opens the port, so that
# none is lost or left over from before. Runs until Ctrl+C, SIGTERM or SIGHUP,
# or until gpsd goes; then it stops gpspipe and removes the name.
set -euo pipefail

# The version: written in here when installed; a clone's copy reads the
# project's own from its CMakeLists.txt.
version=

usage() {
  echo "usage: OSTREL_PORT_DIR=FOLDER $0 N [HOST[:PORT[:DEVICE]]]"
}
help() {
  usage
  cat <<'TEXT'

Gives Ostrel a COM port fed by gpsd: the receiver's NMEA sentences as gpsd
passes them on (gpspipe -r) flow into a pseudo-terminal linked as
$OSTREL_PORT_DIR/COMn once Ostrel opens it (ostrel -port N).

  N       the COM port number, 1 to 255 in plain decimal
  HOST[:PORT[:DEVICE]]
          gpsd's address as gpspipe takes it (default: the local gpsd,
          localhost:2947)
  -h, --help
          this text
  --version
          the version

Before it makes the port it checks that gpsd answers, and ends with 1 when
it does not. Prints one line "COMn: LINK -> PTY, fed by gpsd ..." when the
port is there. Runs until Ctrl+C, SIGTERM or SIGHUP (exit 0), or until gpsd
goes (exit 1); then it removes the port. Needs gpspipe (gpsd-clients) and
socat.
TEXT
}
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  help
  exit 0
fi
if [[ ${1:-} == --version ]]; then
  if [[ -z $version ]]; then
    version=$(sed -n 's/^project(Ostrel VERSION \([0-9][0-9.]*\).*/\1/p' \
      "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt" 2>/dev/null || true)
  fi
  echo "gpsd-port ${version:-(version unknown)}"
  exit 0
fi
(($# >= 1 && $# <= 2)) || {
  usage >&2
  exit 2
}
port=$1
server=${2:-}
# Ostrel takes ports 1 to 255. Its -port also reads "+5", "007" or "$FF",
# but the name made here is COM followed by N as written: only the plain
# decimal form names the port that Ostrel opens.
if [[ ! $port =~ ^[1-9][0-9]{0,2}$ ]] || ((port > 255)); then
  echo "$0: $port is not a COM port number: Ostrel takes 1 to 255, written in plain decimal" >&2
  exit 2
fi
if [[ -z "${OSTREL_PORT_DIR:-}" ]]; then
  echo "$0: OSTREL_PORT_DIR must name the folder where Ostrel looks for COM$port" >&2
  exit 2
fi
# Everything the address holds must reach gpspipe as one argument: socat
# reads its own separators (: , ! and blanks) in it otherwise; and gpspipe
# would take one that starts with "-" for an option.
if [[ ! $server =~ ^[A-Za-z0-9._:/@-]*$ || $server == -* ]]; then
  echo "$0: $server is not a gpsd address (HOST[:PORT[:DEVICE]])" >&2
  exit 2
fi
for tool in gpspipe socat; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: needs $tool (Debian packages gpsd-clients and socat)" >&2
    exit 1
  fi
done
mkdir -p -- "$OSTREL_PORT_DIR"
link=$OSTREL_PORT_DIR/COM$port
if [[ -e $link || -L $link ]]; then
  echo "$0: $link exists already (another port, or left behind by a killed run)" >&2
  exit 1
fi

# gpsd must answer before a port is announced: a port that never delivers a
# sentence looks to Ostrel like a receiver without a fix. gpsd answers every
# client with its VERSION line; a gpsd that does not within a few seconds
# counts as not there.
if ! timeout 5 gpspipe -w -n 1 ${server:+"$server"} >/dev/null 2>&1; then
  echo "$0: gpsd does not answer at ${server:-localhost:2947} (is it running? gpspipe -w ${server:-} shows what it says)" >&2
  exit 1
fi

# socat opens its first address first: the pseudo-terminal, which waits
# (wait-slave) until Ostrel opens it; only then gpspipe, which starts the
# flow. -U: the bytes go from the second address to the first only. socat
# reads the link's name with its own syntax (a "," starts an option, "!!",
# quotes and brackets mean more), so it is given the bare name, made in the
# folder it runs in; the folder may be called anything.
command=(socat -U "PTY,link=COM$port,rawer,wait-slave" "EXEC:gpspipe -r${server:+ ${server//:/\\:}}")
(CDPATH="" cd -- "$OSTREL_PORT_DIR" && exec "${command[@]}") &
socat_pid=$!
cleanup() {
  kill "$socat_pid" 2>/dev/null || true
  wait "$socat_pid" 2>/dev/null || true
  if [[ -L $link ]]; then rm -f "$link"; fi
}
trap cleanup EXIT
trap 'exit 0' INT TERM HUP

for _ in $(seq 100); do
  [[ -L $link ]] && break
  kill -0 "$socat_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -L $link ]]; then
  echo "$0: socat did not make $link" >&2
  exit 1
fi
echo "COM$port: $link -> $(readlink "$link"), fed by gpsd${server:+ at $server} once Ostrel opens it"
status=0
wait "$socat_pid" || status=$?
echo "COM$port: the feed from gpsd ended (exit status $status)" >&2
exit 1
