#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QHash>
#include <QHostInfo>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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
        // After the view's own handling of the load's end.
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [this](bool ok) {
            ++completed;
            lastOk = ok;
        });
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

// The stream page is taken in one run, so the engine lays it out once: no
// task of the page runs before the whole of it is in the document.
TEST_F(YpLikeViewTest, StreamPageIsInTheDocumentWholeBeforeAnyTaskOfItRuns) {
    QString html =
        u"<script>var rows = [];"
        " setTimeout(() => rows.push(document.querySelectorAll('p').length));</script>"_s;
    for (int i = 1; i <= 20000; ++i) html += u"<p>チャンネル %1</p>\r\n"_s.arg(i);
    view.LoadFromStream(html);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(ProcessEventsUntil([&] { return js(u"rows.length"_s).toInt() > 0; }));
    EXPECT_EQ(js(u"rows.join()"_s).toString(), u"20000"_s);
}

// The page's own start sets the document's mode as it would served as it is,
// and its head is the document's.
TEST_F(YpLikeViewTest, StreamPageKeepsTheModeItsStartSets) {
    const struct {
        QString start;
        QString mode;
    } cases[] = {
        {u"<!DOCTYPE html>\r\n<html lang=\"ja\">"_s, u"CSS1Compat"_s},
        {u"<html lang=\"ja\">"_s, u"BackCompat"_s},
        {u"\uFEFF<html lang=\"ja\">"_s, u"BackCompat"_s},
        {u"\uFEFF<!-- saved -->\r\n<!doctype HTML>\n<html lang=\"ja\">"_s, u"CSS1Compat"_s},
        {u"<?xml version=\"1.0\"?><!---> <!-- a --!> <!DOCTYPE html><html lang=\"ja\">"_s,
         u"CSS1Compat"_s},
        {u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
         "<html lang=\"ja\">"_s,
         u"BackCompat"_s},
        {u"<html lang=\"ja\"><!DOCTYPE html>"_s, u"BackCompat"_s},
    };
    for (const auto& c : cases) {
        view.LoadFromStream(c.start + u"<head><title>題名</title><style>p { color: red }</style>"
                                      "</head><body><p>本文</p></body></html>"_s);
        ASSERT_TRUE(loaded()) << c.start.toStdString();
        EXPECT_EQ(js(u"[document.compatMode, document.documentElement.lang, document.title,"
                     " document.characterSet, document.head.querySelectorAll('title, style').length,"
                     " document.scripts.length, document.body.innerText].join(' ')"_s)
                      .toString(),
                  c.mode + u" ja 題名 UTF-8 2 0 本文"_s)
            << c.start.toStdString();
    }
}

// The page's text arrives whole, whatever characters it holds.
TEST_F(YpLikeViewTest, StreamPageTextArrivesWhole) {
    const QString text =
        u"a \"b\" 'c' \\ \\\\u003c \\\" </script> <script> <!-- --> ]]> \u2028\u2029\t\x01\x1f\x7f"
        " \r\n${x}` ✓ 😀 日本語"_s;
    view.LoadFromStream(u"<!DOCTYPE html><textarea id=t>\n"_s + text +
                        u"</textarea><script>var s = \"x\u2028y\\u2029\";</script>"_s);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(js(u"document.getElementById('t').value"_s).toString(),
              QString(text).replace(u"\r\n"_s, u"\n"_s));
    EXPECT_EQ(js(u"s.length"_s).toInt(), 4);
}

// The page's scripts run once each and in order, its own document.write and
// a script file of the template folder among them, also on a load over it.
TEST_F(YpLikeViewTest, StreamPageScriptsRunOnceInOrder) {
    QDir(dir.path()).mkpath(u"templates"_s);
    const QString templates = dir.file(u"templates"_s);
    dir.write(u"templates/file.js"_s, "log.push('file ' + !document.getElementById('after'));");
    const QString html =
        u"<!DOCTYPE html><script>var log = ['head'];</script><p id=before></p>"
        "<script>log.push('inline ' + !!document.getElementById('before'));"
        " document.write('<p id=written></p>');</script>"
        "<script>log.push('written ' + !!document.getElementById('written'));</script>"
        "<script src=\"file.js\"></script><p id=after></p>"
        "<script>log.push('last ' + document.scripts.length);</script>"_s;
    for (int load = 0; load < 2; ++load) {
        view.LoadFromStream(html, templates);
        ASSERT_TRUE(loaded());
        EXPECT_EQ(js(u"log.join(', ')"_s).toString(),
                  u"head, inline true, written true, file true, last 5"_s)
            << load;
    }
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
    view.NavigateFile(file);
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

// A page's alert, confirm and prompt open no box and wait for nobody: what
// they asked is told in a line, confirm is answered no, prompt with nothing.
TEST_F(YpLikeViewTest, APagesDialogsOpenNoBoxAndAreAnsweredNo) {
    QStringList told;
    view.Page().OnDialog = [&](const QString& text) { told << text; };
    view.LoadFromStream(u"<p>page</p>"_s);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(js(u"alert('one\\n two'); JSON.stringify([confirm('sure?'), prompt('name?', 'x')])"_s)
                  .toString(),
              u"[false,null]"_s);
    EXPECT_EQ(told, (QStringList{u"ページのメッセージ: one two"_s,
                                 u"ページの確認 (いいえと答えました): sure?"_s,
                                 u"ページの入力 (答えませんでした): name?"_s}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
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

// A click while the view goes from one page to another: the page on show
// holds the link, however long the next one takes to come or the one shown
// to finish loading; only while the view moves through its history is it
// unknown which of the two holds it.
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
    // The own page, not read until let go.
    const auto heldOwnPage = [&] {
        held = std::make_unique<HeldFile>(file);
        ASSERT_TRUE(held->Made());
    };
    const auto ownPage = [&] {
        ASSERT_EQ(TzelkYpLikeView::WriteTempFile(file, link), std::nullopt);
        view.NavigateFile(file);
    };
    const auto webPage = [&] { view.page()->load(QUrl(server.Url(u"/web"_s))); };
    const auto letGo = [&] { EXPECT_TRUE(held->Release()); };

    enum class Holder { Own, Other, Unknown };
    const struct {
        const char* name;
        std::function<void()> first;
        std::function<void()> replace;
        std::function<bool()> between;  // the view is between the two pages
        std::function<void()> release;
        Holder holder;
    } cases[] = {
        {"a rebuild of the own page, the old page still shown", ownPage,
         [&] {
             heldOwnPage();
             view.NavigateFile(file);
         },
         [&] { return started; }, letGo, Holder::Own},
        {"a rebuild of the own page, the new page shown and loading", ownPage,
         [&] {
             ownPageWithHeldImage();
             view.NavigateFile(file);
         },
         [&] { return shows("next"); }, letGo, Holder::Own},
        {"the own page left for a web page, the own page still shown", ownPage,
         [&] {
             holding = true;
             webPage();
         },
         [&] { return asked > 0; }, [&] { holding = false; }, Holder::Own},
        {"a web page left for the own page, the web page still shown", webPage,
         [&] {
             heldOwnPage();
             view.NavigateFile(file);
         },
         [&] { return started; }, letGo, Holder::Other},
        {"a web page left for the own page, the own page shown and loading", webPage,
         [&] {
             ownPageWithHeldImage();
             view.NavigateFile(file);
         },
         [&] { return shows("next"); }, letGo, Holder::Own},
        {"back from a web page to the own page",
         [&] {
             ownPage();
             ASSERT_TRUE(loaded());
             webPage();
         },
         [&] {
             heldOwnPage();
             view.page()->triggerAction(QWebEnginePage::Back);
         },
         [&] { return started; }, letGo, Holder::Unknown},
    };

    QList<TzelkYpLikeLinkSource> sources;
    bool recording = false;
    view.Page().OnNewWindow = [&](const QUrl&, TzelkYpLikeLinkSource source) {
        if (recording) sources << source;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.first();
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
            EXPECT_EQ(s.BetweenPages, c.holder == Holder::Unknown);
            if (c.holder != Holder::Unknown) {
                EXPECT_EQ(s.OwnPage, c.holder == Holder::Own);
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
    EXPECT_TRUE(ShowsOwnPage(view));

    view.page()->load(QUrl(server.Url(u"/outer"_s)));
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(ProcessEventsUntil([&] { return frames > 0; })) << "its frame shows";
    EXPECT_FALSE(ShowsOwnPage(view));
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
    EXPECT_FALSE(ShowsOwnPage(view));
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

// How a request's host and port, as the engine hands them over, are judged:
// a relay on this machine under every name and address of the machine, a
// relay elsewhere only at its own host; at the relay's port only.
TEST(ReachesRelayTest, HostAndPortAsTheEngineGivesThem) {
    const QList<TzelkRelayAddress> local = {{u"localhost"_s, 7144}};
    const QList<TzelkRelayAddress> lan = {{u"192.0.2.7"_s, 7144}, {u"relay.lan"_s, 8144}};
    const struct {
        const char* url;
        const QList<TzelkRelayAddress>& relays;
        bool reaches;
    } cases[] = {
        {"http://127.0.0.1:7144/admin?cmd=stop", local, true},
        {"http://127.0.0.2:7144/", local, true},
        {"http://localhost:7144/", local, true},
        {"http://localhost.:7144/", local, true},
        {"http://a.localhost:7144/", local, true},
        {"http://[::1]:7144/", local, true},
        {"http://[::ffff:7f00:1]:7144/", local, true},
        {"http://0.0.0.0:7144/", local, true},
        {"http://[::]:7144/", local, true},
        {"https://127.0.0.1:7144/", local, true},
        {"ws://127.0.0.1:7144/", local, true},
        {"wss://localhost:7144/", local, true},
        {"http://127.0.0.1:7145/", local, false},
        {"http://127.0.0.1/", local, false},
        {"http://example.org:7144/", local, false},
        {"zelk://127.0.0.1:7144/", local, false},
        {"http://192.0.2.7:7144/", lan, true},
        {"http://relay.lan:8144/", lan, true},
        {"http://relay.lan.:8144/", lan, true},
        {"http://127.0.0.1:7144/", lan, false},
        {"http://192.0.2.7:8144/", lan, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReachesRelay(QUrl(QString::fromLatin1(c.url)), c.relays), c.reaches) << c.url;
    // The relay named by the loopback address, a request by the machine's name.
    EXPECT_TRUE(ReachesRelay(QUrl(u"http://%1:7144/"_s.arg(QHostInfo::localHostName())),
                             {{u"127.0.0.1"_s, 7144}}));
    EXPECT_TRUE(ReachesRelay(QUrl(u"http://localhost/"_s), {{u"127.0.0.1"_s, 80}}));
}

// A stand-in relay on this machine that counts every request it gets, and
// another local server (a user's image server) that must still serve. Pages
// of both deliveries and a page the view was taken to ask the relay in every
// way a page can, under every spelling of this machine.
class RelayRequestsTest : public YpLikeViewTest {
protected:
    void SetUp() override {
        relay.Http().set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response&) {
                std::lock_guard lock(askedMutex);
                asked << QString::fromStdString(req.method + ' ' + req.target);
                return httplib::Server::HandlerResponse::Unhandled;
            });
        ASSERT_TRUE(relay.Start());
        web.Http().Get("/image.gif", [](const httplib::Request&, httplib::Response& res) {
            // Any page may read it (a fetch of the view's own page).
            res.set_header("Access-Control-Allow-Origin", "*");
            res.set_content(kGif.toStdString(), "image/gif");
        });
        web.Http().Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
            const QString host = req.has_param("host")
                                     ? QString::fromStdString(req.get_param_value("host"))
                                     : u"127.1"_s;
            res.set_redirect(
                Relay(host, QString::fromStdString(req.get_param_value("id"))).toStdString());
        });
        web.Http().Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(askedMutex);
            res.set_content(
                pages.value(QString::fromStdString(req.get_param_value("n"))).toStdString(),
                "text/html");
        });
        web.Http().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>landing</p>", "text/html");
        });
        ASSERT_TRUE(web.Start());
        view.Page().Relays = [this] {
            return QList<TzelkRelayAddress>{{u"localhost"_s, relay.Port()}};
        };
        QDir(dir.path()).mkpath(u"templates"_s);
    }
    void TearDown() override {
        relay.Stop();
        web.Stop();
    }

    QString Relay(const QString& host, const QString& id) const {
        return u"http://%1:%2/admin?cmd=stop&id=%3"_s.arg(host).arg(relay.Port()).arg(id);
    }
    QStringList Asked() {
        std::lock_guard lock(askedMutex);
        return asked;
    }
    // What the page's script told once done; nothing when it never was.
    QString Told() {
        QString told;
        ProcessEventsUntil(
            [&] {
                told = js(u"window.told || ''"_s).toString();
                return !told.isEmpty();
            },
            120000);
        return told;
    }
    // The page in one of the three places; the view has loaded it.
    enum class Place { Stream, TempFile, Foreign };
    bool Show(Place place, const QString& html) {
        if (place == Place::Stream) {
            view.LoadFromStream(html, dir.file(u"templates"_s));
        } else if (place == Place::TempFile) {
            const QString file = dir.file(u"templates/temp.html"_s);
            if (TzelkYpLikeView::WriteTempFile(file, html)) return false;
            view.NavigateFile(file);
        } else {
            {
                std::lock_guard lock(askedMutex);
                pages[QString::number(++served)] = html;
            }
            view.page()->load(QUrl(web.Url(u"/page?n=%1"_s.arg(served))));
        }
        return loaded();
    }
    static QString NameOf(Place place) {
        return place == Place::Stream     ? u"stream"_s
               : place == Place::TempFile ? u"temp.html"_s
                                          : u"a page the view was taken to"_s;
    }

    LoopbackServer relay;
    LoopbackServer web;
    std::mutex askedMutex;
    QStringList asked;
    QHash<QString, QString> pages;
    int served = 0;
};

// Every spelling of this machine the engine reads as loopback.
const QStringList kRelayHosts = {u"127.0.0.1"_s,  u"127.1"_s,     u"0x7f000001"_s, u"2130706433"_s,
                                 u"0177.0.0.1"_s, u"localhost"_s, u"localhost."_s, u"LOCALHOST"_s};

TEST_F(RelayRequestsTest, NoSubresourceOfAnyKindReachesTheRelayWhileAnotherServerServes) {
    // Each way of asking, for each host; a promise for those that tell their
    // end, the others only started. The page then loads the other server's
    // image and tells its width.
    const QString script =
        uR"(<script>
window.done = (async (hosts, port, web) => {
  const wait = [];
  const ended = (e, ...names) => new Promise(r => names.forEach(n => e.addEventListener(n, r)));
  const add = (tag, props) => {
    const e = document.createElement(tag); Object.assign(e, props);
    document.body.appendChild(e); return e;
  };
  for (const h of hosts) {
    const base = 'http://' + h + ':' + port;
    const a = kind => base + '/admin?cmd=stop&id=' + kind + '-' + h;
    let e = new Image(); wait.push(ended(e, 'load', 'error')); e.src = a('img');
    wait.push(fetch(a('fetch')).catch(() => 0));
    wait.push(fetch(a('nocors'), {mode: 'no-cors'}).catch(() => 0));
    wait.push(fetch(base + '/api/1', {method: 'POST', mode: 'no-cors',
      body: '{"jsonrpc":"2.0","method":"stopChannel","params":["' + h + '"],"id":1}'})
      .catch(() => 0));
    const x = new XMLHttpRequest(); wait.push(ended(x, 'loadend'));
    x.open('GET', a('xhr')); x.send();
    e = document.createElement('script'); wait.push(ended(e, 'load', 'error'));
    e.src = a('script'); document.head.appendChild(e);
    e = document.createElement('link'); e.rel = 'stylesheet'; wait.push(ended(e, 'load', 'error'));
    e.href = a('css'); document.head.appendChild(e);
    add('style', {textContent: '@import url("' + a('import') + '");'});
    add('div', {}).style.background = 'url("' + a('background') + '")';
    add('video', {src: a('video')}); add('audio', {src: a('audio')});
    add('link', {rel: 'prefetch', href: a('prefetch')});
    add('link', {rel: 'preload', as: 'image', href: a('preload')});
    e = new Image(); wait.push(ended(e, 'load', 'error')); e.srcset = a('srcset') + ' 1x';
    add('iframe', {srcdoc: '<img src="' + a('srcdoc') + '">'});
    wait.push(import(a('module')).catch(() => 0));
    const source = new EventSource(a('events'));
    wait.push(ended(source, 'error').then(() => source.close()));
    try {
      const ws = new WebSocket('ws://' + h + ':' + port + '/ws');
      wait.push(ended(ws, 'close'));
    } catch (_) {}
    add('link', {rel: 'icon', href: a('icon')});
    add('link', {rel: 'manifest', href: a('manifest')});
    add('object', {data: a('object')});
    add('a', {href: a('download'), download: 'x'}).click();
    add('iframe', {name: 'sink-' + h});
    add('a', {href: web + '/image.gif', ping: a('ping'), target: 'sink-' + h}).click();
    navigator.sendBeacon(a('beacon'), 'x');
    const form = add('form', {method: 'post', action: a('form'), target: 'sink-' + h});
    form.submit();
  }
  await Promise.all(wait);
  const image = new Image();
  const shown = ended(image, 'load', 'error');
  image.src = web + '/image.gif';
  await shown;
  return 'width ' + image.naturalWidth;
})(%1, %2, '%3').then(v => window.told = v);
</script>)"_s;
    const QString hosts = u"['"_s + kRelayHosts.join(u"', '"_s) + u"']"_s;
    const QString html = script.arg(hosts).arg(relay.Port()).arg(web.Url());
    for (const Place place : {Place::Stream, Place::TempFile, Place::Foreign}) {
        SCOPED_TRACE(NameOf(place).toStdString());
        ASSERT_TRUE(Show(place, u"<p>page</p>"_s + html));
        const QString told = Told();
        ASSERT_FALSE(told.isEmpty()) << "the page's script ends";
        // A page of the local disk loads no web image at all.
        EXPECT_EQ(told, place == Place::TempFile ? u"width 0"_s : u"width 1"_s)
            << "the other server serves";
        EXPECT_EQ(Asked(), QStringList{});
    }
}

// A WebSocket server on this machine that greets each client with "hello".
class WebSocketGreeter {
public:
    WebSocketGreeter() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->canReadLine()) return;
                    QByteArray head = socket->peek(socket->bytesAvailable());
                    if (!head.contains("\r\n\r\n")) return;
                    socket->readAll();
                    QByteArray key;
                    for (const QByteArray& line : head.split('\n'))
                        if (line.toLower().startsWith("sec-websocket-key:"))
                            key = line.mid(line.indexOf(':') + 1).trimmed();
                    const QByteArray accept =
                        QCryptographicHash::hash(
                            QByteArray(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                            QCryptographicHash::Sha1)
                            .toBase64();
                    socket->write(
                        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                        accept + "\r\n\r\n\x81\x05hello");
                });
        });
        server_.listen(QHostAddress::LocalHost);
    }
    QString Url() const { return u"ws://127.0.0.1:%1/"_s.arg(server_.serverPort()); }

private:
    QTcpServer server_;
};

TEST_F(RelayRequestsTest, NoSubresourceAnotherServerRedirectsReachesTheRelay) {
    // Many at once, as the engine follows each redirect itself; then the
    // other servers still serve: an image, a fetch and a WebSocket.
    WebSocketGreeter greeter;
    const QString script =
        uR"(<script>
window.done = (async (hosts, web, ws) => {
  const wait = [];
  const ended = (e, ...names) => new Promise(r => names.forEach(n => e.addEventListener(n, r)));
  const to = (kind, i, h) => web + '/redirect?id=' + kind + '-' + i + '&host=' + h;
  for (let i = 0; i < 24; ++i) {
    const h = hosts[i % hosts.length];
    let e = new Image(); wait.push(ended(e, 'load', 'error')); e.src = to('img', i, h);
    document.body.appendChild(e);
    e = document.createElement('script'); wait.push(ended(e, 'load', 'error'));
    e.src = to('script', i, h); document.head.appendChild(e);
    wait.push(fetch(to('fetch', i, h), {mode: 'no-cors'}).catch(() => 0));
  }
  await Promise.all(wait);
  const image = new Image();
  const shown = ended(image, 'load', 'error');
  image.src = web + '/image.gif';
  await shown;
  const fetched = await fetch(web + '/image.gif').then(r => r.status, () => 'failed');
  const socket = new WebSocket(ws);
  const greeting = await new Promise(r => {
    socket.onmessage = m => r(m.data);
    socket.onerror = () => r('failed');
  });
  socket.close();
  return 'width ' + image.naturalWidth + ', fetch ' + fetched + ', ' + greeting;
})(%1, '%2', '%3').then(v => window.told = v);
</script>)"_s;
    const QString hosts = u"['"_s + kRelayHosts.join(u"', '"_s) + u"']"_s;
    const QString html = script.arg(hosts, web.Url(), greeter.Url());
    for (const Place place : {Place::Stream, Place::Foreign}) {
        SCOPED_TRACE(NameOf(place).toStdString());
        ASSERT_TRUE(Show(place, u"<p>page</p>"_s + html));
        const QString told = Told();
        ASSERT_FALSE(told.isEmpty()) << "the page's script ends";
        EXPECT_EQ(told, u"width 1, fetch 200, hello"_s) << "the other servers serve";
        EXPECT_EQ(Asked(), QStringList{});
    }
}

TEST_F(RelayRequestsTest, NoNavigationReachesTheRelayAndTheViewStays) {
    const struct {
        const char* name;
        QString html;
    } ways[] = {
        {"location.href",
         u"<script>location.href = '%1';</script>"_s.arg(Relay(u"127.1"_s, u"href"_s))},
        {"meta refresh", u"<meta http-equiv=\"refresh\" content=\"0;url=%1\">"_s.arg(
                             Relay(u"0x7f000001"_s, u"meta"_s))},
        {"form POST",
         u"<form id=\"f\" method=\"post\" action=\"%1\"></form><script>f.submit();</script>"_s.arg(
             Relay(u"LOCALHOST"_s, u"form"_s))},
        {"redirect from another server",
         u"<script>location.href = '%1';</script>"_s.arg(web.Url(u"/redirect?id=redirect"_s))},
    };
    for (const Place place : {Place::Stream, Place::TempFile, Place::Foreign})
        for (const auto& way : ways) {
            SCOPED_TRACE(NameOf(place).toStdString() + ", " + way.name);
            ASSERT_TRUE(Show(place, u"<p>page</p>"_s + way.html));
            // Then the view is taken elsewhere: once there, the way before has
            // been tried. The page's own navigation, refused, may cancel that
            // load when it comes later (a meta refresh): it is asked again.
            const QUrl landing(web.Url(u"/landing"_s));
            const QMetaObject::Connection again =
                QObject::connect(view.page(), &QWebEnginePage::loadFinished, &view, [&] {
                    if (view.url() != landing) view.page()->load(landing);
                });
            view.page()->load(landing);
            const bool landed = ProcessEventsUntil(
                [&] { return view.url() == landing && bodyText() == u"landing"_s; }, 120000);
            QObject::disconnect(again);
            ASSERT_TRUE(landed);
            EXPECT_EQ(Asked(), QStringList{});
        }
}

}  // namespace
