// The player window's view modes under a real window manager (Xvfb with
// openbox): full screen and back, the title bar, always on top,
// minimize-and-mute, snapping with the frame, the aspect kept when the window
// manager's sizing ends, the picture filling a video area of its shape, and
// the kept place brought onto today's screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <functional>

#include "player/ufrmMain.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/StartedPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"
#include "util/WideIniFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs an external tool such as xprop or xdotool and returns its standard output. The wait is
// capped at 5 s, so a tool that hangs or cannot start gives whatever it had written, often
// nothing. That is why the tests poll the result instead of trusting one call.
QString Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

class ViewModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Under the offscreen platform there is no window manager to frame, maximize or activate a
        // window, so every test here needs xcb.
        if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
    }
    // Each test starts a player over its own temporary folder, then waits until the window manager
    // has framed it and the events that follow have passed.
    std::unique_ptr<TtovanMain> Started(const QStringList& args = {}) {
        // The in-memory copy of tovan.ini is closed first, so this start reads the file as the
        // test left it on disk and not a copy from an earlier start in the same test.
        WideMemIniFiles().CloseFile(dir.file(u"tovan.ini"_s), false);
        auto w = StartedPlayer(dir.path(), args);
        // The window manager has framed it.
        EXPECT_TRUE(
            ProcessEventsUntil([&] { return w->FrameRect().height() > w->height(); }));
        // Framing is followed by further configure and resize events; settling lets them land
        // before a test reads geometry.
        Settle();
        return w;
    }
    // The predicate is never true, so this always pumps events for the full `ms`, 600 by default,
    // and ignores the result.
    static void Settle(int ms = 600) {
        ProcessEventsUntil([] { return false; }, ms);
    }
    static QSize Video(const TtovanMain& w) {
        // The video area is the client area minus the control bar: a 320x264 client with a
        // 24-pixel bar gives 320x240.
        return {w.width(), w.height() - w.GetControlBarHeight()};
    }
    static bool Trigger(TtovanMain& w, const char* name) {
        // A null action, from a wrong name, would crash here. The checked state is read after the
        // trigger, so for a checkable action it is the new state.
        QAction* a = w.Action(QString::fromLatin1(name));
        a->trigger();
        return a->isChecked();
    }
    // The native window as it is now: a change of flags may replace it.
    static QString Id(const TtovanMain& w) {
        // The native window handle is preferred, since a flag change can replace the native window
        // and leave an older id stale.
        return QString::number(w.windowHandle() ? w.windowHandle()->winId() : w.winId());
    }
    static QString NetWmState(const TtovanMain& w) {
        return Tool(u"xprop"_s, {u"-id"_s, Id(w), u"_NET_WM_STATE"_s});
    }
    static bool Activate(TtovanMain& w) {
        w.activateWindow();
        // Qt's own request may not be honoured by the window manager, so xdotool also asks it to
        // activate the window by id.
        Tool(u"xdotool"_s, {u"windowactivate"_s, Id(w)});
        return ProcessEventsUntil([&] { return w.isActiveWindow(); });
    }
    TestTempDir dir;
};

}  // namespace

TEST_F(ViewModesTest, FullScreenIsLeftAsItWasEntered) {
    struct Row {
        const char* what;
        bool maximized;
        bool titleBar;
    } rows[] = {{"normal", false, true}, {"maximized", true, true}, {"no title bar", false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto w = Started();
        if (!r.titleBar) Trigger(*w, "ActionVisualShowTitleBar");
        if (r.maximized) {
            w->showMaximized();
            ASSERT_TRUE(ProcessEventsUntil([&] { return w->isMaximized(); }));
        }
        Settle();
        const QRect before = w->geometry();
        // A maximized window must come back to its normal geometry, not to the maximized one.
        const QRect normal = r.maximized ? w->normalGeometry() : before;
        ASSERT_TRUE(Trigger(*w, "ActionVisualFullScreen"));
        const QRect screen = w->screen()->geometry();
        // A fullscreen window's client area covers the whole screen.
        ASSERT_TRUE(ProcessEventsUntil([&] { return w->geometry() == screen; }))
            << w->geometry().width() << "x" << w->geometry().height();
        EXPECT_TRUE(NetWmState(*w).contains(u"_NET_WM_STATE_FULLSCREEN"_s));
        // No frame: the window manager tells the frame apart from the size.
        EXPECT_TRUE(ProcessEventsUntil([&] { return w->FrameRect() == screen; }))
            << w->FrameRect().width() << "x" << w->FrameRect().height();
        EXPECT_TRUE(w->PanelControl->isHidden());
        Settle();
        EXPECT_TRUE(w->FFullScreenMode) << "the resizes of entering did not end it";
        // Triggering the action again leaves full screen, and its checked state turns false.
        EXPECT_FALSE(Trigger(*w, "ActionVisualFullScreen"));
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return !NetWmState(*w).contains(u"_NET_WM_STATE_FULLSCREEN"_s); }));
        EXPECT_EQ(w->Action(u"ActionVisualShowTitleBar"_s)->isChecked(), r.titleBar);
        EXPECT_TRUE(w->Action(u"ActionVisualShowControlBar"_s)->isChecked());
        if (r.maximized) {
            EXPECT_TRUE(ProcessEventsUntil([&] { return w->isMaximized(); }));
            w->showNormal();
        }
        // Only the size is compared, since the window manager may put the window back at a
        // different position.
        EXPECT_TRUE(ProcessEventsUntil([&] { return w->geometry().size() == normal.size(); }))
            << w->geometry().width() << "x" << w->geometry().height();
        EXPECT_EQ(Video(*w), QSize(320, 240));
    }
}

TEST_F(ViewModesTest, TitleBarTogglesKeepTheVideoArea) {
    auto w = Started();
    const QRect client = w->geometry();
    // This is the height the window manager adds above and below the client area: title bar plus
    // borders.
    const int framed = w->FrameRect().height() - w->height();
    ASSERT_GT(framed, 0);
    EXPECT_FALSE(Trigger(*w, "ActionVisualShowTitleBar"));
    // Frame extents of all zeros mean the window manager now draws no frame at all.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return Tool(u"xprop"_s, {u"-id"_s, Id(*w), u"_NET_FRAME_EXTENTS"_s})
            .contains(u"= 0, 0, 0, 0"_s);
    }));
    Settle();
    EXPECT_EQ(w->geometry().size(), client.size());
    EXPECT_EQ(Video(*w), QSize(320, 240));
    // Without a title bar FFrameHeight is only FLineHeight. With one, the test expects framed plus
    // FLineHeight, so a 25-pixel frame and a 20-pixel line give 45.
    EXPECT_EQ(w->FFrameHeight, w->FLineHeight);
    EXPECT_TRUE(Trigger(*w, "ActionVisualShowTitleBar"));
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return w->FrameRect().height() - w->height() == framed; }));
    Settle();
    EXPECT_EQ(Video(*w), QSize(320, 240));
    EXPECT_EQ(w->FFrameHeight, framed + w->FLineHeight);
}

TEST_F(ViewModesTest, OnTopIsTheAboveState) {
    auto w = Started();
    EXPECT_FALSE(NetWmState(*w).contains(u"_NET_WM_STATE_ABOVE"_s));
    Trigger(*w, "ActionVisualTopMost");
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return NetWmState(*w).contains(u"_NET_WM_STATE_ABOVE"_s); }));
    // Changing the stay-on-top flag may recreate the native window, and it must still be shown
    // afterwards. This is also why Id is read anew on each poll.
    EXPECT_TRUE(w->isVisible());
    Trigger(*w, "ActionVisualTopMost");
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return !NetWmState(*w).contains(u"_NET_WM_STATE_ABOVE"_s); }));
}

TEST_F(ViewModesTest, MinimizeAndMuteEndsWhenTheWindowIsRestored) {
    auto w = Started();
    ASSERT_TRUE(Trigger(*w, "ActionVisualMinimizeAndMute"));
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return NetWmState(*w).contains(u"_NET_WM_STATE_HIDDEN"_s); }));
    EXPECT_TRUE(w->wmp->settings().mute());
    Settle();  // the window has seen itself minimized
    // The user brings it back through the window manager.
    Tool(u"xdotool"_s, {u"windowactivate"_s, Id(*w)});
    EXPECT_TRUE(ProcessEventsUntil([&] { return !w->isMinimized(); }));
    EXPECT_FALSE(w->Action(u"ActionVisualMinimizeAndMute"_s)->isChecked());
    EXPECT_FALSE(w->wmp->settings().mute());
}

TEST_F(ViewModesTest, SnapPutsTheFrameOnTheWorkArea) {
    auto w = Started();
    // Both actions are triggered: the first picks the bottom-right corner, the second turns
    // snapping on.
    Trigger(*w, "ActionConfigSnapWindowAlwaysRightBottom");
    Trigger(*w, "ActionConfigSnapWindow");
    const QRect area = w->screen()->availableGeometry();
    EXPECT_TRUE(ProcessEventsUntil(
        [&] {
            const QRect f = w->FrameRect();
            // x+width and y+height are used because QRect::right() and bottom() are one pixel
            // inside the edge. The frame, not the client area, must touch the work area's corner.
            return f.x() + f.width() == area.x() + area.width() &&
                   f.y() + f.height() == area.y() + area.height();
        }))
        << w->FrameRect().x() << "," << w->FrameRect().y();
}

TEST_F(ViewModesTest, AspectKeptWhenTheWindowManagersSizingEnds) {
    auto w = Started();
    Trigger(*w, "ActionConfigKeepAspectRatio");
    // The window is made active first so that the sizing below acts on it as a user's drag would.
    ASSERT_TRUE(Activate(*w));
    Settle();
    // A sizing by the window manager: the right edge to a video 400 wide.
    Tool(u"xdotool"_s, {u"windowsize"_s, Id(*w), u"400"_s, QString::number(w->height())});
    EXPECT_TRUE(ProcessEventsUntil([&] { return Video(*w) == QSize(400, 300); }))
        << Video(*w).width() << "x" << Video(*w).height();
    Settle();
    // FWinWidth and FWinHeight hold the video size the user chose, so a later layout goes back to
    // it.
    EXPECT_EQ(w->FWinWidth, 400);
    EXPECT_EQ(w->FWinHeight, 300);
    // Maximized and back is no sizing by the user: the window comes back as it was.
    w->showMaximized();
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->isMaximized(); }));
    Settle();
    w->showNormal();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !w->isMaximized(); }));
    // A longer settle, since restoring from maximized brings several resizes that must not be
    // taken as the user's sizing.
    Settle(900);
    EXPECT_EQ(Video(*w), QSize(400, 300));
    EXPECT_EQ(w->FWinWidth, 400);
}

TEST_F(ViewModesTest, AFourToThreePictureFillsAFourToThreeArea) {
    const QString clip = ColourClip(u"red"_s, 10);
    ASSERT_FALSE(clip.isEmpty());
    auto w = Started({clip});
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return w->wmp->playState() == wmppsPlaying && w->wmp->GetVideoWindow(); }, 20000));
    // Samples the middle row one pixel in from each side. Red at both ends means the picture
    // reaches the sides with no bars beside it.
    const auto edges = [&] {
        const QImage f = w->wmp->GrabVideoFrame();
        if (f.isNull()) return false;
        const auto red = [&](int x) { return qRed(f.pixel(x, f.height() / 2)) > 200; };
        return red(1) && red(f.width() - 2);
    };
    // A null frame before the first frame is shown counts as not yet.
    EXPECT_TRUE(ProcessEventsUntil(edges, 10000));
    EXPECT_EQ(w->wmp->GetVideoSize(), QSize(320, 240));
}

TEST_F(ViewModesTest, SavedPositionStaysPutOverTenStarts) {
    // The ini lines end in CR LF, as the player's own files do.
    dir.write(u"tovan.ini"_s,
              "[Config]\r\nSavePosition=1\r\n[Window]\r\nLeft=200\r\nTop=150\r\n"
              "Width=320\r\nHeight=240\r\n");
    const auto saved = [&] {
        TWideMemIniFile ini(dir.file(u"tovan.ini"_s));
        return QRect(ini.ReadInteger(u"Window"_s, u"Left"_s, -1),
                     ini.ReadInteger(u"Window"_s, u"Top"_s, -1),
                     ini.ReadInteger(u"Window"_s, u"Width"_s, -1),
                     ini.ReadInteger(u"Window"_s, u"Height"_s, -1));
    };
    // Ten starts catch drift: if the frame offset were added once per start, the place would creep
    // across runs.
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE(start);
        auto w = Started();
        // Left and top are the corner of the window with its frame.
        EXPECT_EQ(w->FrameRect().topLeft(), QPoint(200, 150));
        w->close();
        // The close must write back exactly what was read, or the next start would drift.
        ASSERT_EQ(saved(), QRect(200, 150, 320, 240));
    }
}

TEST_F(ViewModesTest, TheKeptPlaceComesBackOntoTodaysScreen) {
    // Every expected place is taken from today's work area of the primary screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto n = [](int v) { return QByteArray::number(v); };
    struct Row {
        const char* what;
        QByteArray window;
        // The frame from the frame's margins around the video area.
        std::function<QRect(const QMargins&)> frame;
    };
    // The frame is the video area placed at `at` and grown by the margins of frame and control
    // bar.
    const auto framed = [](QPoint at, QSize video, const QMargins& m) {
        return QRect(at, video.grownBy(m));
    };
    const Row rows[] = {
        {"too large for the screen", "Width=100000\r\nHeight=100000\r\n",
         [&](const QMargins&) { return area; }},
        {"far left of and above the screen", "Left=-99999\r\nTop=-99999\r\n",
         [&](const QMargins& m) {
             // A place far off to the top-left is pulled onto the area's top-left corner at the
             // default 320x240 size.
             return framed(area.topLeft(), {320, 240}, m);
         }},
        {"far right of and below the screen", "Left=99999\r\nTop=99999\r\n",
         [&](const QMargins& m) {
             const QSize s = QSize(320, 240).grownBy(m);
             // QRect::bottomRight() is inclusive, hence the +1. On a 1920x1080 area with a 330x290
             // frame, the corner lands at 1590,790.
             return QRect(area.bottomRight() - QPoint(s.width(), s.height()) + QPoint(1, 1), s);
         }},
        {"the right edge off the screen: moved left only",
         "Left=" + n(area.right() - 200) + "\r\nTop=100\r\n",
         [&](const QMargins& m) {
             const QSize s = QSize(320, 240).grownBy(m);
             // Only the left edge moves, so the frame's right edge meets the area's. Top stays at
             // 100.
             return QRect(QPoint(area.right() + 1 - s.width(), 100), s);
         }},
        {"below as far as can be: moved up only", "Left=100\r\nTop=2147483647\r\n",
         [&](const QMargins& m) {
             const QSize s = QSize(320, 240).grownBy(m);
             // A top of INT_MAX must not overflow; the window is only moved up until its bottom
             // meets the area's.
             return QRect(QPoint(100, area.bottom() + 1 - s.height()), s);
         }},
        {"as high as can be: as high as the screen", "Left=100\r\nTop=80\r\nHeight=2147483647\r\n",
         [&](const QMargins& m) {
             // An overlong height is cut to the area's height. The width stays 320 plus the side
             // margins.
             return QRect(100, 80, QSize(320, 0).grownBy(m).width(), area.height());
         }},
        {"no size", "Width=0\r\nHeight=0\r\n",
         [&](const QMargins& m) {
             // A zero or negative size falls back to a 320x240 video at 64,64.
             return framed({64, 64}, {320, 240}, m);
         }},
        {"a negative size", "Width=-1\r\nHeight=-1\r\n",
         [&](const QMargins& m) {
             return framed({64, 64}, {320, 240}, m);
         }},
    };
    // Kept maximised, the place is the one the window goes back to.
    for (const Row& r : rows)
        for (const bool maximized : {false, true}) {
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(maximized ? "kept maximised" : "kept normal");
            dir.write(u"tovan.ini"_s, QByteArray("[Config]\r\nSavePosition=1\r\n[Window]\r\n") +
                                          (maximized ? "Max=1\r\n" : "") + r.window);
            auto w = Started();
            if (maximized) {
                ASSERT_TRUE(ProcessEventsUntil([&] { return w->isMaximized(); }));
                // The window is restored so that the kept normal place can be checked.
                w->showNormal();
                ASSERT_TRUE(ProcessEventsUntil([&] { return !w->isMaximized(); }));
            }
            // Around the video area: the window manager's frame and the control
            // bar; a window just restored may still have the maximised frame.
            const auto expected = [&] {
                // The margins are computed on each poll, since a window just restored may still
                // carry its maximized frame and change it.
                const QRect frame = w->FrameRect();
                return r.frame(
                    QMargins(w->geometry().left() - frame.left(), w->geometry().top() - frame.top(),
                             frame.right() - w->geometry().right(),
                             frame.bottom() - w->geometry().bottom() + w->GetControlBarHeight()));
            };
            EXPECT_TRUE(ProcessEventsUntil([&] { return w->FrameRect() == expected(); }))
                << ::testing::PrintToString(w->FrameRect()) << " wanted "
                << ::testing::PrintToString(expected());
            // What the close writes is where the window is.
            const QRect now = w->FrameRect();
            const QSize video = Video(*w);
            w->close();
            TWideMemIniFile ini(dir.file(u"tovan.ini"_s));
            // The ini keeps the frame's top-left corner with the video area's size, not the
            // frame's size.
            EXPECT_EQ(QRect(ini.ReadInteger(u"Window"_s, u"Left"_s, -1),
                            ini.ReadInteger(u"Window"_s, u"Top"_s, -1),
                            ini.ReadInteger(u"Window"_s, u"Width"_s, -1),
                            ini.ReadInteger(u"Window"_s, u"Height"_s, -1)),
                      QRect(now.topLeft(), video));
        }
}
