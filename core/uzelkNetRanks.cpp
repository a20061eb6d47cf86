// The fetch engine's rank rules, log, local relay status and visited marks.
// Look-ups by channel id go through hashes, so a run stays linear in the
// number of channels.
#include <QHash>
#include <QSet>

#include <vector>

#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "core/uzelkNetRun.h"
#include "platform/HttpClient.h"
#include "platform/TextEncoding.h"
#include "platform/VisitedUrlStore.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Never compared with the previous list.
const QString kZeroId = u"00000000000000000000000000000000"_s;

// Keyed by views of the channels' ids: the list outlives the table.
QHash<QStringView, TzelkChItem*> FirstById(const TzelkChList& list) {
    QHash<QStringView, TzelkChItem*> byId;
    byId.reserve(list.GetCount());
    // Backwards, so the first channel of an id is the one left in the table.
    for (int i = list.GetCount() - 1; i >= 0; --i)
        byId.insert(list.GetItem(i)->Hash, list.GetItem(i));
    return byId;
}

// The description texts compared without making them when their parts are
// the same (different parts can still give the same text).
bool DescriptionTextDiffers(const TzelkChItem& a, const TzelkChItem& b) {
    if (a.Genre == b.Genre && a.Description == b.Description) return false;
    return a.GetDescriptionText() != b.GetDescriptionText();
}

// The value of name="..." when it occurs exactly once in text.
QString GetAttribute(VBRegExp& re, const QString& name, const QString& text) {
    re.Pattern = name + u"=\"([^\"]*)\""_s;
    const auto m = re.ExecuteOnce(text);
    return m ? m->SubMatches.value(0) : QString();
}

}  // namespace

void TzelkNet::UpdateRanks(TzelkNetRun& run, TzelkYpItem& yp) {
    if (!run.plan || !run.plan->MadeFrom(run.favorites))
        run.plan = std::make_unique<TzelkFavoritePlan>(run.favorites);
    for (TzelkChItem* c : yp.ChList.Items())
        c->ApplyFavorites(*run.plan, run.regExp, run.ptn2ch);
    CompareWithPrev(yp, run.rankUpOrDown2None);
    UpdateLog(yp, run.logRankUp, run.logRangeHour, run.rankUpOrDown2None, options_.Clock());
    yp.ChListPrev.Assign(yp.ChList);
}

void TzelkNet::CompareWithPrev(TzelkYpItem& yp, bool rankUpOrDown2None) {
    const auto prevById = FirstById(yp.ChListPrev);
    const bool newAllowed = yp.ChListPrev.Loaded && !(yp.NoNotify2 && yp.UpdateCount == 2);
    for (TzelkChItem* c : yp.ChList.Items()) {
        if (c->Hash == kZeroId) continue;
        const TzelkChItem* p = prevById.value(c->Hash, nullptr);
        if (!p) {
            if (newAllowed) c->Rank = rkNew;
            continue;
        }
        c->PrevGenre = p->Genre;
        c->PrevDescription = p->Description;
        c->PrevPlaying = p->Playing;
        c->PrevComment = p->Comment;
        TzelkRank rank = c->No < p->No ? rkUp : c->No > p->No ? rkDown : rkNone;
        if (rankUpOrDown2None) {
            rank = rkNone;
            if (DescriptionTextDiffers(*c, *p) || c->Playing != p->Playing ||
                c->Comment != p->Comment)
                rank = rkChange;
        }
        if (p->Rank == rkNew) rank = rkPreNew;
        c->Rank = rank;
    }
}

void TzelkNet::UpdateLog(TzelkYpItem& yp, bool logRankUp, int logRangeHour, bool rankUpOrDown2None,
                         TDateTime now) {
    TzelkChList& log = yp.ChListLog;

    QSet<QStringView> currentIds;
    currentIds.reserve(yp.ChList.GetCount());
    for (const TzelkChItem* c : yp.ChList.Items())
        currentIds.insert(c->Hash);
    for (const TzelkChItem* p : yp.ChListPrev.Items()) {
        if (currentIds.contains(p->Hash)) continue;
        auto ended = std::make_unique<TzelkChItem>();
        ended->Assign(*p);
        log.Add(std::move(ended));
    }

    // A returning channel takes the first log entry of its id that is still there.
    QHash<QStringView, QList<int>> logById;
    for (int i = 0; i < log.GetCount(); ++i)
        logById[log.GetItem(i)->Hash].append(i);
    std::vector<bool> gone(static_cast<size_t>(log.GetCount()), false);
    const TDateTime range = logRangeHour * kOneHour;
    for (TzelkChItem* c : yp.ChList.Items()) {
        const auto it = logById.find(c->Hash);
        if (it == logById.end() || it->isEmpty()) continue;
        const int li = it->takeFirst();
        if (logRankUp && (logRangeHour <= 0 || now < log.GetItem(li)->TimeStamp + range))
            c->Rank = rankUpOrDown2None ? rkNone : rkUp;
        gone[static_cast<size_t>(li)] = true;
    }

    const bool expire = logRankUp && logRangeHour > 0;
    size_t i = 0;
    log.DeleteIf([&](const TzelkDataItem& item) {
        const bool expired =
            expire && static_cast<const TzelkChItem&>(item).TimeStamp + range < now;
        return gone[i++] || expired;
    });
}

void TzelkNet::FetchRelayStatus(TzelkNetRun& run) {
    if (!run.localChInfo) {
        run.relayList.Clear();
        return;
    }
    QString text;
    try {
        const HttpResult r = http_->Get(run.localChInfoAddr);
        if (r.Ok()) text = DecodeUtf8Lenient(r.body);
    } catch (const std::exception&) {
        text.clear();
    }
    text.remove(u'\r');
    text.remove(u'\n');
    if (text.isEmpty()) return;  // the last known state stays
    ParseRelayStatus(text, run.regExp, run.relayList);
}

void TzelkNet::ParseRelayStatus(const QString& answer, VBRegExp& re, TzelkChList& relayList) {
    relayList.Clear();
    re.Global = true;
    re.IgnoreCase = true;
    re.MultiLine = false;
    QString text = answer;
    re.Pattern = u"<channels_relayed[^>]*>(.+)</channels_relayed>"_s;
    if (const auto m = re.ExecuteOnce(text)) {
        text = m->SubMatches.value(0);
    } else {
        // An empty or self-closed element relays nothing; only an answer
        // without the element is read whole.
        re.Pattern = u"<channels_relayed[\\s/>]"_s;
        if (re.Test(text)) return;
    }
    re.Pattern = u"<host[^>]*>"_s;
    text = re.Replace(text, QString());
    re.Pattern = u"<channel([^>]*)>(.*?)</channel>"_s;
    const QList<VBMatch> channels = re.Execute(text);
    for (const VBMatch& m : channels) {
        const QString attributes = m.SubMatches.value(0);
        const QString inner = m.SubMatches.value(1);
        auto entry = std::make_unique<TzelkChItem>();
        entry->Hash = GetAttribute(re, u"id"_s, attributes);
        if (entry->Hash.isEmpty()) continue;  // nothing to match it with
        entry->Listeners = StrToIntDef(GetAttribute(re, u"listeners"_s, inner), 0);
        entry->Relays = StrToIntDef(GetAttribute(re, u"relays"_s, inner), 0);
        entry->LocalStatus = GetAttribute(re, u"status"_s, inner);
        relayList.Add(std::move(entry));
    }
}

void TzelkNet::MergeRelayStatus(TzelkNetRun& run, TzelkYpItem& yp) {
    const TzelkChList& relayList = run.relayList;
    if (relayList.GetCount() == 0) return;
    // The relay's entries by id, in their order: each channel takes every
    // entry of its id in turn, as going through the entries would give.
    QHash<QStringView, QList<const TzelkChItem*>> relayById;
    relayById.reserve(relayList.GetCount());
    for (const TzelkChItem* r : relayList.Items())
        relayById[r->Hash].append(r);
    for (TzelkChItem* c : yp.ChList.Items()) {
        const auto it = relayById.constFind(c->Hash);
        if (it == relayById.cend()) continue;
        for (const TzelkChItem* r : *it) {
            c->LocalStatus = r->LocalStatus;
            if (r->Listeners >= 1 && r->LocalStatus == u"RECEIVE"_s)
                c->Rank = rkPlaying;
            else if (c->Rank != rkChange)
                c->Rank = r->LocalStatus == u"IDLE"_s ? rkIdle : rkRelaying;
        }
    }
}

void TzelkNet::markVisited(TzelkNetRun& run, TzelkYpItem& yp) {
    if (!run.visit) return;
    for (TzelkChItem* c : yp.ChList.Items())
        c->Visited = options_.History && !c->ContactURL.isEmpty() &&
                     options_.History->IsVisited(c->ContactURL);
}
