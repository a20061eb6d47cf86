// The local relay's status answer on any bytes: never a crash, and every
// entry taken has an id.
#include <cstdlib>

#include "core/uzelkNet.h"
#include "platform/TextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VBRegExp re;
    static TzelkChList list;
    QString text = DecodeUtf8Lenient(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    text.remove(u'\r');
    text.remove(u'\n');
    TzelkNet::ParseRelayStatus(text, re, list);
    for (const TzelkChItem* c : list.Items())
        if (c->Hash.isEmpty()) std::abort();
    return 0;
}
