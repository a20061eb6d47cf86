// The web view's page built again over a long list, on a real X server: its
// rows take clicks as soon as they show, and the scroll position is kept as
// the option says, in both deliveries.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <condition_variable>
#include <mutex>

#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkNet.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMainOptions.h"
#include "tests/support/WebViewTesting.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Chooses which of the two YP-like mode actions SetUp triggers: the one ending FromStream or the
// one ending FromTempFile.
enum class Delivery { Stream, TempFile };

// Gives each instantiated test a readable suffix, Stream or TempFile, in place of the default
// index.
std::string DeliveryName(const ::testing::TestParamInfo<Delivery>& info) {
    return info.param == Delivery::Stream ? "Stream" : "TempFile";
}

// The main window with the shipped templates over a directory of many
// channels. The footer holds a web image the test can keep from arriving, so
// that a page served by the program stays shown but not complete for as long
// as it needs (a temp.html page loads no web image).
class PageRebuildBase : public ::testing::Test {
protected:
    // The delivery comes in through the constructor because SetUp needs it before any test body
    // runs. StreamRebuildTest fixes it to Stream, and PageRebuildTest passes GetParam().
    explicit PageRebuildBase(Delivery delivery) : delivery_(delivery) {}

    // Enough rows for the page to grow past the 900 by 600 window, so the scroll to 2000 pixels
    // below can be reached.
    static constexpr int kChannels = 200;

    // i + 1 as a 32-digit upper-case hexadecimal number, zero-padded. i = 0 gives 31 zeros then 1,
    // and i = 255 gives 29 zeros then 100.
    static QString Id(int i) { return u"%1"_s.arg(i + 1, 32, 16, QChar(u'0')).toUpper(); }
    static QString Name(int i) { return u"Ch%1"_s.arg(i); }

    void SetUp() override {
        // Skipped rather than failed without xcb, since window exposure and mouse clicks need a
        // real X window.
        if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
        dir.write(u"peercast"_s, "");
        // Serves 200 lines of 19 fields joined by "<>". Line i holds Name(i) twice, Id(i), and a
        // number that falls from 200 on the first line to 1 on the last.
        server.Http().Get("/index.txt", [](const httplib::Request&, httplib::Response& res) {
            QStringList lines;
            for (int i = 0; i < kChannels; ++i)
                lines << (QStringList{Name(i),
                                      Id(i),
                                      u"1.2.3.4:7144"_s,
                                      {},
                                      u"g"_s,
                                      u"d"_s,
                                      QString::number(kChannels - i),
                                      u"1"_s,
                                      u"300"_s,
                                      u"WMV"_s,
                                      {},
                                      {},
                                      {},
                                      {},
                                      Name(i),
                                      u"0:10"_s,
                                      u"click"_s,
                                      {},
                                      u"1"_s})
                             .join(u"<>"_s);
            res.set_content(lines.join(u'\n').toStdString(), "text/plain");
        });
        // Runs on a server thread and blocks until Release clears held. no-store keeps the engine
        // from reusing an earlier copy, so every new page load asks again and waits again.
        server.Http().Get("/held.gif", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(heldMutex);
            heldChanged.wait(lock, [this] { return !held; });
            res.set_header("Cache-Control", "no-store");
            res.set_content("GIF89a", "image/gif");
        });
        // A 2000-pixel-tall page whose onbeforeunload returns a string, so leaving it can make the
        // engine ask the user to confirm.
        server.Http().Get("/asks", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body style=\"height:2000px\" onbeforeunload=\"return 'stay'\">"
                "<p id=\"p\">a page that asks</p></body></html>",
                "text/html");
        });
        ASSERT_TRUE(server.Start());
        WriteRankIcons(dir);
        QDir().mkpath(dir.file(u"templates"_s));
        for (const QString& name :
             {u"ie_header.html"_s, u"ie_channel.html"_s, u"ie_footer.html"_s}) {
            QFile shipped(QStringLiteral(ZELK_TEST_DATA_DIR "/../../templates/") + name);
            ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << name.toStdString();
            QByteArray text = shipped.readAll();
            // Only the footer gets the 1 by 1 held image, put before its closing body tag. The
            // page therefore reaches complete only after all rows are parsed and the image has
            // been answered.
            if (name == u"ie_footer.html"_s)
                text.replace("</body>",
                             QByteArray("<img src=\"" + server.Url(u"/held.gif"_s).toUtf8() +
                                        "\" width=\"1\" height=\"1\"></body>"));
            dir.write(u"templates/"_s + name, text);
        }
        for (const QString& name : {u"notify.txt"_s, u"popup.txt"_s, u"clipboard.txt"_s})
            dir.write(u"templates/"_s + name, "<channelname/>");
        // The relay setting names the empty file written above. The one enabled YP points at the
        // loopback server's root, whose /index.txt supplies the rows.
        dir.write(u"zelk2.ini"_s, (u"[Etc]\nPeerCast="_s + dir.file(u"peercast"_s) +
                                   u"\n[YP]\nEnabled0=1\nTitle0=test\nUrl0="_s +
                                   server.Url(u"/"_s) + u"\nHost0=localhost:7144\nChType0=wmv\n"_s)
                                      .toUtf8());
        main = std::make_unique<TzelkMain>(TestMainOptions(dir, launcher, opener));
        ASSERT_EQ(main->StartupError(), QString());
        // The start-up timer is stopped and its handler run once by hand, so initialisation
        // happens here and not at some later tick.
        main->TimerInitialize.stop();
        main->TimerInitializeTimer();
        main->NotifyMgr().TimerQueueCheck.stop();
        main->Action(delivery_ == Delivery::Stream ? u"ActionMainVisualYpLikeModeFromStream"_s
                                                   : u"ActionMainVisualYpLikeModeFromTempFile"_s)
            ->trigger();
        main->resize(900, 600);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->Action(u"ActionMainRefresh"_s)->trigger();
        // The refresh must finish with all 200 rows in the list model before the YP-like tab shows
        // them.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !main->Common().Refreshing; }));
        ASSERT_EQ(main->ListViewNow->Model().rowCount(), kChannels);
        main->Action(u"ActionTabYpLike"_s)->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Complete(); }, 120000));
    }
    void TearDown() override {
        // Release comes first, so a request still blocked in the held.gif handler returns before
        // the window and then the server are destroyed.
        Release();
        main.reset();
        server.Stop();
    }

    TzelkYpLikeView& View() const { return *main->WebBrowserYPLike; }
    void Hold() {
        std::lock_guard lock(heldMutex);
        held = true;
    }
    void Release() {
        {
            std::lock_guard lock(heldMutex);
            held = false;
        }
        heldChanged.notify_all();
    }
    QVariant Js(const QString& script) { return RunPageScript(View().page(), script); }
    // The own page has loaded and the view has handled its end.
    bool Complete() {
        return main->WebBrowserYPLike && ShowsOwnPage(View()) &&
               Js(u"document.readyState"_s).toString() == u"complete"_s;
    }
    // The page of the build just started is shown, all its rows parsed, and
    // not complete while the image is held.
    bool ShownNotComplete() {
        return Js(u"document.readyState"_s).toString() == u"interactive"_s &&
               Js(u"document.querySelectorAll('td.name').length"_s).toInt() == kChannels;
    }
    // The middle of the link with that text, in the view, without scrolling.
    QPoint LinkAt(const QString& text) { return PageLinkCentre(View().page(), text, false); }
    void Click(QPoint at) { QTest::mouseClick(ViewInput(View()), Qt::LeftButton, {}, at); }
    int ScrollY() { return Js(u"window.scrollY"_s).toInt(); }
    // A manual refresh, let through at once.
    void Refresh() {
        main->FReloadCountdown = 0;
        main->Action(u"ActionMainRefresh"_s)->trigger();
    }

    TestTempDir dir;
    LoopbackServer server;
    FakeProcessLauncher launcher;
    FakeUrlOpener opener;
    std::unique_ptr<TzelkMain> main;
    // held is guarded by heldMutex. The held.gif handler reads it on a server thread; Hold and
    // Release write it on the test thread. heldChanged wakes the waiting handler.
    std::mutex heldMutex;
    std::condition_variable heldChanged;
    bool held = false;

private:
    Delivery delivery_;
};

// Tests that run with the streamed delivery only.
class StreamRebuildTest : public PageRebuildBase {
protected:
    StreamRebuildTest() : PageRebuildBase(Delivery::Stream) {}
};

// Each TEST_P of this fixture runs once per delivery listed in the instantiation below.
class PageRebuildTest : public PageRebuildBase, public ::testing::WithParamInterface<Delivery> {
protected:
    PageRebuildTest() : PageRebuildBase(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Deliveries, PageRebuildTest,
                         ::testing::Values(Delivery::Stream, Delivery::TempFile), DeliveryName);

TEST_F(StreamRebuildTest, AShownRowPlaysBeforeThePageIsComplete) {
    // Runs once for a rebuild through RenderYpLike and once for a refresh. Each time the image is
    // held, so the page stays interactive while the row is clicked.
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "refresh" : "rebuild");
        // Launches and the playing item are cleared, so only this pass's click can meet the checks
        // below.
        launcher.launches.clear();
        main->FPlayingItem = nullptr;
        Hold();
        if (refresh)
            Refresh();
        else
            main->RenderYpLike();
        ASSERT_TRUE(ProcessEventsUntil([&] { return ShownNotComplete(); }, 120000));
        // Name(1), Ch1, is the second row.
        const QPoint row = LinkAt(Name(1));
        ASSERT_GE(row.y(), 0);
        Click(row);
        EXPECT_TRUE(ProcessEventsUntil([&] { return !launcher.launches.empty(); }, 20000))
            << "the click did nothing";
        // A page still interactive here shows the click was handled before the held image let the
        // page finish.
        EXPECT_EQ(Js(u"document.readyState"_s).toString(), u"interactive"_s)
            << "played only once complete";
        ASSERT_NE(main->FPlayingItem, nullptr);
        EXPECT_EQ(main->FPlayingItem->Name, Name(1));
        // Releasing and waiting for complete lets the next pass, and the next test, start from a
        // finished page.
        Release();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Complete(); }, 120000));
    }
}

// The script scrolls to 0, 7, 14 and so on up to 2996. At each position the element at the centre
// of every header link must be that link or lie inside it. It returns the first miss as the link's
// text and the position, or an empty string.
TEST_F(StreamRebuildTest, TheHeadersLinksStayAboveTheRowsScrolledUnderIt) {
    // At each place, the links of the header that the page keeps on top are
    // what a click there reaches.
    const QString missed =
        Js(u"(() => { for (let y = 0; y < 3000; y += 7) { window.scrollTo(0, y);"
           " for (const a of document.querySelectorAll('header a')) {"
           " const r = a.getBoundingClientRect();"
           " const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
           " if (!a.contains(hit)) return a.textContent + ' at ' + y; } } return ''; })()"_s)
            .toString();
    EXPECT_EQ(missed, QString());
}

TEST_P(PageRebuildTest, TheScrollPositionIsKeptWhileTheOptionIsTicked) {
    // Covers all four pairs of option ticked or not with rebuild or refresh, each starting from a
    // scroll of 2000.
    for (const bool restore : {true, false}) {
        for (const bool refresh : {false, true}) {
            SCOPED_TRACE((restore ? "kept, " : "not kept, ") +
                         std::string(refresh ? "refresh" : "rebuild"));
            main->Action(u"ActionMainVisualYpLikeRestorePos"_s)->setChecked(restore);
            Js(u"window.scrollTo(0, 2000)"_s);
            ASSERT_EQ(ScrollY(), 2000);
            bool finished = false;
            // The single-shot flag is needed because the old page already reads complete before
            // the rebuild starts, so Complete alone could pass at once. main as context drops the
            // connection with the window.
            QObject::connect(
                View().page(), &QWebEnginePage::loadFinished, main.get(),
                [&finished] { finished = true; }, Qt::SingleShotConnection);
            if (refresh)
                Refresh();
            else
                main->RenderYpLike();
            ASSERT_TRUE(ProcessEventsUntil([&] { return finished && Complete(); }, 120000));
            // Kept is the place of the rows: a row's height may change by a
            // few pixels as the page's fonts and widths settle.
            const int at = ScrollY();
            // Not kept means a new page at its top, so exactly 0.
            if (restore)
                EXPECT_NEAR(at, 2000, 30);
            else
                EXPECT_EQ(at, 0);
        }
    }
}

TEST_P(PageRebuildTest, ARebuildNeverAsksToLeaveAPage) {
    // Every box the page would raise is counted and cancelled.
    int asked = 0;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&asked] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++asked;
            box->close();
        }
    });
    // The 50 ms check runs only while ProcessEventsUntil below spins the event loop.
    boxes.start(50);
    bool left = false;
    QObject::connect(
        View().page(), &QWebEnginePage::loadFinished, main.get(), [&left] { left = true; },
        Qt::SingleShotConnection);
    View().page()->runJavaScript(u"location.href = '%1';"_s.arg(server.Url(u"/asks"_s)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return left; }, 120000));
    ASSERT_EQ(View().url(), QUrl(server.Url(u"/asks"_s)));
    // The engine asks only on a page the user has used; it takes input some
    // frames after the load.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        Click(QPoint(300, 300));
        return Js(u"navigator.userActivation.hasBeenActive"_s).toBool();
    }));
    // The rebuild leaves /asks after the user activation above, so its onbeforeunload handler
    // could now raise a box.
    main->RenderYpLike();
    // The wait stops at the first box or once the program's page is back and complete. Either way,
    // no box may have been counted.
    EXPECT_TRUE(ProcessEventsUntil([&] { return asked > 0 || Complete(); }, 120000));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(ShowsOwnPage(View()));
}

}  // namespace
