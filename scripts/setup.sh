#!/usr/bin/env bash
# Turns a fresh Debian 12 machine into one that builds and tests Quillora.
# Idempotent: installs only what is missing, and does nothing when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libicu-dev libsodium-dev minisign
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxtst-dev xvfb xauth x11-utils
  fonts-thai-tlwg
  libpng-dev libcpp-httplib-dev desktop-file-utils
  libxi-dev libxfixes-dev at-spi2-core libatk-bridge2.0-0 dbus x11-xkb-utils openbox xcompmgr
  libibus-1.0-dev ibus ibus-gtk3 weston
  gedit
  chromium
  # Real Wayland desktop sessions for the display tests (tests/wayland/):
  # GNOME Shell and KWin, a dialog with password fields, Python's bindings
  # for the remote-desktop keys and the accessibility bus, and the
  # namespaces' tools.
  gnome-shell kwin-wayland zenity python3-gi gir1.2-atspi-2.0 dconf-gsettings-backend iproute2 procps util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.installed-lock
  if ! cmp -s web/package-lock.json "$stamp" 2>/dev/null; then
    echo "setup: installing web modules"
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    cp web/package-lock.json "$stamp"
  fi
fi
