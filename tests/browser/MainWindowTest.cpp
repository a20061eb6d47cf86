/*
 * Tests of the main window, driven through its named actions, timers and public fields. Each test
 * writes a settings file into a temporary program folder and builds the window over it, with a
 * fake launcher, URL opener, tray, error sink and sound player. Refreshes fetch from a loopback
 * directory server whose index changes with each fetch. Create must come before Start, and Start
 * runs the initialization tick that Create stops. Refresh spins the event loop until Refreshing
 * drops, so fetch counts, list rows and queued notices are read only after a run has ended.
 */
#include <gtest/gtest.h>

#include "tests/support/BalloonTray.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>

#include "browser/sample/SampleYp.h"
#include "browser/uzelkConfig.h"
#include "browser/uzelkFavorite.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/DebugLog.h"
#include "platform/ProfileIniFile.h"
#include "platform/UrlOpener.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/RankIcons.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Records each file name it is asked to play into a list the fixture owns; an empty name is
// refused and not recorded, which the sound test relies on.
class FakeSound : public TzelkSoundPlayer {
public:
    // Keeps a reference, so the list must outlive the player; main is declared after sounds and is
    // reset first in the fixture's destructor.
    explicit FakeSound(QStringList& played) : played_(played) {}
    bool Play(const QString& fileName) override {
        if (fileName.isEmpty()) return false;
        played_ << fileName;
        return true;
    }
    void Stop() override {}

private:
    QStringList& played_;
};

// A program folder with the icons, a directory server serving the sample
// index (one fetch more each time), and the window over both.
class MainWindowTest : public ::testing::Test {
protected:
    // The handler runs on the server's thread, which is why delayMs and fetches are atomics. Each
    // answer is built from the incremented count, so the first fetch gets SampleIndexTxt(1), the
    // second SampleIndexTxt(2), and so on; tests that expect new channels on a later refresh rely
    // on this.
    MainWindowTest() {
        WriteRankIcons(dir);
        yp.Http().Get("/index.txt", [this](const httplib::Request&, httplib::Response& res) {
            // A test sets delayMs (400 or 30000 below) to keep a fetch open across a close or a
            // watchdog period.
            if (delayMs > 0) yp.Wait(std::chrono::milliseconds(delayMs.load()));
            const QByteArray body = SampleIndexTxt(++fetches);
            res.set_content(body.toStdString(), "text/plain");
        });
        EXPECT_TRUE(yp.Start());
    }
    // The window goes before the server, so any transfer still waiting on it is stopped first.
    ~MainWindowTest() override {
        main.reset();
        yp.Stop();
    }

    // One enabled directory entry at the loopback server; extra is appended verbatim after the YP
    // section and can add whole sections.
    void WriteIni(const QString& extra = {}) {
        dir.write(u"zelk2.ini"_s, (u"[YP]\nEnabled0=1\nTitle0=test\nUrl0="_s + yp.Url(u"/"_s) +
                                   u"\nChType0=flv|wmv|raw\n"_s + extra)
                                      .toUtf8());
    }
    // finishMs becomes FinishIntervalMs, the wait the watchdog allows a close; tests pass 300 to
    // see it fire.
    void Create(int finishMs = 10000) {
        TzelkMainOptions o;
        o.ProgramFile = dir.file(u"zelk2"_s);
        o.Launcher = &launcher;
        o.Opener = &opener;
        o.FinishIntervalMs = finishMs;
        // The tray is a BalloonTray writing into balloons, so what the window shows in the tray
        // becomes list entries to compare.
        o.NotifyDevices = [this](TzelkMain&) {
            TzelkNotifyDevices d;
            d.TrayIcon = std::make_unique<BalloonTray>(balloons);
            return d;
        };
        // Errors the window would show in a box are collected here instead.
        o.ShowError = [this](const QString& e) { errors << e; };
        o.SoundPlayer = [this] { return std::make_unique<FakeSound>(sounds); };
        main = std::make_unique<TzelkMain>(std::move(o));
        ASSERT_EQ(main->StartupError(), QString());
        // With both timers stopped, nothing initializes or drains the notification queue on its
        // own while events are processed.
        main->TimerInitialize.stop();
        main->NotifyMgr().TimerQueueCheck.stop();
    }
    // Runs the initialization tick by hand; the queue check is stopped again after it so queued
    // notices stay for Queued() to read.
    void Start() {
        main->TimerInitializeTimer();
        main->NotifyMgr().TimerQueueCheck.stop();
    }
    // False when ProcessEventsUntil gives up before the run ends.
    bool WaitIdle() {
        return ProcessEventsUntil([&] { return !main->Common().Refreshing; });
    }
    // False at once when the trigger started nothing, as during the one-minute throttle; tests
    // zero FReloadCountdown before each later refresh for that reason.
    bool Refresh() {
        main->Action(u"ActionMainRefresh"_s)->trigger();
        if (!main->Common().Refreshing) return false;
        return WaitIdle();
    }
    // Names in the model's row order, so the result follows the current sort.
    QStringList NowNames() const {
        QStringList out;
        for (int r = 0; r < main->ListViewNow->Model().rowCount(); ++r)
            out << main->ListViewNow->Model().Channel(r)->Name;
        return out;
    }
    // Drains the queue: each call returns only what was queued since the previous call.
    QStringList Queued() {
        QStringList out;
        while (auto item = main->NotifyMgr().Queue.Pop())
            out << item->Text;
        return out;
    }

    TestTempDir dir;
    LoopbackServer yp;
    std::atomic<int> fetches{0};
    std::atomic<int> delayMs{0};
    FakeProcessLauncher launcher;
    FakeUrlOpener opener;
    QStringList balloons;
    QStringList errors;
    QStringList sounds;
    std::unique_ptr<TzelkMain> main;
};

}  // namespace

TEST_F(MainWindowTest, StartsWithTheDefaultsOfAMissingSettingsFile) {
    Create();
    EXPECT_TRUE(main->Checked(u"ActionMainModeManual"_s));
    EXPECT_FALSE(main->Checked(u"ActionMainModeAuto"_s));
    EXPECT_TRUE(main->Checked(u"ActionMainNotifyChannel"_s));
    EXPECT_FALSE(main->Checked(u"ActionMainNotifyRefresh"_s));
    EXPECT_TRUE(main->Checked(u"ActionMainNotifyError"_s));
    EXPECT_TRUE(main->Checked(u"ActionMainVisualStatusBar"_s));
    EXPECT_FALSE(main->Checked(u"ActionMainVisualYpLikeLite0"_s));
    EXPECT_TRUE(main->Checked(u"ActionMainVisualYpLikeLite4"_s));
    EXPECT_TRUE(main->Checked(u"ActionMainVisualYpLikeModeFromStream"_s));
    EXPECT_TRUE(main->Checked(u"ActionFileCanDMS"_s));
    EXPECT_TRUE(main->Net().CanDMS);
    EXPECT_EQ(main->FLiteCustomMin, 0);
    EXPECT_EQ(main->FLiteCustomMax, 15);
    EXPECT_EQ(main->FLiteCustomCount, 15);
    EXPECT_TRUE(main->Checked(u"ActionTabNow"_s));
    // With no settings file: a 500 ms initialize tick and a 600000 ms (ten minute) refresh
    // interval.
    EXPECT_EQ(main->TimerInitialize.interval(), 500);
    EXPECT_EQ(main->TimerRefresh.interval(), 600000);
    // Refresh stays disabled until Start's initialization tick.
    EXPECT_FALSE(main->Action(u"ActionMainRefresh"_s)->isEnabled());
    EXPECT_EQ(main->windowTitle(), u"zelk"_s);
    // One table of actions, each found by its name.
    EXPECT_EQ(main->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size(), 75);
    Start();
    EXPECT_TRUE(main->Action(u"ActionMainRefresh"_s)->isEnabled());
    EXPECT_EQ(main->StatusPanels[0]->text(), u"0"_s);
    EXPECT_TRUE(main->Common().Initialized);
}

TEST_F(MainWindowTest, ReadsTheWindowSectionsAndThePlacementFile) {
    // Manual and Auto are both 1; StatusBar is not a number; EnsureVisible=2 is nonzero; ID0, ID3
    // and Width7 are the only band keys given.
    WriteIni(
        u"[Mode]\nManual=1\nAuto=1\n[Window]\nStatusBar=x\nEnsureVisible=2\n"
        u"YpLikeLiteCustomMax=7\nCanDMS=0\n[CoolBar]\nID0=5\nID3=9\nWidth7=1\n"_s);
    // Placement values spelt loosely: "n" and "maybe" read as false, "yes" as true, and a negative
    // interval gives way to 500.
    dir.write(u"dfm.ini"_s,
              "[zelkMain]\nActionTabNow.Checked=n\nActionTabLog.Checked=yes\n"
              "ActionCoolFixed.Checked=maybe\nTimerInitialize.Interval=-5\n");
    Create();
    EXPECT_TRUE(main->Checked(u"ActionMainModeAuto"_s));  // the later of one radio group
    EXPECT_FALSE(main->Checked(u"ActionMainModeManual"_s));
    EXPECT_TRUE(main->Checked(u"ActionMainVisualStatusBar"_s));  // no number: the default
    EXPECT_TRUE(main->Checked(u"ActionMainVisualEnableEnsureVisible"_s));
    EXPECT_EQ(main->FLiteCustomMax, 7);
    EXPECT_FALSE(main->Net().CanDMS);
    EXPECT_EQ(main->FBands[0].ID, 5);
    EXPECT_TRUE(main->Checked(u"ActionTabLog"_s));
    EXPECT_FALSE(main->Checked(u"ActionCoolFixed"_s));
    EXPECT_EQ(main->TimerInitialize.interval(), 500);

    // FormClose writes back: the CoolBar section returns with nine keys from the three written,
    // and the column widths are written though none were read.
    main->FormClose();
    TProfileIniFile ini(dir.file(u"zelk2.ini"_s));
    EXPECT_EQ(ini.SectionKeys(u"CoolBar"_s).size(), 9);
    EXPECT_TRUE(ini.KeyExists(u"ColumnSize"_s, u"ChannelName"_s));
    EXPECT_EQ(ini.ReadString(u"Mode"_s, u"Auto"_s, {}), u"1"_s);
    const QString dfm = QString::fromUtf8(dir.read(u"dfm.ini"_s));
    // Booleans come back as TRUE or FALSE whatever spelling was read.
    EXPECT_TRUE(dfm.contains(u"ActionTabLog.Checked=TRUE"_s)) << dfm.toStdString();
    EXPECT_TRUE(dfm.contains(u"ActionTabNow.Checked=FALSE"_s));

    // The interval is capped: 99999 gives 60000, text that is not a number gives the 500 default,
    // 750 is kept as is.
    for (const auto& [text, expected] : {std::pair{"99999", 60000}, {"abc", 500}, {"750", 750}}) {
        // The placement file is read when the window is built, so each case needs a new window.
        main.reset();
        dir.write(u"dfm.ini"_s, QByteArray("[zelkMain]\nTimerInitialize.Interval=") + text);
        Create();
        EXPECT_EQ(main->TimerInitialize.interval(), expected) << text;
    }
}

TEST_F(MainWindowTest, RefreshRunsOnceAtATimeAndIsThrottledForAMinute) {
    // With Update2=3 the interval after a completed run is expected in [180000, 200000), three
    // minutes and up to twenty seconds more.
    WriteIni(u"[Notify]\nUpdate2=3\n"_s);
    Create();
    Start();
    main->Action(u"ActionMainRefresh"_s)->trigger();
    ASSERT_TRUE(main->Common().Refreshing);
    // While a run is on, the settings action is off and the refresh timer is stopped, so no tick
    // overlaps the run.
    EXPECT_FALSE(main->Action(u"ActionMainConfig"_s)->isEnabled());
    EXPECT_FALSE(main->TimerRefresh.isActive());
    main->StartRefresh();  // a second trigger while one runs
    ASSERT_TRUE(WaitIdle());
    // One fetch: the second StartRefresh during the run started nothing.
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(main->Net().Manual);
    EXPECT_TRUE(main->Action(u"ActionMainConfig"_s)->isEnabled());
    // Most listeners first, raw channels last.
    const QStringList names = NowNames();
    ASSERT_GE(names.size(), 4);
    EXPECT_EQ(names.first(), u"深夜アニメ実況"_s);
    EXPECT_EQ(main->ListViewNow->Model().Channel(names.size() - 1)->ChType.toLower(), u"raw"_s);
    EXPECT_EQ(main->ListViewLog->SortColumn, main->FindColumn(*main->ListViewLog, u"取得時刻"_s));
    EXPECT_FALSE(main->FSortAscendingLog);
    // The interval follows the setting once a run has completed.
    EXPECT_GE(main->TimerRefresh.interval(), 180000);
    EXPECT_LT(main->TimerRefresh.interval(), 200000);

    // A manual run starts a 60-tick countdown; after 59 ticks one remains, shown in the first
    // status panel, and a trigger then gives a balloon instead of a run.
    EXPECT_EQ(main->FReloadCountdown, 60);
    for (int i = 0; i < 59; ++i)
        main->TimerReloadTimer();
    EXPECT_EQ(main->StatusPanels[0]->text(), u"1"_s);
    main->Action(u"ActionMainRefresh"_s)->trigger();
    EXPECT_FALSE(main->Common().Refreshing);
    EXPECT_EQ(balloons, QStringList{u"手動による更新は１分間に１回のみです"_s});
    // Two more ticks stop TimerReload, and the next Refresh makes the second fetch.
    main->TimerReloadTimer();
    main->TimerReloadTimer();
    EXPECT_FALSE(main->TimerReload.isActive());
    EXPECT_TRUE(Refresh());
    EXPECT_EQ(fetches, 2);
}

TEST_F(MainWindowTest, TimerTicksRefreshOnlyInAutomaticModeAndNeverUnderADialog) {
    WriteIni();
    Create();
    Start();
    // Manual mode is the default: a tick there starts nothing.
    main->TimerRefreshTimer();
    EXPECT_FALSE(main->Common().Refreshing);
    main->Action(u"ActionMainModeAuto"_s)->trigger();
    {
        // For the scope's lifetime the window counts as under a dialog; a tick then starts nothing
        // even in automatic mode.
        TzelkMain::DialogScope dialog(*main);
        main->TimerRefreshTimer();
        EXPECT_FALSE(main->Common().Refreshing);
    }
    // Set beforehand to show that a run started by the timer clears it.
    main->Net().Manual = true;
    main->TimerRefreshTimer();
    EXPECT_TRUE(main->Common().Refreshing);
    EXPECT_FALSE(main->Net().Manual);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fetches, 1);
}

TEST_F(MainWindowTest, ARefusedEngineStartLeavesRefreshUsable) {
    WriteIni();
    Create();
    Start();
    // The engine runs without the window having started it, so StartRefresh is refused; the window
    // must keep its action enabled and its timer going.
    main->Net().Start();  // a run the window did not start
    main->StartRefresh();
    EXPECT_FALSE(main->Common().Refreshing);
    EXPECT_TRUE(main->Action(u"ActionMainRefresh"_s)->isEnabled());
    EXPECT_TRUE(main->TimerRefresh.isActive());
    // Waits for that run to end before the fixture tears the window down.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !main->Net().Running(); }));
}

TEST_F(MainWindowTest, NotifiesNewChannelsOrTheEndOfTheRefresh) {
    // New channels come from the second fetch on; the rule hides the one of the third.
    WriteIni(
        u"[Favorite]\nTitle0=hide\nWord0=新着テスト3\nEnabled0=1\nChannel0=1\n"
        u"ListDisable0=1\n"_s);
    QDir().mkpath(dir.file(u"templates"_s));
    dir.write(u"templates/notify.txt"_s, "<channelname/>");
    Create();
    Start();
    // The first run has no earlier list to compare with, so with refresh notices on only the end
    // notice is queued.
    main->Action(u"ActionMainNotifyRefresh"_s)->setChecked(true);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Queued(), QStringList{u"更新完了"_s});
    main->FReloadCountdown = 0;
    ASSERT_TRUE(Refresh());
    // The second fetch brings one new channel; a refresh that queues a channel notice queues no
    // end notice.
    EXPECT_EQ(Queued(), QStringList{u"新着テスト2"_s});
    main->FReloadCountdown = 0;
    ASSERT_TRUE(Refresh());
    // The only new channel is hidden: nothing but the end notice.
    EXPECT_EQ(Queued(), QStringList{u"更新完了"_s});
    EXPECT_FALSE(NowNames().contains(u"新着テスト3"_s));

    // With channel notices off, a new channel leaves only the end notice.
    main->Action(u"ActionMainNotifyChannel"_s)->setChecked(false);
    main->FReloadCountdown = 0;
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Queued(), QStringList{u"更新完了"_s});
}

// A refresh's notifications are made on the fetch worker for the order the
// list will show. When the shown order or the search marks differ from what
// the worker foresaw, they are made again here: either way the queue holds
// what the window shows, as if all were made here.
TEST_F(MainWindowTest, NotificationsMadeOnTheWorkerAreTheOnesMadeHere) {
    QDir().mkpath(dir.file(u"templates"_s));
    // The template uses the name, search mark, listeners and type over two lines, so order and
    // marks both show in the texts.
    dir.write(u"templates/notify.txt"_s, "<channelname/> <find/>\r\n<listener/> <type/>");
    Create();
    TzelkChList& list = main->Net().ChList;
    // Forty channels: (i * 17) % 40 gives each a distinct number out of step with No, since 17 and
    // 40 share no factor. Every fifth is not new and every sixth is RAW; channel 3 is hidden,
    // channel 4 not notified, and those with i % 4 == 1 carry a sound.
    for (int i = 0; i < 40; ++i) {
        auto c = std::make_unique<TzelkChItem>();
        c->Name = u"番号"_s + QString::number((i * 17) % 40) + u" 局"_s;
        c->Hash = QString::number(i);
        c->No = i;
        c->Listeners = (i * 7) % 11;
        c->Rank = i % 5 == 0 ? rkNone : rkNew;
        c->ChType = i % 6 == 0 ? u"RAW"_s : u"FLV"_s;
        c->ListDisable = i == 3;
        c->NotNotify = i == 4;
        if (i % 4 == 1) c->SoundFile = u"s"_s + QString::number(i) + u".wav"_s;
        list.Add(std::move(c));
    }
    // ahead runs the function PrepareRefresh returns on the list, as the fetch worker would, and
    // stores its result in Prepared before NetFinished; without it NetFinished makes the notices
    // itself. Each notice is flattened to title, text and sounds joined by bars.
    auto queued = [&](bool ahead) {
        main->FReloadCountdown = 0;
        if (ahead) main->Net().Prepared = main->PrepareRefresh()(list, main->Net().ChListLog);
        main->NetFinished();
        QStringList out;
        while (auto item = main->NotifyMgr().Queue.Pop())
            out << item->Title + u'|' + item->Text + u'|' + item->SoundFiles.join(u',');
        return out;
    };
    // The first NetFinished sorts the list; its notices are dropped so every case starts from an
    // empty queue.
    main->NetFinished();  // the first sort
    main->NotifyMgr().Queue.Clear();
    // The window reads the search through the zelkFind global; it is pointed at this local one and
    // cleared before the local goes out of scope.
    TzelkFind find(main->Common(), &main->Setting(), dir.file(u"find.txt"_s));
    zelkFind = &find;
    const struct {
        QString column;
        int clicks;
        QString search;
        bool moveUp;
    } cases[] = {
        {u"リスナー/リレー"_s, 0, QString(), false},  // the foreseen order
        {u"チャンネル名"_s, 1, QString(), false},
        {u"チャンネル名"_s, 1, QString(), false},     // descending
        {u"リスナー/リレー"_s, 1, u"番号1"_s, true},  // hits lifted and marked
        {u"No"_s, 1, u"番号2"_s, false},              // marked only
    };
    // Clicks accumulate across cases: the two single clicks on the name column sort it ascending,
    // then descending.
    for (const auto& c : cases) {
        for (int k = 0; k < c.clicks; ++k)
            main->ListViewColumnClick(main->FindColumn(*main->ListViewNow, c.column));
        find.FindTemporary = !c.search.isEmpty();
        find.FindValue = c.search;
        find.ResultMoveUp = c.moveUp;
        const QStringList here = queued(false);
        // More than two notices, so the comparison tests their order and not just one text.
        EXPECT_GT(here.size(), 2) << c.column.toStdString();
        EXPECT_EQ(queued(true), here) << c.column.toStdString() << c.search.toStdString();
    }
    zelkFind = nullptr;
    // Drops the marks left by the last case before the final comparison.
    list.ClearFound();

    // The texts are the worker's: a name changed after it made them stays unseen.
    const QStringList here = queued(false);
    // Prepared first, then every name changed: NetFinished still queues the texts made from the
    // old names, so they equal here.
    main->Net().Prepared = main->PrepareRefresh()(list, main->Net().ChListLog);
    for (TzelkChItem* c : list.Items())
        c->Name = u"後で"_s;
    main->FReloadCountdown = 0;
    main->NetFinished();
    QStringList ahead;
    while (auto item = main->NotifyMgr().Queue.Pop())
        ahead << item->Title + u'|' + item->Text + u'|' + item->SoundFiles.join(u',');
    EXPECT_EQ(ahead, here);
}

// What waits to be told after a refresh is of channels still listed: with
// many new channels a refresh and no time to show them all, the queue
// follows the list, not the number of refreshes.
TEST_F(MainWindowTest, WaitingNoticesOfChannelsThatEndedAreNotTold) {
    QDir().mkpath(dir.file(u"templates"_s));
    dir.write(u"templates/notify.txt"_s, "<channelname/>");
    Create();
    TzelkChList& list = main->Net().ChList;
    int next = 0;
    // Thirty rounds, each deleting half the list and adding twenty new channels: 20, then 30, then
    // 35 listed, and so on, while six hundred notices are made in all. The queue is never drained
    // between rounds, so it holds only what is listed at the end unless notices of deleted
    // channels were kept.
    for (int refresh = 0; refresh < 30; ++refresh) {
        // The older half ends; as many start.
        int ending = list.GetCount() / 2;
        // The counter drops on each call, so the first ending items the list visits are deleted.
        list.DeleteIf([&](const TzelkDataItem&) { return ending-- > 0; });
        for (TzelkChItem* c : list.Items())
            c->Rank = rkNone;
        for (int i = 0; i < 20; ++i, ++next) {
            auto c = std::make_unique<TzelkChItem>();
            c->Name = u"局"_s + QString::number(next);
            c->Hash = QString::number(next);
            c->No = next;
            c->Rank = rkNew;
            list.Add(std::move(c));
        }
        main->FReloadCountdown = 0;
        main->NetFinished();
    }
    QStringList listed, waiting;
    for (const TzelkChItem* c : list.Items())
        listed << c->Name;
    while (auto item = main->NotifyMgr().Queue.Pop())
        waiting += item->Text.split(u"\r\n"_s);
    listed.sort();
    waiting.sort();
    // Queue and list orders differ, hence both are sorted.
    EXPECT_EQ(waiting, listed);
}

TEST_F(MainWindowTest, ClosingWaitsForTheRefreshThenWritesTheSettings) {
    WriteIni();
    Create();
    main->show();
    Start();
    // Holds the fetch open for 400 ms so the close comes during the run.
    delayMs = 400;
    main->Action(u"ActionMainRefresh"_s)->trigger();
    // The window hides and starts closing, but stays unclosed and writes no placement until the
    // run ends.
    main->close();
    EXPECT_TRUE(main->isHidden());
    EXPECT_TRUE(main->Common().Closing);
    EXPECT_FALSE(main->Closed());
    EXPECT_TRUE(dir.read(u"dfm.ini"_s).isEmpty());
    main->StartRefresh();  // none starts once closing has begun
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }));
    EXPECT_FALSE(main->Common().Refreshing);
    EXPECT_FALSE(dir.read(u"dfm.ini"_s).isEmpty());
    // One fetch: the StartRefresh during the close started nothing.
    EXPECT_EQ(fetches, 1);
}

// A start that waits for this close reads the settings once it is let go:
// by then the close has written every one of them, the theme among them.
TEST_F(MainWindowTest, EverySettingIsWrittenBeforeAWaitingStartIsLetGo) {
    WriteIni();
    // Creates the theme's folder before the theme is set.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"templates/dark"_s));
    Create();
    main->show();
    Start();
    main->Common().Theme = u"dark"_s;
    QString theme, statusBar;
    bool placement = false;
    // Runs where a waiting start would be let go; it reads the files as that start would see them.
    main->OnCloseWritten = [&] {
        const TProfileIniFile ini(dir.file(u"zelk2.ini"_s));
        theme = ini.ReadString(u"Theme"_s, u"Templates"_s, u"(none)"_s);
        statusBar = ini.ReadString(u"Window"_s, u"StatusBar"_s, u"(none)"_s);
        placement = !dir.read(u"dfm.ini"_s).isEmpty();
    };
    main->close();
    // No run is on, so the close ends inside close() and the callback has already run.
    ASSERT_TRUE(main->Closed());
    EXPECT_EQ(theme, u"dark"_s);
    EXPECT_EQ(statusBar, u"1"_s);
    EXPECT_TRUE(placement);
}

TEST_F(MainWindowTest, TheWatchdogEndsAWaitForASilentServer) {
    WriteIni();
    // A 300 ms watchdog against a server holding its answer 30 s: the close must end within the 5
    // s wait with the placement written.
    Create(300);
    Start();
    delayMs = 30000;
    main->Action(u"ActionMainRefresh"_s)->trigger();
    main->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }, 5000));
    EXPECT_FALSE(dir.read(u"dfm.ini"_s).isEmpty());
    main.reset();  // stops the stalled transfer
    yp.Stop();
}

// The end of the desktop session writes what the close would, and the
// window goes on as before: the session may yet be cancelled.
TEST_F(MainWindowTest, TheSessionsEndWritesWhatTheCloseWould) {
    // ID5 is written now and must be gone after the save, since the section is written from the
    // window.
    WriteIni(u"[CoolBar]\nID5=7\n"_s);
    Create();
    main->show();
    Start();
    // Turns the status bar off, so the save shows 0 rather than the default.
    main->Action(u"ActionMainVisualStatusBar"_s)->trigger();
    main->CommitData();
    TProfileIniFile ini(dir.file(u"zelk2.ini"_s));
    EXPECT_EQ(ini.ReadString(u"Window"_s, u"StatusBar"_s, {}), u"0"_s);
    EXPECT_FALSE(ini.KeyExists(u"CoolBar"_s, u"ID5"_s));
    EXPECT_TRUE(ini.KeyExists(u"ColumnSize"_s, u"ChannelName"_s));
    EXPECT_TRUE(QString::fromUtf8(dir.read(u"dfm.ini"_s)).contains(u"ActionTabNow.Checked=TRUE"_s));
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->Common().Closing);
    EXPECT_FALSE(main->Closed());
    // The refresh timer still runs: nothing of the close was started.
    EXPECT_TRUE(main->TimerRefresh.isActive());
}

TEST_F(MainWindowTest, ClosingWithoutARefreshOrExitScriptEndsAtOnce) {
    // The exit script does not exist, so nothing runs and the close ends inside close() with
    // status 0.
    WriteIni(u"[Event]\nOnDestroy=/nonexistent/exit.dms\n"_s);
    Create();
    main->close();
    EXPECT_TRUE(main->Closed());
    EXPECT_FALSE(main->TimerInitialize.isActive());
    EXPECT_EQ(main->ExitStatus(), 0);
}

// Only a close the user asked for tells in a box what it could not write;
// a close with nobody there (a signal, the session's end) and the session's
// save request write it to the debug log (and the standard error) instead.
TEST_F(MainWindowTest, ClosingTellsOnceWhatCouldNotBeSaved) {
    // The settings below turn the debug log on; the guard turns it off after the test, however it
    // ends.
    const auto logOff = qScopeGuard([] {
        DebugLog::SetEnabled(false);
        DebugLog::SetFileName({});
    });
    const struct {
        const char* name;
        std::function<void(TzelkMain&)> close;
        bool inABox;
        bool closes;
    } cases[] = {
        {"the user's close", [](TzelkMain& m) { m.close(); }, true, true},
        {"a close with nobody there", [](TzelkMain& m) { m.CloseUnattended(); }, false, true},
        {"the session's save request", [](TzelkMain& m) { m.CommitData(); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main.reset();
        // Each case starts from fresh files; write permission is given back first so the read-only
        // files of the previous case can be removed.
        for (const QString& name : {u"zelk2.ini"_s, u"dfm.ini"_s, u"zelk2-debug.log"_s}) {
            QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::WriteOwner);
            QFile::remove(dir.file(name));
        }
        WriteIni(u"[Help]\nDebugMode=1\n"_s);
        dir.write(u"dfm.ini"_s, "[zelkMain]\nWidth=640\n");
        const QByteArray ini = dir.read(u"zelk2.ini"_s), dfm = dir.read(u"dfm.ini"_s);
        Create();
        Start();
        // Read-only only after Start: the window reads its settings, but the close's writes fail.
        for (const QString& name : {u"zelk2.ini"_s, u"dfm.ini"_s})
            ASSERT_TRUE(
                QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::ReadOther));
        errors.clear();  // the folder has no templates
        c.close(*main);
        // The session's save request writes and does not close.
        EXPECT_EQ(main->Closed(), c.closes);
        // The window sections and the column widths share a file: one line for it.
        const QString told = dir.file(u"zelk2.ini"_s) + u" に書き込めません\n"_s +
                             dir.file(u"dfm.ini"_s) + u" に書き込めません"_s;
        EXPECT_EQ(errors, c.inABox ? QStringList{told} : QStringList{});
        const QString logged = QString::fromUtf8(dir.read(u"zelk2-debug.log"_s));
        // Without a box, both lines go to the log joined by a space.
        EXPECT_EQ(logged.contains(QString(told).replace(u'\n', u' ')), !c.inABox)
            << logged.toStdString();
        if (c.closes) {
            EXPECT_EQ(main->ExitStatus(), TzelkMain::kExitSettingsNotWritten);
        }
        // The files are unchanged byte for byte: a failed write leaves nothing half written.
        EXPECT_EQ(dir.read(u"zelk2.ini"_s), ini);
        EXPECT_EQ(dir.read(u"dfm.ini"_s), dfm);
    }
}

// What is told while the last told text is on show joins it, each text once
// and the newest few: an opener that fails, tried again and again, says so
// once.
TEST_F(MainWindowTest, TextsToldWhileOneIsOnShowJoinItEachOnce) {
    Create();
    // A balloon time of 3600 keeps the first text on show through both loops; ApplySettings is
    // needed for the notifier to take the setting.
    main->Setting().BallonTimer = u"3600"_s;
    main->NotifyMgr().ApplySettings();
    opener.failure = u"no handler"_s;
    const QString url = u"http://host.example/page"_s;
    const QString told = OpenFailureText(url, u"no handler"_s);
    // Fifty identical failures give fifty balloons whose last is still the one text: a repeat is
    // not joined.
    for (int i = 0; i < 50; ++i)
        main->Common().OpenURL(url);
    ASSERT_EQ(balloons.size(), 50);
    EXPECT_EQ(balloons.last(), told);

    QStringList others;
    // Fifty distinct failures: the last balloon holds at most five lines, the newest in the order
    // told.
    for (int i = 0; i < 50; ++i) {
        others << OpenFailureText(url + QString::number(i), u"no handler"_s);
        main->Common().OpenURL(url + QString::number(i));
    }
    const QStringList lines = balloons.last().split(u"\r\n"_s);
    EXPECT_LE(lines.size(), 5);
    EXPECT_EQ(lines, others.mid(others.size() - lines.size()));
}

TEST_F(MainWindowTest, TheDialogsSoundButtonsPlayAtOnce) {
    Create();
    const QString wave = dir.write(u"ding.wav"_s, "RIFF");
    main->Common().PlaySound(wave);
    main->Common().PlaySound(QString());  // nothing to try
    main->Common().PlaySound(wave);
    EXPECT_EQ(sounds, QStringList({wave, wave}));
}

TEST_F(MainWindowTest, AFillReselectsByHashAndPlaysAsConfigured) {
    // Enter does not open a channel and LocalChInfo is set; a double click plays.
    WriteIni(u"[URL]\nLocalChInfo=1\n[Operation]\nKeyEnterChOpen=0\n"_s);
    Create();
    Start();
    ASSERT_TRUE(Refresh());
    TzelkListView& now = *main->ListViewNow;
    const int row = NowNames().indexOf(u"作業用BGM"_s);
    now.SelectRow(row);
    // Zeroed so the second Refresh is not refused by the one-minute throttle.
    main->FReloadCountdown = 0;
    ASSERT_TRUE(Refresh());
    // The refill made new items; the selection is found again by hash.
    ASSERT_NE(now.SelectedChannel(), nullptr);
    EXPECT_EQ(now.SelectedChannel()->Name, u"作業用BGM"_s);

    // Enter is off, a double click plays: no relay, so the desktop gets the URL.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&now, &enter);
    EXPECT_TRUE(opener.opened.isEmpty());
    main->ListViewDblClick();
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], now.SelectedChannel()->StreamURL);
    EXPECT_EQ(now.SelectedChannel()->Rank, rkRelaying);
    EXPECT_EQ(now.Model().Cell(now.SelectedRow(), 0), u"7"_s);
    EXPECT_EQ(main->StatusPanels[2]->text(), now.SelectedChannel()->ContactURL);

    // Only stream schemes reach the desktop, and never an option.
    opener.opened.clear();
    // Of these only mms passes: ftp and file are not stream schemes, and a leading dash would read
    // as an option.
    for (const char16_t* url : {u"mms://host/x", u"ftp://host/x", u"-http://x", u"file:///etc"})
        main->PlayChannel(QString::fromUtf16(url), u"n"_s, u"FLV"_s);
    EXPECT_EQ(opener.opened, QStringList{u"mms://host/x"_s});

    // Swapped: the double click now does nothing and Enter plays.
    main->Setting().MouseDClickChOpen = false;
    main->Setting().KeyEnterChOpen = true;
    main->ListViewDblClick();
    EXPECT_TRUE(opener.opened.size() == 1);
    QApplication::sendEvent(&now, &enter);
    EXPECT_EQ(opener.opened.size(), 2);

    // A refill forgets the played item; a channel that ended selects nothing.
    now.SelectRow(NowNames().indexOf(u"お絵描き配信"_s));
    main->FReloadCountdown = 0;
    // The selected channel is gone from this fetch: the played item is forgotten and no row is
    // selected.
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(main->FPlayingItem, nullptr);
    EXPECT_EQ(now.SelectedRow(), -1);
}

TEST_F(MainWindowTest, TheStatusUrlIsTheChannelSelectedInTheListOnScreen) {
    WriteIni();
    Create();
    main->show();
    Start();
    ASSERT_TRUE(Refresh());
    TzelkListView& now = *main->ListViewNow;
    TzelkListView& log = *main->ListViewLog;
    const auto url = [&] { return main->StatusPanels[2]->text(); };
    const auto contact = [](const TzelkListView& view) {
        const TzelkChItem* c = view.SelectedChannel();
        return c ? c->ContactURL : QString();
    };
    const auto refresh = [&] {
        main->FReloadCountdown = 0;
        return Refresh();
    };

    // The keyboard focus makes the first row current without selecting it;
    // a visit to the other tab empties the panel, then a click selects that row.
    now.selectionModel()->setCurrentIndex(now.Model().index(0, 0), QItemSelectionModel::NoUpdate);
    main->Action(u"ActionTabLog"_s)->trigger();
    main->Action(u"ActionTabNow"_s)->trigger();
    ASSERT_EQ(url(), QString());
    QTest::mouseClick(now.viewport(), Qt::LeftButton, {},
                      now.visualRect(now.Model().index(0, 2)).center());
    ASSERT_EQ(now.SelectedRow(), 0);
    EXPECT_EQ(url(), contact(now));

    // After this refresh the log holds channels of the first fetch that ended, so it has rows to
    // select.
    ASSERT_TRUE(refresh());  // the log now holds the channels of the first fetch that ended
    ASSERT_GE(log.Model().rowCount(), 2);
    log.SelectRow(1);
    now.SelectRow(2);
    ASSERT_NE(contact(now), contact(log));
    EXPECT_EQ(url(), contact(now)) << "the log is not on screen";
    main->Action(u"ActionTabLog"_s)->trigger();
    EXPECT_EQ(url(), contact(log));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(url(), contact(log)) << "both lists reselected";
    main->Action(u"ActionTabNow"_s)->trigger();
    EXPECT_EQ(url(), contact(now));
    ASSERT_TRUE(refresh());
    ASSERT_FALSE(contact(now).isEmpty());
    EXPECT_EQ(url(), contact(now));
    main->Action(u"ActionStatusCopy"_s)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), contact(now));

    // The selected channel ends with the next fetch: nothing is selected, nothing shown.
    now.SelectRow(NowNames().indexOf(u"新着テスト%1"_s.arg(fetches.load())));
    ASSERT_FALSE(url().isEmpty());
    ASSERT_TRUE(refresh());
    EXPECT_EQ(now.SelectedRow(), -1);
    EXPECT_EQ(url(), QString());
}

TEST_F(MainWindowTest, NarrowColumnsKeepTheirWidths) {
    // A width of 5 and one of 0 read from the settings must be kept, not widened to a minimum.
    WriteIni(u"[ColumnSize]\nChannelName=5\n[ColumnSizeLog]\nListener=0\n"_s);
    Create();
    const struct {
        TzelkListView* view;
        QString caption;
        int width;
    } cases[] = {
        {main->ListViewNow, u"!"_s, 20},
        {main->ListViewLog, u"!"_s, 20},
        {main->ListViewNow, u"チャンネル名"_s, 5},
        {main->ListViewLog, u"リスナー/リレー"_s, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.view->columnWidth(main->FindColumn(*c.view, c.caption)), c.width)
            << c.view->objectName().toStdString() << " " << c.caption.toStdString();
    main->FormClose();
    TProfileIniFile ini(dir.file(u"zelk2.ini"_s));
    // Diff was not in the settings; the 20 it is shown at is written.
    EXPECT_EQ(ini.ReadInteger(u"ColumnSize"_s, u"Diff"_s, -1), 20);
    EXPECT_EQ(ini.ReadInteger(u"ColumnSize"_s, u"ChannelName"_s, -1), 5);
    EXPECT_EQ(ini.ReadInteger(u"ColumnSizeLog"_s, u"Listener"_s, -1), 0);
}

TEST_F(MainWindowTest, ColumnClicksSortAscendingFirstThenInvert) {
    WriteIni();
    Create();
    Start();
    ASSERT_TRUE(Refresh());
    const int bitrate = main->FindColumn(*main->ListViewNow, u"ビットレート"_s);
    ASSERT_GE(bitrate, 0);
    main->Setting().Columns.size();
    // The first click on a column sorts it ascending, the second inverts it.
    main->ListViewColumnClick(bitrate);
    EXPECT_TRUE(main->FSortAscendingNow);
    const TzelkChListModel& m = main->ListViewNow->Model();
    auto firstNonRaw = [&] { return m.Channel(0)->Bitrate; };
    const int low = firstNonRaw();
    main->ListViewColumnClick(bitrate);
    EXPECT_FALSE(main->FSortAscendingNow);
    EXPECT_GT(firstNonRaw(), low);
    // The log list keeps its own direction.
    EXPECT_FALSE(main->FSortAscendingLog);
}

TEST_F(MainWindowTest, ClosingWaitsForTheExitScript) {
    // The script spins for 400 ms, so the close must wait and finish later.
    const QString script = dir.write(u"exit.dms"_s,
                                     "var t = new Date().getTime();\n"
                                     "while (new Date().getTime() - t < 400) {}\n");
    WriteIni(u"[Event]\nOnDestroy="_s + script + u"\n"_s);
    Create();
    Start();
    main->close();
    EXPECT_TRUE(main->Common().Closing);
    EXPECT_FALSE(main->Closed());
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }, 5000));

    // Scripts not allowed: no wait.
    main.reset();
    Create();
    // With scripts off the exit script is not run, so the close ends at once.
    main->Action(u"ActionFileCanDMS"_s)->trigger();
    EXPECT_FALSE(main->Net().CanDMS);
    main->close();
    EXPECT_TRUE(main->Closed());
}

TEST_F(MainWindowTest, SettingsDialogOkReappliesColumnsAndNoRefreshStartsMeanwhile) {
    WriteIni();
    Create();
    Start();
    ASSERT_TRUE(Refresh());
    const int rows = main->ListViewNow->Model().rowCount();
    ASSERT_GT(rows, 0);
    main->Action(u"ActionMainModeAuto"_s)->trigger();
    bool refreshed = true;
    // Runs inside the dialog's modal loop, which the trigger below enters; the timer tick there
    // starts no run though the mode is automatic.
    QTimer::singleShot(0, [&] {
        main->TimerRefreshTimer();
        refreshed = main->Common().Refreshing;
        zelkConfig->clmListBoxDisplayCan->setCurrentRow(17);  // "配信時間"
        zelkConfig->clmButtonAdd->click();
        zelkConfig->ButtonOK->click();
    });
    main->Action(u"ActionMainConfig"_s)->trigger();
    EXPECT_FALSE(refreshed);
    // The dialog's global is cleared once it has closed.
    EXPECT_EQ(zelkConfig, nullptr);
    EXPECT_EQ(main->ListViewNow->Model().Columns().last(), u"配信時間"_s);
    EXPECT_EQ(main->ListViewLog->Model().Columns().last(), u"配信時間"_s);
    // Same row count: the new column came without a refresh.
    EXPECT_EQ(main->ListViewNow->Model().rowCount(), rows);

    // Cancel also clears the global and starts no run.
    QTimer::singleShot(0, [&] { zelkConfig->ButtonCancel->click(); });
    main->Action(u"ActionMainConfig"_s)->trigger();
    EXPECT_EQ(zelkConfig, nullptr);
    EXPECT_FALSE(main->Common().Refreshing);
}

TEST_F(MainWindowTest, FavouritesOkMatchesTheCurrentChannelsAgain) {
    WriteIni();
    Create();
    Start();
    ASSERT_TRUE(Refresh());
    TzelkChItem* first = main->ListViewNow->Model().Channel(0);
    ASSERT_TRUE(first);
    const QString name = first->Name;
    EXPECT_FALSE(first->ColorEnabled);
    // Inside the favourites dialog's loop: adds an enabled entry matching the first channel's
    // exact name, escaped as a pattern, with colour on, then OK.
    QTimer::singleShot(0, [&] {
        zelkFavorite->favButtonAdd->click();
        zelkFavorite->favListBox->item(0)->setCheckState(Qt::Checked);
        zelkFavorite->favEditWord->setText(QRegularExpression::escape(name));
        zelkFavorite->favCheckBoxColor->click();
        zelkFavorite->favButtonOK->click();
    });
    main->Action(u"ActionMainFavorite"_s)->trigger();
    EXPECT_EQ(zelkFavorite, nullptr);
    // OK matched the listed channels again: the channel of that name is now coloured without a
    // refresh.
    bool hit = false;
    for (const TzelkChItem* c : main->Net().ChList.Items())
        if (c->Name == name) hit = c->ColorEnabled;
    EXPECT_TRUE(hit);
}
