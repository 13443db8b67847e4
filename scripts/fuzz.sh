#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
# usage: scripts/fuzz.sh [seconds-per-target]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
SECS="${1:-30}"
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKEELSON_FUZZ=ON -DKEELSON_BUILD_BENCH=OFF >/dev/null
fi
targets=(fuzz_wire_request)
grep -q 'fuzz_dialect' build-fuzz/build.ninja && targets+=(fuzz_dialect)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  echo "fuzzing $t for ${SECS}s"
  log="build-fuzz/$t.log"
  if ! ./build-fuzz/bin/"$t" -max_total_time="$SECS" -rss_limit_mb=2048 -print_final_stats=1 \
      "build-fuzz/corpus/$t" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzzer $t found a failure"
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units' "$log" || true
done
