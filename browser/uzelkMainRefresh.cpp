// When a refresh runs and what the window does when it ends.
#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTime>

#include "browser/uzelkListStyle.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uzelkColumns.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "core/uzelkNotifyMgr.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Actions turned off while a refresh runs; they are turned on again by NetDone, or at once by
// StartRefresh when no run starts.
const char16_t* const kRefreshBound[] = {u"ActionMainRefresh", u"ActionMainConfig",
                                         u"ActionMainFavorite", u"ActionLVClear"};

// What a refresh's worker makes ready for NetFinished.
struct RefreshPrepared : TzelkNetPrepared {
    // Sort keys computed on the worker for each list, handed to FillListView so the main thread
    // can fill without computing them again.
    TzelkListSortKeys now, log;
    // The channel notifications, made with these rules for this rank.
    TzelkNoticeRules rules;
    // Kept so NotifyChannels can compare it with the current template and drop the prepared texts
    // when the two differ.
    TzelkChannelTemplate notifyTemplate;
    int rank = rkNew;
    // Sized to the list's count, so any list index from the now list can be looked up directly.
    std::vector<int> noticeOf;  // by index in the now list: into notices, or -1
    std::vector<TzelkChannelNotice> notices;
    // The notices in the order the now list is foreseen to show them, and
    // their batches.
    std::vector<int> foreseen;
    // Built from the foreseen order; NotifyChannels queues them unchanged only when the rows
    // really show in that order.
    std::vector<std::unique_ptr<TzelkNotifyItem>> batches;
};

// A rank outside the notified ones counts as "new".
int NotifiedRank(const TzelkSetting& setting) {
    // For example, a Rank2 of 3 is kept and a Rank2 of 7 or -1 becomes rkNew.
    return setting.Rank2 >= 0 && setting.Rank2 <= 4 ? setting.Rank2 : rkNew;
}

// The rows of a fresh fill after the refresh's sort and the raw channels'
// move, as indexes into the list, when no search lifts hits.
std::vector<int> ForeseenRows(const TzelkChList& list, const QStringList& columns, int column,
                              bool ascending, const TzelkListSortKeys& ready,
                              const QStringList& ypUrls) {
    // listed holds the list indexes of channels that are not ListDisable; order first holds
    // positions into listed and is mapped back to list indexes at the end.
    std::vector<int> listed;
    std::vector<const TzelkChItem*> channels;
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetItem(i)->ListDisable) continue;
        listed.push_back(i);
        channels.push_back(list.GetItem(i));
    }
    std::vector<int> order(listed.size());
    for (size_t e = 0; e < order.size(); ++e)
        order[e] = static_cast<int>(e);
    // A column outside the view's columns leaves the channels in list order, apart from the raw
    // channels' move.
    if (column >= 0 && column < columns.size()) {
        std::vector<qint64> keys;
        // Keys prepared for this column are picked out for the listed channels only; if none were
        // prepared they are computed here.
        for (const auto& [c, byList] : ready.ByColumn)
            if (c == column)
                for (const int i : listed)
                    keys.push_back(byList[static_cast<size_t>(i)]);
        if (keys.empty())
            keys = ListViewSortItems(columns, column, channels, &ypUrls, ListCollator());
        SortByKeys(order, keys, ascending);
    }
    // Raw channels go to the end; stable_partition keeps the sorted order inside each group.
    std::stable_partition(order.begin(), order.end(),
                          [&](int e) { return !IsRawChannel(*channels[static_cast<size_t>(e)]); });
    for (int& e : order)
        e = listed[static_cast<size_t>(e)];
    return order;
}
}  // namespace

// Until the first sort is done, Now sorts by Listener ascending and Log by TimeStamp descending,
// the same directions NetFinished sets for its first sort; afterwards the view's own column and
// stored direction serve.
std::pair<int, bool> TzelkMain::refreshSort(const TzelkListView& view) const {
    if (FFirstSortDone)
        return {view.SortColumn, &view == ListViewNow ? FSortAscendingNow : FSortAscendingLog};
    if (&view == ListViewNow) return {FindColumn(view, ColumnCaptionOfKey(u"Listener"_s)), true};
    return {FindColumn(view, ColumnCaptionOfKey(u"TimeStamp"_s)), false};
}

// Everything the worker needs is read here on the main thread and captured by value, so the
// returned function touches no window state.
TzelkNetPrepare TzelkMain::PrepareRefresh() {
    const std::pair<int, bool> nowSort = refreshSort(*ListViewNow);
    const int logColumn = refreshSort(*ListViewLog).first;
    const QStringList nowColumns = ListViewNow->Model().Columns();
    const QStringList logColumns = ListViewLog->Model().Columns();
    // The first click after a refresh sorts by name as often as not.
    const int name = FindColumn(*ListViewNow, u"チャンネル名"_s);
    QStringList ypUrls;
    for (const TzelkYpItem* yp : setting_->YpList.Items())
        ypUrls << yp->Url;
    const TzelkNoticeRules rules = TzelkNoticeRules::Of(*setting_);
    const TzelkChannelTemplate notifyTemplate = common_->ChannelTemplate(common_->NotifyTemplate);
    const int rank = NotifiedRank(*setting_);
    return
        [=](const TzelkChList& list, const TzelkChList& log) -> std::unique_ptr<TzelkNetPrepared> {
            auto out = std::make_unique<RefreshPrepared>();
            out->rules = rules;
            out->notifyTemplate = notifyTemplate;
            out->rank = rank;
            out->now = TzelkListSortKeys::Make(list, nowColumns, {nowSort.first, name}, &ypUrls);
            out->log = TzelkListSortKeys::Make(log, logColumns, {logColumn, name}, &ypUrls);

            // -1 marks a channel with no notice; the others get the index of their notice in
            // notices.
            out->noticeOf.assign(static_cast<size_t>(list.GetCount()), -1);
            for (int i = 0; i < list.GetCount(); ++i) {
                const TzelkChItem& c = *list.GetItem(i);
                // Only channels of the notified rank that the rules accept get a notice.
                if (c.Rank != rank || !rules.Notifies(c)) continue;
                out->noticeOf[static_cast<size_t>(i)] = static_cast<int>(out->notices.size());
                out->notices.push_back(rules.Notice(c, notifyTemplate.Expand(c)));
            }
            std::vector<const TzelkChannelNotice*> inOrder;
            // foreseen collects notice indexes in the foreseen row order, and inOrder points at
            // the same notices for building the batches.
            for (const int i :
                 ForeseenRows(list, nowColumns, nowSort.first, nowSort.second, out->now, ypUrls))
                if (const int k = out->noticeOf[static_cast<size_t>(i)]; k >= 0) {
                    out->foreseen.push_back(k);
                    inOrder.push_back(&out->notices[static_cast<size_t>(k)]);
                }
            // inOrder points into notices, which no longer grows at this point, so the pointers
            // stay valid.
            out->batches = rules.Batches(inOrder);
            return out;
        };
}

void TzelkMain::setRefreshActionsEnabled(bool on) {
    for (const char16_t* name : kRefreshBound)
        if (QAction* a = Action(QString::fromUtf16(name))) a->setEnabled(on);
}

void TzelkMain::StartRefresh() {
    // No refresh starts while one runs, while a dialog is open or while the program closes.
    if (common_->Refreshing || DialogOpen() || common_->Closing) return;
    TimerRefresh.stop();
    setRefreshActionsEnabled(false);
    common_->Refreshing = true;
    // If the net was already running, Start begins no run of this refresh, so the state set just
    // above is rolled back.
    const bool othersRun = net_->Running();
    net_->Start();
    if (othersRun || !net_->Running()) {
        // Nothing started: leave refresh as usable as it was.
        common_->Refreshing = false;
        setRefreshActionsEnabled(true);
        TimerRefresh.start();
    }
}

void TzelkMain::ActionMainRefreshExecute() {
    // NetFinished sets the countdown to 60 and each TimerReload tick lowers it by one; while it is
    // above 0 a manual refresh is refused with an error notice.
    if (FReloadCountdown > 0) {
        TzelkNotifyItem item;
        item.Title = setting_->NotifyTitle;
        item.Text = u"手動による更新は１分間に１回のみです"_s;
        item.Kind = nkError;
        notifyMgr_->Notify(item, true);
        return;
    }
    net_->SetManual(true);
    StartRefresh();
}

void TzelkMain::TimerRefreshTimer() {
    // The timer starts a refresh only in auto mode.
    if (!Checked(u"ActionMainModeAuto"_s)) return;
    net_->SetManual(false);
    StartRefresh();
}

void TzelkMain::TimerReloadTimer() {
    // The timer stops itself once the countdown reaches 0; until then panel 0 shows what is left.
    if (FReloadCountdown < 1) {
        TimerReload.stop();
        return;
    }
    --FReloadCountdown;
    StatusPanels[0]->setText(QString::number(FReloadCountdown));
}

void TzelkMain::NetFinished() {
    // Made for these lists by the run that merged them, or nothing.
    const std::unique_ptr<TzelkNetPrepared> taken = std::move(net_->Prepared);
    // Null when nothing was prepared or it is of another kind; FillListView and NotifyChannels
    // then work without it.
    auto* prepared = dynamic_cast<RefreshPrepared*>(taken.get());
    if (FindTemporary()) FSearchPending = true;
    FillListView(*ListViewNow, net_->ChList, prepared ? &prepared->now : nullptr);
    FillListView(*ListViewLog, net_->ChListLog, prepared ? &prepared->log : nullptr);
    StatusPanels[1]->setText(QTime::currentTime().toString(u"hh:mm"_s));
    if (!FFirstSortDone) {
        ApplyListViewStyle(*ListViewNow, *setting_);
        ApplyListViewStyle(*ListViewLog, *setting_);
        // Read before FFirstSortDone is set, as afterwards refreshSort returns the views' current
        // columns.
        const int nowColumn = refreshSort(*ListViewNow).first;
        const int logColumn = refreshSort(*ListViewLog).first;
        FFirstSortDone = true;
        FSortAscendingNow = true;
        FSortAscendingLog = false;
        SortListView(*ListViewNow, nowColumn, FSortAscendingNow);
        SortListView(*ListViewLog, logColumn, FSortAscendingLog);
        ListViewNow->viewport()->update();
        ListViewLog->viewport()->update();
        FocusActiveList();
    } else {
        // After the first time, each refresh keeps the column and direction the user chose.
        SortListView(*ListViewNow, ListViewNow->SortColumn, FSortAscendingNow);
        SortListView(*ListViewLog, ListViewLog->SortColumn, FSortAscendingLog);
    }
    NotifyChannels(prepared);
    // Starts the countdown that keeps manual refreshes apart.
    FReloadCountdown = 60;
    TimerReload.start();
}

void TzelkMain::NotifyChannels(TzelkNetPrepared* prepared) {
    notifyMgr_->DropEndedChannels(net_->ChList);
    const int rank = NotifiedRank(*setting_);
    const TzelkChListModel& model = ListViewNow->Model();
    auto* ready = dynamic_cast<RefreshPrepared*>(prepared);
    // Texts made on the worker serve while the rules, the template and its
    // values are still the ones they were made with.
    if (ready && (ready->rank != rank || !(ready->rules == TzelkNoticeRules::Of(*setting_)) ||
                  !(ready->notifyTemplate == common_->ChannelTemplate(common_->NotifyTemplate)) ||
                  !ready->now.MadeFor(net_->ChList)))
        ready = nullptr;
    // any tells whether a listed channel of the notified rank exists at all, whether or not the
    // rules notify it.
    bool any = false;
    if (ready) {
        // The rows in their order. A text is made again here only for a
        // channel the search has marked, as the template may show the mark;
        // the batches again only when the order is not the foreseen one.
        std::vector<const TzelkChannelNotice*> inOrder;
        std::vector<TzelkChannelNotice> remade;
        // Reserved for every row, so the pointers to remade notices taken below stay valid as it
        // grows.
        remade.reserve(static_cast<size_t>(model.rowCount()));
        bool asForeseen = true;
        for (int row = 0; row < model.rowCount(); ++row) {
            const TzelkChItem* c = model.Channel(row);
            if (c->Rank != rank || c->ListDisable) continue;
            any = true;
            if (!ready->rules.Notifies(*c)) continue;
            // noticeOf is indexed by list index; MadeFor above has checked that the prepared data
            // belongs to this list.
            const int k = ready->noticeOf[static_cast<size_t>(model.ListIndex(row))];
            const size_t at = inOrder.size();
            if (k < 0 || c->Found) {
                asForeseen = false;
                remade.push_back(ready->rules.Notice(
                    *c, common_->ExpandChannelTags(c, common_->NotifyTemplate)));
                inOrder.push_back(&remade.back());
                continue;
            }
            // Stays true only while each prepared notice sits at the same place as in foreseen;
            // e.g. foreseen [2, 0] but rows giving [0, 2] turns it false at the first one.
            asForeseen = asForeseen && at < ready->foreseen.size() && ready->foreseen[at] == k;
            inOrder.push_back(&ready->notices[static_cast<size_t>(k)]);
        }
        // Also false when fewer notices were shown than foreseen, e.g. a foreseen channel that a
        // filter hid.
        asForeseen = asForeseen && inOrder.size() == ready->foreseen.size();
        if (any && Checked(u"ActionMainNotifyChannel"_s))
            notifyMgr_->QueueBatches(asForeseen ? std::move(ready->batches)
                                                : ready->rules.Batches(inOrder));
    } else {
        // Without usable prepared data, copies of the rank's listed channels are handed to the
        // manager, which builds the notices itself.
        TzelkChList channels;
        for (int row = 0; row < model.rowCount(); ++row) {
            const TzelkChItem* c = model.Channel(row);
            if (c->Rank != rank || c->ListDisable) continue;
            auto copy = std::make_unique<TzelkChItem>();
            copy->Assign(*c);
            channels.Add(std::move(copy));
        }
        any = channels.GetCount() > 0;
        if (any && Checked(u"ActionMainNotifyChannel"_s)) notifyMgr_->NotifyChannels(channels);
    }
    // The end-of-refresh notice, only when nothing else waits.
    if (Checked(u"ActionMainNotifyRefresh"_s) && notifyMgr_->GetQueueCount() == 0) {
        TzelkNotifyItem item;
        item.Title = setting_->NotifyTitle;
        item.Text = u"更新完了"_s;
        item.Kind = nkInfo;
        notifyMgr_->Notify(item, false);
    }
}

void TzelkMain::NetDone() {
    // The interval is read again at each end, so a changed setting takes effect on the next
    // refresh.
    TimerRefresh.setInterval(common_->GetUpdateInterval());
    TimerRefresh.start();
    statusBar()->setToolTip(net_->ChList.GetTotalResults());
    setRefreshActionsEnabled(true);
    common_->Refreshing = false;
    advanceClose();
}

void TzelkMain::NetError(const QString& text) {
    // Errors are shown only while the error notice action is checked.
    if (!Checked(u"ActionMainNotifyError"_s)) return;
    TzelkNotifyItem item;
    item.Title = setting_->NotifyTitle;
    item.Text = text;
    item.Kind = nkError;
    notifyMgr_->Notify(item, false);
}
