#!/usr/bin/env bash
# System calls an update costs: a batch job of 200 PUTs of new pathnames to
# one KRD file in single-user access, and one of 100 in multi-user access (a
# name with two backslashes in front), each counted with strace.
#   bench/update_calls_bench.sh path/to/sercalc [path/to/earlier/sercalc]
# Prints, for each program, the calls of each job in all, a PUT, and by kind
# (the kinds that make up most of them), the flushes (fsync, fdatasync)
# apart; given an earlier build, also its figures beside them and the ratios
# first / earlier. Counts do not depend on the machine's load, so one run of
# each job is its figure.
set -eu
usage="usage: $0 path/to/sercalc [path/to/earlier/sercalc]"
command -v strace > /dev/null || { echo "strace is needed (Debian: apt-get install strace)" >&2; exit 1; }
progs=("$(realpath "${1:?$usage}")")
[ $# -ge 2 ] && progs+=("$(realpath "$2")")
work=$(mktemp -d "${TMPDIR:-/tmp}/sercalc-calls.XXXXXX")
trap 'rm -rf "$work"' EXIT

# job name, access mode's file name, number of PUTs
make_job() {
  {
    echo "TIME 01JAN2000 2400 10JAN2000 2400"
    echo "COMPUTE S = GENTSR(1DAY, 0M, 1, N)"
    for i in $(seq 1 "$3"); do echo "PUT S = $2:/BENCH/LOC/FLOW$i//1DAY/RUN/"; done
    echo "FINISH"
  } > "$work/$1.txt"
}
make_job single calls.krd 200
make_job multi '\\calls.krd' 100
declare -A puts=([single]=200 [multi]=100)

# Program $1, job $2: "total flushes" and the counts by kind in $work/$2.$3.st.
count() {
  local dir="$work/run.$3.$2"
  rm -rf "$dir" && mkdir "$dir"
  (cd "$dir" && strace -f -c -o "$work/$2.$3.st" "$1" INPUT="$work/$2.txt" OUTPUT=listing.txt)
  if grep -q "ERROR" "$dir/listing.txt"; then grep "ERROR" "$dir/listing.txt" | head >&2; exit 1; fi
  awk '$NF == "total" {t = $4} $NF == "fsync" || $NF == "fdatasync" {f += $4}
       END {print t, f + 0}' "$work/$2.$3.st"
}

declare -A totals flushes
for p in "${!progs[@]}"; do
  for job in single multi; do
    read -r t f <<< "$(count "${progs[$p]}" "$job" "$p")"
    totals[$job.$p]=$t
    flushes[$job.$p]=$f
  done
done

for job in single multi; do
  n=${puts[$job]}
  echo "$job-user access, $n PUTs of new pathnames"
  for p in "${!progs[@]}"; do
    t=${totals[$job.$p]}
    f=${flushes[$job.$p]}
    rest=$((t - f))
    echo "  ${progs[$p]}"
    echo "    calls: $t; besides the $f flushes: $rest ($(echo "scale=1; $rest / $n" | bc) a PUT)"
    echo "    by kind: $(awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ {print $4, $NF}' "$work/$job.$p.st" |
      sort -rn | head -8 | awk '{printf "%s %s, ", $2, $1}' | sed 's/, $//')"
  done
  if [ "${#progs[@]}" = 2 ]; then
    echo "  ratio first / earlier, all calls: $(echo "scale=3; ${totals[$job.0]} / ${totals[$job.1]}" | bc);" \
      "besides the flushes: $(echo "scale=3; (${totals[$job.0]} - ${flushes[$job.0]}) / (${totals[$job.1]} - ${flushes[$job.1]})" | bc)"
  fi
done
