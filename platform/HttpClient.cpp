/*
 * Performs HTTP GET, HEAD and POST requests through libcurl, reusing one easy handle that a multi
 * handle drives, so that the stop flag, the read time-out and the whole-request deadline are
 * checked between short polls. Run encodes and parses the URL and then loops once per hop. Each
 * hop builds the header fields, prepares the handle, performs the transfer through a fresh
 * Transfer, and then returns an error, follows a redirect, or returns the answer. Cookies live in
 * an HttpCookieStore, whose cookie share several clients can hold, guarded by one mutex per kind
 * of curl data. The helpers also redact user names and passwords in URLs for messages.
 */
#include "platform/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <mutex>

#include "platform/Descriptors.h"
#include "platform/TcpReceived.h"
#include "platform/TextToolkit.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A request's sockets close at exec, so that a program started meanwhile
// holds no connection of ours, and are known as the program's own.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    // The close-on-exec flag is set in the same call that creates the socket, so no exec on
    // another thread can slip in before the flag exists; on failure, CURL_SOCKET_BAD makes curl
    // fail the connection attempt.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    NoteOwnSocket(fd);
    return fd;
}

// curl closes every socket it opened through OpenSocket by way of this callback, so each socket
// noted as the program's own is closed by the matching helper.
int CloseSocket(void*, curl_socket_t fd) {
    return CloseOwnSocket(fd);
}

using Clock = std::chrono::steady_clock;

constexpr int kMinReadTimeoutMs = 1000;
constexpr int kMinConnectTimeoutMs = 1000;
// The whole-request limit is four times the read time-out and at least 120 s, for example a 10 s
// read time-out gives 40 s, raised to 120 s, while 60 s gives 240 s.
constexpr int kRequestLimitFactor = 4;
constexpr int kMinRequestLimitMs = 120'000;
constexpr long kPollMs = 100;  // how soon a raised stop flag is seen while idle
constexpr char kProtocols[] = "http,https";
constexpr char kCodings[] = "deflate, gzip, identity";

// The static local runs curl_global_init once, even with several threads, before any handle is
// made; a failure is not reported here.
void EnsureCurl() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

QString Utf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

// curl refuses raw spaces and bytes above ASCII in URLs; browsers send them
// percent-encoded, and so do we.
QByteArray EncodeUrl(const QString& url) {
    // Every ASCII byte but the blank and DEL stays.
    static const QByteArray keep = [] {
        // The kept set is built once from byte 0 and bytes 1 to 0x7E except the space, so only the
        // space, DEL and bytes of 0x80 and above, which is where non-ASCII text lands once turned
        // into UTF-8, are left to PercentEncodeToBytes to encode.
        QByteArray k(1, '\0');
        for (char c = 1; c < 0x7F; ++c)
            if (c != ' ') k += c;
        return k;
    }();
    // The URL is trimmed first, so whitespace around a pasted URL is dropped rather than encoded
    // into it.
    return PercentEncodeToBytes(url.trimmed(), keep);
}

struct UrlParts {
    bool valid = false;
    QByteArray scheme, host, port, password;
};

UrlParts ParseUrl(const QByteArray& url) {
    UrlParts parts;
    CURLU* h = curl_url();
    if (!h) return parts;
    if (curl_url_set(h, CURLUPART_URL, url.constData(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        // Gives an empty array when the part is absent or curl cannot get it.
        auto get = [h](CURLUPart part, unsigned flags) {
            char* s = nullptr;
            QByteArray v;
            if (curl_url_get(h, part, &s, flags) == CURLUE_OK && s) v = s;
            curl_free(s);
            return v;
        };
        parts.valid = true;
        parts.scheme = get(CURLUPART_SCHEME, 0).toLower();
        parts.host = get(CURLUPART_HOST, 0).toLower();
        parts.port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        parts.password = get(CURLUPART_PASSWORD, CURLU_URLDECODE);
    }
    curl_url_cleanup(h);
    return parts;
}

bool IsWebScheme(const QByteArray& scheme) {
    return scheme == "http" || scheme == "https";
}

bool IsLoopbackHost(QByteArray host) {
    if (host.endsWith('.')) host.chop(1);
    if (host == "localhost") return true;
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// A field name is an HTTP token; a value never holds a line break, so no
// caller can add fields or a second request through a value.
bool IsValidField(const QString& name, const QByteArray& value) {
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Only ASCII letters, digits and these symbols pass, so any non-ASCII name is refused.
        const bool token = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || QStringView(u"!#$%&'*+-.^_`|~").contains(c);
        if (!token) return false;
    }
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Matches names without regard to case and replaces the value in place, keeping the position. This
// lets a configured field such as "user-agent" override the default User-Agent instead of adding a
// second one. Only the first match is replaced.
void SetField(HttpRequestFields& fields, const QString& name, const QByteArray& value) {
    for (auto& f : fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0) {
            f.second = value;
            return;
        }
    }
    fields.emplace_back(name, value);
}

void RemoveField(HttpRequestFields& fields, QStringView name) {
    std::erase_if(fields,
                  [&](const auto& f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Owns the header list that CURLOPT_HTTPHEADER points at. curl keeps that pointer, so the list
// must outlive the transfer; Run keeps it alive until Perform returns. Copying is deleted so the
// list is freed exactly once.
struct SList {
    curl_slist* list = nullptr;
    SList() = default;
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;
    ~SList() { curl_slist_free_all(list); }
    void Append(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

// What the callbacks of one transfer share with the loop that drives it.
struct Transfer {
    // The caller's flag, or null when the request cannot be cancelled.
    const std::atomic<bool>* stop = nullptr;
    std::chrono::milliseconds readTimeout{kMinReadTimeoutMs};
    std::chrono::milliseconds limit{kMinRequestLimitMs};
    Clock::time_point deadline = Clock::time_point::max();  // of the whole request
    QByteArray body;
    HttpHeaders headers;
    QByteArray statusLine;
    bool requestSent = false;  // the read time-out runs from here
    bool tooLarge = false;
    bool cancelled = false;
    bool readTimedOut = false;
    bool overLimit = false;
    bool declined = false;
    const HttpSettings* settings = nullptr;
    curl_off_t received = 0;
    curl_off_t sent = 0;
    Clock::time_point lastActivity = Clock::now();

    void Touch() { lastActivity = Clock::now(); }

    // Checks run in a fixed order: cancellation, then the read time-out, then the deadline. The
    // read time-out counts only after the request was sent, so connecting is bounded by the
    // connect time-out and the deadline. Each call records at most one new reason, and the flags
    // stay set once raised.
    bool ShouldAbort() {
        if (stop && stop->load(std::memory_order_relaxed))
            cancelled = true;
        else if (requestSent && Clock::now() - lastActivity >= readTimeout)
            readTimedOut = true;
        else if (Clock::now() >= deadline)
            overLimit = true;
        return cancelled || readTimedOut || overLimit;
    }

    // Body chunks come in as curl decodes them. The size check runs before the append, so the body
    // never exceeds kHttpMaxBodyBytes. After each chunk, bodyCheck sees the status (the second
    // word of "HTTP/1.1 200 OK", which gives 200, or 0 without one), the headers and the whole
    // body so far. If bodyCheck returns false, the transfer stops and the answer is marked
    // declined, which Run does not report as an error.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        t->Touch();
        if (t->body.size() + static_cast<qsizetype>(n) > kHttpMaxBodyBytes) {
            t->tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        t->body.append(data, static_cast<qsizetype>(n));
        if (t->settings && t->settings->bodyCheck) {
            const QList<QByteArray> status = t->statusLine.split(' ');
            if (!t->settings->bodyCheck(status.size() >= 2 ? status[1].toInt() : 0, t->headers,
                                        t->body)) {
                t->declined = true;
                return CURL_WRITEFUNC_ERROR;
            }
        }
        return n;
    }

    // curl passes one header line per call, including its CRLF. A status line starts a fresh
    // header list. A line that begins with a blank or tab continues the previous value, joined by
    // one space. Other lines are split at the first colon, with the name lowercased. Lines with no
    // colon, such as the blank line that ends the headers, are ignored.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        t->Touch();
        QByteArray line(data, static_cast<qsizetype>(n));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new answer (after 100 Continue): only the last one counts.
            t->headers.clear();
            t->statusLine = line.trimmed();
        } else if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            if (!t->headers.empty()) t->headers.back().second += u' ' + Utf8(line.trimmed());
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            t->headers.emplace_back(Utf8(line.left(colon).trimmed()).toLower(),
                                    Utf8(line.mid(colon + 1).trimmed()));
        }
        return n;
    }

    // curl calls this once the connection is ready and just before the request goes out, which
    // starts the read time-out.
    static int OnRequestSent(void* user, char*, char*, int, int) {
        auto* t = static_cast<Transfer*>(user);
        t->requestSent = true;
        t->Touch();
        return CURL_PREREQFUNC_OK;
    }

    // Activity is noted only when the byte counts grow, so a stalled connection counts toward the
    // read time-out. A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK.
    static int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* t = static_cast<Transfer*>(user);
        // Compressed bytes may arrive without yet giving decoded output.
        if (down > t->received || up > t->sent) {
            t->received = down;
            t->sent = up;
            t->Touch();
        }
        return t->ShouldAbort() ? 1 : 0;
    }
};

// A failed result carries no status, headers or body.
HttpResult Failure(HttpError kind, const QString& text) {
    HttpResult r;
    r.errorKind = kind;
    r.error = text;
    return r;
}

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Our own reasons first; otherwise the kind of curl's failure, whose text the
// caller adds.
void SetTransferError(HttpResult& r, CURLcode code, const Transfer& t) {
    if (t.cancelled) {
        r.errorKind = HttpError::Cancelled;
        r.error = u"Cancelled"_s;
    } else if (t.readTimedOut) {
        r.errorKind = HttpError::Timeout;
        // The milliseconds are shown as seconds, so 1500 ms reads "1.5 s".
        r.error = u"Read timed out (no data for %1 s)"_s.arg(t.readTimeout.count() / 1000.0);
    } else if (t.overLimit) {
        r.errorKind = HttpError::Timeout;
        r.error = u"Read timed out (no whole answer within %1 s)"_s.arg(t.limit.count() / 1000.0);
    } else if (t.tooLarge) {
        r.errorKind = HttpError::TooLarge;
        // Shifting right by 20 divides the byte count by 1,048,576 to give mebibytes.
        r.error = u"Response larger than %1 MiB refused"_s.arg(kHttpMaxBodyBytes >> 20);
    } else {
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT:
                r.errorKind = HttpError::Timeout;
                break;
            // The server closed the connection with no answer or with only part of the body.
            case CURLE_GOT_NOTHING:
            case CURLE_PARTIAL_FILE:
                r.errorKind = HttpError::ClosedByPeer;
                break;
            case CURLE_URL_MALFORMAT:
            case CURLE_UNSUPPORTED_PROTOCOL:
                r.errorKind = HttpError::Request;
                break;
            default:
                r.errorKind = HttpError::Network;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

QString HttpResult::Header(QStringView name) const {
    // Returns the first match; an absent field and an empty one both give an empty string.
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// Returns every value of a repeated field, such as Set-Cookie, in the order received.
QStringList HttpResult::HeaderValues(QStringView name) const {
    QStringList values;
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) values << v;
    return values;
}

// A read time-out below 1000 ms is raised to 1000 first. The multiplication is done in 64 bits so
// that large values cannot overflow, then clamped: 2,000,000,000 ms times 4 gives INT_MAX.
int HttpRequestLimitMs(int readTimeoutMs) {
    const qint64 read = std::max(readTimeoutMs, kMinReadTimeoutMs);
    return int(std::clamp<qint64>(read * kRequestLimitFactor, kMinRequestLimitMs,
                                  std::numeric_limits<int>::max()));
}

// The Referer is cleared, so these requests send none.
void SetFetchHeaders(HttpSettings& settings) {
    settings.accept = u"text/html, */*"_s;
    settings.acceptLanguage = u"ja"_s;
    settings.userAgent = u"Mozilla/4.0 (compatible; MSIE; Windows NT)"_s;
    settings.compressed = true;
    settings.referer.clear();
}

namespace {
// Start of the authority and position of its "@", or -1 when there is no user part.
std::pair<qsizetype, qsizetype> UserPart(const QString& url) {
    // The authority runs from UrlAfterScheme to the first "/", "?" or "#". The last "@" before
    // that end marks the user part, so an unencoded "@" in a password still falls inside it. If
    // there is no "@" in the authority, lastIndexOf finds none or one before start, and -1 is
    // returned.
    const qsizetype start = UrlAfterScheme(url);
    qsizetype end = url.size();
    for (const char16_t c : {u'/', u'?', u'#'}) {
        const qsizetype i = url.indexOf(c, start);
        if (i >= 0 && i < end) end = i;
    }
    const qsizetype at = url.lastIndexOf(u'@', end - 1);
    return {start, at < start ? -1 : at};
}
}  // namespace

QString RedactUrlPassword(const QString& url) {
    const auto [start, at] = UserPart(url);
    if (at < 0) return url;
    const qsizetype colon = url.indexOf(u':', start);
    if (colon < 0 || colon > at) return url;
    return url.left(colon + 1) + u"***" + url.mid(at);
}

QString RedactUrlCredentials(const QString& url) {
    const auto [start, at] = UserPart(url);
    if (at < 0) return url;
    const qsizetype colon = url.indexOf(u':', start);
    const bool withPassword = colon >= 0 && colon < at;
    return url.left(start) + (withPassword ? u"***:***"_s : u"***"_s) + url.mid(at);
}

// ---------------------------------------------------------------------------

struct HttpCookieStore::Impl {
    CURLSH* share = nullptr;
    CURL* probe = nullptr;  // an idle handle on the share, for queries
    // One mutex for each kind of curl data; curl locks and unlocks them through the share's
    // callbacks.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Serialises use of the probe handle, since an easy handle must not be used by two threads at
    // once.
    std::mutex probeLock;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[data].unlock();
    }
};

// The share carries only cookies. Setting an empty cookie file on the probe turns its cookie
// engine on, so CURLINFO_COOKIELIST can read the shared cookies.
HttpCookieStore::HttpCookieStore() : d(std::make_unique<Impl>()) {
    EnsureCurl();
    d->share = curl_share_init();
    curl_share_setopt(d->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(d->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(d->share, CURLSHOPT_USERDATA, d.get());
    curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    d->probe = curl_easy_init();
    curl_easy_setopt(d->probe, CURLOPT_SHARE, d->share);
    curl_easy_setopt(d->probe, CURLOPT_COOKIEFILE, "");
}

// The probe is cleaned up before the share because curl will not free a share that a handle still
// uses.
HttpCookieStore::~HttpCookieStore() {
    curl_easy_cleanup(d->probe);
    curl_share_cleanup(d->share);
}

bool HttpCookieStore::IsEmpty() const {
    std::lock_guard lock(d->probeLock);
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(d->probe, CURLINFO_COOKIELIST, &cookies);
    // curl gives no list when the store holds no cookies.
    const bool empty = cookies == nullptr;
    curl_slist_free_all(cookies);
    return empty;
}

void HttpCookieStore::Clear() {
    std::lock_guard lock(d->probeLock);
    // "ALL" erases every cookie in memory, and through the share it does so for every client that
    // holds this store.
    curl_easy_setopt(d->probe, CURLOPT_COOKIELIST, "ALL");
}

// ---------------------------------------------------------------------------

struct HttpClient::Impl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;  // drives the transfer so the stop flag is seen while idle
    HttpSettings settings;
    std::shared_ptr<HttpCookieStore> cookies;
    const std::atomic<bool>* stop = nullptr;
    // curl writes detail text here when a transfer fails; Prepare clears it before each hop.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    struct Hop {
        HttpMethod method;
        QByteArray url;
        UrlParts parts;
        bool sameOrigin;  // as the first request: credentials may go along
    };

    HttpResult Run(HttpMethod method, const QString& url, const QByteArray& body,
                   const QString& contentType);
    bool BuildFields(const Hop& hop, bool viaProxy, const QString& contentType, SList& out,
                     QString& bad) const;
    void Prepare(const Hop& hop, bool viaProxy, const SList& fields, const QByteArray& postBody);
    CURLcode Perform(Transfer& t);
    QString Scrub(QString text, const QList<QByteArray>& secrets) const;
};

HttpClient::HttpClient(std::shared_ptr<HttpCookieStore> cookies) : d(std::make_unique<Impl>()) {
    EnsureCurl();
    d->easy = curl_easy_init();
    // libcurl makes the multi handle's wake-up socket pair without the flag.
    const std::vector<int> before = OpenDescriptors();
    d->multi = curl_multi_init();
    CloseOnExecSince(before);
    // Without a store from the caller, the client gets a private one.
    d->cookies = cookies ? std::move(cookies) : std::make_shared<HttpCookieStore>();
}

HttpClient::~HttpClient() {
    curl_multi_cleanup(d->multi);
    curl_easy_cleanup(d->easy);  // before the store may go
}

HttpSettings& HttpClient::Settings() {
    return d->settings;
}
const HttpSettings& HttpClient::Settings() const {
    return d->settings;
}

void HttpClient::SetCookieStore(std::shared_ptr<HttpCookieStore> cookies) {
    if (!cookies) cookies = std::make_shared<HttpCookieStore>();
    // Detach from the old share before it may be freed.
    curl_easy_setopt(d->easy, CURLOPT_SHARE, cookies->d->share);
    d->cookies = std::move(cookies);
}

const std::shared_ptr<HttpCookieStore>& HttpClient::CookieStore() const {
    return d->cookies;
}

// The flag must outlive every request made while it is set; null turns cancellation off.
void HttpClient::SetStopFlag(const std::atomic<bool>* stop) {
    d->stop = stop;
}

HttpResult HttpClient::Get(const QString& url) {
    return Request(HttpMethod::Get, url);
}
HttpResult HttpClient::Head(const QString& url) {
    return Request(HttpMethod::Head, url);
}
HttpResult HttpClient::Post(const QString& url, const QByteArray& body,
                            const QString& contentType) {
    return Request(HttpMethod::Post, url, body, contentType);
}

HttpResult HttpClient::Request(HttpMethod method, const QString& url, const QByteArray& body,
                               const QString& contentType) {
    // A handle that could not be made fails every request rather than crashing.
    if (!d->easy || !d->multi) return Failure(HttpError::Network, u"HTTP client unavailable"_s);
    return d->Run(method, url, body, contentType);
}

// The defaults come first: Accept is always added, even when empty, and then the configured fields
// override them by name. The first invalid field name is returned in bad and fails the whole
// build. On a hop to another origin, the Authorization, Proxy-Authorization and Cookie fields are
// dropped. These are only the fields set here; curl's cookie engine still sends the cookies that
// match the host.
bool HttpClient::Impl::BuildFields(const Hop& hop, bool viaProxy, const QString& contentType,
                                   SList& out, QString& bad) const {
    const HttpSettings& s = settings;
    HttpRequestFields fields;
    fields.emplace_back(u"Accept"_s, s.accept.toUtf8());
    if (!s.acceptLanguage.isEmpty())
        fields.emplace_back(u"Accept-Language"_s, s.acceptLanguage.toUtf8());
    if (!s.userAgent.isEmpty()) fields.emplace_back(u"User-Agent"_s, s.userAgent.toUtf8());
    if (!s.referer.isEmpty()) fields.emplace_back(u"Referer"_s, s.referer.toUtf8());
    if (hop.method == HttpMethod::Post) {
        if (!contentType.isEmpty()) fields.emplace_back(u"Content-Type"_s, contentType.toUtf8());
        fields.emplace_back(u"Expect"_s, QByteArray());  // no 100-continue round trip
    }
    // When the proxy is bypassed for a loopback host, the proxy credentials go along as a request
    // field instead of through curl's proxy options.
    if (s.proxyBasicAuth && !viaProxy) {
        const QByteArray pair = (s.proxyUser + u':' + s.proxyPassword).toUtf8();
        fields.emplace_back(u"Proxy-Authorization"_s, "Basic " + pair.toBase64());
    }
    for (const auto& [name, value] : s.requestHeaders) {
        if (!IsValidField(name, value)) {
            bad = name;
            return false;
        }
        SetField(fields, name, value);
    }
    if (!hop.sameOrigin) {
        for (const QStringView name : {u"Authorization", u"Proxy-Authorization", u"Cookie"})
            RemoveField(fields, name);
    }
    for (const auto& [name, value] : fields) {
        const bool removal =
            value.isEmpty() && (name.compare(u"Accept", Qt::CaseInsensitive) == 0 ||
                                name.compare(u"Expect", Qt::CaseInsensitive) == 0);
        if (removal)  // so that curl adds none of its own
            out.Append(name.toUtf8() + ':');
        else if (value.isEmpty())
            out.Append(name.toUtf8() + ';');  // curl's form for an empty field
        else
            out.Append(name.toUtf8() + ": " + value);
    }
    return true;
}

// The callbacks and their data are set again for every transfer because Prepare's reset clears
// them. The loop advances the transfer, drains curl's messages, and stops when the transfer is
// done or nothing is running. Otherwise it checks for an abort and waits up to kPollMs for
// activity. Once the handle has been added, it is removed on every path, so the next hop can add
// it again.
CURLcode HttpClient::Impl::Perform(Transfer& t) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::OnRequestSent);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        // All queued messages are drained; only CURLMSG_DONE carries the transfer's result.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        // OnProgress aborts only when curl calls it; this check also catches a stop or time-out
        // while the poll sits idle.
        if (t.ShouldAbort()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

// Every non-empty secret is replaced by "***"; empty ones are skipped, since replacing an empty
// string would insert the mask everywhere.
QString HttpClient::Impl::Scrub(QString text, const QList<QByteArray>& secrets) const {
    for (const QByteArray& secret : secrets)
        if (!secret.isEmpty()) text.replace(Utf8(secret), u"***"_s);
    return text;
}

void HttpClient::Impl::Prepare(const Hop& hop, bool viaProxy, const SList& fields,
                               const QByteArray& postBody) {
    const HttpSettings& s = settings;
    // libcurl 7.88's reset forgets the list that the cookie file option of
    // the last request made, without freeing it; emptied first, the shared
    // cookies stay.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    // The reset clears every option left from the last hop, so each option below is set again for
    // this hop.
    curl_easy_reset(easy);
    errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps curl from using signals for its time-outs, which this client needs because it runs on
    // threads other than the main one.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed in Run, hop by hop
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     s.version == HttpVersion::Http10 ? long(CURL_HTTP_VERSION_1_0)
                                                      : long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     long(std::max(s.connectTimeoutMs, kMinConnectTimeoutMs)));
    curl_easy_setopt(easy, CURLOPT_SHARE, cookies->d->share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
    // Without this option, curl neither asks for nor decodes compressed bodies.
    if (s.compressed) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, kCodings);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields.list);
    // The headers of the proxy's CONNECT answer do not reach OnHeader, so the status line and
    // headers are those of the target.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (viaProxy) {
        // curl copies string options, so temporaries are fine here.
        QByteArray host = s.proxyHost.trimmed().toUtf8();
        if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']';
        const QByteArray proxy = "http://" + host + ':' + QByteArray::number(s.proxyPort);
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
        if (s.proxyBasicAuth) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, s.proxyUser.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, s.proxyPassword.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");  // not even one from the environment
    }
    switch (hop.method) {
        case HttpMethod::Get:
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            break;
        case HttpMethod::Head:
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            break;
        case HttpMethod::Post:
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody.constData());  // not copied
            break;
    }
}

// A raised stop flag fails the request before any work is done. The URL is encoded and parsed, and
// only http and https are accepted. The first hop's parts are kept for the same-origin checks. The
// limit and deadline are computed once, so all redirects share one deadline. Each loop pass is one
// hop.
HttpResult HttpClient::Impl::Run(HttpMethod method, const QString& url, const QByteArray& body,
                                 const QString& contentType) {
    const HttpSettings& s = settings;
    if (stop && stop->load()) return Failure(HttpError::Cancelled, u"Cancelled"_s);

    Hop hop{method, EncodeUrl(url), {}, true};
    hop.parts = ParseUrl(hop.url);
    if (!hop.parts.valid)
        return Failure(HttpError::Request, u"Malformed URL \"%1\""_s.arg(RedactUrlPassword(url)));
    if (!IsWebScheme(hop.parts.scheme))
        return Failure(HttpError::Request, u"Only http and https URLs can be fetched: \"%1\""_s.arg(
                                               RedactUrlPassword(url)));
    const UrlParts first = hop.parts;
    // The proxy password is always a secret; each hop adds its URL's password.
    QList<QByteArray> secrets{s.proxyPassword.toUtf8()};
    QByteArray postBody = body;
    const std::chrono::milliseconds limit(
        s.requestLimitMs > 0 ? s.requestLimitMs : HttpRequestLimitMs(s.readTimeoutMs));
    const Clock::time_point deadline = Clock::now() + limit;

    for (int redirects = 0;; ++redirects) {
        secrets << hop.parts.password;
        // The proxy is used only when both a host and a positive port are set, and never for a
        // loopback target.
        const bool viaProxy =
            !s.proxyHost.isEmpty() && s.proxyPort > 0 && !IsLoopbackHost(hop.parts.host);
        SList fields;
        QString badField;
        if (!BuildFields(hop, viaProxy, contentType, fields, badField))
            return Failure(HttpError::Request,
                           u"Invalid request header field \"%1\""_s.arg(badField));
        Prepare(hop, viaProxy, fields, postBody);

        // A fresh Transfer per hop starts with an empty body, headers and flags.
        Transfer t;
        t.stop = stop;
        t.readTimeout = std::chrono::milliseconds(std::max(s.readTimeoutMs, kMinReadTimeoutMs));
        t.limit = limit;
        t.deadline = deadline;
        t.settings = &s;
        const CURLcode code = Perform(t);

        HttpResult r;
        long status = 0;
        // The status stays 0 when no answer arrived.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        r.status = int(status);
        r.headers = std::move(t.headers);
        // For "HTTP/1.1 404 Not Found", parts[0] is "HTTP/1.1", so the version is "1.1". The text
        // skips "HTTP/1.1", "404" and two spaces, which leaves "Not Found".
        if (const QList<QByteArray> parts = t.statusLine.split(' '); parts.size() >= 2) {
            r.httpVersion = Utf8(parts[0].mid(5));
            r.statusText = Utf8(t.statusLine.mid(parts[0].size() + parts[1].size() + 2).trimmed());
        }

        r.declined = t.declined;
        // A declined answer ends with curl's write error, which is not reported; the answer is
        // returned with declined set and the body read so far.
        if ((code != CURLE_OK && !t.declined) || t.cancelled || t.readTimedOut || t.overLimit ||
            t.tooLarge) {
            SetTransferError(r, code, t);
            if (r.error.isEmpty())
                r.error = Scrub(errorBuffer[0] ? Utf8(errorBuffer) : Utf8(curl_easy_strerror(code)),
                                secrets);
            return r;
        }

        const QString location = r.Header(u"location");
        // The 3xx answer is returned as it came when redirects are off, the status is not one of
        // the five, or Location is absent.
        if (s.followRedirects && IsRedirectStatus(r.status) && !location.isEmpty()) {
            // The redirects counter holds the redirects already followed, so with maxRedirects 2
            // the third redirect is refused, and with 0 the first is.
            const int limit = std::max(s.maxRedirects, 0);
            if (redirects >= limit)
                return Failure(HttpError::Redirect,
                               u"Too many redirects (more than %1)"_s.arg(limit));
            char* next = nullptr;
            // curl resolves Location against the current URL. The string belongs to the handle, so
            // it is copied into target before the next Prepare resets the handle. When curl gives
            // no URL, the redirect is refused even though Location is present.
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
            const QByteArray target = next ? QByteArray(next) : location.toUtf8();
            const UrlParts parts = ParseUrl(target);
            if (!next || !parts.valid || !IsWebScheme(parts.scheme))
                return Failure(
                    HttpError::Redirect,
                    u"Redirect to \"%1\" refused: only http and https are followed"_s.arg(
                        RedactUrlPassword(Utf8(target))));
            // As browsers do: a POST redirected by 301, 302 or 303 becomes a GET.
            if (hop.method == HttpMethod::Post && r.status != 307 && r.status != 308) {
                hop.method = HttpMethod::Get;
                postBody.clear();
            }
            hop.url = target;
            hop.parts = parts;
            hop.sameOrigin = parts.scheme == first.scheme && parts.host == first.host &&
                             parts.port == first.port;
            continue;
        }

        r.body = std::move(t.body);
        // A 4xx or 5xx answer still carries its headers and body; it is marked with the Status
        // kind, and its text is the status line, or "HTTP status N" when there is none.
        if (r.status >= 400) {
            r.errorKind = HttpError::Status;
            r.error =
                t.statusLine.isEmpty() ? u"HTTP status %1"_s.arg(r.status) : Utf8(t.statusLine);
        }
        return r;
    }
}
