/*
 * Host functions a script calls (output streams, input, sleep, exit, HTTP, text conversion and
 * size), built on byte text: a QString in which ASCII stays as it is and each byte from 0x80 to
 * 0xFF is carried as a code unit from U+DC80 to U+DCFF. ForEachRun splits a string into byte runs
 * and text runs. Encoders write byte runs as raw bytes and text runs in CP932 or UTF-8; decoders
 * turn byte runs into text, guessing among the Japanese encodings or using a given one. iconv
 * handles EUC and JIS, putting a mark in place of each character it cannot convert. The streams
 * hold byte runs back until text or Flush follows, so a character split across calls is decoded
 * whole; sleep and http watch the abort flag the watchdog raises.
 */
#include "core/uzelkScriptHost.h"

#include <QJSEngine>
#include <QThread>

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/HttpClient.h"
#include "platform/TextEncoding.h"
#include "platform/TextToolkit.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Upper bound, in seconds, for a request's timeout.
constexpr int kMaxHttpTimeoutSeconds = 600;

// unit: the size of one character of the input that a failure skips. What
// the other side lacks becomes U+FFFD in text and "?" in bytes.
QByteArray Iconv(const QByteArray& input, const char* to, const char* from, int unit = 1) {
    // An encoding iconv cannot open gives empty output, and so empty text from DecodeWith.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    const QByteArray mark = std::strcmp(to, "UTF-16LE") == 0 ? QByteArray("\xfd\xff", 2) : "?";
    QByteArray out;
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    // Output goes through this fixed buffer in pieces; E2BIG only means it filled up, so the loop
    // goes on converting.
    char buffer[4096];
    // Without input, iconv writes what ends a shift state (JIS).
    const auto convert = [&](bool withInput) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = withInput ? iconv(cd, &in, &inLeft, &o, &outLeft)
                                   : iconv(cd, nullptr, nullptr, &o, &outLeft);
        out.append(buffer, static_cast<qsizetype>(o - buffer));
        // True on success or a full buffer; false on input iconv cannot convert or finish.
        return r != static_cast<size_t>(-1) || errno == E2BIG;
    };
    for (;;) {
        if (inLeft == 0) {
            // The final call without input writes any shift-back sequence the target needs.
            convert(false);
            break;
        }
        if (convert(true)) continue;
        // A byte or character the other side lacks: the mark in the plain
        // state, and on after it.
        convert(false);
        out.append(mark);
        // Skips one unit of input, or what is left if that is less.
        size_t skip = std::min(static_cast<size_t>(unit), inLeft);
        // For UTF-16LE input, the first two bytes are read low byte first; a high surrogate means
        // a four-byte pair is skipped as one character.
        if (unit == 2 && inLeft >= 4) {
            const auto first = static_cast<char16_t>(static_cast<unsigned char>(in[0]) |
                                                     static_cast<unsigned char>(in[1]) << 8);
            if (QChar::isHighSurrogate(first)) skip = 4;  // a pair is one character
        }
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}

QString DecodeWith(const QByteArray& bytes, const char* code) {
    const QByteArray utf16 = Iconv(bytes, "UTF-16LE", code);
    // Two bytes of UTF-16LE make one QChar.
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QString EncodeWith(const QString& text, const char* code) {
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // unit 2 makes a failure skip one UTF-16 code unit; the result comes back as byte text.
    return TzelkScriptHost::ByteText(Iconv(utf16, code, "UTF-16LE", 2));
}

// Byte text in the Japanese encodings: JIS when it carries escapes, EUC
// when every high byte fits EUC's ranges, else Shift-JIS.
QString DecodeJapanese(const QByteArray& bytes) {
    // An ESC byte decides for JIS before any other check.
    if (bytes.contains('\x1b')) return DecodeWith(bytes, "ISO-2022-JP");
    bool euc = false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A high byte below 0xA1, other than 0x8E and 0x8F, rules out EUC at once: 0x82 sends the
        // whole text to CP932.
        if (b >= 0x80 && b < 0xA1 && b != 0x8E && b != 0x8F) return DecodeCp932(bytes);
        if (b >= 0xA1) euc = true;
    }
    return euc ? DecodeWith(bytes, "EUC-JP-MS") : DecodeCp932(bytes);
}

// Byte b at 0x80 or above is carried as kFirstByte + (b - 0x80): 0x80 becomes U+DC80 and 0xFF
// becomes U+DCFF.
constexpr char16_t kFirstByte = 0xDC80;
constexpr char16_t kLastByte = 0xDCFF;

// A carried byte; the low half of a real surrogate pair is text.
bool IsByteAt(QStringView s, qsizetype i) {
    const char16_t c = s[i].unicode();
    // A code unit in the range right after a high surrogate is the second half of a real
    // character, so it counts as text.
    return c >= kFirstByte && c <= kLastByte && !(i > 0 && s[i - 1].isHighSurrogate());
}

// Calls f(run, bytes) for each run in order: byte runs (carried bytes and
// the ASCII among them, which may be trail bytes) and text runs.
template <typename F>
void ForEachRun(QStringView s, F&& f) {
    qsizetype start = 0;
    bool bytes = true;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // ASCII joins byte runs: "ab", U+DC82 and U+DCA0 form one byte run, and a kanji after them
        // starts a text run. bytes starts true, so a leading text run never emits an empty run
        // before it.
        const bool isByte = s[i].unicode() < 0x80 || IsByteAt(s, i);
        if (isByte == bytes) continue;
        if (i > start) f(s.mid(start, i - start), bytes);
        start = i;
        bytes = isByte;
    }
    if (s.size() > start) f(s.mid(start), bytes);
}

// The bytes of a byte run.
QByteArray RunBytes(QStringView run) {
    QByteArray out(run.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < run.size(); ++i)
        out[i] = static_cast<char>(run[i].unicode() & 0xFF);
    return out;
}

QByteArray TextAsCp932(QStringView text) {
    return EncodeCp932(text.toString());
}

QByteArray TextAsUtf8(QStringView text) {
    return text.toUtf8();
}

// Carried bytes as they are, text runs as encodeText gives them.
QByteArray BytesWith(QStringView s, QByteArray (*encodeText)(QStringView)) {
    QByteArray out;
    ForEachRun(
        s, [&](QStringView run, bool bytes) { out += bytes ? RunBytes(run) : encodeText(run); });
    return out;
}

bool HoldsBytes(QStringView run) {
    // Escapes alone may be JIS byte text.
    for (qsizetype i = 0; i < run.size(); ++i)
        if (IsByteAt(run, i) || run[i] == u'\x1b') return true;
    return false;
}

// Byte runs turned into text by decode; text stays as it is.
QString Decoded(const QString& s, QString (*decode)(const QByteArray&)) {
    QString out;
    out.reserve(s.size());
    ForEachRun(s, [&](QStringView run, bool bytes) {
        if (bytes && HoldsBytes(run))
            out += decode(RunBytes(run));
        else
            out += run;
    });
    return out;
}

QString DecodeEuc(const QByteArray& bytes) {
    return DecodeWith(bytes, "EUC-JP-MS");
}

QString DecodeJis(const QByteArray& bytes) {
    return DecodeWith(bytes, "ISO-2022-JP");
}

QString DecodeUtf8(const QByteArray& bytes) {
    return DecodeUtf8Lenient(bytes);
}

// Text a script holds: byte text is taken as the Japanese encodings.
QString AsText(const QString& s) {
    return Decoded(s, DecodeJapanese);
}

// Half-width katakana U+FF61..U+FF9F as full-width characters.
const char16_t kFullKana[] =
    u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
    u"マミムメモヤユヨラリルレロワン゛゜";

// The signs with a full-width form U+FFE0..U+FFE6, in that order.
constexpr char16_t kHalfSigns[] = u"¢£¬¯¦¥₩";

// A space becomes U+3000; 0x21 to 0x7E shift up to U+FF01 to U+FF5E ('A', 0x41, becomes U+FF21);
// the listed signs map to U+FFE0 plus their index; half-width kana come from kFullKana.
QString ToZenkaku(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u' ') {
            out += QChar(0x3000);
        } else if (c >= 0x21 && c <= 0x7E) {
            out += QChar(c - 0x21 + 0xFF01);
        } else if (const char16_t* sign =
                       std::char_traits<char16_t>::find(kHalfSigns, std::size(kHalfSigns) - 1, c)) {
            out += QChar(0xFFE0 + static_cast<int>(sign - kHalfSigns));
        } else if (c >= 0xFF61 && c <= 0xFF9F) {
            const QChar full(kFullKana[c - 0xFF61]);
            const char16_t next = i + 1 < s.size() ? s[i + 1].unicode() : 0;
            if (next == 0xFF9E || next == 0xFF9F) {
                // A half-width kana followed by a voicing mark is composed with NFC; when that
                // gives one character, both inputs are consumed. Otherwise the mark is left for
                // the next pass, which maps it through the table on its own.
                const QString pair = QString(full) + QChar(next == 0xFF9E ? 0x3099 : 0x309A);
                const QString composed = pair.normalized(QString::NormalizationForm_C);
                if (composed.size() == 1) {
                    out += composed;
                    ++i;
                    continue;
                }
            }
            out += full;
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString ToHankaku(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == 0x3000) {
            out += u' ';
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            out += QChar(c - 0xFF01 + 0x21);
        } else if (c >= 0xFFE0 && c <= 0xFFE6) {
            out += QChar(kHalfSigns[c - 0xFFE0]);
        } else if ((c >= 0x30A1 && c <= 0x30FC) || (c >= 0x3001 && c <= 0x300D) || c == 0x309B ||
                   c == 0x309C) {
            // Voiced kana split into the base and the half-width mark.
            const QString parts = QString(ch).normalized(QString::NormalizationForm_D);
            const char16_t* hit = std::char_traits<char16_t>::find(
                kFullKana, std::size(kFullKana) - 1, parts[0].unicode());
            // A character whose base has no half-width form stays as it is.
            if (!hit) {
                out += ch;
                continue;
            }
            out += QChar(0xFF61 + static_cast<int>(hit - kFullKana));
            if (parts.size() > 1 && parts[1].unicode() == 0x3099) out += QChar(0xFF9E);
            if (parts.size() > 1 && parts[1].unicode() == 0x309A) out += QChar(0xFF9F);
        } else {
            out += ch;
        }
    }
    return out;
}

// Text changes case; carried bytes stay, which QString would make U+FFFD.
QString CaseChanged(const QString& s, bool upper) {
    QString out;
    out.reserve(s.size());
    qsizetype start = 0;
    const auto text = [&](qsizetype end) {
        const QString run = s.mid(start, end - start);
        out += upper ? run.toUpper() : run.toLower();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!IsByteAt(s, i)) continue;
        text(i);
        out += s[i];
        start = i + 1;
    }
    text(s.size());
    return out;
}

// Moves each code unit within [from, to] by delta; toHiragana uses -0x60, so U+30A2 becomes
// U+3042.
QString ShiftKana(const QString& s, char16_t from, char16_t to, int delta) {
    QString out = s;
    for (QChar& ch : out)
        if (ch.unicode() >= from && ch.unicode() <= to) ch = QChar(ch.unicode() + delta);
    return out;
}

}  // namespace

// Worked example: bytes 0x41 0x93 become "A" followed by U+DC93.
QString TzelkScriptHost::ByteText(const QByteArray& bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b < 0x80 ? char16_t(b) : char16_t(kFirstByte + (b - 0x80)));
    }
    return out;
}

QByteArray TzelkScriptHost::BytesOf(const QString& text) {
    // Carried bytes go out raw, and text runs go out in CP932.
    return BytesWith(text, TextAsCp932);
}

TzelkScriptHost::TzelkScriptHost(QJSEngine& engine, const TzelkScriptEngine::Io& io,
                                 const std::atomic<bool>& abort)
    : engine_(engine), io_(io), abort_(abort) {
    out_.sink = io.Stdout;
    err_.sink = io.Stderr;
}

TzelkScriptHost::~TzelkScriptHost() = default;

// Once bytes are pending, or a run carries bytes, byte runs collect in pending. The next text run
// first adds pending, decoded, in front of itself, and sink gets at most one call per Put.
void TzelkScriptHost::Stream::Put(const QString& text) {
    QString ready;
    ForEachRun(text, [&](QStringView run, bool bytes) {
        if (bytes && (!pending.isEmpty() || HoldsBytes(run))) {
            pending += RunBytes(run);
            return;
        }
        if (!pending.isEmpty()) {
            ready += DecodeText(pending);
            pending.clear();
        }
        ready += run;
    });
    if (!ready.isEmpty() && sink) sink(ready);
}

void TzelkScriptHost::Stream::Flush() {
    // Nothing pending means no sink call.
    if (pending.isEmpty()) return;
    const QString text = DecodeText(pending);
    pending.clear();
    if (sink) sink(text);
}

void TzelkScriptHost::Flush() {
    out_.Flush();
    err_.Flush();
}

void TzelkScriptHost::out(const QString& text) {
    out_.Put(text);
}

void TzelkScriptHost::err(const QString& text) {
    err_.Put(text);
}

QString TzelkScriptHost::readLine() {
    QString text;
    // Asks Stdin for a line (count 0, line mode); a missing handler or a false result gives an
    // empty string.
    if (!io_.Stdin || !io_.Stdin(text, 0, true)) return {};
    return text;
}

QString TzelkScriptHost::read(int count) {
    QString text;
    if (!io_.Stdin || !io_.Stdin(text, count, false)) return {};
    return text;
}

void TzelkScriptHost::sleep(double ms) {
    // The negated test also turns away NaN.
    if (!(ms > 0)) return;
    // The watchdog raises abort_ at the time limit, which ends a long pause.
    using Clock = std::chrono::steady_clock;
    const auto until =
        Clock::now() + std::chrono::milliseconds(static_cast<qint64>(std::min(ms, 1e9)));
    while (!abort_ && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TzelkScriptHost::exit(const QJSValue& code) {
    exitRequested_ = true;
    exitCode_ = code;
    // Ends the run where it stands; a catch in the script does not hold it.
    engine_.setInterrupted(true);
}

// The client is made on first use with abort_ as its stop flag, and reused; that is why every
// setting below is reset on each call.
QJSValue TzelkScriptHost::http(const QJSValue& request) {
    if (!http_) {
        http_ = std::make_unique<HttpClient>();
        http_->SetStopFlag(&abort_);
    }
    HttpSettings& s = http_->Settings();
    s.version = request.property(u"version"_s).toString() == u"1.1"_s ? HttpVersion::Http11
                                                                      : HttpVersion::Http10;
    const int timeout =
        std::clamp(request.property(u"timeout"_s).toInt(), 1, kMaxHttpTimeoutSeconds);
    s.readTimeoutMs = timeout * 1000;
    s.connectTimeoutMs = timeout * 1000;
    s.followRedirects = request.property(u"autoRedirect"_s).toBool();
    s.compressed = true;
    s.proxyHost.clear();
    s.proxyPort = 0;
    QString proxy = request.property(u"proxy"_s).toString().trimmed();
    // Worked example: "proxy:3128/x" loses its path, giving host proxy and port 3128. "proxy"
    // alone gets 8080, as does a port outside 1 to 65535 or one that cannot be read, such as
    // "proxy:x".
    proxy = proxy.mid(UrlAfterScheme(proxy));
    if (const qsizetype slash = proxy.indexOf(u'/'); slash >= 0) proxy.truncate(slash);
    if (!proxy.isEmpty()) {
        const qsizetype colon = proxy.lastIndexOf(u':');
        s.proxyHost = colon < 0 ? proxy : proxy.left(colon);
        const int port = colon < 0 ? 8080 : proxy.mid(colon + 1).toInt();
        s.proxyPort = port >= 1 && port <= 65535 ? port : 8080;
    }
    s.requestHeaders.clear();
    const QJSValue headers = request.property(u"headers"_s);
    // headers is read as an array of [name, value] pairs.
    for (int i = 0, n = headers.property(u"length"_s).toInt(); i < n; ++i) {
        const QJSValue pair = headers.property(i);
        // Text in UTF-8, as in the URL.
        s.requestHeaders.emplace_back(pair.property(0).toString(),
                                      BytesWith(pair.property(1).toString(), TextAsUtf8));
    }

    const QString method = request.property(u"method"_s).toString();
    // Carried bytes go out as the bytes they stand for.
    const QString given = request.property(u"url"_s).toString();
    QString url;
    // Each carried byte becomes an upper-case percent escape (U+DC82 gives "%82"); every other
    // character is copied as it is.
    for (qsizetype i = 0; i < given.size(); ++i)
        url += IsByteAt(given, i) ? u'%' + QString::number(given[i].unicode() & 0xFF, 16).toUpper()
                                  : QString(given[i]);
    HttpResult r;
    // POST sends data as BytesOf gives it; any method other than POST or HEAD is sent as GET.
    if (method == u"POST"_s)
        r = http_->Post(url, BytesOf(request.property(u"data"_s).toString()));
    else if (method == u"HEAD"_s)
        r = http_->Head(url);
    else
        r = http_->Get(url);

    QJSValue answer = engine_.newObject();
    answer.setProperty(u"error"_s, r.error);
    answer.setProperty(u"code"_s, r.status);
    answer.setProperty(u"text"_s, r.statusText);
    answer.setProperty(u"version"_s, r.httpVersion);
    QJSValue fields = engine_.newArray(static_cast<uint>(r.headers.size()));
    for (quint32 i = 0; i < r.headers.size(); ++i) {
        QJSValue pair = engine_.newArray(2);
        pair.setProperty(0, r.headers[i].first);
        pair.setProperty(1, r.headers[i].second);
        fields.setProperty(i, pair);
    }
    answer.setProperty(u"headers"_s, fields);
    // The body is returned as byte text, left for the script to convert.
    answer.setProperty(u"body"_s, ByteText(r.body));
    return answer;
}

// A kind not listed returns the text unchanged.
QString TzelkScriptHost::convert(const QString& text, const QString& kind) {
    // Decoding kinds turn byte text into text and leave text alone;
    // encoding kinds give byte text.
    if (kind == u"toSJIS"_s) return AsText(text);
    if (kind == u"fromEUCtoSJIS"_s) return Decoded(text, DecodeEuc);
    if (kind == u"fromJIStoSJIS"_s) return Decoded(text, DecodeJis);
    if (kind == u"fromUTF8toSJIS"_s) return Decoded(text, DecodeUtf8);
    if (kind == u"toEUC"_s || kind == u"fromSJIStoEUC"_s)
        return EncodeWith(AsText(text), "EUC-JP-MS");
    if (kind == u"toJIS"_s) return EncodeWith(AsText(text), "ISO-2022-JP");
    if (kind == u"toUTF8"_s) return ByteText(AsText(text).toUtf8());
    if (kind == u"toZenkaku"_s) return ToZenkaku(AsText(text));
    if (kind == u"toHankaku"_s) return ToHankaku(AsText(text));
    if (kind == u"toHiragana"_s) return ShiftKana(AsText(text), 0x30A1, 0x30F6, -0x60);
    if (kind == u"toKatakana"_s) return ShiftKana(AsText(text), 0x3041, 0x3096, 0x60);
    // Works on text as it stands, without AsText, so byte text keeps its bytes.
    if (kind == u"toUpperCase"_s || kind == u"toLocaleUpperCase"_s) return CaseChanged(text, true);
    if (kind == u"toLowerCase"_s || kind == u"toLocaleLowerCase"_s) return CaseChanged(text, false);
    if (kind == u"base64Encode"_s) return QString::fromLatin1(BytesOf(text).toBase64());
    // base64Encode encodes BytesOf, and base64Decode gives its bytes back as byte text.
    if (kind == u"base64Decode"_s) return ByteText(QByteArray::fromBase64(BytesOf(text)));
    return text;
}

// A byte run counts one per character and a text run counts its CP932 length; the sum is capped at
// INT_MAX.
int TzelkScriptHost::sizeOf(const QString& text) {
    qint64 total = 0;
    ForEachRun(text, [&](QStringView run, bool bytes) {
        total += bytes ? run.size() : Cp932Length(run.toString());
    });
    return static_cast<int>(std::min<qint64>(total, INT_MAX));
}
