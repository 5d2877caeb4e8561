#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) into
# build/fuzz and runs each from its seed corpus for a bounded time, as many at once as there are
# cores. Fails when any target reports a crash, a leak, undefined behaviour, a time-out or running
# out of memory; the input that did it is left in build/fuzz/findings/.
#   CARTWELL_FUZZ_SECONDS  time per target (default 10); a long run: CARTWELL_FUZZ_SECONDS=3600
#   CARTWELL_FUZZ_TARGETS  which targets (default all that were built)
#   CARTWELL_FUZZ_JOBS     targets run at once (default the cores, at most 4)
set -eu
cd "$(dirname "$0")/.."
seconds=${CARTWELL_FUZZ_SECONDS:-10}
jobs=${CARTWELL_FUZZ_JOBS:-$(nproc)}
if [ -z "${CARTWELL_FUZZ_JOBS:-}" ] && [ "$jobs" -gt 4 ]; then
  jobs=4
fi

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target cartwell_fuzzers -j "$jobs"

targets=${CARTWELL_FUZZ_TARGETS:-$(cd build/fuzz/fuzz && ls fuzz_* | sed 's/^fuzz_//')}
mkdir -p build/fuzz/findings build/fuzz/logs
export QT_QPA_PLATFORM=offscreen
# The inputs libFuzzer finds go to build/fuzz/corpus/<target>, so the seeds in the repository stay
# as committed while a long run still builds on what earlier runs found.
for target in $targets; do
  mkdir -p "build/fuzz/corpus/$target"
done
# One line per target, as xargs runs them side by side: name, then its result.
printf '%s\n' $targets | xargs -P "$jobs" -I '{}' sh -c '
  target=$1 seconds=$2
  log=build/fuzz/logs/$target.log
  if timeout -k 10 $((seconds + 60)) "build/fuzz/fuzz/fuzz_$target" \
      "build/fuzz/corpus/$target" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-" >"$log" 2>&1; then
    runs=$(sed -n "s/^stat::number_of_executed_units: *//p" "$log")
    echo "fuzz $target: $runs runs in ${seconds} s, nothing found"
  else
    echo "fuzz $target: FAILED (log $log)"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -20
    exit 1
  fi
' sh '{}' "$seconds"
