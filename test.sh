#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The PostgreSQL
# tests run against a throw-away cluster started (and removed) for the run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
# The server, the wire service and their tests once more with address and
# undefined-behaviour sanitizers (bounded), then the fuzz targets (request
# decoder, dialect rewriter, delta packets, read-only guard) in the same
# build for FUZZ_SECONDS each (longer runs: scripts/fuzz.sh SECONDS).
./scripts/sanitize.sh
./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
./scripts/with-postgres.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
