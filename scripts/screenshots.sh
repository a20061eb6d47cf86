#!/usr/bin/env bash
# The README's pictures, taken from the running programs on an X server of
# their own: docs/zelk2.png (the browser on the sample directory, its list
# above its web view) and docs/tovan.png (the player on the test relay).
# Usage: scripts/screenshots.sh [DISPLAY_NUMBER [PORT]]
#   (by default the first free display from :150 and the sample directory on port 7190)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
n=${1:-150}
if [ $# -lt 1 ]; then while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done; fi
port=${2:-7190}

bash scripts/setup-deps.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target zelk2 tovan zelk_sample_yp_server fake_relay

# A program folder of its own with a new user's settings: build/dist keeps yours.
work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  if [ "$status" != 0 ] && [ -f "$work/log" ]; then cat "$work/log" >&2; fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r build/dist/zelk2 build/dist/icons templates "$work/"
mkdir "$work/tovan"
cp build/dist/tovan/tovan "$work/tovan/"
sed "s|127.0.0.1:7180|127.0.0.1:$port|" browser/defaults/zelk2.ini >"$work/zelk2.ini"

start() {  # command...: runs in the background, ended at exit
  "$@" >>"$work/log" 2>&1 &
  pids+=($!)
}
# The first visible window with that exact title.
window() {  # title
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  echo "screenshots.sh: no window \"$1\"" >&2
  return 1
}
# The window of that title with the window manager's frame, from the screen.
# Asked anew each time: Qt makes a window anew when its surface changes, as
# it does when the web view first shows.
shot() {  # title, file
  local id x y w h l r t b
  id=$(window "$1")
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $4}
    /Absolute upper-left Y/ {print "y=" $4} /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  import -window root -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage "$2"
}

start Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp
export DISPLAY=":$n"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
start openbox
# Run as root, Chromium (the web view) refuses to start with its sandbox.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
mkdir -p docs

start build/browser/zelk_sample_yp_server "$port"
start "$work/zelk2"
window zelk >/dev/null
sleep 8  # the first refresh of the directory
shot zelk "$work/list.png"
# The third tab, the web view.
xdotool windowactivate --sync "$(window zelk)" key ctrl+Tab key ctrl+Tab
sleep 5
shot zelk "$work/web.png"
convert "$work/list.png" "$work/web.png" -append docs/zelk2.png
kill "${pids[-1]}"

# The test relay makes its clip first (a while), then prints the channel's URL.
build/tests/player/fake_relay >"$work/relay-url" 2>>"$work/log" &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/relay-url" ] && break; sleep 0.5; done
url=$(head -1 "$work/relay-url")
start "$work/tovan/tovan" "$url" "Test channel"
window "Test channel" >/dev/null
sleep 5
xdotool windowactivate --sync "$(window "Test channel")" key ctrl+4  # 640x480
sleep 5
shot "Test channel" docs/tovan.png
echo "docs/zelk2.png, docs/tovan.png written"
