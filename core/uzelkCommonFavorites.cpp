#include "core/uzelkCommon.h"

#include <algorithm>
#include <optional>

#include "core/uLibHTTP.h"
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

// ASCII letters folded, everything else as it is; the length stays, so
// positions agree with the original text.
QString AsciiLower(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return out;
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
    auto add = [&t](const QString& part) {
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

    // An empty word never hits; the callers skip it before decoding.
    bool Match(const QString& word, bool isRegExp, VBRegExp& matcher) {
        if (isRegExp) {
            matcher.Pattern = word;
            return matcher.Test(text_);
        }
        if (!folded_) folded_ = AsciiLower(text_);
        return folded_->contains(AsciiLower(word), Qt::CaseSensitive);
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
    return DecodedTarget(target).Match(word, isRegExp, matcher);
}

void TzelkChItem::ApplyFavorites(const TzelkFavoriteList& rules, VBRegExp& matcher,
                                 const QString& ptn2ch) {
    PrepareMatcher(matcher);
    ResetFavoriteMarks();
    if (!ptn2ch.isEmpty()) {
        matcher.Pattern = ptn2ch;
        Is2chURL = matcher.Test(ContactURL);
    }
    // Decoding is the costly part of a match; rules that select the same
    // targets share one decoded text per channel.
    std::vector<std::pair<unsigned, DecodedTarget>> targets;
    for (const TzelkFavoriteItem* rule : rules.Items()) {
        if (!rule->Enabled || rule->Word.isEmpty()) continue;
        const unsigned mask = TargetMask(*rule);
        auto it = std::find_if(targets.begin(), targets.end(),
                               [mask](const auto& t) { return t.first == mask; });
        if (it == targets.end())
            it = targets.emplace(targets.end(), mask, DecodedTarget(FavoriteTarget(*this, *rule)));
        if (!it->second.Match(rule->Word, rule->RegExp, matcher)) continue;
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
