#!/usr/bin/env bash
# Runs one fuzz target of build/fuzz for SECONDS:
#   bash fuzz/run-target.sh text_form|window|engine_oracle SECONDS
# New inputs go to build/fuzz/corpus/TARGET (seeded from fuzz/corpus/TARGET),
# an input that fails to build/fuzz/artifacts/, the whole output to
# build/fuzz/logs/TARGET.log. Prints libFuzzer's final statistics; on a
# fault, the end of the log, and exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=$2
root=$PWD/build/fuzz
program=$root/fuzz/fuzz_$target
[ -x "$program" ] || { echo "no $program: cmake --preset fuzz && cmake --build --preset fuzz" >&2; exit 2; }
mkdir -p "$root/corpus/$target" "$root/artifacts" "$root/logs"
log=$root/logs/$target.log

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$program" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -print_final_stats=1 \
  -artifact_prefix="$root/artifacts/$target-" \
  "$root/corpus/$target" "$PWD/fuzz/corpus/$target" >"$log" 2>&1 || status=$?

echo "--- fuzz_$target, $seconds s: $(grep -a -o 'number_of_executed_units: [0-9]*' "$log" | sed 's/.*: //') executions," \
  "corpus $(ls "$root/corpus/$target" | wc -l) inputs"
if [ "$status" -eq 72 ]; then
  echo "fuzz_$target was interrupted" >&2
  exit "$status"
elif [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz_$target found a fault (status $status); the input is in $root/artifacts/" >&2
  exit "$status"
fi
