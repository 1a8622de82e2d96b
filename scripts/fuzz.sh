#!/usr/bin/env bash
# Runs every fuzz target for longer than CI does (default 10 minutes each).
#   scripts/fuzz.sh [SECONDS]
# New inputs that reach further go into build-fuzz/fuzz/<target>/corpus; a crash is saved
# as build-fuzz/fuzz/<target>/crash-*: add it to fuzz/corpus/<target>/ and to a test table.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKMQ_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(sed -n 's/^set(KMQ_FUZZ_TARGETS \(.*\))/\1/p' fuzz/CMakeLists.txt)
for t in $targets; do
  cmake --build build-fuzz --target "${t}_fuzz" -j"$(nproc)" >/dev/null
  dir=build-fuzz/fuzz/$t
  mkdir -p "$dir/corpus"
  cp -n fuzz/corpus/"$t"/* "$dir/corpus/" 2>/dev/null || true
  echo "== $t ($seconds s)"
  (cd "$dir" && "./../${t}_fuzz" -max_total_time="$seconds" -max_len=4096 corpus 2>&1 | tail -3)
done
