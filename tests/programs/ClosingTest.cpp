// The two programs as a user runs them, on a display with a window manager:
// started from a folder of their own, the window moved, then told to stop
// the way a shutdown, a terminal or kill does. They close as their window
// would: settings written, the process gone in time, exit status 0.
#include <gtest/gtest.h>

#include "tests/programs/Program.h"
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

struct SignalCase {
    const char* name;
    std::vector<int> sent;  // one after the other
    // The last one again and again until the program has ended, as a held
    // Ctrl+C or a supervisor that repeats itself sends it: one comes while
    // the program exits, after its close.
    bool repeatedUntilEnded = false;
};

const SignalCase kSignalCases[] = {
    {"SIGTERM", {SIGTERM}},
    {"SIGINT", {SIGINT}},
    {"SIGHUP", {SIGHUP}},
    {"SIGTERM_then_SIGINT", {SIGTERM, SIGINT}},
    {"SIGTERM_then_SIGINT_until_ended", {SIGTERM, SIGINT}, true},
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

void Send(Program& program, const SignalCase& c) {
    program.Send(c.sent);
    if (c.repeatedUntilEnded) program.SendUntilEnded(c.sent.back());
}

class ClosingTest : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override {
        if (const auto missing = MissingForWindowTests()) GTEST_SKIP() << *missing;
    }
};

// The browser over a directory server inside the test; the index can be
// made to hang so that a refresh never ends.
class BrowserClosingTest : public ClosingTest {
protected:
    void SetUp() override {
        ClosingTest::SetUp();
        if (IsSkipped()) return;
        PrepareBrowserFolder(dir);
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
    // Starts the browser on a directory that never answers and closes it
    // while the refresh waits; returns once the close has begun.
    void CloseDuringAHungRefresh() {
        hang = true;
        ASSERT_NO_FATAL_FAILURE(browser->StartMoved());
        QElapsedTimer wait;
        wait.start();
        while (requests == 0 && wait.elapsed() < 20000)
            QThread::msleep(20);
        ASSERT_GT(requests, 0) << "the refresh did not start";
        const QString window = browser->Window();
        ASSERT_FALSE(window.isEmpty());
        browser->Send(SIGTERM);
        // The close hides the window first, then waits for the refresh.
        ASSERT_TRUE(WaitWindowHidden(window)) << "the close did not begin";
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
    Send(*browser, GetParam());
    ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly());
    ExpectSaved();
}

// A directory that never answers: the close waits for the refresh until the
// watchdog ends it, and a second signal meanwhile changes nothing.
TEST_F(BrowserClosingTest, ClosesWithinTheWatchdogDuringAHungRefresh) {
    ASSERT_NO_FATAL_FAILURE(CloseDuringAHungRefresh());
    browser->Send(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly());
    ExpectSaved();
}

// A start while the browser closes (a hung refresh holds the close until
// the watchdog) is not handed to the closing one: it waits until the close
// has written its settings, then comes up with them, where the first was.
TEST_F(BrowserClosingTest, AStartDuringTheCloseComesUpWithWhatTheCloseWrote) {
    ASSERT_NO_FATAL_FAILURE(CloseDuringAHungRefresh());
    hang = false;
    Program again(dir.file(u"zelk2"_s), dir.path());
    ASSERT_TRUE(again.Start());
    ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly());
    ASSERT_FALSE(again.Window().isEmpty()) << "the second start did not come up";
    again.Send(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(again.ExpectEndsCleanly());
    ExpectPlace(dir.file(u"dfm.ini"_s), u"zelkMain"_s);
}

// Without its templates the browser shows an error box while its window is
// being made; a signal then takes the box away and closes the window once
// it is there.
TEST_F(BrowserClosingTest, ClosesWhenTheSignalComesDuringTheStartUpErrorBox) {
    ASSERT_TRUE(QDir(dir.file(u"templates"_s)).removeRecursively());
    ASSERT_TRUE(browser->Start());
    ASSERT_FALSE(browser->Window().isEmpty()) << "no error box";
    browser->Send(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly());
    EXPECT_TRUE(TProfileIniFile(dir.file(u"zelk2.ini"_s)).SectionExists(u"ColumnSize"_s));
}

// A box of the window on screen when the signal comes (an information box,
// the theme's input box, opened with keys bound in KeyConfig.ini): the box
// goes, then the program closes as it would without it.
TEST_F(BrowserClosingTest, ASignalClosesTheBoxesOfTheWindowAndThenTheProgram) {
    dir.write(u"KeyConfig.ini"_s,
              "[KeyConfig]\nActionMainHelpInitDMS=F8\nActionMainVisualChangeTheme=F7\n");
    for (const char* key : {"F8", "F7"}) {
        SCOPED_TRACE(key);
        browser.reset();
        QFile::remove(dir.file(u"zelk2"_s));  // copied anew
        browser = std::make_unique<Program>(QStringLiteral(ZELK_TEST_BROWSER), dir.path());
        ASSERT_NO_FATAL_FAILURE(browser->StartMoved());
        ASSERT_TRUE(browser->PressKeyUntilWindows(QString::fromLatin1(key), 2)) << "no box";
        browser->Send(SIGTERM);
        ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly());
        ExpectSaved();
        QFile::remove(dir.file(u"dfm.ini"_s));
    }
}

// Settings that cannot be written: a close from a signal waits for no box
// (a second signal changes nothing), says on the standard error what it
// could not write and ends with its own status; the files stay.
TEST_F(BrowserClosingTest, WithUnwritableSettingsASignalEndsWithoutABoxAndSaysSo) {
    browser->SetErrorFile(dir.file(u"stderr.txt"_s));
    ASSERT_NO_FATAL_FAILURE(browser->StartMoved());
    dir.write(u"dfm.ini"_s, "[zelkMain]\nWidth=640\n");
    const QByteArray ini = dir.read(u"zelk2.ini"_s), dfm = dir.read(u"dfm.ini"_s);
    for (const QString& name : {u"zelk2.ini"_s, u"dfm.ini"_s})
        ASSERT_TRUE(QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::ReadOther));
    browser->Send({SIGTERM, SIGTERM});
    ASSERT_NO_FATAL_FAILURE(browser->ExpectEndsCleanly(2));
    const QString errors = QString::fromUtf8(dir.read(u"stderr.txt"_s));
    for (const QString& name : {u"zelk2.ini"_s, u"dfm.ini"_s})
        EXPECT_TRUE(errors.contains(u"zelk2: "_s + dir.file(name) + u" に書き込めません"_s))
            << errors.toStdString();
    EXPECT_EQ(dir.read(u"zelk2.ini"_s), ini);
    EXPECT_EQ(dir.read(u"dfm.ini"_s), dfm);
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
    Send(*player, GetParam());
    ASSERT_NO_FATAL_FAILURE(player->ExpectEndsCleanly());
    ExpectPlace(dir.file(u"tovan.ini"_s), u"Window"_s);
    TProfileIniFile ini(dir.file(u"tovan.ini"_s));
    EXPECT_EQ(ini.ReadInteger(u"Player"_s, u"Volume"_s, -1), 37);
    EXPECT_FALSE(dir.read(u"tovan.ini"_s).contains("; dropped"));
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayerClosingTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
