// The programs' one HTTP client (libcurl): blocking requests on the worker
// that owns the object, answered with a result value, never an exception.
// One object per thread; a cookie store may be shared between clients.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Header fields in order; response names are lower-case.
using HttpHeaders = std::vector<std::pair<QString, QString>>;
// Request fields; values go out as these bytes.
using HttpRequestFields = std::vector<std::pair<QString, QByteArray>>;

enum class HttpVersion { Http10, Http11 };
enum class HttpMethod { Get, Post, Head };

enum class HttpError {
    None,
    Status,        // the server answered with a status of 400 or more
    Timeout,       // no connection in time, no byte for the read time-out, or
                   // no whole answer within the request's limit
    Cancelled,     // the stop flag was raised
    TooLarge,      // the decoded body would exceed kHttpMaxBodyBytes
    Redirect,      // a redirect to a scheme other than http/https, or too many
    ClosedByPeer,  // the server closed the connection before a complete answer
    Request,       // the request could not be made (bad URL or header field)
    Network,       // any other failure of the transfer
};

// Bodies are held in memory; a larger one is refused, never cut short.
inline constexpr qsizetype kHttpMaxBodyBytes = 16 * 1024 * 1024;

struct HttpResult {
    int status = 0;
    QString error;  // readable by a user; empty on success; never holds a password
    QByteArray body;
    HttpError errorKind = HttpError::None;
    QString httpVersion;  // "1.0", "1.1"
    QString statusText;   // "Not Found"
    HttpHeaders headers;  // of the last answer, in the order received
    bool declined = false;  // the settings' bodyCheck ended the body early

    bool Ok() const { return errorKind == HttpError::None; }
    // The first value of a field, empty when absent; name in any case.
    QString Header(QStringView name) const;
    QStringList HeaderValues(QStringView name) const;
};

struct HttpSettings {
    HttpVersion version = HttpVersion::Http11;
    int connectTimeoutMs = 30000;
    // Fails the transfer once no byte has arrived for this long; values
    // below one second count as one second.
    int readTimeoutMs = 60000;
    // Fails the request once it has run this long in all (connection and
    // redirects included), so that a server sending a byte now and then
    // cannot hold it for ever; 0 or less: HttpRequestLimitMs(readTimeoutMs).
    int requestLimitMs = 0;
    bool followRedirects = true;  // only to http and https
    int maxRedirects = 15;

    // Offer deflate, gzip and identity, and inflate what arrives.
    bool compressed = false;
    QString accept = QStringLiteral("text/html, */*");
    QString acceptLanguage;  // empty: not sent
    QString userAgent;       // empty: not sent
    QString referer;         // empty: not sent
    // Sent after the fields above and replacing any of the same name.
    HttpRequestFields requestHeaders;
    // Asked as the body of an answer arrives (decoded), with the answer's
    // status and fields and the body so far; false ends the transfer there
    // and the request goes on as if the body had ended (`declined` set), so
    // that a caller need not read a stream it does not want.
    std::function<bool(int status, const HttpHeaders& headers, QByteArrayView body)> bodyCheck;

    // An HTTP proxy; empty host or port 0 means none. Loopback hosts
    // (127.0.0.0/8, ::1, localhost) are always reached directly.
    QString proxyHost;
    int proxyPort = 0;
    // Basic credentials for the proxy. Without a proxy in use they are still
    // sent as Proxy-Authorization to the server itself (a relay reads them
    // there), but never after a redirect to another server.
    bool proxyBasicAuth = false;
    QString proxyUser;
    QString proxyPassword;
};

// How long a whole request may take with this read time-out: four times
// it, never less than two minutes, so that no real server comes near it.
int HttpRequestLimitMs(int readTimeoutMs);

// The request fields of the directory fetch: Accept, Accept-Language "ja",
// the browser's User-Agent, the three content codings, no Referer.
void SetFetchHeaders(HttpSettings& settings);

// Cookies in memory. Clients holding the same store see each other's
// cookies; access is serialised, so clients on two threads may share it.
class HttpCookieStore {
public:
    HttpCookieStore();
    ~HttpCookieStore();
    HttpCookieStore(const HttpCookieStore&) = delete;
    HttpCookieStore& operator=(const HttpCookieStore&) = delete;

    bool IsEmpty() const;
    void Clear();

private:
    friend class HttpClient;
    struct Impl;
    std::unique_ptr<Impl> d;
};

class HttpClient {
public:
    // Without a store the client keeps a store of its own.
    explicit HttpClient(std::shared_ptr<HttpCookieStore> cookies = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpSettings& Settings();
    const HttpSettings& Settings() const;

    void SetCookieStore(std::shared_ptr<HttpCookieStore> cookies);
    const std::shared_ptr<HttpCookieStore>& CookieStore() const;

    // Checked several times a second during a transfer; raising it ends the
    // transfer with HttpError::Cancelled. The flag must outlive the client.
    void SetStopFlag(const std::atomic<bool>* stop);

    HttpResult Get(const QString& url);
    HttpResult Head(const QString& url);
    HttpResult Post(
        const QString& url, const QByteArray& body,
        const QString& contentType = QStringLiteral("application/x-www-form-urlencoded"));
    HttpResult Request(HttpMethod method, const QString& url, const QByteArray& body = {},
                       const QString& contentType = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The URL with the password of its user part replaced by "***", for texts
// that a user may see.
QString RedactUrlPassword(const QString& url);
// The URL with its whole user part (name and password) replaced by "***".
QString RedactUrlCredentials(const QString& url);
