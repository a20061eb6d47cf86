// The browser's main window: it owns the four service objects, applies the
// settings at start, runs the start-up and close sequences, controls the
// refresh and shows the current channels, the log and the web view.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QList>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "browser/GikoCoolBar.h"
#include "core/uzelkNet.h"
#include "core/uzelkNotifyMgr.h"

class QLabel;
class QMenu;
class TXPToolBar;
class TXPToolBarMenu;
class TzelkAdminCmd;
class TActionListKeyConfigMgr;
class QStackedWidget;
class QToolBar;
class ProcessLauncher;
class TzelkChItem;
class TzelkChList;
class TzelkCommon;
class TzelkDMScript;
class TzelkListView;
struct TzelkListSortKeys;
class TzelkNet;
class TzelkScriptEngine;
class TzelkSetting;
class TzelkListView;
struct TzelkListSortKeys;
class TzelkPCRaw;
class TzelkYpLikeView;
struct TzelkLiteMode;
struct TzelkYpLikeLinkSource;
class UrlOpener;
class VisitedUrlStore;

// What the window is handed, so tests can give fakes; every member has a
// working default.
struct TzelkMainOptions {
    // The browser's executable; empty: the running one. Its folder holds
    // the settings, dfm.ini, templates/ and icons/.
    QString ProgramFile;
    ProcessLauncher* Launcher = nullptr;  // null: the system's
    UrlOpener* Opener = nullptr;          // null: the desktop's
    // The notification devices (tray icon, balloon, sounds, speech); null
    // gives none, and notifications are then silent.
    std::function<TzelkNotifyDevices(class TzelkMain&)> NotifyDevices;
    // The engine of the start-up and exit scripts; null: one of the window's own.
    std::shared_ptr<TzelkDMScript> Scripts;
    // The player of the dialogs' sound buttons, made at the first sound;
    // null: Qt's, as the notifications have it.
    std::function<std::unique_ptr<TzelkSoundPlayer>()> SoundPlayer;
    // The exit watchdog's interval.
    int FinishIntervalMs = 10000;
    // Error messages (an invalid search pattern); null: a message box.
    std::function<void(const QString&)> ShowError;
    // The input box (none: cancelled) and the information box; null: Qt's.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                         const QString& text)>
        InputBox;
    std::function<void(const QString&)> ShowMessage;
    // The refresh engine's clock; null: the system's.
    TClock Clock;
};

class TzelkMain : public QMainWindow, public TzelkNotifyMainWindow {
    Q_OBJECT
public:
    explicit TzelkMain(TzelkMainOptions options = {}, QWidget* parent = nullptr);
    ~TzelkMain() override;

    // Empty when the service objects started; else why the program stops.
    QString StartupError() const { return startupError_; }

    // The four service objects the window owns.
    TzelkCommon& Common() const { return *common_; }
    TzelkSetting& Setting() const { return *setting_; }
    TzelkNotifyMgr& NotifyMgr() const { return *notifyMgr_; }
    TzelkNet& Net() const { return *net_; }

    // Components.
    QTimer TimerInitialize;
    QTimer TimerRefresh;
    QTimer TimerReload;
    QTimer TimerFinish;
    TzelkListView* ListViewNow = nullptr;
    TzelkListView* ListViewLog = nullptr;
    QStackedWidget* PageControl = nullptr;
    QWidget* TabSheetNow = nullptr;
    QWidget* TabSheetLog = nullptr;
    QWidget* TabSheetYpLike = nullptr;
    TGikoCoolBar* MainCoolBar = nullptr;
    TXPToolBarMenu* ToolBarMain = nullptr;
    TXPToolBar* ToolBarTab = nullptr;
    TXPToolBar* ToolBarTool = nullptr;
    // The menus; MainMenu shows only through ToolBarMain.
    QMenu* MainMenu = nullptr;
    QMenu* mnuMainTool = nullptr;
    QMenu* PopupMenuListItem = nullptr;
    QMenu* mnuLVTool = nullptr;
    QMenu* PopupMenuTrayIcon = nullptr;
    QMenu* PopupMenuSysMenu = nullptr;
    QMenu* PopupMenuMode = nullptr;
    QMenu* PopupMenuStatusBar = nullptr;
    QMenu* PopupMenuCoolBar = nullptr;
    QMenu* PopupMenuChevron = nullptr;
    std::array<QLabel*, 3> StatusPanels{};

    // The actions by name (the objectName of each QAction).
    QAction* Action(const QString& name) const;
    bool Checked(const QString& name) const;

    // Fields.
    bool FCreating = false;
    bool FWindowMax = false;
    struct Band {
        int ID = -1;
        int Width = -1;
        bool Break = false;
        bool NeedsLayout = false;
    };
    std::array<Band, 3> FBands;
    TzelkListView* FActiveListView = nullptr;
    // The channel last played from a list; cleared by every fill.
    TzelkChItem* FPlayingItem = nullptr;
    int FReloadCountdown = 0;
    bool FFirstSortDone = false;
    bool FSearchPending = false;
    bool FSortAscendingNow = false;
    bool FSortAscendingLog = false;
    int FNameColumnIndex = -2;
    int FTypeColumnIndex = -2;
    bool FYpLikeStale = false;
    int FLiteCustomMin = 0;
    int FLiteCustomMax = 15;
    int FLiteCustomCount = 15;
    // The last temp.html write failed and the user was told.
    bool FTempHtmlUnwritableTold = false;

    // Every modal dialog and box of the window holds this while it is shown:
    // a close asked for meanwhile goes on once it has returned. The settings
    // dialog and the favourites editor also hold off refreshes.
    class DialogScope {
    public:
        enum class Refresh { Held, Allowed };
        explicit DialogScope(TzelkMain& main, Refresh refresh = Refresh::Held);
        ~DialogScope();
        DialogScope(const DialogScope&) = delete;
        DialogScope& operator=(const DialogScope&) = delete;

    private:
        TzelkMain& main_;
        bool holdsRefresh_;
    };
    // The settings dialog or the favourites editor is open.
    bool DialogOpen() const { return dialogDepth_ > 0; }

    // Lifecycle.
    void ApplySettings();
    void ApplyPriorities();
    void LoadWindowSettings();
    // The Save functions give the text of a failed write, else nothing.
    QString SaveWindowSettings();
    // dfm.ini: applied before the first show, written at close.
    void LoadPlacement();
    QString SavePlacement();
    void JvFormStorageRestorePlacement();
    void TimerInitializeTimer();
    void TimerFinishTimer();
    // Writes the window's settings; what could not be written is told once:
    // in a box when the user closed, else on the standard error and in the
    // debug log.
    void FormClose();
    // The desktop session is ending: writes what the close would write and
    // leaves the window as it is, for the session may still be cancelled.
    // Tells no box: nobody may be there.
    void CommitData();
    // A close that nobody sits in front of (a signal, the session's end):
    // as close(), but no box waits for an answer.
    void CloseUnattended();
    bool Closed() const { return closeStage_ == CloseStage::Done; }
    // The close has written (or failed to write) its settings; before any
    // box that tells of a failure.
    std::function<void()> OnCloseWritten;
    // The program's exit status: 0 once the close wrote every setting.
    int ExitStatus() const { return closeWritten_ ? 0 : kExitSettingsNotWritten; }
    static constexpr int kExitSettingsNotWritten = 2;

    // Refresh control.
    void StartRefresh();
    void TimerRefreshTimer();
    void TimerReloadTimer();
    void NetFinished();
    void NetDone();
    void NetError(const QString& text);
    // With what the refresh's worker made ready (null: made here).
    void NotifyChannels(TzelkNetPrepared* prepared = nullptr);
    // The engine asks for this at the begin step of each refresh: what
    // NetFinished needs of the merged lists that needs no widgets, made on
    // the worker from copies of what the windows show now.
    TzelkNetPrepare PrepareRefresh();

    // The lists.
    void BuildColumns(TzelkListView& view);
    void FillListView(TzelkListView& view, const TzelkChList& list,
                      const TzelkListSortKeys* ready = nullptr);
    void LoadColumnWidths();
    QString SaveColumnWidths();
    int FindColumn(const TzelkListView& view, const QString& caption) const;
    QString GetColumnCaption(const TzelkListView& view, int index) const;
    // Sorts by the column (an index out of range sorts nothing), then runs
    // the list's after-sort steps.
    void SortListView(TzelkListView& view, int column, bool ascending);
    void ListViewColumnClick(int column);
    void ListViewNowSortFinished();
    void ListViewLogSortFinished();
    void MoveRawToBottom();
    // Returns the engine's message for an invalid pattern.
    [[nodiscard]] std::optional<QString> SearchList(const QString& pattern, TzelkListView& view);
    QString ListViewInfoTip(const TzelkChItem& channel) const;
    // Panel 2 := the contact URL of the list's selected channel, when that
    // list is the one on screen.
    void ListViewSelectItem(const TzelkListView& view);
    void ListViewDblClick();
    void ListViewKeyPress();
    void PageControlChange();
    void FocusActiveList();
    void PlayChannel(const QString& streamURL, const QString& name, const QString& chType);

    // Hooks of later parts of the window; empty until they exist.
    void SaveBands();
    void RestoreBands();
    void ApplyBandStyles();
    void BuildToolMenus();
    void UpdateThemeCaption();
    // The find dialog's search: kept across refreshes, its pattern, hits lifted.
    bool FindTemporary() const;
    QString FindValue() const;
    bool FindResultMoveUp() const;

    // The web view of the third tab; none until that tab is first shown.
    TzelkYpLikeView* WebBrowserYPLike = nullptr;
    void CreateWebBrowser();
    // Without a view this only marks the page stale.
    void RenderYpLike();
    // The channels it shows go to shown when it is given.
    QString BuildYpLikePageText(QList<const TzelkChItem*>* shown = nullptr);
    void FocusYpLikePage();
    void UpdateLiteCaptions();
    void WebBrowserNewWindow2(const QUrl& url, TzelkYpLikeLinkSource source);
    void WebBrowserNewWindow2SortBy(const QString& key);
    void WebBrowserTextChange(const QString& text);
    void WebBrowserYPLikeScriptError(const QString& text);
    // A key or wheel event while the window is active; true: eaten (F5).
    bool ApplicationEventsMessage(QEvent& event);
    void ActionMainVisualYpLikeLiteExecute(QAction* sender);
    void ActionMainVisualYpLikeLite5Execute();
    void ActionMainVisualYpLikeLite10Execute();
    void ActionLVFindChannelExecute();
    void ActionLVFindChannel2Execute();
    void ActionLVFindClearExecute();
    void ActionMainHelpVersionExecute();

    // Action handlers of this window.
    void ActionMainRefreshExecute();
    // The settings dialog and the favourites editor, then what they changed.
    void ActionMainConfigExecute();
    void ActionMainFavoriteExecute();
    void ActionTabExecute(QAction* tab);
    void ActionTabNextExecute();
    void ActionTabBackExecute();
    void NotifyBegin();
    void NotifyFinish();

    // The menus, the bars and the commands of this window.
    void UpdateItemActions(bool hasChannel, const TzelkChItem* channel);
    void PopupMenuListItemPopup();
    // The one task-bar entry is the window's own already.
    void SetAppWindowStyle() {}
    int ToolBarWidth(const QToolBar* bar) const;
    void ChevronMenu(QToolBar* bar);
    void MainCoolBarBandInfo(TGikoCoolBar::BandInfo& info);
    void MainCoolBarChevronClick(const TGikoCoolBar::ChevronInfo& chevron);
    void ApplicationEventsSettingChange();
    void ApplicationEventsRestore();
    void ActionMainToolItemExecute(QAction* item);
    void ActionFilePutTaskTrayExecute();
    void ActionMainVisualShowContextMenuExecute();
    void ActionMainVisualFixedColumnExecute();
    void ActionMainVisualChangeThemeExecute();
    void ActionMainHelpInitTemplateExecute();
    void ActionMainHelpInitDMSExecute();
    void ActionLVCopyExecute();
    void ActionLVNotifyTestExecute();
    void ActionLVClearExecute();
    void ActionStatusCopyExecute();
    TzelkAdminCmd& AdminCmd();
    std::unique_ptr<TActionListKeyConfigMgr> ActionListKeyConfigMgr;

    // TzelkNotifyMainWindow
    void BringToFront() override;
    bool IsMaximized() const override { return isMaximized(); }
    void ShowNormal() override { showNormal(); }
    void Minimize() override { showMinimized(); }
    void ShowAtStart() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Finishing: the close's last step runs (its box may be open); whatever
    // ends meanwhile finishes nothing more.
    enum class CloseStage {
        Open,
        WaitBoxes,
        WaitRefresh,
        WaitScriptIdle,
        WaitScript,
        Finishing,
        Done
    };

    void FormCreate();
    void createWidgets();
    void createActions();
    void createMenus();
    void createCoolBar();
    void connectCommands();
    // Once the service objects exist: the tray's menu and the key bindings.
    void connectServices();
    void showMessage(const QString& text);
    // What the user asked for and did not get (a program that would not
    // start): a notification, for no box should wait for an answer.
    void tell(const QString& text);
    // The texts on show as last told, and since when.
    QStringList toldTexts_;
    QElapsedTimer told_;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& text);
    void createYpLike();
    // Connects an action to its handler; what the handler throws goes to
    // the debug log, named after the action.
    void onTriggered(QStringView action, std::function<void()> handler);
    TzelkLiteMode liteMode() const;
    void resortList(TzelkListView& view);
    // Shows the find dialog; true for OK.
    bool execFind();
    // Closes every modal box on screen; false when there was none.
    bool closeModalBoxes();
    void beginClose();
    void advanceClose();
    void finishClose();
    bool closeEnding() const {
        return closeStage_ == CloseStage::Finishing || closeStage_ == CloseStage::Done;
    }
    // What the close writes; the lines of what failed, empty when all was written.
    QString saveCloseSettings();
    void tellUnattended(const QString& failed);
    bool exitScriptWanted() const;
    void runScript(const QString& fileName);
    void setRefreshActionsEnabled(bool on);
    // The column and direction the next NetFinished sorts the list by.
    std::pair<int, bool> refreshSort(const TzelkListView& view) const;
    void showError(const QString& text);
    QString dfmIniFileName() const;

    TzelkMainOptions options_;
    QString startupError_;
    QHash<QString, QAction*> actions_;
    QList<QActionGroup*> groups_;
    std::unique_ptr<class TzelkMainUi> ui_;
    std::unique_ptr<VisitedUrlStore> history_;
    // The service objects, freed in reverse order of creation.
    std::unique_ptr<TzelkCommon> common_;
    std::unique_ptr<TzelkSetting> setting_;
    std::unique_ptr<TzelkNotifyMgr> notifyMgr_;
    std::unique_ptr<TzelkNet> net_;
    std::shared_ptr<TzelkPCRaw> pcraw_;
    std::shared_ptr<class TzelkMainLinks> links_;  // complete only where it is made
    // The play links of the pages delivered to the view; made with links_.
    std::shared_ptr<class TzelkYpLikePlayLinks> playLinks_;
    QList<QIcon> rankIcons_;
    int dialogDepth_ = 0;
    int modalDepth_ = 0;
    bool unattended_ = false;
    bool closeWritten_ = false;
    bool placementRestored_ = false;
    CloseStage closeStage_ = CloseStage::Open;
    QTimer closePoll_;
    std::unique_ptr<TzelkAdminCmd> adminCmd_;
    bool settingChangeQueued_ = false;

    friend class TzelkMainUi;
    friend class TzelkMainLinks;
};

// Whether a theme is a folder name of its own (no path, no "." or "..").
bool ThemeNameUsable(const QString& theme);
// The lines of text that hold more than blanks, right-trimmed, joined with
// separator (none after the last).
QString NonBlankLines(const QString& text, const QString& separator);

// The main window; set once.
extern TzelkMain* zelkMain;
