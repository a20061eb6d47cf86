#include "core/uzelkScriptHost.h"

#include <QJSEngine>
#include <QThread>

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/HttpClient.h"
#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMaxHttpTimeoutSeconds = 600;

QByteArray Iconv(const QByteArray& input, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    QByteArray out;
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    for (;;) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, inLeft ? &in : nullptr, &inLeft, &o, &outLeft);
        out.append(buffer, static_cast<qsizetype>(o - buffer));
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (errno == E2BIG) continue;
        // A byte or character the other side lacks: skip it, mark it.
        out.append('?');
        if (inLeft == 0) break;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return out;
}

QString DecodeWith(const QByteArray& bytes, const char* code) {
    const QByteArray utf16 = Iconv(bytes, "UTF-16LE", code);
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QString EncodeWith(const QString& text, const char* code) {
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return QString::fromLatin1(Iconv(utf16, code, "UTF-16LE"));
}

// Byte text in the Japanese encodings: JIS when it carries escapes, EUC
// when every high byte fits EUC's ranges, else Shift-JIS.
QString DecodeJapanese(const QByteArray& bytes) {
    if (bytes.contains('\x1b')) return DecodeWith(bytes, "ISO-2022-JP");
    bool euc = false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA1 && b != 0x8E && b != 0x8F) return DecodeCp932(bytes);
        if (b >= 0xA1) euc = true;
    }
    return euc ? DecodeWith(bytes, "EUC-JP-MS") : DecodeCp932(bytes);
}

// Text a script holds: byte text is taken as the Japanese encodings.
QString AsText(const QString& s) {
    return TzelkScriptHost::IsByteText(s) ? DecodeJapanese(s.toLatin1()) : s;
}

// Half-width katakana U+FF61..U+FF9F as full-width characters.
const char16_t kFullKana[] =
    u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
    u"マミムメモヤユヨラリルレロワン゛゜";

QString ToZenkaku(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u' ') {
            out += QChar(0x3000);
        } else if (c >= 0x21 && c <= 0x7E) {
            out += QChar(c - 0x21 + 0xFF01);
        } else if (c >= 0xFF61 && c <= 0xFF9F) {
            const QChar full(kFullKana[c - 0xFF61]);
            const char16_t next = i + 1 < s.size() ? s[i + 1].unicode() : 0;
            if (next == 0xFF9E || next == 0xFF9F) {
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
        } else if ((c >= 0x30A1 && c <= 0x30FC) || (c >= 0x3001 && c <= 0x300D) || c == 0x309B ||
                   c == 0x309C) {
            // Voiced kana split into the base and the half-width mark.
            const QString parts = QString(ch).normalized(QString::NormalizationForm_D);
            const char16_t* hit = std::char_traits<char16_t>::find(
                kFullKana, std::size(kFullKana) - 1, parts[0].unicode());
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

QString ShiftKana(const QString& s, char16_t from, char16_t to, int delta) {
    QString out = s;
    for (QChar& ch : out)
        if (ch.unicode() >= from && ch.unicode() <= to) ch = QChar(ch.unicode() + delta);
    return out;
}

}  // namespace

bool TzelkScriptHost::IsByteText(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

QByteArray TzelkScriptHost::BytesOf(const QString& text) {
    return IsByteText(text) ? text.toLatin1() : EncodeCp932(text);
}

TzelkScriptHost::TzelkScriptHost(QJSEngine& engine, const TzelkScriptEngine::Io& io,
                                 const std::atomic<bool>& abort)
    : engine_(engine), io_(io), abort_(abort) {
    out_.sink = io.Stdout;
    err_.sink = io.Stderr;
}

TzelkScriptHost::~TzelkScriptHost() = default;

void TzelkScriptHost::Stream::Put(const QString& text) {
    if (!IsByteText(text)) {
        Flush();
        if (sink) sink(text);
        return;
    }
    pending += text.toLatin1();
}

void TzelkScriptHost::Stream::Flush() {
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
    if (!io_.Stdin || !io_.Stdin(text, 0, true)) return {};
    return text;
}

QString TzelkScriptHost::read(int count) {
    QString text;
    if (!io_.Stdin || !io_.Stdin(text, count, false)) return {};
    return text;
}

void TzelkScriptHost::sleep(double ms) {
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
    if (const qsizetype scheme = proxy.indexOf(u"://"); scheme >= 0) proxy = proxy.mid(scheme + 3);
    if (const qsizetype slash = proxy.indexOf(u'/'); slash >= 0) proxy.truncate(slash);
    if (!proxy.isEmpty()) {
        const qsizetype colon = proxy.lastIndexOf(u':');
        s.proxyHost = colon < 0 ? proxy : proxy.left(colon);
        const int port = colon < 0 ? 8080 : proxy.mid(colon + 1).toInt();
        s.proxyPort = port >= 1 && port <= 65535 ? port : 8080;
    }
    s.requestHeaders.clear();
    const QJSValue headers = request.property(u"headers"_s);
    for (int i = 0, n = headers.property(u"length"_s).toInt(); i < n; ++i) {
        const QJSValue pair = headers.property(i);
        s.requestHeaders.emplace_back(pair.property(0).toString(), pair.property(1).toString());
    }

    const QString method = request.property(u"method"_s).toString();
    const QString url = request.property(u"url"_s).toString();
    HttpResult r;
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
    answer.setProperty(u"body"_s, QString::fromLatin1(r.body));
    return answer;
}

QString TzelkScriptHost::convert(const QString& text, const QString& kind) {
    // Decoding kinds turn byte text into text and leave text alone;
    // encoding kinds give byte text.
    if (kind == u"toSJIS"_s) return AsText(text);
    if (kind == u"fromEUCtoSJIS"_s)
        return IsByteText(text) ? DecodeWith(text.toLatin1(), "EUC-JP-MS") : text;
    if (kind == u"fromJIStoSJIS"_s)
        return IsByteText(text) ? DecodeWith(text.toLatin1(), "ISO-2022-JP") : text;
    if (kind == u"fromUTF8toSJIS"_s)
        return IsByteText(text) ? DecodeUtf8Lenient(text.toLatin1()) : text;
    if (kind == u"toEUC"_s || kind == u"fromSJIStoEUC"_s)
        return EncodeWith(AsText(text), "EUC-JP-MS");
    if (kind == u"toJIS"_s) return EncodeWith(AsText(text), "ISO-2022-JP");
    if (kind == u"toUTF8"_s) return QString::fromLatin1(AsText(text).toUtf8());
    if (kind == u"toZenkaku"_s) return ToZenkaku(AsText(text));
    if (kind == u"toHankaku"_s) return ToHankaku(AsText(text));
    if (kind == u"toHiragana"_s) return ShiftKana(AsText(text), 0x30A1, 0x30F6, -0x60);
    if (kind == u"toKatakana"_s) return ShiftKana(AsText(text), 0x3041, 0x3096, 0x60);
    if (kind == u"base64Encode"_s) return QString::fromLatin1(BytesOf(text).toBase64());
    if (kind == u"base64Decode"_s)
        return QString::fromLatin1(QByteArray::fromBase64(text.toLatin1()));
    return text;
}

int TzelkScriptHost::sizeOf(const QString& text) {
    return IsByteText(text) ? static_cast<int>(text.size()) : Cp932Length(text);
}
