/*
 * Tests the encoding helpers. DetectAndDecodeText returns the decoded text and which of five
 * encodings it found; EncodeCp932 and DecodeCp932 convert both ways. DecodeUtf8Lenient and
 * IsValidUtf8 deal with bad input, and Cp932Length and Cp932Cut measure and cut text by its CP932
 * byte count.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kJapanese = u"日本語のチャンネル～名前"_s;

// Writes the byte-order mark, then each UTF-16 unit high byte first for big-endian or low byte
// first otherwise; characters outside the BMP come as two units each, which is still valid UTF-16.
QByteArray Utf16(const QString& s, bool bigEndian) {
    QByteArray out;
    out.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (QChar c : s) {
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode());
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}
}  // namespace

TEST(TextEncoding, SameJapaneseTextFromEveryEncoding) {
    const QByteArray utf8 = kJapanese.toUtf8();
    struct Case {
        const char* name;
        QByteArray bytes;
        TextEncoding encoding;
    };
    // UTF-8 and CP932 both come without a mark here, so they must be told apart by their content
    // alone.
    const Case cases[] = {
        {"utf8-bom", QByteArray("\xEF\xBB\xBF") + utf8, TextEncoding::Utf8Bom},
        {"utf8", utf8, TextEncoding::Utf8},
        {"utf16le", Utf16(kJapanese, false), TextEncoding::Utf16LE},
        {"utf16be", Utf16(kJapanese, true), TextEncoding::Utf16BE},
        {"cp932", EncodeCp932(kJapanese), TextEncoding::Cp932},
    };
    for (const Case& c : cases) {
        const DecodedText d = DetectAndDecodeText(c.bytes);
        EXPECT_EQ(d.text, kJapanese) << c.name;
        EXPECT_EQ(d.encoding, c.encoding) << c.name;
    }
}

TEST(TextEncoding, Cp932MapsBackslashAndWaveDashAsWindowsDoes) {
    // "～" is FULLWIDTH TILDE in CP932 (0x8160), "\" stays 0x5C.
    EXPECT_EQ(EncodeCp932(u"～\\~"_s), QByteArray("\x81\x60\x5C\x7E"));
    EXPECT_EQ(DecodeCp932(QByteArray("\x81\x60\x5C\x7E")), u"～\\~"_s);
}

TEST(TextEncoding, BrokenBytesNeverFail) {
    // The trailing lone byte yields exactly one U+FFFD after the a.
    EXPECT_EQ(DecodeCp932(QByteArray("a\x81")), u"a\uFFFD"_s);  // lead byte cut off
    // The leading byte-order mark is dropped, and the invalid byte becomes U+FFFD while the text
    // around it stays.
    EXPECT_EQ(DecodeUtf8Lenient(QByteArray("\xEF\xBB\xBF"
                                           "a\xFF"
                                           "b")),
              u"a\uFFFDb"_s);
    EXPECT_FALSE(IsValidUtf8(QByteArray("\xC0\xAF")));      // overlong
    EXPECT_FALSE(IsValidUtf8(QByteArray("\xED\xA0\x80")));  // surrogate
    EXPECT_TRUE(IsValidUtf8(QByteArray("\xF0\x9F\x98\x80")));
}

TEST(TextEncoding, Cp932LengthAndCut) {
    struct Case {
        QString text;
        int bytes;
    };
    // ASCII and half-width katakana take one byte each and kanji two; a character CP932 lacks,
    // such as the emoji or é, counts as one byte, matching what EncodeCp932 produces.
    const Case cases[] = {
        {u""_s, 0}, {u"abc"_s, 3}, {u"日本"_s, 4}, {u"ｱｲ"_s, 2}, {u"a😀"_s, 2}, {u"a\u00E9"_s, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp932Length(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(Cp932Length(c.text), EncodeCp932(c.text).size()) << c.text.toStdString();
    }
    // The limit is in bytes: 2 covers 'a' plus half of 日, so only 'a' is kept.
    EXPECT_EQ(Cp932Cut(u"a日本"_s, 2), u"a"_s);  // never half a character
    EXPECT_EQ(Cp932Cut(u"a日本"_s, 3), u"a日"_s);
    EXPECT_EQ(Cp932Cut(u"a日本"_s, 99), u"a日本"_s);
    // The emoji counts as one byte, so it fits whole within 2, with both of its UTF-16 units kept.
    EXPECT_EQ(Cp932Cut(u"a😀b"_s, 2), u"a😀"_s);
    EXPECT_EQ(Cp932Cut(u"abc"_s, 0), u""_s);
}
