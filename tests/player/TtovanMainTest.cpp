// The player window offscreen: command line, settings files, commands,
// menus, and the relay status and commands through a relay in the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "player/ufrmMain.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/FakeRelay.h"
#include "tests/player/support/StartedPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A 32-hex-digit channel id, used as the id segment of relay URLs; CommandLine expects it back as
// State.RelayChannelId.
const QString kId = u"0123456789ABCDEF0123456789ABCDEF"_s;

class WindowTest : public ::testing::Test {
protected:
    // Builds the window without showing it. Settings come from the temporary folder and the audio
    // output is set to null.
    std::unique_ptr<TtovanMain> Make(const QStringList& args = {}) {
        TtovanOptions o;
        o.Arguments = args;
        o.ProgramDir = dir.path();
        o.AudioOutput = u"null"_s;
        return std::make_unique<TtovanMain>(o);
    }
    // Shown and past its start-up step.
    std::unique_ptr<TtovanMain> Started(const QStringList& args = {}) {
        auto w = Make(args);
        w->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return w->FInitTimer == nullptr; }));
        return w;
    }
    // Raw bytes, so tests can check the byte-order mark and exact key lines.
    QByteArray Ini() const { return dir.read(u"tovan.ini"_s); }
    TestTempDir dir;
};

}  // namespace

// Relay playlist URLs keep host:port, then "/.../" and the id, dropping the scheme and the query.
// Other URLs lose only the scheme and a bare trailing slash. Local paths in either slash style
// keep the file name. Text that is not a URL, and the empty string, come back unchanged.
TEST(PlayerNames, DisplayNameFromUrl) {
    const std::pair<QString, QString> rows[] = {
        {u"http://127.0.0.1:7144/pls/"_s + kId + u"?tip=1.2.3.4:7144"_s,
         u"127.0.0.1:7144/.../"_s + kId},
        {u"mms://192.0.2.1/live"_s, u"192.0.2.1/live"_s},
        {u"http://192.0.2.1:8080/"_s, u"192.0.2.1:8080"_s},
        {u"/home/u/clips/a.wmv"_s, u"a.wmv"_s},
        {u"C:\\clips\\a.wmv"_s, u"a.wmv"_s},
        {u"-reverse"_s, u"-reverse"_s},
        {u""_s, u""_s},
    };
    for (const auto& [url, name] : rows)
        EXPECT_EQ(DisplayNameFromUrl(url), name) << url.toStdString();
}

// Spaces around the numbers are allowed and a missing third field counts as 0. A part that is not
// a number becomes 0. Four fields give black. 300 wraps to 300 − 256 = 44.
TEST(PlayerNames, StrToRGBColor) {
    const std::pair<QString, QColor> rows[] = {
        {u"137,164,255"_s, QColor(137, 164, 255)},
        {u" 1 , 2 , 3 "_s, QColor(1, 2, 3)},
        {u"0,0"_s, QColor(0, 0, 0)},
        {u"300,0,0"_s, QColor(44, 0, 0)},
        {u"x,5,6"_s, QColor(0, 5, 6)},
        {u"1,2,3,4"_s, QColor(0, 0, 0)},
    };
    for (const auto& [text, colour] : rows)
        EXPECT_EQ(StrToRGBColor(text), colour) << text.toStdString();
}

// A name seen twice in the action table fails, and each listed command, taken from different
// menus, must be in it.
TEST(PlayerNames, OneActionTableForEveryCommand) {
    QSet<QString> names;
    for (const auto& d : TtovanActionTable()) {
        EXPECT_FALSE(names.contains(QString::fromLatin1(d.Name))) << d.Name;
        names.insert(QString::fromLatin1(d.Name));
    }
    for (const char* n : {"ActionConfigLoadKeyConfig", "ActionFileExit", "ActionChDisconectExit",
                          "ActionSnapShotOpen", "ActionCopyScText", "ActionShowWmpMenu",
                          "ActionVisualKeepDefault", "ActionPlayModeShuffle"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
}

// The second argument is the channel name, with &quot; turned into a quote but &amp; left as
// written. An empty or missing name falls back to DisplayNameFromUrl. "-reverse" is taken as a
// name, not as an option.
TEST_F(WindowTest, CommandLine) {
    const QString url = u"http://127.0.0.1:9/pls/"_s + kId;
    struct Row {
        QStringList args;
        QString name;
    } rows[] = {
        {{}, u""_s},
        {{url, u"a&quot;b&amp;c"_s}, u"a\"b&amp;c"_s},
        {{url, u""_s}, DisplayNameFromUrl(url)},
        {{url}, DisplayNameFromUrl(url)},
        {{url, u"-reverse"_s}, u"-reverse"_s},
    };
    for (const Row& r : rows) {
        auto w = Started(r.args);
        EXPECT_EQ(w->FChName, r.name);
        EXPECT_EQ(w->FURL, r.args.value(0));
        EXPECT_EQ(w->wmp->URL(), r.args.value(0));
        EXPECT_TRUE(w->FChStatus->Started());
        // The title can change on a later event, so it is waited for before the strict check; with
        // no name it is "tovan".
        ProcessEventsUntil(
            [&] { return w->windowTitle() == (r.name.isEmpty() ? u"tovan"_s : r.name); });
        EXPECT_EQ(w->windowTitle(), r.name.isEmpty() ? u"tovan"_s : r.name);
        // The channel id comes from the relay URL, and stays null when no URL is given.
        EXPECT_EQ(w->State.RelayChannelId, r.args.isEmpty() ? QString() : kId);
    }
}

// With no settings files, Make alone gives these built-in values, checked before the window is
// shown.
TEST_F(WindowTest, DefaultsWithoutFiles) {
    auto w = Make();
    EXPECT_TRUE(w->FAutoRePlay);
    EXPECT_TRUE(w->FDragMove);
    EXPECT_TRUE(w->FMiddleClickMinimizeAndMute);
    EXPECT_TRUE(w->FMouseWheel);
    EXPECT_FALSE(w->FShowChStatus);
    EXPECT_EQ(w->FShowChStatusInterval, 5);
    EXPECT_EQ(w->FSnapShotType, u"jpg"_s);
    EXPECT_EQ(w->FMaxAutoRePlayCount, 10);
    EXPECT_EQ(w->FVolumeMiddleChange, 5);
    EXPECT_EQ(w->FDefaultVolumeDelta, 1);
    EXPECT_FALSE(w->State.AdminCmdPortInc);
    EXPECT_EQ(w->FBackColor, QColor(0, 0, 0));
    EXPECT_EQ(w->FTextColor, QColor(137, 164, 255));
    EXPECT_EQ(w->FTextHotColor, QColor(255, 164, 137));
    EXPECT_EQ(w->FWinLeft, 64);
    EXPECT_EQ(w->FInitialClientWidth, 320);
    EXPECT_EQ(w->wmp->settings().volume(), 50);
    EXPECT_FALSE(w->FVisualKeep);
    EXPECT_FALSE(w->FVisualKeepTitleBar);
    EXPECT_EQ(w->windowTitle(), u"tovan"_s);
}

// "Back=0,0" fills the missing blue with 0, "Text=300,0,0" wraps red to 44, and [Font] Size sets
// the window's point size.
TEST_F(WindowTest, FontColorFile) {
    dir.write(u"fontcolor.ini"_s, "[Color]\r\nBack=0,0\r\nText=300,0,0\r\n[Font]\r\nSize=12\r\n");
    auto w = Make();
    EXPECT_EQ(w->FBackColor, QColor(0, 0, 0));
    EXPECT_EQ(w->FTextColor, QColor(44, 0, 0));
    EXPECT_EQ(w->font().pointSize(), 12);
}

// With VisualKeep=0 the other kept-style keys are ignored even when set. With VisualKeep=1 and no
// other key, the title, control and seek bars default on and the rest off.
TEST_F(WindowTest, StyleKeysOnlyWithVisualKeep) {
    dir.write(u"tovan.ini"_s,
              "[Style]\r\nVisualKeep=0\r\nVisualKeepTitleBar=1\r\nVisualKeepTopMost=1\r\n");
    {
        auto w = Make();
        EXPECT_FALSE(w->FVisualKeepTitleBar);
        EXPECT_FALSE(w->FVisualKeepTopMost);
    }
    TestTempDir other;
    other.write(u"tovan.ini"_s, "[Style]\r\nVisualKeep=1\r\n");
    TtovanOptions o;
    o.ProgramDir = other.path();
    o.AudioOutput = u"null"_s;
    TtovanMain w(o);
    EXPECT_TRUE(w.FVisualKeepTitleBar);
    EXPECT_TRUE(w.FVisualKeepControlBar);
    EXPECT_TRUE(w.FVisualKeepSeekBar);
    EXPECT_FALSE(w.FVisualKeepTopMost || w.FVisualKeepScText || w.FVisualKeepFullScreen ||
                 w.FVisualKeepMinimizeAndMute);
}

// The file gives minutes. 0 or less leaves the timer stopped, 99999 is capped at 1440 minutes
// (1440 × 60000 ms), and 7 gives 420000 ms.
TEST_F(WindowTest, ChStatusIntervalFromTheFile) {
    const std::pair<QByteArray, int> rows[] = {
        {"0", 0}, {"-5", 0}, {"99999", 1440 * 60000}, {"7", 7 * 60000}};
    for (const auto& [value, interval] : rows) {
        TestTempDir d;
        d.write(u"tovan.ini"_s, "[Config]\r\nShowChStatusInterval=" + value + "\r\n");
        TtovanOptions o;
        o.ProgramDir = d.path();
        o.AudioOutput = u"null"_s;
        TtovanMain w(o);
        w.show();
        EXPECT_EQ(w.TimerChStatusUpdate->isActive(), interval > 0) << value.toStdString();
        if (interval > 0) {
            EXPECT_EQ(w.TimerChStatusUpdate->interval(), interval);
        }
    }
}

TEST_F(WindowTest, IntervalBox) {
    auto w = Started();
    QString answer;
    QString offered;
    // Replaces the input dialog: offered records the text shown to the user and answer is returned
    // as though typed.
    w->InputQuery = [&](const QString&, const QString&,
                        const QString& text) -> std::optional<QString> {
        offered = text;
        return answer;
    };
    answer = u"12"_s;
    w->Action(u"ActionConfigShowChStatusInterval"_s)->trigger();
    EXPECT_EQ(offered, u"5"_s);
    EXPECT_EQ(w->FShowChStatusInterval, 12);
    EXPECT_EQ(w->TimerChStatusUpdate->interval(), 12 * 60000);
    // A non-number sets the default of 5 minutes.
    answer = u"abc"_s;
    w->Action(u"ActionConfigShowChStatusInterval"_s)->trigger();
    EXPECT_EQ(w->FShowChStatusInterval, 5);
    // The same value restarts nothing.
    w->TimerChStatusUpdate->stop();
    // The answer is still "abc", giving 5 again; as the value does not change, the stopped timer
    // is not restarted.
    w->Action(u"ActionConfigShowChStatusInterval"_s)->trigger();
    EXPECT_FALSE(w->TimerChStatusUpdate->isActive());
    w->TimerChStatusUpdate->start();
    // 0 stops the status timer.
    answer = u"0"_s;
    w->Action(u"ActionConfigShowChStatusInterval"_s)->trigger();
    EXPECT_FALSE(w->TimerChStatusUpdate->isActive());
}

// The command changes DragMove in memory only. The close rewrites the file with a UTF-8 byte-order
// mark, drops the comment, keeps DragMove=1 and the unknown section, and writes no [Window] while
// saving the position is off. At the next start DragMove is on again; the second toggle then turns
// it off, and only Save writes DragMove=0.
TEST_F(WindowTest, UnsavedCommandIsBackAtTheNextStartAndCloseRewritesTheFile) {
    dir.write(u"tovan.ini"_s, "; a comment\r\n[Config]\r\nDragMove=1\r\n[Other]\r\nKeep=yes\r\n");
    {
        auto w = Started();
        w->Action(u"ActionConfigDragMove"_s)->trigger();
        EXPECT_FALSE(w->FDragMove);
        w->close();
    }
    const QByteArray ini = Ini();
    EXPECT_TRUE(ini.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(ini.contains("; a comment"));
    EXPECT_TRUE(ini.contains("DragMove=1"));
    EXPECT_TRUE(ini.contains("Keep=yes"));
    EXPECT_FALSE(ini.contains("[Window]"));
    {
        auto w = Started();
        w->Action(u"ActionConfigDragMove"_s)->trigger();
        w->Action(u"ActionConfigSave"_s)->trigger();
        w->Action(u"ActionFileExit"_s)->trigger();
        // Exit marks the player as closing and hides the window.
        EXPECT_TRUE(w->State.PlayerClosing);
        EXPECT_FALSE(w->isVisible());
    }
    EXPECT_TRUE(Ini().contains("DragMove=0"));
    // Save writes DefaultVolumeDelta but never MaxAutoRePlayCount.
    EXPECT_TRUE(Ini().contains("DefaultVolumeDelta=1"));
    EXPECT_FALSE(Ini().contains("MaxAutoRePlayCount"));
}

// A failed save shows the error on the status line and leaves the old file's bytes and permission
// bits as they were. Once the file is writable, the same command succeeds and the status line
// shows the command's name.
TEST_F(WindowTest, AFailedSaveIsToldAndTheOldFileStaysWhole) {
    const QByteArray before = "[Config]\r\nDragMove=1\r\n";
    const QString file = dir.write(u"tovan.ini"_s, before);
    const auto status = [](const TtovanMain& w) {
        // fullText holds the whole status text, where the label itself may show a shortened form.
        return w.LabelPlayStatus->property("fullText").toString();
    };
    {
        // Made read-only by the user: even root's save keeps it.
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        auto w = Started();
        w->Action(u"ActionConfigDragMove"_s)->trigger();
        w->Action(u"ActionConfigSave"_s)->trigger();
        EXPECT_TRUE(status(*w).startsWith(u"エラー: 設定を保存できませんでした ("_s))
            << status(*w).toStdString();
        EXPECT_EQ(Ini(), before);
        // Only these six read and write bits are compared, so the user and execute bits that
        // QFile::permissions also reports do not matter.
        const QFileDevice::Permissions modeBits =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
            QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        EXPECT_EQ(QFile::permissions(file) & modeBits,
                  QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        w->Action(u"ActionConfigSave"_s)->trigger();
        EXPECT_EQ(status(*w), u"コマンド: 設定 - 設定を保存する(&S)"_s);
        EXPECT_TRUE(Ini().contains("DragMove=0"));
    }
    // A folder where the file should be.
    TestTempDir other;
    // A folder named tovan.ini must make the save fail and stay a folder.
    ASSERT_TRUE(QDir(other.path()).mkdir(u"tovan.ini"_s));
    auto w = StartedPlayer(other.path());
    w->Action(u"ActionConfigSave"_s)->trigger();
    EXPECT_TRUE(status(*w).startsWith(u"エラー: 設定を保存できませんでした ("_s))
        << status(*w).toStdString();
    EXPECT_TRUE(QFileInfo(other.file(u"tovan.ini"_s)).isDir());
}

// Volume=150 is held to 100 at start. With both save keys on, the close writes a [Window] section,
// Volume=100 and Mute=0.
TEST_F(WindowTest, CloseWritesPositionAndVolumeWhenAsked) {
    dir.write(u"tovan.ini"_s,
              "[Config]\r\nSavePosition=1\r\nSaveVolume=1\r\n[Player]\r\nVolume=150\r\n");
    auto w = Started();
    EXPECT_EQ(w->wmp->settings().volume(), 100);
    w->close();
    const QByteArray ini = Ini();
    EXPECT_TRUE(ini.contains("[Window]"));
    EXPECT_TRUE(ini.contains("Width="));
    EXPECT_TRUE(ini.contains("Volume=100"));
    EXPECT_TRUE(ini.contains("Mute=0"));
}

namespace {
// A global, because a Qt message handler is a plain function with no context to carry the list.
QStringList g_warnings;
void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_warnings << text;
}
}  // namespace

// Told on standard error; the old file stays.
TEST_F(WindowTest, AFailedWriteAtCloseIsToldOnStandardError) {
    const QByteArray before = "[Config]\r\nSavePosition=1\r\nSaveVolume=1\r\n";
    const QString file = dir.write(u"tovan.ini"_s, before);
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    auto w = Started();
    g_warnings.clear();
    // The handler is set only around the close and the previous one is restored, so warnings from
    // other tests are not caught.
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
    w->close();
    qInstallMessageHandler(previous);
    EXPECT_EQ(Ini(), before);
    const QString told = g_warnings.filter(u"tovan.ini"_s).value(0);
    // The warning is "tovan: ", the full path, ": ", then the reason.
    EXPECT_TRUE(told.startsWith(u"tovan: "_s + file + u": "_s)) << g_warnings.join(u'\n').toStdString();
}

// The end of the desktop session writes what the close would, and the
// player goes on: the session may yet be cancelled.
TEST_F(WindowTest, TheSessionsEndWritesWhatTheCloseWould) {
    // CommitData writes the position and the volume and rewrites the file, dropping the comment,
    // but leaves the window shown, not closing, with its status timer running.
    dir.write(u"tovan.ini"_s, "; a comment\r\n[Config]\r\nSavePosition=1\r\nSaveVolume=1\r\n");
    auto w = Started();
    w->move(150, 120);
    // Lets the move take effect before CommitData reads the position.
    QCoreApplication::processEvents();
    w->wmp->settings().setVolume(42);
    w->CommitData();
    const QByteArray ini = Ini();
    EXPECT_TRUE(ini.contains("Left=150")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("Top=120"));
    EXPECT_TRUE(ini.contains("Volume=42"));
    EXPECT_FALSE(ini.contains("; a comment"));
    EXPECT_FALSE(w->State.PlayerClosing);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->TimerStatus->isActive());
}

// '&' is doubled in the description item so the menu does not take it as a shortcut mark. Two
// values for Playing show as "old -> new", and a single comment shows as it is.
TEST_F(WindowTest, ChangedTextMenuAndNewChannelName) {
    auto w = Started();
    w->FShowChStatus = true;
    auto& s = *w->FChStatus;
    s.FNoData = false;
    s.FDescText = u"a&b"_s;
    s.FPlaying.SetValue(u"one"_s);
    s.FPlaying.SetValue(u"two"_s);
    s.FComment.SetValue(u"c"_s);
    w->PopupMenuChangeTextPopup();
    EXPECT_EQ(w->Action(u"ActionChangeTextDesc"_s)->text(), u"a&&b"_s);
    EXPECT_EQ(w->Action(u"ActionChangeTextPlaying"_s)->text(), u"one -> two"_s);
    EXPECT_EQ(w->Action(u"ActionChangeTextComment"_s)->text(), u"c"_s);
    s.FChName = u"New name"_s;
    // A finished status carrying a new channel name replaces FChName, and the title follows on a
    // later event.
    w->ChStatusFinished(&s);
    EXPECT_EQ(w->FChName, u"New name"_s);
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->windowTitle() == u"New name"_s; }));
}

// The relay serves a playlist pointing at an FLV stream and an info page with a status and a
// channel name. Once playing, the status fetch turns that name into the title. Bump and
// disconnect-exit each send exactly one admin command, and the exit stops playback and hides the
// window.
TEST_F(WindowTest, PlaysTheRelayStreamAndDisconnectsOnExit) {
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    const QString clip = FlvClip(u"lime"_s, 4);
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, clip, "video/x-flv", 200000);
    relay.SetReply(
        u"/pls/"_s + kId,
        {200, "audio/x-mpegurl", "[playlist]\r\nFile1=" + relay.Url(stream).toUtf8() + "\r\n", {}});
    relay.SetReply(
        u"/html/ja/tovaninfo.html?id="_s + kId,
        {200, "text/html", "<status value=\"RECEIVE\"/><chname value=\"Relay name\"/>", {}});
    // Turns on the channel status that the fetch from the info page depends on.
    dir.write(u"tovan.ini"_s, "[Config]\r\nShowChStatus=1\r\n");
    auto w = Started({relay.Url(u"/pls/"_s + kId), u"ch"_s});
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 20000));
    // Playing without status data fetches it; the relay's name becomes the caption.
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->windowTitle() == u"Relay name"_s; }));
    EXPECT_TRUE(w->LabelPlayStatus->text().startsWith(u"再生中"_s))
        << w->LabelPlayStatus->text().toStdString();
    w->Action(u"ActionChBump"_s)->trigger();
    w->Action(u"ActionChDisconectExit"_s)->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->wmp->playState(), wmppsStopped);
    EXPECT_EQ(relay.CountRequests(u"/admin?cmd=bump&id="_s + kId), 1);
    EXPECT_EQ(relay.CountRequests(u"/admin?cmd=stop&id="_s + kId), 1);
}

// Against a relay that never answers, bump returns within kHoldsNothingUpMs, and with CloseAndStop
// the close gives its stop command at most 3 s before cancelling.
TEST_F(WindowTest, CloseEndsSoonWhenTheRelayIsSilent) {
    FakeRelay silent;
    ASSERT_TRUE(silent.Start("127.0.0.2"));
    silent.SetSilent(true);
    dir.write(u"tovan.ini"_s, "[Config]\r\nCloseAndStop=1\r\n");
    const QString url = silent.Url(u"/pls/"_s + kId);
    auto w = Started({url, u"ch"_s});
    QElapsedTimer t;
    t.start();
    w->Action(u"ActionChBump"_s)->trigger();
    EXPECT_LT(t.elapsed(), kHoldsNothingUpMs);
    w->close();
    // The close gives the stop command its 3 s, then cancels.
    EXPECT_LT(t.elapsed(), 3000 + kHoldsNothingUpMs);
    EXPECT_FALSE(w->isVisible());
}

// trigger blocks while the real dialog runs, so a 10 ms poll inside the dialog's own event loop
// finds the modal box, reads the offered text, types 9 and clicks ButtonOK.
TEST_F(WindowTest, IntervalThroughTheInputBox) {
    auto w = Started();
    QString offered;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        // Stops at the first box it finds, so the dialog is answered only once.
        poll.stop();
        auto* edit = box->findChild<QLineEdit*>();
        offered = edit->text();
        edit->setText(u"9"_s);
        box->findChild<QPushButton*>(u"ButtonOK"_s)->click();
    });
    poll.start(10);
    w->Action(u"ActionConfigShowChStatusInterval"_s)->trigger();
    EXPECT_EQ(offered, u"5"_s);
    EXPECT_EQ(w->FShowChStatusInterval, 9);
    EXPECT_EQ(w->TimerChStatusUpdate->interval(), 9 * 60000);
}

// The file sets Ctrl+K for bump, and actions it leaves out keep their defaults, such as Esc for
// exit. Saving writes the defaults too. Loading reads the file again and replaces the shortcut.
TEST_F(WindowTest, KeysFromKeyConfigAndSavedBack) {
    dir.write(u"KeyConfig.ini"_s, "[KeyConfig]\r\nActionChBump=Ctrl+K\r\n");
    auto w = Started();
    EXPECT_EQ(w->Action(u"ActionChBump"_s)->shortcut(), QKeySequence(u"Ctrl+K"_s));
    EXPECT_EQ(w->Action(u"ActionFileExit"_s)->shortcut(), QKeySequence(u"Esc"_s));
    w->Action(u"ActionConfigSaveKeyConfig"_s)->trigger();
    const QByteArray saved = dir.read(u"KeyConfig.ini"_s);
    EXPECT_TRUE(saved.contains("ActionChBump=Ctrl+K")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("ActionFileExit=Esc")) << saved.toStdString();
    dir.write(u"KeyConfig.ini"_s, "[KeyConfig]\r\nActionChBump=Alt+B\r\n");
    w->Action(u"ActionConfigLoadKeyConfig"_s)->trigger();
    EXPECT_EQ(w->Action(u"ActionChBump"_s)->shortcut(), QKeySequence(u"Alt+B"_s));
}
