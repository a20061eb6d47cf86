// The OpenGL path on a real X server (Xvfb): the picture arrives the right
// way up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

#include "player/WindowsMediaPlayerEx.h"
#include "tests/player/support/Clips.h"
#include "tests/support/EventLoop.h"

using namespace Qt::Literals::StringLiterals;

TEST(GLRender, RedOverBlueShowsRedOnTop) {
    // Only the X11 platform gives a real window here; elsewhere the test is skipped, not failed.
    if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
    const QString clip = RedOverBlueClip();
    ASSERT_FALSE(clip.isEmpty());
    QWidget window;
    window.resize(320, 240);
    TWindowsMediaPlayerEx player(&window, TVideoRenderPath::OpenGL, u"null"_s);
    player.setGeometry(0, 0, 320, 240);
    window.show();
    player.SetURL(clip);
    // Reads a quarter of the way down: the clip's top 60 of 120 rows are red, so for a 120-row
    // frame this is row 30 and bottom reads row 90, in the blue. An empty frame gives 0, which
    // fails every check, so the wait goes on.
    const auto top = [&] {
        const QImage f = player.GrabVideoFrame();
        return f.isNull() ? QRgb(0) : f.pixel(f.width() / 2, f.height() / 4);
    };
    const auto bottom = [&] {
        const QImage f = player.GrabVideoFrame();
        return f.isNull() ? QRgb(0) : f.pixel(f.width() / 2, f.height() * 3 / 4);
    };
    // Waiting for playing first makes a later failure point at the picture, not at start-up.
    ASSERT_TRUE(ProcessEventsUntil([&] { return player.playState() == wmppsPlaying; }, 20000));
    // Bounds, not exact values, accept colours near red and blue.
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return qRed(top()) > 200 && qBlue(top()) < 60 && qBlue(bottom()) > 200; }, 20000))
        << std::hex << top() << " " << bottom();
}

TEST(OwnerHook, APressOnTheVideoRaisesTheInactiveWindow) {
    if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
    QWidget window;
    window.resize(320, 240);
    TWindowsMediaPlayerEx player(&window, TVideoRenderPath::Software, u"null"_s);
    player.setGeometry(0, 0, 320, 240);
    window.show();
    QWidget other;
    other.setGeometry(400, 0, 200, 200);
    other.show();
    // The video's window must start inactive, or raising it would prove nothing.
    other.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return other.isActiveWindow(); }, 5000));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&player, &press);
    EXPECT_TRUE(ProcessEventsUntil([&] { return window.isActiveWindow(); }, 5000));
    // Without the hook nothing raises it.
    player.UnhookOwner();
    other.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return other.isActiveWindow(); }, 5000));
    QApplication::sendEvent(&player, &press);
    // The condition is never true, so this runs events for the full 300 ms, giving a raise time to
    // happen before the check.
    ProcessEventsUntil([] { return false; }, 300);
    EXPECT_FALSE(window.isActiveWindow());
}
