#!/usr/bin/env bash
# Run time of the program's main job: a batch input of 100 COMPUTEs, 100
# PUTs and 100 GETs of 36000-value hourly series against one KRD file, its
# output to a file.
#   bench/getput_bench.sh [--numpy] [--lean] [--sqlite] [--peers] [--cpu N]
#                         path/to/sercalc [path/to/other/sercalc]
# Runs the job RUNS times (default 5) with each program, in turn, and prints
# the median run time with the spread (lowest and highest); given a second
# program (another build, the one before a change), also the ratio of the
# medians, first / second. Peers run in turn with the programs, each in a
# fresh directory, and each program's ratio to each peer's median is printed:
#   --numpy   the same job in numpy (getput_numpy.py: times, values and flags,
#             tofile/fromfile per series, a line of output per series);
#   --lean    numpy writing and reading the values alone (getput_numpy_lean.py:
#             np.full, tofile, fromfile per series);
#   --sqlite  the same job through SQLite's C API (peers/getput_sqlite.cpp:
#             one blob per series in one table, one transaction, WAL, each
#             read back), compiled here with CXX (default g++) and -lsqlite3;
#             SQLITE_SYNC (default OFF: in single-user access the program
#             syncs its file only as it creates it) is its synchronous level,
#             NORMAL or FULL to match a program that flushes its updates;
#   --peers   all three.
# The numpy peers run with PYTHON (default /usr/bin/python3). With --cpu N,
# the script and everything it runs are pinned to core N (taskset), so that
# each side runs on one core. The conditions (pinning, cores, load average
# before and after) are printed with the figures. With strace at hand, also
# the write calls of one run (the output's lines and anything else written
# with write) and its fsync and fdatasync calls.
set -eu
runs=${RUNS:-5}
here=$(realpath "$(dirname "$0")")
usage="usage: $0 [--numpy] [--lean] [--sqlite] [--peers] [--cpu N] path/to/sercalc [path/to/other/sercalc]"
peers=()
cpu=""
cores=$(nproc --all)
sqlite_sync=${SQLITE_SYNC:-OFF}
# Each peer once, in the order first given.
add_peer() { for q in "$@"; do [[ " ${peers[*]-} " == *" $q "* ]] || peers+=("$q"); done; }
while [ $# -gt 0 ]; do
  case $1 in
    --numpy) add_peer numpy ;;
    --lean) add_peer numpy-lean ;;
    --sqlite) add_peer sqlite ;;
    --peers) add_peer numpy numpy-lean sqlite ;;
    --cpu) cpu=${2:?$usage}; shift ;;
    --*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
progs=("$(realpath "${1:?$usage}")")
[ $# -ge 2 ] && progs+=("$(realpath "$2")")
has_peer() { [[ " ${peers[*]-} " == *" $1 "* ]]; }

python=${PYTHON:-/usr/bin/python3}
if { has_peer numpy || has_peer numpy-lean; } && ! "$python" -c "import numpy" 2> /dev/null; then
  echo "$python has no numpy (Debian: apt-get install python3-numpy)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sercalc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if has_peer sqlite; then
  if ! ${CXX:-g++} -O2 -std=c++20 -Wall -Wextra -Werror "$here/peers/getput_sqlite.cpp" \
      -lsqlite3 -o "$work/getput_sqlite"; then
    echo "the SQLite peer does not build (Debian: apt-get install libsqlite3-dev)" >&2
    exit 1
  fi
fi
if [ -n "$cpu" ]; then taskset -pc "$cpu" $$ > /dev/null; fi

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
# The shell's clock in seconds, read without starting a process.
now() { echo "${EPOCHREALTIME/,/.}"; }

# One run of program $1 in a fresh file; its time in seconds.
run_once() {
  rm -f bench.krd
  local start stop
  start=$(now)
  "$1" < input > output.txt
  stop=$(now)
  if grep -q "ERROR" output.txt; then grep "ERROR" output.txt | head >&2; exit 1; fi
  echo "$stop - $start" | bc
}

# One run of peer $1 in a fresh directory; its time in seconds. A peer that
# fails (its read-back unlike what it wrote, among others) stops the bench.
run_peer() {
  rm -rf peer && mkdir peer
  local cmd start stop
  case $1 in
    numpy) cmd=("$python" "$here/getput_numpy.py" peer) ;;
    numpy-lean) cmd=("$python" "$here/getput_numpy_lean.py" peer) ;;
    sqlite) cmd=("$work/getput_sqlite" peer/bench.db "$sqlite_sync") ;;
  esac
  start=$(now)
  if ! "${cmd[@]}" > peer-output.txt; then echo "peer $1 failed" >&2; exit 1; fi
  stop=$(now)
  echo "$stop - $start" | bc
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A times peer_times
for _ in $(seq 1 "$runs"); do
  for p in "${!progs[@]}"; do times[$p]+="$(run_once "${progs[$p]}") "; done
  for peer in ${peers[@]+"${peers[@]}"}; do peer_times[$peer]+="$(run_peer "$peer") "; done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Median, lowest and highest of the words of $1.
stats() { tr ' ' '\n' <<< "$1" | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {
  m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.3f %.3f %.3f\n", m, v[1], v[NR]}'; }

echo "runs: $runs each, in turn; pinned to core: ${cpu:-none} (of $cores);" \
  "load average before: $load_before, after: $load_after"
declare -A peer_med
for peer in ${peers[@]+"${peers[@]}"}; do
  read -r med lo hi <<< "$(stats "${peer_times[$peer]}")"
  peer_med[$peer]=$med
  case $peer in
    numpy) echo "numpy ($python $here/getput_numpy.py)" ;;
    numpy-lean) echo "numpy-lean ($python $here/getput_numpy_lean.py)" ;;
    sqlite) echo "sqlite ($here/peers/getput_sqlite.cpp, synchronous=$sqlite_sync, $(ldd "$work/getput_sqlite" | awk '/libsqlite3/ {print $3}'))" ;;
  esac
  echo "  run time: $med s (median of $runs, $lo .. $hi)"
done
for p in "${!progs[@]}"; do
  read -r med lo hi <<< "$(stats "${times[$p]}")"
  medians[$p]=$med
  echo "${progs[$p]}"
  echo "  run time: $med s (median of $runs, $lo .. $hi)"
  for peer in ${peers[@]+"${peers[@]}"}; do
    echo "  ratio to $peer: $(echo "scale=3; $med / ${peer_med[$peer]}" | bc)"
  done
  if command -v strace > /dev/null; then
    rm -f bench.krd
    strace -f -c -e trace=write,fsync,fdatasync -o strace.txt "${progs[$p]}" < input > output.txt
    echo "  write calls: $(awk '$NF == "write" {print $4}' strace.txt)," \
      "sync calls: $(awk '$NF == "fsync" || $NF == "fdatasync" {n += $4} END {print n + 0}' strace.txt)"
  fi
done
if [ "${#progs[@]}" = 2 ]; then
  echo "ratio first / second: $(echo "scale=3; ${medians[0]} / ${medians[1]}" | bc)"
fi
