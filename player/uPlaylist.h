// Playlist files: the WPL (by its extension) and plain M3U forms the player
// writes, and the files it reads.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "player/uMediaUrl.h"

// Entries holding a line break or NUL are left out of both forms. An M3U
// keeps the items' titles and lengths in the extended form ("#EXTM3U" and
// an "#EXTINF" line before each such entry); a list without any is plain.
QByteArray WplPlaylistBytes(const QStringList& entries);
QByteArray M3uPlaylistBytes(const QList<TPlaylistItem>& items);
// WPL for a ".wpl" name (any case), else M3U; replaced whole. On failure the
// old file is kept and the result is the system's reason.
[[nodiscard]] std::optional<QString> SavePlaylistFile(const QString& path,
                                                      const QList<TPlaylistItem>& items);

// The entries of a local playlist file, relative ones against its folder: a
// file with a playlist's extension, or any other whose head is playlist text
// (a list saved as list.txt). nullopt for a media file; no entries for a list
// that cannot be read or is larger than kMaxPlaylistBytes.
std::optional<TPlaylist> ReadPlaylistFile(const QString& path);
// A local list larger than a frame's reading (1 MB), by the same judgement:
// the player reads it on its fetch worker.
bool IsLargePlaylistFile(const QString& path);
