#include "core/uzelkCommon.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/uLibHTTP.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

const std::array<QString, 9> RankNames = {
    u"変化なし"_s, u"ランクアップ"_s, u"ランクダウン"_s, u"新着(前回)"_s, u"新着"_s,
    u"Change"_s,   u"Idle"_s,         u"Relaying"_s,     u"Playing"_s,
};

const std::array<QString, 9> RankIconFiles = {
    u"None.ico"_s,   u"Up.ico"_s,   u"Down.ico"_s,     u"PreNew.ico"_s,  u"New.ico"_s,
    u"Change.ico"_s, u"Idle.ico"_s, u"Relaying.ico"_s, u"Playing.ico"_s,
};

// ---- TzelkDataItem / TzelkDataList

void TzelkDataItem::Assign(const TzelkDataItem&) {}

void TzelkDataList::checkIndex(int index) const {
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

int TzelkDataList::Add(std::unique_ptr<TzelkDataItem> item) {
    item->Owner = this;
    items_.push_back(std::move(item));
    return GetCount() - 1;
}

TzelkDataItem* TzelkDataList::GetItem(int index) const {
    checkIndex(index);
    return items_[static_cast<size_t>(index)].get();
}

int TzelkDataList::IndexOf(const TzelkDataItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TzelkDataList::Delete(int index) {
    Extract(index);
}

std::unique_ptr<TzelkDataItem> TzelkDataList::Extract(int index) {
    checkIndex(index);
    auto item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    item->Owner = nullptr;
    return item;
}

void TzelkDataList::Exchange(int a, int b) {
    checkIndex(a);
    checkIndex(b);
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TzelkDataList::DeleteIf(const std::function<bool(const TzelkDataItem&)>& pred) {
    std::erase_if(items_, [&](const std::unique_ptr<TzelkDataItem>& item) { return pred(*item); });
}

void TzelkDataList::Clear() {
    items_.clear();
}

std::unique_ptr<TzelkDataItem> TzelkDataList::CreateItem() const {
    return std::make_unique<TzelkDataItem>();
}

bool TzelkDataList::Accept(const TzelkDataItem&) const {
    return true;
}

void TzelkDataList::Assign(const TzelkDataList& source) {
    if (&source == this) return;
    Clear();
    AddFrom(source);
}

void TzelkDataList::AddFrom(const TzelkDataList& source) {
    // Counted up front: adding from itself copies each item once.
    const int n = source.GetCount();
    for (int i = 0; i < n; ++i) {
        const TzelkDataItem& src = *source.GetItem(i);
        if (!Accept(src)) continue;
        auto copy = CreateItem();
        copy->Assign(src);
        Add(std::move(copy));
    }
}

// ---- TzelkChItem

void TzelkChItem::Assign(const TzelkDataItem& source) {
    TzelkDataItem::Assign(source);
    const auto* s = dynamic_cast<const TzelkChItem*>(&source);
    if (!s || s == this) return;
    No = s->No;
    Rank = s->Rank;
    Name = s->Name;
    Relays = s->Relays;
    Listeners = s->Listeners;
    BitrateText = s->BitrateText;
    ChType = s->ChType;
    ChatURL = s->ChatURL;
    ContactURL = s->ContactURL;
    StreamURL = s->StreamURL;
    DirectStreamURL = s->DirectStreamURL;
    TimeStamp = s->TimeStamp;
    Hash = s->Hash;
    Found = s->Found;
    Playing = s->Playing;
    Color = s->Color;
    ColorEnabled = s->ColorEnabled;
    Bitrate = s->Bitrate;
    ListDisable = s->ListDisable;
    StatisticsURL = s->StatisticsURL;
    YpAddr = s->YpAddr;
    SoundFile = s->SoundFile;
    Status = s->Status;
    Comment = s->Comment;
    Is2chURL = s->Is2chURL;
    Description = s->Description;
    Genre = s->Genre;
    LocalStatus = s->LocalStatus;
    BroadcastTime = s->BroadcastTime;
    YpLike = s->YpLike;
    NotNotify = s->NotNotify;
    PrevPlaying = s->PrevPlaying;
    PrevComment = s->PrevComment;
    PrevGenre = s->PrevGenre;
    PrevDescription = s->PrevDescription;
    ColorTextEnabled = s->ColorTextEnabled;
    ColorText = s->ColorText;
    Visited = s->Visited;
    Favorite = s->Favorite;
}

TzelkChList* TzelkChItem::GetChList() const {
    return dynamic_cast<TzelkChList*>(Owner);
}

namespace {
QString DescriptionText(const QString& genre, const QString& description) {
    QString s = genre;
    if (!genre.isEmpty() && !description.isEmpty()) s += u" - "_s;
    s += description;
    if (!s.isEmpty()) s = u'[' + s + u']';
    return s;
}
}  // namespace

QString TzelkChItem::GetDescriptionText() const {
    return DescriptionText(Genre, Description);
}

QString TzelkChItem::GetPrevDescriptionText() const {
    return DescriptionText(PrevGenre, PrevDescription);
}

TDateTime TzelkChItem::GetBroadcastSpan() const {
    const QStringList pieces = SplitDelimited(BroadcastTime, u":");
    if (pieces.isEmpty() || pieces.size() > 3) return 0;
    double values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        bool ok = false;
        values[i] = pieces[i].toInt(&ok, 10);
        if (!ok) return 0;
    }
    double days = 0, hours = 0, minutes = 0;
    if (pieces.size() == 1) {
        minutes = values[0];
    } else if (pieces.size() == 2) {
        hours = values[0];
        minutes = values[1];
    } else {
        days = values[0];
        hours = values[1];
        minutes = values[2];
    }
    return days + hours / 24.0 + minutes / 1440.0;
}

void TzelkChItem::ResetFavoriteMarks() {
    Favorite = false;
    Is2chURL = false;
    ColorEnabled = false;
    ColorTextEnabled = false;
    ListDisable = false;
    YpLike = false;
    NotNotify = false;
    Color = clWindow;
    ColorText = clWindowText;
    SoundFile.clear();
}

// ---- TzelkChList

void TzelkChList::Clear() {
    TzelkDataList::Clear();
    TotalResultsCache.clear();
}

std::unique_ptr<TzelkDataItem> TzelkChList::CreateItem() const {
    return std::make_unique<TzelkChItem>();
}

bool TzelkChList::Accept(const TzelkDataItem& item) const {
    if (!Unique) return true;
    const auto* ch = dynamic_cast<const TzelkChItem*>(&item);
    if (!ch) return true;
    for (const TzelkChItem* c : Items())
        if (c->Hash == ch->Hash && c->Name == ch->Name) return false;
    return true;
}

void TzelkChList::Assign(const TzelkDataList& source) {
    if (&source == this) return;
    TzelkDataList::Assign(source);
    if (const auto* s = dynamic_cast<const TzelkChList*>(&source)) {
        LastUpdate = s->LastUpdate;
        Loaded = s->Loaded;
    }
}

void TzelkChList::AddFrom(const TzelkDataList& source) {
    AddFromEach({&source});
}

void TzelkChList::AddFromEach(const std::vector<const TzelkDataList*>& sources) {
    // The Unique filter through one set of (id, name) for all sources, so
    // merging many directories stays linear; the same result as asking
    // Accept for each item.
    QSet<std::pair<QString, QString>> seen;
    size_t total = items_.size();
    for (const TzelkDataList* source : sources)
        total += static_cast<size_t>(source->GetCount());
    items_.reserve(total);
    if (Unique) {
        seen.reserve(static_cast<qsizetype>(total));
        for (const TzelkChItem* c : Items())
            seen.insert({c->Hash, c->Name});
    }
    for (const TzelkDataList* source : sources) {
        const int n = source->GetCount();
        for (int i = 0; i < n; ++i) {
            const TzelkDataItem& src = *source->GetItem(i);
            const auto* ch = dynamic_cast<const TzelkChItem*>(&src);
            if (Unique && ch) {
                auto key = std::pair(ch->Hash, ch->Name);
                if (seen.contains(key)) continue;
                seen.insert(std::move(key));
            }
            if (ch) {
                // A channel copies as a whole; Add sets the owner.
                TzelkDataList::Add(std::make_unique<TzelkChItem>(*ch));
                continue;
            }
            auto copy = CreateItem();
            copy->Assign(src);
            TzelkDataList::Add(std::move(copy));
        }
    }
}

namespace {
int Clamp32(qint64 v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}
}  // namespace

int TzelkChList::TotalListeners() const {
    qint64 sum = 0;
    for (const TzelkChItem* c : Items())
        if (c->Listeners > 0) sum += c->Listeners;
    return Clamp32(sum);
}

int TzelkChList::TotalRelays() const {
    qint64 sum = 0;
    for (const TzelkChItem* c : Items())
        if (c->Relays > 0) sum += c->Relays;
    return Clamp32(sum);
}

QString TzelkChList::GetTotalResults() {
    if (TotalResultsCache.isEmpty())
        TotalResultsCache =
            u"Results: %1 channels, %2 listeners, %3 relays, Last update: ** sec"_s.arg(GetCount())
                .arg(TotalListeners())
                .arg(TotalRelays());
    return TotalResultsCache;
}

TzelkChItem* TzelkChList::FindByHash(const QString& hash) const {
    for (TzelkChItem* c : Items())
        if (c->Hash == hash) return c;
    return nullptr;
}

void TzelkChList::ClearFound() {
    for (TzelkChItem* c : Items())
        c->Found = false;
}

namespace {
bool IsConnected(const TzelkChItem& c) {
    return !c.LocalStatus.isEmpty() && c.LocalStatus != u"IDLE"_s;
}
}  // namespace

int TzelkChList::TotalConnectBitrate(bool localChInfo) const {
    if (!localChInfo) return 0;
    qint64 sum = 0;
    for (const TzelkChItem* c : Items())
        if (IsConnected(*c)) sum += c->Bitrate;
    return Clamp32(sum);
}

int TzelkChList::TotalConnectCount(bool localChInfo) const {
    if (!localChInfo) return 0;
    int n = 0;
    for (const TzelkChItem* c : Items())
        if (IsConnected(*c)) ++n;
    return n;
}

// ---- TzelkYpItem / TzelkYpList

TzelkYpItem::TzelkYpItem() = default;

void TzelkYpItem::SetUnique(bool unique) {
    ChList.Unique = unique;
    ChListLog.Unique = unique;
    ChListPrev.Unique = unique;
}

void TzelkYpItem::Assign(const TzelkDataItem& source) {
    const auto* s = dynamic_cast<const TzelkYpItem*>(&source);
    if (s && s != this) {
        Host = s->Host;
        Title = s->Title;
        Url = s->Url;
        Enabled = s->Enabled;
        ChType = s->ChType;
        Bitrate = s->Bitrate;
        Utf2Sjis = s->Utf2Sjis;
        Script = s->Script;
        ChatURLFix = s->ChatURLFix;
        PCRawChName = s->PCRawChName;
        PCRawChIP = s->PCRawChIP;
        NoNotify2 = s->NoNotify2;
        PCRawHandle = s->PCRawHandle;
        PCRawUpdateTime = s->PCRawUpdateTime;
        PCRawLastError = s->PCRawLastError;
        LastUpdate = s->LastUpdate;
        UpdateCount = s->UpdateCount;
        // The copy filters as the source's lists do.
        ChList.Unique = s->ChList.Unique;
        ChListLog.Unique = s->ChListLog.Unique;
        ChListPrev.Unique = s->ChListPrev.Unique;
        ChList.Assign(s->ChList);
        ChListLog.Assign(s->ChListLog);
        ChListPrev.Assign(s->ChListPrev);
    }
    TzelkDataItem::Assign(source);
}

std::unique_ptr<TzelkDataItem> TzelkYpList::CreateItem() const {
    return std::make_unique<TzelkYpItem>();
}

int TzelkYpList::IndexOfUrl(const QString& url) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Url == url) return i;
    return -1;
}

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

// ---- Helpers

int StrToIntDef(const QString& text, int def) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : def;
}

QStringList SplitDelimited(const QString& text, QStringView separator) {
    QStringList pieces;
    if (separator.isEmpty()) {
        if (!text.isEmpty()) pieces.append(text);
        return pieces;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) break;
        pieces.append(text.mid(start, at - start));
        start = at + separator.size();
    }
    if (start < text.size()) pieces.append(text.mid(start));
    return pieces;
}
