// The main window's action list: one row per action (its name is the
// QAction's objectName, which key bindings and web-view links use), and the
// handlers that belong to the window itself.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>

#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/DebugLog.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds every QAction of the main window from one constant table and connects the handlers that
// belong to the window itself. createActions walks kActions in order. It turns each row's flags
// into checkable, checked, enabled and visible states, and joins rows that share a nonzero group
// number into one exclusive QActionGroup. It stores each action in actions_ under its objectName,
// then wires handlers through onTriggered and hands over to createMenus, createCoolBar and
// connectCommands. The tab handlers switch the stacked page and FActiveListView together, and
// NotifyBegin and NotifyFinish enable the abort action only while a notification runs.
enum Flags : unsigned {
    kCheckable = 1,
    kChecked = 2,
    kDisabled = 4,
    kHidden = 8,
};

// One table row. The three char16_t strings go through QString::fromUtf16, and flags is a bitwise
// OR of Flags values.
struct ActionRow {
    const char16_t* name;
    const char16_t* category;
    const char16_t* caption;
    // Latin-1 key text parsed by QKeySequence, such as "Ctrl+Alt+F4"; an empty string means the
    // action gets no shortcut.
    const char* shortcut;
    unsigned flags;
    int group;  // radio group, 0: none
};

// Actions are created and added to the window in this order. Rows with the same nonzero group
// share one exclusive group: group 4 holds ActionTabNow, ActionTabLog and ActionTabYpLike, with
// ActionTabNow checked at start, so checking another tab unchecks it. ActionMainVisualYpLikeLite0
// has group 0 and toggles on its own, apart from rows 1 to 10 in group 5. Names must differ,
// because a later row with the same name would replace the earlier one in actions_.
constexpr ActionRow kActions[] = {
    {u"ActionFilePutTaskTray", u"00ファイル", u"タスクトレイに入れる(&Y)", "F9", 0, 0},
    {u"ActionFileCanDMS", u"00ファイル", u"DMSスクリプト実行(&S)", "", kCheckable | kChecked, 0},
    {u"ActionFileExit", u"00ファイル", u"終了(&X)", "", 0, 0},
    {u"ActionFileExitAll", u"00ファイル", u"終了(完全)(&A)", "Ctrl+Alt+F4", 0, 0},
    {u"ActionMainRefresh", u"01更新", u"更新(&R)", "", kDisabled, 0},
    {u"ActionMainVisualStatusBar", u"02表示", u"ステータスバー(&B)", "", kCheckable | kChecked, 0},
    {u"ActionMainVisualShowContextMenu", u"02表示", u"コンテキストメニュー表示(&C)", "", 0, 0},
    {u"ActionMainVisualEnableEnsureVisible", u"02表示",
     u"選択していたチャンネルへスクロールする(&E)", "", kCheckable, 0},
    {u"ActionMainVisualYpLikeRestorePos", u"02表示", u"スクロール位置を復元する(&R)", "",
     kCheckable, 0},
    {u"ActionMainVisualYpLikeLite0", u"02表示", u"有効(&0)", "", kCheckable, 0},
    {u"ActionMainVisualYpLikeLite1", u"02表示", u"<=0(&1)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite2", u"02表示", u"<5(&2)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite3", u"02表示", u"<10(&3)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite4", u"02表示", u"=0(&4)", "", kCheckable | kChecked, 5},
    {u"ActionMainVisualYpLikeLite5", u"02表示", u"カスタム(リスナ)(&C)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite6", u"02表示", u"上位(10)(&5)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite7", u"02表示", u"上位(20)(&6)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite8", u"02表示", u"上位(30)(&7)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite9", u"02表示", u"上位(40)(&8)", "", kCheckable, 5},
    {u"ActionMainVisualYpLikeLite10", u"02表示", u"カスタム(上位)(&J)", "", kCheckable, 5},
    {u"ActionMainVisualFixedColumn", u"02表示", u"カラムサイズ調整[放送中->放送終了](&C)", "", 0,
     0},
    {u"ActionMainVisualChangeTheme", u"02表示", u"テーマ変更(&T)", "", 0, 0},
    {u"ActionMainVisualYpLikeModeFromStream", u"02表示", u"about:blankに直接書込(&S)", "",
     kCheckable | kChecked, 6},
    {u"ActionMainVisualYpLikeModeFromTempFile", u"02表示", u"テンポラリファイルをナビゲート(&T)",
     "", kCheckable, 6},
    {u"ActionMainNotifyChannel", u"03通知", u"チャンネル(&C)", "", kCheckable | kChecked, 0},
    {u"ActionMainNotifyRefresh", u"03通知", u"更新完了(&R)", "", kCheckable, 0},
    {u"ActionMainNotifyError", u"03通知", u"エラー(&E)", "", kCheckable | kChecked, 0},
    {u"ActionMainNotifyAbort", u"03通知", u"中止(&A)", "", kDisabled, 0},
    {u"ActionMainMode", u"04モード", u"モード(&M)", "", 0, 0},
    {u"ActionMainModeAuto", u"04モード", u"自動更新(&A)", "", kCheckable, 3},
    {u"ActionMainModeManual", u"04モード", u"手動更新(&M)", "", kCheckable | kChecked, 3},
    {u"ActionMainConfig", u"05設定", u"設定(&C)", "", 0, 0},
    {u"ActionMainFavorite", u"05設定", u"お気に入り", "", 0, 0},
    {u"ActionMainToolItem", u"06ツール", u"ActionMainToolItem", "", 0, 0},
    {u"ActionMainHelp", u"07ヘルプ", u"ヘルプ(&H)", "", 0, 0},
    {u"ActionMainHelpStartPeerCast", u"07ヘルプ", u"PeerCast本体起動(&E)", "", 0, 0},
    {u"ActionMainHelpExitPeerCast", u"07ヘルプ", u"PeerCast本体終了(&X)", "", 0, 0},
    {u"ActionMainHelpVersion", u"07ヘルプ", u"バージョン情報(&V)", "", 0, 0},
    {u"ActionMainHelpKeyConfigSave", u"07ヘルプ", u"ショートカットキーの設定を保存(&S)", "", 0, 0},
    {u"ActionMainHelpKeyConfigLoad", u"07ヘルプ", u"ショートカットキーの設定を読込(&L)", "", 0, 0},
    {u"ActionMainHelpInitTemplate", u"07ヘルプ", u"templatesを再読み込み(&T)", "", 0, 0},
    {u"ActionMainHelpInitDMS", u"07ヘルプ", u"DMonkeyスクリプトオブジェクト再生成する(&I)", "", 0,
     0},
    {u"ActionMainHelpDebugMode", u"07ヘルプ", u"デバッグモード(&D)", "", kCheckable, 0},
    {u"ActionLVFindChannel", u"08リストビュー", u"検索(&F)", "Ctrl+F", 0, 0},
    {u"ActionLVFindChannel2", u"08リストビュー", u"検索(&F)", "F3", 0, 0},
    {u"ActionLVFindClear", u"08リストビュー", u"検索クリア(&G)", "Esc", 0, 0},
    {u"ActionLVCopy", u"08リストビュー", u"コピー(&C)", "Ctrl+C", 0, 0},
    {u"ActionLVPlay", u"08リストビュー", u"視聴(&P)", "", 0, 0},
    {u"ActionLVPlayDirect", u"08リストビュー", u"視聴(ダイレクト)(&D)", "", 0, 0},
    {u"ActionLVOpen", u"08リストビュー", u"開く(&O)", "", 0, 0},
    {u"ActionLVOpenContact", u"08リストビュー", u"コンタクトURLを開く(&1)", "", 0, 0},
    {u"ActionLVOpenChat", u"08リストビュー", u"チャットURLを開く(&2)", "", 0, 0},
    {u"ActionLVOpenStatistics", u"08リストビュー", u"統計URLを開く(&3)", "", 0, 0},
    {u"ActionLVNotifyTest", u"08リストビュー", u"通知のテスト(&N)", "", 0, 0},
    {u"ActionLVClear", u"08リストビュー", u"クリア(&R)", "", 0, 0},
    {u"ActionLVAdminCmdStop", u"08リストビュー", u"&Stop", "", 0, 0},
    {u"ActionLVAdminCmdBump", u"08リストビュー", u"&Bump", "", 0, 0},
    {u"ActionLVViewRelayInfo", u"08リストビュー", u"&ViewRelayInfo", "", 0, 0},
    {u"ActionLVYpLikeLite", u"08リストビュー", u"軽量モード(&L)", "", kDisabled | kHidden, 0},
    {u"ActionLVChange", u"08リストビュー", u"更新テキスト(&D)", "", 0, 0},
    {u"ActionLVChangeGenreAndDesc", u"08リストビュー", u"ActionLVChangeGenreAndDesc", "", 0, 0},
    {u"ActionLVChangePlaying", u"08リストビュー", u"ActionLVChangePlaying", "", 0, 0},
    {u"ActionLVChangeComment", u"08リストビュー", u"ActionLVChangeComment", "", 0, 0},
    {u"ActionTray", u"09トレイアイコン", u"ActionTray", "", 0, 0},
    {u"ActionTrayExit", u"09トレイアイコン", u"終了(&X)", "", 0, 0},
    {u"ActionSysVChangeMainMenu", u"10システムメニュー", u"メインメニュー(&M)", "", kCheckable, 0},
    {u"ActionSysVChangeToolBar", u"10システムメニュー", u"ツールバー(&C)", "", kCheckable, 0},
    {u"ActionSysVChangeStatusBar", u"10システムメニュー", u"ステータスバー(&S)", "", kCheckable, 0},
    {u"ActionTabNow", u"11タブ", u"放送中(&1)", "", kCheckable | kChecked, 4},
    {u"ActionTabLog", u"11タブ", u"放送終了(&2)", "", kCheckable, 4},
    {u"ActionTabYpLike", u"11タブ", u"YP風表示(&3)", "", kCheckable, 4},
    {u"ActionTabNext", u"11タブ", u"次のタブ(&N)", "Ctrl+Tab", 0, 0},
    {u"ActionTabBack", u"11タブ", u"前のタブ(&B)", "Shift+Ctrl+Tab", 0, 0},
    {u"ActionStatusCopy", u"12ステータスバー", u"URLのコピー(&C)", "", 0, 0},
    {u"ActionCoolFixed", u"13クールバー", u"ツールバーを固定する(&B)", "", kCheckable, 0},
};

}  // namespace

// Connects the named action's triggered signal so the handler runs through DebugLog::Guarded
// together with the action's name. With this window as the connection context, the connection ends
// when the window is destroyed.
void TzelkMain::onTriggered(QStringView action, std::function<void()> handler) {
    connect(Action(action.toString()), &QAction::triggered, this,
            [name = action.toString(), handler = std::move(handler)] {
                DebugLog::Guarded(name, handler);
            });
}

void TzelkMain::createActions() {
    // Maps a table group number to its group while the table is walked; groups_ keeps every group
    // that gets created.
    QHash<int, QActionGroup*> groups;
    for (const ActionRow& row : kActions) {
        auto* a = new QAction(QString::fromUtf16(row.caption), this);
        a->setObjectName(QString::fromUtf16(row.name));
        a->setProperty("category", QString::fromUtf16(row.category));
        // An empty shortcut string starts with the terminating zero, so the test fails and no
        // shortcut is set.
        if (*row.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        // The shortcut fires only while this window is the active window.
        a->setShortcutContext(Qt::WindowShortcut);
        a->setCheckable(row.flags & kCheckable);
        // setCheckable must come first, because a non-checkable action cannot be checked.
        a->setChecked(row.flags & kChecked);
        a->setEnabled(!(row.flags & kDisabled));
        a->setVisible(!(row.flags & kHidden));
        if (row.group) {
            // A missing key inserts a null pointer, so the first row of a group creates the group
            // and later rows reuse it.
            QActionGroup*& g = groups[row.group];
            if (!g) {
                g = new QActionGroup(this);
                // Exclusive: checking one action unchecks the others, and clicking the checked one
                // leaves it checked.
                g->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
                groups_ << g;
            }
            g->addAction(a);
        }
        // Adding the action to the window lets its window-wide shortcut work even when no visible
        // menu or bar shows it.
        addAction(a);
        actions_.insert(a->objectName(), a);
    }
    // Set here because the table has no columns for tips.
    Action(u"ActionFileExit"_s)->setStatusTip(u"アプリケーションを終了する"_s);
    Action(u"ActionFileExit"_s)->setToolTip(u"終了"_s);

    onTriggered(u"ActionMainRefresh", [this] { ActionMainRefreshExecute(); });
    onTriggered(u"ActionMainConfig", [this] { ActionMainConfigExecute(); });
    onTriggered(u"ActionMainFavorite", [this] { ActionMainFavoriteExecute(); });
    // For a checkable action the check state flips before triggered is emitted, so Checked reads
    // the new state.
    onTriggered(u"ActionFileCanDMS", [this] { net_->SetCanDMS(Checked(u"ActionFileCanDMS"_s)); });
    onTriggered(u"ActionFileExit", [this] { close(); });
    onTriggered(u"ActionTrayExit", [this] { close(); });
    onTriggered(u"ActionMainVisualStatusBar", [this] {
        statusBar()->setVisible(Checked(u"ActionMainVisualStatusBar"_s));
        // Keeps the system-menu item in step with the bar. isVisibleTo(this) gives the bar's own
        // visibility relative to the window, so the result is correct even while the window is
        // hidden. setChecked does not emit triggered, so this does not start a loop.
        Action(u"ActionSysVChangeStatusBar"_s)->setChecked(statusBar()->isVisibleTo(this));
    });
    onTriggered(u"ActionSysVChangeStatusBar",
                [this] { statusBar()->setVisible(Checked(u"ActionSysVChangeStatusBar"_s)); });
    onTriggered(u"ActionSysVChangeToolBar",
                [this] { MainCoolBar->setVisible(Checked(u"ActionSysVChangeToolBar"_s)); });
    onTriggered(u"ActionMainNotifyAbort", [this] { notifyMgr_->Abort(); });
    // Each tab action passes itself, so ActionTabExecute knows which page was asked for.
    onTriggered(u"ActionTabNow", [this] { ActionTabExecute(Action(u"ActionTabNow"_s)); });
    onTriggered(u"ActionTabLog", [this] { ActionTabExecute(Action(u"ActionTabLog"_s)); });
    onTriggered(u"ActionTabYpLike", [this] { ActionTabExecute(Action(u"ActionTabYpLike"_s)); });
    onTriggered(u"ActionTabNext", [this] { ActionTabNextExecute(); });
    onTriggered(u"ActionTabBack", [this] { ActionTabBackExecute(); });
    // Shared by ActionLVPlay and ActionLVPlayDirect. It returns when there is no active list or no
    // selection, and it records FPlayingItem before playing.
    const auto play = [this] {
        TzelkChItem* c = FActiveListView ? FActiveListView->SelectedChannel() : nullptr;
        if (!c) return;
        FPlayingItem = c;
        PlayChannel(c->StreamURL, c->Name, c->ChType);
    };
    onTriggered(u"ActionLVPlay", play);
    onTriggered(u"ActionLVPlayDirect", play);

    createMenus();
    createCoolBar();
    connectCommands();
}

// Shows the page for the given tab action and sets FActiveListView to match. The YP-style page
// keeps ListViewNow as the active list, so list commands there act on the current channels. Any
// exception is swallowed, so a failing page switch never reaches the caller.
void TzelkMain::ActionTabExecute(QAction* tab) {
    try {
        // Needed because Next and Back call this without a click on the action; the exclusive
        // group then unchecks the other tabs.
        tab->setChecked(true);
        const QString name = tab->objectName();
        if (name == u"ActionTabYpLike"_s) {
            CreateWebBrowser();
            PageControl->setCurrentWidget(TabSheetYpLike);
            FActiveListView = ListViewNow;
        } else {
            const bool log = name == u"ActionTabLog"_s;
            PageControl->setCurrentWidget(log ? TabSheetLog : TabSheetNow);
            FActiveListView = log ? ListViewLog : ListViewNow;
            ListViewSelectItem(*FActiveListView);
        }
        // Focus is not moved while common_ is null or not yet initialised.
        if (common_ && common_->Initialized) FocusActiveList();
        // A YP-style render that was put off is done only when that page is shown. The flag is
        // cleared first, so a render that throws is not retried on every visit.
        if (name == u"ActionTabYpLike"_s && FYpLikeStale) {
            FYpLikeStale = false;
            RenderYpLike();
        }
    } catch (...) {
    }
}

// Cycles Now, Log, YP-style, Now. Any page other than Now or Log counts as the YP-style page and
// leads to Now.
void TzelkMain::ActionTabNextExecute() {
    QWidget* page = PageControl->currentWidget();
    ActionTabExecute(Action(page == TabSheetNow   ? u"ActionTabLog"_s
                            : page == TabSheetLog ? u"ActionTabYpLike"_s
                                                  : u"ActionTabNow"_s));
}

// The reverse cycle: Now goes to YP-style, Log goes to Now, and any other page goes to Log.
void TzelkMain::ActionTabBackExecute() {
    QWidget* page = PageControl->currentWidget();
    ActionTabExecute(Action(page == TabSheetNow   ? u"ActionTabYpLike"_s
                            : page == TabSheetLog ? u"ActionTabNow"_s
                                                  : u"ActionTabLog"_s));
}

void TzelkMain::FocusActiveList() {
    try {
        // Reads the checked tab action rather than the current page. With the YP-style tab checked
        // the view is null and focus stays where it is.
        TzelkListView* view = Checked(u"ActionTabNow"_s)   ? ListViewNow
                              : Checked(u"ActionTabLog"_s) ? ListViewLog
                                                           : nullptr;
        if (view && view->isVisible() && view->isEnabled() && !view->hasFocus()) view->setFocus();
    } catch (...) {
    }
}

void TzelkMain::NotifyBegin() {
    // The abort row starts disabled, so the abort action can only be clicked between NotifyBegin
    // and NotifyFinish.
    Action(u"ActionMainNotifyAbort"_s)->setEnabled(true);
}

void TzelkMain::NotifyFinish() {
    Action(u"ActionMainNotifyAbort"_s)->setEnabled(false);
}
