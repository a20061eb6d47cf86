/*
 * Decides the encoding of a byte buffer and decodes it, and encodes text to CP932.
 * DetectAndDecodeText checks for byte-order marks, then for valid UTF-8, and otherwise falls back
 * to CP932 through iconv. The CP932 encoder, length and cut all read one table built lazily from
 * iconv, so they agree on which characters take one byte, two bytes or none.
 */
#include "platform/TextEncoding.h"

#include <QStringDecoder>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr quint16 kUnmappable = 0xFFFF;

// CP932 form of every BMP code unit: < 0x100 one byte, else lead and trail
// byte, kUnmappable when CP932 has none. Built once from iconv, so encoding
// and byte counting agree exactly with iconv's table.
const std::array<quint16, 0x10000>& Cp932Table() {
    // The 128 KiB table is built on the heap on first use, and C++ makes a static local's
    // initialisation thread-safe. Without an iconv CP932 converter every entry stays unmappable,
    // and encoding then gives "?" for every character.
    static const auto table = [] {
        auto t = std::make_unique<std::array<quint16, 0x10000>>();
        t->fill(kUnmappable);
        iconv_t cd = iconv_open("CP932", "UTF-16LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) return t;
        for (unsigned cp = 0; cp < 0x10000; ++cp) {
            // A lone surrogate is no character, so its entry stays unmappable.
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            char in[2] = {static_cast<char>(cp & 0xFF), static_cast<char>(cp >> 8)};
            char out[8];
            char* inp = in;
            char* outp = out;
            size_t inLeft = 2, outLeft = sizeof out;
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
                // Resets the converter's state after a failure, so the next code unit starts
                // clean.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            const size_t n = sizeof out - outLeft;
            if (n == 1)
                (*t)[cp] = static_cast<unsigned char>(out[0]);
            else if (n == 2)
                (*t)[cp] = static_cast<quint16>((static_cast<unsigned char>(out[0]) << 8) |
                                                static_cast<unsigned char>(out[1]));
        }
        iconv_close(cd);
        return t;
    }();
    return *table;
}

bool HasPrefix(const QByteArray& b, std::initializer_list<unsigned char> prefix) {
    if (b.size() < static_cast<qsizetype>(prefix.size())) return false;
    qsizetype i = 0;
    for (unsigned char c : prefix)
        if (static_cast<unsigned char>(b[i++]) != c) return false;
    return true;
}

QString DecodeUtf16(const QByteArray& bytes, qsizetype start, bool bigEndian) {
    // An odd trailing byte cannot form a code unit, so it is left out of the count and becomes
    // U+FFFD below. For example, 5 bytes after a 2-byte mark give 1 unit plus U+FFFD.
    const qsizetype n = (bytes.size() - start) / 2;
    QString out(n, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + start;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned a = p[2 * i], b = p[2 * i + 1];
        out[i] = QChar(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    if ((bytes.size() - start) % 2) out.append(QChar(kReplacement));
    return out;
}

}  // namespace

bool IsValidUtf8(const QByteArray& bytes) {
    // Overlong forms, surrogates and code points above U+10FFFF are invalid.
    return QByteArrayView(bytes).isValidUtf8();
}

QString DecodeUtf8Lenient(const QByteArray& bytes) {
    QString text;
    DecodeUtf8Lenient(bytes, text);
    return text;
}

void DecodeUtf8Lenient(const QByteArray& bytes, QString& into) {
    QByteArrayView in(bytes);
    if (HasPrefix(bytes, {0xEF, 0xBB, 0xBF})) in = in.sliced(3);
    // The stateless decoder gives what QString::fromUtf8 gives (a second
    // mark dropped too, a cut sequence at the end replaced), into storage
    // that is kept from call to call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // requiredSpace is an upper bound, so the buffer is grown first and then cut to where the
    // decoder stopped.
    into.resize(decoder.requiredSpace(in.size()));
    const QChar* end = decoder.appendToBuffer(into.data(), in);
    into.truncate(end - into.constData());
}

QString DecodeCp932(const QByteArray& bytes) {
    QString out;
    if (bytes.isEmpty()) return out;
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    // Without a CP932 converter, each byte becomes the character with the same number.
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
    out.reserve(bytes.size());
    std::vector<char> buf(4096);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    // Appends only whole UTF-16 code units of what iconv wrote into buf.
    auto flush = [&](char* end) {
        const qsizetype units = (end - buf.data()) / 2;
        out.append(reinterpret_cast<const QChar*>(buf.data()), units);
    };
    while (inLeft > 0) {
        char* outp = buf.data();
        size_t outLeft = buf.size();
        const size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
        flush(outp);
        // A result other than -1 means all input was converted. E2BIG only means buf is full, so
        // after the flush the loop goes on from where iconv stopped.
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // A byte that starts no CP932 character, or a lead byte cut off at the end.
        out.append(QChar(kReplacement));
        // Bad bytes are skipped one at a time, so two bad bytes give two U+FFFD.
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

DecodedText DetectAndDecodeText(const QByteArray& bytes) {
    // An empty buffer has no mark and passes the UTF-8 test, so it decodes as empty UTF-8.
    if (HasPrefix(bytes, {0xEF, 0xBB, 0xBF}))
        return {QString::fromUtf8(bytes.mid(3)), TextEncoding::Utf8Bom};
    if (HasPrefix(bytes, {0xFF, 0xFE}))
        return {DecodeUtf16(bytes, 2, false), TextEncoding::Utf16LE};
    if (HasPrefix(bytes, {0xFE, 0xFF})) return {DecodeUtf16(bytes, 2, true), TextEncoding::Utf16BE};
    if (IsValidUtf8(bytes)) return {QString::fromUtf8(bytes), TextEncoding::Utf8};
    return {DecodeCp932(bytes), TextEncoding::Cp932};
}

QString DecodeText(const QByteArray& bytes) {
    return DetectAndDecodeText(bytes).text;
}

QByteArray EncodeCp932(const QString& text) {
    const auto& table = Cp932Table();
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A valid surrogate pair gives one "?"; a lone surrogate goes through the table and
            // gives "?" too.
            out.append('?');  // CP932 has nothing outside the BMP
            ++i;
            continue;
        }
        const quint16 code = table[u];
        if (code == kUnmappable) {
            out.append('?');
        } else if (code < 0x100) {
            out.append(static_cast<char>(code));
        } else {
            out.append(static_cast<char>(code >> 8));
            out.append(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

namespace {
// CP932 bytes of the character starting at text[i]; *units gets its UTF-16 length.
int Cp932CharLength(const QString& text, qsizetype i, int* units) {
    const char16_t u = text[i].unicode();
    *units = 1;
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
        *units = 2;
        // Counts one byte for the pair, matching the single "?" EncodeCp932 writes.
        return 1;
    }
    const quint16 code = Cp932Table()[u];
    return (code == kUnmappable || code < 0x100) ? 1 : 2;
}
}  // namespace

int Cp932Length(const QString& text) {
    qint64 total = 0;
    for (qsizetype i = 0; i < text.size();) {
        int units;
        total += Cp932CharLength(text, i, &units);
        i += units;
    }
    // The sum is kept in 64 bits and clamped, so a huge text reports INT32_MAX instead of
    // wrapping.
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

QString Cp932Cut(const QString& text, int maxBytes) {
    if (maxBytes <= 0) return QString();
    qint64 total = 0;
    for (qsizetype i = 0; i < text.size();) {
        int units;
        const int len = Cp932CharLength(text, i, &units);
        // Stops before the first character that would pass the limit. For example, "aあb" with
        // maxBytes 2 gives "a", because あ needs two more bytes.
        if (total + len > maxBytes) return text.left(i);
        total += len;
        i += units;
    }
    return text;
}

QStringList SplitTextLines(QStringView text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(start, i - start).toString());
        // CR followed by LF is one break, while a lone CR or LF ends its own line, so "a\r\n\nb"
        // gives "a", "", "b".
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // A break at the very end leaves start equal to n, so no empty last line is added; an empty
    // text gives no lines.
    if (start < n) lines.append(text.mid(start).toString());
    return lines;
}

QString LineBreaksToBlanks(const QString& text) {
    if (!text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(u'\0'))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n' || c == QChar(u'\0')) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out.append(u' ');
        } else {
            out.append(c);
        }
    }
    return out;
}
