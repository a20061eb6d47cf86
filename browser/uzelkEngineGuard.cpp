/*
 * Keeps the web engine from connecting to the relays that pages register. EngineStart points the
 * engine's flags variable at a local SOCKS proxy, and the proxy asks Judge for a verdict on every
 * connect. Judge holds each page's relay list and a cache of the addresses that relay names
 * resolve to. SetRelays and Forget change those lists and prune the cache. EngineStart must run
 * before the engine reads the variable, and its destructor puts the old value back.
 */
#include "browser/uzelkEngineGuard.h"

#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "browser/uzelkYpLikeView.h"

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
// How long the addresses of a relay's name are taken as they were: the
// user's network may change under it.
constexpr std::chrono::seconds kNameFresh{30};

// Whether the view takes the relay's host for this machine: it is then
// refused under every name and address of the machine already.
bool OnThisMachine(const TzelkRelayAddress& relay) {
    // If ReachesRelay matches localhost at the relay's port, Of does not resolve the relay's name.
    QUrl here;
    here.setScheme(u"http"_s);
    here.setHost(u"localhost"_s);
    here.setPort(relay.Port);
    return ReachesRelay(here, {relay});
}
}  // namespace

// The guard and the proxy's callback share Judge through a shared_ptr; relays and names are
// touched only under mutex.
struct TzelkEngineGuard::Judge {
    using Verdict = ConnectGuardProxy::Verdict;
    struct Resolved {
        QStringList addresses;
        std::chrono::steady_clock::time_point at;
    };

    explicit Judge(ConnectGuardProxy::Resolver resolve) : resolver(std::move(resolve)) {}

    Verdict Of(const QString& host, int port, bool mayWait);
    QList<TzelkRelayAddress> Relays() const;
    // The relays' names as last resolved, those still fresh and in use.
    void PruneLocked(std::chrono::steady_clock::time_point now);

    const ConnectGuardProxy::Resolver resolver;
    mutable std::mutex mutex;
    // The key is the page pointer given to SetRelays; each call replaces that page's whole list.
    QHash<const void*, QList<TzelkRelayAddress>> relays;
    QHash<QString, Resolved> names;
};

// Returns every page's relays merged without duplicates, copied under the lock so that Of judges
// without holding it.
QList<TzelkRelayAddress> TzelkEngineGuard::Judge::Relays() const {
    QList<TzelkRelayAddress> all;
    std::lock_guard lock(mutex);
    for (const QList<TzelkRelayAddress>& some : relays)
        for (const TzelkRelayAddress& relay : some)
            if (!all.contains(relay)) all << relay;
    return all;
}

// The caller must hold mutex. An entry goes once it is 30 seconds old, or once no page's relay has
// that host; one resolved at time zero is gone at the first prune 30 seconds later.
void TzelkEngineGuard::Judge::PruneLocked(std::chrono::steady_clock::time_point now) {
    names.removeIf([&](const auto& name) {
        if (now - name.value().at >= kNameFresh) return true;
        for (const QList<TzelkRelayAddress>& some : relays)
            for (const TzelkRelayAddress& relay : some)
                if (relay.Host == name.key()) return false;
        return true;
    });
}

ConnectGuardProxy::Verdict TzelkEngineGuard::Judge::Of(const QString& host, int port,
                                                       bool mayWait) {
    const QList<TzelkRelayAddress> all = Relays();
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(host);
    url.setPort(port);
    // What cannot be judged is not let through.
    if (!url.isValid() || url.host().isEmpty()) return Verdict::Refused;
    // A target that matches any registered relay directly is refused before any resolving.
    if (ReachesRelay(url, all)) return Verdict::Refused;
    // A name is judged again by the addresses it resolves to.
    if (QHostAddress(url.host()).isNull()) return Verdict::Admitted;
    // A relay by a name not of this machine is reached at its name's
    // addresses too: those are judged as relays of their own.
    QStringList named;
    // Only same-port relays given by name and not taken as this machine need their addresses: a
    // numeric target on port 7144 looks only at named relays on 7144.
    for (const TzelkRelayAddress& relay : all)
        if (relay.Port == port && QHostAddress(relay.Host).isNull() && !OnThisMachine(relay))
            named << relay.Host;
    if (named.isEmpty()) return Verdict::Admitted;
    const auto now = std::chrono::steady_clock::now();
    QList<TzelkRelayAddress> resolved;
    QStringList unknown;
    {
        std::lock_guard lock(mutex);
        for (const QString& name : named) {
            const auto known = names.constFind(name);
            // A missing entry and one 30 seconds old are both resolved again.
            if (known == names.cend() || now - known->at >= kNameFresh) {
                unknown << name;
                continue;
            }
            for (const QString& address : known->addresses)
                resolved.append({address, port});
        }
    }
    // A caller that may not wait gets Wait instead of blocking on the resolver.
    if (!unknown.isEmpty() && !mayWait) return Verdict::Wait;
    // Resolving happens outside the lock, one name at a time. An empty answer is cached too, so
    // that name is not retried until it goes stale.
    for (const QString& name : unknown) {
        Resolved found{{}, now};
        for (const SocketAddress& address : resolver(name.toStdString()))
            found.addresses << QString::fromStdString(NumericHost(address));
        for (const QString& address : found.addresses)
            resolved.append({address, port});
        std::lock_guard lock(mutex);
        names.insert(name, std::move(found));
        PruneLocked(now);
    }
    // The numeric target is refused only if it equals one of the named relays' addresses at this
    // port.
    return ReachesRelay(url, resolved) ? Verdict::Refused : Verdict::Admitted;
}

QByteArray TzelkEngineGuard::EngineFlags(const QByteArray& flags, std::uint16_t port) {
    // The engine takes some (no proxy, a PAC script) over any proxy server.
    static const QByteArrayList proxyFlags = {"proxy-server", "proxy-bypass-list",
                                              "no-proxy-server", "proxy-pac-url",
                                              "proxy-auto-detect"};
    QByteArrayList kept;
    for (const QByteArray& flag : flags.split(' ')) {
        // A word without a leading dash is never dropped, because the test below requires one.
        QByteArray name = flag.startsWith("--") ? flag.mid(2) : flag.mid(1);
        if (const qsizetype value = name.indexOf('='); value >= 0) name.truncate(value);
        if (!flag.isEmpty() && !(flag.startsWith('-') && proxyFlags.contains(name))) kept << flag;
    }
    kept << "--proxy-server=socks5://127.0.0.1:" + QByteArray::number(port)
         << "--proxy-bypass-list=<-loopback>";
    return kept.join(' ');
}

// Judge takes a copy of the resolver before the proxy gets the moved original, and the lambda
// needs judge_ already built; both rely on judge_ being declared before proxy_.
TzelkEngineGuard::TzelkEngineGuard(ConnectGuardProxy::Resolver resolver)
    : judge_(std::make_shared<Judge>(resolver)),
      proxy_(
          [judge = judge_](const std::string& host, std::uint16_t port, bool mayWait) {
              return judge->Of(QString::fromStdString(host), port, mayWait);
          },
          std::move(resolver)) {}

// Replacing a page's list can leave cached names unused, so they are pruned at once.
void TzelkEngineGuard::SetRelays(const void* page, const QList<TzelkRelayAddress>& relays) {
    std::lock_guard lock(judge_->mutex);
    judge_->relays.insert(page, relays);
    judge_->PruneLocked(std::chrono::steady_clock::now());
}

void TzelkEngineGuard::Forget(const void* page) {
    std::lock_guard lock(judge_->mutex);
    judge_->relays.remove(page);
    judge_->PruneLocked(std::chrono::steady_clock::now());
}

// Here the resolving may block, so Wait does not arise; anything but Admitted counts as refused.
bool TzelkEngineGuard::Refused(const QString& host, int port) const {
    return judge_->Of(host, port, true) != ConnectGuardProxy::Verdict::Admitted;
}

// There is one guard per process, started on the first call; a failed Start is reported once and
// not retried.
TzelkEngineGuard& TzelkEngineGuard::Engine() {
    static TzelkEngineGuard guard;
    static const bool started = [] {
        if (guard.Start()) return true;
        std::fprintf(stderr, "zelk2: the web view's connection guard has no port\n");
        return false;
    }();
    (void)started;
    return guard;
}

// Only the first instance in the process acts. If the guard has no port, the variable is left
// alone and set_ stays false.
TzelkEngineGuard::EngineStart::EngineStart() {
    static bool once = false;
    if (std::exchange(once, true)) return;
    const TzelkEngineGuard& guard = Engine();
    if (guard.Port() == 0) return;
    if (qEnvironmentVariableIsSet(kFlagsVariable)) before_ = qgetenv(kFlagsVariable);
    qputenv(kFlagsVariable, EngineFlags(before_.value_or(QByteArray()), guard.Port()));
    set_ = true;
}

// Puts back the value found at start, or removes the variable if there was none.
TzelkEngineGuard::EngineStart::~EngineStart() {
    if (!set_) return;
    if (before_)
        qputenv(kFlagsVariable, *before_);
    else
        qunsetenv(kFlagsVariable);
}
