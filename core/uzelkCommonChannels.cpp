/*
 * Copies, describes and totals channel records that belong to an owning list. TzelkChItem::Assign
 * copies the base part first and then every channel field. Other item methods format the genre and
 * description text and turn a colon-separated broadcast time into days. TzelkChList builds channel
 * items and drops duplicates by (Hash, Name) when Unique is set. It merges many sources in one
 * pass through AddFromEach and totals listeners, relays and connected bitrate, capped to int.
 * GetTotalResults keeps its summary in a cache that Clear empties and MoveFrom takes over from the
 * source.
 */
#include "core/uzelkCommon.h"

#include <QSet>

#include <limits>

using namespace Qt::Literals::StringLiterals;

// ---- TzelkChItem

void TzelkChItem::Assign(const TzelkDataItem& source) {
    TzelkDataItem::Assign(source);
    const auto* s = dynamic_cast<const TzelkChItem*>(&source);
    // The base part is copied for any source; the channel fields are copied only when the source
    // is a channel and is not this item itself.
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
    // Null when the owner is not a TzelkChList, and also when the item has no owner.
    return dynamic_cast<TzelkChList*>(Owner);
}

namespace {
// Brackets genre and description, joined by " - " only when both are present: ("Rock", "live")
// gives "[Rock - live]", ("", "live") gives "[live]", and two empty strings give an empty string
// with no brackets.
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
    // Accepts minutes, hours:minutes or days:hours:minutes, as days; e.g. "1:30" gives 1/24 +
    // 30/1440 = 0.0625.
    const QStringList pieces = SplitDelimited(BroadcastTime, u":");
    // No pieces or more than three pieces give a zero span.
    if (pieces.isEmpty() || pieces.size() > 3) return 0;
    double values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        bool ok = false;
        values[i] = pieces[i].toInt(&ok, 10);
        // Any piece that is not a decimal integer makes the whole span 0 rather than a partial
        // value.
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

// Puts back every mark a favourite rule can set, including Is2chURL, so rules applied afresh start
// from the unmatched state.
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
    // A list is usually freed long after it was made, out of the caches:
    // the channel after next is fetched while this one is freed, and the
    // next one's text block (its name's, which most of its texts share).
    constexpr size_t kAhead = 2;
    const size_t count = items_.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const char* ahead = reinterpret_cast<const char*>(items_[i + kAhead].get());
            // Touches the whole item, one 64-byte line at a time.
            for (size_t at = 0; at < sizeof(TzelkChItem); at += 64)
                __builtin_prefetch(ahead + at);
        }
        if (i + 1 < count)
            __builtin_prefetch(
                static_cast<const TzelkChItem*>(items_[i + 1].get())->Name.data_ptr().d);
        // Items are freed here one by one; the base Clear then drops the vector of emptied
        // pointers.
        items_[i].reset();
    }
    TzelkDataList::Clear();
    // The summary counts no longer hold once the items are gone.
    TotalResultsCache.clear();
}

std::unique_ptr<TzelkDataItem> TzelkChList::CreateItem() const {
    return std::make_unique<TzelkChItem>();
}

bool TzelkChList::Accept(const TzelkDataItem& item) const {
    // Without Unique every item is accepted, and an item that is not a channel is always accepted.
    if (!Unique) return true;
    const auto* ch = dynamic_cast<const TzelkChItem*>(&item);
    if (!ch) return true;
    // Linear in the list's size; a channel is a duplicate only when both Hash and Name equal those
    // of an existing one.
    for (const TzelkChItem* c : Items())
        if (c->Hash == ch->Hash && c->Name == ch->Name) return false;
    return true;
}

void TzelkChList::Assign(const TzelkDataList& source) {
    // Self-assignment returns before the base copy could empty the source it reads.
    if (&source == this) return;
    TzelkDataList::Assign(source);
    // LastUpdate and Loaded come over only from another channel list.
    if (const auto* s = dynamic_cast<const TzelkChList*>(&source)) {
        LastUpdate = s->LastUpdate;
        Loaded = s->Loaded;
    }
}

void TzelkChList::MoveFrom(TzelkChList& source) {
    if (&source == this) return;
    // The items are taken over, not copied; the source ends empty and each item's Owner now points
    // here.
    takeItems(source);
    TotalResultsCache = std::move(source.TotalResultsCache);
    // Clearing leaves the source's cache empty whatever state the move left it in.
    source.TotalResultsCache.clear();
    LastUpdate = source.LastUpdate;
    Loaded = source.Loaded;
}

void TzelkChList::AddFrom(const TzelkDataList& source) {
    // Goes through the set-based merge, so the Unique filter gives the same result as Accept.
    AddFromEach({&source});
}

namespace {
// A channel's id and name as the Unique filter compares them; hashed by the
// id alone, which nearly always tells channels apart.
struct IdName {
    QStringView id, name;
    friend bool operator==(const IdName&, const IdName&) = default;
};
size_t qHash(const IdName& key, size_t seed = 0) {
    // Equal keys have equal ids and so equal hashes, which keeps the set correct even though the
    // name is left out of the hash.
    return qHash(key.id, seed);
}
}  // namespace

void TzelkChList::AddFromEach(const std::vector<const TzelkDataList*>& sources) {
    // The Unique filter through one set of (id, name) for all sources, so
    // merging many directories stays linear; the same result as asking
    // Accept for each item. Views: every list involved outlives the set.
    QSet<IdName> seen;
    // Reserves for the case where no item is dropped.
    size_t total = items_.size();
    for (const TzelkDataList* source : sources)
        total += static_cast<size_t>(source->GetCount());
    items_.reserve(total);
    if (Unique) {
        seen.reserve(static_cast<qsizetype>(total));
        // Items already in the list count as seen, so a source item equal to one of them is
        // dropped.
        for (const TzelkChItem* c : Items())
            seen.insert({c->Hash, c->Name});
    }
    for (const TzelkDataList* source : sources) {
        const int n = source->GetCount();
        for (int i = 0; i < n; ++i) {
            const TzelkDataItem& src = *source->GetItem(i);
            // An item that is not a channel skips the filter, as in Accept, and is copied through
            // CreateItem and Assign.
            const auto* ch = dynamic_cast<const TzelkChItem*>(&src);
            if (Unique && ch) {
                // One look-up: the set grows when the pair is new.
                const qsizetype before = seen.size();
                seen.insert({ch->Hash, ch->Name});
                if (seen.size() == before) continue;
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
// Sums are made in 64 bits and capped at INT_MAX; a negative sum passes through unchanged.
int Clamp32(qint64 v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}
}  // namespace

int TzelkChList::TotalListeners() const {
    qint64 sum = 0;
    // Only positive counts are added.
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
    // Built once and reused until the cache is cleared, so counts changed in place afterwards do
    // not show; e.g. 3 channels, 10 listeners and 2 relays give "Results: 3 channels, 10
    // listeners, 2 relays, Last update: ** sec".
    if (TotalResultsCache.isEmpty())
        TotalResultsCache =
            u"Results: %1 channels, %2 listeners, %3 relays, Last update: ** sec"_s.arg(GetCount())
                .arg(TotalListeners())
                .arg(TotalRelays());
    return TotalResultsCache;
}

TzelkChItem* TzelkChList::FindByHash(const QString& hash) const {
    // The first match wins, so a hash shared by several items finds the earliest.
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
    // An empty status or exactly "IDLE" counts as not connected; the comparison is case-sensitive.
    return !c.LocalStatus.isEmpty() && c.LocalStatus != u"IDLE"_s;
}
}  // namespace

int TzelkChList::TotalConnectBitrate(bool localChInfo) const {
    // Both totals are 0 when local channel info is off, whatever the items hold.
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
