/*
 * Tests the channel list, channel item and YP list from the common model header, plus the
 * delimited-text splitter. Most tests build lists with the local Channel factory, which hands each
 * item to Add as a unique_ptr the list then owns. The tests check several behaviours of these
 * types. AddFrom and Assign copy items as new objects whose Owner is the receiving list, and the
 * Unique flag filters copies. The totals text is cached until Clear. Hash and URL lookups match
 * case exactly. The YP test uses a stream whose destructor counts closes, which shows that copies
 * of a YP item share one stream handle.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <cmath>

#include "core/uzelkCommon.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Sets only hash, name and the two counts; every other field keeps the item's defaults.
std::unique_ptr<TzelkChItem> Channel(const QString& hash, const QString& name, int listeners = 0,
                                     int relays = 0) {
    auto c = std::make_unique<TzelkChItem>();
    c->Hash = hash;
    c->Name = name;
    c->Listeners = listeners;
    c->Relays = relays;
    return c;
}

// Returns names in list order, so one comparison checks both order and duplicates.
QStringList Names(const TzelkChList& list) {
    QStringList out;
    for (const TzelkChItem* c : list.Items())
        out << c->Name;
    return out;
}
}  // namespace

// Two items are identical and a third shares the hash but not the name. The Unique filter
// therefore keeps x and y, which is 2 items, and not just 1.
TEST(ChList, UniqueFilterOnCopy) {
    TzelkChList source;
    source.Add(Channel(u"A"_s, u"x"_s));
    source.Add(Channel(u"A"_s, u"x"_s));
    source.Add(Channel(u"A"_s, u"y"_s));
    struct Case {
        bool unique;
        QStringList expected;
    };
    for (const Case& c : {Case{true, {u"x"_s, u"y"_s}}, Case{false, {u"x"_s, u"x"_s, u"y"_s}}}) {
        TzelkChList target;
        target.Unique = c.unique;
        target.AddFrom(source);
        // The case's flag is streamed into the failure message to show which case failed.
        EXPECT_EQ(Names(target), c.expected) << c.unique;
        // A second AddFrom finds the copies already there.
        target.AddFrom(source);
        // With Unique set, the second pass adds nothing and the count stays at 2. Without it, the
        // three source items are added again, giving 6.
        EXPECT_EQ(target.GetCount(), c.unique ? 2 : 6);
        // Accept agrees with what AddFrom did.
        EXPECT_EQ(target.Accept(*source.GetItem(0)), !c.unique);
    }
    // The directory's own list, filled with Add, is never filtered.
    EXPECT_EQ(source.GetCount(), 3);
}

// GetTotalResults builds its text once and reuses it until Clear empties the cache.
TEST(ChList, TotalsAndTheirCache) {
    TzelkChList list;
    EXPECT_EQ(list.GetTotalResults(),
              u"Results: 0 channels, 0 listeners, 0 relays, Last update: ** sec"_s);
    list.Clear();
    // Counts of -1 are left out of the sums. Listeners are 5 + 3 = 8 rather than 7, and relays are
    // 2 + 0 = 2 rather than 1.
    list.Add(Channel(u"1"_s, u"a"_s, 5, -1));
    list.Add(Channel(u"2"_s, u"b"_s, -1, 2));
    list.Add(Channel(u"3"_s, u"c"_s, 3, 0));
    EXPECT_EQ(list.TotalListeners(), 8);
    EXPECT_EQ(list.TotalRelays(), 2);
    const QString first = list.GetTotalResults();
    EXPECT_EQ(first, u"Results: 3 channels, 8 listeners, 2 relays, Last update: ** sec"_s);
    list.Add(Channel(u"4"_s, u"d"_s, 1, 1));
    // The fourth channel (1, 1) is not reflected while the cached text stands.
    EXPECT_EQ(list.GetTotalResults(), first);  // kept until cleared

    TzelkChList copy;
    // Assign must not keep the target's old cache. The copy recomputes 4 channels, 8 + 1 = 9
    // listeners and 2 + 1 = 3 relays.
    copy.TotalResultsCache = u"stale"_s;
    copy.Assign(list);
    EXPECT_EQ(copy.GetTotalResults(),
              u"Results: 4 channels, 9 listeners, 3 relays, Last update: ** sec"_s);

    list.Clear();
    EXPECT_TRUE(list.TotalResultsCache.isEmpty());
    list.Add(Channel(u"1"_s, u"a"_s, 7, 7));
    EXPECT_EQ(list.GetTotalResults(),
              u"Results: 1 channels, 7 listeners, 7 relays, Last update: ** sec"_s);
}

// Sums clamp at INT32_MAX instead of wrapping: INT32_MAX + INT32_MAX for listeners, and INT32_MAX
// + 1 for relays.
TEST(ChList, TotalsOfHugeCountsDoNotOverflow) {
    TzelkChList list;
    list.Add(Channel(u"1"_s, u"a"_s, INT32_MAX, INT32_MAX));
    list.Add(Channel(u"2"_s, u"b"_s, INT32_MAX, 1));
    EXPECT_EQ(list.TotalListeners(), INT32_MAX);
    EXPECT_EQ(list.TotalRelays(), INT32_MAX);
}

// Assigning a list to itself must leave its items in place. AddFrom with itself as source copies
// each of the two starting items once, never the items it is adding, so the list ends with four.
TEST(ChList, AssignHandsOnStateAndSelfAssignKeepsItems) {
    TzelkChList list;
    list.Unique = false;
    list.Add(Channel(u"1"_s, u"a"_s));
    list.Add(Channel(u"2"_s, u"b"_s));
    list.LastUpdate = 123.5;
    list.Loaded = true;
    list.Assign(list);
    EXPECT_EQ(Names(list), (QStringList{u"a"_s, u"b"_s}));
    list.AddFrom(list);  // each item once
    EXPECT_EQ(Names(list), (QStringList{u"a"_s, u"b"_s, u"a"_s, u"b"_s}));

    TzelkChList copy;
    copy.Unique = false;
    copy.Assign(list);
    EXPECT_EQ(copy.LastUpdate, 123.5);
    EXPECT_TRUE(copy.Loaded);
    // The copy holds new item objects, and each one's Owner is the copy rather than the source
    // list.
    EXPECT_NE(copy.GetItem(0), list.GetItem(0));
    EXPECT_EQ(copy.GetItem(0)->Owner, &copy);
    list.Clear();
    // Clear drops the items but leaves Loaded set; the copy made earlier keeps all four items.
    EXPECT_TRUE(list.Loaded);  // clearing keeps it
    EXPECT_EQ(copy.GetCount(), 4);
}

// Assign copies an item's fields but not its Owner. GetChList follows Owner, so it gives null for
// a free-standing item.
TEST(ChItem, CopyOutsideAListHasNoOwner) {
    TzelkChList list;
    list.Add(Channel(u"1"_s, u"a"_s));
    TzelkChItem copy;
    copy.Assign(*list.GetItem(0));
    EXPECT_EQ(copy.Name, u"a"_s);
    EXPECT_EQ(copy.Owner, nullptr);
    EXPECT_EQ(copy.GetChList(), nullptr);
    EXPECT_EQ(list.GetItem(0)->GetChList(), &list);

    // Assigning from an item of another class copies nothing: the name stays a.
    TzelkFavoriteItem other;  // another class: nothing of it is copied
    copy.Assign(other);
    EXPECT_EQ(copy.Name, u"a"_s);
}

// FindByHash compares case exactly, so the lower-case hash finds nothing.
TEST(ChList, LookupsAndConnectionTotals) {
    TzelkChList list;
    auto a = Channel(u"ABCDEF"_s, u"a"_s);
    a->LocalStatus = u"RECEIVE"_s;
    a->Bitrate = 300;
    auto b = Channel(u"123"_s, u"b"_s);
    b->LocalStatus = u"IDLE"_s;
    b->Bitrate = 100;
    auto c = Channel(u"456"_s, u"c"_s);
    c->LocalStatus = u"idle"_s;  // only the exact "IDLE" is idle
    c->Bitrate = 50;
    list.Add(std::move(a));
    list.Add(std::move(b));
    list.Add(std::move(c));
    list.Add(Channel(u"789"_s, u"d"_s));
    EXPECT_EQ(list.FindByHash(u"ABCDEF"_s), list.GetItem(0));
    EXPECT_EQ(list.FindByHash(u"abcdef"_s), nullptr);
    // Passing false gives 0 here. Passing true counts a (300) and c (50), giving 350 over 2
    // channels; b, whose status is exactly IDLE, and d are left out.
    EXPECT_EQ(list.TotalConnectBitrate(false), 0);
    EXPECT_EQ(list.TotalConnectCount(false), 0);
    EXPECT_EQ(list.TotalConnectBitrate(true), 350);
    EXPECT_EQ(list.TotalConnectCount(true), 2);
    // GetItem checks its index; index 4 is one past the end and throws.
    EXPECT_THROW(list.GetItem(4), std::out_of_range);
}

// GetBroadcastSpan returns days, so multiplying by 1440 gives minutes. For example, "2:1:30" is
// 2·1440 + 60 + 30 = 2970 minutes. A lone number is minutes, a missing or non-numeric field or a
// fourth field gives 0, and "-1:30" gives -60 + 30 = -30.
TEST(ChItem, BroadcastSpan) {
    struct Case {
        const char16_t* text;
        double minutes;
    };
    const Case cases[] = {
        {u"90", 90}, {u"1:30", 90}, {u"2:1:30", 2 * 1440 + 60 + 30},
        {u"5:", 5},  {u":5", 0},    {u"1:2:3:4", 0},
        {u"abc", 0}, {u"", 0},      {u"-1:30", -30},
        {u"1:x", 0}, {u"0:0:1", 1},
    };
    for (const Case& c : cases) {
        TzelkChItem ch;
        ch.BroadcastTime = QString::fromUtf16(c.text);
        EXPECT_NEAR(ch.GetBroadcastSpan() * 1440, c.minutes, 1e-6)
            << ch.BroadcastTime.toStdString();
    }
}

// The genre and description go in one bracket, joined by " - " when both are set. When both are
// empty the text is empty.
TEST(ChItem, DescriptionTextAndResetMarks) {
    TzelkChItem ch;
    EXPECT_EQ(ch.GetDescriptionText(), u""_s);
    ch.Genre = u"game"_s;
    EXPECT_EQ(ch.GetDescriptionText(), u"[game]"_s);
    ch.Description = u"desc"_s;
    EXPECT_EQ(ch.GetDescriptionText(), u"[game - desc]"_s);
    ch.PrevDescription = u"old"_s;
    EXPECT_EQ(ch.GetPrevDescriptionText(), u"[old]"_s);

    ch.Rank = rkNew;
    ch.Found = ch.Visited = ch.Favorite = ch.ListDisable = ch.YpLike = ch.NotNotify = true;
    ch.ColorEnabled = ch.ColorTextEnabled = ch.Is2chURL = true;
    ch.Color = ch.ColorText = 0x123456;
    ch.SoundFile = u"a.wav"_s;
    ch.LocalStatus = u"RECEIVE"_s;
    // ResetFavoriteMarks clears only the favourite-related flags, colours and sound file. Rank,
    // Found, Visited and LocalStatus must survive it.
    ch.ResetFavoriteMarks();
    EXPECT_FALSE(ch.Favorite || ch.ListDisable || ch.YpLike || ch.NotNotify || ch.ColorEnabled ||
                 ch.ColorTextEnabled || ch.Is2chURL);
    EXPECT_EQ(ch.Color, clWindow);
    EXPECT_EQ(ch.ColorText, clWindowText);
    EXPECT_TRUE(ch.SoundFile.isEmpty());
    EXPECT_EQ(ch.Rank, rkNew);
    EXPECT_TRUE(ch.Found && ch.Visited);
    EXPECT_EQ(ch.LocalStatus, u"RECEIVE"_s);
}

// Both tables are indexed directly by rank value.
TEST(Rank, NamesAndIconsByValue) {
    EXPECT_EQ(RankNames[rkNone], u"変化なし"_s);
    EXPECT_EQ(RankNames[rkPreNew], u"新着(前回)"_s);
    EXPECT_EQ(RankNames[rkPlaying], u"Playing"_s);
    EXPECT_EQ(RankIconFiles[rkRelaying], u"Relaying.ico"_s);
}

namespace {
// The destructor bumps the caller's counter, so the test sees the moment the last shared_ptr
// holding the stream goes.
struct FakeStream : TzelkPCRawStream {
    explicit FakeStream(int* closed) : closed_(closed) {}
    ~FakeStream() override { ++*closed_; }
    int GetLastError() override { return 0; }
    int GetUpdateTime() override { return 0; }
    std::optional<QByteArray> GetData() override { return {}; }
    int* closed_;
};
}  // namespace

TEST(YpList, CopiesAndLookups) {
    int closed = 0;
    TzelkYpList list;
    {
        auto yp = std::make_unique<TzelkYpItem>();
        yp->Url = u"http://yp/"_s;
        yp->Title = u"YP"_s;
        yp->UpdateCount = 3;
        yp->PCRawHandle = std::make_shared<FakeStream>(&closed);
        yp->ChList.Add(Channel(u"1"_s, u"a"_s));
        yp->ChListLog.Add(Channel(u"2"_s, u"b"_s));
        yp->ChListPrev.Add(Channel(u"3"_s, u"c"_s));
        list.Add(std::move(yp));
        auto second = std::make_unique<TzelkYpItem>();
        second->Url = u"http://yp/"_s;
        list.Add(std::move(second));
        auto empty = std::make_unique<TzelkYpItem>();
        list.Add(std::move(empty));
    }
    // IndexOfUrl returns the first match with exact case. The third item's empty Url is found by
    // an empty search.
    EXPECT_EQ(list.IndexOfUrl(u"http://yp/"_s), 0);
    EXPECT_EQ(list.IndexOfUrl(u"HTTP://YP/"_s), -1);
    EXPECT_EQ(list.IndexOfUrl(u""_s), 2);
    EXPECT_TRUE(list.ExistsUrl(u""_s));
    // The first pair of items sharing a URL, as indices in list order.
    EXPECT_EQ(list.FirstRepeatedUrl(), std::optional(std::pair(0, 1)));

    {
        TzelkYpList copy;
        copy.Assign(list);
        TzelkYpItem* c = copy.GetItem(0);
        EXPECT_EQ(c->Title, u"YP"_s);
        EXPECT_EQ(c->UpdateCount, 3);
        // Assign shares the stream handle but deep-copies all three channel lists. Clearing the
        // copy's lists leaves each source list at 1 item.
        EXPECT_EQ(c->PCRawHandle, list.GetItem(0)->PCRawHandle);
        EXPECT_NE(c->ChList.GetItem(0), list.GetItem(0)->ChList.GetItem(0));
        c->ChList.Clear();
        c->ChListLog.Clear();
        c->ChListPrev.Clear();
        EXPECT_EQ(list.GetItem(0)->ChList.GetCount(), 1);
        EXPECT_EQ(list.GetItem(0)->ChListLog.GetCount(), 1);
        EXPECT_EQ(list.GetItem(0)->ChListPrev.GetCount(), 1);
    }
    EXPECT_EQ(closed, 0);  // the copy's going leaves the stream open
    list.Delete(0);
    EXPECT_EQ(closed, 1);  // its last holder gone, the stream is closed
}

// These are the values a newly constructed YP item starts with.
TEST(YpItem, CreationValues) {
    TzelkYpItem yp;
    EXPECT_EQ(yp.Host, u"localhost:7144"_s);
    EXPECT_EQ(yp.ChType, u"wmv|raw"_s);
    EXPECT_EQ(yp.Bitrate, u"*"_s);
    EXPECT_TRUE(yp.Utf2Sjis);
    EXPECT_FALSE(yp.Enabled);
    EXPECT_EQ(yp.PCRawChName, u"^index(_[a-z]+)?\\.txt$"_s);
}

// Empty pieces are kept except one trailing piece, so "a<>" gives [a] but "a<><>" gives [a, ""].
// Empty text gives no pieces at all.
TEST(SplitDelimited, KeepsEmptyPiecesButTheLast) {
    struct Case {
        QString text;
        QStringList pieces;
    };
    const Case cases[] = {
        {u""_s, {}},
        {u"a"_s, {u"a"_s}},
        {u"a<>"_s, {u"a"_s}},
        {u"a<><>"_s, {u"a"_s, u""_s}},
        {u"<>b"_s, {u""_s, u"b"_s}},
        {u"a<>b<>c"_s, {u"a"_s, u"b"_s, u"c"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDelimited(c.text, u"<>"), c.pieces) << c.text.toStdString();
}

TEST(ChList, DeleteIfKeepsOrderOfTheRest) {
    TzelkChList list;
    for (const char16_t* n : {u"a", u"b", u"c", u"d"})
        list.Add(Channel(u"1"_s, QString::fromUtf16(n)));
    // The predicate receives the base item type, so it downcasts to read Name; the items that stay
    // keep their relative order.
    list.DeleteIf([](const TzelkDataItem& i) {
        const auto& c = static_cast<const TzelkChItem&>(i);
        return c.Name == u"b"_s || c.Name == u"d"_s;
    });
    EXPECT_EQ(Names(list), (QStringList{u"a"_s, u"c"_s}));
}
