#include <gtest/gtest.h>

#include "tests/support/BalloonTray.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeDesktopOpener.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <cerrno>
#include <cstring>
#include <functional>

#include "browser/uzelkMain.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The window over a program folder with the system's own launcher and the
// desktop's own opener.
class ProgramStartTest : public ::testing::Test {
protected:
    ProgramStartTest() {
        WriteRankIcons(dir);
        QDir().mkpath(dir.file(u"templates"_s));
        QDir().mkpath(dir.file(u"tovan"_s));
        TzelkMainOptions o;
        o.ProgramFile = dir.file(u"zelk2"_s);
        o.NotifyDevices = [this](TzelkMain&) {
            TzelkNotifyDevices d;
            d.TrayIcon = std::make_unique<BalloonTray>(balloons);
            return d;
        };
        o.ShowError = [this](const QString& e) { boxes << e; };
        o.ShowMessage = [this](const QString& e) { boxes << e; };
        main = std::make_unique<TzelkMain>(std::move(o));
        EXPECT_EQ(main->StartupError(), QString());
        main->TimerInitialize.stop();
    }

    TestTempDir dir;
    QStringList balloons;
    QStringList boxes;
    std::unique_ptr<TzelkMain> main;
};

}  // namespace

// Each way the browser starts a program tells a failed start in a
// notification that names the program and the system's reason; no box
// waits for an answer. What is asked for is missing or cannot run, so
// nothing starts.
TEST_F(ProgramStartTest, AProgramThatCannotStartIsToldWithItsReason) {
    const FakeDesktopOpener none(false);
    const QString missing = dir.file(u"missing tool"_s);
    const QString plain = dir.write(u"peercast"_s, "#!/bin/sh\n");  // not executable
    const QString browser = dir.file(u"no-browser"_s);
    const QString player = dir.file(u"tovan/tovan"_s);
    TzelkSetting& s = main->Setting();
    struct Case {
        const char* what;
        std::function<void()> act;
        QString program;
        int error;
    };
    const Case cases[] = {
        {"tool command",
         [&] {
             s.Tools = {u"&Tool=\""_s + missing + u"\" <channelname/>"_s};
             main->BuildToolMenus();
             main->mnuMainTool->actions().value(0)->trigger();
         },
         missing, ENOENT},
        {"relay start",
         [&] {
             s.SetPeerCast(plain);
             main->Action(u"ActionMainHelpStartPeerCast"_s)->trigger();
         },
         plain, EACCES},
        {"relay stop",
         [&] {
             s.SetPeerCast(plain);
             main->Action(u"ActionMainHelpExitPeerCast"_s)->trigger();
         },
         plain, EACCES},
        {"browser setting",
         [&] {
             s.SetBrowser(browser);
             main->Common().OpenURL(u"http://127.0.0.1/page"_s);
         },
         browser, ENOENT},
        {"desktop's opener",
         [&] {
             s.SetBrowser({});
             main->Common().OpenURL(u"http://127.0.0.1/page"_s);
         },
         u"xdg-open"_s, ENOENT},
        {"player",
         [&] {
             s.SetPeerCast(plain);
             s.SetPlayer(true);
             s.SetPlayerType(u"wmv"_s);
             s.SetPlayerFileName(u"tovan"_s);
             main->PlayChannel(u"http://127.0.0.1:7144/stream/0123.wmv"_s, u"ch"_s, u"WMV"_s);
         },
         player, ENOENT},
    };
    boxes.clear();  // the start's own (no templates here)
    for (const Case& c : cases) {
        balloons.clear();
        c.act();
        const QStringList told = balloons.filter(c.program);
        EXPECT_EQ(told.size(), 1) << c.what << ": " << balloons.join(u" | "_s).toStdString();
        EXPECT_TRUE(told.value(0).contains(Reason(c.error))) << c.what;
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u" | "_s).toStdString();
}

// Links and pages go to the desktop's opener with nothing of the browser's
// (connections, pipes, the web engine's files): only the standard three.
TEST_F(ProgramStartTest, TheDesktopsOpenerHoldsOnlyTheStandardDescriptors) {
    const FakeDesktopOpener desktop;
    const QString url = u"http://127.0.0.1:7144/html/ja/relayinfo.html?id=0123"_s;
    main->Common().OpenURL(url);
    const auto run = desktop.Wait();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, QStringList{url});
    EXPECT_EQ(run->descriptors, (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    EXPECT_TRUE(balloons.isEmpty()) << balloons.join(u" | "_s).toStdString();
}

// The desktop's opener that starts and then finds nothing to open with
// (xdg-open ends with a failure status) is told with the URL.
TEST_F(ProgramStartTest, TheDesktopsOpenerThatFailsIsTold) {
    const FakeDesktopOpener desktop(true, 3);
    const QString url = u"http://127.0.0.1:7144/html/ja/relayinfo.html?id=0123"_s;
    main->Common().OpenURL(url);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !balloons.filter(u"開けません: "_s + url).isEmpty(); }))
        << balloons.join(u" | "_s).toStdString();
    EXPECT_TRUE(balloons.filter(u"開けません: "_s + url)[0].contains(u"status 3"_s));
}

// PeerCast本体 empty with the dedicated player ticked: a double click starts
// the player on the relay's URL, as with a relay program that started. With
// one set but missing, the double click says so instead of doing nothing,
// and what the desktop then tells of the URL does not hide it.
TEST_F(ProgramStartTest, APlayWithARelayOfItsOwnStartsThePlayerAndAMissingRelayIsTold) {
    const FakeDesktopOpener desktop(true, 3);
    const QString record = dir.file(u"tovan/args"_s);
    const QString player = dir.write(
        u"tovan/tovan"_s, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + QFile::encodeName(record) +
                              ".tmp' && mv '" + QFile::encodeName(record) + ".tmp' '" +
                              QFile::encodeName(record) + "'\n");
    QFile::setPermissions(player, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TzelkSetting& s = main->Setting();
    s.SetPlayer(true);
    s.SetPlayerType(u"wmv"_s);
    s.SetPlayerFileName(u"tovan"_s);
    const QString url = u"http://localhost:7144/pls/0123456789ABCDEF0123456789ABCDEF?tip=1.2.3.4"_s;

    const QString missing = dir.file(u"no/peercast"_s);
    s.SetPeerCast(missing);
    // The first text stays on show however long the desktop takes to fail.
    s.BallonTimer = u"3600"_s;
    main->NotifyMgr().ApplySettings();
    main->PlayChannel(url, u"ch"_s, u"WMV"_s);
    EXPECT_EQ(balloons.filter(missing).size(), 1) << balloons.join(u" | "_s).toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] { return balloons.size() == 2; }));
    EXPECT_TRUE(balloons[1].contains(missing)) << balloons[1].toStdString();
    EXPECT_TRUE(balloons[1].contains(u"開けません: "_s + url)) << balloons[1].toStdString();
    EXPECT_FALSE(QFile::exists(record));

    s.SetPeerCast({});
    balloons.clear();
    main->PlayChannel(url, u"ch"_s, u"WMV"_s);
    ASSERT_TRUE(ProcessEventsUntil([&] { return QFile::exists(record); }));
    EXPECT_EQ(dir.read(u"tovan/args"_s), url.toUtf8() + QByteArray("\0ch\0", 4));
    EXPECT_TRUE(balloons.isEmpty()) << balloons.join(u" | "_s).toStdString();
}
