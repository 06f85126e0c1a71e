#!/usr/bin/env bash
# Installs whatever this machine lacks to build, run and test tavik (Debian 12);
# with --program, only what building and running the program needs.
# Safe to run again: it installs only missing packages.
set -euo pipefail

# The program: its build, and the private desktop scripts/run.sh starts it in
# when there is no X display (with the tools its printed commands use).
packages=(
  build-essential cmake pkg-config
  libsqlite3-dev nlohmann-json3-dev libicu-dev uuid-dev libbrotli-dev libssl-dev
  libpng-dev libwebp-dev libtiff-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxext-dev libxfixes-dev libxtst-dev libxi-dev libxres-dev
  xvfb openbox dbus dbus-x11 at-spi2-core x11-utils xdotool imagemagick
  fonts-dejavu-core fonts-noto-core
)
# The tests and benchmarks.
test_packages=(
  clang-format libgtest-dev libgmock-dev googletest libbenchmark-dev sqlite3
  xclip libglib2.0-bin b3sum python3 xcompmgr fonts-noto-cjk
  chromium
  python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0
)
case "${1:-}" in
  --program) ;;
  "") packages+=("${test_packages[@]}") ;;
  *) echo "usage: deps.sh [--program]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/node-path.sh"

# The Node.js the front end needs: its "engines" entry in web/package.json.
node_wanted=$(sed -n 's/^ *"node": *">= *\([0-9.]*\)".*/\1/p' "$top/web/package.json")
node_wanted=${node_wanted:-20.19}
node_fits() {
  local v
  v=$(node --version 2>/dev/null) || return 1
  dpkg --compare-versions "${v#v}" ge "$node_wanted"
}
# npm comes with the machine's Node.js, or else from Debian; it installs the
# newer Node.js below when the machine's is too old.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# An older Node.js (Debian 12's is 18): the newest release of the wanted major
# version from the npm registry, into .node/ here, without root.
if ! node_fits; then
  echo "Node.js $(node --version 2>/dev/null || echo '(none)') is older than $node_wanted: installing node@^$node_wanted into $top/.node"
  npm install --prefix "$top/.node" --no-audit --no-fund "node@^$node_wanted"
  hash -r
  if ! node_fits; then
    echo "deps.sh: Node.js $node_wanted or newer is needed; $(command -v node) is $(node --version 2>/dev/null)" >&2
    exit 1
  fi
fi

if [ -f "$top/web/package-lock.json" ]; then
  stamp="$top/web/node_modules/.tavik-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$top/web/package-lock.json" "$stamp"; then
    (cd "$top/web" && npm ci --no-audit --no-fund)
    cp "$top/web/package-lock.json" "$stamp"
  fi
fi
