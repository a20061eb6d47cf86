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

// What a local file is (JudgeMedia), by its name and its first bytes; only a
// regular file is looked into: a pipe or device would block or never end.
TMediaVerdict JudgeMediaFile(const QString& path);
// The entries of a local list file of that kind, relative ones against its
// folder, from at most its first kMaxPlaylistBytes; none when it cannot be read.
TPlaylist ReadPlaylistFile(const QString& path, TPlaylistKind kind);
// Both: nullopt for a file that is no list; no entries for one too large.
std::optional<TPlaylist> ReadPlaylistFile(const QString& path);
// More than a frame's reading: the player reads such a list on its fetch worker.
inline constexpr qint64 kReadAtOnceBytes = 1024 * 1024;
