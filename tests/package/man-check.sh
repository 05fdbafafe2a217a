#!/usr/bin/env bash
# Checks built man pages as a reader's tools see them:
#   man-check.sh VERSION PAGE...
# Each page must pass mandoc's lint at warning level and render with man-db
# into a page with a NAME section whose footer carries VERSION.
#
# One warning is allowed: "skipping paragraph macro: PP empty/after SH".
# scdoc puts a .PP before every paragraph and after every heading; mandoc and
# man skip the redundant ones, and the page reads the same.
# Ends with 77 when mandoc or man is missing.
set -euo pipefail
version=$1
shift
for tool in mandoc man; do
  if ! command -v "$tool" >/dev/null; then
    echo "man-check: $tool is missing (Debian packages mandoc, man-db)" >&2
    exit 77
  fi
done
((${#@})) || { echo "man-check: no pages given" >&2; exit 1; }
failed=0
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
for page in "$@"; do
  name=$(basename "$page")
  lint=$(mandoc -T lint -W warning "$page" 2>&1 |
    grep -vE 'WARNING: skipping paragraph macro: PP (empty|after SH)$' || true)
  if [[ -n "$lint" ]]; then
    printf '%s: mandoc -T lint -W warning:\n%s\n' "$name" "$lint"
    failed=1
  fi
  # man-db's own warnings (groff's -ww) land on standard error.
  if ! text=$(MANWIDTH=80 LC_ALL=C.UTF-8 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>"$warnings"); then
    printf '%s: man -l failed: %s\n' "$name" "$(cat "$warnings")"
    failed=1
  elif [[ -s $warnings ]]; then
    printf '%s: man -l warns:\n%s\n' "$name" "$(cat "$warnings")"
    failed=1
  fi
  if ! grep -q '^NAME$' <<<"$text"; then
    printf '%s: man -l shows no NAME section\n' "$name"
    failed=1
  fi
  if ! grep -qE "Ostrel ${version//./\\.}( |$)" <<<"$text"; then
    printf '%s: the rendered page does not carry "Ostrel %s"\n' "$name" "$version"
    failed=1
  fi
done
exit "$failed"
