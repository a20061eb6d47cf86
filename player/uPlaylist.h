// Playlist files the player writes: WPL (by its extension) and plain M3U.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Entries holding a line break or NUL are left out of both forms.
QByteArray WplPlaylistBytes(const QStringList& entries);
QByteArray M3uPlaylistBytes(const QStringList& entries);
// WPL for a ".wpl" name (any case), else M3U; replaced atomically, false
// (the old file kept) when the write fails.
bool SavePlaylistFile(const QString& path, const QStringList& entries);
