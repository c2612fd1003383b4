#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the program with the bundled
# reference service behind it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

port=${PARLO_PORT:-8787}
# The reference service stands in for the vendor's service; it prints "listening …" once it
# accepts connections, and ends with this script.
build/service/parlo-service --port "$port" --base-path /parlo/ &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
echo "Kestrin Parlo runs against http://127.0.0.1:$port/parlo/ (demo account demo@kestrin.example)."
echo "Select text in any application and press Alt+Space; Ctrl+C here quits."
build/parlo --test-server "http://127.0.0.1:$port/parlo/"
