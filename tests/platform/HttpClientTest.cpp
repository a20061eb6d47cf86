#include "platform/HttpClient.h"

#include "platform/Descriptors.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Generous: only catches a transfer that hangs.
constexpr auto kHang = 20s;

// What a handler saw, read by the test after the request returned.
struct Seen {
    std::mutex mutex;
    httplib::Headers headers;
    std::string version, method, target, body;
    int count = 0;

    void Record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        headers = req.headers;
        version = req.version;
        method = req.method;
        target = req.target;
        body = req.body;
        ++count;
    }
    std::string Header(const char* name) {
        std::lock_guard lock(mutex);
        const auto it = headers.find(name);
        return it == headers.end() ? std::string("<none>") : it->second;
    }
    size_t HeaderCount(const char* name) {
        std::lock_guard lock(mutex);
        return headers.count(name);
    }
    int Count() {
        std::lock_guard lock(mutex);
        return count;
    }
};

httplib::Server::Handler Recorder(Seen& seen, std::string body = "ok") {
    return [&seen, body](const httplib::Request& req, httplib::Response& res) {
        seen.Record(req);
        res.set_content(body, "application/octet-stream");
    };
}

// A handler that sends nothing until the server stops.
httplib::Server::Handler Stall(LoopbackServer& server, Seen* seen = nullptr) {
    return [&server, seen](const httplib::Request& req, httplib::Response& res) {
        if (seen) seen->Record(req);
        server.Wait(60s);
        res.set_content("late", "application/octet-stream");
    };
}

std::string Bytes(qsizetype n, char c = 'x') {
    return std::string(static_cast<size_t>(n), c);
}

// qCompress gives a 4-byte length, then a zlib stream (header, deflate data, Adler-32).
QByteArray ZlibStream(const QByteArray& data) {
    return qCompress(data).mid(4);
}
QByteArray RawDeflate(const QByteArray& data) {
    return ZlibStream(data).mid(2).chopped(4);
}

}  // namespace

TEST(HttpClientTest, FetchHeadersAreSent) {
    LoopbackServer server;
    Seen seen;
    server.Http().Get("/index.txt", Recorder(seen));
    ASSERT_TRUE(server.Start());

    HttpClient http;
    SetFetchHeaders(http.Settings());
    http.Settings().referer = u"http://yp.example/top"_s;
    const HttpResult r = http.Get(server.Url(u"/index.txt?host="_s));

    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(seen.Header("Accept"), "text/html, */*");
    EXPECT_EQ(seen.Header("Accept-Language"), "ja");
    EXPECT_EQ(seen.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE; Windows NT)");
    EXPECT_EQ(seen.Header("Accept-Encoding"), "deflate, gzip, identity");
    EXPECT_EQ(seen.Header("Referer"), "http://yp.example/top");
    EXPECT_EQ(seen.target, "/index.txt?host=");
}

TEST(HttpClientTest, CustomFieldsReplaceBuiltInOnesAndNothingElseIsAdded) {
    LoopbackServer server;
    Seen seen;
    server.Http().Get("/", Recorder(seen));
    ASSERT_TRUE(server.Start());

    HttpClient http;
    http.Settings().requestHeaders = {{u"accept"_s, "text/plain"},
                                      {u"User-Agent"_s, "script/1"},
                                      {u"X-Token"_s, "a b"},
                                      {u"X-Bytes"_s, "\x93\xfa \xc3\xa9"}};
    ASSERT_TRUE(http.Get(server.Url(u"/"_s)).Ok());

    EXPECT_EQ(seen.HeaderCount("Accept"), 1u);
    EXPECT_EQ(seen.Header("Accept"), "text/plain");
    EXPECT_EQ(seen.Header("User-Agent"), "script/1");
    EXPECT_EQ(seen.Header("X-Token"), "a b");
    EXPECT_EQ(seen.Header("X-Bytes"), "\x93\xfa \xc3\xa9");  // as given, not as text
    EXPECT_EQ(seen.Header("Accept-Language"), "<none>");
    EXPECT_EQ(seen.Header("Accept-Encoding"), "<none>");
    EXPECT_EQ(seen.Header("Referer"), "<none>");
    EXPECT_EQ(seen.Header("Proxy-Authorization"), "<none>");
}

TEST(HttpClientTest, BlanksAndNonAsciiInTheUrlArePercentEncoded) {
    LoopbackServer server;
    Seen seen;
    server.Http().Get(".*", Recorder(seen));
    ASSERT_TRUE(server.Start());

    HttpClient http;
    ASSERT_TRUE(http.Get(server.Url(u"/a b/チ?q=%41"_s)).Ok());
    EXPECT_EQ(seen.target, "/a%20b/%E3%83%81?q=%41");
}

TEST(HttpClientTest, FieldWithLineBreakIsRefusedBeforeSending) {
    LoopbackServer server;
    Seen seen;
    server.Http().Get("/", Recorder(seen));
    ASSERT_TRUE(server.Start());

    HttpClient http;
    for (const auto& field : HttpRequestFields{{u"X-A"_s, "1\r\nX-Injected: 2"},
                                               {u"X-A"_s, QByteArray("1\0", 2)},
                                               {u"X A"_s, "1"},
                                               {u"X-A:"_s, "1"}}) {
        http.Settings().requestHeaders = {field};
        const HttpResult r = http.Get(server.Url(u"/"_s));
        EXPECT_EQ(r.errorKind, HttpError::Request) << field.first.toStdString();
    }
    EXPECT_EQ(seen.Count(), 0);
}

TEST(HttpClientTest, SendsTheChosenProtocolVersion) {
    LoopbackServer server;
    Seen seen;
    server.Http().Get("/", Recorder(seen));
    ASSERT_TRUE(server.Start());

    const struct {
        HttpVersion version;
        const char* expected;
    } cases[] = {{HttpVersion::Http10, "HTTP/1.0"}, {HttpVersion::Http11, "HTTP/1.1"}};
    HttpClient http;
    for (const auto& c : cases) {
        http.Settings().version = c.version;
        const HttpResult r = http.Get(server.Url(u"/"_s));
        ASSERT_TRUE(r.Ok()) << r.error.toStdString();
        EXPECT_EQ(seen.version, c.expected);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.httpVersion, u"1.1"_s);  // the server's own version
        EXPECT_EQ(r.statusText, u"OK"_s);
    }
}

TEST(HttpClientTest, ReadsStatusLineAndHeadersOfARawAnswer) {
    RawLoopbackServer server(
        "HTTP/1.0 203 Non-Authoritative Information\r\n"
        "X-Multi: a\r\n"
        "x-multi:  b \r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "body until close");
    ASSERT_TRUE(server.IsListening());

    HttpClient http;
    const HttpResult r = http.Get(server.Url(u"/"_s));
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.status, 203);
    EXPECT_EQ(r.httpVersion, u"1.0"_s);
    EXPECT_EQ(r.statusText, u"Non-Authoritative Information"_s);
    EXPECT_EQ(r.HeaderValues(u"X-MULTI"), QStringList({u"a"_s, u"b"_s}));
    EXPECT_EQ(r.headers.front().first, u"x-multi"_s);
    EXPECT_EQ(r.Header(u"content-type"), u"text/plain"_s);
    EXPECT_EQ(r.body, "body until close");
}

TEST(HttpClientTest, EmptyReplyIsReportedAsClosedByPeer) {
    RawLoopbackServer server("");
    ASSERT_TRUE(server.IsListening());
    HttpClient http;
    const HttpResult r = http.Get(server.Url(u"/"_s));
    EXPECT_EQ(r.errorKind, HttpError::ClosedByPeer);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(HttpClientTest, InflatesGzipAndDeflateAnswers) {
    QByteArray text;
    for (int i = 0; i < 500; ++i)
        text += "チャンネル<>" + QByteArray::number(i) + "<>\n";

    LoopbackServer server;
    // cpp-httplib gzips text itself when the request offers gzip.
    server.Http().Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(text.toStdString(), "text/plain");
    });
    const struct {
        const char* path;
        QByteArray encoded;
    } deflated[] = {{"/deflate", ZlibStream(text)}, {"/raw-deflate", RawDeflate(text)}};
    for (const auto& c : deflated) {
        server.Http().Get(c.path, [&c](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "deflate");
            res.set_content(c.encoded.toStdString(), "application/octet-stream");
        });
    }
    ASSERT_TRUE(server.Start());

    HttpClient http;
    SetFetchHeaders(http.Settings());
    for (const char* path : {"/gzip", "/deflate", "/raw-deflate"}) {
        const HttpResult r = http.Get(server.Url(QString::fromLatin1(path)));
        ASSERT_TRUE(r.Ok()) << path << ": " << r.error.toStdString();
        EXPECT_NE(r.Header(u"content-encoding"), QString()) << path;
        EXPECT_EQ(r.body, text) << path;
    }
}

TEST(HttpClientTest, FollowsRedirectsOnlyToHttpAndWithinTheLimit) {
    LoopbackServer server;
    Seen end;
    server.Http().Get("/start", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/middle", 301);
    });
    server.Http().Get("/middle", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Hop", "middle");
        res.set_redirect("/end?x=1", 302);
    });
    server.Http().Get("/end", Recorder(end, "end"));
    server.Http().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd", 302);
    });
    server.Http().Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://user:topsecret@127.0.0.1/x", 302);
    });
    server.Http().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop", 302);
    });
    ASSERT_TRUE(server.Start());

    HttpClient http;
    HttpResult r = http.Get(server.Url(u"/start"_s));
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "end");
    EXPECT_EQ(end.target, "/end?x=1");
    EXPECT_EQ(r.Header(u"x-hop"), QString());  // the headers are those of the last answer

    r = http.Get(server.Url(u"/file"_s));
    EXPECT_EQ(r.errorKind, HttpError::Redirect);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.error.contains(u"file:"_s)) << r.error.toStdString();

    r = http.Get(server.Url(u"/ftp"_s));
    EXPECT_EQ(r.errorKind, HttpError::Redirect);
    EXPECT_FALSE(r.error.contains(u"topsecret"_s)) << r.error.toStdString();

    http.Settings().maxRedirects = 5;
    r = http.Get(server.Url(u"/loop"_s));
    EXPECT_EQ(r.errorKind, HttpError::Redirect);

    http.Settings().followRedirects = false;
    r = http.Get(server.Url(u"/start"_s));
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.Header(u"location"), u"/middle"_s);
}

TEST(HttpClientTest, PostAndHead) {
    LoopbackServer server;
    Seen posted, after;
    server.Http().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        posted.Record(req);
        res.set_redirect("/done", 303);
    });
    server.Http().Get("/done", Recorder(after, "done"));
    server.Http().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        posted.Record(req);
        res.set_content(req.body, "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());

    HttpClient http;
    HttpResult r = http.Post(server.Url(u"/form"_s), "a=1&b=%E3%81%82");
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(posted.body, "a=1&b=%E3%81%82");
    EXPECT_EQ(posted.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(posted.Header("Expect"), "<none>");
    EXPECT_EQ(after.method, "GET");  // 303 after a POST
    EXPECT_EQ(r.body, "done");

    const QByteArray big(300000, 'p');  // above curl's 100-continue threshold
    r = http.Post(server.Url(u"/echo"_s), big, u"application/octet-stream"_s);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.body, big);

    r = http.Head(server.Url(u"/done"_s));
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(after.method, "HEAD");
    EXPECT_EQ(r.Header(u"content-length"), u"4"_s);
    EXPECT_TRUE(r.body.isEmpty());
}

TEST(HttpClientTest, CredentialsStayWithTheOriginOnRedirects) {
    LoopbackServer other;
    Seen atOther;
    other.Http().Get("/seen", Recorder(atOther));
    ASSERT_TRUE(other.Start());

    LoopbackServer server;
    Seen atFirst, atSame;
    const std::string elsewhere = other.Url(u"/seen"_s).toStdString();
    server.Http().Get("/away", [&](const httplib::Request& req, httplib::Response& res) {
        atFirst.Record(req);
        res.set_redirect(elsewhere, 302);
    });
    server.Http().Get("/stay", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/seen", 302);
    });
    server.Http().Get("/seen", Recorder(atSame));
    ASSERT_TRUE(server.Start());

    HttpClient http;
    // A relay's login: basic credentials as Proxy-Authorization without a proxy.
    http.Settings().proxyBasicAuth = true;
    http.Settings().proxyPassword = u"pw"_s;
    http.Settings().requestHeaders = {{u"Authorization"_s, "Basic dTpw"}};

    ASSERT_TRUE(http.Get(server.Url(u"/away"_s)).Ok());
    EXPECT_EQ(atFirst.Header("Proxy-Authorization"), "Basic OnB3");  // ":pw"
    EXPECT_EQ(atFirst.Header("Authorization"), "Basic dTpw");
    EXPECT_EQ(atOther.Count(), 1);
    EXPECT_EQ(atOther.Header("Proxy-Authorization"), "<none>");
    EXPECT_EQ(atOther.Header("Authorization"), "<none>");

    ASSERT_TRUE(http.Get(server.Url(u"/stay"_s)).Ok());
    EXPECT_EQ(atSame.Header("Proxy-Authorization"), "Basic OnB3");
    EXPECT_EQ(atSame.Header("Authorization"), "Basic dTpw");
}

TEST(HttpClientTest, UsesTheProxyExceptForLoopbackHosts) {
    LoopbackServer proxy;
    Seen atProxy;
    proxy.Http().Get(".*", Recorder(atProxy, "via proxy"));
    ASSERT_TRUE(proxy.Start());
    LoopbackServer server;
    Seen direct;
    server.Http().Get("/x", Recorder(direct, "direct"));
    ASSERT_TRUE(server.Start());

    HttpClient http;
    http.Settings().proxyHost = u"127.0.0.1"_s;
    http.Settings().proxyPort = proxy.Port();
    http.Settings().proxyBasicAuth = true;
    http.Settings().proxyPassword = u"secret"_s;

    HttpResult r = http.Get(u"http://yp.invalid/index.txt?host="_s);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.body, "via proxy");
    EXPECT_EQ(atProxy.target, "http://yp.invalid/index.txt?host=");
    EXPECT_EQ(atProxy.Header("Proxy-Authorization"), "Basic OnNlY3JldA==");  // ":secret"

    for (const QString& host : {u"127.0.0.1"_s, u"localhost"_s, u"LocalHost"_s}) {
        r = http.Get(u"http://%1:%2/x"_s.arg(host).arg(server.Port()));
        ASSERT_TRUE(r.Ok()) << host.toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.body, "direct") << host.toStdString();
    }
    EXPECT_EQ(atProxy.Count(), 1);
    EXPECT_EQ(direct.Count(), 3);
}

TEST(HttpClientTest, StalledServerTimesOut) {
    LoopbackServer server;
    server.Http().Get("/silent", Stall(server));
    server.Http().Get("/half", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t, httplib::DataSink& sink) {
                                             sink.write("part", 4);
                                             server.Wait(60s);
                                             sink.done();
                                             return true;
                                         });
    });
    server.Http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        server.Wait(200ms);
        res.set_content("slow", "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());

    // 0 and below count as one second: neither "no time-out" nor "at once".
    for (const int timeoutMs : {1000, 0, -5}) {
        for (const QString& path : {u"/silent"_s, u"/half"_s}) {
            HttpClient http;
            http.Settings().readTimeoutMs = timeoutMs;
            const auto began = std::chrono::steady_clock::now();
            const HttpResult r = http.Get(server.Url(path));
            EXPECT_LT(std::chrono::steady_clock::now() - began, kHang);
            EXPECT_EQ(r.errorKind, HttpError::Timeout) << path.toStdString() << " " << timeoutMs;
            EXPECT_TRUE(r.body.isEmpty());
        }
        HttpClient http;
        http.Settings().readTimeoutMs = timeoutMs;
        const HttpResult r = http.Get(server.Url(u"/slow"_s));
        EXPECT_TRUE(r.Ok()) << timeoutMs << ": " << r.error.toStdString();
    }
}

// A caller that does not want what an answer turns out to be ends its body
// early, whatever follows; a redirect's body is no answer.
TEST(HttpClientTest, ABodyCheckEndsAnAnswerEarly) {
    LoopbackServer server;
    server.Http().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("video/x-flv", [&](size_t, httplib::DataSink& sink) {
            return sink.write("FLV\x01", 4) && server.Wait(10ms);
        });
    });
    server.Http().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/endless", 302);
        res.set_content("moved", "text/plain");
    });
    server.Http().Get("/small", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(300, 'x'), "text/plain");
    });
    ASSERT_TRUE(server.Start());

    for (const char* path : {"/endless", "/moved"}) {
        HttpClient http;
        QList<int> statuses;
        http.Settings().bodyCheck = [&](int status, const HttpHeaders&, QByteArrayView body) {
            statuses << status;
            return status != 200 || body.size() < 100;
        };
        const auto began = std::chrono::steady_clock::now();
        const HttpResult r = http.Get(server.Url(QString::fromLatin1(path)));
        EXPECT_LT(std::chrono::steady_clock::now() - began, kHang);
        ASSERT_TRUE(r.Ok()) << path << ": " << r.error.toStdString();
        EXPECT_TRUE(r.declined) << path;
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.Header(u"content-type"), u"video/x-flv"_s) << path;
        EXPECT_GE(r.body.size(), 100) << path;
        EXPECT_TRUE(r.body.startsWith("FLV\x01")) << path;
        EXPECT_EQ(statuses.last(), 200) << path;
    }
    // Wanted to its end, a body is whole and not declined.
    HttpClient http;
    http.Settings().bodyCheck = [](int, const HttpHeaders&, QByteArrayView) { return true; };
    const HttpResult r = http.Get(server.Url(u"/small"_s));
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_FALSE(r.declined);
    EXPECT_EQ(r.body, QByteArray(300, 'x'));
}

TEST(HttpClientTest, ReadTimeOutCountsSilenceNotTheWholeTransfer) {
    LoopbackServer server;
    server.Http().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        server.Trickle(res, 400ms, 8);
    });
    ASSERT_TRUE(server.Start());

    HttpClient http;
    http.Settings().readTimeoutMs = 2000;  // the whole answer takes longer than this
    const HttpResult r = http.Get(server.Url(u"/trickle"_s));
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.body, "tttttttt");
}

TEST(HttpClientTest, AWholeRequestIsBoundedEvenWhenBytesKeepComing) {
    LoopbackServer server;
    // Done only long after the bound.
    server.Http().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        server.Trickle(res, 100ms, 250);
    });
    // Each hop answers well within the read time-out; together they take too long.
    server.Http().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        server.Wait(400ms);
        res.set_redirect("/hop/" + std::to_string(std::stoi(req.matches[1]) + 1));
    });
    ASSERT_TRUE(server.Start());

    for (const QString& path : {u"/trickle"_s, u"/hop/0"_s}) {
        HttpClient http;
        http.Settings().readTimeoutMs = 1000;
        http.Settings().requestLimitMs = 1500;
        const auto began = std::chrono::steady_clock::now();
        const HttpResult r = http.Get(server.Url(path));
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_GE(took, 1500ms) << path.toStdString();
        EXPECT_LT(took, kHang) << path.toStdString();
        EXPECT_EQ(r.errorKind, HttpError::Timeout) << path.toStdString();
        EXPECT_EQ(r.error, u"Read timed out (no whole answer within 1.5 s)"_s);
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST(HttpClientTest, RequestLimitFollowsTheReadTimeOut) {
    const std::pair<int, int> cases[] = {
        {10'000, 120'000},
        {30'000, 120'000},
        {60'000, 240'000},
        {0, 120'000},
        {-5, 120'000},
        {86'400'000, 345'600'000},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
    };
    for (const auto& [read, limit] : cases)
        EXPECT_EQ(HttpRequestLimitMs(read), limit) << read;
    // By default the limit comes from the read time-out.
    EXPECT_EQ(HttpSettings{}.requestLimitMs, 0);
}

TEST(HttpClientTest, RefusesABodyAbove16MiBAfterDecoding) {
    const QByteArray bomb = ZlibStream(QByteArray(kHttpMaxBodyBytes + 1024, '\0'));
    LoopbackServer server;
    server.Http().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Bytes(kHttpMaxBodyBytes), "application/octet-stream");
    });
    server.Http().Get("/over", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Bytes(kHttpMaxBodyBytes + 1), "application/octet-stream");
    });
    server.Http().Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "deflate");
        res.set_content(bomb.toStdString(), "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());

    HttpClient http;
    SetFetchHeaders(http.Settings());
    HttpResult r = http.Get(server.Url(u"/exact"_s));
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(r.body.size(), kHttpMaxBodyBytes);

    for (const QString& path : {u"/over"_s, u"/bomb"_s}) {
        r = http.Get(server.Url(path));
        EXPECT_EQ(r.errorKind, HttpError::TooLarge) << path.toStdString();
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_FALSE(r.error.isEmpty());
    }
}

TEST(HttpClientTest, StopFlagCancelsFromAnotherThread) {
    LoopbackServer server;
    Seen seen;
    server.Http().Get("/silent", Stall(server, &seen));
    ASSERT_TRUE(server.Start());

    std::atomic<bool> stop{false};
    HttpClient http;
    http.SetStopFlag(&stop);
    http.Settings().readTimeoutMs = 600000;

    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + kHang;
        while (seen.Count() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        stop = true;
    });
    const auto began = std::chrono::steady_clock::now();
    const HttpResult r = http.Get(server.Url(u"/silent"_s));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, kHang);
    EXPECT_EQ(r.errorKind, HttpError::Cancelled);

    // A raised flag stops the next request before it is sent.
    EXPECT_EQ(http.Get(server.Url(u"/silent"_s)).errorKind, HttpError::Cancelled);
    EXPECT_EQ(seen.Count(), 1);
}

TEST(HttpClientTest, ErrorStatusFailsWithTheStatusLine) {
    LoopbackServer server;
    server.Http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such page", "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());

    HttpClient http;
    const HttpResult r = http.Get(server.Url(u"/missing"_s));
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.errorKind, HttpError::Status);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.error, u"HTTP/1.1 404 Not Found"_s);
    EXPECT_EQ(r.body, "no such page");
}

TEST(HttpClientTest, CookiesCarryToTheNextRequestAndAcrossASharedStore) {
    LoopbackServer server;
    server.Http().Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=abc123; Path=/");
        res.set_content("", "text/plain");
    });
    server.Http().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());

    auto store = std::make_shared<HttpCookieStore>();
    EXPECT_TRUE(store->IsEmpty());
    HttpClient first(store), second(store), stranger;
    ASSERT_TRUE(first.Get(server.Url(u"/login"_s)).Ok());
    EXPECT_FALSE(store->IsEmpty());

    EXPECT_EQ(first.Get(server.Url(u"/echo"_s)).body, "sid=abc123");
    EXPECT_EQ(second.Get(server.Url(u"/echo"_s)).body, "sid=abc123");
    EXPECT_EQ(stranger.Get(server.Url(u"/echo"_s)).body, "");
    EXPECT_TRUE(stranger.CookieStore()->IsEmpty());

    store->Clear();
    EXPECT_TRUE(store->IsEmpty());
    EXPECT_EQ(first.Get(server.Url(u"/echo"_s)).body, "");

    // Switching a client to the shared store brings it the shared cookies.
    ASSERT_TRUE(first.Get(server.Url(u"/login"_s)).Ok());
    stranger.SetCookieStore(store);
    EXPECT_EQ(stranger.Get(server.Url(u"/echo"_s)).body, "sid=abc123");
}

TEST(HttpClientTest, PasswordsNeverReachAnErrorText) {
    HttpClient http;
    const HttpResult r = http.Get(u"ftp://user:s3cret@127.0.0.1/pub"_s);
    EXPECT_EQ(r.errorKind, HttpError::Request);
    EXPECT_TRUE(r.error.contains(u"user:***@127.0.0.1"_s)) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(u"s3cret"_s));

    const struct {
        QString url, expected;
    } cases[] = {
        {u"http://u:p@h/x"_s, u"http://u:***@h/x"_s},
        {u"http://u:p:q@h:81/?a=@"_s, u"http://u:***@h:81/?a=@"_s},
        {u"http://u@h/"_s, u"http://u@h/"_s},
        {u"http://h/a:b@c"_s, u"http://h/a:b@c"_s},
        {u"http://h:81"_s, u"http://h:81"_s},
        {u"u:p@h/x"_s, u"u:***@h/x"_s},
        // A scheme only where the URL starts with one.
        {u"u:p@h/x?next=http://a"_s, u"u:***@h/x?next=http://a"_s},
        {u"HTTP://u:p@h/x?next=http://a"_s, u"HTTP://u:***@h/x?next=http://a"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedactUrlPassword(c.url), c.expected);

    EXPECT_EQ(RedactUrlCredentials(u"http://u:p@h/x"_s), u"http://***:***@h/x"_s);
    EXPECT_EQ(RedactUrlCredentials(u"http://u@h/"_s), u"http://***@h/"_s);
    EXPECT_EQ(RedactUrlCredentials(u"http://h/a:b@c"_s), u"http://h/a:b@c"_s);
}

// A program started while a client lives (the relay during a refresh) gets
// none of its descriptors, whoever starts it: its kept connection and
// libcurl's own sockets close at exec.
TEST(HttpClientTest, TheClientsDescriptorsCloseAtExec) {
    LoopbackServer server;
    server.Http().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(server.Start());
    const std::vector<int> before = OpenDescriptors();
    HttpClient client;
    // The answer keeps the connection open for the next request.
    ASSERT_TRUE(client.Get(server.Url(u"/"_s)).Ok());
    // Stopped, the server has closed its end of the connection and its
    // threads have ended: every new descriptor left is the client's, and
    // none closes while it is looked at.
    server.Stop();
    int sockets = 0;
    for (const int fd : OpenDescriptors()) {
        if (std::binary_search(before.begin(), before.end(), fd)) continue;
        struct stat st{};
        if (::fstat(fd, &st) != 0) continue;
        if (S_ISSOCK(st.st_mode)) ++sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    // The connection, and with libcurl 7.88 the multi handle's wake-up pair.
    EXPECT_GE(sockets, 1);
}
