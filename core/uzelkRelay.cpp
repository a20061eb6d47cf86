#include "core/uzelkRelay.h"

#include <QFileInfo>
#include <QUrl>

#include "core/uzelkConfig.h"
#include "platform/ProcessLauncher.h"
#include "platform/TextToolkit.h"

using namespace Qt::Literals::StringLiterals;

std::optional<TzelkRelayAddress> RelayAddressOf(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl u(text.contains(u"://"_s) ? text : u"http://"_s + text, QUrl::TolerantMode);
    if (!u.isValid() || u.host().isEmpty()) return std::nullopt;
    return TzelkRelayAddress{u.host(), u.port(80)};
}

QList<TzelkRelayAddress> RelayEndpoints(const TzelkSetting& setting) {
    QList<TzelkRelayAddress> relays;
    const auto add = [&relays](const QString& address) {
        if (const auto relay = RelayAddressOf(address); relay && !relays.contains(*relay))
            relays << *relay;
    };
    add(setting.LocalChInfoAddr);
    for (const TzelkYpItem* yp : setting.YpList.Items())
        add(yp->Host);
    return relays;
}

namespace {

// This machine, as a host name or address in the form QUrl leaves it (IPv4
// in dotted decimal, IPv6 compressed).
bool IsThisMachine(const QString& host) {
    if (host == u"localhost"_s || host.endsWith(u".localhost"_s)) return true;
    if (host == u"0.0.0.0"_s || host == u"::"_s || host == u"::1"_s) return true;
    const QStringList parts = host.split(u'.');
    const auto loopbackV4 = [](const QStringList& p) {
        return p.size() == 4 && p.first() == u"127"_s;
    };
    if (loopbackV4(parts)) return true;
    // An IPv4 address mapped into IPv6.
    return host.startsWith(u"::ffff:"_s) && loopbackV4(host.mid(7).split(u'.'));
}

}  // namespace

bool IsRelayAdminURL(const QString& url, const QString& statusAddress) {
    // As browsers read a web address: tabs and line breaks dropped, a
    // backslash taken for a slash.
    QString text = url.trimmed();
    text.remove(u'\t').remove(u'\r').remove(u'\n').replace(u'\\', u'/');
    const QUrl u(text, QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != u"http"_s && scheme != u"https"_s)) return false;
    const QString path = u.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    if (path.compare(u"/admin"_s, Qt::CaseInsensitive) != 0 &&
        !path.startsWith(u"/admin/"_s, Qt::CaseInsensitive))
        return false;
    QString host = u.host().toLower();
    if (host.endsWith(u'.')) host.chop(1);
    if (IsThisMachine(host)) return true;
    const auto relay = RelayAddressOf(statusAddress);
    return relay && host == relay->Host.toLower() &&
           u.port(scheme == u"https"_s ? 443 : 80) == relay->Port;
}

namespace {
QString RelayURL(const TzelkRelayAddress& relay, QStringView path, const QString& value) {
    // An IPv6 address needs its brackets back.
    const QString host = relay.Host.contains(u':') ? u'[' + relay.Host + u']' : relay.Host;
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
    return url.contains(u"peercast://"_s);
}

std::optional<QString> StartPeerCast(const TzelkSetting& setting, ProcessLauncher& launcher,
                                     const QString& url) {
    ProcessLaunch launch;
    launch.program = setting.PeerCast;
    launch.workingDirectory = QFileInfo(setting.PeerCast).absolutePath();
    launch.nice = TzelkSetting::NiceValueOf(setting.PeerCastProcess);
    if (PeerCastTakesURL(url)) {
        QString encoded = url;
        encoded.replace(u' ', u"%20"_s).replace(u'"', u"%22"_s);
        launch.arguments = {u"-url"_s, encoded};
    }
    return launcher.StartDetached(launch);
}

std::optional<QString> StopPeerCast(const TzelkSetting& setting, ProcessLauncher& launcher) {
    const QFileInfo file(setting.PeerCast);
    if (!file.isFile()) return std::nullopt;
    return launcher.StartDetached(
        {setting.PeerCast, {u"-kill"_s}, file.absolutePath(), std::nullopt});
}
