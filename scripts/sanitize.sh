#!/usr/bin/env bash
# Builds the application server, the wire service and their tests once with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang, folder build-asan;
# the code is also instrumented for the fuzz targets of scripts/fuzz.sh) and
# runs those tests within a time bound. The PostgreSQL variants run in the
# normal build; here the SQLite store and the daemon are what is checked.
# usage: scripts/sanitize.sh [--configure]   (--configure: only set up build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=build-asan
if [ ! -f "$DIR/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link"
  CC=clang CXX=clang++ cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -g1 $SAN" -DCMAKE_CXX_FLAGS="-O1 -g1 $SAN" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DKEELSON_FUZZ=ON -DKEELSON_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
fi
[ "${1:-}" = "--configure" ] && exit 0

tests=(talus_tests security_tests proto_tests remote_tests load_tests)
cmake --build "$DIR" -j"$(nproc)" --target "${tests[@]}" talus-server

# gRPC and protobuf keep their globals until exit: leaks are not looked for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
KEELSON_DATA="$(mktemp -d)"
export KEELSON_DATA
trap 'rm -rf "$KEELSON_DATA"' EXIT
status=0
run() {  # name, seconds, gtest filter
  echo "sanitized: $1"
  if ! timeout "$2" "$DIR/bin/$1" --gtest_filter="$3" --gtest_brief=1; then
    echo "sanitized run of $1 failed"
    status=1
  fi
}
run talus_tests 300 '*'
run proto_tests 60 '*'
run remote_tests 120 '*'
# The attack suite against the sanitized daemon; the throttle tests wait on
# purpose and add nothing here.
run security_tests 420 '-*Throttle*'
# Conflicts and kill -9 of the sanitized daemon.
run load_tests 300 'Daemon.ConcurrentEdits*:Daemon.Killed*'
exit $status
