#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

#include "browser/uzelkYpLikeView.h"
#include "platform/TextEncoding.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebViewTesting.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A 1 x 1 GIF.
const QByteArray kGif =
    QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

class YpLikeViewTest : public ::testing::Test {
protected:
    YpLikeViewTest() : view(dir.path()) {
        view.resize(800, 600);
        view.show();
        view.OnDocumentComplete = [this](bool ok) {
            ++completed;
            lastOk = ok;
        };
    }
    // Waits for the next finished load.
    bool loaded() {
        const int before = seen;
        const bool ok = ProcessEventsUntil([&] { return completed > before; }, 120000);
        seen = completed;
        return ok;
    }
    QVariant js(const QString& script) { return RunPageScript(view.page(), script); }
    QString bodyText() { return js(u"document.body.innerText"_s).toString(); }

    TestTempDir dir;
    TzelkYpLikeView view;
    int completed = 0;
    int seen = 0;
    bool lastOk = false;
};

TEST_F(YpLikeViewTest, StreamModeServesAPageOverTwoMegabytesAndIsNoTabStopMeanwhile) {
    QString html = u"<html><body>"_s;
    for (int i = 1; i <= 10000; ++i)
        html +=
            u"<div class=\"ch\">チャンネル%1 <a href=\"zelk://menu/?%2\">menu</a> %3</div>\r\n"_s
                .arg(i)
                .arg(i, 32, 10, QChar(u'0'))
                .arg(QString(120, u'x'));
    html += u"<div id=\"last\">最後のチャンネル</div></body></html>"_s;
    ASSERT_GT(html.toUtf8().size(), 2 * 1024 * 1024);
    view.LoadFromStream(html);
    EXPECT_TRUE(view.isEnabled()) << "its rows take clicks as they show";
    EXPECT_EQ(view.focusPolicy() & Qt::TabFocus, 0);
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(lastOk);
    EXPECT_EQ(view.focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(js(u"document.querySelectorAll('div.ch').length"_s).toInt(), 10000);
    EXPECT_EQ(js(u"document.getElementById('last').innerText"_s).toString(), u"最後のチャンネル"_s);
}

TEST_F(YpLikeViewTest, PageIsUtf8WhateverItsMetaSays) {
    const QString html =
        u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
        "</head><body>日本語の表示</body></html>"_s;
    view.LoadFromStream(html);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(bodyText(), u"日本語の表示"_s);

    const QString file = dir.file(u"temp.html"_s);
    ASSERT_EQ(TzelkYpLikeView::WriteTempFile(file, html), std::nullopt);
    view.NavigateFile(file);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(bodyText(), u"日本語の表示"_s);
}

TEST_F(YpLikeViewTest, TempFileIsUtf8WithAMarkAndCrLfAndReloadShowsItsNewText) {
    const QString file = dir.file(u"temp.html"_s);
    ASSERT_EQ(TzelkYpLikeView::WriteTempFile(file, u"<p>one</p>\n<p>二</p>\r\n"_s), std::nullopt);
    EXPECT_EQ(dir.read(u"temp.html"_s), "\xEF\xBB\xBF" + u"<p>one</p>\r\n<p>二</p>\r\n"_s.toUtf8());
    view.NavigateFile(file);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(bodyText().simplified(), u"one 二"_s);
    ASSERT_EQ(TzelkYpLikeView::WriteTempFile(file, u"<p>three</p>"_s), std::nullopt);
    view.ReloadPage();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(bodyText(), u"three"_s);
}

TEST_F(YpLikeViewTest, ImagesOnlyFromTheProgramFolder) {
    // A 1 x 1 GIF inside the program folder and one outside it.
    QDir(dir.path()).mkpath(u"icons"_s);
    const QString inside = dir.write(u"icons/rank.gif"_s, kGif);
    TestTempDir other;
    const QString outside = other.write(u"secret.gif"_s, kGif);
    const QString escaping =
        dir.path() + u"/icons/../../"_s + QFileInfo(other.path()).fileName() + u"/secret.gif"_s;

    TzelkYpLikeSchemeHandler handler(dir.path());
    EXPECT_EQ(handler.ProgramFile(QUrl(u"zelk://yplike"_s + inside)),
              QFileInfo(inside).canonicalFilePath());
    EXPECT_EQ(handler.ProgramFile(QUrl(u"zelk://yplike"_s + outside)), std::nullopt);
    EXPECT_EQ(handler.ProgramFile(QUrl(u"zelk://yplike"_s + escaping)), std::nullopt);
    EXPECT_EQ(handler.ProgramFile(QUrl(u"zelk://yplike"_s + dir.path())), std::nullopt);

    view.LoadFromStream(u"<img id=a src=\"%1\"><img id=b src=\"%2\">"_s.arg(inside, outside));
    ASSERT_TRUE(loaded());
    const auto width = [&](const char* id) {
        return js(u"document.getElementById('%1').naturalWidth"_s.arg(QLatin1StringView(id)))
            .toInt();
    };
    ProcessEventsUntil([&] { return width("a") == 1; }, 10000);
    EXPECT_EQ(width("a"), 1);
    EXPECT_EQ(width("b"), 0);
}

TEST_F(YpLikeViewTest, LinksComeBackAsRequestsAndNothingNavigatesAway) {
    QList<std::pair<QUrl, bool>> requests;
    QList<bool> fromOwnPage;
    view.Page().OnNewWindow = [&](const QUrl& url, TzelkYpLikeLinkSource source) {
        requests.append({url, source.UserInitiated});
        fromOwnPage << source.OwnPage;
    };
    view.LoadFromStream(
        u"<a id=menu href=\"zelk://menu/?0123456789abcdef0123456789abcdef\" target=\"_blank\" "
        "style=\"display:block;width:400px;height:100px\">menu</a>"
        "<a id=same href=\"zelk://actn/?ActionMainRefresh\">same</a>"_s);
    ASSERT_TRUE(loaded());
    const QUrl page = view.url();

    // A script opening a window is no click.
    js(u"window.open('zelk://actn/?ActionMainRefresh', '_blank'); 1"_s);
    js(u"document.getElementById('same').click(); 1"_s);
    QTest::qWait(300);
    EXPECT_EQ(view.url(), page) << "a same-window zelk link goes nowhere";

    QWidget* input = ViewInput(view);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(50, 30));
    ProcessEventsUntil([&] {
        for (const auto& r : requests)
            if (r.second) return true;
        return false;
    });
    QList<std::pair<QUrl, bool>> user;
    for (const auto& r : requests)
        if (r.second) user << r;
    ASSERT_EQ(user.size(), 1);
    EXPECT_EQ(user.first().first.toString(), u"zelk://menu/?0123456789abcdef0123456789abcdef"_s);
    EXPECT_EQ(fromOwnPage, QList<bool>(fromOwnPage.size(), true))
        << "a refused navigation leaves the page the view's own";
    for (const auto& r : requests) {
        if (!r.second) {
            EXPECT_EQ(r.first.toString(), u"zelk://actn/?ActionMainRefresh"_s);
        }
    }
    EXPECT_EQ(view.url(), page);
}

// A link dragged onto the page, from another program or from the page
// itself, is no click of the page: it asks the program for nothing. Text
// still goes to the page.
TEST_F(YpLikeViewTest, ADroppedLinkIsNoClick) {
    QStringList requests;
    view.Page().OnNewWindow = [&](const QUrl& url, TzelkYpLikeLinkSource) {
        requests << url.toString();
    };
    const QString mark = u"zelk://sort/?Listener"_s;
    view.LoadFromStream(
        u"<a href=\"zelk://sort/?Listener\" target=\"_blank\" "
        "style=\"display:block;width:400px;height:100px\">mark</a>"
        "<textarea id=field style=\"width:400px;height:300px\"></textarea>"_s);
    ASSERT_TRUE(loaded());
    QWidget* input = ViewInput(view);
    const auto drop = [&](const QMimeData& data, QPoint at) {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(input, &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(input, &move);
        QDropEvent dropped(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(input, &dropped);
    };
    const QString play = u"http://localhost:7144/pls/0123456789ABCDEF0123456789ABCDEF"_s;
    const QList<QUrl> links[] = {
        {QUrl(u"zelk://actn/?ActionFileExit"_s)},
        {QUrl(u"zelk://menu/?0123456789ABCDEF0123456789ABCDEF"_s)},
        {QUrl(play)},
        {QUrl(u"http://example.org/"_s), QUrl(u"zelk://actn/?ActionFileExit"_s)},
        {QUrl::fromLocalFile(dir.write(u"page.html"_s, "<p>x</p>"))},
    };
    for (const QList<QUrl>& urls : links) {
        QMimeData data;
        data.setUrls(urls);
        data.setText(urls.first().toString());
        drop(data, QPoint(200, 50));  // on the page's own link
        drop(data, QPoint(200, 400));
        // A click after the drops: once it has come, they would have.
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(50, 30));
        ASSERT_TRUE(ProcessEventsUntil([&] { return requests.contains(mark); }, 30000));
        EXPECT_EQ(requests, QStringList{mark}) << urls.first().toString().toStdString();
        requests.clear();
    }
    QMimeData text;
    text.setText(u"zelk://actn/?ActionFileExit"_s);
    drop(text, QPoint(200, 250));
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return js(u"document.getElementById('field').value"_s).toString() ==
               u"zelk://actn/?ActionFileExit"_s;
    })) << "text dropped on a field of the page";
    EXPECT_EQ(requests, QStringList{});
}

// A file whose reader waits until the test lets it go: a page or an image
// that keeps the view between two pages for as long as needed.
class HeldFile {
public:
    explicit HeldFile(const QString& fileName) : path_(QFile::encodeName(fileName)) {
        QFile::remove(fileName);
        made_ = mkfifo(path_.constData(), 0600) == 0;
    }
    ~HeldFile() { Release(); }
    bool Made() const { return made_; }
    // Once a reader waits: the end of the file. False when none came.
    bool Release() {
        if (!made_) return false;
        made_ = false;
        int fd = -1;
        ProcessEventsUntil(
            [&] { return (fd = open(path_.constData(), O_WRONLY | O_NONBLOCK)) >= 0; }, 120000);
        if (fd < 0) return false;
        close(fd);
        return true;
    }

private:
    QByteArray path_;
    bool made_ = false;
};

// A click while the view goes from one page to another: the own page's
// while the view only goes to its own page again; while it goes to another
// page or comes back from one, which of the two holds the link is unknown.
TEST_F(YpLikeViewTest, AClickWhileThePageIsReplaced) {
    LoopbackServer server;
    // While set, the web page does not come.
    std::atomic<bool> holding{false};
    std::atomic<int> asked{0};
    const QString link =
        u"<a href=\"zelk://sort/?Listener\" target=\"_blank\" "
        "style=\"display:block;width:400px;height:100px\">link</a>"_s;
    server.Http().Get("/web", [&](const httplib::Request&, httplib::Response& res) {
        ++asked;
        while (holding && server.Wait(std::chrono::milliseconds(10))) {
        }
        res.set_content(link.toStdString(), "text/html");
    });
    ASSERT_TRUE(server.Start());
    QDir(dir.path()).mkpath(u"templates"_s);
    const QString file = dir.file(u"templates/temp.html"_s);
    const QString image = dir.file(u"templates/held.gif"_s);
    std::unique_ptr<HeldFile> held;
    bool started = false;
    QObject::connect(view.page(), &QWebEnginePage::loadStarted, [&] { started = true; });
    const auto shows = [&](const char* id) {
        return js(u"!!document.getElementById('%1')"_s.arg(QLatin1StringView(id))).toBool();
    };
    // The own page again, kept loading by its image once it shows.
    const auto ownPageWithHeldImage = [&] {
        ASSERT_EQ(TzelkYpLikeView::WriteTempFile(
                      file, link + u"<img src=\"held.gif\"><p id=\"next\">next</p>"_s),
                  std::nullopt);
        held = std::make_unique<HeldFile>(image);
        ASSERT_TRUE(held->Made());
    };

    const struct {
        const char* name;
        bool fromOwnPage;
        std::function<void()> replace;
        std::function<bool()> between;  // the view is between the two pages
        std::function<void()> release;
        bool betweenPages;
    } cases[] = {
        {"a rebuild of the own page, the old page still shown", true,
         [&] {
             held = std::make_unique<HeldFile>(file);
             ASSERT_TRUE(held->Made());
             view.ReloadPage();
         },
         [&] { return started; }, [&] { EXPECT_TRUE(held->Release()); }, false},
        {"a rebuild of the own page, the new page shown and loading", true,
         [&] {
             ownPageWithHeldImage();
             view.ReloadPage();
         },
         [&] { return shows("next"); }, [&] { EXPECT_TRUE(held->Release()); }, false},
        {"the own page left for a web page", true,
         [&] {
             holding = true;
             view.page()->load(QUrl(server.Url(u"/web"_s)));
         },
         [&] { return asked > 0; }, [&] { holding = false; }, true},
        {"a web page left for the own page", false,
         [&] {
             ownPageWithHeldImage();
             view.NavigateFile(file);
         },
         [&] { return shows("next"); }, [&] { EXPECT_TRUE(held->Release()); }, true},
    };

    QList<TzelkYpLikeLinkSource> sources;
    bool recording = false;
    view.Page().OnNewWindow = [&](const QUrl&, TzelkYpLikeLinkSource source) {
        if (recording) sources << source;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromOwnPage) {
            ASSERT_EQ(TzelkYpLikeView::WriteTempFile(file, link), std::nullopt);
            view.NavigateFile(file);
        } else {
            view.page()->load(QUrl(server.Url(u"/web"_s)));
        }
        ASSERT_TRUE(loaded());
        asked = 0;
        started = false;
        c.replace();
        ASSERT_TRUE(ProcessEventsUntil(c.between, 120000));
        // The engine may not take input yet: click until a click is seen.
        sources.clear();
        recording = true;
        QWidget* input = ViewInput(view);
        for (int i = 0; i < 100 && sources.isEmpty(); ++i) {
            QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(50, 30));
            ProcessEventsUntil([&] { return !sources.isEmpty(); }, 1000);
        }
        EXPECT_EQ(completed, seen) << "still between the pages";
        recording = false;
        c.release();
        ASSERT_TRUE(loaded());
        held.reset();
        ASSERT_FALSE(sources.isEmpty());
        for (const TzelkYpLikeLinkSource& s : sources) {
            EXPECT_TRUE(s.UserInitiated);
            EXPECT_EQ(s.BetweenPages, c.betweenPages);
            if (!c.betweenPages) {
                EXPECT_TRUE(s.OwnPage);
            }
        }
    }
    server.Stop();
}

// Which frame asks for a new window is not told, so the own page's frames
// show no other page; a page the view was taken to shows its own frames.
TEST_F(YpLikeViewTest, FramesOfTheOwnPageShowNoOtherPage) {
    LoopbackServer server;
    std::atomic<int> frames{0};
    server.Http().Get("/frame", [&](const httplib::Request&, httplib::Response& res) {
        ++frames;
        res.set_content("<a href=\"zelk://actn/?ActionMainRefresh\" target=\"_blank\">x</a>",
                        "text/html");
    });
    server.Http().Get("/outer", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<iframe src=\"/frame\"></iframe>", "text/html");
    });
    ASSERT_TRUE(server.Start());
    view.LoadFromStream(u"<iframe src=\"%1\"></iframe><p>own</p>"_s.arg(server.Url(u"/frame"_s)));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(bodyText(), u"own"_s);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(view.Page().ShowsOwnPage());

    view.page()->load(QUrl(server.Url(u"/outer"_s)));
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(ProcessEventsUntil([&] { return frames > 0; })) << "its frame shows";
    EXPECT_FALSE(view.Page().ShowsOwnPage());
    server.Stop();
}

// Frames of the own page show the template files as the page names them:
// relative to the page and as file:// addresses in both deliveries; the
// stream page, one of the program's scheme, also by zelk:// addresses (a
// local temp.html may load nothing of that scheme), and an image from there.
TEST_F(YpLikeViewTest, FramesOfTheOwnPageShowTheTemplateFilesAsThePageNamesThem) {
    QDir(dir.path()).mkpath(u"templates"_s);
    QDir(dir.path()).mkpath(u"icons"_s);
    const QString templates = QDir(dir.file(u"templates"_s)).canonicalPath() + u'/';
    const QString icon = dir.write(u"icons/rank.gif"_s, kGif);
    // Each frame tells the page the address it was named by.
    dir.write(u"templates/frame.html"_s,
              "<script>parent.postMessage(location.search, '*');</script>");
    const QString common =
        u"<script>var seen = []; addEventListener('message', e => seen.push(e.data));</script>"
        "<iframe src=\"frame.html?relative\"></iframe>"
        "<iframe src=\"file://%1frame.html?file\"></iframe>"_s.arg(templates);
    const QString zelk =
        u"<iframe src=\"zelk://x%1frame.html?zelk\"></iframe>"
        "<img id=icon src=\"zelk://x%2\">"_s.arg(templates, icon);
    const auto shown = [&](qsizetype frames) {
        QString seen;
        ProcessEventsUntil([&] {
            seen = js(u"seen.slice().sort().join(' ')"_s).toString();
            return seen.count(u'?') == frames;
        });
        return seen;
    };

    view.LoadFromStream(common + zelk, templates);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(shown(3), u"?file ?relative ?zelk"_s) << "stream";
    EXPECT_EQ(js(u"document.getElementById('icon').naturalWidth"_s).toInt(), 1);

    ASSERT_EQ(TzelkYpLikeView::WriteTempFile(templates + u"temp.html"_s, common), std::nullopt);
    view.NavigateFile(templates + u"temp.html"_s);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(shown(2), u"?file ?relative"_s) << "temp.html";
}

// A page may use the templates and icons folders; the settings and history
// files beside the program, and every other file, are no page's.
TEST_F(YpLikeViewTest, OnlyTheTemplatesAndIconsFoldersAreServed) {
    QDir(dir.path()).mkpath(u"templates/theme"_s);
    QDir(dir.path()).mkpath(u"icons"_s);
    QDir(dir.path()).mkpath(u"tovan"_s);
    for (const QString& name :
         {u"zelk2.ini"_s, u"find.txt"_s, u"visited.txt"_s, u"dfm.ini"_s, u"KeyConfig.ini"_s,
          u"zelk2-debug.log"_s, u"tovan/tovan.ini"_s, u"templates/frame.html"_s,
          u"templates/theme/ie_header.html"_s, u"icons/Main2.ico"_s})
        dir.write(name, "x");
    QFile::link(dir.file(u"zelk2.ini"_s), dir.file(u"templates/settings.html"_s));
    // The program's files by another name, beside a template that has one.
    for (const auto& [file, name] : {std::pair{u"zelk2.ini"_s, u"templates/hard.txt"_s},
                                     {u"dfm.ini"_s, u"templates/theme/dfm.txt"_s},
                                     {u"zelk2-debug.log"_s, u"templates/log.txt"_s},
                                     {u"tovan/tovan.ini"_s, u"icons/tovan.ico"_s},
                                     {u"templates/frame.html"_s, u"templates/theme/frame.html"_s}})
        ASSERT_EQ(::link(QFile::encodeName(dir.file(file)).constData(),
                         QFile::encodeName(dir.file(name)).constData()),
                  0)
            << name.toStdString();
    // Folders linked in: a theme from elsewhere, the program folder, the
    // root and /etc, and a link to /etc inside the theme.
    TestTempDir elsewhere;
    QFile(elsewhere.write(u"ie_header.html"_s, "x")).close();
    QFile::link(elsewhere.path(), dir.file(u"templates/linked"_s));
    QFile::link(dir.path(), dir.file(u"templates/back"_s));
    QFile::link(u"/"_s, dir.file(u"templates/root"_s));
    QFile::link(u"/etc"_s, dir.file(u"templates/etc"_s));
    QFile::link(u"/etc"_s, elsewhere.file(u"etc"_s));
    QFile::link(dir.file(u"templates/frame.html"_s), elsewhere.file(u"frame.html"_s));
    const struct {
        QString name;
        bool served;
        QString theme;  // the theme in use
    } cases[] = {
        {u"zelk2.ini"_s, false},
        {u"find.txt"_s, false},
        {u"visited.txt"_s, false},
        {u"dfm.ini"_s, false},
        {u"KeyConfig.ini"_s, false},
        {u"zelk2-debug.log"_s, false},
        {u"tovan/tovan.ini"_s, false},
        {u"templates/settings.html"_s, false},  // a link to a settings file
        {u"templates/hard.txt"_s, false},       // a settings file by another name
        {u"templates/theme/dfm.txt"_s, false, u"theme"_s},
        {u"templates/log.txt"_s, false},
        {u"icons/tovan.ico"_s, false},
        {u"templates/theme/frame.html"_s, true},  // a template's other name
        {u"templates/../zelk2.ini"_s, false},
        {u"templates/frame.html"_s, true},
        {u"templates/theme/ie_header.html"_s, true},
        {u"icons/Main2.ico"_s, true},
        // A folder link is followed only as the theme in use.
        {u"templates/linked/ie_header.html"_s, true, u"linked"_s},
        {u"templates/linked/ie_header.html"_s, false},
        {u"templates/linked/ie_header.html"_s, false, u"theme"_s},
        {u"templates/linked/frame.html"_s, true},  // a link back into templates/
        {u"templates/linked/etc/passwd"_s, false, u"linked"_s},
        {u"templates/root/etc/passwd"_s, false},
        {u"templates/etc/passwd"_s, false},
        {u"templates/etc/passwd"_s, false, u"theme"_s},
        {u"templates/root"_s + dir.file(u"templates/frame.html"_s), true},
        {u"templates/back/zelk2.ini"_s, false},
        {u"templates/back/zelk2.ini"_s, false, u"back"_s},
        {u"templates/back/templates/frame.html"_s, true},
    };
    TzelkYpLikeSchemeHandler handler(dir.path());
    for (const auto& c : cases) {
        handler.SetTheme(c.theme);
        const QUrl url(u"zelk://x"_s + dir.file(c.name));
        EXPECT_EQ(handler.ProgramFile(url).has_value(), c.served)
            << c.name.toStdString() << " with the theme " << c.theme.toStdString();
    }
}

// templates/ itself may be a link: to a folder inside the program folder, it
// serves its files and still none of the program's.
TEST_F(YpLikeViewTest, ALinkedTemplatesFolderServesItsFiles) {
    const struct {
        QString target;  // of templates/, in the program folder
        QString name;
        bool served;
    } cases[] = {
        {u"themes"_s, u"templates/ie_header.html"_s, true},
        {u"themes"_s, u"themes/ie_header.html"_s, true},
        {u"themes"_s, u"templates/../zelk2.ini"_s, false},
        {u"themes"_s, u"templates/settings.txt"_s, false},
        {u"."_s, u"templates/ie_header.html"_s, false},
        {u"."_s, u"templates/zelk2.ini"_s, false},
        {u"tovan"_s, u"templates/tovan.ini"_s, false},
    };
    for (const auto& c : cases) {
        TestTempDir program;
        QDir(program.path()).mkpath(u"themes"_s);
        QDir(program.path()).mkpath(u"tovan"_s);
        program.write(u"zelk2.ini"_s, "x");
        program.write(u"tovan/tovan.ini"_s, "x");
        program.write(u"ie_header.html"_s, "x");
        program.write(u"themes/ie_header.html"_s, "x");
        QFile::link(program.file(u"zelk2.ini"_s), program.file(u"themes/settings.txt"_s));
        ASSERT_TRUE(QFile::link(program.file(c.target), program.file(u"templates"_s)));
        TzelkYpLikeSchemeHandler handler(program.path());
        EXPECT_EQ(handler.ProgramFile(QUrl(u"zelk://x"_s + program.file(c.name))).has_value(),
                  c.served)
            << "templates -> " << c.target.toStdString() << ": " << c.name.toStdString();
    }
}

// The program's files answer the view's own page only: a page the view was
// taken to gets none, not even an icon.
TEST_F(YpLikeViewTest, APageTheViewWasTakenToGetsNoProgramFile) {
    QDir(dir.path()).mkpath(u"icons"_s);
    QDir(dir.path()).mkpath(u"templates"_s);
    const QString icon = dir.write(u"icons/rank.gif"_s, kGif);
    const QString script = dir.write(u"templates/probe.js"_s, "var probed = 1;");
    // Each probe reports whether it loaded.
    const QString probes =
        u"<script>var got = {};</script>"
        "<img src=\"zelk://x%1\" onload=\"got.img='load'\" onerror=\"got.img='error'\">"
        "<script src=\"zelk://x%2\" onload=\"got.js='load'\" onerror=\"got.js='error'\"></script>"_s
            .arg(icon, script);
    const auto outcome = [&] {
        QString got;
        ProcessEventsUntil([&] {
            got = js(u"got.img && got.js ? got.img + ' ' + got.js : ''"_s).toString();
            return !got.isEmpty();
        });
        return got;
    };

    view.LoadFromStream(probes);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(outcome(), u"load load"_s) << "the own page";

    LoopbackServer server;
    server.Http().Get("/foreign", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(probes.toStdString(), "text/html");
    });
    ASSERT_TRUE(server.Start());
    view.page()->load(QUrl(server.Url(u"/foreign"_s)));
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(view.Page().ShowsOwnPage());
    EXPECT_EQ(outcome(), u"error error"_s) << "a page the view was taken to";
    server.Stop();
}

// A page of either delivery, asking for files in every way a page can: the
// templates and icons folders answer, nothing else does, however named.
class PageFileReadsTest : public YpLikeViewTest {
protected:
    void SetUp() override {
        QDir(dir.path()).mkpath(u"templates"_s);
        QDir(dir.path()).mkpath(u"icons"_s);
        templates = QDir(dir.file(u"templates"_s)).canonicalPath() + u'/';
        program = QDir(dir.path()).canonicalPath() + u'/';
        dir.write(u"zelk2.ini"_s, "[Etc]\nRelayPassword=secret\n");
        // A theme folder linked in from elsewhere, beside a file of its own.
        QDir(elsewhere.path()).mkpath(u"theme"_s);
        QFile::link(elsewhere.file(u"theme"_s), dir.file(u"templates/mytheme"_s));
        beside = QDir(elsewhere.path()).canonicalPath() + u'/';
        // Each kind of file once inside, once beside the program.
        for (const QString& at :
             {dir.file(u"templates/in."_s), dir.file(u"icons/in."_s), dir.file(u"out."_s),
              elsewhere.file(u"theme/in."_s), elsewhere.file(u"out."_s)}) {
            const auto write = [&at](const QString& extension, const QByteArray& bytes) {
                QFile f(at + extension);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(bytes);
            };
            write(u"gif"_s, kGif);
            write(u"js"_s, "var loaded = 1;");
            write(u"css"_s, "p { color: red; }");
            write(u"txt"_s, "text");
            write(u"html"_s, "<script>parent.postMessage(location.href, '*');</script>");
        }
        QFile::link(dir.file(u"zelk2.ini"_s), dir.file(u"templates/settings.txt"_s));
        QFile::link(dir.file(u"out.gif"_s), dir.file(u"templates/linked.gif"_s));
        // A system folder linked in, as a theme archive may carry it, and
        // the settings file by another name.
        QFile::link(u"/etc"_s, dir.file(u"templates/etc"_s));
        ASSERT_EQ(::link(QFile::encodeName(dir.file(u"zelk2.ini"_s)).constData(),
                         QFile::encodeName(dir.file(u"templates/hard.txt"_s)).constData()),
                  0);
        view.SetTheme(u"mytheme"_s);
    }

    // Each probe a JavaScript promise of what the page got.
    static QString Probe(const QString& kind, const QString& url) {
        if (kind == u"fetch"_s) return u"fetch('%1').then(r => r.text(), () => 'error')"_s.arg(url);
        if (kind == u"xhr"_s)
            return u"new Promise(done => { const x = new XMLHttpRequest();"
                   " x.onload = () => done(x.responseText); x.onerror = () => done('error');"
                   " x.open('GET', '%1'); x.send(); })"_s.arg(url);
        const QString attribute = kind == u"link"_s ? u"href"_s : u"src"_s;
        const QString extra = kind == u"link"_s ? u"e.rel = 'stylesheet';"_s : QString();
        if (kind == u"iframe"_s)
            // A refused frame never ends loading: it has had its chance once
            // frames of the templates folder made after it have come, one
            // after another, twenty times.
            return u"new Promise(resolve => { let rounds = 0;"
                   " const done = v => { removeEventListener('message', hear); resolve(v); };"
                   " const frame = src => { const e = document.createElement('iframe');"
                   " e.src = src; document.body.appendChild(e); };"
                   " const hear = m => { const told = String(m.data);"
                   " if (!told.endsWith('?control')) { done('load'); return; }"
                   " if (++rounds < 20) frame('in.html?control'); else done('error'); };"
                   " addEventListener('message', hear);"
                   " frame('%1'); frame('in.html?control'); })"_s.arg(url);
        return u"new Promise(done => { const e = document.createElement('%1'); %2"
               " e.onload = () => done('load'); e.onerror = () => done('error');"
               " e.%3 = '%4'; document.head.appendChild(e); })"_s.arg(kind, extra, attribute, url);
    }
    QString Got(const QString& probe) {
        js(u"window.got = undefined; (%1).then(v => window.got = String(v)); 1"_s.arg(probe));
        QString got;
        ProcessEventsUntil(
            [&] {
                const QVariant v = js(u"window.got"_s);
                got = v.isValid() && !v.isNull() ? v.toString() : QString();
                return !got.isEmpty();
            },
            60000);
        return got;
    }
    // The page's folder: templates/ or a linked theme folder.
    void ExpectOnlyProgramFiles(const QString& delivery, bool stream) {
        const struct {
            QString url;
            bool served;
        } places[] = {
            {u"in.%1"_s, true},
            {u"file://"_s + templates + u"in.%1"_s, true},
            {u"file://"_s + templates + u"mytheme/in.%1"_s, true},
            {u"file://"_s + program + u"icons/in.%1"_s, true},
            {u"../out.%1"_s, false},
            {u"file://"_s + program + u"out.%1"_s, false},
            {u"file://"_s + templates + u"../out.%1"_s, false},
            {u"file://"_s + templates + u"%2E%2E/out.%1"_s, false},
            {u"file://"_s + beside + u"out.%1"_s, false},
            {u"file://"_s + templates + u"mytheme/../out.%1"_s, false},
        };
        const struct {
            QString kind, extension, content;
        } kinds[] = {
            {u"fetch"_s, u"txt"_s, u"text"_s}, {u"xhr"_s, u"txt"_s, u"text"_s},
            {u"img"_s, u"gif"_s, u"load"_s},   {u"script"_s, u"js"_s, u"load"_s},
            {u"link"_s, u"css"_s, u"load"_s},  {u"iframe"_s, u"html"_s, u"load"_s},
        };
        for (const auto& k : kinds)
            for (const auto& p : places) {
                const QString url = p.url.arg(k.extension);
                // The engine lets fetch use no scheme of the program's.
                if (stream && k.kind == u"fetch"_s && !url.contains(u':')) continue;
                EXPECT_EQ(Got(Probe(k.kind, url)), p.served ? k.content : u"error"_s)
                    << delivery.toStdString() << " " << k.kind.toStdString() << " "
                    << url.toStdString();
            }
        const QString secrets[] = {u"file://"_s + program + u"zelk2.ini"_s,
                                   u"../zelk2.ini"_s,
                                   u"settings.txt"_s,
                                   u"file://"_s + templates + u"settings.txt"_s,
                                   u"file:///etc/hostname"_s,
                                   u"file://"_s + templates + u"etc/hostname"_s,
                                   u"zelk://x"_s + templates + u"etc/hostname"_s,
                                   u"file://"_s + templates + u"hard.txt"_s,
                                   u"zelk://x"_s + templates + u"hard.txt"_s};
        for (const QString& url : secrets)
            for (const QString kind : {u"fetch"_s, u"xhr"_s, u"iframe"_s})
                EXPECT_EQ(Got(Probe(kind, url)), u"error"_s)
                    << delivery.toStdString() << " " << kind.toStdString() << " "
                    << url.toStdString();
        EXPECT_EQ(Got(Probe(u"img"_s, u"file://"_s + templates + u"linked.gif"_s)), u"error"_s)
            << delivery.toStdString();
    }

    TestTempDir elsewhere;
    QString templates;
    QString program;
    QString beside;
};

TEST_F(PageFileReadsTest, StreamPage) {
    for (const QString& folder : QStringList{templates, templates + u"mytheme/"_s}) {
        view.LoadFromStream(u"<p>page</p>"_s, folder);
        ASSERT_TRUE(loaded());
        ExpectOnlyProgramFiles(u"stream in "_s + folder, true);
    }
}

TEST_F(PageFileReadsTest, TempHtmlPage) {
    for (const QString& folder : QStringList{templates, templates + u"mytheme/"_s}) {
        ASSERT_EQ(TzelkYpLikeView::WriteTempFile(folder + u"temp.html"_s, u"<p>page</p>"_s),
                  std::nullopt);
        view.NavigateFile(folder + u"temp.html"_s);
        ASSERT_TRUE(loaded());
        ExpectOnlyProgramFiles(u"temp.html in "_s + folder, false);
    }
}

}  // namespace
