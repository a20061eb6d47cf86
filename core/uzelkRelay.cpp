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
