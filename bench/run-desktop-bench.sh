#!/usr/bin/env bash
# Runs the desktop benchmark inside a private headless session and prints the medians.
#   bench/run-desktop-bench.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
exec "$here/../tests/e2e/desktop-session.sh" "$build/bench/bench_capture" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
