#!/bin/sh
# Builds the KRD read fuzz target with clang's libFuzzer (Debian's clang
# package) into fuzz/out, with a first corpus. Not part of the project's
# build or of CI. Run: fuzz/out/krd_read_fuzz fuzz/out/corpus -max_total_time=600
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$here/out"
mkdir -p "$out/corpus"
sources=$(ls "$root"/support/*.cpp "$root"/krd/store/*.cpp "$root"/krd/kinds/*.cpp)
flags="-std=c++20 -g -O1 -I$root -fno-omit-frame-pointer"
clang++ $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$out/krd_read_fuzz" "$here/krd_read_fuzz.cpp" $sources
clang++ $flags -o "$out/make_seeds" "$here/make_seeds.cpp" $sources
"$out/make_seeds" "$out/corpus"
