#!/usr/bin/env bash
# Set-up and build shared by ./run, ./test and ./bench: installs what is missing (Debian
# packages, the interface's npm packages, the font mapping), builds the interface and then the
# native tree, which embeds the built interface. A second run skips what is already there.
# ZOZIZ_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOZIZ_BUILD_DIR:-$root/build}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=$(echo "$pkg" | tr -d '[:space:]')
    [ -n "$pkg" ] || continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$root/scripts/apt-packages.txt"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    # A fresh machine has no package lists yet.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

install_fonts() {
  local changed=0 conf
  for conf in "$root"/scripts/fonts/*.conf; do
    [ -e "$conf" ] || continue
    if ! cmp -s "$conf" "/etc/fonts/conf.d/$(basename "$conf")"; then
      as_root install -m 0644 "$conf" /etc/fonts/conf.d/
      changed=1
    fi
  done
  if [ "$changed" = 1 ]; then as_root fc-cache -f >/dev/null; fi
}

install_npm() {
  cd "$root/interface"
  # npm writes node_modules/.package-lock.json on install; an older one means the lock moved on.
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    echo "setup: npm ci"
    npm ci --no-audit --no-fund
  fi
}

build_interface() {
  cd "$root/interface"
  npx vite build --logLevel warn
}

build_native() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  ninja -C "$build"
}

install_packages
install_fonts
install_npm
build_interface
build_native
