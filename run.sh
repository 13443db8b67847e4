#!/usr/bin/env bash
# Installs what is missing, builds, and starts the module in the host on the
# embedded default (the application server in process, on SQLite).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
exec ./build/bin/pelion-workcenter-cli "$@"
