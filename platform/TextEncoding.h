// Text encodings: the one way every reader of a user's file decides its
// encoding, and the CP932 conversions that stand in for the Japanese code page.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

enum class TextEncoding { Utf8Bom, Utf16LE, Utf16BE, Utf8, Cp932 };

struct DecodedText {
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
};

// A byte-order mark wins (UTF-8, UTF-16 LE/BE); else valid UTF-8 is UTF-8;
// else the bytes are CP932. The mark is not part of the text.
DecodedText DetectAndDecodeText(const QByteArray& bytes);
QString DecodeText(const QByteArray& bytes);

bool IsValidUtf8(const QByteArray& bytes);

// UTF-8 that never fails: a leading BOM is dropped, bad bytes become U+FFFD.
QString DecodeUtf8Lenient(const QByteArray& bytes);
// The same into a text whose storage is reused when it is large enough.
void DecodeUtf8Lenient(const QByteArray& bytes, QString& into);

// CP932 (iconv's "CP932", which maps 0x5C to "\" and 0x8160 to "～");
// a byte that is no CP932 becomes U+FFFD.
QString DecodeCp932(const QByteArray& bytes);

// A character without a CP932 form becomes "?".
QByteArray EncodeCp932(const QString& text);

// Bytes the text would have in CP932 (1 or 2 per character).
int Cp932Length(const QString& text);

// The longest head of the text whose CP932 form has at most maxBytes bytes;
// never cuts inside a character.
QString Cp932Cut(const QString& text, int maxBytes);

// Lines at CR LF, a lone CR or a lone LF; a break at the very end makes no
// extra empty line.
QStringList SplitTextLines(QStringView text);

// Every CR LF, CR, LF and NUL as one blank, so a value written into a
// line-based file stays on its line.
QString LineBreaksToBlanks(const QString& text);
