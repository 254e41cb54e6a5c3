#!/usr/bin/env bash
# Installs the Debian packages that building and testing kelvor need.
# Idempotent; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth xdotool x11-utils
  desktop-file-utils appstream
  # A disk image made, mounted and cut as a power cut would (flush_test).
  e2fsprogs mount
  chromium fonts-noto-color-emoji
  # The suite must pass with the technician's adb installed, and the device
  # tests drive it against a fake device of ours.
  adb
)
# Node.js may come from outside Debian with npm built in; Debian's npm
# package conflicts with such a nodejs, so ask for both only when npm is absent.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page tests' driver, pinned by tests/ui/package-lock.json; Chromium itself is Debian's.
ui_tests="$(dirname "$0")/../tests/ui"
if [[ ! -f "$ui_tests/node_modules/.package-lock.json" ||
      "$ui_tests/package-lock.json" -nt "$ui_tests/node_modules/.package-lock.json" ]]; then
  (cd "$ui_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
