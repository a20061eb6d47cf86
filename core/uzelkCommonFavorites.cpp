#include "core/uzelkCommon.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/uLibHTTP.h"
#include "platform/TextToolkit.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

// ---- TzelkFavoriteItem / TzelkFavoriteList

void TzelkFavoriteItem::Assign(const TzelkDataItem& source) {
    TzelkDataItem::Assign(source);
    const auto* s = dynamic_cast<const TzelkFavoriteItem*>(&source);
    if (!s || s == this) return;
    Description = s->Description;
    RegExp = s->RegExp;
    Title = s->Title;
    Channel = s->Channel;
    Enabled = s->Enabled;
    Word = s->Word;
    FileName = s->FileName;
    Color = s->Color;
    ColorEnabled = s->ColorEnabled;
    ListDisable = s->ListDisable;
    StreamURL = s->StreamURL;
    YpAddr = s->YpAddr;
    ContactURL = s->ContactURL;
    Comment = s->Comment;
    ChType = s->ChType;
    Listeners = s->Listeners;
    Bitrate = s->Bitrate;
    YpLike = s->YpLike;
    NotNotify = s->NotNotify;
    ColorTextEnabled = s->ColorTextEnabled;
    ColorText = s->ColorText;
}

std::unique_ptr<TzelkDataItem> TzelkFavoriteList::CreateItem() const {
    return std::make_unique<TzelkFavoriteItem>();
}

// ---- Favourite matching

namespace {

void PrepareMatcher(VBRegExp& matcher) {
    matcher.IgnoreCase = true;
    matcher.Global = true;
    matcher.MultiLine = false;
}

// The targets in their fixed order; a rule's targets are a set of these bits.
enum Part : unsigned {
    kName,
    kDescription,
    kComment,
    kContactURL,
    kYpAddr,
    kStreamURL,
    kChType,
    kListeners,
    kBitrate,
    kParts
};

unsigned PartsOf(const TzelkFavoriteItem& rule) {
    const bool selected[kParts] = {rule.Channel,    rule.Description, rule.Comment,
                                   rule.ContactURL, rule.YpAddr,      rule.StreamURL,
                                   rule.ChType,     rule.Listeners,   rule.Bitrate};
    unsigned parts = 0;
    for (unsigned p = 0; p < kParts; ++p)
        if (selected[p]) parts |= 1u << p;
    return parts;
}

// One bit per character (folded), of 64: a word whose bits a text lacks
// cannot occur in it, so most searches end with one test.
inline quint64 CharBit(char16_t c) {
    return quint64(1) << (AsciiLower(c) & 63);
}

// Whether a caseless pattern can find c only as c itself: ASCII but the two
// letters with a partner outside ASCII (K, S), kana and CJK ideographs.
bool CaseFree(char16_t c) {
    if (c < 0x80) return AsciiLower(c) != u'k' && AsciiLower(c) != u's';
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF);
}

quint64 Signature(QStringView text) {
    quint64 bits = 0;
    for (const QChar c : text)
        bits |= CharBit(c.unicode());
    return bits;
}

// Whether word, its ASCII letters folded already, occurs in text with ASCII
// letters compared without case; all other characters compare exactly.
bool ContainsFolded(QStringView text, QStringView word) {
    const qsizetype n = word.size(), last = text.size() - n;
    if (n == 0 || last < 0) return false;
    const char16_t* t = text.utf16();
    const char16_t* w = word.utf16();
    const auto at = [t, w, n](qsizetype i) {
        for (qsizetype j = 0; j < n; ++j)
            if (AsciiLower(t[i + j]) != w[j]) return false;
        return true;
    };
    // A character that is no letter is found by an exact search.
    qsizetype k = 0;
    while (k < n && w[k] >= u'a' && w[k] <= u'z')
        ++k;
    if (k < n) {
        const QChar anchor(w[k]);
        for (qsizetype from = k; from <= last + k;) {
            const qsizetype found = text.indexOf(anchor, from);
            if (found < 0 || found > last + k) return false;
            if (at(found - k)) return true;
            from = found + 1;
        }
        return false;
    }
    const char16_t lower = w[0], upper = static_cast<char16_t>(lower - 32);
    for (qsizetype i = 0; i <= last; ++i)
        if ((t[i] == lower || t[i] == upper) && at(i)) return true;
    return false;
}

void AppendNumber(QString& out, int value) {
    char16_t digits[12];
    qsizetype at = 12;
    long long v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    do {
        digits[--at] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (negative) digits[--at] = u'-';
    out.append(QStringView(digits + at, 12 - at));
}

}  // namespace

// One channel's target texts with their entities decoded, each made when a
// rule first needs it; the buffers are kept from channel to channel.
// Decoding part by part gives the decoded joined text: no entity can span a
// separator ("," "[" "]" " - ").
struct TzelkFavoritePlan::Texts {
    static constexpr qsizetype kRoom = 128;
    const TzelkChItem* ch = nullptr;
    unsigned ready = 0;
    std::array<const QString*, kParts> part{};
    std::array<quint64, kParts> bits{};
    std::array<QString, kParts> own;
    std::vector<QString> joined;
    std::vector<bool> joinedReady;

    explicit Texts(size_t joinings) : joined(joinings), joinedReady(joinings) {
        // Buffers with room from the start: appending to an empty one would
        // share the appended text, and the next channel would copy it.
        for (QString& s : own)
            s.reserve(kRoom);
        for (QString& s : joined)
            s.reserve(4 * kRoom);
    }

    void Start(const TzelkChItem& channel) {
        ch = &channel;
        ready = 0;
        std::fill(joinedReady.begin(), joinedReady.end(), false);
    }

    const QString& Part(unsigned p) {
        if (ready & (1u << p)) return *part[p];
        ready |= 1u << p;
        QString& out = own[p];
        const QString* field = nullptr;
        switch (p) {
            case kName:
                field = &ch->Name;
                break;
            case kDescription: {
                // TzelkChItem::GetDescriptionText, then the playing text.
                out.resize(0);  // keeps the room, unlike clear()
                const bool genre = !ch->Genre.isEmpty(), description = !ch->Description.isEmpty();
                if (genre || description) {
                    out += u'[';
                    HtmlDecodeAppend(ch->Genre, out);
                    if (genre && description) out += QStringView(u" - ", 3);
                    HtmlDecodeAppend(ch->Description, out);
                    out += u']';
                }
                HtmlDecodeAppend(ch->Playing, out);
                return made(p, out);
            }
            case kComment:
                field = &ch->Comment;
                break;
            case kContactURL:
                field = &ch->ContactURL;
                break;
            case kYpAddr:
                field = &ch->YpAddr;
                break;
            case kStreamURL:
                field = &ch->StreamURL;
                break;
            case kChType:
                field = &ch->ChType;
                break;
            default:
                out.resize(0);
                AppendNumber(out, p == kListeners ? ch->Listeners : ch->Bitrate);
                return made(p, out);
        }
        // The field itself unless it has an entity; its signature in the same pass.
        quint64 fieldBits = 0;
        bool entity = false;
        for (const QChar c : *field) {
            fieldBits |= CharBit(c.unicode());
            entity |= c == u'&';
        }
        if (!entity) {
            bits[p] = fieldBits;
            return *(part[p] = field);
        }
        out.resize(0);
        HtmlDecodeAppend(*field, out);
        return made(p, out);
    }

    // The signature of part p, made with the part.
    quint64 Bits(unsigned p) {
        Part(p);
        return bits[p];
    }

    // The signature of the parts joined, without joining them.
    quint64 Bits(unsigned parts, bool joined) {
        quint64 all = joined ? CharBit(u',') : 0;
        for (; parts; parts &= parts - 1)
            all |= Bits(std::countr_zero(parts));
        return all;
    }

    const QString& made(unsigned p, const QString& text) {
        bits[p] = Signature(text);
        return *(part[p] = &text);
    }

    // The parts joined by ",", as the rules search them.
    const QString& Joined(size_t slot, unsigned parts) {
        QString& out = joined[slot];
        if (joinedReady[slot]) return out;
        joinedReady[slot] = true;
        out.resize(0);
        for (unsigned p = 0; p < kParts; ++p) {
            if (!(parts & (1u << p))) continue;
            if (!out.isEmpty()) out += u',';
            out += Part(p);
        }
        return out;
    }
};

bool MatchFavoriteWord(const QString& target, const QString& word, bool isRegExp,
                       VBRegExp& matcher) {
    PrepareMatcher(matcher);
    if (word.isEmpty()) return false;
    const QString decoded = HtmlDecode(target);
    if (!isRegExp) return ContainsFolded(decoded, AsciiLower(word));
    matcher.Pattern = word;
    return matcher.Test(decoded);
}

std::vector<TzelkFavoritePlan::Rule> TzelkFavoritePlan::Plan(const TzelkFavoriteList& rules) {
    std::vector<Rule> planned;
    for (const TzelkFavoriteItem* r : rules.Items()) {
        if (!r->Enabled || r->Word.isEmpty()) continue;
        planned.push_back({r->RegExp ? r->Word : AsciiLower(r->Word), r->RegExp, PartsOf(*r),
                           r->ColorEnabled, r->ColorTextEnabled, r->ListDisable, r->YpLike,
                           r->NotNotify, r->Color, r->ColorText, r->FileName});
    }
    return planned;
}

TzelkFavoritePlan::TzelkFavoritePlan(const TzelkFavoriteList& rules, bool ownMatchers)
    : rules_(Plan(rules)) {
    std::vector<unsigned> slotParts;
    for (const Rule& r : rules_) {
        // A pattern, or a word with a comma, may span targets: it searches
        // the joined text. Any other word is found within one target.
        size_t slot = SIZE_MAX;
        if (std::popcount(r.parts) > 1 && (r.regExp || r.word.contains(u','))) {
            const auto it = std::find(slotParts.begin(), slotParts.end(), r.parts);
            slot = static_cast<size_t>(it - slotParts.begin());
            if (it == slotParts.end()) slotParts.push_back(r.parts);
        }
        joined_.push_back(slot);
        quint64 bits = r.regExp ? 0 : Signature(r.word);
        std::unique_ptr<VBRegExp> own;
        if (r.regExp && ownMatchers) {
            own = std::make_unique<VBRegExp>();
            PrepareMatcher(*own);
            own->Pattern = r.word;
            // A text without a character that every match needs is not tried.
            for (const char16_t unit : own->RequiredUnits())
                if (CaseFree(unit)) bits |= CharBit(unit);
        }
        bits_.push_back(bits);
        matchers_.push_back(std::move(own));
    }
    texts_ = std::make_unique<Texts>(slotParts.size());
}

TzelkFavoritePlan::~TzelkFavoritePlan() = default;

bool TzelkFavoritePlan::MadeFrom(const TzelkFavoriteList& rules) const {
    return Plan(rules) == rules_;
}

void TzelkChItem::ApplyFavorites(const TzelkFavoriteList& rules, VBRegExp& matcher,
                                 const QString& ptn2ch) {
    ApplyFavorites(TzelkFavoritePlan(rules, false), matcher, ptn2ch);
}

void TzelkChItem::ApplyFavorites(const TzelkFavoritePlan& plan, VBRegExp& matcher,
                                 const QString& ptn2ch) {
    PrepareMatcher(matcher);
    ResetFavoriteMarks();
    if (!ptn2ch.isEmpty()) {
        matcher.Pattern = ptn2ch;
        Is2chURL = matcher.Test(ContactURL);
    }
    if (plan.rules_.empty()) return;
    TzelkFavoritePlan::Texts& texts = *plan.texts_;
    texts.Start(*this);
    static const QString kNoTarget;
    for (size_t i = 0; i < plan.rules_.size(); ++i) {
        const TzelkFavoritePlan::Rule& r = plan.rules_[i];
        const size_t slot = plan.joined_[i];
        bool hit = false;
        if (r.regExp) {
            if (plan.bits_[i] & ~texts.Bits(r.parts, slot != SIZE_MAX)) continue;
            VBRegExp* own = plan.matchers_[i].get();
            if (!own && matcher.Pattern != r.word) matcher.Pattern = r.word;
            const QString& target = slot != SIZE_MAX ? texts.Joined(slot, r.parts)
                                    : r.parts == 0   ? kNoTarget
                                                     : texts.Part(std::countr_zero(r.parts));
            hit = (own ? *own : matcher).Test(target);
        } else if (slot != SIZE_MAX) {
            hit = ContainsFolded(texts.Joined(slot, r.parts), r.word);
        } else {
            const quint64 wordBits = plan.bits_[i];
            for (unsigned parts = r.parts; parts && !hit; parts &= parts - 1) {
                const unsigned p = std::countr_zero(parts);
                hit = !(wordBits & ~texts.Bits(p)) && ContainsFolded(texts.Part(p), r.word);
            }
        }
        if (!hit) continue;
        Favorite = true;
        if (r.colorEnabled) {
            ColorEnabled = true;
            Color = r.color;
        }
        if (r.colorTextEnabled) {
            ColorTextEnabled = true;
            ColorText = r.colorText;
        }
        if (r.listDisable) ListDisable = true;
        if (r.ypLike) YpLike = true;
        if (r.notNotify) NotNotify = true;
        SoundFile = r.fileName;
    }
}
