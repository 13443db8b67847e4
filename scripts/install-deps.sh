#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: when everything is present it prints nothing and exits 0.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libpugixml-dev libopencc-dev opencc
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libgrpc++-dev libabsl-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler zlib1g-dev
  libmuparser-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreexl-dev fonts-wqy-zenhei locales
  xvfb xauth
  libxlsxwriter-dev libgsf-1-dev python3-xlrd
  # Spreadsheet exports are opened by LibreOffice Calc headless in a test
  # (about 70 MB of downloads with its dependencies, no desktop parts).
  libreoffice-calc-nogui
  adwaita-icon-theme
  poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The program's users work in zh_CN.UTF-8; tests run in it.
if ! locale -a 2>/dev/null | grep -qiE '^zh_CN\.utf-?8$'; then
  echo "Generating locale zh_CN.UTF-8"
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
