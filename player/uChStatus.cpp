/*
 * Talks to a relay over HTTP. ParseRelayUrl takes host, port and channel id from a stream URL.
 * TRelayAuth holds the ini file's password and applies it only to the configured local address.
 * TRelayCommandQueue runs the login and bump/stop requests one at a time on its own thread with
 * one HttpClient. TChStatus fetches the status page on an ExclusiveWorker, parses it into a copy
 * of its fields, and takes the copy back in the finish step.
 */
#include "player/uChStatus.h"

#include <QUrl>

#include "core/uLibHTTP.h"
#include "platform/HttpClient.h"
#include "platform/TextEncoding.h"
#include "platform/VBRegExp.h"
#include "util/WideIniFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Connect and read waits for every client made here, so a relay that does not answer holds the
// queue thread or the worker only that long per wait.
constexpr int kConnectMs = 5000;
constexpr int kReadMs = 10000;
// A status page above 1048576 bytes is dropped unparsed by Refresh.
constexpr qsizetype kMaxBodyBytes = 1024 * 1024;

void BoundClient(HttpClient& client) {
    client.Settings().connectTimeoutMs = kConnectMs;
    client.Settings().readTimeoutMs = kReadMs;
}

// Rejects any character that would change what a URL built around the host addresses: path, user
// info, query, fragment, backslash, space or control characters. For example, "a@b" gives false.
bool IsPlainHost(const QString& host) {
    if (host.isEmpty()) return false;
    for (const QChar c : host)
        if (c == u'/' || c == u'@' || c == u'?' || c == u'#' || c == u'\\' || c.unicode() <= 0x20)
            return false;
    return true;
}

// toInt fails on non-digits, and the range check rejects values such as "0" and "70000".
std::optional<int> PortOf(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

TRelayIdentity ParseRelayUrl(const QString& url, VBRegExp& re) {
    re.Pattern = u"http://([^:]+):([0-9]+)/pls/([A-F0-9]{32})"_s;
    re.Global = true;
    re.IgnoreCase = true;
    re.MultiLine = false;
    const auto m = re.ExecuteOnce(url);
    if (!m || m->FirstIndex != 0 || m->SubMatches.size() < 3) return {};
    TRelayIdentity id{m->SubMatches[0], m->SubMatches[1], m->SubMatches[2]};
    // A port such as "99999" matches the pattern but fails PortOf, and the identity is then empty.
    if (!IsPlainHost(id.Host) || !PortOf(id.Port)) return {};
    return id;
}

// With portInc, port 7144 gives 7145. Port 65535 with portInc gives 65536, which is refused. All
// three identity parts must be present.
std::optional<int> RelayCommandPort(const TRelayIdentity& id, bool portInc) {
    const auto port = PortOf(id.Port);
    if (!port || id.Host.isEmpty() || id.ChannelId.isEmpty()) return std::nullopt;
    const int p = *port + (portInc ? 1 : 0);
    if (p > 65535) return std::nullopt;
    return p;
}

// A missing key keeps the default. An absent LocalHost stays "localhost:7144", and an absent
// LocalPass stays empty, which later disables the login.
TRelayLoginSettings TRelayLoginSettings::Read(const QString& iniFileName) {
    TWideMemIniFile* ini = WideMemIniFiles().GetFile(iniFileName);
    TRelayLoginSettings s;
    s.LocalPass = ini->ReadString(u"URL"_s, u"LocalPass"_s, {});
    s.LocalAuthType = ini->ReadInteger(u"URL"_s, u"LocalAuthType"_s, 0);
    s.LocalHost = ini->ReadString(u"URL"_s, u"LocalHost"_s, s.LocalHost);
    return s;
}

TRelayAuth::TRelayAuth(TRelayLoginSettings settings, std::shared_ptr<HttpCookieStore> cookies)
    : settings_(std::move(settings)), cookies_(std::move(cookies)) {
    // LocalHost is host:port and nothing else; anything more is no address.
    const int colon = settings_.LocalHost.lastIndexOf(u':');
    // Splits at the last colon. "localhost:7144" gives host "localhost" and port 7144, and
    // "relayhost" gives port 80. "h:x" fails PortOf, so localHost_ stays empty and the password is
    // never sent.
    const QString host = colon > 0 ? settings_.LocalHost.left(colon) : settings_.LocalHost;
    const auto port = colon > 0 ? PortOf(settings_.LocalHost.mid(colon + 1)) : std::optional(80);
    if (IsPlainHost(host) && port) {
        localHost_ = host;
        localPort_ = *port;
    }
}

// An empty localHost_ never matches. The host compares without case, and the port must be exactly
// equal.
bool TRelayAuth::IsLocalHost(const QString& host, int port) const {
    return !localHost_.isEmpty() && port == localPort_ &&
           host.compare(localHost_, Qt::CaseInsensitive) == 0;
}

bool TRelayAuth::LoggedIn() const {
    // Locked because RelayLogin sets the flag on the queue thread while other threads may read it.
    std::lock_guard lock(mutex_);
    return loggedIn_;
}

// Every call resets the proxy fields. Without this, a client reused for another host would still
// carry the previous password.
void TRelayAuth::Prepare(HttpClient& client, const QString& host, int port) const {
    HttpSettings& s = client.Settings();
    const bool proxyAuth =
        settings_.LocalAuthType == 1 && !settings_.LocalPass.isEmpty() && IsLocalHost(host, port);
    s.proxyBasicAuth = proxyAuth;
    s.proxyUser.clear();
    s.proxyPassword = proxyAuth ? settings_.LocalPass : QString();
}

void TRelayAuth::RelayLogin(HttpClient& client, const TRelayIdentity& id) {
    if (id.Empty() || id.Host == u"127.0.0.1" || id.Host == u"localhost") return;
    // There is nothing to do when a login is already held, when there is no password, or when
    // LocalHost gave no usable address.
    if (LoggedIn() || settings_.LocalPass.isEmpty() || localHost_.isEmpty()) return;
    if (settings_.LocalAuthType != 0) return;  // type 1 rides on each request (Prepare)
    client.SetCookieStore(cookies_);
    Prepare(client, localHost_, localPort_);
    client.Settings().followRedirects = true;
    // The request goes to the configured local address, not to id.Host. The password is
    // percent-encoded so that "&" or "=" in it cannot split the query.
    const QString url = u"http://"_s + localHost_ + u':' + QString::number(localPort_) +
                        u"/admin?cmd=login&pass="_s +
                        QString::fromLatin1(QUrl::toPercentEncoding(settings_.LocalPass));
    const HttpResult r = client.Get(url);
    // Counted as logged in only when the answer is OK and sets a cookie. Otherwise the next
    // command's job tries again.
    if (r.Ok() && !r.HeaderValues(u"set-cookie").isEmpty()) {
        std::lock_guard lock(mutex_);
        loggedIn_ = true;
    }
}

// The stop flag lets the destructor cut short a request in flight. The thread starts only after
// the client and flag are set up.
TRelayCommandQueue::TRelayCommandQueue(std::shared_ptr<HttpCookieStore> cookies)
    : client_(std::make_unique<HttpClient>(std::move(cookies))) {
    BoundClient(*client_);
    client_->SetStopFlag(&stop_);
    thread_ = std::thread([this] { Run(); });
}

// Queued jobs are dropped under the lock, so Run starts none of them. stop_ is set before the
// notify, so the waiting predicate sees it, and join waits for the running job.
TRelayCommandQueue::~TRelayCommandQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void TRelayCommandQueue::Post(std::function<void(HttpClient&)> job) {
    {
        std::lock_guard lock(mutex_);
        // Once stopping, Post drops the job.
        if (stop_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

// True when the queue is empty and no job runs. False when the time runs out first.
bool TRelayCommandQueue::WaitIdle(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return jobs_.empty() && !busy_; });
}

void TRelayCommandQueue::Run() {
    for (;;) {
        std::function<void(HttpClient&)> job;
        {
            std::unique_lock lock(mutex_);
            // Each pass clears busy_ and signals idle_ before waiting, so WaitIdle wakes when the
            // last job ends.
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // busy_ is set under the same lock as the pop. WaitIdle therefore never sees an empty
            // queue with nothing busy while a job is about to run.
            busy_ = true;
        }
        try {
            job(*client_);
        } catch (...) {
            // A relay command fails silently; the queue goes on.
        }
    }
}

void QueueRelayLogin(TRelayCommandQueue& queue, const std::shared_ptr<TRelayAuth>& auth,
                     const TRelayIdentity& id) {
    if (id.Empty()) return;
    // The job holds its own shared_ptr to auth and a copy of id, so both outlive the caller.
    queue.Post([auth, id](HttpClient& client) { auth->RelayLogin(client, id); });
}

void SendRelayCommand(TRelayCommandQueue& queue, const std::shared_ptr<TRelayAuth>& auth,
                      const TRelayIdentity& id, bool portInc, TRelayCommand command) {
    const auto port = RelayCommandPort(id, portInc);
    if (id.Empty() || !port) return;
    const QString url =
        u"http://"_s + id.Host + u':' + QString::number(*port) +
        (command == TRelayCommand::Bump ? u"/admin?cmd=bump&id="_s : u"/admin?cmd=stop&id="_s) +
        id.ChannelId;
    queue.Post([auth, id, url, port = *port](HttpClient& client) {
        // The login runs first inside the same job, before the command's request.
        auth->RelayLogin(client, id);
        // The client is shared between jobs and the login turns redirects on, so each command sets
        // the value it needs.
        client.Settings().followRedirects = false;
        // Prepare gets the relay's host and command port, so proxy credentials go out only when
        // that pair is the configured local address.
        auth->Prepare(client, id.Host, port);
        client.Get(url);
    });
}

// FPrevious is not cleared here; the next SetValue clears it as the first value.
void TChStatusString::Clear() {
    FValue.clear();
    FChanged = false;
    FHasValue = false;
}

// SetValue("a") after a Clear stores "a" with no change. SetValue("b") then records "a" as
// previous, so ChangedText is "a -> b". A repeated "b" clears FChanged, and ChangedText becomes
// "b".
void TChStatusString::SetValue(const QString& text) {
    if (!FHasValue) {
        FHasValue = true;
        FValue = text;
        FPrevious.clear();
    } else if (text != FValue) {
        FPrevious = FValue;
        FValue = text;
        FChanged = true;
    } else {
        FChanged = false;
    }
}

QString TChStatusString::ChangedText() const {
    return FChanged ? FPrevious + u" -> "_s + FValue : FValue;
}

QString JoinText(const QString& a, const QString& b) {
    // ("A", "") gives "A", ("", "B") gives "B", and ("A", "B") gives "A - B".
    return a + (!a.isEmpty() && !b.isEmpty() ? u" - "_s : QString()) + b;
}

QString DecodeStatusPage(const QByteArray& bytes) {
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // Invalid UTF-8 goes to the lenient decoder rather than failing.
    return IsValidUtf8(body) ? QString::fromUtf8(body) : DecodeUtf8Lenient(body);
}

bool ParseStatus(const QString& text, TChStatusFields& f, VBRegExp& re) {
    re.Global = true;
    re.IgnoreCase = true;
    re.MultiLine = false;
    // Reuses re by rewriting its Pattern for each tag. The dot is escaped so that "track.artist"
    // matches only itself. Only the self-closing form <tag value="…"/> with a quote-free value is
    // found.
    const auto value = [&](const QString& tag) -> std::optional<QString> {
        QString escaped = tag;
        escaped.replace(u"."_s, u"\\."_s);
        re.Pattern = u"<"_s + escaped + u" value=\"([^\"]*)\"/>"_s;
        const auto m = re.ExecuteOnce(text);
        if (!m || m->SubMatches.isEmpty()) return std::nullopt;
        return m->SubMatches[0];
    };
    // All changes go to the copy r, so on refusal f is untouched.
    TChStatusFields r = f;
    // A page with no status tag is accepted. Only a present status other than "receive", in any
    // case, refuses it.
    if (const auto status = value(u"status"_s); status && status->toLower() != u"receive")
        return false;
    // Member pointers let one loop fill these fields. Their raw values are kept, and HTML decoding
    // happens only on the joined texts below.
    const std::pair<QString, QString TChStatusFields::*> plain[] = {
        {u"genre"_s, &TChStatusFields::FGenre},
        {u"desc"_s, &TChStatusFields::FDesc},
        {u"totalListeners"_s, &TChStatusFields::FTotalListeners},
        {u"totalRelays"_s, &TChStatusFields::FTotalRelays},
        {u"localListeners"_s, &TChStatusFields::FLocalListeners},
        {u"localRelays"_s, &TChStatusFields::FLocalRelays},
        {u"track.artist"_s, &TChStatusFields::FTrackArtist},
        {u"track.title"_s, &TChStatusFields::FTrackTitle},
        {u"track.album"_s, &TChStatusFields::FTrackAlbum},
        {u"track.genre"_s, &TChStatusFields::FTrackGenre},
    };
    // An absent tag keeps the value r copied from f.
    if (const auto v = value(u"chname"_s)) r.FChName = HtmlDecodeW(*v);
    // SetValue records the previous comment when the text changes.
    if (const auto v = value(u"comment"_s)) r.FComment.SetValue(HtmlDecodeW(*v));
    for (const auto& [tag, member] : plain)
        if (const auto v = value(tag)) r.*member = *v;
    // Joins first, then decodes: "Rock" and "x &amp; y" give "Rock - x & y".
    r.FDescText = HtmlDecodeW(JoinText(r.FGenre, r.FDesc));
    // Artist "A", title "T" and the rest empty give "A - T". A changed result is flagged through
    // SetValue.
    r.FPlaying.SetValue(HtmlDecodeW(
        JoinText(JoinText(JoinText(r.FTrackArtist, r.FTrackTitle), r.FTrackAlbum), r.FTrackGenre)));
    r.FNoData = false;
    f = std::move(r);
    return true;
}

TChStatus::TChStatus(std::shared_ptr<HttpCookieStore> cookies) : cookies_(std::move(cookies)) {
    Clear();
}

// The worker is stopped before any member it could touch is destroyed.
TChStatus::~TChStatus() {
    FThread.Stop();
}

void TChStatus::Start() {
    // Refresh does nothing until this is called.
    FStarted = true;
}

void TChStatus::Clear() {
    // Assigning fresh fields resets every field, both status strings included, in one step.
    static_cast<TChStatusFields&>(*this) = TChStatusFields{};
    FComment.Clear();
    FPlaying.Clear();
    FNoData = true;
}

QString TChStatus::GetListenersText() const {
    // Empty only when all four counts are empty. "10", "2", "1", "0" give "10/2-[1/0]".
    if (QString(FTotalListeners + FTotalRelays + FLocalListeners + FLocalRelays).isEmpty())
        return {};
    return FTotalListeners + u'/' + FTotalRelays + u"-["_s + FLocalListeners + u'/' + FLocalRelays +
           u']';
}

void TChStatus::Refresh(const TRelayIdentity& id, bool portInc) {
    // One fetch at a time; a Refresh while one runs is dropped, not queued.
    if (!FStarted || id.Empty() || FThread.Running()) return;
    const auto port = RelayCommandPort(id, portInc);
    if (!port) return;
    struct Fetch {
        QString url;
        TChStatusFields fields;
        bool accepted = false;
    };
    // The body and the finish step share one Fetch, which the shared_ptr keeps alive for whichever
    // runs last.
    auto fetch = std::make_shared<Fetch>();
    fetch->url = u"http://"_s + id.Host + u':' + QString::number(*port) +
                 u"/html/ja/tovaninfo.html?id="_s + id.ChannelId;
    // The fields start as the current ones, so tags the page lacks keep their present values.
    fetch->fields = *this;
    ExclusiveWorker::Job job;
    job.body = [fetch, cookies = cookies_](const ExclusiveWorker::StopFlag& stop) {
        // A client per fetch, on the shared cookie store. The worker's stop flag lets FThread.Stop
        // interrupt the request.
        HttpClient http(cookies);
        BoundClient(http);
        http.SetStopFlag(&stop);
        http.Settings().followRedirects = true;
        const HttpResult r = http.Get(fetch->url);
        // On failure or an oversized body, accepted stays false and the finish step still runs.
        if (!r.Ok() || r.body.size() > kMaxBodyBytes) return;
        VBRegExp re;
        fetch->accepted = ParseStatus(DecodeStatusPage(r.body), fetch->fields, re);
    };
    job.finish = [this, fetch] {
        // The fields are replaced only when the page was accepted. FOnUpdate fires either way, so
        // the listener learns that the fetch ended.
        if (fetch->accepted) static_cast<TChStatusFields&>(*this) = std::move(fetch->fields);
        if (FOnUpdate) FOnUpdate(this);
    };
    FThread.Start(std::move(job));
}
