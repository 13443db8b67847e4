#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The PostgreSQL
# tests run against a throw-away cluster started (and removed) for the run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
# Fuzz the request decoder and the dialect rewriter for a bounded time
# (FUZZ_SECONDS per target; longer runs: scripts/fuzz.sh SECONDS).
./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
./scripts/with-postgres.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
