#!/usr/bin/env bash
# Run time of the program's main job: a batch input of 100 COMPUTEs, 100
# PUTs and 100 GETs of 36000-value hourly series against one KRD file, its
# output to a file.
#   bench/getput_bench.sh [--numpy] path/to/sercalc [path/to/other/sercalc]
# Runs the job RUNS times (default 5) with each program, in turn, and prints
# the median run time with the spread (lowest and highest); given a second
# program (another build, the one before a change), also the ratio of the
# medians, first / second. With --numpy, the same job done in numpy
# (getput_numpy.py: tofile/fromfile per series, run by PYTHON, default
# /usr/bin/python3) runs in turn with them, and each program's ratio to it is
# printed. With strace at hand, also the write calls of one run (the output's
# lines and anything else written with write).
set -eu
runs=${RUNS:-5}
numpy=0
if [ "${1:-}" = "--numpy" ]; then numpy=1; shift; fi
progs=("$(realpath "${1:?usage: $0 [--numpy] path/to/sercalc [path/to/other/sercalc]}")")
[ $# -ge 2 ] && progs+=("$(realpath "$2")")
peer=$(realpath "$(dirname "$0")/getput_numpy.py")
python=${PYTHON:-/usr/bin/python3}
if [ "$numpy" = 1 ] && ! "$python" -c "import numpy" 2> /dev/null; then
  echo "$python has no numpy (Debian: apt-get install python3-numpy)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sercalc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 36000 hourly values from 24:00 of 01JAN2000.
end=$(date -u -d "2000-01-02 00:00 UTC + 35999 hours" +%d%b%Y\ %H%M | tr a-z A-Z)
{
  echo "TIME 01JAN2000 2400 ${end}"
  for i in $(seq 1 100); do
    echo "COMPUTE S = GENTSR(1HOUR, 0M, $i, N)"
    echo "PUT S = bench.krd:/BENCH/LOC/FLOW$i//1HOUR/RUN/"
    echo "GET G = /BENCH/LOC/FLOW$i//1HOUR/RUN/"
  done
  echo "FINISH"
} > "$work/input"

cd "$work"
# One run of program $1 in a fresh file; its time in seconds.
run_once() {
  rm -f bench.krd
  local start stop
  start=$(date +%s.%N)
  "$1" < input > output.txt
  stop=$(date +%s.%N)
  if grep -q "ERROR" output.txt; then grep "ERROR" output.txt | head >&2; exit 1; fi
  echo "$stop - $start" | bc
}

# One run of the numpy job in fresh files; its time in seconds.
run_peer() {
  rm -rf peer && mkdir peer
  local start stop
  start=$(date +%s.%N)
  "$python" "$peer" peer > peer-output.txt
  stop=$(date +%s.%N)
  echo "$stop - $start" | bc
}

declare -A times
peer_times=""
for _ in $(seq 1 "$runs"); do
  for p in "${!progs[@]}"; do times[$p]+="$(run_once "${progs[$p]}") "; done
  [ "$numpy" = 1 ] && peer_times+="$(run_peer) "
done

# Median, lowest and highest of the words of $1.
stats() { tr ' ' '\n' <<< "$1" | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {
  m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.3f %.3f %.3f\n", m, v[1], v[NR]}'; }

if [ "$numpy" = 1 ]; then
  read -r peer_med lo hi <<< "$(stats "$peer_times")"
  echo "numpy ($python $peer)"
  echo "  run time: $peer_med s (median of $runs, $lo .. $hi)"
fi
for p in "${!progs[@]}"; do
  read -r med lo hi <<< "$(stats "${times[$p]}")"
  medians[$p]=$med
  echo "${progs[$p]}"
  echo "  run time: $med s (median of $runs, $lo .. $hi)"
  if [ "$numpy" = 1 ]; then
    echo "  ratio to numpy: $(echo "scale=3; $med / $peer_med" | bc)"
  fi
  if command -v strace > /dev/null; then
    rm -f bench.krd
    strace -f -c -e trace=write -o strace.txt "${progs[$p]}" < input > output.txt
    echo "  write calls: $(awk '$NF == "write" {print $4}' strace.txt)"
  fi
done
if [ "${#progs[@]}" = 2 ]; then
  echo "ratio first / second: $(echo "scale=3; ${medians[0]} / ${medians[1]}" | bc)"
fi
