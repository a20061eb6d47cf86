#include "core/uzelkNet.h"

#include <QHash>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/uzelkNetRun.h"
#include "platform/TextEncoding.h"
#include "platform/TextToolkit.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kIndexFields = 19;

// The id and the tip come from the directory and go into URLs that are
// played and sent to the relay: whatever could change the host, the path or
// the query there is percent-encoded (as UTF-8). Usual values pass unchanged.
constexpr QByteArrayView kIdKeeps = "";

// A bound that is no number, or a negative one, leaves that side open.
std::optional<int> ReadBound(QStringView text) {
    const auto v = ReadInt(text, IntSyntax::Decimal);
    if (!v || *v < 0) return std::nullopt;
    return v;
}

struct Bounds {
    std::optional<int> low, high;
    bool Admit(int bitrate) const {
        return !(low && bitrate < *low) && !(high && bitrate >= *high);
    }
};

// The decimal value of a field, def when it is none, without a heap block.
int FieldInt(QStringView field, int def) {
    return ReadIntDef(field, def);
}

// Texts that many channels repeat (type, status, genre, the bitrate text)
// share one string. A directory with more distinct texts than the cap gets
// its own strings for the rest.
class SharedTexts {
public:
    QString Get(QStringView text) {
        if (text.isEmpty()) return {};
        if (const auto it = texts_.constFind(text); it != texts_.cend()) return *it;
        QString s = text.toString();
        if (texts_.size() < kCap) texts_.insert(QStringView(s), s);
        return s;
    }

private:
    static constexpr qsizetype kCap = 4096;
    // The keys view the values' own characters, which never move.
    QHash<QStringView, QString> texts_;
};

// The type pattern asked once per distinct type text.
class TypeFilter {
public:
    explicit TypeFilter(VBRegExp& matcher) : matcher_(matcher) {}
    bool Wanted(QStringView type) {
        for (const auto& [text, wanted] : known_)
            if (text == type) return wanted;
        const QString t = type.toString();
        const bool wanted = matcher_.Test(t);
        if (known_.size() < 64) known_.emplace_back(t, wanted);
        return wanted;
    }

private:
    VBRegExp& matcher_;
    std::vector<std::pair<QString, bool>> known_;
};

// The fields of one line as views; the piece after the last separator
// counts only when it is not empty.
int SplitFields(QStringView line, std::array<QStringView, kIndexFields>& f) {
    int n = 0;
    qsizetype start = 0;
    const qsizetype size = line.size();
    const QChar* d = line.data();
    for (qsizetype i = 0; i + 1 < size && n < kIndexFields; ++i) {
        if (d[i] != u'<' || d[i + 1] != u'>') continue;
        f[static_cast<size_t>(n++)] = line.mid(start, i - start);
        start = i + 2;
        ++i;
    }
    if (n < kIndexFields && start < size) f[static_cast<size_t>(n++)] = line.mid(start);
    return n;
}

QString PlayingText(const std::array<QStringView, kIndexFields>& f) {
    static const QString kPrefix = u"Playing: "_s;
    static const QString kBetween = u" - "_s;
    qsizetype size = 0;
    for (size_t i = 10; i <= 13; ++i)
        if (!f[i].isEmpty()) size += f[i].size() + kBetween.size();
    QString s;
    if (size == 0) return s;
    s.reserve(kPrefix.size() + size);
    s += kPrefix;
    bool first = true;
    for (size_t i = 10; i <= 13; ++i) {
        if (f[i].isEmpty()) continue;
        if (!first) s += kBetween;
        s += f[i];
        first = false;
    }
    return s;
}

// The value as it goes into a URL: itself when nothing in it needs
// encoding (the usual case, without a copy), else encoded into storage.
QStringView UrlPart(QStringView value, QByteArrayView keep, QString& storage) {
    for (const QChar c : value) {
        if (PercentKeeps(c, keep)) continue;
        storage = PercentEncode(value.toString(), keep);
        return storage;
    }
    return value;
}

struct LineParser {
    const TzelkYpItem& yp;
    TDateTime parseTime;
    SharedTexts shared;
    QString bitrateText;  // of the last bitrate, shared while it repeats
    int lastBitrate = -1;

    std::unique_ptr<TzelkChItem> Make(const std::array<QStringView, kIndexFields>& f, int no,
                                      int bitrate) {
        auto ch = std::make_unique<TzelkChItem>();
        ch->No = no;
        ch->Name = f[0].toString();
        ch->Genre = shared.Get(f[4]);
        ch->Description = f[5].toString();
        ch->Playing = PlayingText(f);
        ch->Listeners = FieldInt(f[6], -1);
        ch->Relays = FieldInt(f[7], -1);
        ch->Bitrate = bitrate;
        if (bitrate != lastBitrate || bitrateText.isNull()) {
            bitrateText = shared.Get(QString(QString::number(bitrate) + u" kb/s"_s));
            lastBitrate = bitrate;
        }
        ch->BitrateText = bitrateText;
        ch->Hash = f[1].toString();
        ch->ChType = shared.Get(f[9]);

        QString idStorage, tipStorage;
        const QStringView id = UrlPart(ch->Hash, kIdKeeps, idStorage);
        const QStringView tip = UrlPart(f[2], kIndexTipKeeps, tipStorage);
        if (yp.Host.isEmpty() && f[2].isEmpty())
            ch->StreamURL = u"peercast://pls/"_s + id;
        else if (yp.Host.isEmpty())
            ch->StreamURL = u"peercast://pls/"_s + id + u"?tip="_s + tip;
        else if (f[2].isEmpty())
            ch->StreamURL = u"http://"_s + yp.Host + u"/pls/"_s + id;
        else
            ch->StreamURL = u"http://"_s + yp.Host + u"/pls/"_s + id + u"?tip="_s + tip;

        ch->ContactURL = f[3].toString();
        if (yp.ChatURLFix) {
            ch->ChatURL = yp.Url + u"getchat?id="_s + id;
            ch->StatisticsURL = yp.Url + u"getgmt?id="_s + id;
        } else {
            ch->ChatURL = yp.Url + u"chat.php?cn="_s + f[14];
            ch->StatisticsURL = yp.Url + u"getgmt.php?cn="_s + f[14];
        }
        ch->BroadcastTime = f[15].toString();
        ch->Status = shared.Get(f[16]);
        if (!f[17].isEmpty()) ch->Comment = u"「"_s + f[17] + u"」"_s;
        ch->TimeStamp = parseTime;
        ch->YpAddr = yp.Url;
        if (f[18] == u"1"_s) ch->DirectStreamURL = u"http://"_s + tip + u"/pls/"_s + id;
        return ch;
    }
};

}  // namespace

QString TzelkNet::DecodeIndexText(const TzelkYpItem& yp, const QByteArray& body) {
    QString text;
    DecodeIndexText(yp, body, text);
    return text;
}

void TzelkNet::DecodeIndexText(const TzelkYpItem& yp, const QByteArray& body, QString& into) {
    if (yp.Utf2Sjis)
        DecodeUtf8Lenient(body, into);
    else
        into = DecodeCp932(body);
}

QStringList TzelkNet::SplitIndexLines(const QString& text) {
    return SplitTextLines(text);
}

bool TzelkNet::ChannelWanted(const TzelkChItem& channel, const QString& lowBound,
                             const QString& highBound, VBRegExp& typeMatcher) {
    if (!typeMatcher.Test(channel.ChType)) return false;
    return Bounds{ReadBound(lowBound), ReadBound(highBound)}.Admit(channel.Bitrate);
}

QString TzelkNet::ParseIndexTxt(TzelkYpItem& yp, QStringView text, VBRegExp& regExp,
                                TDateTime parseTime, int* indexLines) {
    if (indexLines) *indexLines = 0;
    regExp.IgnoreCase = true;
    regExp.MultiLine = false;
    regExp.Pattern = yp.ChType;
    // Checked once up front: a broken pattern would otherwise drop every
    // channel and look like a directory that lists nothing.
    if (!regExp.IsValid())
        return u"invalid channel type pattern \"%1\": %2"_s.arg(yp.ChType, regExp.LastError());

    const QStringList bounds = SplitDelimited(yp.Bitrate, u",");
    Bounds window;
    if (bounds.size() >= 2) window = {ReadBound(bounds[0]), ReadBound(bounds[1])};

    // One pass over the text with views: a line's fields are looked at, and
    // the channel filtered, before anything is allocated.
    TypeFilter types(regExp);
    LineParser parser{yp, parseTime, {}, {}, -1};
    std::array<QStringView, kIndexFields> f;
    const QChar* d = text.data();
    const qsizetype size = text.size();
    int no = 0;
    for (qsizetype start = 0; start < size;) {
        qsizetype end = start;
        while (end < size && d[end] != u'\n' && d[end] != u'\r')
            ++end;
        const QStringView line = text.mid(start, end - start);
        start = end;
        if (start < size)
            start += (d[start] == u'\r' && start + 1 < size && d[start + 1] == u'\n') ? 2 : 1;
        ++no;
        if (SplitFields(line, f) < kIndexFields) continue;
        if (indexLines) ++*indexLines;
        if (!types.Wanted(f[9])) continue;
        const int bitrate = FieldInt(f[8], 0);
        if (!window.Admit(bitrate)) continue;
        yp.ChList.Add(parser.Make(f, no, bitrate));
    }
    return {};
}
