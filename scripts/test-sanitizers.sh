#!/usr/bin/env bash
# Builds with AddressSanitizer, UBSan and LeakSanitizer (the debug preset, build-debug/) and
# runs every test through ctest, the end-to-end ones included. Every process the tests start
# (parlo, parlo-service, the test programs) writes its reports to one folder; the run fails
# when a test fails or any report was written, and prints the reports. First the whole tree
# (program, service, tests, benchmarks, tools) is built once with clang as well, warnings as
# errors (the clang preset, build-clang/), so that a break only the second compiler sees
# shows here; that build runs no test.
#   scripts/test-sanitizers.sh [ctest arguments…]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-fuzz-deps.sh
if [ ! -f build-clang/build.ninja ]; then
  cmake --preset clang
fi
cmake --build --preset clang
if [ ! -f build-debug/build.ninja ]; then
  cmake --preset debug
fi
cmake --build --preset debug

reports="$PWD/build-debug/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
suppressions="$PWD/tools/sanitizers/lsan.supp"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0:malloc_context_size=30"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"

status=0
ctest --preset debug "$@" || status=$?

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  echo
  echo "Sanitizer reports:"
  for report in $found; do
    echo "==== $report"
    cat "$report"
  done
  status=1
else
  echo "No sanitizer reports."
fi
exit "$status"
