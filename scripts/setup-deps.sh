#!/usr/bin/env bash
# Installs every Debian package that building and testing need.
# Quick when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools
  qt6-declarative-dev
  qt6-multimedia-dev qt6-speech-dev
  qt6-webengine-dev
  # notification sounds and speech at run time
  gstreamer1.0-plugins-base sound-theme-freedesktop qt6-speech-speechd-plugin
  # the desktop's opener of links and folders at run time
  xdg-utils
  libpcre2-dev
  libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libmpv-dev mpv ffmpeg xvfb xauth openbox fonts-ipafont-gothic imagemagick
  # the window tests minimise and inspect windows
  xdotool x11-utils wmctrl
  # a desktop session manager inside the tests speaks XSMP; the tests ping windows
  libsm-dev libxcb1-dev
  # a notification area for the tray tests under Xvfb
  trayer
)
# The fuzz targets (not part of the test run) need clang: setup-deps.sh --fuzz
if [ "${1:-}" = "--fuzz" ]; then PACKAGES+=(clang libclang-rt-dev); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
