// A web address on any bytes, as the relay filter and the opener read it:
// never a crash, and the form a URL is handed on in reads as itself again.
#include <cstdlib>

#include "core/uzelkRelay.h"
#include "platform/TextEncoding.h"
#include "platform/UrlPieces.h"

using namespace Qt::Literals::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = DecodeUtf8Lenient(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    (void)LoosestPathReading(text);
    const std::optional<WebUrl> url = ParseWebUrl(text);
    if (!url) return 0;
    const QString href = url->Href();
    const std::optional<WebUrl> again = ParseWebUrl(href);
    if (!again || again->Href() != href) std::abort();
    if (IsRelayAdminURL(text, u"localhost:7144"_s) != IsRelayAdminURL(href, u"localhost:7144"_s))
        std::abort();
    return 0;
}
