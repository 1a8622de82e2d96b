#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
#   ./test.sh            build in ./build and run the whole suite
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
kmq_install_deps

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMQ_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The fuzz targets as libFuzzer programs (clang), each run for a bounded number of inputs.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMQ_FUZZ=ON
fuzz_targets=$(sed -n 's/^set(KMQ_FUZZ_TARGETS \(.*\))/\1/p' fuzz/CMakeLists.txt)
cmake --build build-fuzz -j"$jobs" --target $(for t in $fuzz_targets; do echo "${t}_fuzz"; done)
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz
