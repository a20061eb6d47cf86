/*
 * Reads web addresses with special schemes step by step, as browsers do. Tabs and line breaks are
 * dropped, the scheme is checked for a default port, and the authority is split into userinfo,
 * host and port. Path segments are resolved, and each part is percent-encoded with its own set.
 * The host is percent-decoded, put through IDNA only when non-ASCII or "xn--" appears, and then
 * stored as IPv4 when its last label is numeric, or as IPv6 when bracketed. WebUrl keeps these
 * serialised forms, which Href joins back together. LoosestPathReading is a separate, deliberately
 * lax reading of a path.
 */
#include "platform/UrlPieces.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include "platform/TextToolkit.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// -1 marks a scheme with no default port; ParseWebUrl refuses those, so only these five schemes
// parse.
int DefaultPort(QStringView scheme) {
    if (scheme == u"http" || scheme == u"ws") return 80;
    if (scheme == u"https" || scheme == u"wss") return 443;
    if (scheme == u"ftp") return 21;
    return -1;
}

// As the URL rules decode: a "%" without two hexadecimal digits stays.
QByteArray PercentDecode(const QByteArray& bytes) {
    // hi and lo are worked out for every byte but used only after a "%". "%41" becomes "A", while
    // "%4g" and a "%4" at the end stay as written.
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = i + 2 < bytes.size() ? HexDigitValue(QLatin1Char(bytes[i + 1])) : -1;
        const int lo = hi >= 0 ? HexDigitValue(QLatin1Char(bytes[i + 2])) : -1;
        if (bytes[i] == '%' && lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The percent-encode sets of the URL rules, as "encode this ASCII byte".
enum class EncodeSet { Userinfo, Path, SpecialQuery, Fragment };

// Control bytes, DEL and every byte of a multi-byte UTF-8 character are encoded in all sets. "%"
// is in no set, so text that is already encoded passes unchanged.
bool Encodes(EncodeSet set, char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return true;
    QByteArrayView chars;
    switch (set) {
        case EncodeSet::Fragment:
            chars = " \"<>`";
            break;
        case EncodeSet::SpecialQuery:
            chars = " \"#<>'";
            break;
        case EncodeSet::Path:
            chars = " \"#<>?`{}";
            break;
        case EncodeSet::Userinfo:
            chars = " \"#<>?`{}/:;=@[\\]^|";
            break;
    }
    return chars.contains(c);
}

// Works on UTF-8 bytes: "é" is C3 A9 and becomes "%C3%A9".
void AppendEncoded(QString& out, QStringView text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char b : text.toUtf8()) {
        if (!Encodes(set, b)) {
            out += QLatin1Char(b);
            continue;
        }
        const auto u = static_cast<unsigned char>(b);
        out += u'%';
        out += QLatin1Char(kHex[u >> 4]);
        out += QLatin1Char(kHex[u & 0xF]);
    }
}

// "0x1F" is read as hex (31), "010" as octal (8), and "10" as decimal. A bare "0x" leaves an empty
// part, which the loop skips, so it reads as 0.
std::optional<std::uint64_t> ParseIpv4Number(QStringView part) {
    if (part.isEmpty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        part = part.mid(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == u'0') {
        part = part.mid(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const QChar c : part) {
        const int d = HexDigitValue(c);
        if (d < 0 || d >= radix) return std::nullopt;
        value = value * radix + d;
        // Far beyond 32 bits already: the address is refused anyway.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;
    }
    return value;
}

// A single trailing dot is ignored, so "1.2.3.4." counts. "example.123" counts as well, and its
// host is then refused because ParseIpv4 cannot read "example".
bool EndsInANumber(QStringView host) {
    QList<QStringView> parts = host.split(u'.');
    if (parts.last().isEmpty()) {
        if (parts.size() == 1) return false;
        parts.removeLast();
    }
    const QStringView last = parts.last();
    if (!last.isEmpty() &&
        std::all_of(last.begin(), last.end(), [](QChar c) { return IsAsciiDigit(c.unicode()); }))
        return true;
    if (last.size() >= 2 && last[0] == u'0' && (last[1] == u'x' || last[1] == u'X'))
        return std::all_of(last.begin() + 2, last.end(),
                           [](QChar c) { return HexDigitValue(c) >= 0; });
    return false;
}

// Every part except the last fills one byte from the top, and the last fills all the bytes left.
// "127.1" gives 127 << 24 plus 1, with the last part limited to below 1 << 24, which serialises as
// 127.0.0.1.
std::optional<std::uint32_t> ParseIpv4(QStringView host) {
    QList<QStringView> parts = host.split(u'.');
    if (parts.last().isEmpty() && parts.size() > 1) parts.removeLast();
    if (parts.size() > 4) return std::nullopt;
    std::uint64_t address = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto n = ParseIpv4Number(parts[i]);
        if (!n) return std::nullopt;
        const bool last = i == parts.size() - 1;
        if (!last) {
            if (*n > 255) return std::nullopt;
            address |= *n << (8 * (3 - i));
        } else {
            // With four parts the limit is 1 << 8; with one part it is 1 << 32, so "2130706433" is
            // accepted.
            if (*n >= (1ull << (8 * (5 - parts.size())))) return std::nullopt;
            address += *n;
        }
    }
    return static_cast<std::uint32_t>(address);
}

// compress is the piece index just after a "::". Pieces read after it are later moved to the end
// of the array. For "1::2": address[0]=1, compress=2, address[2]=2, piece=3; one swap moves the 2
// into address[7].
std::optional<std::array<std::uint16_t, 8>> ParseIpv6(QStringView in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    qsizetype p = 0;
    const auto at = [&](qsizetype i) -> char16_t { return i < in.size() ? in[i].unicode() : 0; };
    // A leading colon must be a "::". "::1" starts with compress=1, and the 1 ends up in
    // address[7].
    if (at(p) == u':') {
        if (at(p + 1) != u':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == u':') {
            if (compress >= 0) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && p < in.size() && HexDigitValue(in[p]) >= 0) {
            value = value * 16 + HexDigitValue(in[p]);
            ++p;
            ++length;
        }
        if (at(p) == u'.') {
            if (length == 0 || piece > 6) return std::nullopt;
            p -= length;
            int numbersSeen = 0;
            while (p < in.size()) {
                if (numbersSeen > 0) {
                    if (at(p) != u'.' || numbersSeen >= 4) return std::nullopt;
                    ++p;
                }
                if (!IsAsciiDigit(at(p))) return std::nullopt;
                int v4 = -1;
                while (IsAsciiDigit(at(p))) {
                    const int n = at(p) - u'0';
                    // A number that starts with 0 and has more digits, such as "01", is refused.
                    if (v4 == 0) return std::nullopt;
                    v4 = v4 < 0 ? n : v4 * 10 + n;
                    if (v4 > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) ++piece;
            }
            if (numbersSeen != 4) return std::nullopt;
            break;
        }
        // A single colon at the very end, as in "1:", is refused; "1::" is not, because the second
        // colon becomes the compression.
        if (at(p) == u':') {
            ++p;
            if (p >= in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress >= 0) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// best starts at 1, so a lone zero is never compressed, and ">" keeps the first of equal runs.
// [1,0,0,2,0,0,0,3] compresses the run at 4 and becomes "1:0:0:2::3"; all zeros become "::". Hex
// digits come out in lower case.
QString SerializeIpv6(const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is compressed.
    int compress = -1, best = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && a[j] == 0)
            ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    QString out;
    bool ignoreZero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignoreZero && a[i] == 0) continue;
        ignoreZero = false;
        if (compress == i) {
            out += i == 0 ? u"::"_s : u":"_s;
            ignoreZero = true;
            continue;
        }
        out += QString::number(a[i], 16);
        if (i != 7) out += u':';
    }
    return out;
}

// Checked after decoding and IDNA, so "%2F" turning into "/" is refused.
bool ForbiddenInDomain(char16_t c) {
    return c <= 0x20 || c == 0x7F || QStringView(u"#%/:<>?@[\\]^|").contains(QChar(c));
}

// The host of a special URL, as the URL rules read it; false when refused.
bool ParseHost(QStringView input, WebUrl& url) {
    if (input.startsWith(u'[')) {
        if (!input.endsWith(u']')) return false;
        const auto v6 = ParseIpv6(input.mid(1, input.size() - 2));
        if (!v6) return false;
        url.Kind = WebUrl::HostKind::Ipv6;
        url.Ipv6 = *v6;
        url.Host = SerializeIpv6(*v6);
        return true;
    }
    // Percent-decoding comes first, so an encoded dot or digit takes part in the IPv4 test below.
    const QString decoded = QString::fromUtf8(PercentDecode(input.toUtf8()));
    QString domain;
    const bool ascii =
        std::all_of(decoded.begin(), decoded.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Plain ASCII is only lower-cased; toAce runs for non-ASCII text and for "xn--" labels, and an
    // empty result from it is refused.
    if (ascii && !decoded.contains(u"xn--"_s, Qt::CaseInsensitive)) {
        domain = AsciiLower(decoded);
    } else {
        // IDNA (UTS #46): full-width letters and digits, ideographic full
        // stops and ignored characters mapped as browsers map them.
        domain = QString::fromLatin1(QUrl::toAce(decoded));
        if (domain.isEmpty()) return false;
    }
    if (domain.isEmpty()) return false;
    for (const QChar c : domain)
        if (ForbiddenInDomain(c.unicode())) return false;
    // A host whose last label is numeric must be a valid IPv4 address or the URL is refused;
    // "0x7f.1" becomes 127.0.0.1.
    if (EndsInANumber(domain)) {
        const auto v4 = ParseIpv4(domain);
        if (!v4) return false;
        url.Kind = WebUrl::HostKind::Ipv4;
        url.Ipv4 = *v4;
        url.Host = u"%1.%2.%3.%4"_s.arg(*v4 >> 24)
                       .arg((*v4 >> 16) & 0xFF)
                       .arg((*v4 >> 8) & 0xFF)
                       .arg(*v4 & 0xFF);
        return true;
    }
    url.Kind = WebUrl::HostKind::Domain;
    url.Host = domain;
    return true;
}

// Segments are compared after path encoding, which keeps "%", so "%2E" and "%2e" both count as a
// dot.
bool IsSingleDot(QStringView s) {
    return s == u"." || s.compare(u"%2e", Qt::CaseInsensitive) == 0;
}

bool IsDoubleDot(QStringView s) {
    return s == u".." || s.compare(u".%2e", Qt::CaseInsensitive) == 0 ||
           s.compare(u"%2e.", Qt::CaseInsensitive) == 0 ||
           s.compare(u"%2e%2e", Qt::CaseInsensitive) == 0;
}

}  // namespace

int WebUrl::EffectivePort() const {
    return Port >= 0 ? Port : DefaultPort(Scheme);
}

// Credentials are written only when one of them is nonempty. Path always starts with "/", so no
// separator is added.
QString WebUrl::Href() const {
    QString out = Scheme + u"://"_s;
    if (!Username.isEmpty() || !Password.isEmpty()) {
        out += Username;
        if (!Password.isEmpty()) out += u':' + Password;
        out += u'@';
    }
    out += Kind == HostKind::Ipv6 ? u'[' + Host + u']' : Host;
    if (Port >= 0) out += u':' + QString::number(Port);
    out += Path;
    if (Query) out += u'?' + *Query;
    if (Fragment) out += u'#' + *Fragment;
    return out;
}

bool WebUrl::HostIsThisMachine() const {
    switch (Kind) {
        case HostKind::Domain: {
            // A trailing dot is ignored, so "localhost." and "a.localhost." match; Host is already
            // lower case.
            const QStringView name = QStringView(Host).chopped(Host.endsWith(u'.') ? 1 : 0);
            return name == u"localhost" || name.endsWith(u".localhost");
        }
        case HostKind::Ipv4:
            // Loopback, and "this network", which Linux takes for this host.
            return (Ipv4 >> 24) == 127 || (Ipv4 >> 24) == 0;
        case HostKind::Ipv6: {
            const bool zeros5 =
                std::all_of(Ipv6.begin(), Ipv6.begin() + 5, [](std::uint16_t p) { return p == 0; });
            if (!zeros5) return false;
            // ::, ::1, and IPv4 mapped (::ffff:a.b.c.d) or compatible (::a.b.c.d).
            const std::uint32_t v4 = std::uint32_t(Ipv6[6]) << 16 | Ipv6[7];
            if (Ipv6[5] == 0 && Ipv6[6] == 0 && Ipv6[7] <= 1) return true;
            return (Ipv6[5] == 0xFFFF || Ipv6[5] == 0) && ((v4 >> 24) == 127 || (v4 >> 24) == 0);
        }
    }
    return false;
}

std::optional<WebUrl> ParseWebUrl(QStringView text) {
    QString input = TrimAscii(text, TrimSet::Controls).toString();
    // Tabs and line breaks are removed anywhere in the text, not only at the ends.
    input.remove(u'\t').remove(u'\n').remove(u'\r');
    const qsizetype schemeLength = UrlSchemeLength(input);
    // The scheme must be followed by ":"; text without one is refused.
    if (schemeLength == 0 || schemeLength >= input.size() || input[schemeLength] != u':')
        return std::nullopt;
    WebUrl url;
    url.Scheme = AsciiLower(QStringView(input).left(schemeLength));
    if (DefaultPort(url.Scheme) < 0) return std::nullopt;
    const QStringView rest = QStringView(input).mid(schemeLength + 1);
    const auto isSlash = [](QChar c) { return c == u'/' || c == u'\\'; };
    // Any number of slashes or backslashes, zero included, is skipped, so "http:example.com" and
    // "http:\\\\example.com" both read example.com as the host.
    qsizetype p = 0;
    while (p < rest.size() && isSlash(rest[p]))
        ++p;
    qsizetype end = p;
    while (end < rest.size() && !isSlash(rest[end]) && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    QStringView authority = rest.mid(p, end - p);
    // The last "@" separates userinfo; earlier ones stay in it, encoded, so "a@b@host" gives
    // Username "a%40b".
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QStringView userinfo = authority.left(at);
        // The first colon splits user from password; any later colon is encoded into the password.
        const qsizetype colon = userinfo.indexOf(u':');
        AppendEncoded(url.Username, colon < 0 ? userinfo : userinfo.left(colon),
                      EncodeSet::Userinfo);
        if (colon >= 0) AppendEncoded(url.Password, userinfo.mid(colon + 1), EncodeSet::Userinfo);
        authority = authority.mid(at + 1);
    }
    // The port's colon is the first outside brackets.
    qsizetype colon = -1;
    bool inBrackets = false;
    // Colons inside "[...]" belong to IPv6, not to the port.
    for (qsizetype i = 0; i < authority.size() && colon < 0; ++i) {
        if (authority[i] == u'[') inBrackets = true;
        if (authority[i] == u']') inBrackets = false;
        if (authority[i] == u':' && !inBrackets) colon = i;
    }
    const QStringView hostText = colon < 0 ? authority : authority.left(colon);
    if (hostText.isEmpty() || !ParseHost(hostText, url)) return std::nullopt;
    if (colon >= 0) {
        const QStringView port = authority.mid(colon + 1);
        // "host:" with nothing after the colon is accepted and leaves Port at -1.
        if (!port.isEmpty()) {
            std::uint64_t value = 0;
            for (const QChar c : port) {
                if (!IsAsciiDigit(c.unicode())) return std::nullopt;
                value = value * 10 + (c.unicode() - u'0');
                // Checked per digit, so a long run of digits is refused before it can overflow.
                if (value > 65535) return std::nullopt;
            }
            url.Port = value == std::uint64_t(DefaultPort(url.Scheme)) ? -1 : int(value);
        }
    }

    // The path: segments between slashes or backslashes, dot segments resolved.
    qsizetype q = end;
    while (q < rest.size() && rest[q] != u'?' && rest[q] != u'#')
        ++q;
    QStringView pathText = rest.mid(end, q - end);
    // After the leading slash is dropped, an empty path is one empty segment and joins to "/".
    if (!pathText.isEmpty() && isSlash(pathText[0])) pathText = pathText.mid(1);
    QStringList segments;
    qsizetype s = 0;
    for (;;) {
        qsizetype e = s;
        while (e < pathText.size() && !isSlash(pathText[e]))
            ++e;
        const bool last = e >= pathText.size();
        QString segment;
        AppendEncoded(segment, pathText.mid(s, e - s), EncodeSet::Path);
        // "/a/../b" gives "/b". A ".." with nothing before it stays at the root. A final "." or
        // ".." adds an empty segment, so "/a/b/.." becomes "/a/" with its trailing slash.
        if (IsDoubleDot(segment)) {
            if (!segments.isEmpty()) segments.removeLast();
            if (last) segments << QString();
        } else if (IsSingleDot(segment)) {
            if (last) segments << QString();
        } else {
            segments << segment;
        }
        if (last) break;
        s = e + 1;
    }
    url.Path = u'/' + segments.join(u'/');
    // A bare "?" still sets Query to an empty string, so Href writes it back.
    if (q < rest.size() && rest[q] == u'?') {
        qsizetype h = rest.indexOf(u'#', q);
        if (h < 0) h = rest.size();
        url.Query = QString();
        AppendEncoded(*url.Query, rest.mid(q + 1, h - q - 1), EncodeSet::SpecialQuery);
        q = h;
    }
    // The fragment runs to the end; a later "#" is not in the Fragment set and stays.
    if (q < rest.size() && rest[q] == u'#') {
        url.Fragment = QString();
        AppendEncoded(*url.Fragment, rest.mid(q + 1), EncodeSet::Fragment);
    }
    return url;
}

QString LoosestPathReading(QStringView path) {
    QByteArray bytes = path.toUtf8();
    // The loop repeats until a pass changes nothing: "%252e%252e" becomes "%2e%2e", then "..",
    // which is resolved below. Each change shortens the bytes, so the loop ends.
    for (QByteArray decoded = PercentDecode(bytes); decoded != bytes;
         decoded = PercentDecode(bytes))
        bytes = std::move(decoded);
    QString text = AsciiLower(QString::fromUtf8(bytes));
    text.replace(u'\\', u'/');
    QStringList segments;
    // Empty segments are skipped, which merges runs of slashes; a ".." at the root stays at the
    // root, and the result always starts with "/".
    for (const QStringView segment : QStringView(text).split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"..") {
            if (!segments.isEmpty()) segments.removeLast();
        } else if (segment != u".") {
            segments << segment.toString();
        }
    }
    return u'/' + segments.join(u'/');
}
