// What may reach the media engine, and the playlists the player reads itself:
// the engine is handed single, vetted entries only.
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

// An http(s) URL whose answer is a playlist to read first: a relay's /pls/,
// or a path with a playlist's extension (an HLS .m3u8 is the engine's).
bool IsPlaylistUrl(const QString& url);
// An answer's content type that makes it a playlist the player reads (M3U,
// PLS, ASX, WPL), whatever its parameters.
bool IsPlaylistContentType(const QString& type);
// An answer's content type that says it is media (audio, video, HLS), not a
// list: the engine reads it, whatever the URL's path says.
bool IsMediaContentType(const QString& type);
// An HLS list (a line beginning "#EXT-X-"): the engine plays it, not the player.
bool IsHlsPlaylist(const QByteArray& data);
// A local file that is a playlist by its extension.
bool IsPlaylistFile(const QString& path);
// Whether the head of a file of any other extension is a playlist's text
// (printable text, as a list saved under another name is): no media file is.
bool LooksLikePlaylistText(const QByteArray& head);
// Whether the head of an answer or file may be text at all: no NUL or other
// control character (a UTF-16 text, told by its mark, by its characters).
// Empty is text. A binary answer is no list, whatever its name or type says.
bool IsTextHead(QByteArrayView head);
inline constexpr qsizetype kTextHeadBytes = 4096;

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
    bool TooLarge = false;  // it is larger than kMaxPlaylistBytes: nothing was read
};

// The entries of a PLS, ASX, WPL/SMIL or M3U text, in order, relative ones
// resolved against base (a URL or a file path); at most kMaxPlaylistEntries.
// An M3U may come with or without "#EXTM3U", in UTF-8 or CP932; the titles
// are those of an M3U's "#EXTINF" and a PLS's TitleN and LengthN.
TPlaylist ReadPlaylist(const QByteArray& data, const QString& base);
QStringList ReadPlaylistEntries(const QByteArray& data, const QString& base);
