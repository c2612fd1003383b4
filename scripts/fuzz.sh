#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a set time, then prints one
# table: executions, corpus size and findings (crash, leak, timeout and out-of-memory
# files) of each target.
#
#   scripts/fuzz.sh [seconds] [target…]     seconds per target (default 60); targets by
#                                           name (preferences, key_mapping …), default all
#
# Needs clang and its libFuzzer runtime: scripts/install-fuzz-deps.sh. Runs under nice, so
# that other builds on the machine keep their share. The corpus each target grows lives in
# build-fuzz/fuzz-corpus/<target> and carries over to the next run; the seeds in
# fuzz/corpus/<target> are read, never written, and so is fuzz/<target>.dict, the words
# of a target that speaks a protocol. Findings land in
# build-fuzz/findings/<target>/ (emptied at the start of that target's run); replay one
# with `build-fuzz/fuzz/fuzz_<target> <file>`. Exits non-zero when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: scripts/fuzz.sh [seconds] [target…]" >&2
  exit 2
fi

all=(preferences preferences_store service_records keyboard_layouts key_mapping chat_answers service_requests)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

[ -f build-fuzz/CMakeCache.txt ] || nice -n 10 cmake --preset fuzz >/dev/null
nice -n 10 cmake --build --preset fuzz

# Stop at the first sanitizer report and make it a finding; leaks count too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

rows=()
failed=0
for target in "${targets[@]}"; do
  binary="build-fuzz/fuzz/fuzz_$target"
  seeds="fuzz/corpus/$target"
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "unknown target: $target (known: ${all[*]})" >&2
    exit 2
  fi
  corpus="build-fuzz/fuzz-corpus/$target"
  findings="build-fuzz/findings/$target"
  log="build-fuzz/findings/$target.log"
  mkdir -p "$corpus"
  rm -rf "$findings"
  mkdir -p "$findings"
  echo "== $target: $seconds s"
  # A finding ends the run early with a non-zero status; the table reports it.
  # A target that speaks a protocol has its words in fuzz/<target>.dict.
  dict=()
  [ ! -f "fuzz/$target.dict" ] || dict=(-dict="fuzz/$target.dict")
  nice -n 10 "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || true
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpusSize=$(find "$corpus" -type f | wc -l)
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  ((found == 0)) || failed=1
  rows+=("$target|${executions:-?}|$corpusSize|$found")
done

echo
printf '%-18s %14s %12s %9s\n' target executions corpus findings
for row in "${rows[@]}"; do
  IFS='|' read -r target executions corpusSize found <<<"$row"
  printf '%-18s %14s %12s %9s\n' "$target" "$executions" "$corpusSize" "$found"
done
if ((failed)); then
  echo
  echo "Findings are in build-fuzz/findings/<target>/, with each run's output in build-fuzz/findings/<target>.log."
fi
exit "$failed"
