#!/usr/bin/env bash
# Writes screenshots (PNG) of the desktop windows into build/screenshots/ by
# running scripted tours. With no display it starts a private Xvfb server for
# them (xvfb-run); without Xvfb it falls back to Qt's offscreen platform.
#
# Each tour is one line of TOURS below: a program in build/bin and its
# arguments; "@OUT@" stands for the screenshot folder. Add a line for yours.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${BUILD_DIR:-build}/bin"
OUT="$(realpath -m "${SCREENSHOT_DIR:-${BUILD_DIR:-build}/screenshots}")"

TOURS=(
  "pelion-workcenter --tour @OUT@"
  "host-dialogs-tour @OUT@"
  "widgets-demo @OUT@/widgets.png"
  "base-window-tour @OUT@"
  "opts-dialogs-tour @OUT@"
  "query-window-tour @OUT@"
  "root-window-tour @OUT@"
  "quorin-tour @OUT@"
  "shell-remote-tour @OUT@"
)

if [[ "${1:-}" != "--inside" ]]; then
  mkdir -p "$OUT"
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    if command -v xvfb-run >/dev/null; then
      exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --inside
    fi
    echo "screenshots: no display and no Xvfb; using Qt's offscreen platform" >&2
    export QT_QPA_PLATFORM=offscreen
  fi
fi

# Every tour starts from the demo data, in folders of its own.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KEELSON_DATA="$work/data" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if locale -a 2>/dev/null | grep -qi '^zh_CN.utf-\?8$'; then export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8; fi

failed=0
for tour in "${TOURS[@]}"; do
  read -r -a cmd <<<"${tour//@OUT@/$OUT}"
  echo "== ${cmd[0]}"
  if ! "$BIN/${cmd[0]}" "${cmd[@]:1}"; then
    echo "screenshots: tour '${cmd[0]}' failed" >&2
    failed=1
  fi
done
echo "screenshots in $OUT"
exit $failed
