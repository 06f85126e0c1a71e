#!/usr/bin/env bash
# Installs whatever this machine lacks to build, run and test tavik (Debian 12).
# Safe to run again: it installs only missing packages.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev uuid-dev libbrotli-dev libssl-dev
  libpng-dev libwebp-dev libtiff-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libegl-dev libgles-dev
  libx11-dev libxext-dev libxfixes-dev libxtst-dev libxi-dev libxres-dev
  xvfb openbox xclip xdotool x11-utils dbus dbus-x11 libglib2.0-bin b3sum imagemagick python3 xcompmgr
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  chromium
  python3-gi gir1.2-atspi-2.0 at-spi2-core gir1.2-gtk-3.0
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js and npm come with the machine; Debian's own nodejs is only a fallback.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

top=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$top/web/package-lock.json" ]; then
  stamp="$top/web/node_modules/.tavik-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$top/web/package-lock.json" "$stamp"; then
    (cd "$top/web" && npm ci --no-audit --no-fund)
    cp "$top/web/package-lock.json" "$stamp"
  fi
fi
