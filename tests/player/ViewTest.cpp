// The player window's sizes and view modes offscreen: size and zoom
// commands, the bars and rows, snapping, full screen, minimize-and-mute, the
// kept view style and the text row.
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QScreen>

#include "platform/HttpClient.h"
#include "player/ufrmMain.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/StartedPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"
#include "util/WideIniFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class ViewTest : public ::testing::Test {
protected:
    std::unique_ptr<TtovanMain> Started(const QStringList& args = {}) {
        // Each window is a new run of the program: the file is read afresh.
        WideMemIniFiles().CloseFile(dir.file(u"tovan.ini"_s), false);
        return StartedPlayer(dir.path(), args);
    }
    // The video area is the client height less the control bar, so the 320x240 checks below hold
    // whichever rows are shown.
    static QSize Video(const TtovanMain& w) {
        return {w.width(), w.height() - w.GetControlBarHeight()};
    }
    // Returns the tick after the trigger, so a test can assert which way a toggle went.
    static bool Run(TtovanMain& w, const char* name) {
        QAction* a = w.Action(QString::fromLatin1(name));
        a->trigger();
        return a->isChecked();
    }
    // Both the playing state and a video window are needed before zoom depends on the source size.
    static bool Playing(TtovanMain& w) {
        return ProcessEventsUntil(
            [&] { return w.wmp->playState() == wmppsPlaying && w.wmp->GetVideoWindow(); }, 20000);
    }
    // Sizing is applied through later events, so the size is waited for rather than read at once.
    static bool VideoBecomes(TtovanMain& w, QSize s) {
        return ProcessEventsUntil([&] { return Video(w) == s; }, 20000);
    }
    TestTempDir dir;
};

}  // namespace

// The window is never shown; shortcuts, the exclusive group of five snap items and the default
// ticks are set when it is built. The text row stays disabled and hidden until a text arrives.
TEST(ViewCommands, TableRowsKeysAndGroups) {
    TestTempDir d;
    TtovanOptions o;
    o.ProgramDir = d.path();
    o.AudioOutput = u"null"_s;
    TtovanMain w(o);
    const std::pair<const char*, QKeySequence> keys[] = {
        {"ActionConfigSnapWindowNormal", QKeySequence(Qt::Key_Insert)},
        {"ActionConfigSnapWindowAlwaysLeftTop", QKeySequence(Qt::Key_Home)},
        {"ActionConfigSnapWindowAlwaysRightTop", QKeySequence(Qt::Key_PageUp)},
        {"ActionConfigSnapWindowAlwaysLeftBottom", QKeySequence(Qt::Key_End)},
        {"ActionConfigSnapWindowAlwaysRightBottom", QKeySequence(Qt::Key_PageDown)},
        {"ActionVisualFullScreen", QKeySequence(Qt::ALT | Qt::Key_Return)},
        {"ActionStretch10Up", QKeySequence(Qt::SHIFT | Qt::Key_Up)},
        {"ActionSizeDown", QKeySequence(Qt::CTRL | Qt::Key_Down)},
    };
    for (const auto& [name, key] : keys)
        EXPECT_EQ(w.Action(QString::fromLatin1(name))->shortcut(), key) << name;
    QAction* normal = w.Action(u"ActionConfigSnapWindowNormal"_s);
    ASSERT_TRUE(normal->actionGroup());
    EXPECT_TRUE(normal->actionGroup()->isExclusive());
    EXPECT_EQ(normal->actionGroup()->actions().size(), 5);
    QAction* text = w.Action(u"ActionVisualShowScText"_s);
    EXPECT_FALSE(text->isEnabled());
    EXPECT_FALSE(text->isVisible());
    EXPECT_TRUE(w.Action(u"ActionVisualShowTitleBar"_s)->isChecked());
    EXPECT_TRUE(w.Action(u"ActionVisualShowControlBar"_s)->isChecked());
}

// The start size is 320x240; ActionSizeDown from 640x480 gives 480x360 and ActionSizeUp goes back.
TEST_F(ViewTest, SizesAndSizeSteps) {
    auto w = Started();
    EXPECT_EQ(Video(*w), QSize(320, 240));
    const std::pair<const char*, QSize> rows[] = {
        {"ActionSize640x480", {640, 480}}, {"ActionSizeDown", {480, 360}},
        {"ActionSizeUp", {640, 480}},      {"ActionSize480x360", {480, 360}},
        {"ActionSize800x600", {800, 600}}, {"ActionSize320x240", {320, 240}},
    };
    for (const auto& [name, size] : rows) {
        Run(*w, name);
        EXPECT_TRUE(VideoBecomes(*w, size))
            << name << " " << Video(*w).width() << "x" << Video(*w).height();
    }
    // Without media a zoom only snaps; a size step works from the video area.
    Run(*w, "ActionStretch200");
    // A condition that never holds just runs events for 50 ms, so any resize the command queued
    // has time to land before the check.
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(Video(*w), QSize(320, 240));
}

// 200 % giving 320x240 puts the source at 160x120; 190 % is 160 × 1.9 = 304 by 120 × 1.9 = 228.
TEST_F(ViewTest, ZoomOfTheSourceSize) {
    auto w = Started({ColourClip(u"green"_s, 10)});
    ASSERT_TRUE(Playing(*w));
    Run(*w, "ActionStretch200");
    EXPECT_TRUE(VideoBecomes(*w, {320, 240}));
    // Waits until the engine reports the scaled size too, before the next step.
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->wmp->GetVideoSize() == QSize(320, 240); }));
    Run(*w, "ActionStretch10Down");  // 190 %
    EXPECT_TRUE(VideoBecomes(*w, {304, 228}));
    ProcessEventsUntil([&] { return w->wmp->GetVideoSize() == QSize(304, 228); });
    Run(*w, "ActionStretch10Up");  // 200 %
    EXPECT_TRUE(VideoBecomes(*w, {320, 240}));
    QStringList asked;
    std::optional<QString> answer;
    w->InputQuery = [&](const QString& caption, const QString& prompt, const QString& text) {
        asked << caption << prompt << text;
        return answer;
    };
    // Cancel, empty and negative answers leave the previous 480x360. "abc" counts as 100 %, giving
    // 160x120, and 250 % gives 400x300.
    const std::pair<std::optional<QString>, QSize> rows[] = {
        {u"300"_s, {480, 360}}, {std::nullopt, {480, 360}},  // cancelled
        {u""_s, {480, 360}},    {u"-50"_s, {480, 360}},      // a negative zoom does nothing
        {u"abc"_s, {160, 120}},                              // not a number: 100 %
        {u"250"_s, {400, 300}},
    };
    for (const auto& [value, size] : rows) {
        answer = value;
        Run(*w, "ActionStretchManual");
        EXPECT_TRUE(VideoBecomes(*w, size)) << value.value_or(u"(cancel)"_s).toStdString();
    }
    // Only the first question is checked: its caption and prompt, with an empty text offered.
    EXPECT_EQ(asked.mid(0, 3), QStringList({u"拡大"_s, u"拡大率を入力してください"_s, u""_s}));
}

// The control bar starts one line high, and FFrameHeight is the frame plus the control bar's
// height. Showing the seek bar grows the window by one line. Hiding the control bar takes its
// whole height off. In each case the video area stays 320x240.
TEST_F(ViewTest, RowsAndControlBarKeepTheVideoArea) {
    auto w = Started();
    const int line = w->FLineHeight;
    ASSERT_GT(line, 0);
    EXPECT_EQ(w->GetControlBarHeight(), line);
    const int frame = w->frameGeometry().height() - w->height();
    EXPECT_EQ(w->FFrameHeight, frame + line);  // the frame and the status row
    const int h = w->height();
    EXPECT_TRUE(Run(*w, "ActionVisualShowSeekBar"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->height() == h + line; }));
    EXPECT_EQ(w->GetControlBarContentHeight(), 2 * line);
    EXPECT_EQ(w->FFrameHeight, frame + 2 * line);
    EXPECT_EQ(Video(*w), QSize(320, 240));
    Run(*w, "ActionVisualShowControlBar");  // hidden
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->height() == h - line; }));
    EXPECT_EQ(w->GetControlBarHeight(), 0);
    EXPECT_EQ(w->FFrameHeight, frame);
    EXPECT_EQ(Video(*w), QSize(320, 240));
    // A row switched while the bar is hidden leaves the window alone.
    Run(*w, "ActionVisualShowSeekBar");
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(w->height(), h - line);
    Run(*w, "ActionVisualShowControlBar");
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->height() == h; }));
    EXPECT_EQ(Video(*w), QSize(320, 240));
}

// Choosing a corner while snapping is off only stores it: right-bottom stores 4 and the window
// stays put. Turning snapping on moves the frame into that corner.
TEST_F(ViewTest, SnapToTheWorkArea) {
    auto w = Started();
    const QRect area = w->WorkArea();
    ASSERT_TRUE(area.isValid());
    w->move(area.x() + 30, area.y() + 40);
    Run(*w, "ActionConfigSnapWindowAlwaysRightBottom");  // snapping is off: stays
    EXPECT_EQ(w->FSnapWindowType, 4);
    EXPECT_EQ(w->pos(), QPoint(area.x() + 30, area.y() + 40));
    EXPECT_TRUE(Run(*w, "ActionConfigSnapWindow"));
    EXPECT_TRUE(w->FSnapWindow);
    const QRect f = w->frameGeometry();
    EXPECT_EQ(f.x() + f.width(), area.x() + area.width());
    EXPECT_EQ(f.y() + f.height(), area.y() + area.height());
    Run(*w, "ActionConfigSnapWindowAlwaysLeftTop");
    EXPECT_EQ(w->frameGeometry().topLeft(), area.topLeft());
    // Back on Normal, a window moved 50 px off the left edge is pulled back in by the next size
    // change, x clamped to the area and y kept.
    Run(*w, "ActionConfigSnapWindowNormal");
    w->move(area.x() - 50, area.y() + 10);
    Run(*w, "ActionSize160x120");  // every size change snaps
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(area.x(), area.y() + 10));
}

// The title bar is hidden first, so the test can check that leaving full screen keeps it hidden.
// Full screen disables the title item, unticks the control bar, hides its panel and ignores sizing
// commands. Leaving restores the control bar and the old geometry.
TEST_F(ViewTest, FullScreenAndBack) {
    auto w = Started();
    Run(*w, "ActionVisualShowTitleBar");  // hidden before full screen
    const QRect before = w->geometry();
    EXPECT_TRUE(Run(*w, "ActionVisualFullScreen"));
    EXPECT_TRUE(w->FFullScreenMode);
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_FALSE(w->Action(u"ActionVisualShowTitleBar"_s)->isEnabled());
    EXPECT_FALSE(w->Action(u"ActionVisualShowControlBar"_s)->isChecked());
    EXPECT_TRUE(w->PanelControl->isHidden());
    EXPECT_TRUE(w->Action(u"ActionVisualFullScreen"_s)->isEnabled());
    const QSize full = w->screen()->geometry().size();
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->size() == full; }));
    // Sizing commands do nothing in full screen.
    Run(*w, "ActionSize160x120");
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(w->size(), full);
    EXPECT_FALSE(Run(*w, "ActionVisualFullScreen"));
    EXPECT_FALSE(w->FFullScreenMode);
    EXPECT_FALSE(w->isFullScreen());
    EXPECT_TRUE(w->Action(u"ActionVisualShowControlBar"_s)->isChecked());
    EXPECT_FALSE(w->Action(u"ActionVisualShowTitleBar"_s)->isChecked());  // kept hidden
    EXPECT_TRUE(w->Action(u"ActionVisualShowTitleBar"_s)->isEnabled());
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->geometry() == before; }));
}

// A resize after full screen is confirmed ends the mode and brings the control bar back.
TEST_F(ViewTest, AResizeOnceFullScreenIsConfirmedEndsIt) {
    auto w = Started();
    Run(*w, "ActionVisualFullScreen");
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->size() == w->screen()->geometry().size(); }));
    // What the window manager does to a full-screen window after a change of display.
    w->resize(w->width() - 100, w->height() - 100);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !w->FFullScreenMode; }))
        << w->width() << " " << w->isFullScreen();
    EXPECT_FALSE(w->Action(u"ActionVisualFullScreen"_s)->isChecked());
    EXPECT_TRUE(w->Action(u"ActionVisualShowControlBar"_s)->isChecked());
}

// A close in full screen still saves the bounds from before it, with Max=1. The saved height is
// the video area's 360, not the window's.
TEST_F(ViewTest, ClosingInFullScreenKeepsTheBoundsFromBefore) {
    dir.write(u"tovan.ini"_s, "[Config]\r\nSavePosition=1\r\n");
    auto w = Started();
    w->move(70, 80);
    Run(*w, "ActionSize480x360");
    ASSERT_TRUE(VideoBecomes(*w, {480, 360}));
    // Waits until FWinWidth holds 480, before full screen replaces the window's geometry.
    ProcessEventsUntil([&] { return w->FWinWidth == 480; });
    Run(*w, "ActionVisualFullScreen");
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->size() == w->screen()->geometry().size(); }));
    w->close();
    const QByteArray ini = dir.read(u"tovan.ini"_s);
    EXPECT_TRUE(ini.contains("Max=1")) << ini.constData();
    EXPECT_TRUE(ini.contains("Width=480")) << ini.constData();
    EXPECT_TRUE(ini.contains("Height=360")) << ini.constData();
    EXPECT_TRUE(ini.contains("Left=70")) << ini.constData();
}

// VisualKeep stores the current view, full screen included, as the full set of keys, and keeps the
// unrelated section. At the next start full screen is on with the panel hidden. KeepDefault writes
// VisualKeep=0 and leaves the other keys, so the start after that is normal.
TEST_F(ViewTest, KeptStyleIsWrittenAndTakesEffectAtTheNextStart) {
    dir.write(u"tovan.ini"_s, "[Other]\r\nKeep=yes\r\n");
    {
        auto w = Started();
        Run(*w, "ActionVisualFullScreen");
        Run(*w, "ActionVisualKeep");
        EXPECT_TRUE(w->FVisualKeep);
        const QByteArray ini = dir.read(u"tovan.ini"_s);
        for (const char* line :
             {"VisualKeep=1", "VisualKeepTopMost=0", "VisualKeepTitleBar=0",
              "VisualKeepControlBar=0", "VisualKeepSeekBar=0", "VisualKeepScText=0",
              "VisualKeepFullScreen=1", "VisualKeepMinimizeAndMute=0", "Keep=yes"})
            EXPECT_TRUE(ini.contains(line)) << line;
        // The kept keys are written in a fixed order.
        EXPECT_LT(ini.indexOf("VisualKeepTopMost"), ini.indexOf("VisualKeepTitleBar"));
        EXPECT_LT(ini.indexOf("VisualKeepSeekBar"), ini.indexOf("VisualKeepScText"));
        w->close();
    }
    {
        auto w = Started();
        EXPECT_TRUE(w->FFullScreenMode);
        EXPECT_TRUE(w->isFullScreen());
        EXPECT_TRUE(w->PanelControl->isHidden());
        // Both bars were hidden before full screen came, so leaving keeps them so.
        Run(*w, "ActionVisualFullScreen");
        EXPECT_FALSE(w->Action(u"ActionVisualShowTitleBar"_s)->isChecked());
        EXPECT_FALSE(w->Action(u"ActionVisualShowControlBar"_s)->isChecked());
        Run(*w, "ActionVisualKeepDefault");
        EXPECT_FALSE(w->FVisualKeep);
        w->close();
    }
    const QByteArray ini = dir.read(u"tovan.ini"_s);
    EXPECT_TRUE(ini.contains("VisualKeep=0"));
    EXPECT_TRUE(ini.contains("VisualKeepFullScreen=1"));  // the other keys stay
    auto w = Started();
    EXPECT_FALSE(w->FFullScreenMode);
    EXPECT_TRUE(w->Action(u"ActionVisualShowControlBar"_s)->isChecked());
}

// With the seek bar and text row kept, the control bar is three lines: status, seek and text. The
// video area stays 320x240, and on top sets the stay-on-top flag at the first show.
TEST_F(ViewTest, KeptRowsAtTheFirstShow) {
    dir.write(u"tovan.ini"_s,
              "[Style]\r\nVisualKeep=1\r\nVisualKeepSeekBar=1\r\nVisualKeepScText=1\r\n"
              "VisualKeepTitleBar=0\r\nVisualKeepTopMost=1\r\n");
    auto w = Started();
    EXPECT_TRUE(w->Action(u"ActionVisualShowSeekBar"_s)->isChecked());
    EXPECT_TRUE(w->Action(u"ActionVisualShowScText"_s)->isChecked());
    EXPECT_TRUE(w->Action(u"ActionVisualTopMost"_s)->isChecked());
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(w->Action(u"ActionVisualShowTitleBar"_s)->isChecked());
    EXPECT_EQ(w->GetControlBarHeight(), 3 * w->FLineHeight);
    EXPECT_EQ(Video(*w), QSize(320, 240));
    // A set handler means script commands from the engine reach the window.
    EXPECT_TRUE(w->wmp->OnScriptCommand != nullptr);
}

// Changing a Qt window's flags hides it, so after the toggle the window must be shown again with
// the same geometry.
TEST_F(ViewTest, OnTopFollowsItsTick) {
    auto w = Started();
    const QRect g = w->geometry();
    EXPECT_TRUE(Run(*w, "ActionVisualTopMost"));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), g);
    EXPECT_FALSE(Run(*w, "ActionVisualTopMost"));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Each round minimizes and mutes, with "---" shown for the volume. Restoring by the command or by
// any other means lifts the mute and unticks both items.
TEST_F(ViewTest, MinimizeAndMuteGivesTheMuteBack) {
    auto w = Started();
    auto& s = w->wmp->settings();
    for (const bool byCommand : {false, true}) {
        EXPECT_TRUE(Run(*w, "ActionVisualMinimizeAndMute"));
        EXPECT_TRUE(w->isMinimized());
        EXPECT_TRUE(s.mute());
        EXPECT_EQ(w->LabelVol->text(), u"---"_s);
        if (byCommand)
            EXPECT_FALSE(Run(*w, "ActionVisualMinimizeAndMute"));
        else
            w->showNormal();  // the window restored by any means
        EXPECT_TRUE(ProcessEventsUntil([&] { return !w->isMinimized(); }));
        EXPECT_FALSE(w->Action(u"ActionVisualMinimizeAndMute"_s)->isChecked());
        EXPECT_FALSE(s.mute()) << byCommand;
        EXPECT_FALSE(w->Action(u"ActionSoundMute"_s)->isChecked());
    }
    // Muted before: muted after.
    Run(*w, "ActionSoundMute");
    Run(*w, "ActionVisualMinimizeAndMute");
    w->showNormal();
    ProcessEventsUntil([&] { return !w->isMinimized(); });
    EXPECT_TRUE(s.mute());
    EXPECT_TRUE(w->Action(u"ActionSoundMute"_s)->isChecked());
}

TEST_F(ViewTest, ScriptTextsInTheTextRow) {
    auto w = Started();
    // The command name is matched as upper-case "TEXT", so "text" changes nothing.
    w->wmpScriptCommand(u"text"_s, u"ignored"_s);
    EXPECT_TRUE(w->LabelText->text().isEmpty());
    const int h = w->height();
    // Line breaks become a space and outer spaces are trimmed: "  first\r\nline  " gives "first
    // line".
    w->wmpScriptCommand(u"TEXT"_s, u"  first\r\nline  "_s);
    EXPECT_EQ(w->LabelText->property("fullText").toString(), u"first line"_s);
    // The first text of a media shows the row once; the window grows by it.
    EXPECT_TRUE(w->Action(u"ActionVisualShowScText"_s)->isChecked());
    EXPECT_FALSE(w->PanelScText->isHidden());
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->height() == h + w->FLineHeight; }));
    w->Action(u"ActionCopyScText"_s)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"first line"_s);
    // Hidden again, a later text leaves it hidden.
    w->Action(u"ActionVisualShowScText"_s)->setChecked(false);
    w->ActionVisualShowScTextExecute();
    w->wmpScriptCommand(u"TEXT"_s, u"<b>second</b>"_s);
    EXPECT_TRUE(w->PanelScText->isHidden());
    // Markup is shown as plain text, and fullText keeps it as given.
    EXPECT_EQ(w->LabelText->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->LabelText->property("fullText").toString(), u"<b>second</b>"_s);
}

// A subtitle line break reaches the kept text row as a space.
TEST_F(ViewTest, SubtitleTextsReachTheKeptTextRow) {
    dir.write(u"tovan.ini"_s, "[Style]\r\nVisualKeep=1\r\nVisualKeepScText=1\r\n");
    const QString clip = SubtitleClip(u"hello\nworld"_s);
    ASSERT_FALSE(clip.isEmpty());
    auto w = Started({clip});
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return w->LabelText->property("fullText").toString() == u"hello world"_s; }, 20000))
        << w->LabelText->property("fullText").toString().toStdString();
    EXPECT_FALSE(w->PanelScText->isHidden());
}

// With the aspect kept, dragging the active window to a 400-wide video corrects the height to 400
// × 240 / 320 = 300. An inactive window is not corrected and stays 500x300.
TEST_F(ViewTest, AspectKeptWhenASizingEnds) {
    auto w = Started();
    Run(*w, "ActionConfigKeepAspectRatio");
    ASSERT_TRUE(w->FKeepAspectRatio);
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->isActiveWindow(); }, 3000));
    // Runs events for 400 ms so start-up sizing is over before the simulated drag.
    ProcessEventsUntil([] { return false; }, 400);  // settled
    // The user drags the right edge: the video becomes 400 wide.
    w->resize(400, w->height());
    EXPECT_TRUE(VideoBecomes(*w, {400, 300}));
    // Not active: no correction.
    QApplication::setActiveWindow(nullptr);
    ProcessEventsUntil([] { return false; }, 400);
    w->resize(500, w->height());
    ProcessEventsUntil([] { return false; }, 600);
    EXPECT_EQ(Video(*w), QSize(500, 300));
}

// The status line cuts a text too long for it with an ellipsis at the end,
// also when the label narrows after the text was shown: the window made
// narrower, or the position beside it growing.
TEST_F(ViewTest, TheStatusLineEndsACutTextWithAnEllipsis) {
    auto w = Started();
    w->TimerStatus->stop();  // nothing else writes the line meanwhile
    QLabel* label = w->LabelPlayStatus;
    const QStringList texts{
        u"エラー: "_s + FetchErrorText(HttpError::Status, 404),
        u"エラー: "_s + FetchErrorText(HttpError::Timeout, 0),
        u"エラー: "_s + EngineErrorText(-13),
        u"エラー: プレイリストに再生できる項目がありません"_s,
        u"開くことのできない URL です: ftp://192.0.2.1/a/long/path/to/the/stream.flv"_s,
    };
    // True when the text fits the label's current width.
    const auto wide = [&](const QString& text) {
        return label->fontMetrics().horizontalAdvance(text) <= label->width();
    };
    // A proper cut ends with the ellipsis, keeps the text's start, fits the label and shows more
    // than the ellipsis alone.
    const auto cut = [&](const QString& text) {
        const QString shown = label->text();
        return shown.endsWith(u'…') && text.startsWith(shown.chopped(1)) && wide(shown) &&
               shown.size() > 1;
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        w->resize(900, w->height());
        ASSERT_TRUE(ProcessEventsUntil([&] { return wide(text); }));
        w->ShowStatus(text);
        EXPECT_EQ(label->text(), text);
        // Room for about half the text.
        const int half = label->width() - label->fontMetrics().horizontalAdvance(text) / 2;
        w->resize(w->width() - half, w->height());
        EXPECT_TRUE(ProcessEventsUntil([&] { return !wide(text) && cut(text); }))
            << label->text().toStdString();
        w->resize(900, w->height());
        EXPECT_TRUE(ProcessEventsUntil([&] { return label->text() == text; }))
            << label->text().toStdString();
        const QString position = w->LabelDuration->text();
        // Pads the position with enough zeros to take at least half pixels from the status label:
        // with 400 and 8 px zeros, 400 / 8 + 1 = 51.
        w->LabelDuration->setText(
            position + QString(half / w->fontMetrics().horizontalAdvance(u'0') + 1, u'0'));
        EXPECT_TRUE(ProcessEventsUntil([&] { return !wide(text) && cut(text); }))
            << label->text().toStdString() << " " << label->width() << " " << w->width();
        // Puts the position back before the next text.
        w->LabelDuration->setText(position);
    }
}
