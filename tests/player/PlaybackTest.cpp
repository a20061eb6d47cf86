// Playback commands, volume, the status row and the automatic re-play of the
// player window, through the engine with clips and the relay in the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>

#include <functional>

#include "player/ufrmMain.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/FakeRelay.h"
#include "tests/player/support/StartedPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kId = u"00112233445566778899AABBCCDDEEFF"_s;

class PlaybackTest : public ::testing::Test {
protected:
    std::unique_ptr<TtovanMain> Started() { return StartedPlayer(dir.path()); }
    static bool WaitState(TtovanMain& w, int state, int ms = 15000) {
        return ProcessEventsUntil([&] { return w.wmp->playState() == state; }, ms);
    }
    void Pls(FakeRelay& relay, const QStringList& targets) {
        QByteArray body = "[playlist]\r\n";
        for (int i = 0; i < targets.size(); ++i)
            body +=
                "File" + QByteArray::number(i + 1) + "=" + relay.Url(targets[i]).toUtf8() + "\r\n";
        relay.SetReply(u"/pls/"_s + kId, {200, "audio/x-mpegurl", body, {}});
    }
    // Plays the relay's channel with automatic re-play; ticks of 20 ms and a
    // network time-out of 1 s stand for the program's 3 s and 30 s.
    std::unique_ptr<TtovanMain> Retrying(FakeRelay& relay, int max, int retryNextMs) {
        auto w = Started();
        w->FMaxAutoRePlayCount = max;
        w->TimerRetry->setInterval(20);
        w->FRetryNextMs = retryNextMs;
        EXPECT_TRUE(w->wmp->SetEngineProperty(u"network-timeout"_s, u"1"_s));
        w->OpenMedia(relay.Url(u"/pls/"_s + kId), u"ch"_s);
        return w;
    }
    // From the tick that makes the count k on, the attempts have the program's
    // own 30 s: the short time-out is for the attempts that are to fail, not
    // for the one that plays, which a loaded machine may open slowly.
    static void WholeTimeOutFrom(TtovanMain& w, int k) {
        QObject::connect(w.TimerRetry, &QTimer::timeout, w.TimerRetry, [&w, k] {
            if (w.FRetryCount == k) w.wmp->SetEngineProperty(u"network-timeout"_s, u"30"_s);
        });
    }
    // The series has run out: the stream has had its requests, and no timer runs.
    static bool RanOut(TtovanMain& w, FakeRelay& relay, const QString& stream, int requests) {
        return ProcessEventsUntil(
            [&] {
                return relay.CountRequests(stream) >= requests &&
                       w.wmp->playState() == wmppsStopped && !w.TimerRetry->isActive();
            },
            40000);
    }
    TestTempDir dir;
};

}  // namespace

TEST(PlayTime, Formats) {
    const std::pair<qint64, QString> rows[] = {
        {0, u"00:00"_s},       {59, u"00:59"_s},       {3599, u"59:59"_s},
        {3600, u"01:00:00"_s}, {90000, u"25:00:00"_s}, {-4, u"00:00"_s},
    };
    for (const auto& [s, text] : rows)
        EXPECT_EQ(FormatPlayTime(s), text) << s;
}

TEST(StatusRotation, TakesTheNextItemWithText) {
    std::array<QString, 8> t{u"s"_s, {}, u"author"_s, {}, {}, {}, u"comment"_s, {}};
    EXPECT_EQ(NextStatusItem(t, 0), 0);
    EXPECT_EQ(NextStatusItem(t, 1), 2);
    EXPECT_EQ(NextStatusItem(t, 3), 6);
    EXPECT_EQ(NextStatusItem(t, 7), 0);
    EXPECT_EQ(NextStatusItem({}, 5), 0);
}

TEST_F(PlaybackTest, VolumeSteps) {
    auto w = Started();
    struct Row {
        int delta;
        Qt::KeyboardModifiers mods;
        bool up;
        int from, to;
    };
    const Row rows[] = {
        {1, Qt::NoModifier, true, 50, 55},
        {1, Qt::ShiftModifier, true, 50, 51},
        {1, Qt::ControlModifier, false, 50, 45},
        {2, Qt::ShiftModifier | Qt::ControlModifier, true, 50, 51},
        {0, Qt::NoModifier, true, 50, 51},
        {2, Qt::NoModifier, false, 50, 40},
        {2, Qt::ControlModifier, true, 50, 55},
        {7, Qt::NoModifier, true, 50, 55},
        {1, Qt::NoModifier, true, 98, 100},
        {1, Qt::NoModifier, false, 2, 0},
    };
    for (const Row& r : rows) {
        w->FDefaultVolumeDelta = r.delta;
        w->wmp->settings().setVolume(r.from);
        w->SoundStep(r.up, r.mods);
        EXPECT_EQ(w->wmp->settings().volume(), r.to) << r.delta << " " << r.from;
        EXPECT_EQ(w->LabelVol->text(), QString::number(r.to));
    }
    // Muted, then up: out of mute, the tick cleared, the label shows the volume.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->LabelVol, &press);
    QApplication::sendEvent(w->LabelVol, &release);
    EXPECT_TRUE(w->Action(u"ActionSoundMute"_s)->isChecked());
    EXPECT_TRUE(w->wmp->settings().mute());
    EXPECT_EQ(w->LabelVol->text(), u"---"_s);
    w->FDefaultVolumeDelta = 1;
    w->wmp->settings().setVolume(20);
    w->SoundStep(true, Qt::NoModifier);
    EXPECT_FALSE(w->Action(u"ActionSoundMute"_s)->isChecked());
    EXPECT_FALSE(w->wmp->settings().mute());
    EXPECT_EQ(w->LabelVol->text(), u"25"_s);
}

TEST_F(PlaybackTest, ControlsAFileThroughTheEngine) {
    const QString clip = ColourClip(u"red"_s, 20);
    ASSERT_FALSE(clip.isEmpty());
    auto w = Started();
    w->TimerStatus->stop();  // its ticks are the test's own
    w->OpenMedia(clip, u"clip"_s);
    ASSERT_TRUE(WaitState(*w, wmppsPlaying));
    EXPECT_EQ(w->FDurationText, u"00:20"_s);
    EXPECT_EQ(w->SeekBar->maximum(), 20);
    QAction* startPause = w->Action(u"ActionPlayStartOrPause"_s);
    startPause->trigger();
    ASSERT_TRUE(WaitState(*w, wmppsPaused));
    startPause->trigger();
    ASSERT_TRUE(WaitState(*w, wmppsPlaying));
    w->Action(u"ActionPlayStop"_s)->trigger();
    EXPECT_EQ(w->wmp->playState(), wmppsStopped);
    // Start after a stop plays the same entry again.
    startPause->trigger();
    ASSERT_TRUE(WaitState(*w, wmppsPlaying));
    EXPECT_EQ(w->wmp->currentPlaylist(), QStringList{clip});

    auto& c = w->wmp->controls();
    w->Action(u"ActionPlayFastForward"_s)->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return c.currentPosition() >= 5; }));
    w->Action(u"ActionPlayRewind"_s)->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return c.currentPosition() < 4; }));
    w->SeekBar->setValue(12);
    EXPECT_TRUE(ProcessEventsUntil([&] { return c.currentPosition() >= 12; }));

    // The status tick: position text, the seek bar shown once per media, by
    // itself and so with no echo of a command the user never gave.
    w->activateWindow();
    ASSERT_TRUE(ProcessEventsUntil(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    w->ShowStatus(u"before the tick"_s);
    w->FStatusTick = 0;
    w->TimerStatusTimer();
    EXPECT_EQ(w->LabelPlayStatus->property("fullText").toString(), u"before the tick"_s);
    EXPECT_TRUE(w->LabelDuration->text().endsWith(u" / 00:20"_s))
        << w->LabelDuration->text().toStdString();
    EXPECT_TRUE(w->LabelDuration->text().startsWith(u" 00:1"_s));
    EXPECT_TRUE(w->FSeekBarAutoShown);
    EXPECT_TRUE(w->Action(u"ActionVisualShowSeekBar"_s)->isChecked());
    EXPECT_FALSE(w->SeekBar->isHidden());
    w->Action(u"ActionVisualShowSeekBar"_s)->setChecked(false);
    w->TimerStatusTimer();
    EXPECT_FALSE(w->Action(u"ActionVisualShowSeekBar"_s)->isChecked());
    // Loop and shuffle follow their ticks.
    w->Action(u"ActionPlayModeLoop"_s)->trigger();
    EXPECT_TRUE(w->wmp->settings().getMode(u"loop"_s));
    w->wmp->settings().setMode(u"loop"_s, false);
    w->TimerStatusTimer();
    EXPECT_TRUE(w->wmp->settings().getMode(u"loop"_s));
}

TEST_F(PlaybackTest, LiveRelayStreamHasNoDurationAndNoNext) {
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    // As a relay sends it: no duration in the header.
    const QString clip = dir.path() + u"/live.flv"_s;
    ASSERT_TRUE(
        MakeClip(clip, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=lime:s=160x120:r=25:d=120"_s,
                        u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s,
                        u"yuv420p"_s, u"-flvflags"_s, u"no_duration_filesize"_s}));
    relay.SetStream(u"/stream/a.flv"_s, clip, "video/x-flv", 20000);
    relay.SetStream(u"/stream/b.flv"_s, clip, "video/x-flv", 100000);
    Pls(relay, {u"/stream/a.flv"_s, u"/stream/b.flv"_s});
    auto w = Started();
    w->OpenMedia(relay.Url(u"/pls/"_s + kId), u"ch"_s);
    ASSERT_TRUE(WaitState(*w, wmppsPlaying, 20000));
    EXPECT_TRUE(w->FDurationText.isEmpty());
    EXPECT_EQ(w->SeekBar->maximum(), 0);
    w->TimerStatusTimer();
    EXPECT_FALSE(w->LabelDuration->text().contains(u'/'));
    EXPECT_FALSE(w->FSeekBarAutoShown);
    ASSERT_TRUE(w->wmp->controls().isAvailable(u"Next"_s));
    w->Action(u"ActionPlayNext"_s)->trigger();
    EXPECT_EQ(w->wmp->currentPlaylistIndex(), 0);
    // The rotation starts with the play information, then the relay's title is skipped.
    EXPECT_EQ(w->FStatusIndex, 0);
    w->RotateStatusLine();
    EXPECT_TRUE(w->LabelPlayStatus->text().startsWith(u"再生中"_s));
    EXPECT_EQ(w->FStatusIndex, 1);
}

// The relay fails the stream's first k requests; the window plays it again.
TEST_F(PlaybackTest, RePlayAfterMediaErrors) {
    using F = FakeRelay::Failure;
    struct Row {
        F kind;
        int max, failures;
        int requests;  // of the stream in all
        bool plays;
    };
    const Row rows[] = {
        {F::NotFound, 10, 2, 3, true}, {F::NotFound, 0, 1, 1, false}, {F::NotFound, 1, 5, 2, false},
        {F::Refused, 10, 2, 3, true},  {F::Refused, 1, 5, 2, false},  {F::Stalled, 10, 2, 3, true},
        {F::Stalled, 1, 5, 2, false},  {F::Garbage, 10, 2, 3, true},  {F::Garbage, 1, 5, 2, false},
    };
    const QString clip = FlvClip(u"blue"_s, 6);
    for (const Row& r : rows) {
        const std::string row = std::to_string(int(r.kind)) + " (" + std::to_string(r.max) + "," +
                                std::to_string(r.failures) + ")";
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        const QString stream = u"/stream/"_s + kId + u".flv"_s;
        Pls(relay, {stream});
        // Noise counts as a slow start until past what opens any stream (8 MiB):
        // it comes fast, and the series waits for attempts that take seconds.
        const bool noise = r.kind == F::Garbage;
        relay.SetStream(stream, clip, "video/x-flv", noise ? 8000000 : 100000);
        relay.SetFailures(stream, r.kind, r.failures);
        auto w = Retrying(relay, r.max, noise ? 2000 : 150);
        if (r.plays) {
            WholeTimeOutFrom(*w, r.failures);
            EXPECT_TRUE(WaitState(*w, wmppsPlaying, 40000)) << row;
            EXPECT_EQ(w->FRetryCount, 0) << row;
        } else {
            // No request comes after the series.
            EXPECT_TRUE(RanOut(*w, relay, stream, r.requests)) << row;
            ProcessEventsUntil([] { return false; }, 400);
            EXPECT_EQ(w->FRetryCount, r.max) << row;
            EXPECT_NE(w->wmp->playState(), wmppsPlaying) << row;
        }
        EXPECT_EQ(relay.CountRequests(stream), r.requests) << row;
        if (r.max == 1) {
            // A series ran out; a new open is re-played again.
            relay.SetFailures(stream, r.kind, 1);
            WholeTimeOutFrom(*w, 1);
            w->OpenMedia(relay.Url(u"/pls/"_s + kId), u"ch"_s);
            EXPECT_TRUE(WaitState(*w, wmppsPlaying, 40000)) << row;
            EXPECT_EQ(relay.CountRequests(stream), r.requests + 2) << row;
        }
    }
}

// An attempt that waits out the whole time-out spans many retry ticks, as the
// program's own 3 s ticks do in its 30 s time-out; only the attempts the ticks
// start count towards the series.
TEST_F(PlaybackTest, RePlayCountsAttemptsNotTicks) {
    const QString clip = FlvClip(u"green"_s, 6);
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    struct Row {
        int max, failures;
        int requests;  // of the stream in all
        bool plays;
    };
    const Row rows[] = {{10, 2, 3, true}, {3, 1000, 4, false}};
    for (const Row& r : rows) {
        const std::string row = std::to_string(r.max) + "," + std::to_string(r.failures);
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        Pls(relay, {stream});
        relay.SetStream(stream, clip, "video/x-flv", 100000);
        relay.SetFailures(stream, FakeRelay::Failure::Stalled, r.failures);
        // About twenty ticks to a time-out.
        auto w = Retrying(relay, r.max, 50);
        if (r.plays) {
            WholeTimeOutFrom(*w, r.failures);
            EXPECT_TRUE(WaitState(*w, wmppsPlaying, 40000)) << row;
            EXPECT_EQ(w->FRetryCount, 0) << row;
        } else {
            EXPECT_TRUE(RanOut(*w, relay, stream, r.requests))
                << row << ": " << relay.CountRequests(stream) << " requests";
            // Longer than a tick and a time-out: nothing more is asked for.
            ProcessEventsUntil([] { return false; }, 1500);
            EXPECT_EQ(w->FRetryCount, r.max) << row;
            EXPECT_FALSE(w->TimerRetry->isActive()) << row;
        }
        EXPECT_EQ(relay.CountRequests(stream), r.requests) << row;
    }
}

// A retry tick finds the list still being fetched, and the list then has
// nothing to play: that attempt counted once, the series ends there.
TEST_F(PlaybackTest, AListWithNothingToPlayEndsTheRePlaySeries) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    const QString pls = u"/pls/"_s + kId;
    const QString clip = FlvClip(u"blue"_s, 6);
    const std::pair<const char*, QByteArray> rows[] = {
        {"empty", "[playlist]\r\nNumberOfEntries=0\r\n"},
        {"local files only", "[playlist]\r\nFile1=" + QUrl::fromLocalFile(clip).toEncoded() +
                                 "\r\nNumberOfEntries=1\r\n"},
    };
    for (const auto& [what, nothing] : rows) {
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        relay.SetStream(stream, clip, "video/x-flv", 100000);
        relay.Hold(pls);
        relay.SetReply(pls, {404, "text/plain", "not found", {}});
        relay.Release(pls);
        auto w = Retrying(relay, 3, 50);
        QSignalSpy ticks(w->TimerRetry, &QTimer::timeout);
        // The second fetch is held while a tick finds it still opening.
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return relay.CountRequests(pls) == 2 && ticks.count() >= 2; }, 20000))
            << what;
        relay.SetReply(pls, {200, "audio/x-mpegurl", nothing, {}});
        relay.Unhold(pls);
        // Nothing is armed that could ask for the list again.
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return w->wmp->playState() == wmppsStopped && !w->TimerRetry->isActive(); },
            20000))
            << what << ": " << w->wmp->status().toStdString();
        EXPECT_EQ(w->wmp->status(), u"エラー: プレイリストに再生できる項目がありません"_s) << what;
        EXPECT_EQ(w->FRetryCount, 1) << what;
        EXPECT_EQ(relay.CountRequests(pls), 2) << what;
    }
}

// Files served with their length, with ranges (the engine can seek in them)
// or without: each that ends goes on to the next, and the end of the list is
// a stop, with no re-play.
TEST_F(PlaybackTest, AListOfFilesOverHttpPlaysThrough) {
    for (const bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "with ranges" : "without ranges");
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        const QString a = u"/files/a.flv"_s, b = u"/files/b.flv"_s;
        relay.SetFile(a, FlvClip(u"red"_s, 2), "video/x-flv", ranges);
        relay.SetFile(b, FlvClip(u"blue"_s, 2), "video/x-flv", ranges);
        Pls(relay, {a, b});
        auto w = Started();
        // A re-play would come at once.
        w->TimerRetry->setInterval(20);
        w->FRetryNextMs = 20;
        QSignalSpy ticks(w->TimerRetry, &QTimer::timeout);
        w->OpenMedia(relay.Url(u"/pls/"_s + kId), u"ch"_s);
        ASSERT_TRUE(WaitState(*w, wmppsPlaying, 20000)) << w->wmp->status().toStdString();
        if (ranges) {
            EXPECT_EQ(w->FDurationText, u"00:02"_s);
            EXPECT_TRUE(w->wmp->controls().isAvailable(u"CurrentPosition"_s));
        }
        EXPECT_TRUE(ProcessEventsUntil(
            [&] {
                return w->wmp->currentPlaylistIndex() == 1 && w->wmp->playState() == wmppsPlaying;
            },
            20000))
            << w->wmp->status().toStdString();
        EXPECT_GE(relay.CountRequests(b), 1);
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return w->wmp->playState() == wmppsStopped && w->wmp->status() == u"停止"_s; },
            20000))
            << w->wmp->status().toStdString();
        EXPECT_EQ(ticks.count(), 0);
        EXPECT_FALSE(w->TimerRetry->isActive());
    }
}

// A list refused for what it is (too large, HLS, nothing to play) is no
// failure of a stream: it is fetched once and starts no re-play series, and
// met in the middle of one it ends it.
TEST_F(PlaybackTest, AListRefusedForWhatItIsIsFetchedOnceAndNotPlayedAgain) {
    const QString list = u"/refused.m3u"_s;
    QByteArray huge = "#EXTM3U\n";
    huge.reserve(20 * 1024 * 1024 + 64);
    while (huge.size() < 20 * 1024 * 1024)
        huge += "#EXTINF:-1,a\n";
    const QString tooLarge = u"エラー: プレイリストが大きすぎます"_s;
    const struct Row {
        const char* what;
        QByteArray body;
        QString told;
    } rows[] = {
        {"too large", huge, tooLarge},
        {"HLS", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n",
         u"エラー: 対応していない形式です"_s},
        {"nothing to play", "#EXTM3U\n", u"エラー: プレイリストに再生できる項目がありません"_s},
    };
    for (const Row& r : rows) {
        // Refused at once, or on the re-play of a first answer that failed.
        for (const int failures : {0, 1}) {
            SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(failures) + " failure(s)");
            FakeRelay relay;
            ASSERT_TRUE(relay.Start());
            relay.SetReply(list, {200, "audio/x-mpegurl", r.body, {}});
            relay.SetFailures(list, FakeRelay::Failure::NotFound, failures);
            auto w = Started();
            w->TimerRetry->setInterval(20);
            w->FRetryNextMs = 50;
            w->OpenMedia(relay.Url(list), u"list"_s);
            // Refused with no series armed: nothing asks for the list again.
            EXPECT_TRUE(ProcessEventsUntil(
                [&] { return w->wmp->status() == r.told && !w->TimerRetry->isActive(); }, 20000))
                << w->wmp->status().toStdString();
            EXPECT_EQ(relay.CountRequests(list), failures + 1);
            EXPECT_EQ(w->wmp->playState(), wmppsStopped);
        }
    }
    // A list file over the size limit says so too.
    auto w = Started();
    w->OpenMedia(dir.write(u"big.m3u"_s, huge), u"big.m3u"_s);
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->wmp->playState() == wmppsStopped; }, 20000));
    EXPECT_EQ(w->wmp->status(), tooLarge);
    EXPECT_FALSE(w->TimerRetry->isActive());
}

TEST_F(PlaybackTest, RelayCuttingTheStreamIsPlayedAgain) {
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    const QString stream = u"/stream/cut.flv"_s;
    relay.SetStream(stream, FlvClip(u"yellow"_s, 2), "video/x-flv", 400000, true);
    Pls(relay, {stream});
    auto w = Started();
    w->TimerRetry->setInterval(20);
    w->FRetryNextMs = 150;
    w->OpenMedia(relay.Url(u"/pls/"_s + kId), u"ch"_s);
    ASSERT_TRUE(WaitState(*w, wmppsPlaying, 20000));
    EXPECT_TRUE(ProcessEventsUntil([&] { return relay.CountRequests(stream) >= 2; }, 20000));
    EXPECT_TRUE(WaitState(*w, wmppsPlaying, 20000));
}

// An open asked while a list is still being fetched waits for that fetch to
// end and is fetched at once after it; of several, only the latest one.
TEST_F(PlaybackTest, AnOpenDuringAListFetchIsFetchedRightAfterIt) {
    const QString clip = FlvClip(u"blue"_s, 6);
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    const QString pls = u"/pls/"_s + kId;
    const QString other = u"/pls/FFEEDDCCBBAA99887766554433221100"_s;
    struct Row {
        const char* what;
        std::function<void(FakeRelay&, TtovanMain&)> ask;
        int plsRequests, otherRequests;  // in all, once the open asked is fetched
    };
    const Row rows[] = {
        {"stop, then start",
         [](FakeRelay&, TtovanMain& w) {
             w.Action(u"ActionPlayStop"_s)->trigger();
             w.Action(u"ActionPlayStartOrPause"_s)->trigger();
         },
         2, 0},
        {"the same list opened again",
         [&](FakeRelay& relay, TtovanMain& w) { w.OpenMedia(relay.Url(pls), u"ch"_s); }, 2, 0},
        {"another list, then the first again",
         [&](FakeRelay& relay, TtovanMain& w) {
             w.OpenMedia(relay.Url(other), u"other"_s);
             w.OpenMedia(relay.Url(pls), u"ch"_s);
         },
         2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        relay.SetStream(stream, clip, "video/x-flv", 100000);
        Pls(relay, {stream});
        relay.Hold(pls);
        auto w = Started();
        w->OpenMedia(relay.Url(pls), u"ch"_s);
        ASSERT_TRUE(ProcessEventsUntil([&] { return relay.CountRequests(pls) == 1; }));
        r.ask(relay, *w);
        EXPECT_TRUE(ProcessEventsUntil([&] { return relay.CountRequests(pls) == r.plsRequests; },
                                       kHoldsNothingUpMs))
            << relay.CountRequests(pls) << " requests; " << w->wmp->status().toStdString();
        relay.Unhold(pls);
        EXPECT_TRUE(WaitState(*w, wmppsPlaying, 20000)) << w->wmp->status().toStdString();
        EXPECT_EQ(relay.CountRequests(pls), r.plsRequests);
        EXPECT_EQ(relay.CountRequests(other), r.otherRequests);
    }
}

// Another open (by the box, paste or a drop), Stop and the close leave a list
// still being fetched at once: the server sees its connection closed, whether
// the answer is held or trickles in a byte a second.
TEST_F(PlaybackTest, EveryOpenStopAndTheCloseEndAListFetchAtOnce) {
    const QString clip = FlvClip(u"blue"_s, 6);
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    const QString list = u"/slow.m3u"_s;
    QByteArray noise = "#EXTM3U\n";
    while (noise.size() < 4096)
        noise += "#EXTINF:-1,noise\n";
    const QString trickled = dir.write(u"slow.txt"_s, noise);
    const struct Leave {
        const char* what;
        std::function<void(FakeRelay&, TtovanMain&)> leave;
    } leaves[] = {
        {"another open",
         [&](FakeRelay& relay, TtovanMain& w) { w.OpenMedia(relay.Url(stream), u"s"_s); }},
        {"paste",
         [&](FakeRelay& relay, TtovanMain& w) {
             QGuiApplication::clipboard()->setText(relay.Url(stream));
             w.Action(u"ActionFilePasteOpen"_s)->trigger();
         }},
        {"a drop", [&](FakeRelay&, TtovanMain& w) { w.JvDragDropDrop({clip}, false); }},
        {"stop", [](FakeRelay&, TtovanMain& w) { w.Action(u"ActionPlayStop"_s)->trigger(); }},
        {"the close", [](FakeRelay&, TtovanMain& w) { w.close(); }},
    };
    for (const bool trickles : {false, true}) {
        for (const Leave& l : leaves) {
            SCOPED_TRACE(std::string(l.what) + (trickles ? ", trickling" : ", held"));
            FakeRelay relay;
            ASSERT_TRUE(relay.Start());
            relay.SetStream(stream, clip, "video/x-flv", 100000);
            if (trickles) {
                relay.SetStream(list, trickled, "audio/x-mpegurl", 1);
            } else {
                relay.SetReply(list, {200, "audio/x-mpegurl", relay.Url(stream).toUtf8(), {}});
                relay.Hold(list);
            }
            auto w = Started();
            w->OpenMedia(relay.Url(list), u"list"_s);
            ASSERT_TRUE(ProcessEventsUntil([&] { return relay.OpenConnections(list) == 1; }));
            l.leave(relay, *w);
            // Far below the list's read time-out (10 s) and request limit (120 s).
            EXPECT_TRUE(ProcessEventsUntil([&] { return relay.OpenConnections(list) == 0; },
                                           kHoldsNothingUpMs));
            EXPECT_EQ(relay.CountRequests(list), 1);
        }
    }
}

// A Stop, or another medium opened, ends a re-play series wherever it is:
// while an attempt opens or while the next one is waited for.
TEST_F(PlaybackTest, StopAndAnotherOpenEndTheRePlaySeries) {
    const QString clip = FlvClip(u"blue"_s, 6);
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    const QString held = u"/pls/FFEEDDCCBBAA99887766554433221100"_s;
    struct Row {
        const char* what;
        int retryNextMs;
        bool opening;  // the series is stopped while an attempt opens
        bool stop;     // by Stop, else by opening another medium
    };
    const Row rows[] = {
        {"stop while an attempt opens", 150, true, true},
        {"stop between attempts", 3000, false, true},
        {"another open while an attempt opens", 150, true, false},
        {"another open between attempts", 3000, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        Pls(relay, {stream});
        relay.SetStream(stream, clip, "video/x-flv", 100000);
        relay.SetFailures(stream, FakeRelay::Failure::Stalled, 1000);
        relay.Hold(held);
        auto w = Retrying(relay, 10, r.retryNextMs);
        // In the series: the first attempt failed, and a retry has asked the
        // relay or waits for its turn.
        ASSERT_TRUE(ProcessEventsUntil(
            [&] {
                const bool opening = w->wmp->playState() == wmppsBuffering;
                return w->FRetryCount >= 1 && w->TimerRetry->isActive() && opening == r.opening &&
                       relay.CountRequests(stream) == w->FRetryCount + 1;
            },
            20000));
        if (r.stop) {
            QAction* stop = w->Action(u"ActionPlayStop"_s);
            EXPECT_TRUE(stop->isEnabled());
            stop->trigger();
            EXPECT_EQ(w->wmp->playState(), wmppsStopped);
        } else {
            // The held list is no media error within the wait below.
            ASSERT_TRUE(w->wmp->SetEngineProperty(u"network-timeout"_s, u"30"_s));
            w->OpenMedia(relay.Url(held), u"other"_s);
        }
        EXPECT_FALSE(w->TimerRetry->isActive());
        const int asked = relay.CountRequests(stream);
        // Longer than a tick and a time-out: nothing more is asked for.
        ProcessEventsUntil([] { return false; }, 1500);
        EXPECT_FALSE(w->TimerRetry->isActive());
        EXPECT_EQ(relay.CountRequests(stream), asked);
        if (r.stop) {
            EXPECT_EQ(w->wmp->playState(), wmppsStopped);
            EXPECT_FALSE(w->Action(u"ActionPlayStop"_s)->isEnabled());
        }
    }
}

// A stream that trickles in brings bytes all the time: its open still ends at
// its own bound, and the re-play goes on. A list that trickles in is read by
// the player, whose bytes are no stream's progress: it ends at the time-out.
TEST_F(PlaybackTest, AnOpenThatNeverPlaysEndsAtItsBound) {
    QByteArray list = "#EXTM3U\n";
    while (list.size() < 4096)
        list += "#EXTINF:-1,noise\n";
    const struct Row {
        const char* what;
        QString file;
        QByteArray type;
        int atLeastMs;
        int requests;  // the look and the engine, then the re-play's
    } rows[] = {
        {"a stream", FlvClip(u"blue"_s, 6), "video/x-flv", 4000, 3},
        {"a list", dir.write(u"list.txt"_s, list), "audio/x-mpegurl", 1000, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        const QString target = u"/live"_s;
        relay.SetStream(target, r.file, r.type, 4);
        auto w = Started();
        w->FMaxAutoRePlayCount = 1;
        w->TimerRetry->setInterval(20);
        // A bound of four times a 1 s time-out.
        ASSERT_TRUE(w->wmp->SetEngineProperty(u"network-timeout"_s, u"1"_s));
        w->wmp->SetOpenBoundFloor(0);
        QElapsedTimer open;
        open.start();
        w->OpenMedia(relay.Url(target), u"live"_s);
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return w->wmp->status().startsWith(u"エラー"_s); }, 30000))
            << w->wmp->status().toStdString();
        EXPECT_GE(open.elapsed(), r.atLeastMs);
        EXPECT_EQ(w->wmp->status(), u"エラー: タイムアウトしました"_s);
        // The series' one attempt ends the same way, and then nothing is asked.
        EXPECT_TRUE(ProcessEventsUntil(
            [&] {
                return relay.CountRequests(target) == r.requests &&
                       w->wmp->playState() == wmppsStopped && !w->TimerRetry->isActive() &&
                       w->FRetryCount == 1;
            },
            30000))
            << w->wmp->status().toStdString();
        EXPECT_EQ(relay.CountRequests(target), r.requests);
    }
}

// Dropping several files or a folder opens them as any other open does: the
// series of what played before ends, and theirs starts with the full count.
TEST_F(PlaybackTest, ADropEndsTheRePlaySeries) {
    const QString clip = ColourClip(u"green"_s, 3);
    ASSERT_FALSE(clip.isEmpty());
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    const QString folder = dir.path() + u"/media"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(clip, folder + u"/one.mp4"_s));
    ASSERT_TRUE(QFile::copy(clip, folder + u"/two.mp4"_s));
    const std::pair<const char*, QStringList> rows[] = {
        {"a folder", {folder}},
        {"two files", {folder + u"/one.mp4"_s, folder + u"/two.mp4"_s}},
    };
    for (const auto& [what, names] : rows) {
        SCOPED_TRACE(what);
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        Pls(relay, {stream});
        relay.SetFailures(stream, FakeRelay::Failure::NotFound, 1000);
        auto w = Retrying(relay, 10, 3000);
        // Between attempts, with one of them counted.
        ASSERT_TRUE(ProcessEventsUntil(
            [&] {
                return w->FRetryCount >= 1 && w->TimerRetry->isActive() &&
                       w->wmp->playState() == wmppsStopped;
            },
            20000));
        w->JvDragDropDrop(names, false);
        EXPECT_FALSE(w->TimerRetry->isActive());
        EXPECT_EQ(w->FRetryCount, 0);
        const int asked = relay.CountRequests(stream);
        EXPECT_TRUE(WaitState(*w, wmppsPlaying));
        EXPECT_EQ(w->wmp->currentPlaylist().size(), 2);
        EXPECT_EQ(relay.CountRequests(stream), asked);
    }
}

namespace {

// Waits until cond holds without letting the window take the engine's
// events, which stay queued meanwhile.
bool HeldBack(const std::function<bool()>& cond, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(2);
    }
    return true;
}

}  // namespace

// The engine runs beside the window: what it reported of the entry before a
// Stop reaches the window after it, and changes nothing.
TEST_F(PlaybackTest, WhatTheEngineToldBeforeAStopIsLeftAfterIt) {
    const QString a = ColourClip(u"red"_s, 1), b = ColourClip(u"blue"_s, 1);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString list = dir.write(u"two.m3u"_s, (a + u'\n' + b + u'\n').toUtf8());
    const QString missing = u"/stream/missing.flv"_s;
    struct Row {
        const char* what;
        std::function<void(FakeRelay&, TtovanMain&)> open;
        // Until the engine has queued what the window is to leave.
        std::function<bool(FakeRelay&, TtovanMain&)> queued;
    };
    const auto path = [](TtovanMain& w) { return w.wmp->EngineProperty(u"path"_s); };
    const Row rows[] = {
        {"an error",
         [&](FakeRelay& relay, TtovanMain& w) {
             // Asked, and answered only once the window no longer looks.
             relay.Hold(missing);
             w.OpenMedia(relay.Url(missing), u"ch"_s);
             ASSERT_TRUE(ProcessEventsUntil([&] { return relay.CountRequests(missing) == 1; }));
             relay.Release(missing);
         },
         [&](FakeRelay&, TtovanMain& w) { return path(w).isEmpty(); }},
        {"the end of an entry with another after it",
         [&](FakeRelay&, TtovanMain& w) {
             w.OpenMedia(list, u"two.m3u"_s);
             ASSERT_TRUE(WaitState(w, wmppsPlaying));
         },
         [&](FakeRelay&, TtovanMain& w) { return path(w).isEmpty(); }},
        {"the start of an entry", [&](FakeRelay&, TtovanMain& w) { w.OpenMedia(a, u"a"_s); },
         [&](FakeRelay&, TtovanMain& w) { return !path(w).isEmpty(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        auto w = Started();
        w->TimerRetry->setInterval(20);
        w->FRetryNextMs = 20;
        r.open(relay, *w);
        ASSERT_TRUE(HeldBack([&] { return r.queued(relay, *w); }));
        const int asked = relay.CountRequests(missing);
        w->Action(u"ActionPlayStop"_s)->trigger();
        ASSERT_EQ(w->wmp->playState(), wmppsStopped);
        // The engine's wake-up is waiting in the window's queue.
        QCoreApplication::sendPostedEvents(w->wmp, QEvent::MetaCall);
        EXPECT_EQ(w->wmp->playState(), wmppsStopped);
        EXPECT_FALSE(w->TimerRetry->isActive());
        // Until the engine is idle, and all it said taken.
        EXPECT_TRUE(ProcessEventsUntil([&] { return path(*w).isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(w->wmp->playState(), wmppsStopped);
        EXPECT_EQ(w->wmp->status(), u"停止"_s);
        EXPECT_FALSE(w->TimerRetry->isActive());
        EXPECT_LE(w->wmp->currentPlaylistIndex(), 0);
        EXPECT_EQ(relay.CountRequests(missing), asked);
    }
}

// Play by hand is a start of playing: when it fails, a series of its own
// follows with the whole count, whatever the stopped one had used.
TEST_F(PlaybackTest, PlayByHandAfterStopStartsASeriesOfItsOwn) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    struct Row {
        const char* what;
        int max;
        bool ranOut;  // the series before used its whole count, else it is stopped after one
    };
    const Row rows[] = {{"stopped in a series", 3, false}, {"after a series ran out", 2, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeRelay relay;
        ASSERT_TRUE(relay.Start());
        Pls(relay, {stream});
        relay.SetFailures(stream, FakeRelay::Failure::NotFound, 1000);
        auto w = Retrying(relay, r.max, 150);
        if (r.ranOut) {
            ASSERT_TRUE(RanOut(*w, relay, stream, r.max + 1));
            ASSERT_EQ(w->FRetryCount, r.max);
        } else {
            ASSERT_TRUE(ProcessEventsUntil(
                [&] {
                    return w->FRetryCount == 1 && w->TimerRetry->isActive() &&
                           w->wmp->playState() == wmppsStopped;
                },
                20000));
            w->Action(u"ActionPlayStop"_s)->trigger();
        }
        const int asked = relay.CountRequests(stream);
        w->Action(u"ActionPlayStartOrPause"_s)->trigger();
        // The attempt by hand, then the series' own.
        EXPECT_TRUE(RanOut(*w, relay, stream, asked + 1 + r.max))
            << relay.CountRequests(stream) - asked << " requests";
        ProcessEventsUntil([] { return false; }, 400);
        EXPECT_EQ(relay.CountRequests(stream), asked + 1 + r.max);
        EXPECT_EQ(w->FRetryCount, r.max);
    }
}

// A machine without a sound device (or whose sound server is not running):
// the engine goes on without sound, the user is told once, and each entry
// ends as an entry does, so the list moves on.
TEST_F(PlaybackTest, WithoutSoundOutputAListPlaysThroughAndSaysSoOnce) {
    // Both with sound.
    const QString a = FlvClip(u"red"_s, 2), b = FlvClip(u"blue"_s, 2);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString list = dir.write(u"two.m3u"_s, (a + u'\n' + b + u'\n').toUtf8());
    TtovanOptions o;
    o.ProgramDir = dir.path();
    o.AudioOutput = u"alsa"_s;
    int told = 0;
    QString shown;
    auto w = StartedPlayer(o, [&](TtovanMain& w) {
        // A device no machine has.
        ASSERT_TRUE(w.wmp->SetEngineProperty(u"audio-device"_s, u"alsa/tovan-no-such-device"_s));
        w.TimerRetry->setInterval(20);
        w.FRetryNextMs = 20;
        auto tell = w.wmp->OnNoSoundOutput;
        ASSERT_TRUE(tell);
        w.wmp->OnNoSoundOutput = [&w, &told, &shown, tell] {
            ++told;
            tell();
            shown = w.LabelPlayStatus->property("fullText").toString();
        };
    });
    QSignalSpy ticks(w->TimerRetry, &QTimer::timeout);
    w->OpenMedia(list, u"two.m3u"_s);
    ASSERT_TRUE(WaitState(*w, wmppsPlaying)) << w->wmp->status().toStdString();
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return w->wmp->currentPlaylistIndex() == 1 && w->wmp->playState() == wmppsPlaying; },
        20000))
        << w->wmp->status().toStdString();
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return w->wmp->playState() == wmppsStopped && w->wmp->status() == u"停止"_s; },
        20000))
        << w->wmp->status().toStdString();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(shown, u"音声を出力できないため、音声なしで再生します"_s);
    EXPECT_EQ(ticks.count(), 0);
}
