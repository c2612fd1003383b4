#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the program with the bundled
# reference service behind it; the service ends when the program quits.
set -euo pipefail
cd "$(dirname "$0")/.."

# The program is a desktop program: without a display Qt could only fail to load its
# platform plugin, so say so before installing and building anything.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset): start Kestrin Parlo from a desktop session, or watch it in a headless one with: bash scripts/demo-headless.sh" >&2
  exit 1
fi

scripts/install-deps.sh
scripts/build.sh

# The service listens on this user's own port (kept across starts) unless PARLO_PORT names one.
port=${PARLO_PORT:-auto}
log=$(mktemp "${TMPDIR:-/tmp}/parlo-service.XXXXXX")
# The reference service stands in for the vendor's service; it prints "listening …" once it
# accepts connections.
build/service/parlo-service --port "$port" --base-path /parlo/ >"$log" 2>&1 &
service=$!
stop_service() {
  kill "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
  rm -f "$log"
}
trap stop_service EXIT
address=
for _ in $(seq 100); do
  address=$(sed -n 's/^listening //p' "$log")
  [ -n "$address" ] && break
  if ! kill -0 "$service" 2>/dev/null; then
    # This user's service already runs (the installed one started with the session): use it.
    address=$(sed -n 's/^parlo-service: parlo-service already runs for this user at //p' "$log")
    [ -n "$address" ] && break
    echo "parlo-service did not start (PARLO_PORT picks a port):" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "parlo-service did not say where it listens:" >&2
  cat "$log" >&2
  exit 1
fi
echo "Kestrin Parlo runs against $address (demo account demo@kestrin.example)."
echo "Select text in any application and press Ctrl+Alt+Space; quit from the tray menu or with Ctrl+C here."
build/parlo --test-server "$address"
