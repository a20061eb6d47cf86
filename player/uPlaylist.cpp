/*
 * Builds the bytes of the two playlist forms the player writes, saves them whole by the path's
 * extension, and judges and reads local files that may be lists. Reading a file of unknown kind
 * goes through JudgeMediaFile first: only a List verdict leads on to ReadPlaylistFile with the
 * verdict's URL and kind, so a file is never read as a list without its head having been looked
 * at.
 */
#include "player/uPlaylist.h"

#include <QFile>
#include <QFileInfo>

#include "platform/WholeFile.h"
#include "player/uMediaUrl.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Both writers skip an entry holding CR, LF or NUL, since each entry is written as one line of
// text.
bool Writable(const QString& e) {
    return !e.contains(u'\r') && !e.contains(u'\n') && !e.contains(QChar(0));
}

}  // namespace

QByteArray WplPlaylistBytes(const QStringList& entries) {
    QString text = u"<?wpl version=\"1.0\"?>\r\n<smil>\r\n    <body>\r\n        <seq>\r\n"_s;
    for (const QString& e : entries) {
        if (!Writable(e)) continue;
        QString src = e;
        // The ampersand goes first so the entities added after it are not escaped again: "a<b"
        // becomes "a&lt;b", not "a&amp;lt;b".
        src.replace(u'&', u"&amp;"_s)
            .replace(u'<', u"&lt;"_s)
            .replace(u'>', u"&gt;"_s)
            .replace(u'"', u"&quot;"_s);
        text += u"            <media src=\""_s + src + u"\"/>\r\n"_s;
    }
    text += u"        </seq>\r\n    </body>\r\n</smil>\r\n"_s;
    // The UTF-8 byte order mark leads the WPL text.
    return "\xEF\xBB\xBF" + text.toUtf8();
}

QByteArray M3uPlaylistBytes(const QList<TPlaylistItem>& items) {
    QByteArray out;
    bool extended = false;
    for (const TPlaylistItem& e : items) {
        if (!Writable(e.Url)) continue;
        const QString title = Writable(e.Title) ? e.Title : QString();
        if (!title.isEmpty() || !e.Length.isEmpty()) {
            extended = true;
            // A missing length is written as -1 and a missing title as empty: an item with title
            // "X" and no length gives "#EXTINF:-1,X".
            out += "#EXTINF:" + (e.Length.isEmpty() ? u"-1"_s : e.Length).toUtf8() + ',' +
                   title.toUtf8() + "\r\n";
        }
        out += e.Url.toUtf8() + "\r\n";
    }
    // The "#EXTM3U" header is written only when at least one "#EXTINF" line was; otherwise the
    // list stays in the plain form.
    return extended ? "#EXTM3U\r\n" + out : out;
}

std::optional<QString> SavePlaylistFile(const QString& path, const QList<TPlaylistItem>& items) {
    const bool wpl = QFileInfo(path).suffix().compare(u"wpl"_s, Qt::CaseInsensitive) == 0;
    return SaveWholeFile(path,
                         wpl ? WplPlaylistBytes(PlaylistUrlsOf(items)) : M3uPlaylistBytes(items));
}

TMediaVerdict JudgeMediaFile(const QString& path) {
    // All a file's head is there at once.
    TMediaFacts facts{path, true};
    // A file's head is complete at once, so JudgeMedia never has to answer Look for it.
    facts.ended = true;
    const QString file = NormalizeMediaUrl(path).value_or(QString());
    QFile f(file);
    QByteArray head;
    // A path that does not normalize, is no regular file or cannot be opened leaves head empty and
    // size at -1, and JudgeMedia then goes by the name alone; peek reads without moving the
    // position.
    if (!file.isEmpty() && QFileInfo(file).isFile() && f.open(QIODevice::ReadOnly)) {
        head = f.peek(kTextHeadBytes);
        facts.head = head;
        facts.size = f.size();
    }
    return JudgeMedia(facts);
}

TPlaylist ReadPlaylistFile(const QString& path, TPlaylistKind kind) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return {};
    return ReadPlaylist(f.read(kMaxPlaylistBytes), path, kind);
}

std::optional<TPlaylist> ReadPlaylistFile(const QString& path) {
    const TMediaVerdict v = JudgeMediaFile(path);
    if (v.kind == TMediaVerdict::List) return ReadPlaylistFile(v.url, v.list);
    // A refused file bigger than kMaxPlaylistBytes gives a playlist with no entries instead of
    // nullopt.
    if (v.kind == TMediaVerdict::Refused && v.size > kMaxPlaylistBytes) return TPlaylist();
    return std::nullopt;
}
