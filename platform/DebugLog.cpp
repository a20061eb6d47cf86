/*
 * Keeps the log's file name and on/off switch in process-wide state and appends timestamped
 * entries to that file. Caught always warns through Qt, then logs as Exception does, which adds
 * one line per back-trace frame; both writers return at once while the switch is off.
 */
#include "platform/DebugLog.h"

#include <QDateTime>
#include <QFile>

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
// Guards fileName and each append, so entries written from different threads do not interleave.
std::mutex mutex;
QString fileName;
std::atomic<bool> enabled{false};
}  // namespace

void DebugLog::SetFileName(const QString& name) {
    std::lock_guard lock(mutex);
    fileName = name;
}

QString DebugLog::FileName() {
    std::lock_guard lock(mutex);
    return fileName;
}

void DebugLog::SetEnabled(bool on) {
    enabled = on;
}

bool DebugLog::Enabled() {
    return enabled;
}

namespace {
QByteArray EntryLine(const QString& where, const QString& what) {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
           where.toUtf8() + ": " + what.toUtf8().replace('\n', ' ') + '\n';
}

void Append(const QByteArray& text) {
    std::lock_guard lock(mutex);
    // With no file name set, entries are dropped even while the log is enabled.
    if (fileName.isEmpty()) return;
    QFile file(fileName);
    // Appended: a log grows entry by entry, and one lost entry loses nothing else.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(text);
}
}  // namespace

void DebugLog::Exception(const QString& where, const QString& what) {
    if (!enabled) return;
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    QByteArray text = EntryLine(where, what);
    // Frame 0 is Exception itself; with no symbols, only the entry line is written.
    for (int i = 1; symbols && i < count; ++i)
        text += "    " + QByteArray(symbols[i]) + '\n';
    std::free(symbols);
    Append(text);
}

void DebugLog::Message(const QString& where, const QString& what) {
    if (enabled) Append(EntryLine(where, what));
}

void DebugLog::Caught(const QString& where, const std::exception& e) {
    qWarning("%s: %s", qPrintable(where), e.what());
    Exception(where, QString::fromLocal8Bit(e.what()));
}
