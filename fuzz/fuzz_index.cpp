// Arbitrary bytes as a directory's index body: both decodings, the line
// split, the parse with its filter and the favourite rules over the result.
// The first byte picks the directory's settings.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/uzelkCommon.h"
#include "core/uzelkNet.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Any broken promise ends the process, and the fuzzer reports the input that caused it.
void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsAsciiAlnum(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// What the parser may leave of an id or a tip: kept characters and %XX.
bool OnlyAllowed(QStringView s, QStringView extra) {
    // A '%' passes only with two hex digits after it, which the loop then steps over; a '%' in
    // either of the last two places fails.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (IsAsciiAlnum(c) || extra.contains(c)) continue;
        if (c != u'%' || i + 2 >= s.size() || !std::isxdigit(s[i + 1].toLatin1()) ||
            !std::isxdigit(s[i + 2].toLatin1()))
            return false;
        i += 2;
    }
    return true;
}

// The stream address must be the prefix, then an id of letters, digits and %XX, then optionally
// "?tip=" (5 characters) and a tip that may also hold '.', '-', ':', '[' and ']'.
void CheckStreamUrl(const TzelkChItem& ch, const QString& prefix) {
    Check(ch.StreamURL.startsWith(prefix));
    QStringView rest = QStringView(ch.StreamURL).mid(prefix.size());
    const qsizetype q = rest.indexOf(u"?tip=");
    const QStringView id = q < 0 ? rest : rest.left(q);
    Check(OnlyAllowed(id, u""));
    if (q >= 0) Check(OnlyAllowed(rest.mid(q + 5), u".-:[]"));
}

void MakeRules(TzelkFavoriteList& rules) {
    // Rules not limited to the name also look at the comment, contact URL, listeners and bitrate;
    // the list mixes plain words and patterns.
    auto add = [&rules](const QString& word, bool regExp, bool name, bool description) {
        auto r = std::make_unique<TzelkFavoriteItem>();
        r->Word = word;
        r->RegExp = regExp;
        r->Enabled = true;
        r->Channel = name;
        r->Description = description;
        r->Comment = r->ContactURL = r->Listeners = r->Bitrate = !name;
        r->ColorEnabled = true;
        r->FileName = word;
        rules.Add(std::move(r));
    };
    add(u"テスト"_s, false, true, false);
    add(u"&"_s, false, true, true);
    add(u"^(a|b)+c$"_s, true, true, false);
    add(u"(\\d+),-?\\d"_s, true, false, false);
    add(u"[ぁ-ん]{2}"_s, true, false, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The flags byte is needed; the body may be empty.
    if (size < 1) return 0;
    static VBRegExp matcher;
    static TzelkFavoriteList rules;
    // The rules live across runs and are built only on the first run, while the list is still
    // empty.
    if (rules.GetCount() == 0) MakeRules(rules);
    static const QString kBitrates[] = {u"*"_s, u"56,128"_s, u"0,*"_s, u",128"_s};
    static const QString kTypes[] = {u"wmv|raw"_s, u""_s, u"^(wmv|flv)$"_s, u"."_s};

    // Bit 0 drops the host, bit 1 sets ChatURLFix, bits 2–3 pick the bitrate filter and bits 4–5
    // the type filter; e.g. 0x25 has no host, "56,128" and "^(wmv|flv)$".
    const std::uint8_t flags = data[0];
    const QByteArray body(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    TzelkYpItem yp;
    yp.Url = u"http://yp.example/"_s;
    yp.Host = (flags & 1) ? QString() : u"localhost:7144"_s;
    yp.ChatURLFix = flags & 2;
    yp.Bitrate = kBitrates[(flags >> 2) & 3];
    yp.ChType = kTypes[(flags >> 4) & 3];

    // The decoder into kept storage reads as QString::fromUtf8 does.
    const bool bom = body.startsWith("\xEF\xBB\xBF");
    // Longer than most bodies, so any leftover tail of the old text would show.
    QString kept = u"longer text that the next decode overwrites"_s;
    TzelkNet::DecodeIndexText(yp, body, kept);
    // A leading UTF-8 BOM is dropped before the comparison.
    Check(kept == QString::fromUtf8(bom ? body.mid(3) : body));

    // The body is parsed with Utf2Sjis both off and on.
    for (const bool utf8 : {true, false}) {
        yp.Utf2Sjis = utf8;
        const QStringList lines = TzelkNet::SplitIndexLines(TzelkNet::DecodeIndexText(yp, body));
        for (const QString& line : lines)
            Check(!line.contains(u'\r') && !line.contains(u'\n'));

        // Cleared so the count below reflects this pass alone.
        yp.ChList.Clear();
        const QString text = TzelkNet::DecodeIndexText(yp, body);
        // Starts at -1 so a count the parser never set fails the check below.
        int indexLines = -1;
        Check(TzelkNet::ParseIndexTxt(yp, text, matcher, 1.0, &indexLines).isEmpty());
        // Each channel comes from its own line.
        Check(yp.ChList.GetCount() <= lines.size());
        // The one-pass parser agrees with the plain split of lines and fields.
        int withAllFields = 0;
        for (const QString& line : lines)
            if (SplitDelimited(line, u"<>").size() >= 19) ++withAllFields;
        Check(indexLines == withAllFields);
        int lastNo = 0;
        for (TzelkChItem* ch : yp.ChList.Items()) {
            // Numbers rise strictly and are 1-based line numbers, which ties each channel to the
            // line it was read from.
            Check(ch->No > lastNo && ch->No <= lines.size());
            lastNo = ch->No;
            const QStringList f = SplitDelimited(lines[ch->No - 1], u"<>");
            // These fields must be taken from the line's fields unchanged.
            Check(f.size() >= 19 && ch->Name == f[0] && ch->Hash == f[1] &&
                  ch->ContactURL == f[3] && ch->Genre == f[4] && ch->Description == f[5] &&
                  ch->ChType == f[9] && ch->BroadcastTime == f[15] && ch->Status == f[16]);
            CheckStreamUrl(*ch, yp.Host.isEmpty() ? u"peercast://pls/"_s
                                                  : u"http://"_s + yp.Host + u"/pls/"_s);
            if (!ch->DirectStreamURL.isEmpty()) {
                const QStringView direct = QStringView(ch->DirectStreamURL).mid(7);
                const qsizetype at = direct.indexOf(u"/pls/");
                Check(ch->DirectStreamURL.startsWith(u"http://"_s) && at >= 0);
                Check(OnlyAllowed(direct.left(at), u".-:[]"));
                Check(OnlyAllowed(direct.mid(at + 5), u""));
            }
            // Every parsed channel goes through the favourite rules, regular expressions included.
            ch->ApplyFavorites(rules, matcher, u"(2ch|bbs)\\.(net|jp)"_s);
        }
        // A channel's texts share storage: copies taken out outlive the list.
        if (yp.ChList.GetCount() > 0) {
            const TzelkChItem& first = *yp.ChList.GetItem(0);
            const QStringList kept = {first.Name,    first.Description, first.StreamURL,
                                      first.ChatURL, first.Comment,     first.DirectStreamURL};
            QStringList deep;
            for (const QString& t : kept)
                deep << QString(t.constData(), t.size());
            yp.ChList.Clear();
            Check(kept == deep);
        }
    }
    return 0;
}
