#include "browser/uzelkYpLike.h"

#include <QUrl>

#include "core/uzelkCommon.h"
#include "core/uzelkCommonService.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

bool TzelkLiteFilter::Admit(const TzelkChItem& channel) {
    if (!mode_.On) return true;
    const TzelkRank newRank = mode_.Rank2 == rkPreNew ? rkPreNew : rkNew;
    if (channel.Rank == newRank || channel.Rank == rkRelaying || channel.Rank == rkPlaying ||
        channel.Found || channel.YpLike)
        return true;
    const auto& f = mode_.Filter;
    const int listeners = channel.Listeners;
    if (f[1] || f[2] || f[3] || f[4] || f[5]) {
        if (f[4]) return listeners != 0;
        if (f[5]) return listeners < mode_.CustomMin || listeners > mode_.CustomMax;
        const int threshold = f[3] ? 9 : f[2] ? 4 : f[1] ? 0 : -1;
        return listeners > threshold;
    }
    if (f[6] || f[7] || f[8] || f[9] || f[10]) {
        const int top = f[10] ? mode_.CustomCount : f[9] ? 40 : f[8] ? 30 : f[7] ? 20 : 10;
        // N - 1 ordinary channels, as the filter has always shown.
        return counter_++ < top - 1;
    }
    return true;
}

QString BuildYpLikePage(TzelkCommon& common, TzelkChList& list, const QList<TzelkChItem*>& rows,
                        TzelkLiteFilter& filter, QList<const TzelkChItem*>* shown) {
    const QString channelTemplate = common.IeChannelTemplate;
    QString page = common.ExpandListTags(list, common.IeHeaderTemplate, TzelkTagEscape::Html);
    for (const TzelkChItem* channel : rows) {
        if (!channel || !filter.Admit(*channel)) continue;
        page += common.ExpandChannelTags(channel, channelTemplate, TzelkTagEscape::Html);
        if (shown) shown->append(channel);
    }
    page += common.ExpandListTags(list, common.IeFooterTemplate, TzelkTagEscape::Html);
    return page;
}

TzelkLiteRangeAnswer ParseLiteRange(const QString& answer, VBRegExp& regExp) {
    regExp.Pattern = u"(-?[0-9]+),(-?[0-9]+)"_s;
    regExp.IgnoreCase = true;
    regExp.Global = true;
    const std::optional<VBMatch> match = regExp.ExecuteOnce(answer);
    if (!match || match->SubMatches.size() < 2) return std::monostate{};
    std::array<int, 2> values{};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        values[i] = match->SubMatches[i].toInt(&ok);
        if (!ok) return u"'%1' は有効な整数値ではありません"_s.arg(match->SubMatches[i]);
    }
    return std::pair{values[0], values[1]};
}

int ParseLiteCount(const QString& answer) {
    bool ok = false;
    const int count = answer.trimmed().toInt(&ok);
    return ok ? count : 15;
}

namespace {

// A URL in the form the view hands a link back: encoded, the scheme and
// host in lower case, a default port left out.
QString AsHandedBack(const QString& url) {
    QUrl u(url);
    if (u.scheme() == u"http"_s && u.port() == 80) u.setPort(-1);
    return u.toString(QUrl::FullyEncoded);
}

}  // namespace

std::optional<size_t> TzelkYpLikePlayLinks::keyOf(const QString& link) {
    // Ids and hosts are the same in either case.
    const QString handedBack = AsHandedBack(link).toLower();
    if (handedBack.isEmpty()) return std::nullopt;
    return qHash(handedBack, QHashSeed::globalSeed());
}

void TzelkYpLikePlayLinks::Delivered(const QList<const TzelkChItem*>& channels) {
    ++page_;
    for (const TzelkChItem* c : channels)
        for (const QString* url : {&c->StreamURL, &c->DirectStreamURL})
            if (const auto key = keyOf(*url)) lastPage_.insert(*key, page_);
    lastPage_.removeIf([this](const auto& link) { return page_ - link.value() >= kPagesKept; });
}

bool TzelkYpLikePlayLinks::Holds(const QString& link) const {
    const auto key = keyOf(link);
    return key && lastPage_.contains(*key);
}

TzelkChItem* FindChannelByHash(const TzelkChList& list, const QString& hash) {
    if (hash.isEmpty()) return nullptr;
    for (TzelkChItem* c : list.Items())
        if (c->Hash.compare(hash, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

namespace {

// The forms of the page's links, each the whole URL. A play link is the
// stream URL the list writes: the relay ("http://" and the directory's relay
// host, or "peercast:/" without one), "/pls/", the id, a tip as the list
// encodes it.
const QString kPlayLink =
    u"^(http://[^/?#@\\s]+|peercast:/)/pls/([0-9A-F]{32})(?:\\?tip=[0-9A-Z.:\\[\\]%-]+)?$"_s;
const QString kMenuLink = u"^zelk://menu/\\?([0-9A-F]{32})$"_s;
const QString kActionLink = u"^zelk://actn/\\?([A-Z0-9_]+)$"_s;
const QString kSortLink = u"^zelk://sort/\\?([A-Z0-9_]+)$"_s;

std::optional<VBMatch> MatchOnce(VBRegExp& regExp, const QString& pattern, const QString& text) {
    regExp.Pattern = pattern;
    regExp.IgnoreCase = true;
    regExp.Global = true;
    std::optional<VBMatch> match = regExp.ExecuteOnce(text);
    if (match && match->SubMatches.isEmpty()) return std::nullopt;
    return match;
}


// Whether the link is one of the stream URLs the list wrote for the channel
// (ids and hosts are the same in either case).
bool PlaysChannel(const QString& target, const TzelkChItem& channel) {
    const QString link = AsHandedBack(target);
    for (const QString* own : {&channel.StreamURL, &channel.DirectStreamURL}) {
        const QString written = AsHandedBack(*own);
        if (!written.isEmpty() && link.compare(written, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The row of the id whose own stream URL the link is: two directories may
// list one channel with different tips.
TzelkChItem* PlayedChannel(const TzelkChList& list, const QString& hash, const QString& target) {
    for (TzelkChItem* c : list.Items())
        if (c->Hash.compare(hash, Qt::CaseInsensitive) == 0 && PlaysChannel(target, *c)) return c;
    return nullptr;
}

}  // namespace

void RouteYpLikeLink(const QUrl& link, TzelkYpLikeLinkSource source, const TzelkChList& channels,
                     const TzelkYpLikePlayLinks& written, VBRegExp& regExp,
                     TzelkYpLikeLinkHost& host) {
    // A page's script opening windows by itself commands nothing.
    if (!source.UserInitiated || source.BetweenPages) return;
    // What was written, not Qt's decoded reading of it.
    const QString target = link.toString(QUrl::FullyEncoded);
    if (!source.OwnPage) {
        // A page the view was taken to commands nothing of the program.
        if (IsHttpUrl(target)) host.OpenURL(target);
        return;
    }
    if (const auto play = MatchOnce(regExp, kPlayLink, target)) {
        // A link in that form that no page held as a play link (a contact
        // naming another channel, through a tip its directory chose) plays
        // nothing, and never goes to the browser, whose request would.
        if (!written.Holds(target)) return;
        const QString& hash = play->SubMatches.at(1);
        if (TzelkChItem* channel = PlayedChannel(channels, hash, target)) {
            host.PlayLink(*channel, target);
        } else if (TzelkChItem* listed = FindChannelByHash(channels, hash)) {
            // A page older than the list (the tip has changed since): the
            // channel as listed now.
            host.PlayLink(*listed, listed->StreamURL);
        }
        // The channel has gone: nothing, never the browser.
        return;
    } else if (const auto menu = MatchOnce(regExp, kMenuLink, target)) {
        if (TzelkChItem* channel = FindChannelByHash(channels, menu->SubMatches.first()))
            host.ChannelMenu(*channel);
        return;
    } else if (const auto action = MatchOnce(regExp, kActionLink, target)) {
        host.RunAction(action->SubMatches.first());
        return;
    } else if (const auto sort = MatchOnce(regExp, kSortLink, target)) {
        host.SortBy(sort->SubMatches.first());
        return;
    }
    // Any other link is a web page, or nothing.
    if (IsHttpUrl(target)) host.OpenURL(target);
}
