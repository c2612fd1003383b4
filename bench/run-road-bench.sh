#!/usr/bin/env bash
# Measures the program against a minimal Qt tray program inside a private headless session
# (with trayer as the system tray, mousepad and parlo-service) and prints one table.
#   bench/run-road-bench.sh [build-dir] [--runs N] [--later N] [--idle-runs N] [--idle S]
#                           [--cycles N] [--roads N]
#   bench/run-road-bench.sh [build-dir] --soak N     (the program alone, N draft cycles)
# --floor BUILD/bench/bench_library_floor compares with a floor that also uses each library the
# program needs once (the keyring, the accessibility bus, HTTP, SVG, the session bus).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build="$1"
  shift
fi
build="$(cd "$build" && pwd)"
export PARLO_SESSION_TIMEOUT="${PARLO_SESSION_TIMEOUT:-3600}"
exec "$here/../tests/e2e/desktop-session.sh" "$build/bench/bench_road" \
  --parlo "$build/parlo" --floor "$build/bench/bench_minimal_panel" "$@"
