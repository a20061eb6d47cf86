// The WPL and M3U files on any bytes: bounded entries, and what was read is
// written by both writers and read back unchanged.
#include <cstdlib>

#include "player/uMediaUrl.h"
#include "player/uPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString base = QStringLiteral("/lists/in.m3u");
    const QStringList entries = ReadPlaylistEntries(bytes, base);
    if (entries.size() > kMaxPlaylistEntries) std::abort();
    QStringList written;
    for (const QString& e : entries) {
        (void)NormalizeMediaUrl(e);
        if (!e.contains(u'\r') && !e.contains(u'\n') && !e.contains(QChar(0))) written << e;
    }
    if (ReadPlaylistEntries(WplPlaylistBytes(written), base) != written) std::abort();
    if (ReadPlaylistEntries(M3uPlaylistBytes(written), base) != written) std::abort();
    return 0;
}
