// A web address read as web browsers read it (the WHATWG URL rules for the
// special schemes http, https, ws, wss and ftp), so that what a check judges
// is what a browser will ask for, and so that the form judged is the form
// handed on.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

struct WebUrl {
    enum class HostKind { Domain, Ipv4, Ipv6 };

    QString Scheme;              // ASCII lower case
    QString Username, Password;  // percent-encoded
    HostKind Kind = HostKind::Domain;
    // As serialised: a domain in ASCII lower case (IDNA applied, a trailing
    // dot kept), IPv4 in dotted decimal, IPv6 compressed without brackets.
    QString Host;
    std::uint32_t Ipv4 = 0;
    std::array<std::uint16_t, 8> Ipv6{};
    int Port = -1;  // -1: none written, or the scheme's default
    QString Path;   // percent-encoded, dot segments resolved, starts with "/"
    std::optional<QString> Query, Fragment;  // percent-encoded, without "?" / "#"

    // The port a request goes to: the written one or the scheme's default.
    int EffectivePort() const;
    // The URL serialised, as a browser shows and requests it.
    QString Href() const;
    // Whether the host is this machine: a loopback or unspecified address
    // (IPv4, IPv6, IPv4 mapped into IPv6), localhost or a name under it.
    bool HostIsThisMachine() const;
};

// The URL the text spells, read as a browser reads an address typed or
// opened without a base: tabs and line breaks dropped, blanks and controls
// around trimmed, any run of slashes and backslashes after the scheme, the
// host percent-decoded and put through IDNA, IPv4 in every numeric form.
// None for a text with no special scheme or one a browser refuses.
std::optional<WebUrl> ParseWebUrl(QStringView text);

// A path as a server may read it, however often it decodes: percent-decoded
// until nothing changes, backslashes as slashes, dot segments resolved,
// runs of slashes as one, in ASCII lower case.
QString LoosestPathReading(QStringView path);
