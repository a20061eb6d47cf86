// What an open is (media for the engine, a list the player reads itself, or
// refused), judged in one place, and the reading of those lists: the engine
// is handed single, vetted entries only.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

#include "platform/TextToolkit.h"

// The URL to hand to the engine: http, https, mms, mmsh and rtsp URLs as they
// are but for the scheme, in lower case (any case is taken), file URLs and plain paths as absolute paths; nullopt for anything else
// (engine protocols such as fd://, edl://, av://, empty text, line breaks).
std::optional<QString> NormalizeMediaUrl(const QString& url);
bool IsNetworkMediaUrl(const QString& url);

// An answer's content type that makes it a playlist the player reads (M3U,
// PLS, ASX, WPL), whatever its parameters.
bool IsPlaylistContentType(const QString& type);
// An answer's content type that says it is media (audio, video, HLS), not a
// list: the engine reads it, whatever the URL's path says.
bool IsMediaContentType(const QString& type);
// Whether the head of an answer or file may be text at all: no NUL or other
// control character (a UTF-16 text, told by its mark, by its characters).
// Empty is text. A binary answer is no list, whatever its name or type says.
bool IsTextHead(QByteArrayView head);
inline constexpr qsizetype kTextHeadBytes = 4096;

// The lists the player reads itself.
enum class TPlaylistKind { M3u, Pls, Asx, Wpl };

// What is known of an open: its URL; then, once answered, what its answer
// (or file) showed: the content type (none for a file), its first bytes,
// whether nothing more of them will come, and its size when known.
struct TMediaFacts {
    QString url;
    bool answered = false;
    QString contentType{};
    QByteArrayView head{};
    bool ended = false;
    qint64 size = -1;
};

struct TMediaVerdict {
    enum Kind {
        Media,    // the engine plays url
        Look,     // its answer (or file) tells: fetch or read its head first
        List,     // a list of kind list, read by the player
        Refused,  // never played; status is the status line's text
    };
    Kind kind = Refused;
    QString url;           // as the engine or the reader takes it
    bool network = false;  // from the network: a list of it names network entries only
    TPlaylistKind list = TPlaylistKind::M3u;
    qint64 size = -1;  // of the answer or file, when known
    QString status;
    bool operator==(const TMediaVerdict&) const = default;
};

// The one judgement of an open. By the URL: a kind never played is refused,
// mms, mmsh and rtsp are media, and so is an http(s) URL named as a media
// file (.flv, .wmv, .mp4, ...); an HLS .m3u8 there is refused; anything else
// is looked at. By the answer: bytes that are no text are media, whatever
// the name or type says; a text that reads as a list ("#EXTM3U",
// "[playlist]", "<asx", "<?wpl", "<smil") is one whatever its type says, HLS
// ("#EXT-X-" lines) is refused; other text is a list when its content type
// or its name says so (a relay's /pls/, a list's extension; a local file's
// text always), media when its type is audio or video, else refused. A list
// over kMaxPlaylistBytes is refused. Look again while the head is too short
// to tell.
TMediaVerdict JudgeMedia(const TMediaFacts& facts);

// One entry of a playlist and what the list tells of it.
struct TPlaylistItem {
    QString Url;
    QString Title{};   // empty when the list gives none
    QString Length{};  // seconds as the list gives them ("215", "-1"); empty for none
    bool operator==(const TPlaylistItem&) const = default;
};
QList<TPlaylistItem> PlaylistItemsOf(const QStringList& urls);
QStringList PlaylistUrlsOf(const QList<TPlaylistItem>& items);

inline constexpr int kMaxPlaylistEntries = 10000;
inline constexpr qsizetype kMaxPlaylistBytes = 16 * 1024 * 1024;

struct TPlaylist {
    QList<TPlaylistItem> Items;
    bool Cut = false;  // it held more than kMaxPlaylistEntries: the rest is left out
};

// The entries of a PLS, ASX, WPL/SMIL or M3U text, in order, relative ones
// resolved against base (a URL or a file path); at most kMaxPlaylistEntries.
// An M3U may come with or without "#EXTM3U", in UTF-8 or CP932; the titles
// are those of an M3U's "#EXTINF" and a PLS's TitleN and LengthN. Without a
// kind, the text's own start tells it.
TPlaylist ReadPlaylist(const QByteArray& data, const QString& base, TPlaylistKind kind);
TPlaylist ReadPlaylist(const QByteArray& data, const QString& base);
QStringList ReadPlaylistEntries(const QByteArray& data, const QString& base);
