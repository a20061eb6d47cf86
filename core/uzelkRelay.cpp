/*
 * Derives relay host and port pairs from the settings, decides whether a URL reaches the relay's
 * admin interface, builds the relay's admin and info URLs, and starts or stops the relay program
 * through a ProcessLauncher. RelayEndpoints reads each address with RelayAddressOf, WebPageURL
 * refuses any page that IsRelayAdminURL accepts, and the five URL builders share RelayURL.
 * Starting and stopping both hand a ProcessLaunch to the launcher and return its reason for
 * failing.
 */
#include "core/uzelkRelay.h"

#include <QFileInfo>
#include <QUrl>

#include "core/uzelkConfig.h"
#include "platform/ProcessLauncher.h"
#include "platform/TextToolkit.h"
#include "platform/UrlPieces.h"

using namespace Qt::Literals::StringLiterals;

std::optional<TzelkRelayAddress> RelayAddressOf(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl u(UrlScheme(text).isEmpty() ? u"http://"_s + text : text, QUrl::TolerantMode);
    if (!u.isValid() || u.host().isEmpty()) return std::nullopt;
    return TzelkRelayAddress{u.host(), u.port(80)};
}

QList<TzelkRelayAddress> RelayEndpoints(const TzelkSetting& setting) {
    QList<TzelkRelayAddress> relays;
    // Skips unreadable addresses and duplicates, keeping the order first seen, so the status
    // address's relay always comes first.
    const auto add = [&relays](const QString& address) {
        if (const auto relay = RelayAddressOf(address); relay && !relays.contains(*relay))
            relays << *relay;
    };
    add(setting.LocalChInfoAddr);
    for (const TzelkYpItem* yp : setting.YpList.Items())
        add(yp->Host);
    return relays;
}

bool IsRelayAdminURL(const QString& url, const QString& statusAddress) {
    const std::optional<WebUrl> u = ParseWebUrl(url);
    // A WebSocket's handshake is a GET like any other.
    if (!u || u->Scheme == u"ftp"_s) return false;
    // Whatever a relay may take for its "/admin": decoded once or more,
    // with parameters or blanks behind; a page merely named so is lost.
    if (!LoosestPathReading(u->Path).startsWith(u"/admin"_s)) return false;
    // This machine counts whatever the port.
    if (u->HostIsThisMachine()) return true;
    const QString status = statusAddress.trimmed();
    const std::optional<WebUrl> relay =
        ParseWebUrl(UrlScheme(status).isEmpty() ? u"http://"_s + status : status);
    if (!relay) return false;
    // A trailing dot is dropped, so "host." and "host" count as the same name.
    const auto name = [](const WebUrl& w) {
        return w.Host.endsWith(u'.') ? w.Host.chopped(1) : w.Host;
    };
    // Both the host names and the ports as EffectivePort gives them must match.
    return name(*u) == name(*relay) && u->EffectivePort() == relay->EffectivePort();
}

std::optional<QString> WebPageURL(const QString& text, const QString& statusAddress) {
    const std::optional<WebUrl> u = ParseWebUrl(text);
    if (!u || (u->Scheme != u"http"_s && u->Scheme != u"https"_s)) return std::nullopt;
    // The Href form is both judged and returned, so the page checked is the page that gets opened.
    QString url = u->Href();
    if (IsRelayAdminURL(url, statusAddress)) return std::nullopt;
    return url;
}

namespace {
QString RelayURL(const TzelkRelayAddress& relay, QStringView path, const QString& value) {
    // An IPv6 address needs its brackets back.
    const QString host = relay.Host.contains(u':') ? u'[' + relay.Host + u']' : relay.Host;
    // PercentEncode is told to keep "-._~" as they are.
    return u"http://"_s + host + u':' + QString::number(relay.Port) + path +
           PercentEncode(value, "-._~");
}
}  // namespace

QString RelayStopURL(const TzelkRelayAddress& relay, const QString& channelId) {
    return RelayURL(relay, u"/admin?cmd=stop&id=", channelId);
}

QString RelayBumpURL(const TzelkRelayAddress& relay, const QString& channelId) {
    return RelayURL(relay, u"/admin?cmd=bump&id=", channelId);
}

QString RelayInfoURL(const TzelkRelayAddress& relay, const QString& channelId) {
    return RelayURL(relay, u"/html/ja/relayinfo.html?id=", channelId);
}

QString RelayStatusPageURL(const TzelkRelayAddress& relay, const QString& channelId) {
    return RelayURL(relay, u"/html/ja/tovaninfo.html?id=", channelId);
}

QString RelayLoginURL(const TzelkRelayAddress& relay, const QString& password) {
    return RelayURL(relay, u"/admin?cmd=login&pass=", password);
}

bool PeerCastTakesURL(const QString& url) {
    return HasUrlScheme(url, {u"peercast"});
}

std::optional<QString> StartPeerCast(const TzelkSetting& setting, ProcessLauncher& launcher,
                                     const QString& url) {
    ProcessLaunch launch;
    launch.program = setting.PeerCast;
    launch.workingDirectory = QFileInfo(setting.PeerCast).absolutePath();
    launch.nice = TzelkSetting::NiceValueOf(setting.PeerCastProcess);
    if (PeerCastTakesURL(url)) {
        // The scheme as it was read, whatever its case.
        QString encoded = UrlScheme(url) + QStringView(url).mid(UrlSchemeLength(url));
        encoded.replace(u' ', u"%20"_s).replace(u'"', u"%22"_s);
        launch.arguments = {u"-url"_s, encoded};
    }
    return launcher.StartDetached(launch);
}

std::optional<QString> StopPeerCast(const TzelkSetting& setting, ProcessLauncher& launcher) {
    const QFileInfo file(setting.PeerCast);
    // When the file is missing, nothing is launched and no reason is returned.
    if (!file.isFile()) return std::nullopt;
    return launcher.StartDetached(
        {setting.PeerCast, {u"-kill"_s}, file.absolutePath(), std::nullopt});
}
