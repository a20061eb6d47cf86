// The small text rules that every reader shares, written once: integers in
// the syntaxes the files and settings use, ASCII case folding and trimming,
// hexadecimal digits, percent-encoding and URL pieces.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>

enum class IntSyntax {
    // As QString::toInt reads base 10: an optional sign, blanks around allowed.
    Decimal,
    // The profile functions': decimal with an optional sign, or hexadecimal
    // after "0x", "0X" or "$" (32 bits, wrapping to negative); ASCII blanks
    // around are ignored.
    Profile,
    // An optional sign, then decimal digits or "$" and hexadecimal digits
    // (a 32-bit pattern); nothing around.
    Pascal,
};

// The 32-bit integer the text spells in that syntax; none for anything else
// and for a value outside 32 bits.
std::optional<int> ReadInt(QStringView text, IntSyntax syntax);
inline int ReadIntDef(QStringView text, int def, IntSyntax syntax = IntSyntax::Decimal) {
    return ReadInt(text, syntax).value_or(def);
}

// ASCII letters folded to lower case, everything else as it is, so the
// length and the positions stay. A text without capitals is shared.
// Inline: matchers fold every character they compare.
inline char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
QString AsciiLower(const QString& text);
QString AsciiLower(QStringView text);

enum class TrimSet {
    AsciiBlanks,  // space, tab, CR, LF, VT, FF; a full-width space is data
    Controls,     // everything below 33
};
QStringView TrimAscii(QStringView text, TrimSet set = TrimSet::AsciiBlanks);

// 0 to 15 for a hexadecimal digit in either case, else -1.
int HexDigitValue(QChar c);

// Whether percent-encoding keeps c as it is: ASCII letters and digits and
// the characters of keep.
bool PercentKeeps(QChar c, QByteArrayView keep);
// Every other byte of the text's UTF-8 as "%XX" (upper case): with keep
// "-._~" the bytes of QUrl::toPercentEncoding. A text with nothing to
// encode is shared.
QString PercentEncode(const QString& text, QByteArrayView keep = {});
QByteArray PercentEncodeToBytes(const QString& text, QByteArrayView keep = {});

// The length of the scheme name a URL starts with, before its ":" (a
// letter, then letters, digits, "+", "-" or "."); 0 for none. Every reading
// of a scheme starts here.
qsizetype UrlSchemeLength(QStringView url);
// The scheme a URL starts with ("http" of "HTTP://host/"), in ASCII lower
// case: a letter, then letters, digits, "+", "-" or ".", then "://". Empty
// for a text that starts with none.
QString UrlScheme(QStringView url);
// Where the text after "scheme://" begins; 0 for a text with no scheme.
qsizetype UrlAfterScheme(QStringView url);
// Whether the URL's scheme is one of these (compared without ASCII case).
bool HasUrlScheme(QStringView url, std::initializer_list<QStringView> schemes);
// An http or https URL.
bool IsHttpUrl(QStringView url);

// An empty path means the site's "/": "http://host:port" becomes
// "http://host:port/" ("/" goes before a query or fragment too). Any other
// text, every URL with a path among them, is returned as it is.
QString EmptyPathAsRoot(const QString& url);
