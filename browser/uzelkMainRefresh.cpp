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

using namespace Qt::Literals::StringLiterals;

namespace {
const char16_t* const kRefreshBound[] = {u"ActionMainRefresh", u"ActionMainConfig",
                                         u"ActionMainFavorite", u"ActionLVClear"};
}

void TzelkMain::setRefreshActionsEnabled(bool on) {
    for (const char16_t* name : kRefreshBound)
        if (QAction* a = Action(QString::fromUtf16(name))) a->setEnabled(on);
}

void TzelkMain::StartRefresh() {
    if (common_->Refreshing || DialogOpen() || common_->Closing) return;
    TimerRefresh.stop();
    setRefreshActionsEnabled(false);
    common_->Refreshing = true;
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
    if (!Checked(u"ActionMainModeAuto"_s)) return;
    net_->SetManual(false);
    StartRefresh();
}

void TzelkMain::TimerReloadTimer() {
    if (FReloadCountdown < 1) {
        TimerReload.stop();
        return;
    }
    --FReloadCountdown;
    StatusPanels[0]->setText(QString::number(FReloadCountdown));
}

void TzelkMain::NetFinished() {
    if (FindTemporary()) FSearchPending = true;
    FillListView(*ListViewNow, net_->ChList);
    FillListView(*ListViewLog, net_->ChListLog);
    StatusPanels[1]->setText(QTime::currentTime().toString(u"hh:mm"_s));
    if (!FFirstSortDone) {
        FFirstSortDone = true;
        ApplyListViewStyle(*ListViewNow, *setting_);
        ApplyListViewStyle(*ListViewLog, *setting_);
        FSortAscendingNow = true;
        FSortAscendingLog = false;
        SortListView(*ListViewNow, FindColumn(*ListViewNow, ColumnCaptionOfKey(u"Listener"_s)),
                     FSortAscendingNow);
        SortListView(*ListViewLog, FindColumn(*ListViewLog, ColumnCaptionOfKey(u"TimeStamp"_s)),
                     FSortAscendingLog);
        ListViewNow->viewport()->update();
        ListViewLog->viewport()->update();
        FocusActiveList();
    } else {
        SortListView(*ListViewNow, ListViewNow->SortColumn, FSortAscendingNow);
        SortListView(*ListViewLog, ListViewLog->SortColumn, FSortAscendingLog);
    }
    NotifyChannels();
    FReloadCountdown = 60;
    TimerReload.start();
}

void TzelkMain::NotifyChannels() {
    // A rank outside the notified ones counts as "new".
    const int rank = setting_->Rank2 >= 0 && setting_->Rank2 <= 4 ? setting_->Rank2 : rkNew;
    TzelkChList channels;
    const TzelkChListModel& model = ListViewNow->Model();
    for (int row = 0; row < model.rowCount(); ++row) {
        const TzelkChItem* c = model.Channel(row);
        if (c->Rank != rank || c->ListDisable) continue;
        auto copy = std::make_unique<TzelkChItem>();
        copy->Assign(*c);
        channels.Add(std::move(copy));
    }
    if (channels.GetCount() > 0 && Checked(u"ActionMainNotifyChannel"_s))
        notifyMgr_->NotifyChannels(channels);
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
    TimerRefresh.setInterval(common_->GetUpdateInterval());
    TimerRefresh.start();
    statusBar()->setToolTip(net_->ChList.GetTotalResults());
    setRefreshActionsEnabled(true);
    common_->Refreshing = false;
    advanceClose();
}

void TzelkMain::NetError(const QString& text) {
    if (!Checked(u"ActionMainNotifyError"_s)) return;
    TzelkNotifyItem item;
    item.Title = setting_->NotifyTitle;
    item.Text = text;
    item.Kind = nkError;
    notifyMgr_->Notify(item, false);
}
