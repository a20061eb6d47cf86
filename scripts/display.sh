# Sourced by the test scripts: the tests labelled xvfb need an X server with
# a window manager. They get one of their own, an Xvfb with openbox, also when
# a display is set: on a desktop's own display windows would pop up and its
# user's input could break them. ZELK_TEST_DISPLAY=current keeps the display
# that is set instead. It returns once both are up, however long a loaded
# machine takes.
if [ "${ZELK_TEST_DISPLAY:-}" = current ] && [ -n "${DISPLAY:-}" ]; then
  :
elif ! command -v Xvfb >/dev/null; then
  echo "display.sh: no Xvfb (scripts/setup-deps.sh installs it): the window tests get no display" >&2
  unset DISPLAY WAYLAND_DISPLAY
else
  # The display is ours alone: a program of another run that took the same
  # number at the same time, or a window manager it starts, is refused.
  xauth_file=$(mktemp)
  cookie=$(mcookie)
  n=90
  while :; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    xauth -q -f "$xauth_file" add ":$n" . "$cookie"
    Xvfb ":$n" -auth "$xauth_file" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    # Ours once the lock names it; another server that took the number at
    # the same time makes it leave, and the next number is tried.
    for _ in $(seq 300); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$xvfb_pid" ] &&
        [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    kill -0 "$xvfb_pid" 2>/dev/null && break
    n=$((n + 1))
    [ "$n" -lt 400 ] || { echo "display.sh: no X server would start" >&2; break; }
  done
  export DISPLAY=":$n" XAUTHORITY="$xauth_file"
  # Only the server's own: a desktop's Wayland would draw the windows there.
  unset WAYLAND_DISPLAY
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  # Windows mapped before the window manager runs are never managed: waited
  # for as long as it is starting.
  while kill -0 "$wm_pid" 2>/dev/null &&
    ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    sleep 0.1
  done
  trap 'kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true; rm -f "$xauth_file"' EXIT
fi
