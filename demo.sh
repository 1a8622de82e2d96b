#!/usr/bin/env bash
# Builds the programs, starts the stand-in Morva server with its demo database, and opens
# the client on it. Closing the client (or Ctrl-C) stops the server.
#   ./demo.sh [PORT]
# Without a display the client cannot open: the server then keeps running (Ctrl-C stops it)
# and a call through kmq-call shows that it answers.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
kmq_install_deps

port=${1:-9200}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs" --target morva-devserver kmq-call patient-review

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
echo "Demo user: access code DEMO1234, verify code DEMO1234!, electronic signature DEMOSIG1."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  echo "Opening the client: ./build/bin/patient-review /server=127.0.0.1 /port=$port"
  ./build/bin/patient-review /server=127.0.0.1 "/port=$port" || true
else
  echo "No display: the client cannot open here. A call through the server instead:"
  echo "  KMQ_AV='DEMO1234;DEMO1234!' ./build/bin/kmq-call --server 127.0.0.1 --port $port 'ZPS GET USER INFO'"
  KMQ_AV='DEMO1234;DEMO1234!' ./build/bin/kmq-call --server 127.0.0.1 --port "$port" "ZPS GET USER INFO" || true
  echo
  echo "Press Ctrl-C to stop the server."
  wait $server
fi
