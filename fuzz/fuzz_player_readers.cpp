// The player's readers of outside input on any bytes: the playlist reader
// (bounded entries) and the relay's status page (never a crash).
#include <cstdlib>

#include "platform/VBRegExp.h"
#include "player/uChStatus.h"
#include "player/uMediaUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VBRegExp re;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList entries = ReadPlaylistEntries(bytes, QStringLiteral("http://h:7144/pls/x"));
    if (entries.size() > kMaxPlaylistEntries) std::abort();
    for (const QString& e : entries)
        (void)NormalizeMediaUrl(e);
    TChStatusFields fields;
    ParseStatus(DecodeStatusPage(bytes), fields, re);
    (void)ParseRelayUrl(QString::fromUtf8(bytes), re);
    return 0;
}
