#!/usr/bin/env bash
# Runs one end-to-end case: the real sercalc binary in a fresh directory.
#
# A case folder holds:
#   input        the command script, fed on standard input (redirected from
#                the file, so standard input is not a terminal)
#   pty          a script of replies typed at a pseudo-terminal the program
#                runs on (see ptydrive.cpp; the driver is named by PTYDRIVE);
#                with an input file as well, that file is standard input and
#                the terminal only the keyboard; exit 77 = skipped, no terminal
#   args         (optional) command-line words, one line; quotes group words;
#                @WORK@ stands for the run directory's absolute path
#   env          (optional) NAME=value lines added to the run's environment
#   pipe         (optional, empty) feed the script through a pipe instead
#   expected     the expected standard output, after masking
#   stderr       (optional) the expected standard error, after masking; not
#                looked at when absent
#   streams      (optional) words changing the standard streams the program
#                starts with: closed-stdin, closed-stdout, full-stdout, and
#                input-in-run-dir (the script is read from a copy named
#                "input" in the run directory, which the run may name)
#   status       (optional) the expected exit status (default 0)
#   files/       (optional) files copied into the run directory first
#   fifos        (optional) names of FIFOs made in the run directory, one a
#                line; nothing writes to them
#   timeout      (optional) seconds the program may run; it is then killed
#                (exit status 137), so a case that would hang fails instead
#   expect-files/ (optional) files the run must leave (at the same relative
#                paths), compared after the same masking as the output
#   unchanged    (optional) names of files of files/, one a line, that the run
#                must leave exactly as they were
#   mask         (optional) extra sed expressions applied to the output
# The run's date and time are masked: times as HH:MM:SS (and HH:MM after a
# masked date) and the run's date in the forms the program prints; the run
# directory's path becomes WORK.
set -u
bin=$(realpath "$1")
case=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/sercalc-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT

[ -d "$case/files" ] && cp -R "$case/files/." "$work/"
if [ -f "$case/fifos" ]; then
  while IFS= read -r name; do
    [ -n "$name" ] && mkfifo "$work/$name"
  done < "$case/fifos"
fi
limit=()
[ -f "$case/timeout" ] && limit=(timeout -s KILL "$(cat "$case/timeout")")
args=()
[ -f "$case/args" ] && mapfile -t args < <(xargs printf '%s\n' < "$case/args")
args=("${args[@]//@WORK@/$work}")
envs=()
[ -f "$case/env" ] && mapfile -t envs < "$case/env"

date_masks() {
  local d1 d2 d3
  d1=$(date +%d%b%Y); d2=$(date +%d%b%y); d3=$(date '+%B %-d, %Y')
  printf '%s\n' "s/$d1/DDMMMYYYY/Ig" "s/$d2/DDMMMYY/Ig" "s/$d3/MONTH D, YYYY/g"
}
before=$(date_masks)
# The program runs without a controlling terminal, so nothing it shows
# depends on the terminal of whoever runs the tests.
detach=()
command -v setsid >/dev/null && detach=(setsid -w)
# The standard streams a case changes are changed last, by a shell that then
# becomes the program.
redirect=""
input="$case/input"
if [ -f "$case/streams" ]; then
  for word in $(cat "$case/streams"); do
    case "$word" in
      closed-stdin) redirect+=" <&-" ;;
      closed-stdout) redirect+=" >&-" ;;
      full-stdout) redirect+=" >/dev/full" ;;
      input-in-run-dir) cp "$case/input" "$work/input"; input="$work/input" ;;
      *) echo "unknown stream word: $word"; exit 1 ;;
    esac
  done
fi
streams=(sh -c "exec \"\$@\"$redirect" sh)

cd "$work"
if [ -f "$case/pty" ]; then
  feed=()
  [ -f "$case/input" ] && feed=(sh -c 'exec "$@" < "$0"' "$case/input")
  "${PTYDRIVE:?}" "$case/pty" "${feed[@]}" env TEMP="$work" TMP="$work" TERM=dumb "${envs[@]}" "${limit[@]}" "$bin" "${args[@]}" > stdout.txt 2> stderr.txt
  rc=$?
  if [ "$rc" = 77 ]; then
    echo "skipped: $(cat stderr.txt)"
    exit 77
  fi
elif [ -f "$case/pipe" ]; then
  cat "$input" | "${detach[@]}" "${streams[@]}" env TEMP="$work" TMP="$work" "${envs[@]}" "${limit[@]}" "$bin" "${args[@]}" > stdout.txt 2> stderr.txt
  rc=${PIPESTATUS[1]}
else
  "${detach[@]}" "${streams[@]}" env TEMP="$work" TMP="$work" "${envs[@]}" "${limit[@]}" "$bin" "${args[@]}" < "$input" > stdout.txt 2> stderr.txt
  rc=$?
fi

want_rc=0
[ -f "$case/status" ] && want_rc=$(cat "$case/status")
fail=0
if [ "$rc" != "$want_rc" ]; then
  echo "exit status $rc, expected $want_rc"
  fail=1
fi

# The dates of both ends of the run, so a run across midnight still masks.
masks=(-e "s|$work|WORK|g" -e "s/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/HH:MM:SS/g")
# The long date forms go first, so a short form never eats into a long one.
after=$(date_masks)
for i in 1 2 3; do
  for m in "$(sed -n "${i}p" <<< "$before")" "$(sed -n "${i}p" <<< "$after")"; do
    [[ " ${masks[*]} " == *" $m "* ]] || masks+=(-e "$m")
  done
done
masks+=(-e "s/\(DDMMMYY\) [0-9][0-9]:[0-9][0-9]\b/\1 HH:MM/g")
[ -f "$case/mask" ] && masks+=(-f "$case/mask")
sed "${masks[@]}" stdout.txt > got.txt
if ! diff -u "$case/expected" got.txt; then
  fail=1
  echo "--- stderr:"; cat stderr.txt
fi
if [ -f "$case/stderr" ]; then
  sed "${masks[@]}" stderr.txt > got-stderr.txt
  if ! diff -u "$case/stderr" got-stderr.txt; then
    echo "standard error differs from the expected one"
    fail=1
  fi
fi

if [ -d "$case/expect-files" ]; then
  while IFS= read -r -d '' f; do
    name=${f#"$case/expect-files/"}
    if [ ! -f "$work/$name" ]; then
      echo "file $name was not left by the run"
      fail=1
    elif ! sed "${masks[@]}" "$work/$name" | cmp -s "$f" -; then
      echo "file $name differs from the expected one:"
      sed "${masks[@]}" "$work/$name" | diff -u "$f" - 
      fail=1
    fi
  done < <(find "$case/expect-files" -type f -print0)
fi
if [ -f "$case/unchanged" ]; then
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if ! cmp -s "$case/files/$name" "$work/$name"; then
      echo "file $name was changed by the run"
      fail=1
    fi
  done < "$case/unchanged"
fi
exit $fail
