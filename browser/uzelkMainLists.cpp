// The main window's side of the two channel lists: columns, fills, sorts,
// search, tips, selection and playing.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStackedWidget>

#include "browser/ShownText.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uLibHTTP.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/TextEncoding.h"
#include "platform/UrlOpener.h"

using namespace Qt::Literals::StringLiterals;

// SetColumns replaces the column set, so the old SortColumn may no longer fit and is reset to -1.
// The name and type indexes are members shared by both views, so the view built last sets them.
// Each index is FindColumn's result shifted down by one.
void TzelkMain::BuildColumns(TzelkListView& view) {
    view.Model().Setting = setting_.get();
    view.Model().SetColumns(setting_->Columns);
    view.SortColumn = -1;
    FNameColumnIndex = FindColumn(view, u"チャンネル名"_s) - 1;
    FTypeColumnIndex = FindColumn(view, u"種別"_s) - 1;
}

// FPlayingItem is cleared on every fill, so the mark PlayChannel sets lasts only until the next
// fill. The selected hash is read before Fill, because Fill rebuilds the rows the selection points
// into.
void TzelkMain::FillListView(TzelkListView& view, const TzelkChList& list,
                             const TzelkListSortKeys* ready) {
    // The selection is kept by the channel's hash, wherever it now stands.
    const TzelkChItem* selected = view.SelectedChannel();
    const QString hash = selected ? selected->Hash : QString();
    FPlayingItem = nullptr;
    view.Model().Fill(list, ready);
    view.SelectRow(view.Model().RowOfHash(hash));
}

int TzelkMain::FindColumn(const TzelkListView& view, const QString& caption) const {
    return view.Model().FindColumn(caption);
}

QString TzelkMain::GetColumnCaption(const TzelkListView& view, int index) const {
    return view.Model().ColumnCaption(index);
}

// A column outside the model, such as -1 after BuildColumns, leaves the order, SortColumn and sort
// mark as they were. The finished handler still runs in that case. Any view other than ListViewNow
// is treated as the log.
void TzelkMain::SortListView(TzelkListView& view, int column, bool ascending) {
    if (column >= 0 && column < view.Model().columnCount()) {
        view.Model().Sort(column, ascending);
        view.SortColumn = column;
        view.ShowSortMark(column, ascending);
    }
    if (&view == ListViewNow)
        ListViewNowSortFinished();
    else
        ListViewLogSortFinished();
}

// The reference writes straight into the member flag. Clicking column 3 while SortColumn is 3 and
// the flag is true sorts descending. Clicking column 2 in the same state sorts ascending.
void TzelkMain::ListViewColumnClick(int column) {
    TzelkListView& view = *FActiveListView;
    bool& ascending = &view == ListViewNow ? FSortAscendingNow : FSortAscendingLog;
    ascending = column == view.SortColumn ? !ascending : true;
    SortListView(view, column, ascending);
}

// A search requested during a refresh runs once here, on the freshly sorted rows, and its flag is
// cleared. Raw entries are then moved down, and the YP-like page is marked stale and re-rendered
// if its tab is showing, so it follows the final order.
void TzelkMain::ListViewNowSortFinished() {
    std::optional<QString> error;
    if (FSearchPending) {
        error = SearchList(FindValue(), *ListViewNow);
        FSearchPending = false;
    }
    MoveRawToBottom();
    FYpLikeStale = true;
    if (Checked(u"ActionTabYpLike"_s)) ActionTabExecute(Action(u"ActionTabYpLike"_s));
    if (const int row = ListViewNow->SelectedRow();
        row >= 0 && Checked(u"ActionMainVisualEnableEnsureVisible"_s))
        ListViewNow->scrollTo(ListViewNow->Model().index(row, 0));
    // After the sort has finished, so a refresh never waits on the box.
    if (error) showError(*error);
}

void TzelkMain::ListViewLogSortFinished() {
    if (const int row = ListViewLog->SelectedRow();
        row >= 0 && Checked(u"ActionMainVisualEnableEnsureVisible"_s))
        ListViewLog->scrollTo(ListViewLog->Model().index(row, 0));
}

void TzelkMain::MoveRawToBottom() {
    ListViewNow->Model().MoveRawToBottom();
}

// The YP-like page is marked stale because the search can reorder the rows when hits move up.
std::optional<QString> TzelkMain::SearchList(const QString& pattern, TzelkListView& view) {
    FYpLikeStale = true;
    return view.Model().Search(pattern, common_->RegExp, FindResultMoveUp());
}

// Returns false when no find window exists.
bool TzelkMain::FindTemporary() const {
    return zelkFind && zelkFind->FindTemporary;
}

// Returns an empty string when no find window exists.
QString TzelkMain::FindValue() const {
    return zelkFind ? zelkFind->FindValue : QString();
}

bool TzelkMain::FindResultMoveUp() const {
    return zelkFind && zelkFind->ResultMoveUp;
}

// Only trailing whitespace is cut, and lines that become empty are dropped; leading indentation
// stays. With the separator "\n", "a  \n \nb" becomes "a\nb".
QString NonBlankLines(const QString& text, const QString& separator) {
    QStringList lines;
    for (const QString& line : SplitTextLines(text)) {
        qsizetype end = line.size();
        while (end > 0 && line[end - 1].isSpace())
            --end;
        if (end > 0) lines << line.left(end);
    }
    return lines.join(separator);
}

// Any exception while expanding, cutting or decoding yields an empty tip, not an error.
QString TzelkMain::ListViewInfoTip(const TzelkChItem& channel) const {
    try {
        // Cut before decoding, so a huge text is never decoded whole; no
        // entity is longer than ten units, so what the tip shows survives.
        const QString tip =
            CutLinesForShow(common_->ExpandChannelTags(&channel, common_->PopupTemplate),
                            kShownLines * 4, kShownLineChars * 10);
        return NonBlankLines(HtmlDecode(tip), u"\n"_s);
    } catch (...) {
        return QString();
    }
}

// Status panel 2 shows the contact URL, or is cleared when nothing is selected.
void TzelkMain::ListViewSelectItem(const TzelkListView& view) {
    // Every refresh reselects in both lists; the hidden one keeps quiet.
    if (PageControl->currentWidget() != (&view == ListViewNow ? TabSheetNow : TabSheetLog)) return;
    const TzelkChItem* c = view.SelectedChannel();
    StatusPanels[2]->setText(c ? c->ContactURL : QString());
}

// FPlayingItem is set before PlayChannel so that PlayChannel can mark this channel as connected.
void TzelkMain::ListViewDblClick() {
    TzelkChItem* c = FActiveListView->SelectedChannel();
    if (!c || !setting_->MouseDClickChOpen) return;
    FPlayingItem = c;
    PlayChannel(c->StreamURL, c->Name, c->ChType);
}

// Same as the double-click path, behind the Enter-key setting.
void TzelkMain::ListViewKeyPress() {
    TzelkChItem* c = FActiveListView->SelectedChannel();
    if (!c || !setting_->KeyEnterChOpen) return;
    FPlayingItem = c;
    PlayChannel(c->StreamURL, c->Name, c->ChType);
}

// The YP-like page has no list of its own, so it maps to ListViewNow. Any page other than Now and
// YP-like maps to the log.
void TzelkMain::PageControlChange() {
    FActiveListView = PageControl->currentWidget() == TabSheetNow ? ListViewNow : ListViewLog;
    if (PageControl->currentWidget() == TabSheetYpLike) FActiveListView = ListViewNow;
}

// The common service gets the first try. The desktop opener runs only when that returns false. Any
// exception is swallowed, so a failed play never reaches the caller.
void TzelkMain::PlayChannel(const QString& streamURL, const QString& name, const QString& chType) {
    try {
        // The desktop gets only stream schemes, never a text that could read
        // as an option.
        if (!common_->PlayChannel(streamURL, name, chType) && IsStreamURL(streamURL) &&
            !streamURL.startsWith(u'-')) {
            if (const auto error = options_.Opener->OpenUrl(streamURL))
                tell(OpenFailureText(streamURL, *error));
        }
        // The marked item's row is refreshed in both views, because the same item can be shown in
        // either.
        if (FPlayingItem && setting_->LocalChInfo) {
            FPlayingItem->LocalStatus = u"CONNECT"_s;
            FPlayingItem->Rank = rkRelaying;
            for (TzelkListView* view : {ListViewNow, ListViewLog})
                view->Model().ChannelChanged(view->Model().RowOf(FPlayingItem));
            if (Checked(u"ActionTabYpLike"_s)) RenderYpLike();
        }
    } catch (...) {
    }
}
