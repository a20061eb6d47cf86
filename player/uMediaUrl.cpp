#include "player/uMediaUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <map>

#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMaxEntryLength = 4096;

QString SchemeOf(const QString& url) {
    static const QRegularExpression re(u"^([A-Za-z][A-Za-z0-9+.-]*)://"_s);
    const auto m = re.match(url);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

bool HasControlCharacter(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

QString XmlUnescape(QString s) {
    s.replace(u"&lt;"_s, u"<"_s);
    s.replace(u"&gt;"_s, u">"_s);
    s.replace(u"&quot;"_s, u"\""_s);
    s.replace(u"&apos;"_s, u"'"_s);
    s.replace(u"&amp;"_s, u"&"_s);
    return s;
}

QString Resolve(const QString& entry, const QString& base) {
    if (!SchemeOf(entry).isEmpty() || base.isEmpty()) return entry;
    if (!SchemeOf(base).isEmpty()) return QUrl(base).resolved(QUrl(entry)).toString();
    if (QDir::isAbsolutePath(entry)) return entry;
    return QFileInfo(base).dir().filePath(entry);
}

QStringList Matches(const QString& text, const QRegularExpression& re) {
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext() && out.size() < kMaxPlaylistEntries;)
        out << XmlUnescape(it.next().captured(1).trimmed());
    return out;
}

void MendSurrogates(QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            s[i] = QChar::ReplacementCharacter;
    }
}

QStringList ReadPls(const QStringList& lines) {
    static const QRegularExpression re(u"^\\s*File(\\d{1,6})\\s*=(.*)$"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    std::map<int, QString> byIndex;
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (m.hasMatch() && byIndex.size() < size_t(kMaxPlaylistEntries))
            byIndex.emplace(m.captured(1).toInt(), m.captured(2).trimmed());
    }
    QStringList out;
    for (const auto& [index, url] : byIndex)
        out << url;
    return out;
}

}  // namespace

std::optional<QString> NormalizeMediaUrl(const QString& url) {
    if (url.isEmpty() || HasControlCharacter(url)) return std::nullopt;
    const QString scheme = SchemeOf(url);
    if (scheme.isEmpty()) return QFileInfo(url).absoluteFilePath();
    if (scheme == u"file") {
        const QUrl u(url);
        if (!u.isValid() || !u.isLocalFile() || u.path().isEmpty()) return std::nullopt;
        if (!u.host().isEmpty() && u.host() != u"localhost") return std::nullopt;
        return QFileInfo(u.path()).absoluteFilePath();
    }
    static const QStringList allowed{u"http"_s, u"https"_s, u"mms"_s, u"mmsh"_s, u"rtsp"_s};
    if (!allowed.contains(scheme)) return std::nullopt;
    return url;
}

bool IsNetworkMediaUrl(const QString& url) {
    const QString scheme = SchemeOf(url);
    return !scheme.isEmpty() && scheme != u"file";
}

bool IsPlaylistUrl(const QString& url) {
    const QString scheme = SchemeOf(url);
    if (scheme != u"http" && scheme != u"https") return false;
    return QUrl(url).path().contains(u"/pls/"_s);
}

bool IsPlaylistFile(const QString& path) {
    if (!SchemeOf(path).isEmpty() && SchemeOf(path) != u"file") return false;
    static const QStringList exts{u"pls"_s, u"m3u"_s, u"m3u8"_s, u"asx"_s,
                                  u"wax"_s, u"wvx"_s, u"wpl"_s};
    return exts.contains(QFileInfo(path).suffix().toLower());
}

bool LooksLikePlaylistText(const QByteArray& head) {
    if (head.trimmed().isEmpty()) return false;
    for (const char c : head) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7f) return false;
    }
    return true;
}

QStringList ReadPlaylistEntries(const QByteArray& data, const QString& base) {
    QString text = DecodeText(data);
    // A broken UTF-16 list: its lone surrogates become U+FFFD as in any
    // other text, so an entry is written back as it was read.
    if (!QStringView(text).isValidUtf16()) MendSurrogates(text);
    const QStringList lines = SplitTextLines(text);
    QStringList entries;
    static const QRegularExpression asx(u"<(?:ref|entryref)\\s+href\\s*=\\s*\"([^\"]*)\""_s,
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression smil(u"<media\\s+src\\s*=\\s*\"([^\"]*)\""_s,
                                         QRegularExpression::CaseInsensitiveOption);
    // Only a text that starts as markup is read as markup: an M3U entry may
    // hold "<smil" or "<asx" anywhere.
    const QString head = text.left(512).trimmed().toLower();
    const bool markup = head.startsWith(u'<');
    if (head.startsWith(u"[playlist]"_s)) {
        entries = ReadPls(lines);
    } else if (markup && head.contains(u"<asx"_s)) {
        entries = Matches(text, asx);
    } else if (markup && (head.contains(u"<?wpl"_s) || head.contains(u"<smil"_s))) {
        entries = Matches(text, smil);
    } else {
        for (const QString& line : lines) {
            const QString t = line.trimmed();
            if (t.isEmpty() || t.startsWith(u'#')) continue;
            entries << t;
            if (entries.size() >= kMaxPlaylistEntries) break;
        }
    }
    QStringList out;
    // Bounded once resolved, so a list the player wrote reads back whole.
    for (const QString& e : std::as_const(entries)) {
        if (e.isEmpty()) continue;
        const QString resolved = Resolve(e, base);
        if (resolved.size() <= kMaxEntryLength) out << resolved;
    }
    return out;
}
