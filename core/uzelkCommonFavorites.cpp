#include "core/uzelkCommon.h"

#include <algorithm>
#include <array>
#include <optional>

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

// Which targets a rule selects; rules with the same selection search the
// same text.
unsigned TargetMask(const TzelkFavoriteItem& rule) {
    const bool targets[] = {rule.Channel,    rule.Description, rule.Comment,
                            rule.ContactURL, rule.YpAddr,      rule.StreamURL,
                            rule.ChType,     rule.Listeners,   rule.Bitrate};
    unsigned mask = 0;
    for (const bool t : targets)
        mask = (mask << 1) | (t ? 1u : 0u);
    return mask;
}

QString FavoriteTarget(const TzelkChItem& ch, const TzelkFavoriteItem& rule) {
    QString t;
    // Room for every part, so the text is allocated once.
    qsizetype room = 0;
    if (rule.Channel) room += ch.Name.size() + 1;
    if (rule.Description) room += ch.Genre.size() + ch.Description.size() + ch.Playing.size() + 6;
    if (rule.Comment) room += ch.Comment.size() + 1;
    if (rule.ContactURL) room += ch.ContactURL.size() + 1;
    if (rule.YpAddr) room += ch.YpAddr.size() + 1;
    if (rule.StreamURL) room += ch.StreamURL.size() + 1;
    if (rule.ChType) room += ch.ChType.size() + 1;
    if (rule.Listeners || rule.Bitrate) room += 24;
    auto add = [&t, room](const QString& part) {
        // A single part is shared, not copied.
        if (t.isNull() && !part.isEmpty()) {
            t = part;
            return;
        }
        if (t.capacity() < room) t.reserve(room);
        if (!t.isEmpty()) t += u',';
        t += part;
    };
    if (rule.Channel) add(ch.Name);
    if (rule.Description) add(ch.GetDescriptionText() + ch.Playing);
    if (rule.Comment) add(ch.Comment);
    if (rule.ContactURL) add(ch.ContactURL);
    if (rule.YpAddr) add(ch.YpAddr);
    if (rule.StreamURL) add(ch.StreamURL);
    if (rule.ChType) add(ch.ChType);
    if (rule.Listeners) add(QString::number(ch.Listeners));
    if (rule.Bitrate) add(QString::number(ch.Bitrate));
    return t;
}

// A target text with its entities decoded, and its case-folded form made
// when a plain word first needs it.
class DecodedTarget {
public:
    explicit DecodedTarget(const QString& target) : text_(HtmlDecode(target)) {}

    // An empty word never hits; the callers skip it before decoding. A
    // plain word comes folded already.
    bool Match(const QString& word, bool isRegExp, VBRegExp& matcher) {
        if (isRegExp) {
            if (matcher.Pattern != word) matcher.Pattern = word;
            return matcher.Test(text_);
        }
        if (!folded_) folded_ = AsciiLower(text_);
        return folded_->contains(word, Qt::CaseSensitive);
    }

private:
    QString text_;
    std::optional<QString> folded_;
};

}  // namespace

bool MatchFavoriteWord(const QString& target, const QString& word, bool isRegExp,
                       VBRegExp& matcher) {
    PrepareMatcher(matcher);
    if (word.isEmpty()) return false;
    return DecodedTarget(target).Match(isRegExp ? word : AsciiLower(word), isRegExp, matcher);
}

TzelkFavoritePlan::TzelkFavoritePlan(const TzelkFavoriteList& rules, bool ownMatchers) {
    for (const TzelkFavoriteItem* rule : rules.Items()) {
        if (!rule->Enabled || rule->Word.isEmpty()) continue;
        const unsigned mask = TargetMask(*rule);
        const auto it = std::find(masks_.begin(), masks_.end(), mask);
        const size_t target = static_cast<size_t>(it - masks_.begin());
        if (it == masks_.end()) masks_.push_back(mask);
        rules_.push_back({rule, rule->RegExp ? rule->Word : AsciiLower(rule->Word), target,
                          rule->RegExp && ownMatchers ? std::make_shared<VBRegExp>() : nullptr});
    }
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
    // Decoding is the costly part of a match; rules that select the same
    // targets share one decoded text per channel, made when first needed.
    std::array<std::optional<DecodedTarget>, 16> small;
    std::vector<std::optional<DecodedTarget>> more;
    if (plan.masks_.size() > small.size()) more.resize(plan.masks_.size());
    for (const TzelkFavoritePlan::Rule& r : plan.rules_) {
        if (r.matcher) PrepareMatcher(*r.matcher);
        std::optional<DecodedTarget>& target = more.empty() ? small[r.target] : more[r.target];
        if (!target) target.emplace(FavoriteTarget(*this, *r.item));
        if (!target->Match(r.word, r.item->RegExp, r.matcher ? *r.matcher : matcher)) continue;
        const TzelkFavoriteItem* rule = r.item;
        Favorite = true;
        if (rule->ColorEnabled) {
            ColorEnabled = true;
            Color = rule->Color;
        }
        if (rule->ColorTextEnabled) {
            ColorTextEnabled = true;
            ColorText = rule->ColorText;
        }
        if (rule->ListDisable) ListDisable = true;
        if (rule->YpLike) YpLike = true;
        if (rule->NotNotify) NotNotify = true;
        SoundFile = rule->FileName;
    }
}
