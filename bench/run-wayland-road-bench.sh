#!/usr/bin/env bash
# Measures the program's ring against a minimal Qt wayland overlay's inside a private headless
# sway session (tests/e2e/wayland-session.sh) and prints one table.
#   bench/run-wayland-road-bench.sh [build-dir] [--runs N] [--later N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build="$1"
  shift
fi
build="$(cd "$build" && pwd)"
export PARLO_SESSION_TIMEOUT="${PARLO_SESSION_TIMEOUT:-3600}"
export PARLO_PROGRAM="$build/parlo"
exec "$here/../tests/e2e/wayland-session.sh" "$build/bench/bench_wayland_road" \
  --parlo "$build/parlo" --floor "$build/bench/bench_minimal_overlay" "$@"
