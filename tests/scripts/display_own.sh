#!/usr/bin/env bash
# The test scripts' display: one of their own (an Xvfb with a window manager
# up) also when a desktop's display is set; that one only when asked for.
set -euo pipefail
display_sh="$1/scripts/display.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A desktop's display is set: the tests get another, which answers and has a
# window manager.
out=$(env -u ZELK_TEST_DISPLAY DISPLAY=:desktop WAYLAND_DISPLAY=wayland-0 bash -c '
  source "$1"
  echo "$DISPLAY ${WAYLAND_DISPLAY:-none}"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>&1 || true' _ "$display_sh")
read -r display wayland <<<"$(head -1 <<<"$out")"
[ "$display" != ":desktop" ] || fail "the tests ran on the display that was set"
[ "$wayland" = none ] || fail "WAYLAND_DISPLAY stayed $wayland"
grep -q "window id" <<<"$out" || fail "no window manager on $display: $out"

# Asked for, the display that is set is kept.
kept=$(DISPLAY=:desktop ZELK_TEST_DISPLAY=current bash -c 'source "$1"; echo "$DISPLAY"' _ "$display_sh")
[ "$kept" = ":desktop" ] || fail "ZELK_TEST_DISPLAY=current gave $kept"
echo "ok"
