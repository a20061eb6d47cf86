// The main window's menus, tools menus, channel menu and the cool bar with
// its three tool bars, band styles, layout records and chevron menu.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include "browser/ComCtrlsXP.h"
#include "browser/GikoCoolBar.h"
#include "browser/UxThemeRT.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uLibHTTP.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// One menu entry: an action by name, "-" for a separator, or a caption
// holding entries of its own; a holder action lends its caption and state.
struct MenuEntry {
    // An action name, "-" for a separator, or a caption. A caption starting with "Action" that has
    // children names the holder action.
    const char16_t* text;
    // A non-empty list makes the entry a submenu. An empty list makes it a plain action.
    std::vector<MenuEntry> children = {};
    // Receives the created submenu when set, so tools menus can be refilled later.
    QMenu** menu = nullptr;
};

// Gives Lite0, a separator, Lite1 to Lite5, a separator, then Lite6 to Lite10. A fresh list is
// returned each call because both the main menu and the list popup build from it.
std::vector<MenuEntry> LiteEntries() {
    std::vector<MenuEntry> out{{u"ActionMainVisualYpLikeLite0"}, {u"-"}};
    static const char16_t* const kLite[] = {
        u"ActionMainVisualYpLikeLite1", u"ActionMainVisualYpLikeLite2",
        u"ActionMainVisualYpLikeLite3", u"ActionMainVisualYpLikeLite4",
        u"ActionMainVisualYpLikeLite5", u"-",
        u"ActionMainVisualYpLikeLite6", u"ActionMainVisualYpLikeLite7",
        u"ActionMainVisualYpLikeLite8", u"ActionMainVisualYpLikeLite9",
        u"ActionMainVisualYpLikeLite10"};
    for (const char16_t* name : kLite)
        out.push_back({name});
    return out;
}

std::vector<MenuEntry> ModeEntries() {
    return {{u"ActionMainModeManual"}, {u"ActionMainModeAuto"}};
}

std::vector<MenuEntry> ExitEntries() {
    return {{u"ActionFileExit"}, {u"ActionFileExitAll"}};
}

// A plain prefix test. "ActionLVChange" counts as an action name, while "タブ(&T)" does not.
bool IsActionName(QStringView text) {
    return text.startsWith(u"Action");
}

}  // namespace

// fill is a std::function, not a plain lambda, so it can call itself for nested entries. It is
// used for every menu built below, and their order matters: later steps read pointers and actions
// that earlier fills set.
void TzelkMain::createMenus() {
    const std::function<void(QMenu*, const std::vector<MenuEntry>&)> fill =
        [&](QMenu* menu, const std::vector<MenuEntry>& entries) {
            for (const MenuEntry& e : entries) {
                const QString text = QString::fromUtf16(e.text);
                if (text == u"-"_s) {
                    menu->addSeparator();
                } else if (e.children.empty()) {
                    menu->addAction(Action(text));
                } else {
                    // The submenu starts with the raw text. For a holder, sync then overwrites it
                    // with the action's caption.
                    QMenu* sub = menu->addMenu(text);
                    if (IsActionName(text)) {
                        // The holder's caption, enabled and visible states.
                        QAction* holder = Action(text);
                        const auto sync = [sub, holder] {
                            sub->menuAction()->setText(holder->text());
                            sub->menuAction()->setEnabled(holder->isEnabled());
                            sub->menuAction()->setVisible(holder->isVisible());
                        };
                        sync();
                        // sub is the connection's context, so the mirroring stops when the submenu
                        // is destroyed. Later enable or hide changes on the holder, as in
                        // UpdateItemActions, reach the submenu through this connection.
                        connect(holder, &QAction::changed, sub, sync);
                    }
                    // Written before recursing, so the pointer is set even when the children are
                    // only a placeholder.
                    if (e.menu) *e.menu = sub;
                    fill(sub, e.children);
                }
            }
        };

    MainMenu = new QMenu(this);
    MainMenu->setObjectName(u"MainMenu"_s);
    fill(MainMenu,
         {
             {u"  ファイル(&F)",
              {{u"ActionFilePutTaskTray"},
               {u"-"},
               {u"ActionFileCanDMS"},
               {u"-"},
               {u"ActionFileExit"},
               {u"ActionFileExitAll"}}},
             {u"  表示(&V)",
              {{u"タブ(&T)",
                {{u"ActionTabNext"},
                 {u"ActionTabBack"},
                 {u"-"},
                 {u"ActionTabNow"},
                 {u"ActionTabLog"},
                 {u"ActionTabYpLike"}}},
               {u"リストビュー(&L)",
                {{u"ActionMainVisualEnableEnsureVisible"}, {u"ActionMainVisualFixedColumn"}}},
               {u"YP風表示(&Y)",
                {{u"ActionMainVisualYpLikeRestorePos"},
                 {u"-"},
                 {u"軽量モード(&L)", LiteEntries()},
                 {u"ナビゲート(&N)",
                  {{u"ActionMainVisualYpLikeModeFromStream"},
                   {u"ActionMainVisualYpLikeModeFromTempFile"}}}}},
               {u"-"},
               {u"ActionMainVisualStatusBar"},
               {u"-"},
               {u"ActionMainVisualShowContextMenu"},
               {u"ActionMainVisualChangeTheme"}}},
             {u"  通知(&N)",
              {{u"ActionMainNotifyChannel"},
               {u"ActionMainNotifyRefresh"},
               {u"ActionMainNotifyError"},
               {u"-"},
               {u"ActionMainNotifyAbort"}}},
             {u"  ツール(&T)", {{u"-"}}, &mnuMainTool},
             {u"  ヘルプ(&H)",
              {{u"ActionMainHelpStartPeerCast"},
               {u"ActionMainHelpExitPeerCast"},
               {u"-"},
               {u"ActionMainHelpKeyConfigSave"},
               {u"ActionMainHelpKeyConfigLoad"},
               {u"-"},
               {u"ActionMainHelpInitTemplate"},
               {u"ActionMainHelpInitDMS"},
               {u"-"},
               {u"ActionMainHelpDebugMode"},
               {u"-"},
               {u"ActionMainHelpVersion"}}},
         });
    // mnuMainTool was set by fill through &mnuMainTool. Its "-" child is a placeholder: an empty
    // child list would have produced a plain action instead of a submenu.
    mnuMainTool->setObjectName(u"mnuMainTool"_s);

    PopupMenuListItem = new QMenu(this);
    PopupMenuListItem->setObjectName(u"PopupMenuListItem"_s);
    fill(PopupMenuListItem,
         {{u"ActionLVPlay"},
          {u"-"},
          {u"ActionLVOpenContact"},
          {u"ActionLVOpenChat"},
          {u"ActionLVOpenStatistics"},
          {u"-"},
          {u"ツール(&T)", {{u"-"}}, &mnuLVTool},
          {u"Admin",
           {{u"ActionLVAdminCmdStop"}, {u"ActionLVAdminCmdBump"}, {u"ActionLVViewRelayInfo"}}},
          {u"その他(&O)", {{u"ActionLVPlayDirect"}, {u"ActionLVClear"}, {u"ActionLVNotifyTest"}}},
          {u"ActionLVYpLikeLite", LiteEntries()},
          {u"-"},
          {u"ActionLVCopy"},
          {u"ActionLVFindChannel"},
          {u"ActionLVFindClear"},
          {u"-"},
          {u"ActionLVChange",
           {{u"ActionLVChangeGenreAndDesc"},
            {u"ActionLVChangePlaying"},
            {u"ActionLVChangeComment"}}}});
    // Set through &mnuLVTool, with the same placeholder rule as the main tools menu.
    mnuLVTool->setObjectName(u"mnuLVTool"_s);
    // Enabled states and change captions are recomputed at each opening, from the selection at
    // that moment.
    connect(PopupMenuListItem, &QMenu::aboutToShow, this, [this] { PopupMenuListItemPopup(); });

    PopupMenuTrayIcon = new QMenu(this);
    PopupMenuTrayIcon->setObjectName(u"PopupMenuTrayIcon"_s);
    fill(PopupMenuTrayIcon, {{u"ActionMainRefresh"},
                             {u"更新モード(&M)", ModeEntries()},
                             {u"ActionMainNotifyAbort"},
                             {u"-"},
                             {u"終了(&X)", ExitEntries()}});

    // The window manager's menu takes no items of ours: "zelk" ends the
    // cool bar's and the status bar's menus instead.
    PopupMenuSysMenu = new QMenu(this);
    PopupMenuSysMenu->setObjectName(u"PopupMenuSysMenu"_s);
    fill(PopupMenuSysMenu,
         {{u"zelk",
           {{u"ActionMainRefresh"},
            {u"更新モード(&M)", ModeEntries()},
            {u"ActionMainNotifyAbort"},
            {u"-"},
            {u"一時表示切替", {{u"ActionSysVChangeToolBar"}, {u"ActionSysVChangeStatusBar"}}},
            {u"-"},
            {u"終了(&X)", ExitEntries()}}}});
    // The submenu action of the single "zelk" entry. Adding this same QAction to the status-bar
    // and cool-bar menus shows one shared submenu in both.
    QAction* zelk = PopupMenuSysMenu->actions().value(0);

    PopupMenuMode = new QMenu(this);
    PopupMenuMode->setObjectName(u"PopupMenuMode"_s);
    fill(PopupMenuMode, ModeEntries());

    PopupMenuStatusBar = new QMenu(this);
    PopupMenuStatusBar->setObjectName(u"PopupMenuStatusBar"_s);
    fill(PopupMenuStatusBar, {{u"ActionStatusCopy"}, {u"-"}});
    PopupMenuStatusBar->addAction(zelk);

    PopupMenuCoolBar = new QMenu(this);
    PopupMenuCoolBar->setObjectName(u"PopupMenuCoolBar"_s);
    fill(PopupMenuCoolBar, {{u"ActionCoolFixed"}, {u"-"}});
    PopupMenuCoolBar->addAction(zelk);

    // Left empty here. Each chevron click clears and refills it.
    PopupMenuChevron = new QMenu(this);
    PopupMenuChevron->setObjectName(u"PopupMenuChevron"_s);
}

// Rebuilds both tools menus from setting_->Tools on each call. clear() deletes actions the menu
// owns and shows nowhere else, and each item is created with the menu as parent. An empty list
// gets a "なし" entry with no handler.
void TzelkMain::BuildToolMenus() {
    for (QMenu* menu : {mnuMainTool, mnuLVTool}) {
        menu->clear();
        const QStringList& tools = setting_->Tools;
        if (tools.isEmpty()) {
            menu->addAction(u"なし"_s);
            continue;
        }
        for (int i = 0; i < tools.size(); ++i) {
            // The name keeps its own "&" as the accelerator the user chose.
            auto* item = new QAction(tools[i].section(u'=', 0, 0), menu);
            // The index, not the caption, ties the item to its line.
            item->setProperty("toolIndex", i);
            connect(item, &QAction::triggered, this,
                    [this, item] { ActionMainToolItemExecute(item); });
            menu->addAction(item);
        }
    }
}

// value() returns an empty string for an index past the list, which has no "=" and so returns
// early. section from field 1 keeps later "=" signs: "A=x=y" runs "x=y". The channel may be null
// when no list is active or nothing is selected.
void TzelkMain::ActionMainToolItemExecute(QAction* item) {
    try {
        // Each item runs its own line, also where two lines share a name.
        const QString line = setting_->Tools.value(item->property("toolIndex").toInt());
        if (!line.contains(u'=')) return;
        const TzelkChItem* channel = FActiveListView ? FActiveListView->SelectedChannel() : nullptr;
        common_->RunCommand(line.section(u'=', 1), channel);
    } catch (...) {
    }
}

// has needs both the flag and a non-null pointer. Each URL action is enabled only when its URL is
// non-empty. Clearing is allowed only on the log tab outside a refresh.
void TzelkMain::UpdateItemActions(bool hasChannel, const TzelkChItem* channel) {
    const bool has = hasChannel && channel;
    const auto set = [this](const char16_t* name, bool on) {
        Action(QString::fromUtf16(name))->setEnabled(on);
    };
    set(u"ActionLVPlay", has && !channel->StreamURL.isEmpty());
    set(u"ActionLVPlayDirect", has && !channel->DirectStreamURL.isEmpty());
    set(u"ActionLVOpenContact", has && !channel->ContactURL.isEmpty());
    set(u"ActionLVOpenChat", has && !channel->ChatURL.isEmpty());
    set(u"ActionLVOpenStatistics", has && !channel->StatisticsURL.isEmpty());
    set(u"ActionLVNotifyTest", has);
    set(u"ActionLVCopy", has);
    set(u"ActionLVClear", Checked(u"ActionTabLog"_s) && !common_->Refreshing);
    // The lite holder's state reaches its submenu through the sync connection made in createMenus.
    QAction* lite = Action(u"ActionLVYpLikeLite"_s);
    lite->setEnabled(Checked(u"ActionTabYpLike"_s));
    lite->setVisible(Checked(u"ActionTabYpLike"_s));
}

namespace {
// Channel texts shown as captions: "&" is a letter, not an accelerator.
QString CaptionText(const QString& text) {
    // "R&B" becomes "R&&B", which a menu shows as "R&B".
    return QString(text).replace(u'&', u"&&"_s);
}
}  // namespace

// Runs on each opening of the list popup, via aboutToShow.
void TzelkMain::PopupMenuListItemPopup() {
    const TzelkChItem* channel = FActiveListView ? FActiveListView->SelectedChannel() : nullptr;
    UpdateItemActions(channel != nullptr, channel);

    // The relay commands need local channel info, a non-empty local status and no refresh running.
    const bool relay =
        channel && setting_->LocalChInfo && !channel->LocalStatus.isEmpty() && !common_->Refreshing;
    for (const char16_t* name :
         {u"ActionLVAdminCmdStop", u"ActionLVAdminCmdBump", u"ActionLVViewRelayInfo"})
        Action(QString::fromUtf16(name))->setEnabled(relay);

    QAction* change = Action(u"ActionLVChange"_s);
    change->setEnabled(false);
    // Only a channel ranked as changed enables the change submenu. Otherwise the captions keep
    // their last text behind a disabled holder.
    if (!channel || channel->Rank != rkChange) return;
    change->setEnabled(true);
    const auto caption = [this](const char16_t* name, const std::function<QString()>& text) {
        QAction* a = Action(QString::fromUtf16(name));
        // Cleared first, so a throwing text source leaves an empty caption, not the previous
        // channel's.
        a->setText(QString());
        try {
            a->setText(CaptionText(text()));
        } catch (...) {
        }
    };
    // Equal texts give an empty caption. Before "a&amp;b" and now "c" give "a&b -> c", since each
    // side is HTML-decoded.
    const auto changed = [](const QString& before, const QString& now) {
        return before == now ? QString() : HtmlDecode(before) + u" -> "_s + HtmlDecode(now);
    };
    caption(u"ActionLVChangeGenreAndDesc", [&] {
        return changed(channel->GetPrevDescriptionText(), channel->GetDescriptionText());
    });
    caption(u"ActionLVChangePlaying",
            [&] { return changed(channel->PrevPlaying, channel->Playing); });
    caption(u"ActionLVChangeComment",
            [&] { return changed(channel->PrevComment, channel->Comment); });
}

void TzelkMain::UpdateThemeCaption() {
    // With the theme "R&B" the caption reads "テーマ変更[R&B]" and keeps the M accelerator.
    Action(u"ActionMainVisualChangeTheme"_s)
        ->setText(u"テーマ変更["_s + CaptionText(common_->Theme) + u"](&M)"_s);
}

// The cool bar.

void TzelkMain::createCoolBar() {
    // Needs createMenus first: it reads MainMenu, PopupMenuCoolBar and PopupMenuMode. The cool bar
    // takes the menu-widget slot of the main window.
    MainCoolBar = new TGikoCoolBar(this);
    MainCoolBar->setObjectName(u"MainCoolBar"_s);
    MainCoolBar->setFont(QApplication::font("QMenu"));
    MainCoolBar->PopupMenu = PopupMenuCoolBar;
    setMenuWidget(MainCoolBar);

    ToolBarMain = new TXPToolBarMenu;
    ToolBarMain->setObjectName(u"ToolBarMain"_s);
    ToolBarMain->setFont(QApplication::font("QMenu"));
    ToolBarMain->ShowHint = false;
    // The main menu's top-level submenu actions become buttons, so this band works as the menu
    // bar.
    for (QAction* top : MainMenu->actions())
        ToolBarMain->addAction(top);

    const auto icon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };
    ToolBarTab = new TXPToolBar;
    ToolBarTab->setObjectName(u"ToolBarTab"_s);
    // Each row gives the button's object name, its action, its tooltip and an icon used only when
    // the action has none.
    const struct {
        const char16_t* button;
        const char16_t* action;
        const char16_t* hint;
        QStyle::StandardPixmap image;
    } tabs[] =
        {
            {u"ToolButtonNow", u"ActionTabNow", u"放送中", QStyle::SP_FileDialogListView},
            {u"ToolButtonLog", u"ActionTabLog", u"放送終了", QStyle::SP_FileDialogDetailedView},
            {u"ToolButtonYpLike", u"ActionTabYpLike", u"YP風表示", QStyle::SP_FileDialogInfoView},
        },
      tools[] = {
          {u"ToolButton5", u"ActionMainRefresh", u"更新", QStyle::SP_BrowserReload},
          {u"ToolButton6", u"ActionLVFindChannel2", u"検索", QStyle::SP_FileDialogContentsView},
          {u"ToolButton7", u"ActionMainConfig", u"設定", QStyle::SP_FileDialogDetailedView},
          {u"ToolButton1", u"ActionMainFavorite", u"お気に入り", QStyle::SP_DialogYesButton},
          {u"ToolButton8", u"ActionMainNotifyAbort", u"中止", QStyle::SP_BrowserStop},
      };
    ToolBarTool = new TXPToolBar;
    ToolBarTool->setObjectName(u"ToolBarTool"_s);
    ToolBarTool->setWindowTitle(u"ToolBar"_s);
    const auto addButtons = [&](TXPToolBar* bar, const auto& rows) {
        for (const auto& row : rows) {
            QAction* a = Action(QString::fromUtf16(row.action));
            // An icon already on the action is kept.
            if (a->icon().isNull()) a->setIcon(icon(row.image));
            bar->addAction(a);
            // Each button is named and given its hint after addAction has created it.
            QWidget* button = bar->widgetForAction(a);
            button->setObjectName(QString::fromUtf16(row.button));
            button->setToolTip(QString::fromUtf16(row.hint));
        }
    };
    addButtons(ToolBarTab, tabs);
    addButtons(ToolBarTool, tools);
    // The drop-down arrow opens the mode menu while the main part still triggers a refresh.
    // ChevronMenu looks for this popup mode to rebuild the drop-down.
    if (auto* refresh = qobject_cast<QToolButton*>(
            ToolBarTool->widgetForAction(Action(u"ActionMainRefresh"_s)))) {
        refresh->setMenu(PopupMenuMode);
        refresh->setPopupMode(QToolButton::MenuButtonPopup);
    }

    using Info = TGikoCoolBar::BandInfo;
    // Bands get IDs 0, 1 and 2 in this order: main menu, tabs, tools. These IDs index FBands in
    // MainCoolBarBandInfo. The tab band sets the break flag, so it starts a new row.
    const struct {
        QToolBar* bar;
        int minHeight;
        int width;
        bool brk;
    } bands[] = {
        {ToolBarMain, 18, 569, false}, {ToolBarTab, 24, 113, true}, {ToolBarTool, 24, 454, false}};
    int id = 0;
    for (const auto& b : bands) {
        Info info;
        info.Mask = Info::mChild | Info::mStyle | Info::mChildSize | Info::mSize | Info::mID |
                    Info::mIdealSize;
        info.Child = b.bar;
        info.Style = bsGripperAlways | bsUseChevron | (b.brk ? bsBreak : 0u);
        // The height is never below the bar's hint: a minimum of 18 with a hint of 22 gives 22.
        info.MinHeight = std::max(b.minHeight, b.bar->sizeHint().height());
        info.Width = b.width;
        info.ID = id++;
        info.IdealWidth = b.bar->sizeHint().width();
        MainCoolBar->InsertBand(info);
        b.bar->installEventFilter(this);
    }
    MainCoolBar->installEventFilter(this);
    // The cool bar calls back with band info, and this window adjusts it in place.
    MainCoolBar->OnBandInfo = [this](TGikoCoolBar*, Info& info) { MainCoolBarBandInfo(info); };
    MainCoolBar->OnChevronClick = [this](TGikoCoolBar*, const TGikoCoolBar::ChevronInfo& c) {
        MainCoolBarChevronClick(c);
    };
    // Toggling the fixed state re-applies every band's gripper style at once.
    connect(Action(u"ActionCoolFixed"_s), &QAction::triggered, this, [this] { ApplyBandStyles(); });
}

namespace {
// Both gripper bits are cleared and exactly one is set back, and the chevron is always on.
// bsGripperAlways|bsBreak with fixed set becomes bsNoGripper|bsBreak|bsUseChevron.
unsigned WithGrippers(unsigned style, bool fixed) {
    style &= ~(bsNoGripper | bsGripperAlways);
    return style | (fixed ? bsNoGripper : bsGripperAlways) | bsUseChevron;
}
}  // namespace

// A bar that fails the TXPToolBar cast reports 0.
int TzelkMain::ToolBarWidth(const QToolBar* bar) const {
    const auto* xp = qobject_cast<const TXPToolBar*>(bar);
    return xp ? xp->ButtonsWidth() : 0;
}

// The mask leaves out mSize, so the bands keep their widths and rows while style, minimum width
// and ideal width are reset.
void TzelkMain::ApplyBandStyles() {
    using Info = TGikoCoolBar::BandInfo;
    const bool fixed = Checked(u"ActionCoolFixed"_s);
    for (int i = 0; i < MainCoolBar->BandCount(); ++i) {
        Info info = MainCoolBar->GetBandInfo(i);
        info.Mask = Info::mStyle | Info::mChild | Info::mChildSize | Info::mID | Info::mIdealSize;
        info.Style = WithGrippers(info.Style, fixed);
        info.MinWidth = 0;
        for (QToolBar* bar :
             {static_cast<QToolBar*>(ToolBarMain), static_cast<QToolBar*>(ToolBarTool),
              static_cast<QToolBar*>(ToolBarTab)})
            if (info.Child == bar) {
                info.IdealWidth = ToolBarWidth(bar);
                break;
            }
        MainCoolBar->SetBandInfo(i, info);
        if (info.Child) info.Child->update();
    }
    MainCoolBar->update();
}

// Works once per band after each resize: resizeEvent sets NeedsLayout and this clears it. The ID
// comes from the child's layout position and defaults to 0 when the child is not found. Only
// toolbar bands with IDs 0 to 2 are touched.
void TzelkMain::MainCoolBarBandInfo(TGikoCoolBar::BandInfo& info) {
    QWidget* child = info.Child;
    if (!child || child->isHidden()) return;
    const int position = MainCoolBar->PositionOfChild(child);
    const int id = position >= 0 ? MainCoolBar->Layout().At(position).ID : 0;
    if (!qobject_cast<QToolBar*>(child) || id < 0 || id > 2 || !FBands[id].NeedsLayout) return;
    // After a resize the band keeps its size; only its style is set.
    FBands[id].NeedsLayout = false;
    // The style comes from the incoming info when its mask has one. Otherwise it comes from the
    // layout record, or is 0 if the child has no position.
    const unsigned style = info.Mask & TGikoCoolBar::BandInfo::mStyle
                               ? info.Style
                               : (position >= 0 ? MainCoolBar->Layout().At(position).Style : 0u);
    // Narrowing the mask to the style keeps the cool bar from applying any size field.
    info.Mask = TGikoCoolBar::BandInfo::mStyle;
    info.Style = WithGrippers(style, Checked(u"ActionCoolFixed"_s));
    child->update();
    MainCoolBar->update();
}

void TzelkMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Skipped while the window is being created, so initial layout does not flag every band.
    if (!FCreating)
        for (Band& b : FBands)
            b.NeedsLayout = true;
}

// Band ID, width and break are copied from the first three records of the layout's saved state.
// Restored bands are matched by ID.
void TzelkMain::SaveBands() {
    const auto records = MainCoolBar->Layout().Save(3);
    for (int i = 0; i < 3; ++i) {
        FBands[i].ID = records[i].ID;
        FBands[i].Width = records[i].Width;
        FBands[i].Break = records[i].Break;
    }
}

// BeginUpdate and EndUpdate bracket the restore. A throwing Restore is swallowed, so EndUpdate
// still runs.
void TzelkMain::RestoreBands() {
    std::vector<BandRecord> records;
    for (const Band& b : FBands)
        records.push_back({b.ID, b.Width, b.Break});
    MainCoolBar->BeginUpdate();
    try {
        MainCoolBar->Layout().Restore(records);
    } catch (...) {
    }
    MainCoolBar->EndUpdate();
}

// The menu is cleared even when the band is not found, and no popup is shown then. The popup opens
// one pixel below the chevron's bottom-left corner, in global coordinates.
void TzelkMain::MainCoolBarChevronClick(const TGikoCoolBar::ChevronInfo& chevron) {
    if (!QApplication::activeWindow()) BringToFront();
    PopupMenuChevron->clear();
    const int position = MainCoolBar->Layout().PositionOfVisible(chevron.Band);
    if (position < 0) return;
    auto* bar = qobject_cast<QToolBar*>(MainCoolBar->BandChild(position));
    if (bar == ToolBarTool || bar == ToolBarMain || bar == ToolBarTab) ChevronMenu(bar);
    PopupMenuChevron->popup(MainCoolBar->mapToGlobal(chevron.Chevron.bottomLeft() + QPoint(0, 1)));
}

void TzelkMain::ChevronMenu(QToolBar* bar) {
    // Copies show the source's own actions, so they run what it runs; a
    // menu that fills itself on opening is asked to first.
    const std::function<void(QMenu*, QMenu*)> copyItems = [&](QMenu* source, QMenu* dest) {
        // A null source copies nothing, so a drop-down without a menu still gives the action and
        // its separator.
        if (!source) return;
        Q_EMIT source->aboutToShow();
        for (QAction* a : source->actions()) {
            if (QMenu* sub = a->menu()) {
                // Submenus are rebuilt as new child menus, while leaf actions are shared with the
                // source.
                QMenu* copy = dest->addMenu(a->text());
                copy->menuAction()->setEnabled(a->isEnabled());
                copy->menuAction()->setVisible(a->isVisible());
                copyItems(sub, copy);
            } else {
                dest->addAction(a);
            }
        }
    };
    // Copies from the previous opening are direct child menus of the chevron popup. They are
    // deleted here before clear() drops the remaining entries.
    qDeleteAll(PopupMenuChevron->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    PopupMenuChevron->clear();
    const auto* xp = qobject_cast<const TXPToolBar*>(bar);
    if (!xp || !bar->parentWidget()) return;
    const QList<QAction*> actions = bar->actions();
    // ChevronButtons yields indexes into the bar's actions for buttons that do not fit the
    // parent's width.
    for (int i : ChevronButtons(xp->Buttons(), bar->parentWidget()->width())) {
        QAction* a = actions[i];
        if (a->isSeparator()) {
            PopupMenuChevron->addSeparator();
            continue;
        }
        const auto* button = qobject_cast<const QToolButton*>(bar->widgetForAction(a));
        QMenu* dropDown = button && button->popupMode() == QToolButton::MenuButtonPopup
                              ? button->menu()
                              : nullptr;
        const QString caption = a->text().trimmed();
        // A split button such as refresh becomes a submenu holding the action itself, a separator,
        // then a copy of its drop-down.
        if (dropDown) {
            QMenu* item = PopupMenuChevron->addMenu(caption);
            item->addAction(a);
            item->addSeparator();
            copyItems(dropDown, item);
        } else if (a->menu()) {
            // Buttons backed by a menu, as on the main menu band, open a full copy of that menu.
            copyItems(a->menu(), PopupMenuChevron->addMenu(caption));
        } else {
            PopupMenuChevron->addAction(a);
        }
    }
}

// The band styles are applied at once with the menu font. The flag lets only one queued second
// pass wait in the event loop, however many setting changes arrive before it runs.
void TzelkMain::ApplicationEventsSettingChange() {
    ToolBarMain->setFont(QApplication::font("QMenu"));
    ApplyBandStyles();
    // The second pass sees the widths the first one and the new font gave.
    if (settingChangeQueued_) return;
    settingChangeQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            settingChangeQueued_ = false;
            ApplyBandStyles();
        },
        Qt::QueuedConnection);
}
