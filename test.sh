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
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMQ_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
[ "${1:-}" = quick ] && exit 0

# The whole suite under ASan + UBSan.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKMQ_WERROR=ON -DKMQ_SANITIZE=address
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '^package_deb$'

# The tests whose code runs threads of its own (devserver workstations, test peers, the
# single sign-on workers) under TSan. Qt's own pool threads are not instrumented, so the
# Qt widget tests stay out of this run.
tsan_tests='^(wire_test|wait_ready_test|broker_faults_test|signon_sequence_test|broker_signon_test|cipher_setting_test|devserver_.*|signon_sso_devserver_test|reliability_broker_faults_test|reliability_bounded_decoder_test|reliability_input_test|reliability_server_limits_test|reliability_signon_guard_test|devserver_load_small)$'
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMQ_WERROR=ON -DKMQ_SANITIZE=thread
# Test names are their targets' names; the load test runs morva-load.
tsan_targets=$(ctest --test-dir build-tsan -N -R "$tsan_tests" | sed -n 's/^ *Test *#[0-9]*: //p' |
  sed 's/^devserver_load_small$/morva-load/' | grep -v '^kmq_tmp_setup$')
cmake --build build-tsan -j"$jobs" --target morva-devserver kmq-call $tsan_targets
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R "$tsan_tests"

# The fuzz targets as libFuzzer programs (clang), each run for a bounded number of inputs.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMQ_FUZZ=ON
fuzz_targets=$(sed -n 's/^set(KMQ_FUZZ_TARGETS \(.*\))/\1/p' fuzz/CMakeLists.txt)
cmake --build build-fuzz -j"$jobs" --target $(for t in $fuzz_targets; do echo "${t}_fuzz"; done)
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz
