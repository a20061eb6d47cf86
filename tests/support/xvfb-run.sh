#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb on a free display number with
# openbox as the window manager; both end with the command.
set -uo pipefail
unset DISPLAY
source "$(dirname "$0")/../../scripts/display.sh"
"$@"
