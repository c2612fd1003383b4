#!/usr/bin/env bash
# Times the ring from the shortcut's key press to its first complete paint on screen,
# next to a minimal Qt panel, inside a private headless session, and prints a table.
#   bench/run-overlay-bench.sh [build-dir] [--runs N] [--later N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build="$1"
  shift
fi
build="$(cd "$build" && pwd)"
exec "$here/../tests/e2e/desktop-session.sh" "$build/bench/bench_overlay" \
  --parlo "$build/parlo" --floor "$build/bench/bench_minimal_panel" "$@"
