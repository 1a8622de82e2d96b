#!/usr/bin/env bash
# Builds the programs and starts the stand-in Morva server with its demo database, then
# shows a call through it. Ctrl-C stops the server.
#   ./demo.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
kmq_install_deps

port=${1:-9200}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs" --target morva-devserver kmq-call

mkdir -p demo-data
./build/bin/morva-devserver --port "$port" --db demo-data/morva-demo.db &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT INT TERM
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

echo
echo "morva-devserver is listening on 127.0.0.1:$port (database demo-data/morva-demo.db)."
echo "A call through it, signed on as the demo user:"
echo "  KMQ_AV='DEMO1234;DEMO1234!' ./build/bin/kmq-call --server 127.0.0.1 --port $port 'ZPS GET USER INFO'"
KMQ_AV='DEMO1234;DEMO1234!' ./build/bin/kmq-call --server 127.0.0.1 --port "$port" "ZPS GET USER INFO" || true
echo
echo "Press Ctrl-C to stop the server."
wait $server
