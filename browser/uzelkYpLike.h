// The web view's page without the view: the light-mode filter, the page
// text built from the three templates, the custom-filter answers and the
// rules that turn a clicked link into a command.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <variant>

class TzelkChItem;
class TzelkChList;
class TzelkCommon;
class VBRegExp;

// The light-mode actions' states and the custom values.
struct TzelkLiteMode {
    bool On = false;  // ActionMainVisualYpLikeLite0
    // ActionMainVisualYpLikeLite1 … ActionMainVisualYpLikeLite10 at their
    // numbers; index 0 is unused.
    std::array<bool, 11> Filter{};
    int CustomMin = 0;
    int CustomMax = 15;
    int CustomCount = 15;
    int Rank2 = 0;  // TzelkSetting.Rank2: 3 makes "pre-new" the new rank
};

// One page build's filter: the top filters count the channels they see.
class TzelkLiteFilter {
public:
    explicit TzelkLiteFilter(const TzelkLiteMode& mode) : mode_(mode) {}
    bool Admit(const TzelkChItem& channel);

private:
    TzelkLiteMode mode_;
    int counter_ = 0;
};

// Header and footer over the list, a channel block for each admitted row;
// the admitted rows go to shown when it is given.
QString BuildYpLikePage(TzelkCommon& common, TzelkChList& list, const QList<TzelkChItem*>& rows,
                        TzelkLiteFilter& filter, QList<const TzelkChItem*>* shown = nullptr);

// The play links the program wrote into the pages it delivered: only a
// link that is one of them plays, so that a link a directory wrote in their
// form (a contact) never does. Those of the last few pages are kept, since
// the view may still show an older page than the last (one being replaced,
// or a temp.html that could not be written since).
class TzelkYpLikePlayLinks {
public:
    // A page was delivered with these channels: their stream URLs are its
    // play links.
    void Delivered(const QList<const TzelkChItem*>& channels);
    // Whether the link, in the form the view hands it back, is one of them.
    bool Holds(const QString& link) const;

    static constexpr quint32 kPagesKept = 8;

private:
    // A link's key: its seeded hash, so that a page's links cost a few bytes
    // each; a link is looked up only when a click has it in the play form.
    static std::optional<size_t> keyOf(const QString& link);
    QHash<size_t, quint32> lastPage_;
    quint32 page_ = 0;
};

// The answer of the custom listener range: two numbers, nothing (the answer
// does not match once), or the message naming a number outside 32 bits.
using TzelkLiteRangeAnswer = std::variant<std::monostate, std::pair<int, int>, QString>;
TzelkLiteRangeAnswer ParseLiteRange(const QString& answer, VBRegExp& regExp);
// The custom top count: 15 when the answer is no whole number.
int ParseLiteCount(const QString& answer);

// What a page link may ask of the main window.
class TzelkYpLikeLinkHost {
public:
    virtual ~TzelkYpLikeLinkHost() = default;
    virtual void PlayLink(TzelkChItem& channel, const QString& streamURL) = 0;
    virtual void ChannelMenu(TzelkChItem& channel) = 0;
    virtual void RunAction(const QString& name) = 0;
    virtual void SortBy(const QString& key) = 0;
    virtual void OpenURL(const QString& url) = 0;
};

// The channel whose id is the text, letter case ignored.
TzelkChItem* FindChannelByHash(const TzelkChList& list, const QString& hash);

// Where a link the page asked to open came from.
struct TzelkYpLikeLinkSource {
    bool UserInitiated = false;  // the user's click, not a page's script
    bool OwnPage = false;        // the view's own page, not one it was taken to
    // The view was going from its own page to another or back: which of the
    // two held the link is not known.
    bool BetweenPages = false;
};

// A link the page asked to open in a new window, as the view hands it back.
// Only a click of the user's acts, and none made while the view went from
// one page to another. On the view's own page a route takes the
// whole URL in the form the templates and the list write it. A link in the
// play form plays only when the program wrote it into a page as a play link
// (written): as written when it is one of the channel's own stream URLs,
// else the channel of its id as listed now, or nothing when none is; one it
// did not write does nothing. Any other http or https URL, and every one of
// another page, opens as a web page; any other URL does nothing. The URL is
// taken and opened in its encoded form.
void RouteYpLikeLink(const QUrl& link, TzelkYpLikeLinkSource source, const TzelkChList& channels,
                     const TzelkYpLikePlayLinks& written, VBRegExp& regExp,
                     TzelkYpLikeLinkHost& host);
