// The relay behind a relay stream: its identity, the login, the bump and stop
// commands (on a worker of their own, in order), and the channel status that
// the relay's status page reports, fetched on a worker.
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ExclusiveWorker.h"

class HttpClient;
class HttpCookieStore;
class VBRegExp;

struct TRelayIdentity {
    QString Host, Port, ChannelId;
    bool Empty() const { return Host.isEmpty() && Port.isEmpty() && ChannelId.isEmpty(); }
};

// The relay identity of a stream URL http://host:port/pls/<32 hex digits>;
// empty unless the URL starts with it, the host is a plain host name or
// address and the port is 1-65535.
TRelayIdentity ParseRelayUrl(const QString& url, VBRegExp& re);
// The port commands and the status page use: the stream's, or the next one;
// nullopt when that is no valid port.
std::optional<int> RelayCommandPort(const TRelayIdentity& id, bool portInc);

// The login settings of [URL] in the browser's zelkLite.ini.
struct TRelayLoginSettings {
    QString LocalPass;
    int LocalAuthType = 0;
    QString LocalHost = QStringLiteral("localhost:7144");
    static TRelayLoginSettings Read(const QString& iniFileName);
};

// The relay's password goes to LocalHost only: the login request, and with
// LocalAuthType 1 the Proxy-Authorization of requests to that address.
class TRelayAuth {
public:
    TRelayAuth(TRelayLoginSettings settings, std::shared_ptr<HttpCookieStore> cookies);

    const std::shared_ptr<HttpCookieStore>& Cookies() const { return cookies_; }
    // Worker thread: logs in when the stream's relay is not on this machine
    // and no login cookie is held yet.
    void RelayLogin(HttpClient& client, const TRelayIdentity& id);
    // Sets the client's credentials for a request to host:port.
    void Prepare(HttpClient& client, const QString& host, int port) const;
    bool LoggedIn() const;

private:
    bool IsLocalHost(const QString& host, int port) const;

    TRelayLoginSettings settings_;
    std::shared_ptr<HttpCookieStore> cookies_;
    QString localHost_;
    int localPort_ = 0;
    mutable std::mutex mutex_;
    bool loggedIn_ = false;
};

// One thread that runs relay requests one after another, each with the same
// client (bounded time-outs), so the window never waits for a relay.
class TRelayCommandQueue {
public:
    explicit TRelayCommandQueue(std::shared_ptr<HttpCookieStore> cookies);
    // Cancels what runs; returns within a second.
    ~TRelayCommandQueue();
    TRelayCommandQueue(const TRelayCommandQueue&) = delete;
    TRelayCommandQueue& operator=(const TRelayCommandQueue&) = delete;

    void Post(std::function<void(HttpClient&)> job);
    // True when every posted job has ended within the time.
    bool WaitIdle(int timeoutMs);

private:
    void Run();

    std::unique_ptr<HttpClient> client_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void(HttpClient&)>> jobs_;
    bool busy_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class TRelayCommand { Bump, Stop };
// Queues the login (when needed) and the command for the channel; nothing for
// an empty identity or a port out of range.
void SendRelayCommand(TRelayCommandQueue& queue, const std::shared_ptr<TRelayAuth>& auth,
                      const TRelayIdentity& id, bool portInc, TRelayCommand command);
void QueueRelayLogin(TRelayCommandQueue& queue, const std::shared_ptr<TRelayAuth>& auth,
                     const TRelayIdentity& id);

class TChStatusString {
public:
    QString FValue;
    QString FPrevious;
    bool FChanged = false;
    bool FHasValue = false;

    void Clear();
    void SetValue(const QString& text);
    bool GetChanged() const { return FChanged; }
    // The menu text: "previous -> value" right after a change, else the value.
    QString ChangedText() const;
};

// a + " - " + b, the separator only when both are given.
QString JoinText(const QString& a, const QString& b);

// What the status page says; copied whole between the worker and the window.
struct TChStatusFields {
    QString FChName, FGenre, FDesc;
    TChStatusString FComment, FPlaying;
    QString FTotalListeners, FTotalRelays, FLocalListeners, FLocalRelays;
    QString FTrackArtist, FTrackTitle, FTrackAlbum, FTrackGenre;
    QString FDescText;
    bool FNoData = true;
};

// Reads the page into fields (which hold the current values); false, and
// nothing changed, when the status is present and is not "receive".
bool ParseStatus(const QString& text, TChStatusFields& fields, VBRegExp& re);
// The page's bytes as text: a UTF-8 mark dropped, bad UTF-8 read leniently.
QString DecodeStatusPage(const QByteArray& bytes);

class TChStatus : public TChStatusFields {
public:
    // The fetch's host and port come from the identity given to Refresh.
    explicit TChStatus(std::shared_ptr<HttpCookieStore> cookies);
    ~TChStatus();
    TChStatus(const TChStatus&) = delete;
    TChStatus& operator=(const TChStatus&) = delete;

    void Start();
    bool Started() const { return FStarted; }
    // Fetches the page on the worker (refused while one runs); the result is
    // taken and FOnUpdate called on the main thread.
    void Refresh(const TRelayIdentity& id, bool portInc);
    void Clear();
    bool Busy() const { return FThread.Running(); }

    QString GetDesc() const { return FDescText; }
    const TChStatusString& GetPlaying() const { return FPlaying; }
    QString GetListenersText() const;

    std::function<void(TChStatus* Sender)> FOnUpdate;
    void SetOnUpdate(std::function<void(TChStatus*)> f) { FOnUpdate = std::move(f); }

private:
    std::shared_ptr<HttpCookieStore> cookies_;
    bool FStarted = false;
    ExclusiveWorker FThread;  // last member: joined first
};
