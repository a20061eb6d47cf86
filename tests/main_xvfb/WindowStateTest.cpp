// The main window on a real X server with a window manager: hiding into
// the notification area (trayer gives Xvfb one), minimising, dragging
// the window by its status bar with the real pointer, and the place kept in
// dfm.ini brought onto today's screen.
#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebViewTesting.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWindow>

#include <functional>

#include "browser/ComCtrlsXP.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkNotifyUi.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "platform/ProfileIniFile.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Started at most once per run by EnsureTray and shared by every test that needs a notification
// area.
QProcess* trayer = nullptr;

// The notification area this run started goes with it.
class TrayerEnvironment : public ::testing::Environment {
public:
    // Deleting the QProcess kills trayer if it still runs, so the notification area ends with the
    // test program.
    void TearDown() override {
        delete trayer;
        trayer = nullptr;
    }
};
// Registered during static initialisation, before main runs the tests; googletest owns the
// environment and runs its TearDown after the last test.
const auto* const trayerEnvironment = ::testing::AddGlobalTestEnvironment(new TrayerEnvironment);

// One notification area for the whole run, when the display has none.
bool EnsureTray() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) return true;
    // When trayer is not installed nothing starts, and the wait below simply times out.
    if (!trayer && !QStandardPaths::findExecutable(u"trayer"_s).isEmpty()) {
        trayer = new QProcess;
        trayer->start(u"trayer"_s, {u"--edge"_s, u"bottom"_s, u"--widthtype"_s, u"pixel"_s,
                                    u"--width"_s, u"100"_s});
    }
    // Up to 5000 ms for the new tray to register; false makes the calling test skip rather than
    // fail.
    return ProcessEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
}

// A desktop without a notification area.
class NoTray : public TzelkTrayIcon {
public:
    // Reports no notification area, so the window's F9 action must fall back to minimising, as
    // WithoutATrayF9Minimises checks.
    bool IsAvailable() const override { return false; }
    void SetHint(const QString&) override {}
    void SetActive(bool) override {}
    bool Active() const override { return false; }
    void SetClickRestores(bool) override {}
    // Only records the request; nothing is hidden, and ApplicationVisible reports it back.
    void HideApplication() override { hidden = true; }
    void ShowApplication() override {}
    bool ApplicationVisible() const override { return !hidden; }
    void ShowBalloon(const QString&, const QString&, TzelkNotifyKind, int) override {}
    void HideBalloon() override {}
    bool hidden = false;
};

// True only on exit code 0; QProcess::execute gives -2 when xdotool cannot be started and -1 when
// it crashes.
bool Xdotool(const QStringList& args) {
    return QProcess::execute(u"xdotool"_s, args) == 0;
}

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
    }
    // With place false the window keeps whatever position and size it chose at construction, so
    // the dfm.ini the test wrote decides them.
    void Create(bool tray, bool place = true) {
        WriteRankIcons(dir);
        TzelkMainOptions o;
        o.ProgramFile = dir.file(u"zelk2"_s);
        o.Launcher = &launcher;
        o.ShowError = [](const QString&) {};
        // Called by the window with itself; with tray the real icon is made and a raw pointer kept
        // for the test, while ownership moves into the returned devices.
        o.NotifyDevices = [this, tray](TzelkMain& m) {
            TzelkNotifyDevices d;
            if (tray) {
                auto icon = std::make_unique<TzelkQtTrayIcon>(&m);
                // this-> is needed because the captured bool tray hides the member of the same
                // name.
                this->tray = icon.get();
                d.TrayIcon = std::move(icon);
            } else {
                d.TrayIcon = std::make_unique<NoTray>();
            }
            return d;
        };
        main = std::make_unique<TzelkMain>(std::move(o));
        ASSERT_EQ(main->StartupError(), QString());
        // Stopped at once so that its timeout does not run during the test.
        main->TimerInitialize.stop();
        if (place) {
            main->resize(640, 400);
            main->move(100, 100);
        }
        main->show();
        // Key, palette and geometry checks below rely on the window being active first.
        ASSERT_TRUE(ProcessEventsUntil([&] { return main->isActiveWindow(); }));
    }
    ~WindowStateTest() override { main.reset(); }
    // A hidden window's handle is not exposed, which is how the Hidden case knows the window is
    // gone from the screen.
    bool Framed() const { return main->windowHandle() && main->windowHandle()->isExposed(); }
    // The place dfm.ini keeps for the window.
    QRect Kept() const {
        // Missing keys read as -1, so an entry the close never wrote shows up as -1 in the
        // rectangle and fails the comparison.
        TProfileIniFile ini(dir.file(u"dfm.ini"_s));
        return QRect(ini.ReadInteger(u"zelkMain"_s, u"Left"_s, -1),
                     ini.ReadInteger(u"zelkMain"_s, u"Top"_s, -1),
                     ini.ReadInteger(u"zelkMain"_s, u"Width"_s, -1),
                     ini.ReadInteger(u"zelkMain"_s, u"Height"_s, -1));
    }

    TestTempDir dir;
    FakeProcessLauncher launcher;
    TzelkQtTrayIcon* tray = nullptr;
    std::unique_ptr<TzelkMain> main;
};

}  // namespace

TEST_F(WindowStateTest, F9HidesIntoTheTrayAndAClickRestores) {
    if (!EnsureTray()) GTEST_SKIP() << "no notification area";
    Create(true);
    main->Action(u"ActionFilePutTaskTray"_s)->trigger();
    EXPECT_TRUE(tray->Active());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !main->isVisible(); }));
    // Emitting the signal by hand stands in for a user's click on the icon.
    Q_EMIT tray->Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->isVisible() && !main->isMinimized(); }));
    EXPECT_EQ(tray->Icon().contextMenu(), main->PopupMenuTrayIcon);
}

TEST_F(WindowStateTest, MinimisingHidesWhileTheTrayIconIsActiveAndTaskTrayIsOn) {
    if (!EnsureTray()) GTEST_SKIP() << "no notification area";
    Create(true);
    // Both conditions are set: the setting on and the icon active.
    main->Setting().TaskTray = true;
    tray->SetActive(true);
    main->showMinimized();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !main->isVisible(); }));
    tray->ShowApplication();
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->isVisible(); }));
    // TaskTray off: an ordinary minimised window.
    main->Setting().TaskTray = false;
    main->showMinimized();
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->isMinimized(); }));
    // One more pass so that a hide which would follow the minimise has had its chance before the
    // window is checked as still visible.
    QApplication::processEvents();
    EXPECT_TRUE(main->isVisible());
}

TEST_F(WindowStateTest, WithoutATrayF9Minimises) {
    Create(false);
    main->Action(u"ActionFilePutTaskTray"_s)->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->isMinimized(); }));
    EXPECT_TRUE(main->isVisible());
}

TEST_F(WindowStateTest, TheStatusBarDragsTheWindowAndAClickStaysAClick) {
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "no xdotool";
    Create(false);
    const QPoint start = main->frameGeometry().topLeft();
    // Centred across the status bar and 5 px below its top, so the press lands on the bar itself.
    const QPoint grip = main->statusBar()->mapToGlobal(QPoint(main->statusBar()->width() / 2, 5));
    const auto at = [](QPoint p) {
        return QStringList{QString::number(p.x()), QString::number(p.y())};
    };
    // A click without a move leaves the window where it is.
    ASSERT_TRUE(Xdotool(QStringList{u"mousemove"_s} + at(grip) + QStringList{u"click"_s, u"1"_s}));
    // The predicate never holds, so this only runs the event loop for 300 ms and lets any move
    // settle.
    ProcessEventsUntil([] { return false; }, 300);
    EXPECT_EQ(main->frameGeometry().topLeft(), start);

    ASSERT_TRUE(
        Xdotool(QStringList{u"mousemove"_s} + at(grip) + QStringList{u"mousedown"_s, u"1"_s}));
    // A pause after the press so the window sees it before the first move.
    ProcessEventsUntil([] { return false; }, 200);
    // Six steps of (10, 5) take the pointer to grip + (60, 30); small steps look like a user's
    // drag.
    for (int step = 1; step <= 6; ++step) {
        Xdotool(QStringList{u"mousemove"_s} + at(grip + QPoint(step * 10, step * 5)));
        ProcessEventsUntil([] { return false; }, 50);
    }
    Xdotool({u"mouseup"_s, u"1"_s});
    // Only that the window moved is checked, since the window manager decides the exact final
    // place.
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->frameGeometry().topLeft() != start; }, 3000));
}

TEST_F(WindowStateTest, MenuCaptionsAreGreyWhileTheWindowIsInactive) {
    Create(false);
    auto* button = qobject_cast<QToolButton*>(
        main->ToolBarMain->widgetForAction(main->MainMenu->actions()[0]));
    ASSERT_TRUE(button);
    const QPalette pal = main->ToolBarMain->palette();
    // Active window: captions use the active palette's text colour.
    EXPECT_EQ(main->ToolBarMain->CaptionColor(button),
              pal.color(QPalette::Active, QPalette::WindowText));
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return other.isActiveWindow(); }));
    // Another window active: the disabled text colour from the same palette.
    EXPECT_EQ(main->ToolBarMain->CaptionColor(button),
              pal.color(QPalette::Disabled, QPalette::WindowText));
}

TEST_F(WindowStateTest, TheKeptPlaceComesBackOntoTodaysScreen) {
    // Work area of the primary screen, without panels; every expected frame is derived from it at
    // run time.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto n = [](int v) { return QByteArray::number(v); };
    struct Row {
        const char* what;
        QByteArray place;
        // The frame from the screen's area and the frame's margins.
        std::function<QRect(const QMargins&)> frame;
    };
    // A frame is the client size grown by the frame margins, placed at the point: client 640x400
    // with margins (1,24,1,1) at (100,80) gives a 642x425 frame at (100,80).
    const auto framed = [](QPoint at, QSize client, const QMargins& m) {
        return QRect(at, client.grownBy(m));
    };
    const auto atBottomRight = [&](QSize client, const QMargins& m) {
        const QSize s = client.grownBy(m);
        // bottomRight is inclusive, hence the +1: an area of 1920x1080 at 0,0 and a 802x625 frame
        // give the top-left (1918-802+1... ) written as 1919-802+1 = 1118 and 1079-625+1 = 455.
        return QRect(area.bottomRight() - QPoint(s.width(), s.height()) + QPoint(1, 1), s);
    };
    const Row rows[] = {
        {"an ordinary place stays exactly", "Left=100\nTop=80\nWidth=640\nHeight=400\n",
         [&](const QMargins& m) {
             return framed({100, 80}, {640, 400}, m);
         }},
        {"the bottom off the screen, the title bar on it",
         "Left=100\nTop=" + n(area.bottom() - 100) + "\nWidth=640\nHeight=400\n",
         [&](const QMargins& m) {
             // Only the lower part leaves the screen, so the place is kept unchanged.
             return framed({100, area.bottom() - 100}, {640, 400}, m);
         }},
        {"too large for the screen", "Left=0\nTop=0\nWidth=200000\nHeight=200000\n",
         [&](const QMargins&) { return area; }},
        {"too large, no place", "Width=200000\nHeight=200000\n",
         [&](const QMargins&) { return area; }},
        {"in the last pixel of the screen",
         "Left=" + n(area.right()) + "\nTop=" + n(area.bottom()) + "\nWidth=800\nHeight=600\n",
         [&](const QMargins& m) {
             // A place in the screen's last pixel is pulled back so the whole frame ends at the
             // work area's bottom right.
             return atBottomRight({800, 600}, m);
         }},
        {"far left of and above the screen", "Left=-99999\nTop=-99999\nWidth=800\nHeight=600\n",
         [&](const QMargins& m) {
             // Pushed in on both axes to the work area's top-left corner, keeping the size.
             return framed(area.topLeft(), {800, 600}, m);
         }},
        {"far right of and below the screen", "Left=99999\nTop=99999\nWidth=800\nHeight=600\n",
         [&](const QMargins& m) {
             return atBottomRight({800, 600}, m);
         }},
        {"the title bar above the screen's top",
         "Left=100\nTop=" + n(area.top() - 5) + "\nWidth=640\nHeight=400\n",
         [&](const QMargins& m) {
             // Only the vertical place changes: the top comes down to the work area's top, the
             // left stays 100.
             return framed({100, area.top()}, {640, 400}, m);
         }},
        {"the right edge off the screen: moved left only",
         "Left=" + n(area.right() - 200) + "\nTop=100\nWidth=640\nHeight=400\n",
         [&](const QMargins& m) {
             const QSize s = QSize(640, 400).grownBy(m);
             // The frame's right edge is put on the work area's right edge; the top of 100 is
             // kept.
             return QRect(QPoint(area.right() + 1 - s.width(), 100), s);
         }},
        {"below as far as can be: moved up only",
         "Left=100\nTop=2147483647\nWidth=640\nHeight=400\n",
         [&](const QMargins& m) {
             const QSize s = QSize(640, 400).grownBy(m);
             // Top at the largest int is still pulled back so the frame's bottom meets the work
             // area's bottom; the left of 100 stays.
             return QRect(QPoint(100, area.bottom() + 1 - s.height()), s);
         }},
        {"smaller than the window can be: grown in place",
         "Left=100\nTop=80\nWidth=10\nHeight=10\n",
         [&](const QMargins& m) {
             // The size grows to the window's minimum size while the place stays.
             return framed({100, 80}, main->minimumSize(), m);
         }},
        {"no size", "Left=100\nTop=80\nWidth=0\nHeight=-1\n",
         [&](const QMargins& m) {
             // A zero or negative size falls back to 960x600 at the kept place.
             return framed({100, 80}, {960, 600}, m);
         }},
    };
    // Kept maximised, the place is the one the window goes back to.
    for (const Row& r : rows)
        for (const bool maximized : {false, true}) {
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(maximized ? "kept maximised" : "kept normal");
            // The old window goes before the files change, because a new window reads them when it
            // is made.
            main.reset();
            dir.write(u"dfm.ini"_s, "[zelkMain]\n" + r.place);
            // An empty zelk2.ini in the normal case, so a Max=1 from the previous pass cannot
            // carry over.
            dir.write(u"zelk2.ini"_s, maximized ? "[Window]\nMax=1\n" : "");
            Create(false, false);
            const auto frame = [&] { return WindowFrameRect(main.get()); };
            // The frame is taller than the client only once the window manager has framed the
            // window; comparing before that would use a frame equal to the client.
            ASSERT_TRUE(ProcessEventsUntil([&] { return frame().height() > main->height(); }));
            if (maximized) {
                ASSERT_TRUE(ProcessEventsUntil([&] { return main->isMaximized(); }, 5000));
                main->showNormal();
                // Back in the normal state, the window should stand at the place dfm.ini kept.
                ASSERT_TRUE(ProcessEventsUntil([&] { return !main->isMaximized(); }, 5000));
            }
            // A window just restored may still have the maximised frame.
            const auto margins = [&] { return main->windowHandle()->frameMargins(); };
            // Margins are read again on each poll, since they may change while the window settles.
            EXPECT_TRUE(ProcessEventsUntil([&] { return frame() == r.frame(margins()); }, 5000))
                << ::testing::PrintToString(frame()) << " wanted "
                << ::testing::PrintToString(r.frame(margins()));
            // What the close writes is where the window is.
            main->FormClose();
            const QMargins m = margins();
            // The close stores the frame's top-left with the client's size: frame (100,80,642,425)
            // with margins (1,24,1,1) loses its margins to (101,104,640,400) and is shifted by
            // (-1,-24) to (100,80,640,400).
            EXPECT_EQ(Kept(), frame().marginsRemoved(m).translated(-m.left(), -m.top()));
        }
}

TEST_F(WindowStateTest, AWindowClosedMaximisedMinimisedOrHiddenComesBackWhereItWas) {
    const auto frame = [&] { return WindowFrameRect(main.get()); };
    const QRect moved(300, 200, 640, 400);
    enum Way { Maximised, Minimised, Hidden };
    for (const Way way : {Maximised, Minimised, Hidden}) {
        SCOPED_TRACE(way);
        main.reset();
        // Removed so a Max=1 written by an earlier maximised pass does not start this window
        // maximised.
        QFile::remove(dir.file(u"zelk2.ini"_s));
        dir.write(u"dfm.ini"_s, "[zelkMain]\nLeft=100\nTop=100\nWidth=640\nHeight=400\n");
        Create(false, false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame().topLeft() == QPoint(100, 100); }, 5000))
            << ::testing::PrintToString(frame());
        // Moves the frame to (300,200), the place every close below must write.
        main->move(moved.topLeft());
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame().topLeft() == moved.topLeft(); }, 5000));
        // Each close writes the place the window goes back to; a start after
        // a maximised close comes up maximised and is closed so again.
        for (int close = 1; close <= (way == Maximised ? 2 : 1); ++close) {
            SCOPED_TRACE(close);
            if (close > 1) {
                main.reset();
                Create(false, false);
            }
            // Exactly one of the three states is entered per pass.
            if (way == Maximised) main->showMaximized();
            if (way == Minimised) main->showMinimized();
            if (way == Hidden) main->hide();
            ASSERT_TRUE(ProcessEventsUntil(
                [&] {
                    return way == Maximised   ? main->isMaximized()
                           : way == Minimised ? main->isMinimized()
                                              : !Framed();
                },
                5000));
            main->FormClose();
            // Whatever the state at close, the kept place is the normal one the window had before.
            EXPECT_EQ(Kept(), moved);
        }
        // Only the maximised way goes on, to check that restoring brings the window back to the
        // moved place.
        if (way != Maximised) continue;
        main.reset();
        Create(false, false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return main->isMaximized(); }, 5000));
        main->showNormal();
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return !main->isMaximized() && frame().topLeft() == moved.topLeft(); }, 5000))
            << ::testing::PrintToString(frame());
    }
}

TEST_F(WindowStateTest, TheWebViewsFirstShowKeepsTheWindowsStateAndPlace) {
    if (QStandardPaths::findExecutable(u"wmctrl"_s).isEmpty()) GTEST_SKIP() << "no wmctrl";
    const auto frame = [&] { return WindowFrameRect(main.get()); };
    // Reads the window manager's state property of this window through xprop, as text.
    const auto netWmState = [&] {
        QProcess p;
        p.start(u"xprop"_s, {u"-id"_s, QString::number(main->winId()), u"_NET_WM_STATE"_s});
        p.waitForFinished();
        return QString::fromLatin1(p.readAllStandardOutput());
    };
    // Every requested state must appear as its _NET_WM_STATE_ atom, e.g. above as
    // _NET_WM_STATE_ABOVE; an empty list always holds.
    const auto has = [&](const QStringList& states) {
        const QString now = netWmState();
        for (const QString& s : states)
            if (!now.contains(u"_NET_WM_STATE_"_s + s.toUpper())) return false;
        return true;
    };
    const QRect kept(100, 100, 640, 400);
    struct Row {
        const char* what;
        // As the window manager is asked for them.
        QStringList states;
    } rows[] = {
        {"normal", {}},
        {"maximised", {u"maximized_vert"_s, u"maximized_horz"_s}},
        {"on top", {u"above"_s}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        main.reset();
        dir.write(u"dfm.ini"_s, "[zelkMain]\nLeft=100\nTop=100\nWidth=640\nHeight=400\n");
        Create(false, false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame().topLeft() == kept.topLeft(); }, 5000));
        if (!r.states.isEmpty()) {
            // The states are set by the window manager, as a desktop would, not through Qt.
            QProcess::execute(u"wmctrl"_s, {u"-i"_s, u"-r"_s, QString::number(main->winId()),
                                            u"-b"_s, u"add,"_s + r.states.join(u',')});
            ASSERT_TRUE(ProcessEventsUntil([&] { return has(r.states); }, 5000))
                << netWmState().toStdString();
        }
        // Only the maximised row has maximized_vert, so only there should Qt report the window
        // maximised.
        const bool maximized = r.states.contains(u"maximized_vert"_s);
        ASSERT_TRUE(ProcessEventsUntil([&] { return main->isMaximized() == maximized; }, 5000));
        const QRect before = frame();
        // Kept to prove below that showing the web view does not replace the native window.
        const WId id = main->winId();

        main->Action(u"ActionTabYpLike"_s)->trigger();
        ASSERT_TRUE(ProcessEventsUntil(
            [&] {
                // Waits until the page has loaded, the view has a focus proxy and the window is
                // still on the screen.
                return main->WebBrowserYPLike && ShowsOwnPage(*main->WebBrowserYPLike) &&
                       main->WebBrowserYPLike->focusProxy() && Framed();
            },
            60000));
        // Still the window the desktop knows, in the state it had.
        EXPECT_EQ(main->winId(), id);
        EXPECT_TRUE(has(r.states)) << netWmState().toStdString();
        EXPECT_EQ(main->isMaximized(), maximized);
        // The frame must not move or resize when the web view first shows.
        EXPECT_EQ(frame(), before);
        if (maximized) {
            main->showNormal();
            EXPECT_TRUE(ProcessEventsUntil(
                [&] {
                    // Restored, the client size at the frame's top-left must match the kept place
                    // again, and the window manager must have dropped the maximised state.
                    return !main->isMaximized() && !has({u"maximized_vert"_s}) &&
                           QRect(frame().topLeft(), main->size()) == kept;
                },
                5000))
                << ::testing::PrintToString(frame()) << netWmState().toStdString();
        }
        main->FormClose();
        // For every row, including maximised and on top, the close writes the normal place the
        // window was given.
        EXPECT_EQ(Kept(), kept);
    }
}
