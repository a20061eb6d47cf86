// The web view on a real X server: a click on a page link reaches the
// program as a request of the user, and only the view's own page commands it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWebEnginePage>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkNet.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMainOptions.h"
#include "tests/support/WebViewTesting.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Loads one link that covers the whole 640x480 view and clicks inside it, so the point (100, 100)
// lands on the link. The OnNewWindow handler records each requested URL with its UserInitiated
// flag, and the first request must be the link's URL marked as user initiated.
TEST(YpLikeViewOnX, AClickOnALinkIsAUserRequest) {
    // main switches to the offscreen platform when DISPLAY is unset, so without an X server this
    // check skips the test instead of failing it.
    if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
    TestTempDir dir;
    TzelkYpLikeView view(dir.path());
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bool loaded = false;
    // Connected before LoadFromStream so that load's loadFinished cannot be missed.
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&loaded] { loaded = true; });
    QList<std::pair<QUrl, bool>> requests;
    // The link's target="_blank" makes the click ask for a new window, which routes it through
    // OnNewWindow rather than navigating the view.
    view.Page().OnNewWindow = [&](const QUrl& url, TzelkYpLikeLinkSource source) {
        requests.append({url, source.UserInitiated});
    };
    view.LoadFromStream(
        u"<a href=\"zelk://sort/?Listener\" target=\"_blank\" "
        "style=\"position:absolute;left:0;top:0;width:640px;height:480px\">sort</a>"_s);
    ASSERT_TRUE(ProcessEventsUntil([&] { return loaded; }, 30000));
    QTest::qWait(300);
    QTest::mouseClick(ViewInput(view), Qt::LeftButton, {}, QPoint(100, 100));
    // The click gets up to ten seconds to produce a request; failing here means it reached no
    // handler.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !requests.isEmpty(); }, 10000));
    EXPECT_EQ(requests.first().first, QUrl(u"zelk://sort/?Listener"_s));
    EXPECT_TRUE(requests.first().second);
}

// The main window with the shipped page templates, whose contact link
// navigates the view itself (no target), over a directory that names a page
// of its own as a channel's contact.
class ForeignPageTest : public ::testing::Test {
protected:
    // The same id is used in the served listing and in the foreign page's menu and stream links,
    // so those links name the one listed channel.
    static inline const QString kId = u"0123456789ABCDEF0123456789ABCDEF"_s;

    // Order matters: the templates, the peercast file and the server routes are in place, and the
    // server is started, before the ini that names them is written and before TzelkMain is built
    // from that directory.
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
        WriteRankIcons(dir);
        QDir().mkpath(dir.file(u"templates"_s));
        for (const QString& name :
             {u"ie_header.html"_s, u"ie_channel.html"_s, u"ie_footer.html"_s}) {
            QFile shipped(QStringLiteral(ZELK_TEST_DATA_DIR "/../../templates/") + name);
            ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << name.toStdString();
            // Each copy passes through the virtual Template hook, so subclasses change the copies
            // and leave the shipped files untouched.
            dir.write(u"templates/"_s + name, Template(name, shipped.readAll()));
        }
        for (const QString& name : {u"notify.txt"_s, u"popup.txt"_s, u"clipboard.txt"_s})
            dir.write(u"templates/"_s + name, "<channelname/>");
        dir.write(u"peercast"_s, "");
        // One listing line with fields joined by "<>"; its fourth field is this server's /page,
        // which the test later reaches through the channel's contact link.
        server.Http().Get("/index.txt", [this](const httplib::Request&, httplib::Response& res) {
            const QStringList fields = {u"Ch"_s,
                                        kId,
                                        u"1.2.3.4:7144"_s,
                                        server.Url(u"/page"_s),
                                        u"g"_s,
                                        u"d"_s,
                                        u"3"_s,
                                        u"1"_s,
                                        u"300"_s,
                                        u"WMV"_s,
                                        {},
                                        {},
                                        {},
                                        {},
                                        u"Ch"_s,
                                        u"0:10"_s,
                                        u"click"_s,
                                        {},
                                        u"1"_s};
            res.set_content(fields.join(u"<>"_s).toStdString(), "text/plain");
        });
        // The directory's page: blocks of 100 pixels, one below the other.
        server.Http().Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            // With no body margin, link i spans y from 100*i to 100*i+100. The test clicks at y =
            // 50 + 100*i, for example the third link (i = 2) at y = 250.
            QString html = u"<html><body style=\"margin:0\">"_s;
            for (const QString& href : ForeignLinks())
                html +=
                    u"<a href=\"%1\" target=\"_blank\" style=\"display:block;"
                    "height:100px\">%1</a>"_s.arg(href);
            html += u"</body></html>"_s;
            res.set_content(html.toStdString(), "text/html");
        });
        ASSERT_TRUE(server.Start());
        dir.write(u"zelk2.ini"_s, (u"[Etc]\nPeerCast="_s + dir.file(u"peercast"_s) +
                                   u"\n[YP]\nEnabled0=1\nTitle0=test\nUrl0="_s +
                                   server.Url(u"/"_s) + u"\nHost0=localhost:7144\nChType0=wmv\n"_s)
                                      .toUtf8());
        main = std::make_unique<TzelkMain>(TestMainOptions(dir, launcher, opener));
        ASSERT_EQ(main->StartupError(), QString());
        // Stops the startup timer and runs TimerInitializeTimer at once, then stops the
        // notification queue timer, so neither fires later during the test.
        main->TimerInitialize.stop();
        main->TimerInitializeTimer();
        main->NotifyMgr().TimerQueueCheck.stop();
        main->resize(900, 600);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        // The refresh fetches the listing; the wait ends when Refreshing clears, and the one
        // listed channel must give exactly one row.
        main->Action(u"ActionMainRefresh"_s)->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !main->Common().Refreshing; }));
        ASSERT_EQ(main->ListViewNow->Model().rowCount(), 1);
        // Virtual: the base waits for the tab's load to end, while HangingImageTest waits for rows
        // because its page never finishes loading.
        ShowTab();
    }
    // A shipped template as the test has it: the contact link without a target.
    virtual QByteArray Template(const QString&, QByteArray text) {
        // Drops target="_blank" from the contact anchor so a click navigates the view itself. If
        // the shipped markup differs from this text, replace changes nothing and the contact click
        // would not load /page.
        return text.replace("<a href=\"<contact/>\" target=\"_blank\">", "<a href=\"<contact/>\">");
    }
    virtual void ShowTab() {
        ASSERT_TRUE(Loaded([&] { main->Action(u"ActionTabYpLike"_s)->trigger(); }));
    }
    void TearDown() override {
        // The main window goes before the server it reads from stops.
        main.reset();
        server.Stop();
    }

    // The order fixes where each link is clicked, at y = 50 + 100*i. The last entry must stay a
    // plain web page on this server, because the test waits for it to mark that earlier clicks
    // were handled.
    QStringList ForeignLinks() const {
        return {u"zelk://actn/?ActionMainHelpStartPeerCast"_s, u"zelk://sort/?Listener"_s,
                u"zelk://menu/?"_s + kId, Stream(), server.Url(u"/a%20b"_s)};
    }
    QString Stream() const {
        return u"http://localhost:7144/pls/"_s + kId + u"?tip=1.2.3.4:7144"_s;
    }
    TzelkYpLikeView& View() const { return *main->WebBrowserYPLike; }
    // Until the view's next load has ended.
    bool Loaded(const std::function<void()>& act) {
        bool done = false;
        const auto watch = [&] {
            QObject::connect(
                View().page(), &QWebEnginePage::loadFinished, main.get(), [&done] { done = true; },
                Qt::SingleShotConnection);
        };
        // Tested as a pointer first, since View() dereferences it.
        const bool had = main->WebBrowserYPLike;
        if (had) watch();
        act();
        if (!had) watch();
        return ProcessEventsUntil([&] { return done; }, 120000);
    }
    QVariant Js(const QString& script) { return RunPageScript(View().page(), script); }
    // The middle of the page's link with that text, in the view.
    QPoint LinkAt(const QString& text) { return PageLinkCentre(View().page(), text, true); }
    void Click(QPoint at) { QTest::mouseClick(ViewInput(View()), Qt::LeftButton, {}, at); }

    TestTempDir dir;
    LoopbackServer server;
    FakeProcessLauncher launcher;
    FakeUrlOpener opener;
    std::unique_ptr<TzelkMain> main;
};

TEST_F(ForeignPageTest, ItsLinksCommandNothingAndTheOwnPageStillDoes) {
    // Cleared so launches during setup do not count.
    launcher.launches.clear();
    const int sortColumn = main->ListViewNow->SortColumn;
    const bool ascending = main->FSortAscendingNow;
    const int selected = main->ListViewNow->SelectedRow();
    const QPoint contact = LinkAt(u"コンタクト"_s);
    ASSERT_GE(contact.y(), 0);
    ASSERT_TRUE(Loaded([&] { Click(contact); }));
    // Shows the contact click navigated the view itself instead of asking for a new window.
    ASSERT_EQ(View().url(), QUrl(server.Url(u"/page"_s)));
    QTest::qWait(300);  // the engine takes input some frames after the load

    // Each of its links clicked; the last, a web page, is the mark that the
    // clicks before it have been handled.
    const QStringList links = ForeignLinks();
    for (int i = 0; i < links.size(); ++i)
        Click(QPoint(200, 50 + 100 * i));
    ASSERT_TRUE(ProcessEventsUntil([&] { return opener.opened.contains(links.last()); }))
        << opener.opened.join(u' ').toStdString();
    // Only the stream and the web page, in click order; none of the zelk links may reach the
    // opener.
    EXPECT_EQ(opener.opened, (QStringList{Stream(), server.Url(u"/a%20b"_s)}))
        << "its web links open as web pages, as written";
    // Every recorded launch is a failure, reported with its program and arguments.
    for (const ProcessLaunch& l : launcher.launches)
        ADD_FAILURE() << "started " << l.program.toStdString() << " "
                      << l.arguments.join(u' ').toStdString();
    EXPECT_EQ(main->FPlayingItem, nullptr);
    EXPECT_EQ(main->ListViewNow->SortColumn, sortColumn) << "nothing sorted";
    EXPECT_EQ(main->FSortAscendingNow, ascending) << "nothing sorted";
    EXPECT_EQ(main->ListViewNow->SelectedRow(), selected) << "no channel menu";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no channel menu";

    // The view's own page again: its play link plays.
    ASSERT_TRUE(Loaded([&] { main->RenderYpLike(); }));
    QTest::qWait(300);
    const QPoint play = LinkAt(u"Ch"_s);
    ASSERT_GE(play.y(), 0);
    Click(play);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !launcher.launches.empty(); }));
    // Channel(0) is the only row, from the single listed channel.
    EXPECT_EQ(main->FPlayingItem, main->ListViewNow->Model().Channel(0));
}

// The shipped templates with a header image whose server never answers: the
// view's page never completes, and its links work as soon as its rows show.
class HangingImageTest : public ForeignPageTest {
protected:
    // slow is set up and started before the base SetUp, which calls Template (embedding slow.Url)
    // and ShowTab (waiting for the image request).
    void SetUp() override {
        slow.Http().Get("/hang.gif", [this](const httplib::Request&, httplib::Response&) {
            // Counts the request, then loops for as long as slow.Wait returns true, so no image
            // response is sent while the test runs.
            ++hanging;
            while (slow.Wait(std::chrono::milliseconds(10))) {
            }
        });
        ASSERT_TRUE(slow.Start());
        ForeignPageTest::SetUp();
    }
    void TearDown() override {
        // The base runs first, so the main window closes before the stalled server stops.
        ForeignPageTest::TearDown();
        slow.Stop();
    }
    // This override does not call the base, so here the contact link keeps target="_blank".
    QByteArray Template(const QString& name, QByteArray text) override {
        // Only the header gets the 1x1 image, right after <body>.
        if (name == u"ie_header.html"_s)
            text.replace("<body>",
                         QByteArray("<body><img src=\"" + slow.Url(u"/hang.gif"_s).toUtf8() +
                                    "\" width=\"1\" height=\"1\">"));
        return text;
    }
    void ShowTab() override {
        main->Action(u"ActionTabYpLike"_s)->trigger();
        // loadFinished cannot be used because the load never ends. Instead it waits until the
        // image request has reached slow, the view exists and the page shows one td.name row.
        ASSERT_TRUE(ProcessEventsUntil(
            [&] {
                return hanging > 0 && main->WebBrowserYPLike &&
                       Js(u"document.querySelectorAll('td.name').length"_s).toInt() == 1;
            },
            120000));
    }

    LoopbackServer slow;
    // Atomic because the server's handler increments it while the test's wait reads it.
    std::atomic<int> hanging{0};
};

TEST_F(HangingImageTest, ThePagesLinksWorkBeforeItsImageComes) {
    // "interactive" means the document is parsed while the image is still pending.
    ASSERT_EQ(Js(u"document.readyState"_s).toString(), u"interactive"_s);
    launcher.launches.clear();
    // The engine takes input some frames after the rows show: a click on a
    // link that nothing else covers, until one is seen.
    const QPoint play = LinkAt(u"Ch"_s);
    ASSERT_GE(play.y(), 0);
    // Each attempt clicks and waits up to one second for a launch, retrying for up to 60 seconds.
    EXPECT_TRUE(ProcessEventsUntil(
        [&] {
            Click(play);
            return ProcessEventsUntil([&] { return !launcher.launches.empty(); }, 1000);
        },
        60000))
        << "the play link did nothing";
    EXPECT_EQ(main->FPlayingItem, main->ListViewNow->Model().Channel(0));

    Click(LinkAt(u"メニュー"_s));
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return QApplication::activePopupWidget() &&
               QApplication::activePopupWidget()->objectName() == u"PopupMenuListItem"_s;
    })) << "the menu link did nothing";
    // The popup is closed so it does not take the next click.
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();

    Click(LinkAt(u"コンタクト"_s));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !opener.opened.isEmpty(); }))
        << "the contact link did nothing";
    // With its target kept, the contact link goes to the url opener instead of navigating the
    // view.
    EXPECT_EQ(opener.opened, QStringList{server.Url(u"/page"_s)});
    EXPECT_EQ(Js(u"document.readyState"_s).toString(), u"interactive"_s) << "the image came";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests returns before any environment or application setup.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Without an X server the test skips itself.
    if (!std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's sandbox is turned off when running as root.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Chromium's software drawing: a GPU process starved on a loaded machine
    // draws no frame.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Set before the QApplication below is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterYpLikeSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
