#!/usr/bin/env bash
# Two starts at once leave one browser; a later start brings the minimised
# window forward. Arguments: the zelk2 executable, the program folder with
# its icons.
set -uo pipefail
exe=$1
dist=$2
dir=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$exe" "$dir/zelk2"
cp -r "$dist/icons" "$dir/icons"
[ -d "$dist/templates" ] && cp -r "$dist/templates" "$dir/templates"
export QT_QPA_PLATFORM=xcb

"$dir/zelk2" & pids+=($!)
"$dir/zelk2" & pids+=($!)
# A loaded machine can take a while to start two Qt programs: wait for the
# loser to leave rather than for a fixed time.
for _ in $(seq 200); do
  alive=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)); done
  [ "$alive" -le 1 ] && break
  sleep 0.1
done
[ "$alive" = 1 ] || fail "$alive browsers run after two starts"

win=$(xdotool search --sync --name '^zelk$' | head -1)
[ -n "$win" ] || fail "no window"
xdotool windowminimize --sync "$win"
xprop -id "$win" _NET_WM_STATE | grep -q HIDDEN || fail "the window did not minimise"
"$dir/zelk2" || fail "the second start failed"
for _ in $(seq 30); do
  xprop -id "$win" _NET_WM_STATE | grep -q HIDDEN || exit 0
  sleep 0.1
done
fail "the window stayed minimised"
