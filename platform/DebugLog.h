// The debug log: while switched on, every exception caught at an event-loop
// edge is appended to a file beside the program with the back-trace of the
// thread that caught it. Off, nothing is written.
#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace DebugLog {
void SetFileName(const QString& fileName);
QString FileName();
void SetEnabled(bool on);
bool Enabled();
// where: the handler that caught it; what: the exception's text.
void Exception(const QString& where, const QString& what);
// A line of what went wrong without an exception; no back-trace.
void Message(const QString& where, const QString& what);
// An exception a handler caught: a warning always, the log while on.
void Caught(const QString& where, const std::exception& e);

// Runs handler at an event-loop edge: what it throws is reported by Caught
// and goes no further.
template <class Handler>
void Guarded(const QString& where, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        Caught(where, e);
    }
}
}  // namespace DebugLog
