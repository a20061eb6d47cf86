// The built programs run as a user runs them, for the tests that stop them
// from outside: each copied into a folder of its own (its settings live
// beside it), started on the test's X display, its window moved by the
// window manager's means.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProfileIniFile.h"
#include "tests/programs/WindowPing.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

// The browser's exit watchdog.
constexpr int kWatchdogMs = 10000;
// What a loaded machine may add to it.
constexpr int kGraceMs = 5000;
// Where the tests put the window; far from where the window manager places it.
constexpr int kMovedLeft = 345, kMovedTop = 234;
constexpr int kPlaceTolerance = 40;

// Why these tests cannot run here; none when they can.
inline std::optional<std::string> MissingForWindowTests() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return "needs an X server";
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) return "no xdotool";
    return std::nullopt;
}

// What the tool printed; none when it failed or hung.
inline std::optional<QString> Tool(const QString& program, const QStringList& args,
                                   int timeoutMs = 15000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether the window left the screen (or went) in time.
inline bool WaitWindowHidden(const QString& window, int timeoutMs = 20000) {
    QElapsedTimer waited;
    waited.start();
    do {
        const auto info = Tool(u"xwininfo"_s, {u"-id"_s, window});
        if (!info || !info->contains(u"IsViewable"_s)) return true;
        QThread::msleep(50);
    } while (waited.elapsed() < timeoutMs);
    return false;
}

// A program copied into a temporary folder (its settings live beside it)
// and started there, with the three signals at their defaults whatever the
// test runner was started with.
class Program {
public:
    Program(const QString& executable, const QString& folder) : folder_(folder) {
        file_ = folder + u'/' + QFileInfo(executable).fileName();
        // One that is there already (a second start) runs as it is.
        copied_ = QFileInfo(executable) == QFileInfo(file_) || QFile::copy(executable, file_);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Without a session manager unless one is given.
    bool Start(const QString& sessionManager = {}) {
        if (!copied_) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"SESSION_MANAGER"_s);
        if (!sessionManager.isEmpty()) env.insert(u"SESSION_MANAGER"_s, sessionManager);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder_);
        if (errorFile_.isEmpty()) {
            process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            process_.setProcessChannelMode(QProcess::SeparateChannels);
            process_.setStandardErrorFile(errorFile_);
        }
        process_.setChildProcessModifier([] {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGTERM, SIGINT, SIGHUP})
                signal(s, SIG_DFL);
        });
        process_.start(file_, {});
        return process_.waitForStarted(10000);
    }

    // Its mapped windows as xdotool finds them now.
    QStringList VisibleWindows() const {
        return Tool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                                   QString::number(process_.processId())})
            .value_or(QString())
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // Its first mapped window or dialog, once the window manager has it;
    // empty when none came in time. A notice the program shows meanwhile is
    // passed over. The search is asked again rather than left to wait: a
    // window that goes while it looks makes it fail.
    QString Window() const {
        QElapsedTimer waited;
        waited.start();
        do {
            for (const QString& window : VisibleWindows()) {
                const QString type = Tool(u"xprop"_s, {u"-id"_s, window, u"_NET_WM_WINDOW_TYPE"_s})
                                         .value_or(QString())
                                         .section(u" = "_s, 1)
                                         .section(u',', 0, 0);
                if (type == u"_NET_WM_WINDOW_TYPE_NORMAL"_s ||
                    type == u"_NET_WM_WINDOW_TYPE_DIALOG"_s)
                    return window;
            }
            QThread::msleep(200);
        } while (waited.elapsed() < 20000 && process_.state() == QProcess::Running);
        return {};
    }

    // Its mapped windows (the main window and its boxes) once there are at
    // least count of them; false when they did not come in time.
    bool WaitWindows(int count, int withinMs = 20000) const {
        QElapsedTimer waited;
        waited.start();
        do {
            if (VisibleWindows().size() >= count) return true;
            QThread::msleep(200);
        } while (waited.elapsed() < withinMs && process_.state() == QProcess::Running);
        return false;
    }

    // Activates its window and presses a key there, as the user does.
    bool PressKey(const QString& key) const {
        const QString window = Window();
        return !window.isEmpty() &&
               Tool(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window, u"key"_s, key});
    }

    // Presses a key that opens a window until the program shows that many
    // windows: a press that reaches a window still taking its focus is lost
    // now and then on a loaded machine. Pressed again, the key goes to the
    // box if the first press opened it late, where it does nothing.
    bool PressKeyUntilWindows(const QString& key, int count) const {
        for (int attempt = 0; attempt < 4; ++attempt)
            if (PressKey(key) && WaitWindows(count, 8000)) return true;
        return false;
    }

    // What the program writes to its standard error goes to this file
    // instead of the test's; before Start.
    void SetErrorFile(const QString& file) { errorFile_ = file; }

    // A window found just as the program makes its own anew may be gone
    // before the move: search again.
    bool MoveWindow(int left, int top) const {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString window = Window();
            // The program reads the move from its X connection in its own
            // time: it has it once it answers a ping sent after the move.
            if (!window.isEmpty() &&
                Tool(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, window, QString::number(left),
                                    QString::number(top)}) &&
                PingWindow(window))
                return true;
            QThread::msleep(300);
        }
        return false;
    }

    // Once it has ended it has no process id, and kill() of 0 would signal the test.
    void Send(int signal) const {
        if (const qint64 pid = process_.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), signal);
    }

    void Send(const std::vector<int>& sent) const {
        for (int s : sent)
            Send(s);
    }
    // Sends the signal again and again until the program has ended, at most
    // for as long as its close may take.
    void SendUntilEnded(int signal) {
        QElapsedTimer sending;
        sending.start();
        while (process_.state() != QProcess::NotRunning && !process_.waitForFinished(1) &&
               sending.elapsed() < kWatchdogMs + kGraceMs)
            Send(signal);
    }
    // Ended by itself in time, with the status (not killed by a signal).
    void ExpectEndsCleanly(int status = 0) {
        // A process already seen to end is not waited for again.
        ASSERT_TRUE(process_.state() == QProcess::NotRunning ||
                    process_.waitForFinished(kWatchdogMs + kGraceMs))
            << "still running";
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), status);
    }
    QProcess& Process() { return process_; }
    void StartMoved(const QString& sessionManager = {}) {
        ASSERT_TRUE(Start(sessionManager));
        ASSERT_TRUE(MoveWindow(kMovedLeft, kMovedTop));
    }

private:
    QString folder_;
    QString file_;
    QString errorFile_;
    bool copied_ = false;
    QProcess process_;
};

// The browser's folder: its rank icons and templates; it starts without
// an error with nothing else.
inline void PrepareBrowserFolder(const TestTempDir& dir) {
    WriteRankIcons(dir);
    QDir().mkpath(dir.file(u"templates"_s));
    for (const QFileInfo& f : QDir(QStringLiteral(ZELK_TEST_TEMPLATES)).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), dir.file(u"templates/"_s + f.fileName()));
}

// The window's place as the program wrote it, where the test moved it.
inline void ExpectPlace(const QString& ini, const QString& section) {
    TProfileIniFile file(ini);
    EXPECT_NEAR(file.ReadInteger(section, u"Left"_s, -1), kMovedLeft, kPlaceTolerance)
        << ini.toStdString();
    EXPECT_NEAR(file.ReadInteger(section, u"Top"_s, -1), kMovedTop, kPlaceTolerance)
        << ini.toStdString();
}
