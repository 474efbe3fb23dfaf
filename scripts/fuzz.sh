#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
# Each target starts from its seed corpus in fuzz/corpus/<name without fuzz_>; a crash fails the run
# and leaves its input in build-fuzz/crashes/.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
CC=clang CXX=clang++ cmake -S "$repo" -B "$repo/build-fuzz" -DKVR_FUZZ=ON -DKVR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build-fuzz" -j"$(nproc)" >/dev/null
mkdir -p "$repo/build-fuzz/crashes"
status=0
passed=0
failed=0
for target in "$repo"/build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  seeds="$repo/fuzz/corpus/${name#fuzz_}"
  work="$repo/build-fuzz/corpus/${name#fuzz_}"
  mkdir -p "$work"
  log="$repo/build-fuzz/$name.log"
  # A target may write files into its working directory (the Hasar answer files).
  scratch="$repo/build-fuzz/scratch/${name#fuzz_}"
  mkdir -p "$scratch"
  if (cd "$scratch" && "$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$repo/build-fuzz/crashes/$name-" "$work" "$seeds") \
      >"$log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "$name: ${runs:-?} executions, 0 crashes"
    passed=$((passed + 1))
  else
    echo "$name: CRASH (see $log)"
    tail -n 30 "$log"
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
