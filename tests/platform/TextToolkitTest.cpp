/*
 * Tests the text helpers: ReadInt under its three IntSyntax modes, ASCII-only case folding and
 * trimming, hex digit values, PercentEncode with a set of kept characters, EmptyPathAsRoot, the
 * URL scheme readers and IsValidUtf8. Most tests are tables of input and expected output, each row
 * labelled on failure by its input.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/QtPrinters.h"

#include <QUrl>

#include <optional>

#include "platform/TextEncoding.h"
#include "platform/TextToolkit.h"

using namespace Qt::Literals::StringLiterals;

TEST(ReadInt, TheThreeSyntaxesSideBySide) {
    using O = std::optional<int>;
    struct Case {
        QString text;
        O decimal, profile, pascal;
    };
    // Decimal accepts blanks around the digits but no $ or 0x; Profile also accepts $ and 0x hex
    // but no sign before $; Pascal accepts a signed $ but no blanks or 0x. All three reject values
    // beyond 32 bits, read $FF000005 as -16777211, and accept only ASCII digits and ASCII blanks.
    const Case cases[] = {
        {u"42"_s, 42, 42, 42},
        {u"-7"_s, -7, -7, -7},
        {u"+7"_s, 7, 7, 7},
        {u" 5 "_s, 5, 5, {}},
        {u"\t5\r"_s, 5, 5, {}},
        {u"$1F"_s, {}, 31, 31},
        {u"-$10"_s, {}, {}, -16},
        {u"0x1f"_s, {}, 31, {}},
        {u"0x"_s, {}, {}, {}},
        {u"$FF000005"_s, {}, -16777211, -16777211},
        {u"$100000000"_s, {}, {}, {}},
        {u"2147483647"_s, 2147483647, 2147483647, 2147483647},
        {u"2147483648"_s, {}, {}, {}},
        {u"-2147483648"_s, -2147483648, -2147483648, -2147483648},
        {u"-2147483649"_s, {}, {}, {}},
        {u"1.5"_s, {}, {}, {}},
        {u""_s, {}, {}, {}},
        {u"-"_s, {}, {}, {}},
        {u"$"_s, {}, {}, {}},
        {u"１２"_s, {}, {}, {}},  // full-width digits are no number
        {u"\u30005"_s, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::string shown = c.text.toStdString();
        EXPECT_EQ(ReadInt(c.text, IntSyntax::Decimal), c.decimal) << shown;
        EXPECT_EQ(ReadInt(c.text, IntSyntax::Profile), c.profile) << shown;
        EXPECT_EQ(ReadInt(c.text, IntSyntax::Pascal), c.pascal) << shown;
    }
}

TEST(TextToolkit, FoldingTrimmingAndHexDigits) {
    // Only A to Z are folded; Ä and the full-width letter stay as they are.
    EXPECT_EQ(AsciiLower(u"ABC xyz ÄＡ"_s), u"abc xyz ÄＡ"_s);
    const QString lower = QString::fromLatin1("already lower");
    // An input with nothing to fold comes back sharing its data, with no copy made.
    EXPECT_TRUE(AsciiLower(lower).isSharedWith(lower));
    EXPECT_EQ(AsciiLower(QStringView(u"MiXeD")), u"mixed"_s);

    const QString padded = u"\x01 \t a b\u3000 \r\n"_s;
    // By default trimming at the front stops at the \x01 control, while the trailing blank, CR and
    // LF go; TrimSet::Controls removes the control and the tab as well. U+3000 stays in both
    // cases, since it is not ASCII.
    EXPECT_EQ(TrimAscii(padded), u"\x01 \t a b\u3000"_s);
    EXPECT_EQ(TrimAscii(padded, TrimSet::Controls), u"a b\u3000"_s);

    // Only ASCII hex digits, in either case, have a value; anything else gives -1, full-width f
    // included.
    for (const auto& [c, v] : {std::pair(u'0', 0), std::pair(u'9', 9), std::pair(u'a', 10),
                               std::pair(u'F', 15), std::pair(u'g', -1), std::pair(u'ｆ', -1)})
        EXPECT_EQ(HexDigitValue(QChar(c)), v) << char(c);
}

TEST(PercentEncode, GivesTheBytesOfQUrlAndKeepsWhatItIsTold) {
    struct Case {
        QString text;
        QByteArray keep;
        QString encoded;
    };
    // With an empty keep set even -._~ are encoded, so only ASCII letters and digits always stay;
    // non-ASCII text is encoded as its UTF-8 bytes in upper-case hex.
    const Case cases[] = {
        {u"ABCxyz019"_s, "", u"ABCxyz019"_s},
        {u"a-b._~"_s, "", u"a%2Db%2E%5F%7E"_s},
        {u"h:1&x=2#f"_s, ".-:[]", u"h:1%26x%3D2%23f"_s},
        {u"[::1]:7144"_s, ".-:[]", u"[::1]:7144"_s},
        {u"ｉ d"_s, "", u"%EF%BD%89%20d"_s},
        {u"a b/c"_s, "-._~", u"a%20b%2Fc"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentEncode(c.text, c.keep), c.encoded) << c.text.toStdString();
        // PercentKeeps must agree with PercentEncode: the output equals the input exactly when
        // every character is kept.
        bool allKept = true;
        for (const QChar ch : c.text)
            allKept = allKept && PercentKeeps(ch, c.keep);
        EXPECT_EQ(allKept, c.encoded == c.text) << c.text.toStdString();
    }
    // With -._~ kept, the output must match QUrl::toPercentEncoding with its defaults for reserved
    // characters, non-ASCII text and controls.
    for (const QString& text : {u"a b/c?d=e&f#g%h"_s, u"テスト ~_.-"_s, u"\x01\x7F"_s})
        EXPECT_EQ(PercentEncode(text, "-._~"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    // "%" stays when asked, as an encoded URL needs.
    EXPECT_EQ(PercentEncode(u"a%41 b"_s, "%"), u"a%41%20b"_s);
}

TEST(EmptyPathAsRoot, OnlyAUrlWithoutAPathGainsTheRoot) {
    // Only a host with nothing after it, or followed directly by ? or #, gains a '/'. A string
    // with no valid scheme and '://', or with an empty host, comes back unchanged.
    const std::pair<QString, QString> cases[] = {
        {u"http://127.0.0.1:7180"_s, u"http://127.0.0.1:7180/"_s},
        {u"https://u:p@yp.example"_s, u"https://u:p@yp.example/"_s},
        {u"HTTP://[::1]:7144"_s, u"HTTP://[::1]:7144/"_s},
        {u"http://yp.example?x=1"_s, u"http://yp.example/?x=1"_s},
        {u"http://yp.example#top"_s, u"http://yp.example/#top"_s},
        // A path, however it ends, stays as it was written.
        {u"http://yp.example/"_s, u"http://yp.example/"_s},
        {u"http://yp.example/yp"_s, u"http://yp.example/yp"_s},
        {u"file:///yp/"_s, u"file:///yp/"_s},
        // No site to take the root of.
        {u"http://"_s, u"http://"_s},
        {u"yp.example:7180"_s, u"yp.example:7180"_s},
        {u"://yp.example"_s, u"://yp.example"_s},
        {u"a b://yp.example"_s, u"a b://yp.example"_s},
        {u""_s, u""_s},
    };
    for (const auto& [url, rooted] : cases)
        EXPECT_EQ(EmptyPathAsRoot(url), rooted) << url.toStdString();
    const QString kept = QString::fromLatin1("http://yp.example/");
    // A URL needing no change is returned sharing its data.
    EXPECT_TRUE(EmptyPathAsRoot(kept).isSharedWith(kept));
}

// Every reader takes a URL's scheme by the same rule: a letter, then
// letters, digits, "+", "-" or ".", then "://"; case does not count.
TEST(UrlScheme, OneRuleForEveryReader) {
    // The scheme comes back lower-cased; any text that breaks the rule, including 'scheme:'
    // without '//', gives an empty scheme.
    const struct {
        const char16_t* url;
        const char16_t* scheme;
    } cases[] = {
        {u"http://h/", u"http"},
        {u"HTTPS://h/", u"https"},
        {u"PeerCast://pls/0123", u"peercast"},
        {u"svn+ssh://h", u"svn+ssh"},
        {u"x-y.z://h", u"x-y.z"},
        {u"file:///etc", u"file"},
        {u"http:/h", u""},
        {u"mailto:a@b", u""},
        {u"1http://h", u""},
        {u"-http://h", u""},
        {u" http://h", u""},
        {u"a b://h", u"", },
        {u"://h", u""},
        {u"/tmp/a://b", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const QString url = QString::fromUtf16(c.url);
        EXPECT_EQ(UrlScheme(url), QString::fromUtf16(c.scheme)) << url.toStdString();
        // IsHttpUrl and HasUrlScheme must reach the same verdict as UrlScheme, so 'http:/h' is not
        // HTTP and the case of the scheme does not matter.
        const bool http = c.scheme == std::u16string_view(u"http") ||
                          c.scheme == std::u16string_view(u"https");
        EXPECT_EQ(IsHttpUrl(url), http) << url.toStdString();
        EXPECT_EQ(HasUrlScheme(url, {u"peercast", u"file"}),
                  c.scheme == std::u16string_view(u"peercast") ||
                      c.scheme == std::u16string_view(u"file"))
            << url.toStdString();
    }
}

TEST(IsValidUtf8, Verdicts) {
    struct Case {
        QByteArray bytes;
        bool valid;
    };
    // Only shortest-form sequences for code points up to U+10FFFF and outside the surrogate range
    // pass; the CP932 pair fails because 0x83 is a continuation byte and cannot start a sequence.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xE3\x83\x86", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\x80", false},          // overlong
        {"\xE0\x80\x80", false},      // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE3\x83", false},          // cut short
        {"\x83\x65", false},          // CP932
        {"\xFF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
}
