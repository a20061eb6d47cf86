#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <atomic>

#include "browser/uzelkYpLikeView.h"
#include "platform/TextEncoding.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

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
    QVariant js(const QString& script) {
        QVariant result;
        bool done = false;
        view.page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        ProcessEventsUntil([&] { return done; }, 120000);
        return result;
    }
    QString bodyText() { return js(u"document.body.innerText"_s).toString(); }

    TestTempDir dir;
    TzelkYpLikeView view;
    int completed = 0;
    int seen = 0;
    bool lastOk = false;
};

TEST_F(YpLikeViewTest, StreamModeServesAPageOverTwoMegabytesAndTakesNoInputMeanwhile) {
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
    EXPECT_FALSE(view.isEnabled());
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(lastOk);
    EXPECT_TRUE(view.isEnabled());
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
    const QByteArray gif =
        QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    const QString inside = dir.write(u"rank.gif"_s, gif);
    TestTempDir other;
    const QString outside = other.write(u"secret.gif"_s, gif);
    QDir(dir.path()).mkpath(u"icons"_s);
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

    QWidget* input = view.focusProxy() ? view.focusProxy() : &view;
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

}  // namespace
