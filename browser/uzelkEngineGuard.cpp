#include "browser/uzelkEngineGuard.h"

#include <QUrl>

#include <cstdio>
#include <utility>

#include "browser/uzelkYpLikeView.h"

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
}  // namespace

QByteArray TzelkEngineGuard::EngineFlags(const QByteArray& flags, std::uint16_t port) {
    // The engine takes some (no proxy, a PAC script) over any proxy server.
    static const QByteArrayList proxyFlags = {"proxy-server", "proxy-bypass-list",
                                              "no-proxy-server", "proxy-pac-url",
                                              "proxy-auto-detect"};
    QByteArrayList kept;
    for (const QByteArray& flag : flags.split(' ')) {
        QByteArray name = flag.startsWith("--") ? flag.mid(2) : flag.mid(1);
        if (const qsizetype value = name.indexOf('='); value >= 0) name.truncate(value);
        if (!flag.isEmpty() && !(flag.startsWith('-') && proxyFlags.contains(name))) kept << flag;
    }
    kept << "--proxy-server=socks5://127.0.0.1:" + QByteArray::number(port)
         << "--proxy-bypass-list=<-loopback>";
    return kept.join(' ');
}

TzelkEngineGuard::TzelkEngineGuard(ConnectGuardProxy::Resolver resolver)
    : proxy_([this](const std::string& host,
                    std::uint16_t port) { return Refused(QString::fromStdString(host), port); },
             std::move(resolver)) {}

void TzelkEngineGuard::SetRelays(const void* page, const QList<TzelkRelayAddress>& relays) {
    std::lock_guard lock(mutex_);
    relays_.insert(page, relays);
}

void TzelkEngineGuard::Forget(const void* page) {
    std::lock_guard lock(mutex_);
    relays_.remove(page);
}

bool TzelkEngineGuard::Refused(const QString& host, int port) const {
    QList<TzelkRelayAddress> relays;
    {
        std::lock_guard lock(mutex_);
        for (const QList<TzelkRelayAddress>& some : relays_)
            for (const TzelkRelayAddress& relay : some)
                if (!relays.contains(relay)) relays << relay;
    }
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(host);
    url.setPort(port);
    // What cannot be judged is not let through.
    if (!url.isValid() || url.host().isEmpty()) return true;
    return ReachesRelay(url, relays);
}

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

TzelkEngineGuard::EngineStart::EngineStart() {
    static bool once = false;
    if (std::exchange(once, true)) return;
    const TzelkEngineGuard& guard = Engine();
    if (guard.Port() == 0) return;
    if (qEnvironmentVariableIsSet(kFlagsVariable)) before_ = qgetenv(kFlagsVariable);
    qputenv(kFlagsVariable, EngineFlags(before_.value_or(QByteArray()), guard.Port()));
    set_ = true;
}

TzelkEngineGuard::EngineStart::~EngineStart() {
    if (!set_) return;
    if (before_)
        qputenv(kFlagsVariable, *before_);
    else
        qunsetenv(kFlagsVariable);
}
