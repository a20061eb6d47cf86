// The player's input offscreen: gestures drawn with the right button, clicks,
// double clicks, the wheel, dragging, keys, the command echo and the track menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include "player/uApplication.h"
#include "player/uGesture.h"
#include "player/ufrmMain.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/StartedPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives each test its own temporary folder and a log of the commands the player ran.
class InputTest : public ::testing::Test {
protected:
    // The connections are made after the player has started, so commands triggered during startup
    // are not in ran.
    std::unique_ptr<TtovanMain> Started(const QStringList& args = {}) {
        auto w = StartedPlayer(dir->path(), args);
        // The commands that ran, in order.
        for (QAction* a : w->Actions())
            QObject::connect(a, &QAction::triggered, [this, a] { ran << a->objectName(); });
        return w;
    }
    // The tests compare against the label's fullText property, not its displayed text.
    static QString Status(const TtovanMain& w) {
        return w.LabelPlayStatus->property("fullText").toString();
    }
    // The gestures, clicks and wheel events below are all sent to the player's video widget.
    static QWidget* Video(const TtovanMain& w) { return w.wmp->VideoWidget(); }
    // Right button down at from, through the points, not released.
    static void Draw(TtovanMain& w, QPoint from, const QList<QPoint>& points) {
        // The button stays down, so a test can check the status in the middle of a gesture and
        // release the button itself.
        QTest::mousePress(Video(w), Qt::RightButton, {}, from);
        for (const QPoint& p : points)
            QTest::mouseMove(Video(w), p);
    }
    static void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers mods = {}) {
        const QPointF at(10, 10);
        // The event is vertical, with an angle delta of (0, delta), at a fixed local point mapped
        // to global coordinates.
        QWheelEvent e(at, target->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        // Only a wheel event from the system travels up to the window.
        QSpontaneKeyEvent::setSpontaneous(&e);
        // notify delivers the event synchronously, so the volume can be checked on the next line
        // without running the event loop.
        QApplication::instance()->notify(target, &e);
    }
    void TearDown() override {
        // Hides any top-level popup menu left open, so that it is not visible to the next test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w)) w->hide();
    }
    // tovan.ini is read once per run and folder: another setting needs another folder.
    void Fresh(const QByteArray& settings) {
        // Replacing the pointer destroys the previous folder object; a player started afterwards
        // reads this folder.
        dir = std::make_unique<TestTempDir>();
        dir->write(u"tovan.ini"_s, settings);
    }
    // Each fixture starts with an empty folder, and tests write KeyConfig.ini or tovan.ini into it
    // before calling Started.
    std::unique_ptr<TestTempDir> dir = std::make_unique<TestTempDir>();
    // Object names of the triggered actions, in trigger order; tests that start several players
    // clear it between them.
    QStringList ran;
};

}  // namespace

TEST(MouseGesture, LettersFromPoints) {
    struct Row {
        const char* name;
        QList<QPoint> points;  // after the start at 0,0
        QString text;
    };
    const QList<QPoint> still(999, QPoint(0, 0));
    // A step needs 24 px from the reference point on the dominant axis. In the dominant-axis row,
    // (30, 10) gives R; then (40, -20) is 10 right and 30 up from (30, 10), which gives U. In the
    // small-moves row the reference stays at the start until x reaches 30.
    const Row rows[] = {
        {"23 px is no step", {{23, 0}, {0, -23}}, u""_s},
        {"right", {{24, 0}}, u"R"_s},
        {"left", {{-24, 0}}, u"L"_s},
        {"down", {{0, 24}}, u"D"_s},
        {"up", {{0, -24}}, u"U"_s},
        {"dominant axis", {{30, 10}, {40, -20}}, u"RU"_s},
        {"a tie gives none but moves the reference", {{30, 30}, {54, 30}}, u"R"_s},
        {"repeats collapse", {{24, 0}, {48, 0}, {72, 0}}, u"R"_s},
        {"small moves add up", {{10, 0}, {20, 0}, {30, 0}}, u"R"_s},
        {"right, down, right", {{24, 0}, {24, 24}, {48, 24}}, u"RDR"_s},
        {"the 1000th point still counts", still.mid(0, 998) + QList<QPoint>{{100, 0}}, u"R"_s},
        {"past 1000 points nothing", still + QList<QPoint>{{100, 0}}, u""_s},
    };
    for (const Row& r : rows) {
        TMouseGesture g;
        g.Active = true;
        g.Start({0, 0});
        for (const QPoint& p : r.points)
            g.AddPoint(p);
        EXPECT_EQ(g.Text(), r.text) << r.name;
        // End returns the recorded letters, stops recording and clears the text.
        EXPECT_EQ(g.End(), r.text) << r.name;
        EXPECT_FALSE(g.Recording());
        EXPECT_EQ(g.Text(), u""_s) << "forgotten after the end";
    }
    // Without Active set, Start does not begin recording, so points are ignored and End gives an
    // empty string.
    TMouseGesture off;
    off.Start({0, 0});
    off.AddPoint({100, 0});
    EXPECT_FALSE(off.Recording());
    EXPECT_EQ(off.End(), u""_s);
}

TEST(WmpMenu, ParsesTheEnginesTrackList) {
    // The entry with id 0 and the one with type other are dropped, leaving three; the video and
    // the audio track both keep id 1.
    const QString json =
        uR"([{"id":1,"type":"video","codec":"h264","demux-w":160,"demux-h":120,
        "selected":true},{"id":1,"type":"audio","codec":"aac","lang":"jpn","title":"A&B",
        "demux-channel-count":2},{"id":2,"type":"sub","codec":"subrip","external":true},
        {"id":0,"type":"audio"},{"id":3,"type":"other"}])"_s;
    const QList<TMediaTrack> t = ParseTrackList(json);
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].Type, u"video"_s);
    EXPECT_EQ(t[0].Text, u"#1 h264 160x120"_s);
    EXPECT_TRUE(t[0].Selected);
    // An audio line is built as id, title, language in brackets, codec and channel count.
    EXPECT_EQ(t[1].Text, u"#1 A&B [jpn] aac 2ch"_s);
    EXPECT_FALSE(t[1].Selected);
    EXPECT_EQ(t[2].Type, u"sub"_s);
    EXPECT_EQ(t[2].Id, 2);
    // Text that does not parse as JSON, and an empty string, both give no tracks.
    EXPECT_TRUE(ParseTrackList(u"yes"_s).isEmpty());
    EXPECT_TRUE(ParseTrackList({}).isEmpty());
}

TEST_F(InputTest, GestureShowsItsArrowsAndRunsItsCommandInsteadOfTheMenu) {
    // Binds RD to full screen and the lower-case ud to exit.
    dir->write(u"KeyConfig.ini"_s,
               "[Gesture]\r\nRD=ActionVisualFullScreen\r\nud=ActionFileExit\r\n");
    auto w = Started();
    // From (100, 60) to (130, 62) is 30 px right, so the first letter is R, shown as an arrow.
    Draw(*w, {100, 60}, {{110, 60}, {130, 62}});
    EXPECT_EQ(Status(*w), u"→"_s);
    EXPECT_TRUE(w->FGestureDrawing);
    w->ShowStatus(u"buffering"_s);
    EXPECT_EQ(Status(*w), u"→"_s) << "the gesture owns the status line";
    // From (130, 62) down to (131, 90) is 28 px, which adds D; the status then also shows the
    // bound command's caption.
    QTest::mouseMove(Video(*w), {131, 90});
    EXPECT_EQ(Status(*w), u"→↓[フルスクリーン(&F)]"_s);
    EXPECT_EQ(w->FGestureText, u"RD"_s);
    QTest::mouseRelease(Video(*w), Qt::RightButton, {}, {131, 90});
    EXPECT_FALSE(w->FGestureDrawing);
    EXPECT_EQ(w->FPendingGesture, u"RD"_s);
    // The gesture's command is queued for the timer at step 2 instead of running inside the
    // release handler.
    EXPECT_EQ(w->FCommandStep, 2);
    EXPECT_TRUE(ran.isEmpty()) << "the command waits for the timer";
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{u"ActionVisualFullScreen"_s});
    EXPECT_EQ(w->FPendingGesture, u""_s);
    // Full screen resizes the window, which asks for a caption refresh (step 3).
    EXPECT_NE(w->FCommandStep, 2);
    EXPECT_EQ(Status(*w), u"コマンド: 表示 - フルスクリーン(&F) - 有効"_s);
    // Waits to check that the right-button release did not also open the menu afterwards.
    QTest::qWait(20);
    EXPECT_FALSE(w->MainPopupMenu->isVisible());

    // A second gesture starting with the same letter shows it again.
    Draw(*w, {100, 60}, {{130, 60}});
    EXPECT_EQ(Status(*w), u"→"_s);
    QTest::mouseRelease(Video(*w), Qt::RightButton, {}, {130, 60});
    // Lower case in the table never matches what the recogniser gives.
    Draw(*w, {100, 60}, {{100, 30}, {100, 60}});
    EXPECT_EQ(Status(*w), u"↑↓"_s);
    QTest::mouseRelease(Video(*w), Qt::RightButton, {}, {100, 60});
    QTest::qWait(20);
    EXPECT_EQ(ran, QStringList{u"ActionVisualFullScreen"_s}) << "R and UD are unbound";
    EXPECT_FALSE(w->MainPopupMenu->isVisible());
    // The window still being open shows that the exit bound under ud never ran.
    EXPECT_TRUE(w->isVisible());
}

TEST(ExceptionBoundary, DeliversOrReportsWhatWasThrown) {
    QStringList reports;
    const auto report = [&](const QString& text) { reports << text; };
    // The function's result is passed through when nothing is thrown.
    EXPECT_TRUE(DeliverGuarded([] { return true; }, report));
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("disk full"); }, report));
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw 7; }, report));
    // A std::exception is reported by its message; any other thrown value is reported as "unknown
    // exception"; in both cases the result is false.
    EXPECT_EQ(reports, (QStringList{u"disk full"_s, u"unknown exception"_s}));
}

TEST_F(InputTest, AGesturesCommandThatFailsIsShownAndTheWindowGoesOn) {
    auto w = Started();
    // The command fails where the window runs it; an exception thrown from a
    // slot would unwind through Qt's own code instead.
    QStringList failed;
    // Replacing the window's gesture command lets the test throw from the point where the window
    // runs it.
    w->GestureCommand = [&failed](const QString& gesture) -> bool {
        failed << gesture;
        throw std::runtime_error("the loop cannot be set");
    };
    // Moving 40 px up gives the gesture U.
    Draw(*w, {100, 80}, {{100, 40}});
    QTest::mouseRelease(Video(*w), Qt::RightButton, {}, {100, 40});
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->findChild<QMessageBox*>() != nullptr; }));
    EXPECT_EQ(w->findChild<QMessageBox*>()->text(), u"the loop cannot be set"_s);
    EXPECT_EQ(failed, QStringList{u"U"_s});
    // The failure shows a message box, triggers no action, and clears both the pending gesture and
    // the command step.
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(w->FPendingGesture, u""_s);
    EXPECT_EQ(w->FCommandStep, 0);
}

TEST_F(InputTest, RightClickOpensTheMenuAtTheCursorThroughTheTimer) {
    auto w = Started();
    // The cursor is placed at the click point, so the menu position can be compared with
    // QCursor::pos.
    QCursor::setPos(w->mapToGlobal(QPoint(40, 30)));
    QTest::mousePress(Video(*w), Qt::RightButton, {}, {40, 30});
    EXPECT_FALSE(w->MainPopupMenu->isVisible()) << "not at the press";
    QTest::mouseRelease(Video(*w), Qt::RightButton, {}, {40, 30});
    // A right click without movement queues the menu at step 1 instead of opening it at once.
    EXPECT_EQ(w->FCommandStep, 1);
    EXPECT_FALSE(w->MainPopupMenu->isVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->MainPopupMenu->isVisible(); }));
    EXPECT_EQ(w->MainPopupMenu->pos(), QCursor::pos());
    EXPECT_EQ(w->FCommandStep, 0);
    // Opening the menu this way triggers no recorded action.
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(InputTest, AGestureJoinedByTheLeftButtonIsCancelledAndRunsNothing) {
    dir->write(u"KeyConfig.ini"_s, "[Gesture]\r\nR=ActionConfigAutoRePlay\r\n");
    // With dragging off, the left press is not taken as the start of a window drag.
    dir->write(u"tovan.ini"_s, "[Config]\r\nDragMove=0\r\n");
    auto w = Started();
    Draw(*w, {100, 60}, {{140, 60}});
    EXPECT_EQ(Status(*w), u"→[自動再生リトライ(&R)]"_s);
    QTest::mousePress(Video(*w), Qt::LeftButton, {}, {140, 60});
    QTest::mouseMove(Video(*w), {141, 60});
    // The left button cancels the gesture: recording stops and neither the drawing flag nor the
    // cancelling flag is left set.
    EXPECT_FALSE(w->JvMouseGesture.Recording());
    EXPECT_FALSE(w->FGestureCancelling);
    EXPECT_FALSE(w->FGestureDrawing);
    QTest::mouseRelease(Video(*w), Qt::LeftButton, {}, {141, 60});
    QTest::mouseRelease(Video(*w), Qt::RightButton, {}, {141, 60});
    QTest::qWait(20);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(w->FPendingGesture, u""_s);
}

TEST_F(InputTest, DoubleClickTogglesFullScreenOnceAndOnlyWithTheSetting) {
    const QString clip = ColourClip(u"green"_s, 20);
    // Each setting needs a fresh folder because tovan.ini is read once per folder.
    for (const bool on : {true, false}) {
        Fresh(on ? "[Config]\r\nDClickFullScreen=1\r\n" : "");
        for (const bool playing : {false, true}) {
            ran.clear();
            auto w = Started(playing ? QStringList{clip} : QStringList{});
            if (playing) {
                // Waits up to 15 s for the engine's video window, so the double click also hits a
                // playing video.
                ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->GetVideoWindow(); }, 15000));
            }
            QTest::mouseDClick(Video(*w), Qt::LeftButton, {}, {50, 50});
            QTest::qWait(10);
            // Exactly one full-screen command per double click, with or without video, and none
            // without the setting.
            EXPECT_EQ(ran.count(u"ActionVisualFullScreen"_s), on ? 1 : 0)
                << "setting " << on << ", video " << playing;
        }
    }
}

TEST_F(InputTest, MiddleClickMinimizesAndMutesWithTheSetting) {
    for (const bool on : {true, false}) {
        // An empty tovan.ini leaves the setting on, so only the off case writes it.
        Fresh(on ? "" : "[Config]\r\nMiddleClickMinimizeAndMute=0\r\n");
        ran.clear();
        auto w = Started();
        QTest::mouseClick(Video(*w), Qt::MiddleButton, {}, {50, 50});
        EXPECT_EQ(ran, on ? QStringList{u"ActionVisualMinimizeAndMute"_s} : QStringList{}) << on;
    }
}

TEST_F(InputTest, WheelStepsTheVolumeAndIsTakenFromTheSeekBar) {
    auto w = Started();
    struct Row {
        int delta;
        Qt::KeyboardModifiers mods;
        int volume;
    };
    // The volume is reset to 50 before each row. Each event moves it by at most one step, so 360
    // also gives 55. A zero delta counts as a step down. Shift steps by 1 and Ctrl by the normal
    // 5.
    const Row rows[] = {
        {120, Qt::NoModifier, 55}, {-120, Qt::NoModifier, 45}, {0, Qt::NoModifier, 45},
        {360, Qt::NoModifier, 55}, {1, Qt::ShiftModifier, 51}, {-1, Qt::ControlModifier, 45},
    };
    for (const Row& r : rows) {
        w->wmp->settings().setVolume(50);
        Wheel(Video(*w), r.delta, r.mods);
        EXPECT_EQ(w->wmp->settings().volume(), r.volume) << r.delta;
    }
    // The echo is the last row's step down.
    EXPECT_EQ(Status(*w), u"コマンド: 音量 - 下げる(&D)"_s);
    w->SeekBar->show();
    w->SeekBar->setRange(0, 100);
    w->SeekBar->setValue(50);
    w->wmp->settings().setVolume(50);
    // Over the seek bar the wheel changes the volume, and the bar's value stays at 50.
    Wheel(w->SeekBar, 120);
    EXPECT_EQ(w->SeekBar->value(), 50);
    EXPECT_EQ(w->wmp->settings().volume(), 55);
}

TEST_F(InputTest, WheelWithTheCursorOutsideOnlyWhenTheSettingAllows) {
    for (const bool on : {true, false}) {
        Fresh(on ? "" : "[Config]\r\nMouseWheel=0\r\n");
        auto w = Started();
        const QRect frame = w->frameGeometry();
        w->wmp->settings().setVolume(50);
        // The cursor is placed 40 px to the right of and below the frame.
        QCursor::setPos(frame.right() + 40, frame.bottom() + 40);
        Wheel(Video(*w), 120);
        EXPECT_EQ(w->wmp->settings().volume(), on ? 55 : 50) << on;
        QCursor::setPos(frame.center());
        Wheel(Video(*w), 120);
        // The volume is not reset between the two events, so with the setting on it goes 50, 55,
        // 60.
        EXPECT_EQ(w->wmp->settings().volume(), on ? 60 : 55) << on;
    }
}

TEST_F(InputTest, TheVideoDragsOnlyWithTheSettingTheControlBarAlways) {
    for (const bool on : {true, false}) {
        Fresh(on ? "" : "[Config]\r\nDragMove=0\r\n");
        auto w = Started();
        QTest::mousePress(Video(*w), Qt::LeftButton, {}, {50, 50});
        // A press on the video arms a window drag only when DragMove is on, the default.
        EXPECT_EQ(WindowDragArmed(), on) << on;
        QTest::mouseRelease(Video(*w), Qt::LeftButton, {}, {50, 50});
        EXPECT_FALSE(WindowDragArmed());
        for (QWidget* part : std::initializer_list<QWidget*>{w->LabelPlayStatus, w->PanelStatus,
                                                             w->LabelDuration}) {
            // The status label, the status panel and the duration label arm a drag whatever the
            // setting.
            QTest::mousePress(part, Qt::LeftButton, {}, {2, 2});
            EXPECT_TRUE(WindowDragArmed()) << part->objectName().toStdString();
            QTest::mouseRelease(part, Qt::LeftButton, {}, {2, 2});
            EXPECT_FALSE(WindowDragArmed());
        }
    }
}

TEST_F(InputTest, EchoOfEveryCommand) {
    // DragMove starts off, so the first toggle echoes enabled and the second disabled.
    dir->write(u"tovan.ini"_s, "[Config]\r\nDragMove=0\r\n");
    auto w = Started();
    const std::pair<const char*, QString> rows[] = {
        {"ActionConfigDragMove", u"コマンド: 設定 - ドラッグで移動する(&D) - 有効"_s},
        {"ActionConfigDragMove", u"コマンド: 設定 - ドラッグで移動する(&D) - 無効"_s},
        {"ActionConfigSnapShotPng", u"コマンド: 設定 - png(&P) - 有効"_s},
        {"ActionConfigSnapShotPng", u"コマンド: 設定 - png(&P) - 有効"_s},
        {"ActionPlayStop", u"コマンド: 再生 - 停止(&S)"_s},
    };
    for (const auto& [name, text] : rows) {
        w->Action(QString::fromLatin1(name))->trigger();
        EXPECT_EQ(Status(*w), text) << name;
    }
    // Two toggles leave the setting off again, which shows that each echo came with the real
    // handler.
    EXPECT_FALSE(w->FDragMove) << "the command's own handler still ran";
}

TEST_F(InputTest, EnterAndTheMenuKeyOpenTheMenuAtTheClientOrigin) {
    auto w = Started();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Menu}) {
        QTest::keyClick(w.get(), key);
        // Both keys open the menu through ActionShowContextMenu, at the client origin in global
        // coordinates.
        ASSERT_TRUE(ProcessEventsUntil([&] { return w->MainPopupMenu->isVisible(); })) << key;
        EXPECT_EQ(w->MainPopupMenu->pos(), w->mapToGlobal(QPoint(0, 0)));
        w->MainPopupMenu->hide();
        // Waits for the window to become active again after the menu is hidden, so the next key
        // reaches it.
        ProcessEventsUntil([&] { return QApplication::activeWindow() == w.get(); }, 1000);
    }
    EXPECT_EQ(ran, (QStringList{u"ActionShowContextMenu"_s, u"ActionShowContextMenu"_s}));
}

TEST_F(InputTest, TheTwentiethMoveBringsTheParkedCursorBack) {
    auto w = Started();
    // Puts the window directly into full-screen mode with the cursor parked and a saved cursor
    // position.
    w->FFullScreenMode = w->FCursorParked = true;
    w->FSavedCursorPos = QPoint(7, 9);
    QCursor::setPos(300, 200);
    // Nineteen moves leave the cursor where the test placed it.
    for (int i = 0; i < 19; ++i)
        w->wmpMouseMove(Qt::NoButton, {}, QPoint(10 + i, 10));
    EXPECT_EQ(QCursor::pos(), QPoint(300, 200));
    EXPECT_TRUE(w->FCursorParked);
    w->wmpMouseMove(Qt::NoButton, {}, QPoint(40, 10));
    EXPECT_EQ(QCursor::pos(), QPoint(7, 9));
    EXPECT_FALSE(w->FCursorParked);
    // The 20th move puts the cursor back at the saved position, clears the parked flag and resets
    // the move count.
    EXPECT_EQ(w->FCursorMoveCount, 0);
}

TEST_F(InputTest, TheControlsMenuChoosesAmongTheMediasTracks) {
    auto w = Started({FlvClip(u"blue"_s, 20)});
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->GetVideoWindow(); }, 15000));
    w->Action(u"ActionShowWmpMenu"_s)->trigger();
    ASSERT_TRUE(w->WmpMenu);
    EXPECT_TRUE(w->WmpMenu->isVisible());
    // The submenus are expected in the order video, audio, subtitles.
    const QList<QAction*> kinds = w->WmpMenu->actions();
    ASSERT_EQ(kinds.size(), 3);
    const auto texts = [](QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions())
            t << a->text() + (a->isChecked() ? u" *"_s : QString());
        return t;
    };
    EXPECT_EQ(texts(kinds[0]->menu()), QStringList{u"#1 h264 160x120 *"_s});
    const QStringList audio = texts(kinds[1]->menu());
    ASSERT_EQ(audio.size(), 2);
    // The audio menu begins with a none entry before the real tracks.
    EXPECT_EQ(audio[0], u"なし(&N)"_s);
    EXPECT_TRUE(audio[1].startsWith(u"#1 aac"_s) && audio[1].endsWith(u" *"_s))
        << audio[1].toStdString();
    EXPECT_FALSE(kinds[2]->menu()->isEnabled()) << "no subtitles";
    kinds[1]->menu()->actions()[0]->trigger();
    // Choosing none sets the engine's aid property to no.
    EXPECT_EQ(w->wmp->EngineProperty(u"aid"_s), u"no"_s);
}
