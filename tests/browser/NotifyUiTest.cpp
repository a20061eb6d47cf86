/*
 * Tests the notification UI. They cover where the own balloon widget is placed and how it shows
 * text, times out and reports clicks. They follow a notification from the manager to the balloon
 * and, on a click, back to the main window. They also cover the tray hiding and restoring the
 * program and the form of balloon text it passes to each kind of desktop, sounds that cannot play,
 * and how much of a huge text any balloon shows.
 */
#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QAudioDevice>
#include <QLabel>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QScreen>

#include "browser/uzelkNotifyUi.h"
#include "core/uzelkConfig.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Presses at (5, 5) inside the widget, with the global point taken from mapToGlobal. sendEvent
// delivers the press synchronously, so its effects can be checked as soon as this returns.
void Press(QWidget& w, Qt::MouseButton button) {
    const QPointF local(5, 5);
    QMouseEvent e(QEvent::MouseButtonPress, local, w.mapToGlobal(local), button, button,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
}  // namespace

TEST(BalloonWidget, StandsInsideTheWorkAreaOnTheAnchorsSide) {
    TzelkBalloonWidget w;
    const QRect area(100, 50, 1000, 800);
    struct Case {
        QPoint anchor;
        // Which edges of the window touch the anchor.
        bool right, bottom;
    };
    // The area spans x 100..1099 and y 50..849. An anchor of (1100, 850) lies one past both far
    // edges, so the window must end just before it. (116, 50) sits on the near edges, so the
    // window starts at it.
    for (const Case& c : {Case{{1100, 850}, true, true}, Case{{116, 50}, false, false},
                          Case{{1084, 50}, true, false}, Case{{116, 850}, false, true}}) {
        w.ShowAt(c.anchor, area, u"T"_s, u"some text"_s, nkInfo, 10000);
        const QRect g = w.geometry();
        EXPECT_TRUE(area.contains(g)) << c.anchor.x() << ',' << c.anchor.y();
        // QRect::right() is left + width - 1, so the pixel just past the window is right() + 1.
        EXPECT_EQ(c.right ? g.right() + 1 : g.left(), c.anchor.x());
        EXPECT_EQ(c.bottom ? g.bottom() + 1 : g.top(), c.anchor.y());
    }
}

TEST(BalloonWidget, ShowsPlainTextGoesAtItsTimeAndReportsClicks) {
    TzelkBalloonWidget w;
    QStringList clicks;
    w.OnClick = [&] { clicks << u"click"_s; };
    w.OnMouseDown = [&](Qt::MouseButton b) { clicks << u"down %1"_s.arg(int(b)); };
    // Both strings carry tags, an entity and CR LF, and the 30 ms lifetime lets the hide be
    // awaited below.
    w.ShowAt({0, 0}, QRect(0, 0, 800, 600), u"<i>T</i>"_s, u"<b>a</b> &amp;\r\nb"_s, nkError, 30);
    EXPECT_EQ(w.TitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.TextLabel()->textFormat(), Qt::PlainText);
    // The text is kept verbatim: tags are not applied, the entity is not decoded and CR LF stays.
    EXPECT_EQ(w.TextLabel()->text(), u"<b>a</b> &amp;\r\nb"_s);
    EXPECT_TRUE(w.isVisible());
    Press(w, Qt::LeftButton);
    Press(w, Qt::RightButton);
    // Exactly two entries: the left press reaches only OnClick and the right press reaches only
    // OnMouseDown, in that order.
    EXPECT_EQ(clicks, (QStringList{u"click"_s, u"down %1"_s.arg(int(Qt::RightButton))}));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !w.isVisible(); }));
}

TEST(NotifyUi, OwnBalloonThroughTheManagerAndBackToTheWindow) {
    QWidget mainWindow;
    TzelkQtNotifyWindow window(&mainWindow);
    TzelkNotifyDevices devices = CreateNotifyDevices(&mainWindow, &window);
    // The cast relies on the device factory filling BalloonHint with the Qt balloon window.
    auto* balloon = static_cast<TzelkQtBalloonWindow*>(devices.BalloonHint.get());
    // The settings file does not exist, so the fields that matter are set by hand below.
    TzelkSetting setting(u"/nonexistent/zelk2.ini"_s, [] { return TzelkFont{}; });
    setting.Position = true;
    setting.PositionRightBottom = true;
    setting.ClickActive = true;
    setting.BallonTimer = u"10"_s;
    TzelkNotifyMgr mgr(setting, {}, std::move(devices));

    TzelkNotifyItem item;
    item.Title = u"zelk"_s;
    item.Text = u"channel"_s;
    mgr.Notify(item, false);
    // Notify only queues the item. Running the queue check by hand shows it without waiting for a
    // timer.
    mgr.TimerQueueCheckTimer();
    TzelkBalloonWidget& w = balloon->Widget();
    ASSERT_TRUE(w.isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Right-bottom placement leaves the balloon 16 pixels in from the work area's right edge and
    // flush with its bottom.
    EXPECT_EQ(w.geometry().right() + 1, area.right() + 1 - 16);
    EXPECT_EQ(w.geometry().bottom(), area.bottom());

    Press(w, Qt::LeftButton);
    // The press hides the balloon at once. The main window comes up only after queued events run.
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_TRUE(ProcessEventsUntil([&] { return mainWindow.isVisible(); }));
}

TEST(NotifyUi, TrayHidesAndRestoresTheProgram) {
    QWidget mainWindow;
    mainWindow.show();
    TzelkQtTrayIcon tray(&mainWindow);
    tray.HideApplication();
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_FALSE(tray.ApplicationVisible());
    // A click restores only when asked to.
    emit tray.Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(mainWindow.isVisible());
    tray.SetClickRestores(true);
    emit tray.Icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_TRUE(tray.ApplicationVisible());
    // Once the program is visible, a single click hides it again.
    emit tray.Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(mainWindow.isVisible());
}

namespace {
// What the tray hands to Qt, for a desktop of the given kind.
class RecordingTray : public TzelkQtTrayIcon {
public:
    RecordingTray(QWidget* w, TzelkTrayBalloons kind)
        : TzelkQtTrayIcon(w, [kind] { return kind; }) {}
    QStringList Shown;

protected:
    // Records title and text instead of handing them to Qt.
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon,
                     int) override {
        Shown << title + u'|' + text;
    }
};
}  // namespace

TEST(NotifyUi, EachTrayGetsTheTextInTheFormItShowsAndHidesWhereItCan) {
    const QString text = u"<b>R&B</b> 'live'"_s;
    struct Case {
        const char* what;
        TzelkTrayBalloons kind;
        QString shown;
        QStringList afterHide;  // what HideBalloon hands over
    };
    const Case cases[] = {
        {"Qt's own balloon shows plain text", {false, false}, text, {u"|"_s}},
        {"a server that reads markup", {true, true}, text.toHtmlEscaped(), {}},
        {"a server that shows text as it is", {true, false}, text, {}},
    };
    QWidget mainWindow;
    for (const Case& c : cases) {
        RecordingTray tray(&mainWindow, c.kind);
        tray.ShowBalloon(u"R&B <title>"_s, text, nkInfo, 5000);
        EXPECT_EQ(tray.Shown, QStringList{u"R&B <title>|"_s + c.shown}) << c.what;
        tray.Shown.clear();
        tray.HideBalloon();
        // Hiding Qt's own balloon shows an empty title and text, recorded as "|". Notification
        // servers get nothing through showMessage when hidden.
        EXPECT_EQ(tray.Shown, c.afterHide) << c.what;
    }
}

TEST(NotifyUi, SoundsThatCannotPlayAreSkipped) {
    TzelkQtSoundPlayer player;
    bool finished = false;
    player.OnFinished = [&] { finished = true; };
    EXPECT_FALSE(player.Play(QString()));
    // An empty path fails on any machine. The missing file is checked only where no audio output
    // exists.
    if (!QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "this machine has audio";
    EXPECT_FALSE(player.Play(u"/nonexistent/a.wav"_s));
    QCoreApplication::processEvents();
    // A Play that failed must not report finishing.
    EXPECT_FALSE(finished);
}

TEST(NotifyUi, BalloonsShowABoundedPartOfAHugeText) {
    QString huge;
    // 2000 lines of 600 wide characters each, far beyond any balloon.
    for (int i = 0; i < 2000; ++i)
        huge += QString(600, u'長') + u'\n';
    const auto bounded = [](const QString& shown) {
        const QStringList lines = shown.split(u'\n');
        qsizetype widest = 0;
        for (const QString& l : lines)
            widest = std::max(widest, l.size());
        // At most 41 lines, none longer than 161 characters, ending in an ellipsis.
        return lines.size() <= 41 && widest <= 161 && shown.endsWith(u'…');
    };
    TzelkBalloonWidget own;
    own.ShowAt({100, 100}, QRect(0, 0, 1280, 800), huge, huge, nkInfo, 0);
    EXPECT_TRUE(bounded(own.TextLabel()->text()));
    EXPECT_TRUE(bounded(own.TitleLabel()->text()));

    QWidget mainWindow;
    RecordingTray tray(&mainWindow, {});
    tray.ShowBalloon(u"t"_s, huge, nkInfo, 5000);
    ASSERT_EQ(tray.Shown.size(), 1);
    // mid(2) drops the "t|" that the recorder puts before the text.
    EXPECT_TRUE(bounded(tray.Shown[0].mid(2)));
}
