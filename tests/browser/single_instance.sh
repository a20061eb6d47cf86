#!/usr/bin/env bash
# Two starts at once leave one browser; a later start brings the minimised
# window forward. Arguments: the zelk2 executable, the program folder with
# its icons, the default templates.
set -uo pipefail
exe=$1
dist=$2
templates=$3
dir=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Asks again until the command succeeds or the seconds are over: a loaded
# machine may take long, and nothing here depends on a fixed time.
until_ok() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# The browser's window once it is mapped. xdotool's search walks the window
# tree and dies when a window goes while it looks: each failure is searched again.
browser_window() {
  win=$(xdotool search --onlyvisible --pid "$winner" --name '^zelk$' 2>/dev/null | head -1)
  [ -n "$win" ]
}
one_browser() {
  alive=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)) && winner=$p; done
  [ "$alive" -le 1 ]
}
state() { xprop -id "$win" _NET_WM_STATE; }
hidden() { state | grep -q HIDDEN; }
shown() { local s; s=$(state) && ! grep -q HIDDEN <<<"$s"; }

cp "$exe" "$dir/zelk2"
cp -r "$dist/icons" "$dir/icons"
cp -r "$templates" "$dir/templates"
export QT_QPA_PLATFORM=xcb

"$dir/zelk2" & pids+=($!)
"$dir/zelk2" & pids+=($!)
# The loser of the two leaves once it has told the winner.
until_ok 40 one_browser
[ "$alive" = 1 ] || fail "$alive browsers run after two starts"

until_ok 40 browser_window || fail "no window"
xdotool windowminimize --sync "$win" || fail "the window could not be minimised"
until_ok 20 hidden || fail "the window did not minimise"
"$dir/zelk2" || fail "the second start failed"
until_ok 20 shown || fail "the window stayed minimised"
