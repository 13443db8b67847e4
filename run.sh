#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop shell
# pelion-workcenter on the embedded default (the application server in
# process, on SQLite). Without a display it runs the shell under Xvfb
# through a short scripted tour that writes screenshots instead.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "没有图形显示（未设置 DISPLAY）：在 Xvfb 中以脚本方式走一遍工作中心，截图写入 build/screenshots/"
  echo "No display (DISPLAY is not set): running pelion-workcenter under Xvfb through a scripted tour;"
  echo "the screenshots go to build/screenshots/."
  exec ./scripts/screenshots.sh
fi
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
exec ./build/bin/pelion-workcenter "$@"
