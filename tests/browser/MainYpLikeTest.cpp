/*
 * Drives the main window's third tab, a web view that renders the channel list through the HTML
 * templates, against a loopback directory server that serves sample index pages. The fixture
 * writes templates and an ini pointing at that server, then builds TzelkMain with a launcher, URL
 * opener, tray and input box that record into lists the tests read. Initialization runs
 * synchronously and the notify queue timer is stopped, so tests drive refreshing and rendering by
 * hand. Each test refreshes first, shows the window, opens the tab through Loaded, which waits for
 * the page's loadFinished, and then reads the page with Js. Link handling is exercised through
 * WebBrowserNewWindow2 with two flags: a real click, and a link of the window's own page.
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
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>

#include "browser/sample/SampleYp.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "core/uzelkNotifyMgr.h"
#include "platform/UrlOpener.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TestMainOptions.h"
#include "tests/support/WebViewTesting.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The window over a program folder and the sample directory, with small
// templates that show each channel's name and listeners.
class MainYpLikeTest : public ::testing::Test {
protected:
    // The server has to be started before zelk2.ini is written, because Url0 embeds its URL. The
    // header's 5000px body gives the scroll test room to scroll.
    MainYpLikeTest() {
        WriteRankIcons(dir);
        QDir().mkpath(dir.file(u"templates"_s));
        dir.write(u"templates/ie_header.html"_s,
                  "<html><body style=\"height:5000px\"><h1>YP</h1>\r\n");
        dir.write(u"templates/ie_channel.html"_s,
                  "<p class=\"ch\" data-l=\"<listener/>\"><channelname/></p>\r\n");
        dir.write(u"templates/ie_footer.html"_s, "</body></html>\r\n");
        // The notify, popup and clipboard templates hold only the channel name.
        for (const QString& name : {u"notify.txt"_s, u"popup.txt"_s, u"clipboard.txt"_s})
            dir.write(u"templates/"_s + name, "<channelname/>");
        // Each fetch bumps the counter and passes the new value to SampleIndexTxt, so successive
        // refreshes get successive sample lists; LinksOfThePage counts these fetches to tell
        // whether a refresh really ran.
        yp.Http().Get("/index.txt", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(SampleIndexTxt(++fetches).toStdString(), "text/plain");
        });
        EXPECT_TRUE(yp.Start());
        // One enabled directory whose Url0 is the loopback server, listing flv, wmv and raw
        // channel types.
        dir.write(u"zelk2.ini"_s, (u"[YP]\nEnabled0=1\nTitle0=test\nUrl0="_s + yp.Url(u"/"_s) +
                                   u"\nChType0=flv|wmv|raw\n"_s)
                                      .toUtf8());
        TzelkMainOptions o = TestMainOptions(dir, launcher, opener);
        // Errors are recorded instead of shown; the light-mode test compares this list with the
        // exact message.
        o.ShowError = [this](const QString& e) { errors << e; };
        o.NotifyDevices = [this](TzelkMain&) {
            TzelkNotifyDevices d;
            d.TrayIcon = std::make_unique<BalloonTray>(balloons);
            return d;
        };
        // Each prompt is recorded as "caption|value". A null answer, which is the default, returns
        // nullopt and acts as a cancel; otherwise the text in answer is given back.
        o.InputBox = [this](const QString& caption, const QString&,
                            const QString& value) -> std::optional<QString> {
            inputs << caption + u'|' + value;
            if (answer.isNull()) return std::nullopt;
            return answer;
        };
        main = std::make_unique<TzelkMain>(std::move(o));
        // The initialize timer is stopped and its handler called directly, so setup finishes
        // inside the constructor rather than from the event loop.
        main->TimerInitialize.stop();
        main->TimerInitializeTimer();
        main->NotifyMgr().TimerQueueCheck.stop();
        // The find window is created with main passed in, and the global zelkFind is pointed at
        // it; the destructor clears that global before deleting the window.
        find = std::make_unique<TzelkFind>(main->Common(), nullptr, dir.file(u"find.txt"_s),
                                           main.get());
        zelkFind = find.get();
    }
    // Teardown order: the global pointer first, then the find window, then the main window, and
    // the server last, so nothing the window still uses is stopped beneath it.
    ~MainYpLikeTest() override {
        zelkFind = nullptr;
        find.reset();
        main.reset();
        yp.Stop();
    }
    // Returns false at once when the action starts no refresh, for example while FReloadCountdown
    // is still running; otherwise it pumps events until Refreshing clears.
    bool Refresh() {
        main->Action(u"ActionMainRefresh"_s)->trigger();
        if (!main->Common().Refreshing) return false;
        return ProcessEventsUntil([&] { return !main->Common().Refreshing; });
    }
    // A zero countdown lets the next refresh request through; LinksOfThePage shows a nonzero one
    // refusing it.
    void AllowRefresh() { main->FReloadCountdown = 0; }
    // Shows the third tab (or renders it again) and waits for its page.
    bool Loaded(const std::function<void()>& act) {
        // Counts loadFinished signals; the single-shot connections make each one count once.
        int done = 0;
        // Connects only when a view already exists, because the view is created only when the tab
        // is first shown.
        const auto watch = [&] {
            if (main->WebBrowserYPLike)
                QObject::connect(
                    main->WebBrowserYPLike->page(), &QWebEnginePage::loadFinished, main.get(),
                    [&done] { ++done; }, Qt::SingleShotConnection);
        };
        watch();
        // When act creates the view, the connection is made right after it; the load finishes
        // later from the event loop, so the signal is still caught. The wait allows up to 120
        // seconds.
        const bool had = main->WebBrowserYPLike;
        act();
        if (!had) watch();
        return ProcessEventsUntil([&] { return done > 0; }, 120000);
    }
    // Runs the script in the view's page and returns its result, so the view has to exist.
    QVariant Js(const QString& script) {
        return RunPageScript(main->WebBrowserYPLike->page(), script);
    }
    // Text of every p.ch paragraph, one per line; SkipEmptyParts drops paragraphs whose text is
    // empty.
    QStringList PageNames() {
        return Js(u"Array.from(document.querySelectorAll('p.ch')).map(p => p.textContent).join('\\n')"_s)
            .toString()
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // Names in the list model's row order, decoded so they compare with the text the browser
    // shows.
    QStringList ListNames() const {
        QStringList out;
        for (int r = 0; r < main->ListViewNow->Model().rowCount(); ++r)
            out << HtmlDecodeForTest(main->ListViewNow->Model().Channel(r)->Name);
        return out;
    }
    // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and is not turned into "<".
    static QString HtmlDecodeForTest(const QString& s) {
        QString t = s;
        return t.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&amp;"_s, u"&"_s);
    }
    TzelkChItem* Channel(int row) const { return main->ListViewNow->Model().Channel(row); }

    TestTempDir dir;
    LoopbackServer yp;
    // Atomic because the server's handler increments it on the server's thread while tests read
    // it.
    std::atomic<int> fetches{0};
    FakeProcessLauncher launcher;
    FakeUrlOpener opener;
    QStringList errors;
    QStringList balloons;
    QStringList inputs;
    // Stays null unless a test sets it, and a null answer cancels the input box.
    QString answer;
    std::unique_ptr<TzelkMain> main;
    std::unique_ptr<TzelkFind> find;
};

// The view is built lazily: before the tab is shown there is no web view at all, and a render only
// marks the page stale. Showing the tab builds the page, clears the flag and lists the same
// channels as the list view.
TEST_F(MainYpLikeTest, NoViewUntilTheTabIsShownThenThePageListsTheChannels) {
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(main->WebBrowserYPLike, nullptr);
    EXPECT_TRUE(main->findChildren<QWebEngineView*>().isEmpty());
    main->FYpLikeStale = false;
    main->RenderYpLike();
    EXPECT_TRUE(main->FYpLikeStale) << "without a view a build only marks the page";

    main->show();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    ASSERT_NE(main->WebBrowserYPLike, nullptr);
    EXPECT_FALSE(main->FYpLikeStale);
    EXPECT_EQ(main->WebBrowserYPLike->focusPolicy() & Qt::TabFocus, Qt::TabFocus)
        << "a tab stop again once loaded";
    EXPECT_EQ(PageNames(), ListNames());
    EXPECT_GT(PageNames().size(), 3);
}

// Light mode filters the page: top-N by count or a listener range, each asking its bounds through
// the input box.
TEST_F(MainYpLikeTest, LightModeAndItsCustomAnswers) {
    ASSERT_TRUE(Refresh());
    main->show();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    const int all = PageNames().size();

    // A filter chosen while light mode is off leaves the page as it is.
    main->FYpLikeStale = false;
    main->Action(u"ActionMainVisualYpLikeLite6"_s)->trigger();
    EXPECT_FALSE(main->FYpLikeStale);

    // Lite0 turns light mode on; Lite10 then asks for the count, answered "2", which shows up in
    // the action's text.
    answer = u"2"_s;
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionMainVisualYpLikeLite0"_s)->trigger(); }));
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionMainVisualYpLikeLite10"_s)->trigger(); }));
    EXPECT_EQ(main->FLiteCustomCount, 2);
    EXPECT_EQ(main->Action(u"ActionMainVisualYpLikeLite10"_s)->text(), u"カスタム(上位)[2](&C)"_s);
    // Channels of these ranks, found ones and ones marked YpLike are counted; with a count of 2
    // the page holds at most one more row than these and fewer than the unfiltered page.
    int always = 0;
    for (TzelkChItem* c : main->Net().ChList.Items())
        if (c->Rank == rkNew || c->Rank == rkRelaying || c->Rank == rkPlaying || c->Found ||
            c->YpLike)
            ++always;
    EXPECT_LE(PageNames().size(), always + 1);
    EXPECT_LT(PageNames().size(), all);

    // A number outside 32 bits: a message, and neither bound changes.
    answer = u"3,99999999999"_s;
    main->Action(u"ActionMainVisualYpLikeLite5"_s)->trigger();
    EXPECT_EQ(errors, QStringList{u"'99999999999' は有効な整数値ではありません"_s});
    EXPECT_EQ(main->FLiteCustomMin, 0);
    EXPECT_EQ(main->FLiteCustomMax, 15);
    EXPECT_EQ(inputs.last(), u"YP風表示->軽量モード->カスタム(リスナ)|0,15"_s);

    // With the range 1 to 4, no paragraph may carry a listener value from 1 to 4 unless that value
    // contains a slash.
    answer = u"1,4"_s;
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionMainVisualYpLikeLite5"_s)->trigger(); }));
    EXPECT_EQ(main->Action(u"ActionMainVisualYpLikeLite5"_s)->text(),
              u"カスタム(リスナ)[1<=4](&C)"_s);
    for (const QString& l :
         Js(u"Array.from(document.querySelectorAll('p.ch')).map(p => p.dataset.l).join(',')"_s)
             .toString()
             .split(u','))
        EXPECT_FALSE(l.toInt() >= 1 && l.toInt() <= 4 && l.indexOf(u'/') < 0) << l.toStdString();
}

// In temp-file mode the page is written to templates/temp.html with a UTF-8 byte order mark and
// the view opens its file URL. A rebuild reloads it, the stream mode uses the zelk scheme, and
// switching back navigates to the file again.
TEST_F(MainYpLikeTest, TempFileModeNavigatesReloadsAndNavigatesAgainAfterASwitch) {
    ASSERT_TRUE(Refresh());
    main->show();
    main->Action(u"ActionMainVisualYpLikeModeFromTempFile"_s)->trigger();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    const QString temp = main->Common().GetTemplatesDir() + u"temp.html"_s;
    EXPECT_EQ(main->WebBrowserYPLike->url(), QUrl::fromLocalFile(temp));
    EXPECT_TRUE(dir.read(u"templates/temp.html"_s).startsWith("\xEF\xBB\xBF<html>"));

    // Renaming a channel and refilling the list shows whether the rebuilt page really reloaded.
    Channel(0)->Name = u"renamed"_s;
    main->FillListView(*main->ListViewNow, main->Net().ChList);
    ASSERT_TRUE(Loaded([&] { main->RenderYpLike(); }));
    EXPECT_TRUE(PageNames().contains(u"renamed"_s)) << "reloaded";

    main->Action(u"ActionMainVisualYpLikeModeFromStream"_s)->trigger();
    ASSERT_TRUE(Loaded([&] { main->RenderYpLike(); }));
    EXPECT_EQ(main->WebBrowserYPLike->url().scheme(), u"zelk"_s);
    main->Action(u"ActionMainVisualYpLikeModeFromTempFile"_s)->trigger();
    Channel(0)->Name = u"renamed again"_s;
    main->FillListView(*main->ListViewNow, main->Net().ChList);
    ASSERT_TRUE(Loaded([&] { main->RenderYpLike(); }));
    EXPECT_EQ(main->WebBrowserYPLike->url(), QUrl::fromLocalFile(temp));
    EXPECT_TRUE(PageNames().contains(u"renamed again"_s));
}

// After a page link takes the view to another site, each of two rebuilds brings it back to the own
// URL with the current list.
TEST_F(MainYpLikeTest, TempFileModeRebuildsShowTheOwnPageAgainAfterTheViewLeftIt) {
    LoopbackServer web;
    web.Http().Get("/contact", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>contact</p>", "text/html");
    });
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(Refresh());
    main->show();
    main->Action(u"ActionMainVisualYpLikeModeFromTempFile"_s)->trigger();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    const QUrl own = main->WebBrowserYPLike->url();
    // Taken away as by a contact link without a target.
    ASSERT_TRUE(Loaded([&] {
        main->WebBrowserYPLike->page()->runJavaScript(
            u"location.href = '%1';"_s.arg(web.Url(u"/contact"_s)));
    }));
    ASSERT_EQ(main->WebBrowserYPLike->url(), QUrl(web.Url(u"/contact"_s)));
    ASSERT_FALSE(ShowsOwnPage(*main->WebBrowserYPLike));
    for (int build = 0; build < 2; ++build) {
        ASSERT_TRUE(Loaded([&] { main->RenderYpLike(); }));
        EXPECT_EQ(main->WebBrowserYPLike->url(), own) << build;
        EXPECT_TRUE(ShowsOwnPage(*main->WebBrowserYPLike)) << build;
        EXPECT_EQ(PageNames(), ListNames()) << build;
    }
    web.Stop();
}

// The page shows the list of its build: a refresh since may have changed a
// channel's tip, or temp.html may not take the new page at all.
TEST_F(MainYpLikeTest, APlayLinkOfAnOlderPagePlaysTheChannelAsListedNow) {
    // A play link of the page is matched to a listed channel and played with that channel's
    // current StreamURL, so a changed tip is used; a hash that is no longer listed opens nothing.
    ASSERT_TRUE(Refresh());
    main->show();
    main->Action(u"ActionMainVisualYpLikeModeFromTempFile"_s)->trigger();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    TzelkChItem* c = Channel(1);
    const QString shown = c->StreamURL;
    ASSERT_TRUE(shown.contains(u"?tip="_s)) << shown.toStdString();
    // Only the tip is changed; the part before "?tip=" still identifies the channel.
    c->StreamURL = shown.left(shown.indexOf(u"?tip="_s)) + u"?tip=9.9.9.9:7144"_s;

    main->WebBrowserNewWindow2(QUrl(shown), {true, true});
    EXPECT_EQ(opener.opened, QStringList{c->StreamURL}) << "played as listed now";
    EXPECT_EQ(main->FPlayingItem, c);
    opener.opened.clear();
    main->WebBrowserNewWindow2(
        QUrl(u"http://localhost:7144/pls/FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF?tip=1.2.3.4:7144"_s),
        {true, true});
    EXPECT_EQ(opener.opened, QStringList{}) << "a channel gone: nothing, never the browser";

    // temp.html that cannot be written: told once, again after a write that
    // went through.
    const QString temp = main->Common().GetTemplatesDir() + u"temp.html"_s;
    const QString told = temp + u" に書き込めません"_s;
    // Each telling shows its text last, after those still on show.
    const auto toldTimes = [&] {
        return std::count_if(balloons.begin(), balloons.end(), [&](const QString& b) {
            return b.split(u"\r\n"_s).last().startsWith(told);
        });
    };
    const QFile::Permissions writable = QFile::permissions(temp);
    // Read-only, read-only, writable, read-only: the message is given at the first failure, not
    // repeated at the second, and given again after the successful write, so 2 in all.
    for (const bool readOnly : {true, true, false, true}) {
        QFile::setPermissions(temp, readOnly ? QFile::ReadOwner : writable);
        ASSERT_TRUE(Loaded([&] { main->RenderYpLike(); }));
    }
    QFile::setPermissions(temp, writable);
    EXPECT_EQ(toldTimes(), 2) << balloons.join(u'\n').toStdString();
}

// A directory's contact in the play form of another listed channel, with a
// tip of its choice, is no play link of the page, while the page's own play
// links, even of an older page, still play.
TEST_F(MainYpLikeTest, AContactInThePlayFormOfAnotherChannelStartsNoRelay) {
    // Channel 0's contact is given the play form of channel 1 with a tip of its own choosing.
    // Clicking it must neither launch the configured relay program nor open the browser, while
    // channel 1's own play link launches that program with the tip as it is now.
    ASSERT_TRUE(Refresh());
    // A relay program is configured so that a play link launches it and no longer goes to the
    // desktop opener.
    main->Setting().SetPeerCast(dir.write(u"peercast"_s, "#!"));
    // The channel template is swapped for one with separate play and contact anchors, read back by
    // href().
    main->Common().IeChannelTemplate =
        u"<p class=\"ch\"><a class=\"play\" href=\"<stream/>\"><channelname/></a>"
        u"<a class=\"contact\" href=\"<contact/>\">c</a></p>\r\n"_s;
    TzelkChItem* contactOf = Channel(0);
    TzelkChItem* other = Channel(1);
    contactOf->ContactURL = u"http://localhost:7144/pls/"_s + other->Hash + u"?tip=6.6.6.6:7144"_s;
    main->show();
    main->Action(u"ActionMainVisualYpLikeModeFromTempFile"_s)->trigger();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    const auto href = [&](const QString& kind, int row) {
        return Js(u"document.querySelectorAll('a.%1')[%2].href"_s.arg(kind).arg(row)).toString();
    };
    const QString contact = href(u"contact"_s, 0);
    ASSERT_EQ(contact, contactOf->ContactURL);
    main->WebBrowserNewWindow2(QUrl(contact), {true, true});
    EXPECT_TRUE(launcher.launches.empty()) << "no relay program";
    EXPECT_TRUE(opener.opened.isEmpty()) << "nor the browser, whose request would start it";

    // The tip has changed since the page was written: its play link plays
    // the channel as listed now.
    const QString play = href(u"play"_s, 1);
    ASSERT_EQ(QUrl(play), QUrl(other->StreamURL));
    other->StreamURL = other->StreamURL.left(other->StreamURL.indexOf(u"?tip="_s)) +
                       u"?tip=9.9.9.9:7144"_s;
    main->WebBrowserNewWindow2(QUrl(play), {true, true});
    ASSERT_FALSE(launcher.launches.empty());
    EXPECT_EQ(launcher.launches[0].program, main->Setting().PeerCast);
    EXPECT_EQ(main->FPlayingItem, other);
}

// A rebuild keeps the scroll offset only while RestorePos is checked; otherwise the page starts
// back at the top. The wait polls because the restore happens after the load.
TEST_F(MainYpLikeTest, ScrollPositionIsKeptOnlyWithRestorePos) {
    ASSERT_TRUE(Refresh());
    main->show();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    for (const bool restore : {false, true}) {
        main->Action(u"ActionMainVisualYpLikeRestorePos"_s)->setChecked(restore);
        Js(u"window.scrollTo(0, 700); 1"_s);
        ASSERT_EQ(Js(u"window.scrollY"_s).toInt(), 700);
        ASSERT_TRUE(Loaded([&] { main->RenderYpLike(); }));
        const int expected = restore ? 700 : 0;
        ProcessEventsUntil([&] { return Js(u"window.scrollY"_s).toInt() == expected; }, 30000);
        EXPECT_EQ(Js(u"window.scrollY"_s).toInt(), expected) << restore;
    }
}

TEST_F(MainYpLikeTest, LinksOfThePage) {
    ASSERT_TRUE(Refresh());
    main->show();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    const int row = 1;
    TzelkChItem* c = Channel(row);
    // Another relay host than the one the list wrote: no play link of the page.
    const QString foreign = u"http://127.0.0.1:7144/pls/"_s + c->Hash + u"?tip=6.6.6.6:7144"_s;
    main->WebBrowserNewWindow2(QUrl(foreign), {true, true});
    EXPECT_EQ(opener.opened, QStringList{});
    EXPECT_EQ(main->FPlayingItem, nullptr);
    ASSERT_TRUE(c->StreamURL.startsWith(u"http://localhost:7144/pls/"_s))
        << c->StreamURL.toStdString();
    const QString stream = QString(c->StreamURL).replace(c->Hash, c->Hash.toLower());
    main->WebBrowserNewWindow2(QUrl(stream), {true, true});
    ASSERT_FALSE(opener.opened.isEmpty()) << "no relay configured: the desktop plays it";
    EXPECT_EQ(opener.opened.last(), stream);
    EXPECT_EQ(main->FPlayingItem, c);
    // What the page wrote is what opens.
    main->WebBrowserNewWindow2(QUrl(u"http://host/a%20b"_s), {true, true});
    EXPECT_EQ(opener.opened.last(), u"http://host/a%20b"_s);

    // A zelk menu link selects the row whose hash follows "?", here row 3.
    main->WebBrowserNewWindow2(QUrl(u"zelk://menu/?"_s + Channel(3)->Hash), {true, true});
    EXPECT_EQ(main->ListViewNow->SelectedRow(), 3);

    // Within the countdown the refresh refuses; after it, it runs.
    ASSERT_GT(main->FReloadCountdown, 0);
    // zelk actions run only for a real click on the own page, with the exact action name, and only
    // once the countdown has passed; the fetch count proves the last request refreshed.
    const int before = fetches;
    main->WebBrowserNewWindow2(QUrl(u"zelk://actn/?ActionMainRefresh"_s), {true, true});
    EXPECT_FALSE(main->Common().Refreshing);
    AllowRefresh();
    main->WebBrowserNewWindow2(QUrl(u"zelk://actn/?ActionMainRefresh"_s), {false, true});
    EXPECT_FALSE(main->Common().Refreshing) << "a script's window is no click";
    main->WebBrowserNewWindow2(QUrl(u"zelk://actn/?ActionMainRefresh"_s), {true, false});
    EXPECT_FALSE(main->Common().Refreshing) << "a link of a page the view was taken to";
    main->WebBrowserNewWindow2(QUrl(u"zelk://actn/?actionmainrefresh"_s), {true, true});
    EXPECT_FALSE(main->Common().Refreshing) << "names are exact";
    main->WebBrowserNewWindow2(QUrl(u"zelk://actn/?ActionMainRefresh"_s), {true, true});
    EXPECT_TRUE(main->Common().Refreshing);
    ProcessEventsUntil([&] { return !main->Common().Refreshing; });
    EXPECT_EQ(fetches, before + 1);

    // From another column, the first click sorts ascending: most listeners first.
    main->WebBrowserNewWindow2(QUrl(u"zelk://sort/?ChannelName"_s), {true, true});
    main->WebBrowserNewWindow2(QUrl(u"zelk://sort/?Listener"_s), {true, true});
    const auto listeners = [&] {
        QList<int> l;
        for (int r = 0; r < main->ListViewNow->Model().rowCount(); ++r)
            if (Channel(r)->ChType.compare(u"raw"_s, Qt::CaseInsensitive) != 0)
                l << Channel(r)->Listeners;
        return l;
    };
    QList<int> first = listeners();
    EXPECT_TRUE(std::is_sorted(first.rbegin(), first.rend())) << "most listeners first";
    main->WebBrowserNewWindow2(QUrl(u"zelk://sort/?Listener"_s), {true, true});
    QList<int> second = listeners();
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end())) << "then the other way";
    main->WebBrowserNewWindow2(QUrl(u"zelk://sort/?NoSuchKey"_s), {true, true});
    EXPECT_EQ(listeners(), second);
}

// F5 on each tab refreshes only while KeyF5Refresh is set. The key goes to whatever widget holds
// focus, such as the web view, and the countdown is cleared before each try.
TEST_F(MainYpLikeTest, F5OnEveryTab) {
    main->show();
    main->activateWindow();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return QApplication::activeWindow() == main.get(); }, 5000));
    for (const QString& tab : {u"ActionTabNow"_s, u"ActionTabLog"_s, u"ActionTabYpLike"_s}) {
        main->Action(tab)->trigger();
        // Falls back to the window itself when no widget has focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main.get();
        main->Setting().KeyF5Refresh = false;
        AllowRefresh();
        QTest::keyClick(target, Qt::Key_F5);
        EXPECT_FALSE(main->Common().Refreshing) << tab.toStdString();
        main->Setting().KeyF5Refresh = true;
        QTest::keyClick(target, Qt::Key_F5);
        EXPECT_TRUE(main->Common().Refreshing) << tab.toStdString();
        ProcessEventsUntil([&] { return !main->Common().Refreshing; });
    }
}

TEST_F(MainYpLikeTest, FindOnTheWebViewTabRebuildsThePageAndAClearedKeptSearchReturns) {
    ASSERT_TRUE(Refresh());
    main->show();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    const QString name = HtmlDecodeForTest(Channel(2)->Name);
    // Light mode with a top-1 custom count, so a found channel outside the top is shown only
    // because it was found.
    main->Action(u"ActionMainVisualYpLikeLite0"_s)->setChecked(true);
    main->Action(u"ActionMainVisualYpLikeLite10"_s)->setChecked(true);
    main->FLiteCustomCount = 1;
    ASSERT_TRUE(Loaded([&] {
        // Queued ahead of the trigger, so the text is entered and confirmed from the event loop
        // once the find action has opened its window.
        QTimer::singleShot(0, [&] {
            find->ComboBoxValue->setEditText(name);
            find->ActionFindOK->trigger();
        });
        main->Action(u"ActionLVFindChannel"_s)->trigger();
    }));
    EXPECT_TRUE(PageNames().contains(name)) << "the hit is shown in light mode";

    // Clearing the search removes every Found mark and rebuilds the page, yet the search stays
    // kept: the next refresh marks channels as found again.
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionLVFindClear"_s)->trigger(); }));
    bool anyFound = false;
    for (TzelkChItem* c : main->Net().ChList.Items())
        anyFound |= c->Found;
    EXPECT_FALSE(anyFound);

    AllowRefresh();
    ASSERT_TRUE(Refresh());
    anyFound = false;
    for (TzelkChItem* c : main->Net().ChList.Items())
        anyFound |= c->Found;
    EXPECT_TRUE(anyFound) << "the kept search is applied after the refresh";
}

// The relays of the settings as they are now, that of the relay-status
// address and each directory's: a page of the view asks neither of them,
// while another server of this machine still serves it.
TEST_F(MainYpLikeTest, ThePageAsksNoRelayOfTheSettings) {
    // Both relays count every request in the pre-routing handler, then return Unhandled so routing
    // carries on.
    std::atomic<int> asked{0};
    LoopbackServer status, directoryRelay, images;
    for (LoopbackServer* relay : {&status, &directoryRelay}) {
        relay->Http().set_pre_routing_handler(
            [&asked](const httplib::Request&, httplib::Response&) {
                ++asked;
                return httplib::Server::HandlerResponse::Unhandled;
            });
        ASSERT_TRUE(relay->Start());
    }
    images.Http().Get("/image.gif", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")
                .toStdString(),
            "image/gif");
    });
    ASSERT_TRUE(images.Start());
    main->Setting().LocalChInfoAddr = status.Url(u"/admin?cmd=viewxml"_s);
    // The directory's host is pointed at the second relay's port.
    main->Setting().YpList.GetItem(0)->Host = u"localhost:%1"_s.arg(directoryRelay.Port());
    // Each image calls done() whether it loads or fails, so "ended" reaching 3 means every request
    // was settled.
    const QString image = u"<img src=\"%1\" onload=\"done()\" onerror=\"done()\">"_s;
    dir.write(u"templates/ie_header.html"_s,
              (u"<html><body><script>var ended = 0; function done() { ++ended; }</script>"_s +
               image.arg(u"http://localhost:%1/admin?cmd=stop&id=x"_s.arg(status.Port())) +
               image.arg(u"http://127.1:%1/admin?cmd=bump&id=x"_s.arg(directoryRelay.Port())) +
               image.arg(images.Url(u"/image.gif"_s)))
                  .toUtf8());
    // The templates are read again so the new header is used; nullopt is expected here.
    ASSERT_EQ(main->Common().LoadTemplates(), std::nullopt);
    main->show();
    ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Js(u"ended"_s).toInt() == 3; }, 60000));
    // Both relay images fail with width 0, the third server's image loads, and neither relay saw a
    // single request.
    EXPECT_EQ(Js(u"[...document.images].map(i => i.naturalWidth).join(' ')"_s).toString(),
              u"0 0 1"_s);
    EXPECT_EQ(asked, 0);
}

}  // namespace
