// The main window's commands that belong to no list or refresh routine:
// copying, notification test, clearing the log, tools, theme, templates,
// scripts, key configuration, relay commands, the tray and window state,
// and dragging the window by its bars.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QWindowStateChangeEvent>

#include "browser/ComCtrlsXP.h"
#include "browser/uzelkAdminCmd.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkNotifyUi.h"
#include "core/uLibHTTP.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/DebugLog.h"
#include "util/uActionListKeyConfigMgr.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

// Connects the remaining main-window actions to their handlers and implements those handlers,
// along with event handling for context menus, tray minimising and dragging the window.
// createActions calls connectCommands once the actions exist. connectCommands wires each trigger
// through onTriggered and installs this window as event filter on both lists, their viewports, the
// status bar and the page control. eventFilter then turns context-menu, menu-key, double-click and
// mouse events from those widgets into menus, URL opening and window dragging. connectServices
// attaches the tray menu, builds the key-configuration manager over the window's actions and
// points the debug log at the program folder. ThemeNameUsable accepts a theme only when it has no
// slash or backslash and is neither "." nor "..".
bool ThemeNameUsable(const QString& theme) {
    return !theme.contains(u'/') && !theme.contains(u'\\') && theme != u"."_s && theme != u".."_s;
}

void TzelkMain::connectCommands() {
    onTriggered(u"ActionFilePutTaskTray", [this] { ActionFilePutTaskTrayExecute(); });
    onTriggered(u"ActionMainVisualShowContextMenu",
                [this] { ActionMainVisualShowContextMenuExecute(); });
    onTriggered(u"ActionMainVisualFixedColumn", [this] { ActionMainVisualFixedColumnExecute(); });
    onTriggered(u"ActionMainVisualChangeTheme", [this] { ActionMainVisualChangeThemeExecute(); });
    onTriggered(u"ActionMainHelpInitTemplate", [this] { ActionMainHelpInitTemplateExecute(); });
    onTriggered(u"ActionMainHelpInitDMS", [this] { ActionMainHelpInitDMSExecute(); });
    onTriggered(u"ActionMainHelpKeyConfigSave", [this] {
        QString error;
        // Nothing happens before connectServices has created the manager. A failed save is
        // reported with the ini file's name.
        if (ActionListKeyConfigMgr && !ActionListKeyConfigMgr->SaveKeyConfig(&error))
            showError(WriteFailureText(ActionListKeyConfigMgr->IniFileName()));
    });
    onTriggered(u"ActionMainHelpKeyConfigLoad", [this] {
        if (ActionListKeyConfigMgr) ActionListKeyConfigMgr->LoadKeyConfig();
    });
    onTriggered(u"ActionMainHelpDebugMode",
                [this] { DebugLog::SetEnabled(Checked(u"ActionMainHelpDebugMode"_s)); });
    onTriggered(u"ActionLVCopy", [this] { ActionLVCopyExecute(); });
    onTriggered(u"ActionLVNotifyTest", [this] { ActionLVNotifyTestExecute(); });
    onTriggered(u"ActionLVClear", [this] { ActionLVClearExecute(); });
    // Builds a handler from a pointer to one URL field. For example, open(&TzelkChItem::ChatURL)
    // opens c->ChatURL of the selected channel, and does nothing when nothing is selected.
    const auto open = [this](QString TzelkChItem::*url) {
        return [this, url] {
            if (const TzelkChItem* c =
                    FActiveListView ? FActiveListView->SelectedChannel() : nullptr)
                common_->OpenURL(c->*url);
        };
    };
    onTriggered(u"ActionLVOpenContact", open(&TzelkChItem::ContactURL));
    onTriggered(u"ActionLVOpenChat", open(&TzelkChItem::ChatURL));
    onTriggered(u"ActionLVOpenStatistics", open(&TzelkChItem::StatisticsURL));
    // AdminCmd() creates the command object on first use, so neither relay command needs it to
    // exist beforehand.
    onTriggered(u"ActionLVAdminCmdStop",
                [this] { AdminCmd().Send(TzelkAdminCmd::Command::Stop, FActiveListView); });
    onTriggered(u"ActionLVAdminCmdBump",
                [this] { AdminCmd().Send(TzelkAdminCmd::Command::Bump, FActiveListView); });
    onTriggered(u"ActionLVViewRelayInfo", [this] {
        AdminCmd().ViewRelayInfo(FActiveListView,
                                 [this](const QString& url) { common_->OpenURL(url); });
    });
    onTriggered(u"ActionStatusCopy", [this] { ActionStatusCopyExecute(); });
    onTriggered(u"ActionMainHelpStartPeerCast", [this] { common_->StartRelay(); });
    onTriggered(u"ActionMainHelpExitPeerCast", [this] { common_->StopRelay(); });
    // A relay that runs on its own is not ours to end.
    onTriggered(u"ActionFileExitAll", [this] {
        // With an empty PeerCast setting StopRelay is skipped; the window closes in both cases.
        if (!setting_->PeerCast.isEmpty()) common_->StopRelay();
        close();
    });

    // The lists: a right click opens the channel menu; the menu key opens
    // it once, on its release, and Qt's own keyboard menu request is dropped.
    for (TzelkListView* view : {ListViewNow, ListViewLog}) {
        // Both are needed: mouse events reach the viewport, and key events reach the view.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    statusBar()->installEventFilter(this);
    PageControl->installEventFilter(this);
}

// Creates the admin-command object on first call and keeps it in adminCmd_ for later calls. The
// hooks enable or disable Stop and Bump together. When a command finishes, the YP-style page is
// re-rendered only if its tab is checked.
TzelkAdminCmd& TzelkMain::AdminCmd() {
    if (!adminCmd_) {
        TzelkAdminCmd::Hooks hooks;
        hooks.SetCommandsEnabled = [this](bool on) {
            Action(u"ActionLVAdminCmdStop"_s)->setEnabled(on);
            Action(u"ActionLVAdminCmdBump"_s)->setEnabled(on);
        };
        hooks.Finished = [this] {
            if (Checked(u"ActionTabYpLike"_s)) RenderYpLike();
        };
        adminCmd_ = std::make_unique<TzelkAdminCmd>(*setting_, std::move(hooks));
    }
    return *adminCmd_;
}

// The tray menu is attached only when the tray icon is a TzelkQtTrayIcon. Only direct child
// QActions join the key-config list, which covers those created by createActions with the window
// as parent. The key-config file and the debug log both sit in the program folder, and the log
// file name is set before logging is switched on.
void TzelkMain::connectServices() {
    if (auto* tray = dynamic_cast<TzelkQtTrayIcon*>(notifyMgr_->JvTrayIcon()))
        tray->Icon().setContextMenu(PopupMenuTrayIcon);
    ActionListKeyConfigMgr =
        std::make_unique<TActionListKeyConfigMgr>(this, TKeyConfigEdition::Browser);
    auto* list = new TActionList(ActionListKeyConfigMgr.get());
    for (QAction* a : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        list->Add(a);
    ActionListKeyConfigMgr->SetActionList(list);
    ActionListKeyConfigMgr->SetIniFileName(common_->GetProgramDir() + u"KeyConfig.ini"_s);
    ActionListKeyConfigMgr->Active = true;
    ActionListKeyConfigMgr->Loaded();
    DebugLog::SetFileName(common_->GetProgramDir() + u"zelk2-debug.log"_s);
    DebugLog::SetEnabled(Checked(u"ActionMainHelpDebugMode"_s));
}

void TzelkMain::ActionFilePutTaskTrayExecute() {
    TzelkTrayIcon* tray = notifyMgr_->JvTrayIcon();
    // Without a notification area the window could not come back: minimise.
    if (!tray || !tray->IsAvailable()) {
        showMinimized();
        return;
    }
    // The tray icon is switched on only if it is off; then the application is hidden.
    if (!tray->Active()) tray->SetActive(true);
    tray->SetClickRestores(true);
    tray->HideApplication();
}

// The base handler runs first. Activation changes repaint the main toolbar. A change into the
// minimised state hides the application to the tray only when the tray is available and active and
// the TaskTray setting is on; the hide is queued so it runs after the state change finishes.
// Leaving the minimised state runs ApplicationEventsRestore. Font, palette and style changes are
// passed on only once MainCoolBar exists.
void TzelkMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (ToolBarMain) ToolBarMain->update();  // captions follow the window's activity
    } else if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Comparing the old state with the current one reacts to the transition itself, not to
        // every state event that arrives while the window stays minimised.
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        TzelkTrayIcon* tray = notifyMgr_ ? notifyMgr_->JvTrayIcon() : nullptr;
        if (isMinimized() && !wasMinimized) {
            if (tray && tray->IsAvailable() && tray->Active() && setting_->TaskTray)
                QMetaObject::invokeMethod(
                    this, [tray] { tray->HideApplication(); }, Qt::QueuedConnection);
        } else if (wasMinimized && !isMinimized()) {
            ApplicationEventsRestore();
        }
    } else if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
               event->type() == QEvent::StyleChange) {
        if (MainCoolBar) ApplicationEventsSettingChange();
    }
}

void TzelkMain::ApplicationEventsRestore() {
    TzelkTrayIcon* tray = notifyMgr_ ? notifyMgr_->JvTrayIcon() : nullptr;
    // The tray icon is switched off again when the notification manager no longer needs it.
    if (tray && !notifyMgr_->GetNeedTaskTray()) tray->SetActive(false);
    ApplicationEventsSettingChange();
}

void TzelkMain::ActionMainVisualShowContextMenuExecute() {
    // Does nothing on the YP-style page. Otherwise the menu opens at the page control's top-left
    // corner, since a keyboard request has no mouse position.
    if (PageControl->currentWidget() == TabSheetYpLike) return;
    PopupMenuListItem->popup(PageControl->mapToGlobal(QPoint(0, 0)));
}

void TzelkMain::ActionMainVisualFixedColumnExecute() {
    // Column i of the Log list takes the width of column i of the Now list, for as many columns as
    // the Log model has.
    for (int i = 0; i < ListViewLog->Model().columnCount(); ++i)
        ListViewLog->setColumnWidth(i, ListViewNow->columnWidth(i));
}

void TzelkMain::ActionMainVisualChangeThemeExecute() {
    const QString old = common_->Theme;
    // A cancelled input falls back to the old name. Theme is set before the check, so
    // GetTemplatesDir is then asked with the new name; on failure the old name is put back.
    const QString theme = inputBox(u"テーマ変更"_s, u"フォルダ名入力"_s, old).value_or(old);
    common_->Theme = theme;
    // One folder name only: a path could lead out of the template folder.
    if (ThemeNameUsable(theme) && QFileInfo(common_->GetTemplatesDir()).isDir()) {
        // Triggering the action runs its handler, which reloads the templates and renders the
        // YP-style page.
        Action(u"ActionMainHelpInitTemplate"_s)->trigger();
    } else {
        showMessage(common_->GetTemplatesDir() + u"が見つかりません"_s);
        common_->Theme = old;
    }
    UpdateThemeCaption();
}

void TzelkMain::ActionMainHelpInitTemplateExecute() {
    // LoadTemplates returns an error text only on failure; the page is rendered even after an
    // error.
    if (const auto error = common_->LoadTemplates()) showError(*error);
    RenderYpLike();
}

void TzelkMain::ActionMainHelpInitDMSExecute() {
    showMessage(net_->RecreateScriptEngine() ? u"成功"_s : u"失敗"_s);
}

void TzelkMain::ActionLVCopyExecute() {
    const TzelkChItem* c = FActiveListView ? FActiveListView->SelectedChannel() : nullptr;
    if (!c) return;
    // The clipboard template is expanded with the channel's tags and HTML-decoded, then handed to
    // NonBlankLines with CRLF as the line separator.
    const QString text = HtmlDecode(common_->ExpandChannelTags(c, common_->ClipboardTemplate));
    QApplication::clipboard()->setText(NonBlankLines(text, u"\r\n"_s));
}

void TzelkMain::ActionLVNotifyTestExecute() {
    const TzelkChItem* c = FActiveListView ? FActiveListView->SelectedChannel() : nullptr;
    if (!c) return;
    // A copy, so the listed channel keeps its marks.
    TzelkChList list;
    // The list holds exactly this one copy and takes ownership of it.
    auto copy = std::make_unique<TzelkChItem>();
    copy->Assign(*c);
    copy->ApplyFavorites(setting_->FavoriteList, common_->RegExp, setting_->Ptn2ch);
    list.Add(std::move(copy));
    notifyMgr_->NotifyChannels(list);
}

void TzelkMain::ActionLVClearExecute() {
    // Runs only when the Log list is active and no refresh is under way. It empties the model, the
    // network's log list and each YP's log list, then refills the view from the now empty list.
    if (FActiveListView != ListViewLog || common_->Refreshing) return;
    ListViewLog->Model().Clear();
    net_->ChListLog.Clear();
    for (TzelkYpItem* yp : setting_->YpList.Items())
        yp->ChListLog.Clear();
    FillListView(*ListViewLog, net_->ChListLog);
}

void TzelkMain::ActionStatusCopyExecute() {
    // Panel 2 holds the URL text; a double click on the status bar opens the same text.
    QApplication::clipboard()->setText(StatusPanels[2]->text());
}

// Every context-menu event on a list is consumed. Keyboard-reason requests are dropped because the
// menu-key release below already opens the menu, and auto-repeat releases are skipped so holding
// the key opens it once. On the status bar, context menus and double clicks are consumed. Drag
// events are only observed and still go to the base class.
bool TzelkMain::eventFilter(QObject* watched, QEvent* event) {
    const bool list = watched == ListViewNow || watched == ListViewLog ||
                      watched == ListViewNow->viewport() || watched == ListViewLog->viewport();
    if (list) {
        if (event->type() == QEvent::ContextMenu) {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            if (menu->reason() != QContextMenuEvent::Keyboard)
                PopupMenuListItem->popup(menu->globalPos());
            return true;
        }
        if (event->type() == QEvent::KeyRelease &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            Action(u"ActionMainVisualShowContextMenu"_s)->trigger();
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }

    // Dragging the window: by the status bar and the tab area always, by
    // the bars while they are fixed.
    const bool bar = watched == MainCoolBar || watched == ToolBarMain || watched == ToolBarTab ||
                     watched == ToolBarTool;
    const bool drags =
        watched == statusBar() || watched == PageControl || (bar && Checked(u"ActionCoolFixed"_s));
    if (watched == statusBar()) {
        if (event->type() == QEvent::ContextMenu) {
            PopupMenuStatusBar->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Nothing is opened while the YP-style tab is checked or the panel is empty; the event
            // is consumed either way.
            if (!Checked(u"ActionTabYpLike"_s) && !StatusPanels[2]->text().isEmpty())
                common_->OpenURL(StatusPanels[2]->text());
            return true;
        }
    }
    // Press, move and release drive the window drag with global screen coordinates. The events
    // still reach the base class, so the watched widgets go on receiving them.
    if (drags) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint p = mouse->globalPosition().toPoint();
                WindowDragStart(mouse->button(), p.x(), p.y());
                break;
            }
            case QEvent::MouseMove: {
                const QPoint p = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                WindowDragMove(this, false, p.x(), p.y());
                break;
            }
            case QEvent::MouseButtonRelease:
                WindowDragEnd();
                break;
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TzelkMain::showMessage(const QString& text) {
    // The scope lives until the message is closed. A ShowMessage callback in options_ takes
    // precedence over the standard message box, which is titled with the window title.
    const DialogScope scope(*this, DialogScope::Refresh::Allowed);
    if (options_.ShowMessage)
        options_.ShowMessage(text);
    else
        QMessageBox::information(this, windowTitle(), text);
}
