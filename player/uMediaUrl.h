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

// The entries of a PLS, ASX, WPL/SMIL or M3U text, in order, relative ones
// resolved against base (a URL or a file path); at most kMaxPlaylistEntries.
inline constexpr int kMaxPlaylistEntries = 1000;
QStringList ReadPlaylistEntries(const QByteArray& data, const QString& base);
