#!/usr/bin/env bash
# The demo's drive through a built ostrel-map (under Wine for the Windows
# builds): its summary must be the one checked by hand and kept beside the log.
#   summary_test.sh DATA_FOLDER [RUNNER...] PROGRAM
set -euo pipefail
data=$1
shift
"$@" "$data/sample-drive.log" | tr -d '\r' | diff -u "$data/sample-drive.summary" -
"$@" "$data/sample-drive.log" --thresholds -80,-88,-95,-100 | tr -d '\r' |
  diff -u "$data/sample-drive-strict.summary" -
echo "ok: both summaries as expected"
