#include "core/uzelkNet.h"

#include <QHash>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/uzelkNetRun.h"
#include "platform/HeapRetention.h"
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
// Plain ASCII digits, perhaps after a minus, are read here (what the
// directories send); anything else goes through the full reader.
int FieldInt(QStringView field, int def) {
    const qsizetype size = field.size();
    const qsizetype first = (size > 0 && field[0] == u'-') ? 1 : 0;
    if (size > first && size - first <= 9) {
        int value = 0;
        qsizetype i = first;
        for (; i < size; ++i) {
            const unsigned digit = unsigned(field[i].unicode()) - u'0';
            if (digit > 9) break;
            value = value * 10 + static_cast<int>(digit);
        }
        if (i == size) return first ? -value : value;
    }
    return ReadIntDef(field, def);
}

// Texts that many channels repeat (type, status, genre) share one string.
// The last few texts are compared first; a directory with more distinct
// texts than the cap gets its own strings for the rest.
class SharedTexts {
public:
    SharedTexts() { texts_.reserve(64); }
    QString Get(QStringView text) {
        if (text.isEmpty()) return {};
        for (const QString& s : recent_)
            if (s.size() == text.size() && QStringView(s) == text) return s;
        QString s;
        if (const auto it = texts_.constFind(text); it != texts_.cend()) {
            s = *it;
        } else {
            s = text.toString();
            if (texts_.size() < kCap) texts_.insert(QStringView(s), s);
        }
        recent_[next_++ % recent_.size()] = s;
        return s;
    }

private:
    static constexpr qsizetype kCap = 4096;
    std::array<QString, 8> recent_;
    size_t next_ = 0;
    // The keys view the values' own characters, which never move.
    QHash<QStringView, QString> texts_;
};

// The type pattern asked once per distinct type text.
class TypeFilter {
public:
    explicit TypeFilter(VBRegExp& matcher) : matcher_(matcher) {}
    bool Wanted(QStringView type) {
        for (const auto& [text, wanted] : known_)
            if (text.size() == type.size() && QStringView(text) == type) return wanted;
        const QString t = type.toString();
        const bool wanted = matcher_.Test(t);
        if (known_.size() < 64) known_.emplace_back(t, wanted);
        return wanted;
    }

private:
    VBRegExp& matcher_;
    std::vector<std::pair<QString, bool>> known_;
};

// Calls hit(at) for every "<", line feed and carriage return of the text,
// in order, eight characters at a time where it can.
template <typename Hit>
void ForEachMark(const char16_t* text, qsizetype size, Hit hit) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi16('<'), lf = _mm_set1_epi16('\n'), cr = _mm_set1_epi16('\r');
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i any = _mm_or_si128(
            _mm_cmpeq_epi16(v, lt), _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        // Two bits per character; the low one of each pair is kept.
        for (unsigned m = unsigned(_mm_movemask_epi8(any)) & 0x5555u; m != 0; m &= m - 1)
            hit(i + std::countr_zero(m) / 2);
    }
#endif
    for (; i < size; ++i)
        if (text[i] == u'<' || text[i] == u'\n' || text[i] == u'\r') hit(i);
}

// The ASCII characters that a URL part keeps as they are (what
// PercentKeeps keeps), as a bitmap for a test without branches.
class UrlKeeps {
public:
    explicit UrlKeeps(QByteArrayView keep) {
        for (char16_t u = 0; u < 128; ++u)
            if (PercentKeeps(QChar(u), keep)) bits_[u >> 6] |= std::uint64_t(1) << (u & 63);
    }
    bool All(QStringView value) const {
        unsigned others = 0;
        for (const QChar c : value) {
            const unsigned u = c.unicode();
            const unsigned low = u & 127;
            others |= unsigned(u > 127) | unsigned(~(bits_[low >> 6] >> (low & 63)) & 1);
        }
        return others == 0;
    }

private:
    std::array<std::uint64_t, 2> bits_{};
};

// The value as it goes into a URL: itself when nothing in it needs
// encoding (the usual case, without a copy), else encoded into storage.
QStringView UrlPart(QStringView value, const UrlKeeps& keeps, QByteArrayView keep,
                    QString& storage) {
    if (keeps.All(value)) return value;
    storage = PercentEncode(value.toString(), keep);
    return storage;
}

// The texts of one channel in a single heap block, so that making and
// freeing a channel costs one block and not one per text. The texts are
// written one after another into scratch storage, then copied into the
// block; each becomes a QString over its part of the block that holds a
// reference to it, so copies of a text keep the block alive as with any
// implicitly shared string, and changing one detaches it. Each part ends
// with a zero, as Qt's own strings do.
class ChannelBlock {
public:
    void Begin() {
        scratch_.clear();
        count_ = 0;
        start_ = 0;
    }
    ChannelBlock& operator<<(QStringView text) {
        scratch_.append(text.utf16(), static_cast<size_t>(text.size()));
        return *this;
    }
    // Ends the text written since the last End; target gets it in Make.
    void End(QString& target) {
        parts_[count_++] = {&target, start_, static_cast<qsizetype>(scratch_.size()) - start_};
        scratch_.push_back(u'\0');
        start_ = static_cast<qsizetype>(scratch_.size());
    }
    void Make() {
        if (count_ == 0) return;
        QString block(static_cast<qsizetype>(scratch_.size()), Qt::Uninitialized);
        QString::DataPointer& whole = block.data_ptr();
        char16_t* const base = whole.data();
        std::copy(scratch_.begin(), scratch_.end(), base);
        QArrayData* const d = whole.d_ptr();
        // One reference per part: the block is nobody else's yet, so the
        // count is set at once instead of counted up part by part.
        d->ref_.storeRelaxed(static_cast<int>(count_));
        whole.ptr = nullptr;
        whole.d = nullptr;
        whole.size = 0;
        for (size_t i = 0; i < count_; ++i) {
            const Part& p = parts_[i];
            *p.target = QString(QString::DataPointer(static_cast<QTypedArrayData<char16_t>*>(d),
                                                     base + p.start, p.size));
        }
    }

private:
    struct Part {
        QString* target;
        qsizetype start, size;
    };
    std::u16string scratch_;
    std::array<Part, 12> parts_{};
    size_t count_ = 0;
    qsizetype start_ = 0;
};

struct LineParser {
    const TzelkYpItem& yp;
    const QString site;  // the directory's URL as the base of its pages
    TDateTime parseTime;
    SharedTexts genres, types, statuses;
    std::vector<std::pair<int, QString>> bitrateTexts;
    ChannelBlock block;

    const QString& BitrateText(int bitrate) {
        for (const auto& [value, text] : bitrateTexts)
            if (value == bitrate) return text;
        QString text = QString::number(bitrate) + u" kb/s"_s;
        if (bitrateTexts.size() >= 64) bitrateTexts.clear();
        return bitrateTexts.emplace_back(bitrate, std::move(text)).second;
    }

    std::unique_ptr<TzelkChItem> Make(const std::array<QStringView, kIndexFields>& f, int no,
                                      int bitrate) {
        auto ch = std::make_unique<TzelkChItem>();
        ch->No = no;
        ch->Genre = genres.Get(f[4]);
        ch->Listeners = FieldInt(f[6], -1);
        ch->Relays = FieldInt(f[7], -1);
        ch->Bitrate = bitrate;
        ch->BitrateText = BitrateText(bitrate);
        ch->ChType = types.Get(f[9]);
        ch->Status = statuses.Get(f[16]);
        ch->TimeStamp = parseTime;
        ch->YpAddr = yp.Url;

        ChannelBlock& b = block;
        b.Begin();
        (b << f[0]).End(ch->Name);
        (b << f[1]).End(ch->Hash);
        (b << f[3]).End(ch->ContactURL);
        (b << f[5]).End(ch->Description);
        (b << f[15]).End(ch->BroadcastTime);
        bool playing = false;
        for (size_t i = 10; i <= 13; ++i) {
            if (f[i].isEmpty()) continue;
            b << (playing ? u" - " : u"Playing: ") << f[i];
            playing = true;
        }
        if (playing) b.End(ch->Playing);
        if (!f[17].isEmpty()) (b << u"「" << f[17] << u"」").End(ch->Comment);

        QString idStorage, tipStorage;
        static const UrlKeeps idKeeps(kIdKeeps), tipKeeps(kIndexTipKeeps);
        const QStringView id = UrlPart(f[1], idKeeps, kIdKeeps, idStorage);
        const QStringView tip = UrlPart(f[2], tipKeeps, kIndexTipKeeps, tipStorage);
        if (yp.Host.isEmpty())
            b << u"peercast://pls/" << id;
        else
            b << u"http://" << yp.Host << u"/pls/" << id;
        if (!f[2].isEmpty()) b << u"?tip=" << tip;
        b.End(ch->StreamURL);
        if (yp.ChatURLFix) {
            (b << site << u"getchat?id=" << id).End(ch->ChatURL);
            (b << site << u"getgmt?id=" << id).End(ch->StatisticsURL);
        } else {
            (b << site << u"chat.php?cn=" << f[14]).End(ch->ChatURL);
            (b << site << u"getgmt.php?cn=" << f[14]).End(ch->StatisticsURL);
        }
        if (f[18] == u"1") (b << u"http://" << tip << u"/pls/" << id).End(ch->DirectStreamURL);
        b.Make();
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
    KeepFreedHeapForReuse();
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
    LineParser parser{yp, EmptyPathAsRoot(yp.Url), parseTime, {}, {}, {}, {}, {}};
    std::array<QStringView, kIndexFields> f;
    const char16_t* const d = text.utf16();
    const qsizetype size = text.size();
    int no = 0;
    int fields = 0;  // of the current line so far
    qsizetype fieldStart = 0;
    qsizetype next = 0;  // marks before this were taken already
    qsizetype lineStart = 0;
    // A line ends at a line feed, a carriage return or both in that order;
    // the piece after its last separator counts only when it is not empty.
    auto endLine = [&](qsizetype end) {
        if (fields < kIndexFields && fieldStart < end)
            f[static_cast<size_t>(fields++)] = text.mid(fieldStart, end - fieldStart);
        ++no;
        if (fields == kIndexFields) {
            if (indexLines) ++*indexLines;
            if (types.Wanted(f[9])) {
                const int bitrate = FieldInt(f[8], 0);
                if (window.Admit(bitrate)) yp.ChList.Add(parser.Make(f, no, bitrate));
            }
        }
        fields = 0;
    };
    ForEachMark(d, size, [&](qsizetype at) {
        if (at < next) return;
        if (d[at] == u'<') {
            if (fields < kIndexFields && at + 1 < size && d[at + 1] == u'>') {
                f[static_cast<size_t>(fields++)] = text.mid(fieldStart, at - fieldStart);
                fieldStart = next = at + 2;
            }
            return;
        }
        endLine(at);
        next = at + ((d[at] == u'\r' && at + 1 < size && d[at + 1] == u'\n') ? 2 : 1);
        fieldStart = lineStart = next;
    });
    if (lineStart < size) endLine(size);
    return {};
}
