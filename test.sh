#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then runs the suite again
# under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and each fuzz target for a bounded number of inputs.
#   ./test.sh            all of it
#   ./test.sh quick      the plain build and suite only
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
kmq_install_deps

jobs=$(nproc 2>/dev/null || echo 2)
# Configure, build and test presets: CMakePresets.json.
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"
[ "${1:-}" = quick ] && exit 0

# The whole suite under ASan + UBSan.
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

# The tests whose code runs threads of its own (devserver workstations, test peers, the
# single sign-on workers) under TSan. Qt's own pool threads are not instrumented, so the
# Qt widget tests stay out of this run. They carry the label "threaded" (kmq_add_test THREADED).
cmake --preset tsan
# Test names are their targets' names; the load test runs morva-load.
tsan_targets=$(ctest --preset tsan -N | sed -n 's/^ *Test *#[0-9]*: //p' |
  sed 's/^devserver_load_small$/morva-load/' | grep -v '^kmq_tmp_setup$')
cmake --build --preset tsan -j"$jobs" --target morva-devserver kmq-call $tsan_targets
ctest --preset tsan -j"$jobs"

# The fuzz targets as libFuzzer programs (clang), each run for a bounded number of inputs.
cmake --preset fuzz
fuzz_targets=$(sed -n 's/^set(KMQ_FUZZ_TARGETS \(.*\))/\1/p' fuzz/CMakeLists.txt)
cmake --build --preset fuzz -j"$jobs" --target $(for t in $fuzz_targets; do echo "${t}_fuzz"; done)
ctest --preset fuzz -j"$jobs"
