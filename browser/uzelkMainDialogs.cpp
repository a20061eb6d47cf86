// The main window's settings and favourites actions: open the dialog, then
// re-apply what it changed.
#include "browser/uzelkMain.h"

#include "browser/uzelkConfig.h"
#include "browser/uzelkDialogHost.h"
#include "browser/uzelkFavorite.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkListStyle.h"
#include "browser/uzelkListView.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkNet.h"
#include "core/uzelkNotifyMgr.h"

namespace {

// Builds a dialog host from two callbacks. The icon callback returns the icon at a rank index, and
// QList::value gives a null QIcon for a rank outside the list. The sound callback plays through
// common. Both lambdas capture by reference, so the returned host must not outlive icons or
// common.
TzelkQtDialogHost HostOf(const QList<QIcon>& icons, TzelkCommon& common) {
    return TzelkQtDialogHost([&icons](int rank) { return icons.value(rank); },
                             [&common](const QString& file) { common.PlaySound(file); });
}

}  // namespace

// Returns at once while a settings dialog is open or a refresh runs. Both sort columns are read
// before the dialog because BuildColumns below resets SortColumn to -1, and the saved values are
// replayed when the lists are refilled.
void TzelkMain::ActionMainConfigExecute() {
    if (zelkConfig || common_->Refreshing) return;
    const int sortNow = ListViewNow->SortColumn;
    const int sortLog = ListViewLog->SortColumn;
    std::optional<TzelkConfigChanges> changes;
    {
        // The braces end the scope, the host and the open flag before any change is applied to the
        // window.
        const DialogScope scope(*this);
        bool open = false;
        TzelkQtDialogHost host = HostOf(rankIcons_, *common_);
        changes = ExecConfigDialog(this, *setting_, host, common_->Refreshing, open);
    }
    // An empty result leaves the lists, menus and tray untouched.
    if (!changes) return;
    ApplyPriorities();
    BuildToolMenus();
    if (changes->ColumnChanged) {
        BuildColumns(*ListViewNow);
        BuildColumns(*ListViewLog);
        LoadColumnWidths();
    }
    if (changes->FontChanged) {
        for (TzelkListView* view : {ListViewNow, ListViewLog})
            ::ApplyListViewStyle(*view, *setting_);
        setFont(ToQFont(setting_->AllFont, font()));
        if (zelkFind) zelkFind->setFont(ToQFont(setting_->AllFont, zelkFind->font()));
    }
    // A refill is needed after either a column or a font change. The saved columns are replayed
    // with the stored directions. If a saved column no longer exists among the new columns,
    // SortListView skips the sort but still runs the view's sort-finished handler.
    if (changes->ColumnChanged || changes->FontChanged) {
        FillListView(*ListViewNow, net_->ChList);
        FillListView(*ListViewLog, net_->ChListLog);
        SortListView(*ListViewNow, sortNow, FSortAscendingNow);
        SortListView(*ListViewLog, sortLog, FSortAscendingLog);
    }
    notifyMgr_->ApplySettings();
    // The tray icon is rebuilt only for start-up or position changes; other settings go through
    // ApplySettings alone.
    if (changes->StartUpChanged || changes->PositionChanged) notifyMgr_->SetupTrayIcon();
}

void TzelkMain::ActionMainFavoriteExecute() {
    // Also refuses while the settings dialog is open, so the two dialogs never run together.
    if (zelkConfig || zelkFavorite || common_->Refreshing) return;
    const int sortNow = ListViewNow->SortColumn;
    const int sortLog = ListViewLog->SortColumn;
    bool ok = false;
    {
        const DialogScope scope(*this);
        bool open = false;
        TzelkQtDialogHost host = HostOf(rankIcons_, *common_);
        ok = ExecFavoriteDialog(this, *setting_, host, common_->Refreshing, open);
    }
    // A cancelled dialog returns before any channel is matched again.
    if (!ok) return;
    // The current channels are matched again; the log keeps its marks.
    for (TzelkChItem* c : net_->ChList.Items())
        c->ApplyFavorites(setting_->FavoriteList, common_->RegExp, setting_->Ptn2ch);
    FillListView(*ListViewNow, net_->ChList);
    FillListView(*ListViewLog, net_->ChListLog);
    SortListView(*ListViewNow, sortNow, FSortAscendingNow);
    SortListView(*ListViewLog, sortLog, FSortAscendingLog);
}
