/*
 * Holds locale-free text helpers: ASCII classification and case folding, an integer reader for
 * three syntaxes, percent-encoding over UTF-8, and URL scheme parsing. UrlSchemeLength is the one
 * scheme scanner. The private SchemeLength adds the "://" requirement used by UrlScheme,
 * UrlAfterScheme, HasUrlScheme and EmptyPathAsRoot.
 */
#include "platform/TextToolkit.h"

#include <cstdint>

namespace {

bool IsAsciiBlank(char16_t u) {
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

bool IsAsciiUpper(char16_t u) {
    return u >= u'A' && u <= u'Z';
}

bool IsAsciiAlpha(char16_t u) {
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool IsAsciiAlnum(char16_t u) {
    return (u >= u'0' && u <= u'9') || IsAsciiAlpha(u);
}

// The length of the scheme that starts the URL when "://" follows it, else 0.
qsizetype SchemeLength(QStringView url) {
    const qsizetype n = UrlSchemeLength(url);
    // "mailto:x" has a scheme for UrlSchemeLength but gives 0 here, because "://" does not follow
    // it.
    return n && url.mid(n).startsWith(u"://") ? n : 0;
}

}  // namespace

qsizetype UrlSchemeLength(QStringView url) {
    if (url.isEmpty() || !IsAsciiAlpha(url[0].unicode())) return 0;
    qsizetype n = 1;
    while (n < url.size()) {
        const char16_t u = url[n].unicode();
        if (!IsAsciiAlnum(u) && u != u'+' && u != u'-' && u != u'.') break;
        ++n;
    }
    // The scan must stop at ":", so "abc" alone or "a b:" gives 0.
    return n < url.size() && url[n] == u':' ? n : 0;
}

qsizetype UrlAfterScheme(QStringView url) {
    const qsizetype n = SchemeLength(url);
    return n ? n + 3 : 0;
}

std::optional<int> ReadInt(QStringView text, IntSyntax syntax) {
    if (syntax == IntSyntax::Decimal) {
        bool ok = false;
        const int v = text.toInt(&ok, 10);
        return ok ? std::optional<int>(v) : std::nullopt;
    }
    // Only the profile syntax trims; Pascal text with blanks around it fails at the first blank.
    if (syntax == IntSyntax::Profile) text = TrimAscii(text);
    qsizetype i = 0;
    bool negative = false;
    bool hex = false;
    const auto isSign = [&](qsizetype at) {
        return at < text.size() && (text[at] == u'-' || text[at] == u'+');
    };
    if (syntax == IntSyntax::Profile) {
        // A sign only before decimal digits.
        if (text.startsWith(u'$')) {
            hex = true;
            i = 1;
        } else if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
            hex = true;
            i = 2;
        } else if (isSign(0)) {
            negative = text[0] == u'-';
            i = 1;
        }
    } else {
        // Pascal allows a sign before "$", so "-$10" reads as -16.
        if (isSign(0)) negative = text[i++] == u'-';
        if (i < text.size() && text[i] == u'$') {
            hex = true;
            ++i;
        }
    }
    if (i >= text.size()) return std::nullopt;
    // Decimal limits stop overflow: 2147483647 passes, while 2147483648 passes only with a minus.
    // Hex accepts any 32-bit pattern. The check follows every digit, so the 64-bit value cannot
    // overflow.
    const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        if (d < 0 || (!hex && d > 9)) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
        if (value > limit) return std::nullopt;
    }
    // Negating in 64 bits and cutting to 32 gives two's complement: "-2147483648" becomes INT_MIN,
    // and "$FFFFFFFF" becomes -1.
    return static_cast<int>(static_cast<std::uint32_t>(negative ? (0 - value) : value));
}

QString AsciiLower(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && !IsAsciiUpper(text[i].unicode()))
        ++i;
    if (i == text.size()) return text;
    QString out = text;
    for (QChar* c = out.data() + i; c != out.data() + out.size(); ++c)
        *c = QChar(AsciiLower(c->unicode()));
    return out;
}

QString AsciiLower(QStringView text) {
    QString out = text.toString();
    for (QChar* c = out.data(); c != out.data() + out.size(); ++c)
        *c = QChar(AsciiLower(c->unicode()));
    return out;
}

QStringView TrimAscii(QStringView text, TrimSet set) {
    const auto trimmed = [set](QChar c) {
        // The Controls set trims every code unit below 33, including NUL and the other control
        // characters.
        return set == TrimSet::Controls ? c.unicode() < 33 : IsAsciiBlank(c.unicode());
    };
    qsizetype b = 0, e = text.size();
    while (b < e && trimmed(text[b]))
        ++b;
    while (e > b && trimmed(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

bool PercentKeeps(QChar c, QByteArrayView keep) {
    const char16_t u = c.unicode();
    return IsAsciiAlnum(u) || (u < 0x80 && keep.contains(static_cast<char>(u)));
}

QByteArray PercentEncodeToBytes(const QString& text, QByteArrayView keep) {
    // Written here, not through QUrl::toPercentEncoding, which always
    // encodes "%" (a URL that is already encoded must pass).
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char b : utf8) {
        const auto u = static_cast<unsigned char>(b);
        // Only ASCII bytes can be kept, so every byte of a multi-byte sequence is escaped; "é"
        // gives "%C3%A9".
        if (u < 0x80 && PercentKeeps(QChar(char16_t(u)), keep)) {
            out += b;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

QString PercentEncode(const QString& text, QByteArrayView keep) {
    for (const QChar c : text)
        if (!PercentKeeps(c, keep)) return QString::fromLatin1(PercentEncodeToBytes(text, keep));
    return text;
}

QString UrlScheme(QStringView url) {
    const qsizetype n = SchemeLength(url);
    return n ? AsciiLower(url.left(n)) : QString();
}

bool HasUrlScheme(QStringView url, std::initializer_list<QStringView> schemes) {
    const QStringView scheme = url.left(SchemeLength(url));
    if (scheme.isEmpty()) return false;
    for (const QStringView s : schemes)
        if (scheme.compare(s, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool IsHttpUrl(QStringView url) {
    return HasUrlScheme(url, {u"http", u"https"});
}

QString EmptyPathAsRoot(const QString& url) {
    const qsizetype scheme = SchemeLength(url);
    if (scheme == 0) return url;
    const qsizetype start = scheme + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
        ++end;
    // No site, or a path of its own.
    if (end == start || (end < url.size() && url[end] == u'/')) return url;
    return url.left(end) + u'/' + QStringView(url).mid(end);
}
