#include "core/uzelkNet.h"

#include <memory>
#include <optional>

#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kIndexFields = 19;

bool IsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsIdChar(char16_t c) {
    return IsAsciiAlnum(c);
}

// host:port, also an IPv6 literal in brackets.
bool IsTipChar(char16_t c) {
    return IsAsciiAlnum(c) || c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']';
}

// The id and the tip come from the directory and go into URLs that are
// played and sent to the relay: whatever could change the host, the path or
// the query there is percent-encoded (as UTF-8). Usual values pass unchanged.
QString EncodeUrlPart(const QString& value, bool (*keep)(char16_t)) {
    qsizetype i = 0;
    while (i < value.size() && keep(value[i].unicode()))
        ++i;
    if (i == value.size()) return value;

    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out = value.left(i);
    const QByteArray rest = QStringView(value).mid(i).toUtf8();
    out.reserve(i + rest.size() * 3);
    for (const char b : rest) {
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x80 && keep(u)) {
            out.append(QLatin1Char(b));
        } else {
            out.append(u'%');
            out.append(QLatin1Char(kHex[u >> 4]));
            out.append(QLatin1Char(kHex[u & 0xF]));
        }
    }
    return out;
}

// A bound that is no number, or a negative one, leaves that side open.
std::optional<int> ReadBound(const QString& text) {
    const int v = StrToIntDef(text, -1);
    if (v < 0) return std::nullopt;
    return v;
}

QString PlayingText(const QStringList& f) {
    QString s;
    for (qsizetype i = 10; i <= 13; ++i) {
        if (f[i].isEmpty()) continue;
        if (!s.isEmpty()) s += u" - "_s;
        s += f[i];
    }
    return s.isEmpty() ? s : u"Playing: "_s + s;
}

std::unique_ptr<TzelkChItem> ParseIndexLine(const TzelkYpItem& yp, const QString& line, int no,
                                            TDateTime parseTime) {
    const QStringList f = SplitDelimited(line, u"<>");
    if (f.size() < kIndexFields) return nullptr;

    auto ch = std::make_unique<TzelkChItem>();
    ch->No = no;
    ch->Name = f[0];
    ch->Genre = f[4];
    ch->Description = f[5];
    ch->Playing = PlayingText(f);
    ch->Listeners = StrToIntDef(f[6], -1);
    ch->Relays = StrToIntDef(f[7], -1);
    ch->Bitrate = StrToIntDef(f[8], 0);
    ch->BitrateText = QString::number(ch->Bitrate) + u" kb/s"_s;
    ch->Hash = f[1];
    ch->ChType = f[9];

    const QString id = EncodeUrlPart(f[1], IsIdChar);
    const QString tip = EncodeUrlPart(f[2], IsTipChar);
    if (yp.Host.isEmpty())
        ch->StreamURL = u"peercast://pls/"_s + id;
    else
        ch->StreamURL = u"http://"_s + yp.Host + u"/pls/"_s + id;
    if (!f[2].isEmpty()) ch->StreamURL += u"?tip="_s + tip;

    ch->ContactURL = f[3];
    if (yp.ChatURLFix) {
        ch->ChatURL = yp.Url + u"getchat?id="_s + id;
        ch->StatisticsURL = yp.Url + u"getgmt?id="_s + id;
    } else {
        ch->ChatURL = yp.Url + u"chat.php?cn="_s + f[14];
        ch->StatisticsURL = yp.Url + u"getgmt.php?cn="_s + f[14];
    }
    ch->BroadcastTime = f[15];
    ch->Status = f[16];
    if (!f[17].isEmpty()) ch->Comment = u"「"_s + f[17] + u"」"_s;
    ch->TimeStamp = parseTime;
    ch->YpAddr = yp.Url;
    if (f[18] == u"1"_s) ch->DirectStreamURL = u"http://"_s + tip + u"/pls/"_s + id;
    return ch;
}

}  // namespace

QString TzelkNet::DecodeIndexText(const TzelkYpItem& yp, const QByteArray& body) {
    return yp.Utf2Sjis ? DecodeUtf8Lenient(body) : DecodeCp932(body);
}

QStringList TzelkNet::SplitIndexLines(const QString& text) {
    return SplitTextLines(text);
}

bool TzelkNet::ChannelWanted(const TzelkChItem& channel, const QString& lowBound,
                             const QString& highBound, VBRegExp& typeMatcher) {
    if (!typeMatcher.Test(channel.ChType)) return false;
    if (const auto low = ReadBound(lowBound); low && channel.Bitrate < *low) return false;
    if (const auto high = ReadBound(highBound); high && channel.Bitrate >= *high) return false;
    return true;
}

QString TzelkNet::ParseIndexTxt(TzelkYpItem& yp, const QStringList& lines, VBRegExp& regExp,
                                TDateTime parseTime) {
    regExp.IgnoreCase = true;
    regExp.MultiLine = false;
    regExp.Pattern = yp.ChType;
    // Checked once up front: a broken pattern would otherwise drop every
    // channel and look like a directory that lists nothing.
    if (!regExp.IsValid())
        return u"invalid channel type pattern \"%1\": %2"_s.arg(yp.ChType, regExp.LastError());

    const QStringList bounds = SplitDelimited(yp.Bitrate, u",");
    QString lowBound, highBound;
    if (bounds.size() >= 2) {
        lowBound = bounds[0];
        highBound = bounds[1];
    }

    int no = 0;
    for (const QString& line : lines) {
        auto ch = ParseIndexLine(yp, line, ++no, parseTime);
        if (ch && ChannelWanted(*ch, lowBound, highBound, regExp)) yp.ChList.Add(std::move(ch));
    }
    return {};
}
