/*
 * Judges what a URL or file is and reads playlists. JudgeMedia normalizes the URL, then chooses
 * Media, List (with a kind), Look (more data needed) or a refusal with status text. It goes by
 * scheme, extension, whether an answer came, the first bytes and the content type. ReadPlaylist
 * decodes the bytes and reads them as PLS, M3U, or ASX and WPL/SMIL matches, capping the entry
 * count. It then resolves relative entries against the base and drops overlong ones.
 */
#include "player/uMediaUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <map>

#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Entries longer than this, once resolved, are dropped.
constexpr int kMaxEntryLength = 4096;

// The lists the player reads itself, by their extension; a local .m3u8 too.
const QStringList kPlaylistExtensions{u"pls"_s, u"m3u"_s, u"asx"_s, u"wax"_s, u"wvx"_s, u"wpl"_s};

// A network URL whose name says media goes to the engine unlooked, as a
// relay's /stream/ID.flv does (.asf, which may name an ASX list, is looked at).
const QStringList kMediaExtensions{u"flv"_s,  u"wmv"_s, u"wma"_s, u"mp4"_s, u"m4a"_s, u"m4v"_s,
                                   u"mp3"_s,  u"aac"_s, u"ogg"_s, u"oga"_s, u"ogv"_s, u"opus"_s,
                                   u"webm"_s, u"mkv"_s, u"mka"_s, u"ts"_s,  u"avi"_s, u"mpg"_s,
                                   u"mpeg"_s, u"mov"_s, u"wav"_s, u"flac"_s};

// An HLS list (a line beginning "#EXT-X-"), which the player does not play.
bool IsHlsPlaylist(QByteArrayView data) {
    // An occurrence counts only at a line start, after optional spaces or tabs. "x#EXT-X-" does
    // not count, and "\n  #EXT-X-" does. The search goes on from at + 1.
    for (qsizetype at = data.indexOf("#EXT-X-"); at >= 0; at = data.indexOf("#EXT-X-", at + 1)) {
        qsizetype i = at;
        while (i > 0 && (data[i - 1] == ' ' || data[i - 1] == '\t'))
            --i;
        if (i == 0 || data[i - 1] == '\n' || data[i - 1] == '\r') return true;
    }
    return false;
}

// What a text's start says it is: a kind, none, or not yet told (more of it
// is needed). Only a text that starts as markup is read as markup: an M3U
// entry may hold "<smil" or "<asx" anywhere.
enum class Sign { Undecided, None, M3u, Pls, Asx, Wpl };
constexpr qsizetype kSignChars = 512;

// Leading blanks and byte-order marks are skipped, and at most 512 lower-cased characters are
// examined. The head is complete once the text has ended or 512 characters follow the blanks.
Sign SignOf(QStringView text, bool ended) {
    qsizetype i = 0;
    while (i < text.size() && (text[i].isSpace() || text[i] == QChar::ByteOrderMark))
        ++i;
    const QString head = text.sliced(i).left(kSignChars).toString().toLower();
    const bool complete = ended || text.size() - i >= kSignChars;
    for (const auto& [start, sign] :
         {std::pair{u"#extm3u"_s, Sign::M3u}, std::pair{u"[playlist]"_s, Sign::Pls}}) {
        if (head.startsWith(start)) return sign;
        // An incomplete head that is still a prefix of a marker, such as "#ext", may yet become
        // "#extm3u". It stays Undecided, and so does an empty head.
        if (!complete && start.startsWith(head)) return Sign::Undecided;
    }
    if (!head.startsWith(u'<')) return Sign::None;
    if (head.contains(u"<asx"_s)) return Sign::Asx;
    if (head.contains(u"<?wpl"_s) || head.contains(u"<smil"_s)) return Sign::Wpl;
    return complete ? Sign::None : Sign::Undecided;
}

// None and Undecided fall back to M3u along with M3u itself.
TPlaylistKind KindOf(Sign sign) {
    switch (sign) {
        case Sign::Pls:
            return TPlaylistKind::Pls;
        case Sign::Asx:
            return TPlaylistKind::Asx;
        case Sign::Wpl:
            return TPlaylistKind::Wpl;
        default:
            return TPlaylistKind::M3u;
    }
}

TMediaVerdict Refusal(const QString& status) {
    TMediaVerdict v;
    v.status = status;
    return v;
}

// C0 controls and DEL, so tabs, CR and LF also refuse a URL.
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
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" rather than "<".
    s.replace(u"&amp;"_s, u"&"_s);
    return s;
}

// Relative entries against a list's URL or file, the base read once.
class Resolver {
public:
    // The base is parsed as a URL only when it has a scheme; otherwise it is a file path.
    explicit Resolver(const QString& base)
        : base_(base), url_(UrlScheme(base).isEmpty() ? QUrl() : QUrl(base)) {}
    QString operator()(const QString& entry) const {
        if (!UrlScheme(entry).isEmpty() || base_.isEmpty()) return entry;
        if (!url_.isEmpty()) return url_.resolved(QUrl(entry)).toString();
        if (QDir::isAbsolutePath(entry)) return entry;
        return QFileInfo(base_).dir().filePath(entry);
    }

private:
    QString base_;
    QUrl url_;
};

QList<TPlaylistItem> Matches(const QString& text, const QRegularExpression& re, bool& cut) {
    QList<TPlaylistItem> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QString src = it.next().captured(1);
        // The check runs on the match past the limit, so a list of exactly kMaxPlaylistEntries is
        // not marked cut.
        if (out.size() >= kMaxPlaylistEntries) {
            cut = true;
            break;
        }
        out << TPlaylistItem{XmlUnescape(src.trimmed())};
    }
    return out;
}

// Seconds as a list writes them: "215", "-1", "215.5".
bool IsLength(const QString& s) {
    // Up to nine integer digits and six decimals; "1e3" and "" fail.
    static const QRegularExpression re(u"^-?\\d{1,9}(?:\\.\\d{1,6})?$"_s);
    return re.match(s).hasMatch();
}

// The part after "#EXTINF:": the length, attributes (not kept), a comma
// outside quotes, the title.
TPlaylistItem ExtInf(QStringView info) {
    TPlaylistItem item;
    bool quoted = false;
    qsizetype comma = -1;
    // In `-1 tvg-name="a,b",Title` the quoted comma is skipped, so the title is "Title" and the
    // length "-1".
    for (qsizetype i = 0; i < info.size() && comma < 0; ++i) {
        if (info[i] == u'"') quoted = !quoted;
        if (info[i] == u',' && !quoted) comma = i;
    }
    if (comma >= 0) item.Title = info.mid(comma + 1).trimmed().toString();
    const QStringView head = comma >= 0 ? info.left(comma) : info;
    // The length is the first space-separated word before the comma.
    const QString length = head.trimmed().toString().section(u' ', 0, 0);
    if (IsLength(length)) item.Length = length;
    return item;
}

// Valid pairs are stepped over; each lone half becomes U+FFFD.
void MendSurrogates(QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            s[i] = QChar::ReplacementCharacter;
    }
}

// Calls fn with each line of text (at CR LF, CR or LF) as a view into it,
// until fn returns false: a list of a million short lines costs no copies.
template <typename Fn>
void ForEachLine(QStringView text, Fn fn) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        if (!fn(text.sliced(start, i - start))) return;
        // CR LF counts as one break, so "a\r\nb" gives "a" and "b" with no empty line between.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // A last line without a terminator is still delivered. A trailing break adds no empty line.
    if (start < n) fn(text.sliced(start));
}

bool IsAsciiSpace(QChar c) {
    // Tab, LF, VT, FF and CR lie between '\t' and '\r'.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

enum class PlsKey { None, File, Title, Length };

// "FileN=value", "TitleN=value", "LengthN=value": the key in any case, N of
// one to six digits, blanks before the key and the "=".
PlsKey PlsLine(QStringView line, int& index, QStringView& value) {
    qsizetype i = 0;
    while (i < line.size() && IsAsciiSpace(line[i]))
        ++i;
    line = line.sliced(i);
    static constexpr std::pair<QStringView, PlsKey> keys[] = {
        {u"file", PlsKey::File}, {u"title", PlsKey::Title}, {u"length", PlsKey::Length}};
    for (const auto& [name, key] : keys) {
        if (!line.startsWith(name, Qt::CaseInsensitive)) continue;
        qsizetype at = name.size(), digits = 0;
        index = 0;
        // A seventh digit is read so that the check below can reject it: "File1234567=" gives
        // None, which also keeps index within an int.
        while (at < line.size() && line[at] >= u'0' && line[at] <= u'9' && digits < 7) {
            index = index * 10 + (line[at].unicode() - u'0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 6) return PlsKey::None;
        while (at < line.size() && IsAsciiSpace(line[at]))
            ++at;
        if (at >= line.size() || line[at] != u'=') return PlsKey::None;
        value = line.sliced(at + 1).trimmed();
        return key;
    }
    return PlsKey::None;
}

QList<TPlaylistItem> ReadPls(QStringView text, bool& cut) {
    std::map<int, TPlaylistItem> byIndex;
    std::map<int, QString> titles, lengths;
    ForEachLine(text, [&](QStringView line) {
        int index = 0;
        QStringView value;
        const PlsKey key = PlsLine(line, index, value);
        if (key == PlsKey::File) {
            // The first FileN wins for a repeated N. The map orders entries by N, so File2 written
            // before File1 still lists 1 first.
            if (byIndex.count(index)) return true;
            // Past the limit, cut is set but reading goes on; titles and lengths are capped
            // without marking cut.
            if (byIndex.size() >= size_t(kMaxPlaylistEntries))
                cut = true;
            else
                byIndex.emplace(index, TPlaylistItem{value.toString()});
        } else if (key != PlsKey::None) {
            auto& into = key == PlsKey::Title ? titles : lengths;
            if (into.size() < size_t(kMaxPlaylistEntries)) into.emplace(index, value.toString());
        }
        return true;
    });
    QList<TPlaylistItem> out;
    for (auto& [index, item] : byIndex) {
        if (const auto t = titles.find(index); t != titles.end()) item.Title = t->second;
        // A length that is no number of seconds is left out.
        if (const auto l = lengths.find(index); l != lengths.end() && IsLength(l->second))
            item.Length = l->second;
        out << item;
    }
    return out;
}

QList<TPlaylistItem> ReadM3u(QStringView text, bool& cut) {
    QList<TPlaylistItem> entries;
    TPlaylistItem next;
    ForEachLine(text, [&](QStringView line) {
        const QStringView t = line.trimmed();
        if (t.isEmpty()) return true;
        if (t.startsWith(u"#EXTINF:", Qt::CaseInsensitive)) {
            // The #EXTINF data waits for the next URL line; std::exchange resets it so it never
            // reaches a later entry.
            next = ExtInf(t.sliced(8));
            return true;
        }
        if (t.startsWith(u'#')) return true;
        if (entries.size() >= kMaxPlaylistEntries) {
            cut = true;
            // Reading stops at the limit.
            return false;
        }
        next.Url = t.toString();
        entries << std::exchange(next, {});
        return true;
    });
    return entries;
}

}  // namespace

std::optional<QString> NormalizeMediaUrl(const QString& url) {
    // Empty URLs and URLs with control characters are refused.
    if (url.isEmpty() || HasControlCharacter(url)) return std::nullopt;
    const QString scheme = UrlScheme(url);
    // A scheme-less name is a local path, made absolute against the working directory.
    if (scheme.isEmpty()) return QFileInfo(url).absoluteFilePath();
    if (scheme == u"file") {
        const QUrl u(url);
        if (!u.isValid() || !u.isLocalFile() || u.path().isEmpty()) return std::nullopt;
        if (!u.host().isEmpty() && u.host() != u"localhost") return std::nullopt;
        return QFileInfo(u.path()).absoluteFilePath();
    }
    static const QStringList allowed{u"http"_s, u"https"_s, u"mms"_s, u"mmsh"_s, u"rtsp"_s};
    // Any other scheme is refused.
    if (!allowed.contains(scheme)) return std::nullopt;
    // The engine knows its protocols in lower case only.
    return url.startsWith(scheme) ? url : scheme + url.mid(scheme.size());
}

bool IsNetworkMediaUrl(const QString& url) {
    const QString scheme = UrlScheme(url);
    return !scheme.isEmpty() && scheme != u"file";
}

bool IsPlaylistContentType(const QString& type) {
    static const QStringList types{
        u"audio/x-mpegurl"_s,     u"audio/mpegurl"_s,  u"application/x-mpegurl"_s,
        u"application/mpegurl"_s, u"audio/x-scpls"_s,  u"audio/scpls"_s,
        u"video/x-ms-asf"_s,      u"video/x-ms-asx"_s, u"video/x-ms-wvx"_s,
        u"video/x-ms-wax"_s,      u"audio/x-ms-wax"_s, u"application/vnd.ms-wpl"_s,
    };
    // Parameters and case are dropped: "Audio/X-MpegURL; charset=utf-8" matches.
    return types.contains(type.section(u';', 0, 0).trimmed().toLower());
}

bool IsMediaContentType(const QString& type) {
    const QString t = type.section(u';', 0, 0).trimmed().toLower();
    // Playlist types are ruled out first, so "video/x-ms-asf" is not media. The HLS type counts as
    // media here.
    if (IsPlaylistContentType(t)) return false;
    return t.startsWith(u"video/"_s) || t.startsWith(u"audio/"_s) ||
           t == u"application/vnd.apple.mpegurl"_s || t == u"application/ogg"_s;
}

bool IsTextHead(QByteArrayView head) {
    const auto control = [](char16_t c) {
        return (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0x7f;
    };
    // Each byte is widened unsigned, so bytes of 0x80 and above never count as controls.
    const auto byte = [&](qsizetype i) { return char16_t(static_cast<unsigned char>(head[i])); };
    // A UTF-16 text is told by its mark; its NULs are halves of characters.
    const bool le = head.startsWith("\xFF\xFE"), be = head.startsWith("\xFE\xFF");
    if (le || be) {
        // Character pairs from offset 2 are put together in the mark's byte order; an odd last
        // byte is not examined.
        for (qsizetype i = 2; i + 1 < head.size(); i += 2)
            if (control(le ? char16_t(byte(i) | byte(i + 1) << 8)
                           : char16_t(byte(i) << 8 | byte(i + 1))))
                return false;
        return true;
    }
    for (qsizetype i = 0; i < head.size(); ++i)
        if (control(byte(i))) return false;
    return true;
}

TMediaVerdict JudgeMedia(const TMediaFacts& facts) {
    const auto normal = NormalizeMediaUrl(facts.url);
    if (!normal) return Refusal(u"開くことのできない URL です: "_s + facts.url);
    TMediaVerdict v;
    v.url = *normal;
    v.size = facts.size;
    const QString scheme = UrlScheme(v.url);
    v.network = !scheme.isEmpty();
    const bool http = scheme == u"http" || scheme == u"https";
    const QString unsupported = u"エラー: 対応していない形式です"_s;
    // Network schemes other than HTTP(S), such as rtsp or mms, go to the engine as they are.
    if (v.network && !http) {
        v.kind = TMediaVerdict::Media;
        return v;
    }
    // The name: a file's path, or a URL's path without its query.
    const QString path = v.network ? QUrl(v.url).path() : v.url;
    const QString ext = QFileInfo(path).suffix().toLower();
    if (http && ext == u"m3u8") return Refusal(unsupported);
    // Before any answer, a known media extension goes to the engine without being fetched.
    if (http && !facts.answered && kMediaExtensions.contains(ext)) {
        v.kind = TMediaVerdict::Media;
        return v;
    }
    const bool listName = kPlaylistExtensions.contains(ext) || (!v.network && ext == u"m3u8") ||
                          (v.network && path.contains(u"/pls/"_s));
    // Without an answer, only the name is known, so the head is asked for.
    if (!facts.answered) {
        v.kind = TMediaVerdict::Look;
        return v;
    }
    // Only the first kTextHeadBytes are judged; any more is ignored.
    const QByteArrayView head = facts.head.first(std::min(facts.head.size(), kTextHeadBytes));
    const bool complete = facts.ended || facts.head.size() >= kTextHeadBytes;
    // A list above kMaxPlaylistBytes is refused, with its size kept in the verdict.
    const auto list = [&](TPlaylistKind kind) {
        if (facts.size > kMaxPlaylistBytes) {
            v.kind = TMediaVerdict::Refused;
            v.status = u"エラー: プレイリストが大きすぎます"_s;
            return v;  // refused, with its size
        }
        v.kind = TMediaVerdict::List;
        v.list = kind;
        return v;
    };
    // A head holding control bytes is taken as media.
    if (!IsTextHead(head)) {
        v.kind = TMediaVerdict::Media;
        return v;
    }
    if (IsHlsPlaylist(head)) return Refusal(unsupported);
    const Sign sign = SignOf(DecodeText(head.toByteArray()), complete);
    if (sign == Sign::Undecided) {
        v.kind = TMediaVerdict::Look;
        return v;
    }
    // The text's own sign wins over the content type, so "[playlist]" served as audio/mpeg is read
    // as PLS.
    if (sign != Sign::None) return list(KindOf(sign));
    const QString type = facts.contentType;
    if (IsMediaContentType(type)) {
        v.kind = TMediaVerdict::Media;
        return v;
    }
    // With no sign, a playlist type or a list-like name falls back to M3U.
    if (IsPlaylistContentType(type) || listName) return list(TPlaylistKind::M3u);
    if (!v.network) {
        // A list saved under another name; an empty file is the engine's.
        if (head.trimmed().isEmpty()) {
            v.kind = TMediaVerdict::Media;
            return v;
        }
        return list(TPlaylistKind::M3u);
    }
    // Network text with no sign stays Look until the head is complete, then is refused.
    if (!complete) {
        v.kind = TMediaVerdict::Look;
        return v;
    }
    return Refusal(unsupported);
}

QList<TPlaylistItem> PlaylistItemsOf(const QStringList& urls) {
    QList<TPlaylistItem> items;
    for (const QString& url : urls)
        items << TPlaylistItem{url};
    return items;
}

QStringList PlaylistUrlsOf(const QList<TPlaylistItem>& items) {
    QStringList urls;
    for (const TPlaylistItem& item : items)
        urls << item.Url;
    return urls;
}

QStringList ReadPlaylistEntries(const QByteArray& data, const QString& base) {
    return PlaylistUrlsOf(ReadPlaylist(data, base).Items);
}

TPlaylist ReadPlaylist(const QByteArray& data, const QString& base) {
    // The kind comes from the first kTextHeadBytes, taken as ended, so Undecided cannot occur;
    // unknown text falls back to M3U.
    return ReadPlaylist(data, base, KindOf(SignOf(DecodeText(data.left(kTextHeadBytes)), true)));
}

TPlaylist ReadPlaylist(const QByteArray& data, const QString& base, TPlaylistKind kind) {
    QString text = DecodeText(data);
    // A broken UTF-16 list: its lone surrogates become U+FFFD as in any
    // other text, so an entry is written back as it was read.
    if (!QStringView(text).isValidUtf16()) MendSurrogates(text);
    QList<TPlaylistItem> entries;
    bool cut = false;
    static const QRegularExpression asx(u"<(?:ref|entryref)\\s+href\\s*=\\s*\"([^\"]*)\""_s,
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression smil(u"<media\\s+src\\s*=\\s*\"([^\"]*)\""_s,
                                         QRegularExpression::CaseInsensitiveOption);
    switch (kind) {
        case TPlaylistKind::Pls:
            entries = ReadPls(text, cut);
            break;
        case TPlaylistKind::Asx:
            entries = Matches(text, asx, cut);
            break;
        case TPlaylistKind::Wpl:
            entries = Matches(text, smil, cut);
            break;
        case TPlaylistKind::M3u:
            entries = ReadM3u(text, cut);
            break;
    }
    text = QString();  // the entries are copies: the text goes before they are resolved
    TPlaylist out;
    out.Cut = cut;
    // Bounded once resolved, so a list the player wrote reads back whole.
    const Resolver resolve(base);
    for (TPlaylistItem& e : entries) {
        // Empty entries, such as "File1=", are skipped.
        if (e.Url.isEmpty()) continue;
        e.Url = resolve(e.Url);
        if (e.Url.size() <= kMaxEntryLength) out.Items << std::move(e);
    }
    return out;
}
