// The two programs as a user runs them, on a display with a window manager:
// started from a folder of their own, the window moved, then told to stop
// the way a shutdown, a terminal or kill does. They close as their window
// would: settings written, the process gone in time, exit status 0.
#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <csignal>
#include <optional>
#include <ostream>
#include <vector>

#include "browser/sample/SampleYp.h"
#include "platform/ProfileIniFile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The browser's exit watchdog.
constexpr int kWatchdogMs = 10000;
// What a loaded machine may add to it.
constexpr int kGraceMs = 5000;
// Where the tests put the window; far from where the window manager places it.
constexpr int kMovedLeft = 345, kMovedTop = 234;
constexpr int kPlaceTolerance = 40;

struct SignalCase {
    const char* name;
    std::vector<int> sent;  // one after the other
};

const SignalCase kSignalCases[] = {
    {"SIGTERM", {SIGTERM}},
    {"SIGINT", {SIGINT}},
    {"SIGHUP", {SIGHUP}},
    {"SIGTERM_then_SIGINT", {SIGTERM, SIGINT}},
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

// What the tool printed; none when it failed or hung.
std::optional<QString> Tool(const QString& program, const QStringList& args,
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

// A program copied into a temporary folder (its settings live beside it)
// and started there, with the three signals at their defaults whatever the
// test runner was started with.
class Program {
public:
    Program(const QString& executable, const QString& folder) : folder_(folder) {
        file_ = folder + u'/' + QFileInfo(executable).fileName();
        copied_ = QFile::copy(executable, file_);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    bool Start(const QStringList& args = {}) {
        if (!copied_) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder_);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGTERM, SIGINT, SIGHUP})
                signal(s, SIG_DFL);
        });
        process_.start(file_, args);
        return process_.waitForStarted(10000);
    }

    // Its first mapped window, once the window manager has it.
    QString Window() const {
        return Tool(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s,
                                   QString::number(process_.processId())})
            .value_or(QString())
            .section(u'\n', 0, 0);
    }

    bool MoveWindow(int left, int top) const {
        const QString window = Window();
        if (window.isEmpty()) return false;
        if (!Tool(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, window, QString::number(left),
                                 QString::number(top)}))
            return false;
        // The program reads the move from its X connection in its own time.
        QThread::msleep(500);
        return true;
    }

    void Send(int signal) const { ::kill(static_cast<pid_t>(process_.processId()), signal); }

    void Send(const std::vector<int>& sent) const {
        for (int s : sent)
            Send(s);
    }
    // Ended by itself in time, with status 0 (not killed by a signal).
    void ExpectEndsCleanly() {
        ASSERT_TRUE(process_.waitForFinished(kWatchdogMs + kGraceMs)) << "still running";
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0);
    }
    void StartMoved() {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(MoveWindow(kMovedLeft, kMovedTop));
    }

private:
    QString folder_;
    QString file_;
    bool copied_ = false;
    QProcess process_;
};

class ClosingTest : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "no xdotool";
    }
    static void ExpectPlace(const QString& ini, const QString& section) {
        TProfileIniFile file(ini);
        EXPECT_NEAR(file.ReadInteger(section, u"Left"_s, -1), kMovedLeft, kPlaceTolerance)
            << ini.toStdString();
        EXPECT_NEAR(file.ReadInteger(section, u"Top"_s, -1), kMovedTop, kPlaceTolerance)
            << ini.toStdString();
    }
};

// The browser over a directory server inside the test; the index can be
// made to hang so that a refresh never ends.
class BrowserClosingTest : public ClosingTest {
protected:
    void SetUp() override {
        ClosingTest::SetUp();
        if (IsSkipped()) return;
        WriteRankIcons(dir);
        // No refresh starts without the templates.
        QDir().mkpath(dir.file(u"templates"_s));
        for (const QFileInfo& f :
             QDir(QStringLiteral(ZELK_TEST_TEMPLATES)).entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), dir.file(u"templates/"_s + f.fileName()));
        yp.Http().Get("/index.txt", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            if (hang) yp.Wait(std::chrono::seconds(120));
            res.set_content(SampleIndexTxt(requests).toStdString(), "text/plain");
        });
        ASSERT_TRUE(yp.Start());
        // The refresh starts by itself; no [ColumnSize] yet, and a left-over
        // band that the close drops.
        dir.write(u"zelk2.ini"_s, (u"[YP]\nEnabled0=1\nTitle0=test\nUrl0="_s + yp.Url(u"/"_s) +
                                   u"\nChType0=flv|wmv|raw\n[Etc]\nAutoDownLoad=1\n"
                                   u"[CoolBar]\nID5=7\n"_s)
                                      .toUtf8());
        browser = std::make_unique<Program>(QStringLiteral(ZELK_TEST_BROWSER), dir.path());
    }
    void TearDown() override {
        browser.reset();
        yp.Stop();
    }
    void ExpectSaved() {
        ExpectPlace(dir.file(u"dfm.ini"_s), u"zelkMain"_s);
        TProfileIniFile ini(dir.file(u"zelk2.ini"_s));
        EXPECT_TRUE(ini.SectionExists(u"ColumnSize"_s));
        EXPECT_FALSE(ini.KeyExists(u"CoolBar"_s, u"ID5"_s));
        EXPECT_TRUE(ini.KeyExists(u"Window"_s, u"Max"_s));
    }

    TestTempDir dir;
    LoopbackServer yp;
    std::atomic<int> requests{0};
    std::atomic<bool> hang{false};
    std::unique_ptr<Program> browser;
};

TEST_P(BrowserClosingTest, ClosesAndSaves) {
    ASSERT_NO_FATAL_FAILURE(browser->StartMoved());
    browser->Send(GetParam().sent);
    ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly());
    ExpectSaved();
}

// A directory that never answers: the close waits for the refresh until the
// watchdog ends it, and a second signal meanwhile changes nothing.
TEST_F(BrowserClosingTest, ClosesWithinTheWatchdogDuringAHungRefresh) {
    hang = true;
    ASSERT_NO_FATAL_FAILURE(browser->StartMoved());
    QElapsedTimer wait;
    wait.start();
    while (requests == 0 && wait.elapsed() < 20000)
        QThread::msleep(20);
    ASSERT_GT(requests, 0) << "the refresh did not start";
    browser->Send(SIGTERM);
    QThread::msleep(1000);
    browser->Send(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly());
    ExpectSaved();
}

INSTANTIATE_TEST_SUITE_P(Signals, BrowserClosingTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The player with position and volume kept at close.
class PlayerClosingTest : public ClosingTest {
protected:
    void SetUp() override {
        ClosingTest::SetUp();
        if (IsSkipped()) return;
        dir.write(u"tovan.ini"_s,
                  "; dropped by the close\n[Config]\nSavePosition=1\nSaveVolume=1\n"
                  "[Player]\nVolume=37\n");
        player = std::make_unique<Program>(QStringLiteral(ZELK_TEST_PLAYER), dir.path());
    }

    TestTempDir dir;
    std::unique_ptr<Program> player;
};

TEST_P(PlayerClosingTest, ClosesAndSaves) {
    ASSERT_NO_FATAL_FAILURE(player->StartMoved());
    player->Send(GetParam().sent);
    ASSERT_NO_FATAL_FAILURE(player->ExpectEndsCleanly());
    ExpectPlace(dir.file(u"tovan.ini"_s), u"Window"_s);
    TProfileIniFile ini(dir.file(u"tovan.ini"_s));
    EXPECT_EQ(ini.ReadInteger(u"Player"_s, u"Volume"_s, -1), 37);
    EXPECT_FALSE(dir.read(u"tovan.ini"_s).contains("; dropped"));
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayerClosingTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
