// What may reach the media engine, and the playlists the player reads itself:
// the engine is handed single, vetted entries only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The URL to hand to the engine: http, https, mms, mmsh and rtsp URLs as they
// are, file URLs and plain paths as absolute paths; nullopt for anything else
// (engine protocols such as fd://, edl://, av://, empty text, line breaks).
std::optional<QString> NormalizeMediaUrl(const QString& url);
bool IsNetworkMediaUrl(const QString& url);

// An http(s) URL whose answer is a playlist to read first (a relay's /pls/).
bool IsPlaylistUrl(const QString& url);
// A local file that is a playlist by its extension.
bool IsPlaylistFile(const QString& path);
// Whether the head of a file of any other extension is a playlist's text
// (printable text, as a list saved under another name is): no media file is.
bool LooksLikePlaylistText(const QByteArray& head);

// The entries of a PLS, ASX, WPL/SMIL or M3U text, in order, relative ones
// resolved against base (a URL or a file path); at most kMaxPlaylistEntries.
// An M3U may come with or without "#EXTM3U", in UTF-8 or CP932.
inline constexpr int kMaxPlaylistEntries = 10000;
inline constexpr qsizetype kMaxPlaylistBytes = 16 * 1024 * 1024;
QStringList ReadPlaylistEntries(const QByteArray& data, const QString& base);
