#!/usr/bin/env bash
# Fresh machine to green tests: install packages, configure, build, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
cd build
# The tests labelled xvfb need an X server with a window manager.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  n=90; while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  trap 'kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true' EXIT
fi
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
