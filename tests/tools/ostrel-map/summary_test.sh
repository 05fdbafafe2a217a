#!/usr/bin/env bash
# Logs through a built ostrel-map (under Wine for the Windows builds): their
# summaries must be the ones checked by hand and kept beside the logs, and
# each kind of failure must end with its own exit status.
#   summary_test.sh DATA_FOLDER [RUNNER...] PROGRAM
set -euo pipefail
data=$1
shift
"$@" "$data/sample-drive.log" | tr -d '\r' | diff -u "$data/sample-drive.summary" -
"$@" "$data/sample-drive.log" --thresholds -80,-88,-95,-100 | tr -d '\r' |
  diff -u "$data/sample-drive-strict.summary" -
# A dozen eight-column records: a weak stretch and a gap as dead spots, and
# three cells, the busiest first.
"$@" "$data/cells.log" | tr -d '\r' | diff -u "$data/cells.summary" -
# What Ostrel logs while mwconn-mm has no modem (0 dBm, no cell): no service,
# counted apart, and each stretch of it a dead spot; the empty cell is none.
"$@" "$data/no-modem.log" | tr -d '\r' | diff -u "$data/no-modem.summary" -

# Exit status: 0 for a run that worked, 1 when a file cannot be read or
# written, 2 for a command line the tool cannot use.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/cells.log" "$work/cells.csv"
printf '$GPRMC,080000,A,4800.000,N,01100.000,E,0.0,0.0,170524,,*00\r\n' >"$work/gps.log"
failed=0
while IFS='|' read -r want what args; do
  read -r -a argv <<<"$args"
  argv=("${argv[@]//@DATA@/$data}")
  argv=("${argv[@]//@WORK@/$work}")
  set +e
  "$@" "${argv[@]}" >/dev/null 2>&1
  got=$?
  set -e
  if [[ $got != "$want" ]]; then
    echo "FAIL $what: exit status $got, expected $want ($args)"
    failed=1
  fi
done <<'CASES'
0|a log read|@DATA@/cells.log
0|a log and a file written|@DATA@/cells.log -o @WORK@/cells.geojson
0|the version asked for|--version
1|a GPS-log instead of the output log|@WORK@/gps.log
1|standard output without --format|@DATA@/cells.log -o -
1|an input that is not there|@WORK@/missing.log
1|an output in a folder that is not there|@DATA@/cells.log -o @WORK@/missing/cells.csv
1|an output that would overwrite its input|@WORK@/cells.csv -o @WORK@/cells.csv
2|no log given|
2|an option the tool does not know|--bogus @DATA@/cells.log
2|an option without its value|@DATA@/cells.log --gap
2|thresholds that do not fall|@DATA@/cells.log --thresholds -110,-100,-85,-70
2|thresholds outside the signal column's range|@DATA@/cells.log --thresholds -80,-88,-95,-40000
2|a format the tool does not write|@DATA@/cells.log -o - --format shp
CASES
# A table on standard output keeps its CR LF as written (no text mode's
# CR CR LF), and the summary goes to standard error beside it.
"$@" - -o - --format ocid.csv <"$data/cells.log" >"$work/ocid.csv" 2>"$work/ocid.err"
if grep -q $'\r\r' "$work/ocid.csv" || [[ $(grep -c $'\r$' "$work/ocid.csv") != 13 ]] ||
  ! grep -q "Records read: *12" "$work/ocid.err"; then
  echo "FAIL the OpenCellID table on standard output"
  failed=1
fi
[[ $("$@" --version | tr -d '\r') =~ ^ostrel-map\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "FAIL --version does not name the tool and its version"; failed=1; }
cmp -s "$data/cells.log" "$work/cells.csv" || { echo "FAIL the input was overwritten"; failed=1; }
[[ -s "$work/cells.geojson" ]] || { echo "FAIL no GeoJSON written"; failed=1; }
((failed == 0)) || exit 1
echo "ok: the summaries as expected, and every exit status"
