#!/usr/bin/env bash
# Runs one end-to-end case: the real sercalc binary in a fresh directory.
#
# A case folder holds:
#   input        the command script, fed on standard input
#   args         (optional) command-line words, one line
#   expected     the expected standard output, after masking
#   status       (optional) the expected exit status (default 0)
#   files/       (optional) files copied into the run directory first
#   expect-files/ (optional) files the run must leave, compared byte for byte
#   mask         (optional) extra sed expressions applied to the output
# The run's date and time are masked: times as HH:MM:SS and today's date in
# the forms the program prints.
set -u
bin=$1
case=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sercalc-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT

[ -d "$case/files" ] && cp -R "$case/files/." "$work/"
args=()
[ -f "$case/args" ] && read -r -a args < "$case/args"

cd "$work"
TEMP="$work" TMP="$work" "$bin" "${args[@]}" < "$case/input" > stdout.txt 2> stderr.txt
rc=$?

want_rc=0
[ -f "$case/status" ] && want_rc=$(cat "$case/status")
fail=0
if [ "$rc" != "$want_rc" ]; then
  echo "exit status $rc, expected $want_rc"
  fail=1
fi

d1=$(date +%d%b%Y); d2=$(date +%d%b%y); d3=$(date '+%B %-d, %Y')
masks=(-e "s/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/HH:MM:SS/g"
       -e "s/$d1/DDMMMYYYY/Ig" -e "s/$d2/DDMMMYY/Ig" -e "s/$d3/MONTH D, YYYY/g")
[ -f "$case/mask" ] && masks+=(-f "$case/mask")
sed "${masks[@]}" stdout.txt > got.txt
if ! diff -u "$case/expected" got.txt; then
  fail=1
  echo "--- stderr:"; cat stderr.txt
fi

if [ -d "$case/expect-files" ]; then
  for f in "$case/expect-files"/*; do
    name=$(basename "$f")
    if ! cmp "$f" "$work/$name"; then
      echo "file $name differs from the expected one"
      fail=1
    fi
  done
fi
exit $fail
