# Sourced by the test scripts: the tests labelled xvfb need an X server with
# a window manager; one is started when there is no display.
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
