#!/usr/bin/env bash
# Run time of the program's main job: a batch input of 100 COMPUTEs, 100
# PUTs and 100 GETs of 36000-value hourly series against one KRD file.
#   bench/getput_bench.sh path/to/sercalc
set -eu
bin=$(realpath "${1:?usage: $0 path/to/sercalc}")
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
start=$(date +%s.%N)
"$bin" < input > output.txt
stop=$(date +%s.%N)
if grep -q "ERROR" output.txt; then grep "ERROR" output.txt | head; exit 1; fi
echo "run time: $(echo "$stop - $start" | bc) s"
