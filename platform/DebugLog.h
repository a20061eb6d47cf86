// The debug log: while switched on, every exception caught at an event-loop
// edge is appended to a file beside the program with the back-trace of the
// thread that caught it. Off, nothing is written.
#pragma once

#include <QString>

namespace DebugLog {
void SetFileName(const QString& fileName);
QString FileName();
void SetEnabled(bool on);
bool Enabled();
// where: the handler that caught it; what: the exception's text.
void Exception(const QString& where, const QString& what);
}  // namespace DebugLog
