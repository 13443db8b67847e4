#!/usr/bin/env bash
# Builds the fuzz targets in the sanitizer build (build-asan, clang; see
# scripts/sanitize.sh) and runs each for a bounded time.
# usage: scripts/fuzz.sh [seconds-per-target]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
SECS="${1:-30}"
./scripts/sanitize.sh --configure
DIR=build-asan
targets=(fuzz_wire_request)
for t in fuzz_dialect fuzz_delta_packet fuzz_sql_guard; do
  grep -q "$t" "$DIR/build.ninja" && targets+=("$t")
done
cmake --build "$DIR" -j"$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS="detect_leaks=0"
for t in "${targets[@]}"; do
  mkdir -p "$DIR/corpus/$t"
  echo "fuzzing $t for ${SECS}s"
  log="$DIR/$t.log"
  if ! ./"$DIR"/bin/"$t" -max_total_time="$SECS" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 "$DIR/corpus/$t" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzzer $t found a failure"
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units' "$log" || true
done
