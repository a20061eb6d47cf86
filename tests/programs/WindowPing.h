// Whether a program has handled what the X server told it before now: it
// answers the window manager's ping (_NET_WM_PING) in the order its events
// came, so an answer means every earlier event, a move among them, is in.
#pragma once

#include <QString>

// The window as xdotool prints it. False when no answer came in time.
bool PingWindow(const QString& window, int timeoutMs = 20000);
