#!/usr/bin/env bash
# Builds the benchmark suite in Release and prints one line per figure:
#   NAME: VALUE UNIT (baseline VALUE UNIT, ratio R, goal G)
# every baseline measured in the same run on the same machine. client_instructions_per_call
# (in the broker group) needs valgrind.
#   scripts/bench.sh                 every group
#   scripts/bench.sh broker startup  only these groups (broker lookup longlist startup load)
# Progress and details go to <build>/bench-logs/; the build folder is build-bench unless
# KMQ_BENCH_BUILD names another.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kmq_install_deps valgrind

build=${KMQ_BENCH_BUILD:-build-bench}
logs="$build/bench-logs"
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(broker lookup longlist startup load)
wants() { local g; for g in "${groups[@]}"; do [ "$g" = "$1" ] && return 0; done; return 1; }

mkdir -p "$logs"
# -O2 as the shipped build; -O3 of g++ 12 trips a false -Wrestrict warning in code we build.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DKMQ_BUILD_BENCH=ON -DKMQ_WERROR=ON > "$logs/configure.log"
have_load=0
if wants load && cmake --build "$build" --target help > "$logs/targets.txt" &&
  grep -qx '\.\.\. morva-load' "$logs/targets.txt"; then
  have_load=1
fi
targets=(morva-devserver)
wants broker && targets+=(bench_broker)
wants lookup && targets+=(bench_lookup)
wants longlist && targets+=(bench_longlist)
wants startup && targets+=(bench_startup)
[ $have_load -eq 1 ] && targets+=(morva-load)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" > "$logs/build.log"

scratch=$(mktemp -d /tmp/kmq-bench-run.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export KMQ_TEST_TMP="$scratch"
export KMQ_DEVSERVER="$PWD/$build/bin/morva-devserver"

# The files of a million and of a thousand patients, seeded once for lookup and longlist.
seed() {
  local db=$1 patients=$2 out="$scratch/seed-$2.out"
  "$KMQ_DEVSERVER" --port 0 --db "$db" --patients "$patients" > "$out" 2>> "$logs/seed.log" &
  local pid=$!
  for _ in $(seq 1 1200); do
    grep -q '^listening on' "$out" 2> /dev/null && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2> /dev/null || true
  wait "$pid" || true
  grep -q '^listening on' "$out" || { echo "bench: seeding $patients patients failed" >&2; exit 1; }
}
if wants lookup || wants longlist; then
  export KMQ_BENCH_DB_1M="$scratch/patients-1000000.db" KMQ_BENCH_DB_1K="$scratch/patients-1000.db"
  start=$(date +%s%N)
  seed "$KMQ_BENCH_DB_1M" 1000000
  seed "$KMQ_BENCH_DB_1K" 1000
  echo "seeded 1,000,000 and 1,000 patients in $((($(date +%s%N) - start) / 1000000)) ms" >> "$logs/seed.log"
fi

status=0
run() {
  local name=$1
  shift
  "$@" 2> "$logs/$name.log" || { echo "bench: $name failed (see $logs/$name.log)" >&2; status=1; }
}
wants broker && run broker "$build/bin/bench_broker"
wants lookup && run lookup "$build/bin/bench_lookup"
wants longlist && run longlist "$build/bin/bench_longlist"
wants startup && run startup "$build/bin/bench_startup"
if [ $have_load -eq 1 ]; then
  # The reliability load program prints its own figure lines among its report: a training
  # room (devserver_load), then all 200 workstations at once without pauses (signon_storm_*).
  load() {
    local name=$1
    shift
    "$build/bin/morva-load" --devserver "$KMQ_DEVSERVER" "$@" > "$logs/$name.out" \
      2> "$logs/$name.log" || { echo "bench: morva-load $* failed (see $logs/$name.out)" >&2; status=1; }
    grep -E '^[a-z0-9_]+: .*\(baseline ' "$logs/$name.out" || true
  }
  load load
  load storm --workstations 200 --ramp 0 --think 0
fi
exit $status
