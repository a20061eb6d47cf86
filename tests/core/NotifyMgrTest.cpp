/*
 * Tests the notification manager, covering channel batching, the notice queue, balloons in the
 * tray or the manager's own window, sound playback, speech and tray setup. The fixture's Mgr()
 * builds the manager on first use and hands it fakes for the tray, balloon window, two sound
 * players, speech engine and main window. All the fakes append lines to one shared Log. Host and
 * device callbacks read fixture fields at call time, while trayAvailable is read only when the
 * manager is built. Tests drive timers by calling their handlers directly and read each step back
 * with log.Take(); to build a fresh manager they reset mgr.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZelkCommonFixture.h"

#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/uzelkCommon.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNotifyMgr.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Take joins the events with newlines and empties the list, so each check sees only what happened
// since the previous Take.
struct Log {
    QStringList events;
    QString Take() {
        const QString all = events.join(u'\n');
        events.clear();
        return all;
    }
};

// Hint, active, click-restore and visibility are kept as fields for the tests to read. Hiding or
// showing the application and balloon calls are logged.
class FakeTray : public TzelkTrayIcon {
public:
    explicit FakeTray(Log& log) : log_(log) {}
    bool IsAvailable() const override { return available; }
    void SetHint(const QString& h) override { hint = h; }
    void SetActive(bool a) override { active = a; }
    bool Active() const override { return active; }
    void SetClickRestores(bool on) override { clickRestores = on; }
    void HideApplication() override {
        appVisible = false;
        log_.events << u"tray hide app"_s;
    }
    void ShowApplication() override {
        appVisible = true;
        log_.events << u"tray show app"_s;
    }
    bool ApplicationVisible() const override { return appVisible; }
    void ShowBalloon(const QString& title, const QString& text, TzelkNotifyKind kind,
                     int ms) override {
        // The notice kind is logged as its integer value, after the title and text.
        log_.events << u"tray balloon %1|%2|%3|%4"_s.arg(title, text).arg(int(kind)).arg(ms);
    }
    void HideBalloon() override { log_.events << u"tray hide"_s; }

    bool available = true, active = false, appVisible = true, clickRestores = false;
    QString hint;

private:
    Log& log_;
};

// The work area spans x 100 to 900 and y 50 to 650. The corner anchors in the own-balloon tests
// come from these edges.
class FakeBalloon : public TzelkBalloonWindow {
public:
    explicit FakeBalloon(Log& log) : log_(log) {}
    // The same (100, 50, 800×600) rectangle is returned on every call.
    QRect WorkArea() const override { return QRect(100, 50, 800, 600); }
    void Show(QPoint p, const QString& title, const QString& text, TzelkNotifyKind kind, int ms,
              bool ownSound) override {
        log_.events << u"window %1,%2 %3|%4|%5|%6|%7"_s.arg(p.x())
                           .arg(p.y())
                           .arg(title, text)
                           .arg(int(kind))
                           .arg(ms)
                           .arg(ownSound ? u"sound"_s : u"quiet"_s);
    }
    void Cancel() override { log_.events << u"window cancel"_s; }

private:
    Log& log_;
};

class FakeSound : public TzelkSoundPlayer {
public:
    FakeSound(Log& log, QString name) : log_(log), name_(std::move(name)) {}
    // Every request is recorded in played, even when canPlay is false and nothing starts. With
    // finishAtOnce, OnFinished runs inside Play, re-entering the manager before Play returns.
    bool Play(const QString& file) override {
        log_.events << name_ + u" play "_s + file;
        played << file;
        if (!canPlay) return false;
        playing = true;
        if (finishAtOnce) Finish();
        return true;
    }
    // Stop is logged only when a file is in progress, so destruction tests see "ch stop" only if
    // something was playing.
    void Stop() override {
        if (playing) log_.events << name_ + u" stop"_s;
        playing = false;
    }
    // Simulates the end of a file by calling the callback the manager installed, if any.
    void Finish() {
        playing = false;
        if (OnFinished) OnFinished();
    }

    bool canPlay = true, finishAtOnce = false, playing = false;
    QStringList played;

private:
    Log& log_;
    QString name_;
};

class FakeSpeech : public TzelkSpeech {
public:
    explicit FakeSpeech(Log& log) : log_(log) {}
    void SetSpeed(int speed) override { log_.events << u"speed %1"_s.arg(speed); }
    // When fail is set, Speak throws, to check that the manager survives a broken engine.
    void Speak(const QString& text) override {
        if (fail) throw std::runtime_error("engine gone");
        log_.events << u"say "_s + text;
    }
    void Stop() override { log_.events << u"hush"_s; }
    bool fail = false;

private:
    Log& log_;
};

class FakeWindow : public TzelkNotifyMainWindow {
public:
    explicit FakeWindow(Log& log) : log_(log) {}
    void BringToFront() override { log_.events << u"front"_s; }
    bool IsMaximized() const override { return maximized; }
    void ShowNormal() override { log_.events << u"normal"_s; }
    void Minimize() override { log_.events << u"minimize"_s; }
    void ShowAtStart() override { log_.events << u"show"_s; }
    bool maximized = false;

private:
    Log& log_;
};

class NotifyMgrTest : public ::testing::Test {
protected:
    // The settings path does not exist, so the settings start from their defaults. The constructor
    // then sets the title, a 10-second balloon, a 50-byte cut range and speed 140, which the
    // expected strings rely on.
    NotifyMgrTest() : setting(u"/nonexistent/zelk2.ini"_s, [] { return TzelkFont{}; }) {
        setting.NotifyTitle = u"T"_s;
        setting.BallonTimer = u"10"_s;
        setting.CutLongStringRange = u"50"_s;
        setting.TTSSpeed = u"140"_s;
        setting.ApplicationTitle = u"zelk"_s;
    }

    // The fakes are kept as raw pointers after ownership moves into the manager; they stay valid
    // until mgr is reset. trayAvailable must be set before the first call.
    TzelkNotifyMgr& Mgr() {
        if (mgr) return *mgr;
        TzelkNotifyDevices d;
        auto t = std::make_unique<FakeTray>(log);
        auto b = std::make_unique<FakeBalloon>(log);
        auto s = std::make_unique<FakeSound>(log, u"ch"_s);
        auto bs = std::make_unique<FakeSound>(log, u"balloon"_s);
        tray = t.get();
        sound = s.get();
        balloonSound = bs.get();
        tray->available = trayAvailable;
        d.TrayIcon = std::move(t);
        d.BalloonHint = std::move(b);
        d.WavePlayer = std::move(s);
        d.WavePlayerBalloon = std::move(bs);
        d.MainWindow = &window;
        d.SystemSound = [this] { return systemSound; };
        // Counts every creation attempt, including those returning null while speechWorks is
        // false.
        d.CreateTextToSpeech = [this]() -> std::unique_ptr<TzelkSpeech> {
            ++speechCreated;
            if (!speechWorks) return nullptr;
            auto sp = std::make_unique<FakeSpeech>(log);
            speech = sp.get();
            return sp;
        };
        TzelkNotifyHost host;
        host.Refreshing = [this] { return refreshing; };
        host.Closing = [this] { return closing; };
        host.Initialized = [this] { return initialized; };
        // With no template the notice is the bare channel name; otherwise %1 is replaced by the
        // name.
        host.ExpandNotifyTemplate = [this](const TzelkChItem& ch) {
            return notifyTemplate.isEmpty() ? ch.Name : notifyTemplate.arg(ch.Name);
        };
        mgr = std::make_unique<TzelkNotifyMgr>(setting, std::move(host), std::move(d));
        mgr->OnNotifyBegin = [this](TzelkNotifyMgr*) { log.events << u"begin"_s; };
        mgr->OnNotifyFinish = [this](TzelkNotifyMgr*) { log.events << u"finish"_s; };
        return *mgr;
    }

    // The second argument false queues the notice; it is shown later by TimerQueueCheckTimer
    // rather than at once.
    void Queue(const QString& text, const QStringList& sounds = {}) {
        TzelkNotifyItem item;
        item.Title = u"T"_s;
        item.Text = text;
        item.Kind = nkInfo;
        item.SoundFiles = sounds;
        Mgr().Notify(item, false);
    }

    // The texts of every queued item, taken from the queue.
    std::vector<QStringList> DrainTexts() {
        std::vector<QStringList> out;
        while (auto item = Mgr().Queue.Pop())
            out.push_back(item->Text.split(u"\r\n"_s));
        return out;
    }

    TzelkSetting setting;
    Log log;
    FakeWindow window{log};
    FakeTray* tray = nullptr;
    FakeSound* sound = nullptr;
    FakeSound* balloonSound = nullptr;
    FakeSpeech* speech = nullptr;
    bool trayAvailable = true;
    bool speechWorks = true;
    int speechCreated = 0;
    bool refreshing = false, closing = false, initialized = false;
    QString systemSound;
    QString notifyTemplate;
    std::unique_ptr<TzelkNotifyMgr> mgr;
};

std::unique_ptr<TzelkChItem> Channel(const QString& name, const QString& soundFile = {}) {
    auto c = std::make_unique<TzelkChItem>();
    c->Name = name;
    c->SoundFile = soundFile;
    return c;
}

// ASCII characters, so the length is also the CP932 byte count.
QString Ascii(int bytes, char16_t c = u'a') {
    return QString(bytes, QChar(c));
}

}  // namespace

TEST_F(NotifyMgrTest, BatchesStayUnder256Cp932Bytes) {
    struct Case {
        const char* what;
        QStringList texts;
        std::vector<int> batchSizes;
    };
    QStringList tenAscii, tenJapanese;
    for (int i = 0; i < 10; ++i) {
        tenAscii << Ascii(30, u'a' + i);
        // Fifteen kana at 2 bytes each in CP932 make 30 bytes; giving the same batch sizes as the
        // ASCII case shows that bytes are counted in CP932, not UTF-8.
        tenJapanese << QString(15, QChar(u'あ' + i));  // 30 bytes in CP932, 45 in UTF-8
    }
    // Eight 30-byte texts total 240 bytes, and a ninth would reach 270, so ten split 8 and 2. 128
    // + 126 = 254 stays together, 128 + 128 = 256 splits, and a text of 256 bytes or more stands
    // alone.
    const Case cases[] = {
        {"ten 30-byte texts", tenAscii, {8, 2}},
        {"ten Japanese 30-byte texts", tenJapanese, {8, 2}},
        {"a long text alone", {Ascii(300), Ascii(10, u'b')}, {1, 1}},
        {"a short one before a long one", {Ascii(10, u'b'), Ascii(300)}, {1, 1}},
        {"254 joined bytes make one batch", {Ascii(128), Ascii(126, u'b')}, {2}},
        {"exactly 256 bytes start a new one", {Ascii(128), Ascii(128, u'b')}, {1, 1}},
        {"a single 256-byte text", {Ascii(256)}, {1}},
    };
    for (const Case& c : cases) {
        TzelkChList list;
        for (const QString& t : c.texts)
            list.Add(Channel(t));
        Mgr().NotifyChannels(list);
        std::vector<int> sizes;
        QStringList all;
        for (const QStringList& batch : DrainTexts()) {
            sizes.push_back(int(batch.size()));
            all += batch;
        }
        EXPECT_EQ(sizes, c.batchSizes) << c.what;
        // The batches together hold every text once, in the original order.
        EXPECT_EQ(all, c.texts) << c.what;
    }
}

// NotNotify and ListDisable channels are skipped, and the rest form one batch. The blank channel
// has no sound, while a and fav both give a.wav, and the repeat is kept in the item's sound list.
TEST_F(NotifyMgrTest, BatchItemAndSkippedChannels) {
    TzelkChList list;
    list.Add(Channel(u"a"_s, u"a.wav"_s));
    auto quiet = Channel(u"quiet"_s, u"q.wav"_s);
    quiet->NotNotify = true;
    list.Add(std::move(quiet));
    auto hidden = Channel(u"hidden"_s);
    hidden->ListDisable = true;
    list.Add(std::move(hidden));
    auto fav = Channel(u"fav"_s, u"a.wav"_s);
    fav->Favorite = true;
    list.Add(std::move(fav));
    list.Add(Channel(u"blank"_s));

    Mgr().NotifyChannels(list);
    auto item = Mgr().Queue.Pop();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Title, u"T"_s);
    EXPECT_EQ(item->Kind, nkInfo);
    EXPECT_EQ(item->Text, u"a\r\nfav\r\nblank"_s);
    EXPECT_EQ(item->SoundFiles, (QStringList{u"a.wav"_s, u"a.wav"_s}));
    EXPECT_FALSE(Mgr().Queue.Pop());

    // Once NotifyFavoriteOnly is set, only favourite channels are told.
    setting.NotifyFavoriteOnly = true;
    Mgr().NotifyChannels(list);
    EXPECT_EQ(DrainTexts(), (std::vector<QStringList>{{u"fav"_s}}));

    // Nothing to say queues nothing.
    TzelkChList none;
    none.Add(Channel(u"x"_s));
    none.GetItem(0)->NotNotify = true;
    Mgr().NotifyChannels(none);
    EXPECT_EQ(Mgr().GetQueueCount(), 0);
}

// A waiting notice of a channel no longer listed is not told: its batch
// keeps the other channels (their texts and sounds), and one left with none
// goes. A channel told again waits once, with its newest notice.
TEST_F(NotifyMgrTest, WaitingNoticesHoldOnlyWhatStillHolds) {
    // Each channel's sound file is its name plus .wav.
    const auto channels = [](const QStringList& names) {
        auto list = std::make_unique<TzelkChList>();
        for (const QString& n : names)
            list->Add(Channel(n, n + u".wav"_s));
        return list;
    };
    const auto queued = [&] {
        std::vector<QString> out;
        while (auto item = Mgr().Queue.Pop())
            out.push_back(item->Text + u'|' + item->SoundFiles.join(u','));
        return out;
    };
    // Three items wait: [a b c], [d] and a plain notice. Only b and d are still listed, so the
    // first batch shrinks to b with b.wav. The plain notice is not a channel batch and stays, and
    // x, never queued, adds nothing.
    Mgr().NotifyChannels(*channels({u"a"_s, u"b"_s, u"c"_s}));
    Mgr().NotifyChannels(*channels({u"d"_s}));
    Queue(u"更新完了"_s);
    Mgr().DropEndedChannels(*channels({u"b"_s, u"d"_s, u"x"_s}));
    EXPECT_EQ(queued(), (std::vector<QString>{u"b|b.wav"_s, u"d|d.wav"_s, u"更新完了|"_s}));

    Mgr().NotifyChannels(*channels({u"a"_s}));
    Queue(u"更新完了"_s);
    // An empty list removes every channel batch, leaving the plain notice alone.
    Mgr().DropEndedChannels(TzelkChList());
    EXPECT_EQ(queued(), (std::vector<QString>{u"更新完了|"_s}));

    // The same name under another id is another channel.
    Mgr().NotifyChannels(*channels({u"a"_s, u"b"_s}));
    const auto again = channels({u"b"_s, u"a"_s});
    again->GetItem(1)->Hash = u"1"_s;
    // b has the same empty hash as before, so it is told again: the earlier batch loses b and b
    // waits once in the newer batch. The new a has hash 1, which makes it another channel, so the
    // earlier a stays.
    Mgr().NotifyChannels(*again);
    EXPECT_EQ(queued(), (std::vector<QString>{u"a|a.wav"_s, u"b\r\na|b.wav,a.wav"_s}));
}

TEST_F(NotifyMgrTest, ChannelTextDecodesCutsAndDropsBlankLines) {
    notifyTemplate = u"%1\r\n  \t \r\nlisteners &lt;b&gt;\r\nthe rest of a long line  \r\n"_s;
    setting.CutLongString = true;
    setting.CutLongStringRange = u"11"_s;
    TzelkChItem ch;
    ch.Name = u"abc&amp;def"_s;
    // Entities are decoded before cutting, so "&lt;" counts as one character. Whitespace-only and
    // empty lines go. Each remaining line is cut at 11 bytes with "...": "listeners <b>" is 13
    // bytes and becomes "listeners <...".
    EXPECT_EQ(Mgr().GetChannelText(ch), u"abc&def\r\nlisteners <...\r\nthe rest of..."_s);
}

TEST(CutLongText, RangeTrailingBlanksAndCharacters) {
    struct Case {
        bool cut;
        QString range;
        QString line;
        QString expected;
    };
    // Without cutting, trailing blanks and control characters still go. A range that is no number
    // gives 60 here. Whether to cut is judged on the line with its trailing blanks: "ab   " is 5
    // bytes, fits, and only loses the blanks. "abcde  " is 7 bytes, over 5, so it becomes
    // "abcde...".
    const Case cases[] = {
        {false, u"5"_s, u"abcdefgh \t\x01"_s, u"abcdefgh"_s},
        {true, u"many"_s, Ascii(61), Ascii(60) + u"..."_s},
        {true, u"many"_s, Ascii(60), Ascii(60)},
        {true, u"5"_s, u"ab   "_s, u"ab"_s},
        {true, u"5"_s, u"abcde  "_s, u"abcde..."_s},
        {true, u"5"_s, u"ab あい"_s, u"ab あ..."_s},
        // The second kana would need bytes 5 and 6: it goes whole.
        {true, u"5"_s, u"abcdあい"_s, u"abcd..."_s},
        {true, u"4"_s, u"あいう"_s, u"あい..."_s},
    };
    for (const Case& c : cases) {
        TzelkSetting s(u"/nonexistent/zelk2.ini"_s, [] { return TzelkFont{}; });
        s.CutLongString = c.cut;
        s.CutLongStringRange = c.range;
        EXPECT_EQ(CutLongText(c.line, s), c.expected) << c.line.toStdString();
    }
}

TEST(ToFullWidth, AsciiBlankAndHalfWidthKana) {
    struct Case {
        QString in, out;
    };
    // ASCII and the space become their full-width forms, and half-width kana become full-width. A
    // sound mark joins its kana when a combined form exists, as in ｶﾞ to ガ; otherwise it becomes a
    // separate full-width mark. CR, LF and other characters pass through.
    const Case cases[] = {
        {u"Abc 1~\\"_s, u"Ａｂｃ　１～＼"_s},
        {u"ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟ ｳﾞ"_s, u"ガギグ　パピ　ヴ"_s},
        {u"ｱﾞﾟ"_s, u"ア゛゜"_s},
        {u"ｰ｡｢｣､･ｦｯ"_s, u"ー。「」、・ヲッ"_s},
        {u"漢字ガ\r\n"_s, u"漢字ガ\r\n"_s},
        {u"¥"_s, u"￥"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToFullWidth(c.in), c.out) << c.in.toStdString();
    // No buffer limit: a long text comes back whole.
    EXPECT_EQ(ToFullWidth(Ascii(2000)), QString(2000, QChar(u'ａ')));
}

TEST_F(NotifyMgrTest, BalloonTimeoutAndApplySettings) {
    struct Case {
        QString text;
        int ms;
    };
    // The timer setting is in seconds. Text that is not a number, zero and negative values fall
    // back to 10000 ms, and 99999999 s clamps to INT_MAX instead of overflowing.
    for (const Case& c :
         {Case{u"10"_s, 10000}, Case{u"3"_s, 3000}, Case{u"x"_s, 10000}, Case{u"0"_s, 10000},
          Case{u"-5"_s, 10000}, Case{u"99999999"_s, INT_MAX}}) {
        setting.BallonTimer = c.text;
        EXPECT_EQ(Mgr().GetBalloonTimeout(), c.ms) << c.text.toStdString();
    }
    setting.BallonTimer = u"4"_s;
    Mgr().TimerQueueCheck.stop();
    Mgr().TimerNotifyTimeOut.start();
    // ApplySettings reloads the timeout interval (4 s = 4000 ms) and stops that timer. It then
    // restarts the queue check every 500 ms.
    Mgr().ApplySettings();
    EXPECT_EQ(Mgr().TimerNotifyTimeOut.interval(), 4000);
    EXPECT_FALSE(Mgr().TimerNotifyTimeOut.isActive());
    EXPECT_TRUE(Mgr().TimerQueueCheck.isActive());
    EXPECT_EQ(Mgr().TimerQueueCheck.interval(), 500);
}

TEST_F(NotifyMgrTest, QueueWaitsWhileRefreshingOrClosingThenShowsInOrder) {
    Queue(u"one"_s);
    Queue(u"two"_s);
    Queue(u"three"_s);
    // While refreshing or closing, a check shows nothing and removes nothing, but keeps its timer
    // running.
    for (bool* flag : {&refreshing, &closing}) {
        *flag = true;
        Mgr().TimerQueueCheckTimer();
        EXPECT_EQ(Mgr().GetQueueCount(), 3);
        EXPECT_TRUE(Mgr().TimerQueueCheck.isActive());
        EXPECT_EQ(log.Take(), QString());
        *flag = false;
    }
    // The title counts the items still waiting.
    for (const QString& expected :
         {u"tray balloon T (2)|one|2|10000"_s, u"tray balloon T (1)|two|2|10000"_s,
          u"tray balloon T|three|2|10000"_s}) {
        // Each check hides any tray balloon, shows one item and stops itself, then starts the
        // timeout. The title counts the items still waiting: "T (2)" is shown while two more
        // remain.
        Mgr().TimerQueueCheckTimer();
        EXPECT_FALSE(Mgr().TimerQueueCheck.isActive());
        EXPECT_TRUE(Mgr().TimerNotifyTimeOut.isActive());
        EXPECT_EQ(log.Take(), u"tray hide\n"_s + expected + u"\nbegin"_s);
        // The timeout hides the balloon, signals finish and restarts the queue check.
        Mgr().TimerNotifyTimeOutTimer();
        EXPECT_FALSE(Mgr().TimerNotifyTimeOut.isActive());
        EXPECT_TRUE(Mgr().TimerQueueCheck.isActive());
        EXPECT_EQ(log.Take(), u"tray hide\nfinish"_s);
    }
    // An empty queue leaves the check running and shows nothing.
    Mgr().TimerQueueCheckTimer();
    EXPECT_TRUE(Mgr().TimerQueueCheck.isActive());
    EXPECT_EQ(log.Take(), QString());
}

TEST_F(NotifyMgrTest, AfterAbortANewItemWaitsForTheOldTimeout) {
    setting.TTS = true;
    Queue(u"one"_s);
    Queue(u"two"_s);
    Mgr().TimerQueueCheckTimer();
    log.Take();
    // Abort hides the balloon, signals finish and stops speech, because TTS is on. It also drops
    // the waiting item.
    Mgr().Abort();
    EXPECT_EQ(log.Take(), u"tray hide\nfinish\nhush"_s);
    EXPECT_EQ(Mgr().GetQueueCount(), 0);

    // The timeout started for the aborted notice is still running, so the new item waits for it
    // rather than being shown by a check.
    Queue(u"three"_s);
    EXPECT_FALSE(Mgr().TimerQueueCheck.isActive());
    EXPECT_TRUE(Mgr().TimerNotifyTimeOut.isActive());
    Mgr().TimerNotifyTimeOutTimer();
    EXPECT_EQ(log.Take(), u"tray hide\nfinish"_s);
    Mgr().TimerQueueCheckTimer();
    // The spoken text is the full-width form of the notice, preceded by setting the configured
    // speed.
    EXPECT_EQ(log.Take(),
              u"tray hide\ntray balloon T|three|2|10000\nspeed 140\nsay ｔｈｒｅｅ\nbegin"_s);
}

TEST_F(NotifyMgrTest, ImmediateNotificationWhileIdle) {
    TzelkNotifyItem item;
    item.Title = u"T"_s;
    item.Text = u"too early"_s;
    item.Kind = nkError;
    item.SoundFiles = {u"x.wav"_s};
    // Passing true shows the notice at once without queueing it. The check timer keeps running,
    // and the item's sound files are not played on this path.
    Mgr().Notify(item, true);
    EXPECT_EQ(log.Take(), u"tray hide\ntray balloon T|too early|1|10000"_s);
    EXPECT_EQ(Mgr().GetQueueCount(), 0);
    EXPECT_TRUE(Mgr().TimerNotifyTimeOut.isActive());
    EXPECT_TRUE(Mgr().TimerQueueCheck.isActive());
    EXPECT_TRUE(sound->played.isEmpty());
    Mgr().TimerNotifyTimeOutTimer();
    EXPECT_EQ(log.Take(), u"tray hide\nfinish"_s);
}

TEST_F(NotifyMgrTest, OwnBalloonCornerWins) {
    setting.Position = true;
    struct Case {
        bool lt, rt, lb, rb;
        QString anchor;
    };
    // With no corner chosen, the anchor is the bottom-right corner (900, 650). Left anchors sit 16
    // px in from the left edge (100 + 16 = 116) and right ones 16 px in from the right (900 − 16 =
    // 884). When several corners are set, the later of left-top, right-top, left-bottom and
    // right-bottom wins in these cases.
    const Case cases[] = {
        {false, false, false, false, u"900,650"_s}, {true, false, false, false, u"116,50"_s},
        {false, true, false, false, u"884,50"_s},   {false, false, true, false, u"116,650"_s},
        {false, false, false, true, u"884,650"_s},  {true, true, false, false, u"884,50"_s},
        {true, false, true, true, u"884,650"_s},    {false, true, true, false, u"116,650"_s},
    };
    for (const Case& c : cases) {
        setting.PositionLeftTop = c.lt;
        setting.PositionRightTop = c.rt;
        setting.PositionLeftBottom = c.lb;
        setting.PositionRightBottom = c.rb;
        Mgr().ShowBalloon(u"T"_s, u"x"_s, 5000, nkWarning);
        // Every own-window show cancels the previous balloon first.
        EXPECT_EQ(log.Take(), u"window cancel\nwindow "_s + c.anchor + u" T|x|3|5000|quiet"_s);
    }
    Mgr().HideBalloon();
    EXPECT_EQ(log.Take(), u"window cancel"_s);
}

// Without a tray, the manager uses its own window even though Position is off.
TEST_F(NotifyMgrTest, NoTrayMeansTheOwnBalloon) {
    trayAvailable = false;
    Mgr().ShowBalloon(u"T"_s, u"x"_s, 5000, nkInfo);
    Mgr().HideBalloon();
    EXPECT_EQ(log.Take(), u"window cancel\nwindow 900,650 T|x|2|5000|quiet\nwindow cancel"_s);
}

TEST_F(NotifyMgrTest, OwnBalloonSound) {
    setting.Position = true;
    TestTempDir dir;
    // The file holds only "RIFF" and serves to exist on disk; the fake player never reads it.
    const QString wav = dir.write(u"ding.wav"_s, "RIFF");
    struct Case {
        const char* what;
        bool sound, custom;
        QString file;
        QString system;
        bool pending;
        QString balloonPlays;  // empty: nothing
        bool ownSound;
    };
    // The balloon player stays silent when sound is off or when channel sounds are pending.
    // Otherwise it plays the custom file if that file exists, falling back to the system sound,
    // and plays nothing if that is empty too. With SoundCustom off, the window is asked to play
    // its own sound.
    const Case cases[] = {
        {"sound off", false, true, wav, u"sys.oga"_s, false, {}, false},
        {"channel sounds pending", true, true, wav, u"sys.oga"_s, true, {}, false},
        {"custom file", true, true, wav, u"sys.oga"_s, false, wav, false},
        {"custom file missing", true, true, dir.path() + u"/no.wav"_s, u"sys.oga"_s, false,
         u"sys.oga"_s, false},
        {"no custom file", true, true, {}, u"sys.oga"_s, false, u"sys.oga"_s, false},
        {"no system sound", true, true, {}, {}, false, {}, false},
        {"the window's own", true, false, wav, u"sys.oga"_s, false, {}, true},
    };
    for (const Case& c : cases) {
        setting.Sound = c.sound;
        setting.SoundCustom = c.custom;
        setting.SoundFile = c.file;
        systemSound = c.system;
        Mgr().PendingSounds = c.pending ? QStringList{u"ch.wav"_s} : QStringList{};
        balloonSound->played.clear();
        Mgr().ShowBalloon(u"T"_s, u"x"_s, 1000, nkInfo);
        EXPECT_EQ(balloonSound->played,
                  c.balloonPlays.isEmpty() ? QStringList{} : QStringList{c.balloonPlays})
            << c.what;
        EXPECT_TRUE(log.Take().endsWith(c.ownSound ? u"|sound"_s : u"|quiet"_s)) << c.what;
    }
}

TEST_F(NotifyMgrTest, ClicksHideAndBringTheWindowBack) {
    setting.Position = true;
    // A left press does nothing, while right and middle presses each cancel the balloon.
    Mgr().JvBalloonHintMouseDown(Qt::LeftButton);
    EXPECT_EQ(log.Take(), QString());
    Mgr().JvBalloonHintMouseDown(Qt::RightButton);
    Mgr().JvBalloonHintMouseDown(Qt::MiddleButton);
    EXPECT_EQ(log.Take(), u"window cancel\nwindow cancel"_s);

    // A balloon click always cancels, but it starts the activate timer only when ClickActive is
    // set.
    Mgr().JvBalloonHintBalloonClick();
    EXPECT_FALSE(Mgr().TimerActiveWindow.isActive());
    setting.ClickActive = true;
    Mgr().JvBalloonHintBalloonClick();
    EXPECT_TRUE(Mgr().TimerActiveWindow.isActive());
    EXPECT_EQ(log.Take(), u"window cancel\nwindow cancel"_s);

    struct Case {
        bool trayActive, appVisible, maximized;
        QString expected;
    };
    // When the tray is inactive or the application is visible, the window comes to the front and
    // is restored unless maximized. When the tray is active and the application hidden, the tray
    // shows it instead.
    const Case cases[] = {
        {false, true, false, u"front\nnormal"_s},
        {false, true, true, u"front"_s},
        {true, true, false, u"front\nnormal"_s},
        {true, false, false, u"tray show app"_s},
    };
    for (const Case& c : cases) {
        tray->active = c.trayActive;
        tray->appVisible = c.appVisible;
        window.maximized = c.maximized;
        Mgr().TimerActiveWindow.start();
        Mgr().TimerActiveWindowTimer();
        EXPECT_FALSE(Mgr().TimerActiveWindow.isActive());
        EXPECT_EQ(log.Take(), c.expected);
    }
    // Switched off meanwhile: the timer does nothing.
    setting.ClickActive = false;
    Mgr().TimerActiveWindowTimer();
    EXPECT_EQ(log.Take(), QString());
}

TEST_F(NotifyMgrTest, EachSoundOncePerRunOneAfterAnother) {
    // Within one run each file plays once, in order, the next starting when the previous ends: a,
    // then b, while the repeated a is skipped. After the last file ends the worker stops and
    // empties both its pending and played lists.
    Queue(u"one"_s, {u"a.wav"_s, u"b.wav"_s, u"a.wav"_s});
    Mgr().TimerQueueCheckTimer();
    EXPECT_EQ(sound->played, (QStringList{u"a.wav"_s}));
    EXPECT_TRUE(Mgr().SoundWorkerRunning());
    sound->Finish();
    EXPECT_EQ(sound->played, (QStringList{u"a.wav"_s, u"b.wav"_s}));
    sound->Finish();
    EXPECT_EQ(sound->played, (QStringList{u"a.wav"_s, u"b.wav"_s}));
    EXPECT_FALSE(Mgr().SoundWorkerRunning());
    EXPECT_TRUE(Mgr().PendingSounds.isEmpty());
    EXPECT_TRUE(Mgr().PlayedSounds.isEmpty());

    // The next run may play it again; a stray end changes nothing.
    sound->Finish();
    Mgr().TimerNotifyTimeOutTimer();
    Queue(u"two"_s, {u"a.wav"_s});
    Mgr().TimerQueueCheckTimer();
    sound->Finish();
    EXPECT_EQ(sound->played, (QStringList{u"a.wav"_s, u"b.wav"_s, u"a.wav"_s}));
    EXPECT_FALSE(Mgr().SoundWorkerRunning());
}

TEST_F(NotifyMgrTest, SoundsThatCannotPlayOrEndAtOnceNeverHang) {
    Mgr();
    // A file that cannot start, and one that ends inside Play, must both pass control to the next
    // file. Either way the run plays a and b once and ends idle with nothing pending.
    for (bool canPlay : {false, true}) {
        sound->canPlay = canPlay;
        sound->finishAtOnce = canPlay;
        sound->played.clear();
        Mgr().PendingSounds = {u"a.wav"_s, u"b.wav"_s, u"a.wav"_s};
        Mgr().JvThreadPlaySoundStart();
        EXPECT_EQ(sound->played, (QStringList{u"a.wav"_s, u"b.wav"_s})) << canPlay;
        EXPECT_FALSE(Mgr().SoundWorkerRunning());
        EXPECT_TRUE(Mgr().PendingSounds.isEmpty());
    }
}

TEST_F(NotifyMgrTest, ClosingStopsBeforeTheNextFileAndTheEndStopsPlayback) {
    Mgr().PendingSounds = {u"a.wav"_s, u"b.wav"_s};
    Mgr().JvThreadPlaySoundStart();
    // The closing flag is checked when a file ends, so b never starts.
    closing = true;
    sound->Finish();
    EXPECT_EQ(sound->played, (QStringList{u"a.wav"_s}));
    EXPECT_FALSE(Mgr().SoundWorkerRunning());

    closing = false;
    Mgr().PendingSounds = {u"long.wav"_s};
    Mgr().JvThreadPlaySoundStart();
    EXPECT_TRUE(sound->playing);
    log.Take();
    // Destroying the manager stops the file still in progress.
    mgr.reset();
    EXPECT_EQ(log.Take(), u"ch stop"_s);
}

// A fixed seed keeps runs repeatable. Each step either queues and shows a notice with 0–3 random
// files, or ends the playing file, and about one Play in four ends at once. Whenever the worker is
// idle, checkRunEnd requires nothing pending, no file played twice in the run, and every file
// queued since the last idle point played.
TEST_F(NotifyMgrTest, SoundStressNoFileIsLeftWaiting) {
    std::mt19937 rng(12345);
    const QStringList pool = {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    Mgr();
    std::set<QString> appendedThisRun, playedThisRun;
    QStringList runPlays;
    int runs = 0;
    auto checkRunEnd = [&] {
        if (Mgr().SoundWorkerRunning()) return;
        // An idle worker leaves nothing behind, and its run played each file once.
        ASSERT_TRUE(Mgr().PendingSounds.isEmpty());
        // An idle step with nothing played or queued since the last check is not a run.
        if (runPlays.isEmpty() && appendedThisRun.empty()) return;
        ++runs;
        playedThisRun = std::set<QString>(runPlays.begin(), runPlays.end());
        EXPECT_EQ(playedThisRun.size(), size_t(runPlays.size()));
        for (const QString& f : appendedThisRun)
            EXPECT_TRUE(playedThisRun.count(f)) << f.toStdString();
        appendedThisRun.clear();
        runPlays.clear();
    };
    for (int step = 0; step < 20000; ++step) {
        const int before = int(sound->played.size());
        sound->finishAtOnce = rng() % 4 == 0;
        if (rng() % 3 == 0) {
            QStringList files;
            for (int n = int(rng() % 4); n > 0; --n)
                files << pool[int(rng() % pool.size())];
            Queue(u"x"_s, files);
            Mgr().TimerQueueCheckTimer();
            Mgr().TimerNotifyTimeOutTimer();
            for (const QString& f : files)
                appendedThisRun.insert(f);
        } else if (sound->playing) {
            sound->Finish();
        }
        runPlays += sound->played.mid(before);
        checkRunEnd();
        if (HasFatalFailure()) return;
    }
    // Ends the remaining files so the last run can be checked as complete.
    while (sound->playing) {
        const int before = int(sound->played.size());
        sound->Finish();
        runPlays += sound->played.mid(before);
    }
    checkRunEnd();
    EXPECT_FALSE(Mgr().SoundWorkerRunning());
    // Guards against a random sequence that would leave the run checks almost unexercised.
    EXPECT_GT(runs, 100);
}

TEST_F(NotifyMgrTest, SpeechOnlyWhenOnCreatedOnceAndNeverFatal) {
    // With TTS off, neither Speak nor Abort creates an engine.
    Mgr().Speak(u"x"_s);
    Mgr().Abort();
    EXPECT_EQ(speechCreated, 0);

    setting.TTS = true;
    Mgr().Abort();  // stopping does not create the engine
    EXPECT_EQ(speechCreated, 0);
    log.Take();

    // A failed creation is counted, and the next Speak tries again, so the two attempts give a
    // count of 2. A speed that is no number gives 140 here. The speed is sent before each text,
    // which is turned full-width.
    speechWorks = false;
    Mgr().Speak(u"x"_s);
    speechWorks = true;
    setting.TTSSpeed = u"fast"_s;
    Mgr().Speak(u"ab 1"_s);
    setting.TTSSpeed = u"200"_s;
    Mgr().Speak(u"ｶﾞ"_s);
    EXPECT_EQ(speechCreated, 2);
    EXPECT_EQ(log.Take(), u"speed 140\nsay ａｂ　１\nspeed 200\nsay ガ"_s);

    // The engine's exception must not escape Speak or stop later notices from being shown.
    speech->fail = true;
    Mgr().Speak(u"x"_s);
    Queue(u"still shown"_s);
    Mgr().TimerQueueCheckTimer();
    EXPECT_TRUE(log.Take().contains(u"tray balloon T|still shown"_s));
}

TEST_F(NotifyMgrTest, TraySetupAndTheMinimisedStart) {
    struct Case {
        const char* what;
        bool available, position, taskTray, minimized, initialized;
        bool active;
        QString window;
    };
    // The tray hint is the application title, and click-restore follows TaskTray. The icon is
    // active only when the tray exists and tray balloons or TaskTray need it. A minimized start
    // hides into the tray when the tray is used and exists, and otherwise minimizes. Once the host
    // reports it is initialized, the window is left alone.
    const Case cases[] = {
        {"tray balloons", true, false, false, false, false, true, u"show"_s},
        {"own balloons, no tray", true, true, false, false, false, false, u"show"_s},
        {"own balloons, tray", true, true, true, false, false, true, u"show"_s},
        {"into the tray", true, false, true, true, false, true, u"tray hide app"_s},
        {"minimised without tray", true, false, false, true, false, true, u"minimize"_s},
        {"no tray on the desktop", false, false, true, true, false, false, u"minimize"_s},
        {"later calls leave the window", true, false, true, true, true, true, QString()},
    };
    for (const Case& c : cases) {
        trayAvailable = c.available;
        // The tray's availability is read only when the manager is built, so each case needs a new
        // manager.
        mgr.reset();
        setting.Position = c.position;
        setting.TaskTray = c.taskTray;
        setting.Minimized = c.minimized;
        initialized = c.initialized;
        Mgr().SetupTrayIcon();
        EXPECT_EQ(tray->hint, u"zelk"_s) << c.what;
        EXPECT_EQ(tray->clickRestores, c.taskTray) << c.what;
        EXPECT_EQ(tray->active, c.active) << c.what;
        EXPECT_EQ(Mgr().GetNeedTaskTray(), !c.position || c.taskTray) << c.what;
        EXPECT_EQ(log.Take(), c.window) << c.what;
    }
}

TEST_F(NotifyMgrTest, QueueTakesItemsFromManyThreads) {
    Mgr();
    std::vector<std::thread> threads;
    // Four threads push 2000 notices in total while this thread pops 1000, so exactly 1000 remain
    // afterwards.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            TzelkNotifyItem item;
            item.Text = u"e"_s;
            for (int i = 0; i < 500; ++i)
                mgr->Notify(item, false);
        });
    int popped = 0;
    while (popped < 1000)
        if (Mgr().Queue.Pop()) ++popped;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Mgr().GetQueueCount(), 1000);
    Mgr().Queue.Clear();
    EXPECT_EQ(Mgr().GetQueueCount(), 0);
}

TEST(NotifyMgrWithServiceObject, TemplateAndStateFlags) {
    ZelkCommonFixture f;
    auto common = f.make();
    common->NotifyTemplate = u"<channelname/>\r\n \r\nnew &amp; <channelname/>"_s;
    // The empty device set still allows text building and queue handling; here the host is the
    // real common object, not the fixture callbacks.
    TzelkNotifyMgr mgr(*f.setting, *common, {});
    TzelkChItem ch;
    ch.Name = u"a&lt;b"_s;
    // The name's entity is decoded, the template's &amp; becomes &, and the whitespace-only line
    // is dropped.
    EXPECT_EQ(mgr.GetChannelText(ch), u"a<b\r\nnew & a<b"_s);

    TzelkNotifyItem item;
    mgr.Notify(item, false);
    // The common object's Refreshing and Closing flags each hold the queue; with both clear, the
    // check takes the item.
    common->Refreshing = true;
    mgr.TimerQueueCheckTimer();
    EXPECT_EQ(mgr.GetQueueCount(), 1);
    common->Refreshing = false;
    common->Closing = true;
    mgr.TimerQueueCheckTimer();
    EXPECT_EQ(mgr.GetQueueCount(), 1);
    common->Closing = false;
    mgr.TimerQueueCheckTimer();
    EXPECT_EQ(mgr.GetQueueCount(), 0);
}
