// The browser's model: owning item lists, channels and their lists, ranks,
// channel directories and favourite rules.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Color.h"
#include "platform/DateTime.h"
#include "platform/TextToolkit.h"

class VBRegExp;
class TzelkDataList;

// Field write accessors that only store the value.
#define ZELK_SETTER(Type, Name)         \
    void Set##Name(const Type& value) { \
        Name = value;                   \
    }

class TzelkDataItem {
public:
    virtual ~TzelkDataItem() = default;

    // The list the item was added to; set only by TzelkDataList::Add, so a
    // copy made outside a list has none.
    TzelkDataList* Owner = nullptr;

    // Copies the item's own fields from source; never the owner.
    virtual void Assign(const TzelkDataItem& source);
};

// A list that owns its items; copying a list copies its items.
class TzelkDataList {
public:
    TzelkDataList() = default;
    virtual ~TzelkDataList() = default;
    TzelkDataList(const TzelkDataList&) = delete;
    TzelkDataList& operator=(const TzelkDataList&) = delete;

    // Takes ownership; sets the item's Owner; returns its index.
    int Add(std::unique_ptr<TzelkDataItem> item);
    TzelkDataItem* GetItem(int index) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    int IndexOf(const TzelkDataItem* item) const;
    // Frees the item at index.
    void Delete(int index);
    // Hands the item at index to the caller, without freeing it.
    std::unique_ptr<TzelkDataItem> Extract(int index);
    void Exchange(int a, int b);
    // Frees every item for which pred holds, in one pass.
    void DeleteIf(const std::function<bool(const TzelkDataItem&)>& pred);

    virtual void Clear();
    virtual std::unique_ptr<TzelkDataItem> CreateItem() const;
    virtual bool Accept(const TzelkDataItem& item) const;
    // Clears, then AddFrom(source). Assigning a list to itself changes nothing.
    virtual void Assign(const TzelkDataList& source);
    // Appends copies of the items of source that Accept admits.
    virtual void AddFrom(const TzelkDataList& source);

protected:
    void checkIndex(int index) const;
    // Takes every item of source, which is left empty.
    void takeItems(TzelkDataList& source);
    std::vector<std::unique_ptr<TzelkDataItem>> items_;
};

// A typed view of a list's items, for range-for loops.
template <typename Item>
class TzelkItems {
public:
    explicit TzelkItems(const TzelkDataList& list) : list_(list) {}
    struct iterator {
        const TzelkDataList* list;
        int i;
        Item* operator*() const { return static_cast<Item*>(list->GetItem(i)); }
        iterator& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i != o.i; }
    };
    iterator begin() const { return {&list_, 0}; }
    iterator end() const { return {&list_, list_.GetCount()}; }

private:
    const TzelkDataList& list_;
};

enum TzelkRank : std::uint8_t {
    rkNone = 0,
    rkUp = 1,
    rkDown = 2,
    rkPreNew = 3,
    rkNew = 4,
    rkChange = 5,
    rkIdle = 6,
    rkRelaying = 7,
    rkPlaying = 8,
};

// Indexed by TzelkRank.
extern const std::array<QString, 9> RankNames;
extern const std::array<QString, 9> RankIconFiles;

class TzelkChList;
class TzelkFavoriteList;
class TzelkFavoritePlan;

class TzelkChItem : public TzelkDataItem {
public:
    int No = 0;
    TzelkRank Rank = rkNone;
    QString Name;
    int Relays = 0;
    int Listeners = 0;
    QString BitrateText;
    QString ChType;
    QString ChatURL;
    QString ContactURL;
    QString StreamURL;
    QString DirectStreamURL;
    TDateTime TimeStamp = 0;
    QString Hash;
    bool Found = false;
    QString Playing;
    TColor Color = clWindow;
    bool ColorEnabled = false;
    int Bitrate = 0;
    bool ListDisable = false;
    QString StatisticsURL;
    QString YpAddr;
    QString SoundFile;
    QString Status = QStringLiteral("click");
    QString Comment;
    bool Is2chURL = false;
    QString Description;
    QString Genre;
    QString LocalStatus;
    QString BroadcastTime;
    bool YpLike = false;
    bool NotNotify = false;
    QString PrevPlaying;
    QString PrevComment;
    QString PrevGenre;
    QString PrevDescription;
    bool ColorTextEnabled = false;
    TColor ColorText = clWindowText;
    bool Visited = false;
    bool Favorite = false;

    void Assign(const TzelkDataItem& source) override;

    TzelkChList* GetChList() const;
    QString GetDescriptionText() const;
    QString GetPrevDescriptionText() const;
    // BroadcastTime as a span of days.
    TDateTime GetBroadcastSpan() const;
    void ResetFavoriteMarks();

    // Applies every enabled rule with the calling thread's matcher; an
    // invalid ptn2ch or rule pattern never hits.
    void ApplyFavorites(const TzelkFavoriteList& rules, VBRegExp& matcher, const QString& ptn2ch);
    // The same with the rules made ready once for many channels.
    void ApplyFavorites(const TzelkFavoritePlan& plan, VBRegExp& matcher, const QString& ptn2ch);

    ZELK_SETTER(int, No)
    ZELK_SETTER(TzelkRank, Rank)
    ZELK_SETTER(QString, Name)
    ZELK_SETTER(int, Relays)
    ZELK_SETTER(int, Listeners)
    ZELK_SETTER(QString, BitrateText)
    ZELK_SETTER(QString, ChType)
    ZELK_SETTER(QString, ChatURL)
    ZELK_SETTER(QString, ContactURL)
    ZELK_SETTER(QString, StreamURL)
    ZELK_SETTER(QString, DirectStreamURL)
    ZELK_SETTER(TDateTime, TimeStamp)
    ZELK_SETTER(QString, Hash)
    ZELK_SETTER(bool, Found)
    ZELK_SETTER(QString, Playing)
    ZELK_SETTER(TColor, Color)
    ZELK_SETTER(bool, ColorEnabled)
    ZELK_SETTER(int, Bitrate)
    ZELK_SETTER(bool, ListDisable)
    ZELK_SETTER(QString, StatisticsURL)
    ZELK_SETTER(QString, YpAddr)
    ZELK_SETTER(QString, SoundFile)
    ZELK_SETTER(QString, Status)
    ZELK_SETTER(QString, Comment)
    ZELK_SETTER(bool, Is2chURL)
    ZELK_SETTER(QString, Description)
    ZELK_SETTER(QString, Genre)
    ZELK_SETTER(QString, LocalStatus)
    ZELK_SETTER(QString, BroadcastTime)
    ZELK_SETTER(bool, YpLike)
    ZELK_SETTER(bool, NotNotify)
    ZELK_SETTER(QString, PrevPlaying)
    ZELK_SETTER(QString, PrevComment)
    ZELK_SETTER(QString, PrevGenre)
    ZELK_SETTER(QString, PrevDescription)
    ZELK_SETTER(bool, ColorTextEnabled)
    ZELK_SETTER(TColor, ColorText)
    ZELK_SETTER(bool, Visited)
    ZELK_SETTER(bool, Favorite)
};

class TzelkChList : public TzelkDataList {
public:
    QString TotalResultsCache;
    TDateTime LastUpdate = 0;
    bool Loaded = false;
    // The admission filter of the setting of the same name, handed in by
    // whoever fills the list by copying (the engine, the settings reload).
    bool Unique = true;

    int Add(std::unique_ptr<TzelkChItem> item) { return TzelkDataList::Add(std::move(item)); }
    TzelkChItem* GetItem(int index) const {
        return static_cast<TzelkChItem*>(TzelkDataList::GetItem(index));
    }
    TzelkItems<TzelkChItem> Items() const { return TzelkItems<TzelkChItem>(*this); }

    void Clear() override;
    std::unique_ptr<TzelkDataItem> CreateItem() const override;
    bool Accept(const TzelkDataItem& item) const override;
    void Assign(const TzelkDataList& source) override;
    void AddFrom(const TzelkDataList& source) override;
    // AddFrom of each source in turn, in one pass.
    void AddFromEach(const std::vector<const TzelkDataList*>& sources);
    // Takes the channels, the totals text, LastUpdate and Loaded of source
    // without copying; source is left empty. The admission filter stays.
    void MoveFrom(TzelkChList& source);

    // Sums of the counts above 0, clamped to the 32-bit range.
    int TotalListeners() const;
    int TotalRelays() const;
    QString GetTotalResults();
    TzelkChItem* FindByHash(const QString& hash) const;
    void ClearFound();
    int TotalConnectBitrate(bool localChInfo) const;
    int TotalConnectCount(bool localChInfo) const;

    ZELK_SETTER(TDateTime, LastUpdate)
    ZELK_SETTER(bool, Loaded)
    ZELK_SETTER(bool, Unique)
};

// An open PCRaw index stream of a directory. Shared by the directory and its
// temporary copies; the stream is closed when its last holder goes.
class TzelkPCRawStream {
public:
    virtual ~TzelkPCRawStream() = default;
    virtual int GetLastError() = 0;
    virtual int GetUpdateTime() = 0;
    // The stream's current data (the directory's index text); none when
    // the stream reports a length that cannot be right.
    virtual std::optional<QByteArray> GetData() = 0;
};
using TzelkPCRawHandle = std::shared_ptr<TzelkPCRawStream>;

class TzelkYpItem : public TzelkDataItem {
public:
    TzelkYpItem();

    QString Host = QStringLiteral("localhost:7144");
    QString Title;
    QString Url;
    bool Enabled = false;
    TzelkChList ChList;
    QString ChType = QStringLiteral("wmv|raw");
    QString Bitrate = QStringLiteral("*");
    bool Utf2Sjis = true;
    QString Script;
    bool ChatURLFix = false;
    TzelkChList ChListLog;
    TzelkChList ChListPrev;
    int PCRawUpdateTime = 0;
    TzelkPCRawHandle PCRawHandle;
    TDateTime LastUpdate = 0;
    QString PCRawChName = QStringLiteral("^index(_[a-z]+)?\\.txt$");
    QString PCRawChIP;
    int PCRawLastError = 0;
    bool NoNotify2 = false;
    int UpdateCount = 0;

    void Assign(const TzelkDataItem& source) override;
    // Assign without the three channel lists.
    void AssignSettings(const TzelkYpItem& source);
    // Sets the admission filter of the three channel lists.
    void SetUnique(bool unique);

    ZELK_SETTER(bool, Enabled)
    ZELK_SETTER(QString, Host)
    ZELK_SETTER(QString, Title)
    ZELK_SETTER(QString, Url)
    ZELK_SETTER(QString, Bitrate)
    ZELK_SETTER(QString, ChType)
    ZELK_SETTER(bool, Utf2Sjis)
    ZELK_SETTER(QString, Script)
    ZELK_SETTER(bool, ChatURLFix)
    ZELK_SETTER(TDateTime, LastUpdate)
    ZELK_SETTER(QString, PCRawChIP)
    ZELK_SETTER(QString, PCRawChName)
    ZELK_SETTER(int, PCRawLastError)
    ZELK_SETTER(bool, NoNotify2)
    ZELK_SETTER(int, UpdateCount)
};

class TzelkYpList : public TzelkDataList {
public:
    int Add(std::unique_ptr<TzelkYpItem> item) { return TzelkDataList::Add(std::move(item)); }
    TzelkYpItem* GetItem(int index) const {
        return static_cast<TzelkYpItem*>(TzelkDataList::GetItem(index));
    }
    TzelkItems<TzelkYpItem> Items() const { return TzelkItems<TzelkYpItem>(*this); }
    std::unique_ptr<TzelkDataItem> CreateItem() const override;

    int IndexOfUrl(const QString& url) const;
    bool ExistsUrl(const QString& url) const { return IndexOfUrl(url) >= 0; }
    // The first directory whose Url an earlier one has, with that earlier
    // one: the directory a load of this list, once saved, would drop. A URL
    // without a path is its site's "/" here, as the fetch takes it.
    std::optional<std::pair<int, int>> FirstRepeatedUrl() const;
};

class TzelkFavoriteItem : public TzelkDataItem {
public:
    bool Description = false;
    bool RegExp = false;
    QString Title;
    bool Channel = false;
    bool Enabled = false;
    QString Word;
    QString FileName;
    TColor Color = clWindow;
    bool ColorEnabled = false;
    bool ListDisable = false;
    bool StreamURL = false;
    bool YpAddr = false;
    bool ContactURL = false;
    bool Comment = false;
    bool ChType = false;
    bool Listeners = false;
    bool Bitrate = false;
    bool YpLike = false;
    bool NotNotify = false;
    bool ColorTextEnabled = false;
    TColor ColorText = clWindowText;

    void Assign(const TzelkDataItem& source) override;

    ZELK_SETTER(QString, Title)
    ZELK_SETTER(QString, Word)
    ZELK_SETTER(bool, RegExp)
    ZELK_SETTER(bool, Enabled)
    ZELK_SETTER(bool, Channel)
    ZELK_SETTER(bool, Description)
    ZELK_SETTER(bool, Comment)
    ZELK_SETTER(bool, ContactURL)
    ZELK_SETTER(bool, YpAddr)
    ZELK_SETTER(bool, StreamURL)
    ZELK_SETTER(bool, ChType)
    ZELK_SETTER(bool, Listeners)
    ZELK_SETTER(bool, Bitrate)
    ZELK_SETTER(QString, FileName)
    ZELK_SETTER(bool, ColorEnabled)
    ZELK_SETTER(TColor, Color)
    ZELK_SETTER(bool, ColorTextEnabled)
    ZELK_SETTER(TColor, ColorText)
    ZELK_SETTER(bool, ListDisable)
    ZELK_SETTER(bool, YpLike)
    ZELK_SETTER(bool, NotNotify)
};

class TzelkFavoriteList : public TzelkDataList {
public:
    int Add(std::unique_ptr<TzelkFavoriteItem> item) { return TzelkDataList::Add(std::move(item)); }
    TzelkFavoriteItem* GetItem(int index) const {
        return static_cast<TzelkFavoriteItem*>(TzelkDataList::GetItem(index));
    }
    TzelkItems<TzelkFavoriteItem> Items() const { return TzelkItems<TzelkFavoriteItem>(*this); }
    std::unique_ptr<TzelkDataItem> CreateItem() const override;
};

// The enabled rules of a list with a word, ready for many channels: plain
// words folded once, rules that search the same targets grouped, each
// pattern in a matcher of its own (else in the caller's). Holds what it needs
// of the rules, so it can serve as long as MadeFrom holds; like a matcher, a
// plan belongs to one thread.
class TzelkFavoritePlan {
public:
    explicit TzelkFavoritePlan(const TzelkFavoriteList& rules, bool ownMatchers = true);
    ~TzelkFavoritePlan();
    TzelkFavoritePlan(const TzelkFavoritePlan&) = delete;
    TzelkFavoritePlan& operator=(const TzelkFavoritePlan&) = delete;

    // Whether rules give the same plan: then this one serves them.
    bool MadeFrom(const TzelkFavoriteList& rules) const;

private:
    friend class TzelkChItem;
    struct Rule {
        QString word;  // folded when plain
        bool regExp;
        unsigned parts;  // the targets, one bit each
        bool colorEnabled, colorTextEnabled, listDisable, ypLike, notNotify;
        TColor color, colorText;
        QString fileName;
        bool operator==(const Rule&) const = default;
    };
    static std::vector<Rule> Plan(const TzelkFavoriteList& rules);
    struct Texts;  // one channel's target texts, decoded when first needed

    std::vector<Rule> rules_;
    std::vector<size_t> joined_;                       // per rule: slot of its joined text
    std::vector<quint64> bits_;                        // per rule: characters a hit needs
    std::vector<std::unique_ptr<VBRegExp>> matchers_;  // per rule: a pattern's own
    std::unique_ptr<Texts> texts_;
};

// Whether word occurs in the target text (HTML entities decoded first):
// a regular expression through matcher, or a plain word with ASCII case
// folded. An empty word or an invalid pattern never matches.
bool MatchFavoriteWord(const QString& target, const QString& word, bool isRegExp,
                       VBRegExp& matcher);

// The text as a decimal 32-bit integer, def when it is none.
inline int StrToIntDef(QStringView text, int def) {
    return ReadIntDef(text, def, IntSyntax::Decimal);
}

// Cuts text at every separator: every piece before a separator counts, also
// when empty; the piece after the last one only when it is not empty.
QStringList SplitDelimited(const QString& text, QStringView separator);

// The service object lives in its own header; users of the unit get it here.
#include "core/uzelkCommonService.h"
