#!/usr/bin/env bash
# Installs what is needed, builds zelk2 and the player tovan, and runs zelk2
# with the sample directory (a small server on 127.0.0.1:7180). A first run
# seeds build/dist/zelk2.ini; later runs keep the user's settings.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); zelk2 is a desktop program" >&2
  exit 1
fi

bash scripts/setup-deps.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target zelk2 tovan zelk_sample_yp_server

[ -f build/dist/zelk2.ini ] || cp browser/defaults/zelk2.ini build/dist/zelk2.ini

build/browser/zelk_sample_yp_server 7180 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
sleep 0.5
kill -0 "$server" 2>/dev/null ||
  echo "run.sh: 127.0.0.1:7180 is taken; the browser reads whatever answers there" >&2
# Run as root, Chromium (the web view) refuses to start with its sandbox.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
build/dist/zelk2
