// The local relay program: starting and stopping its executable, and the
// URLs of its HTTP admin interface.
#pragma once

#include <QList>
#include <QString>

#include <optional>

class ProcessLauncher;
class TzelkSetting;

struct TzelkRelayAddress {
    QString Host;
    int Port = 80;

    bool operator==(const TzelkRelayAddress&) const = default;
};

// Host and port of an address such as the relay-status URL
// (TzelkSetting::LocalChInfoAddr) or a "host:port"; port 80 when none is
// given, http:// assumed without a scheme. None when no host can be read.
std::optional<TzelkRelayAddress> RelayAddressOf(const QString& url);

// The relays the program works with: that of the relay-status address and
// each directory's (its Host), those that cannot be read left out.
QList<TzelkRelayAddress> RelayEndpoints(const TzelkSetting& setting);

// The admin requests and pages of the relay. The channel id and the
// password are percent-encoded. A login URL holds the password in the
// clear: it is sent, never logged or shown.
QString RelayStopURL(const TzelkRelayAddress& relay, const QString& channelId);
QString RelayBumpURL(const TzelkRelayAddress& relay, const QString& channelId);
QString RelayInfoURL(const TzelkRelayAddress& relay, const QString& channelId);
QString RelayStatusPageURL(const TzelkRelayAddress& relay, const QString& channelId);
QString RelayLoginURL(const TzelkRelayAddress& relay, const QString& password);

// Whether a URL, read as a web browser reads it, asks the relay's admin
// interface at the host and port of the relay-status address or at this
// machine (a loopback address, localhost, 0.0.0.0): one request there stops
// or bumps a channel. Every path a relay may read as "/admin" counts, and
// so does any path that merely starts so.
bool IsRelayAdminURL(const QString& url, const QString& statusAddress);

// The web page (http or https) a text names, in the form a browser will
// request it, so that what is judged is what is opened; none for any other
// text and for a page of the relay's admin interface.
std::optional<QString> WebPageURL(const QString& text, const QString& statusAddress);

// Whether StartPeerCast hands a URL on to the relay: a "peercast://" URL,
// the scheme read as every reader of a scheme reads it (UrlScheme).
bool PeerCastTakesURL(const QString& url);

// Starts the relay program TzelkSetting::PeerCast in its own folder at the
// nice value of TzelkSetting::PeerCastProcess: with "-url" and the URL when
// PeerCastTakesURL (blanks and double quotes percent-encoded), else with no
// argument. The launcher's reason when the program could not start.
[[nodiscard]] std::optional<QString> StartPeerCast(const TzelkSetting& setting,
                                                   ProcessLauncher& launcher, const QString& url);

// Asks the relay program to end ("-kill"), when its file exists; the
// launcher's reason when it could not start.
[[nodiscard]] std::optional<QString> StopPeerCast(const TzelkSetting& setting,
                                                  ProcessLauncher& launcher);
