#!/usr/bin/env bash
# Installs what building, running and testing Tallowin needs on Debian 12,
# only when something is missing. Safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config nodejs npm
  # the desktop program
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libxss-dev libkeybinder-3.0-dev
  nlohmann-json3-dev libasio-dev libsqlite3-dev libssl-dev libpulse-dev
  libayatana-appindicator3-dev libnotify-dev libcurl4-openssl-dev libsodium-dev libsimdjson-dev
  # the web view's media recorder: MP4 (transcodebin) with AAC sound and H.264 video
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang clang-format
  xvfb xauth webkit2gtk-driver librsvg2-bin sqlite3 time pulseaudio pulseaudio-utils
  iproute2 dbus avahi-daemon avahi-utils minisign
  # the Linux package and its checks
  dpkg-dev desktop-file-utils appstream lintian
)

missing=()
for p in "${packages[@]}"; do
  # node and npm may come from elsewhere on a developer machine
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null; then continue; fi
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interface's npm modules, when the lock file changed since the last install.
if [[ ! -f ui/node_modules/.package-lock.json || ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund)
fi

# ESLint and Prettier for `make lint`, likewise.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi

# The backend stand-in's own needs (PostgreSQL, Chromium for browser tests, its npm modules).
if [[ -x scripts/backend-install.sh ]]; then scripts/backend-install.sh; fi
