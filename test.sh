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
