#include "browser/uzelkYpLike.h"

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
                        TzelkLiteFilter& filter) {
    const QString channelTemplate = common.IeChannelTemplate;
    QString page = common.ExpandListTags(list, common.IeHeaderTemplate, TzelkTagEscape::Html);
    for (const TzelkChItem* channel : rows)
        if (channel && filter.Admit(*channel))
            page += common.ExpandChannelTags(channel, channelTemplate, TzelkTagEscape::Html);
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

TzelkChItem* FindChannelByHash(const TzelkChList& list, const QString& hash) {
    if (hash.isEmpty()) return nullptr;
    for (TzelkChItem* c : list.Items())
        if (c->Hash.compare(hash, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

namespace {

std::optional<QString> FirstSubMatchOnce(VBRegExp& regExp, const QString& pattern,
                                         const QString& text) {
    regExp.Pattern = pattern;
    regExp.IgnoreCase = true;
    regExp.Global = true;
    const std::optional<VBMatch> match = regExp.ExecuteOnce(text);
    if (!match || match->SubMatches.isEmpty()) return std::nullopt;
    return match->SubMatches.first();
}

}  // namespace

void RouteYpLikeLink(const QString& target, bool userInitiated, const TzelkChList& channels,
                     VBRegExp& regExp, TzelkYpLikeLinkHost& host) {
    // A page's script opening windows by itself commands nothing.
    if (!userInitiated) return;
    if (target.isEmpty()) {
        host.OpenURL(QString());
        return;
    }
    regExp.Pattern = u"(?:http|peercast)://.*?pls/[A-Z0-9]{32}"_s;
    regExp.IgnoreCase = true;
    regExp.Global = true;
    if (regExp.Test(target)) {
        const QString id =
            FirstSubMatchOnce(regExp, u"([A-Z0-9]{32})"_s, target).value_or(QString());
        if (TzelkChItem* channel = FindChannelByHash(channels, id)) host.PlayLink(*channel, target);
        return;
    }
    regExp.Pattern = u"zelk://menu/\\?([A-Z0-9]{32})"_s;
    if (regExp.Test(target)) {
        if (const auto id = FirstSubMatchOnce(regExp, regExp.Pattern, target))
            if (TzelkChItem* channel = FindChannelByHash(channels, *id)) host.ChannelMenu(*channel);
        return;
    }
    for (const auto& [pattern, route] :
         {std::pair{u"zelk://actn/\\?(.+)"_s, &TzelkYpLikeLinkHost::RunAction},
          std::pair{u"zelk://sort/\\?(.+)"_s, &TzelkYpLikeLinkHost::SortBy}}) {
        regExp.Pattern = pattern;
        if (regExp.Test(target)) {
            if (const auto arg = FirstSubMatchOnce(regExp, pattern, target)) (host.*route)(*arg);
            return;
        }
    }
    host.OpenURL(target);
}
