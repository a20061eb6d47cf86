// The WPL and M3U files on any bytes: bounded entries, and what was read is
// written by both writers and read back unchanged, an M3U with its titles.
#include <cstdlib>

#include "player/uMediaUrl.h"
#include "player/uPlaylist.h"

namespace {

bool Writable(const QString& s) {
    return !s.contains(u'\r') && !s.contains(u'\n') && !s.contains(QChar(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString base = QStringLiteral("/lists/in.m3u");
    const TPlaylist list = ReadPlaylist(bytes, base);
    if (list.Items.size() > kMaxPlaylistEntries) std::abort();
    QList<TPlaylistItem> written;
    for (TPlaylistItem e : list.Items) {
        (void)NormalizeMediaUrl(e.Url);
        if (!Writable(e.Url)) continue;
        if (!Writable(e.Title)) e.Title.clear();
        written << e;
    }
    const QStringList urls = PlaylistUrlsOf(written);
    if (ReadPlaylistEntries(WplPlaylistBytes(urls), base) != urls) std::abort();
    QList<TPlaylistItem> back = ReadPlaylist(M3uPlaylistBytes(written), base).Items;
    for (qsizetype i = 0; i < written.size() && i < back.size(); ++i)
        if ((!written[i].Title.isEmpty() || !written[i].Length.isEmpty()) &&
            written[i].Length.isEmpty())
            back[i].Length.clear();  // written as the unknown "-1"
    if (back != written) std::abort();
    return 0;
}
