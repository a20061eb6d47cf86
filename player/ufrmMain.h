// The player window: the video control, the control bar, the commands and
// menus, the settings of tovan.ini and fontcolor.ini, the relay status and
// the relay commands of the channel being played.
#pragma once

#include <QAction>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "player/WindowsMediaPlayerEx.h"
#include "player/uChStatus.h"
#include "player/uGesture.h"
#include "util/JvSearchFilesW.h"

class HttpCookieStore;
class TJvDragDropW;
class TActionList;
class UrlOpener;
class TActionListKeyConfigMgr;
class TWideMemIniFile;
class VBRegExp;
class QWheelEvent;

// The unit's shared state, one set for the process.
struct TtovanState {
    bool PlayerClosing = false;
    QString RelayHost, RelayPort, RelayChannelId;
    bool AdminCmdPortInc = false;
    QStringList StatusItemNames{QStringLiteral("status"),  QStringLiteral("Title"),
                                QStringLiteral("Author"),  QStringLiteral("Copyright"),
                                QStringLiteral("Desc"),    QStringLiteral("Playing"),
                                QStringLiteral("Comment"), QStringLiteral("Listeners")};
    QStringList StatusItemPrefixes{QStringLiteral("status"),     QStringLiteral("クリップ: "),
                                   QStringLiteral("作成者: "),   QStringLiteral("著作権: "),
                                   QStringLiteral("詳細: "),     QStringLiteral("Playing: "),
                                   QStringLiteral("コメント: "), QStringLiteral("下流: ")};
    QStringList OnOffTexts{QStringLiteral("無効"), QStringLiteral("有効")};
    TRelayIdentity Relay() const { return {RelayHost, RelayPort, RelayChannelId}; }
};

// One command of the window: the table the action list, the menus, the key
// manager and the tests all read.
struct TtovanActionDef {
    const char* Name;
    const char* Category;
    const char* Caption;
    const char* Shortcut;  // as QKeySequence reads it; empty for none
    bool AutoCheck;
    int GroupIndex;  // radio group, 0 for none
    bool Checked;    // ticked in the form
};
const std::vector<TtovanActionDef>& TtovanActionTable();

// Seconds as "nn:ss", from an hour on "hh:nn:ss"; hours keep counting past a day.
QString FormatPlayTime(qint64 seconds);
// The first item from start on (after 7 comes 0) with a text; 0 when none has.
int NextStatusItem(const std::array<QString, 8>& texts, int start);
// "description|masks|..." (masks ";"-separated) as Qt's name filters; "*.*" matches every file.
QStringList QtNameFilters(const QString& filter);

// One track of the media as the engine lists it.
struct TMediaTrack {
    QString Type;  // "video", "audio", "sub"
    int Id = 0;
    QString Text;  // what the track menu shows
    bool Selected = false;
};
// The engine's "track-list" (JSON); empty for anything else.
QList<TMediaTrack> ParseTrackList(const QString& json);

// "R,G,B" as a colour; black unless exactly three fields, each field's low 8 bits.
QColor StrToRGBColor(const QString& text);
// The name shown for a URL given without one.
QString DisplayNameFromUrl(const QString& url);

// Shows text in label, cut with an ellipsis at the end to the label's width;
// the whole text is kept in its "fullText" property.
void ShowElided(QLabel* label, const QString& text);

struct TtovanOptions {
    QStringList Arguments;  // the command line without the program
    QString ProgramDir;     // settings files live here
    QString ProgramName = QStringLiteral("tovan");
    TVideoRenderPath RenderPath = TVideoRenderPath::Software;
    QString AudioOutput;
};

class TtovanMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TtovanMain(TtovanOptions options);
    ~TtovanMain() override;

    TtovanState State;

    // Settings of [Config] and [Style], named after their keys.
    bool FAutoRePlay = true, FSavePosition = false, FSaveVolume = false, FCloseAndStop = false;
    bool FShowSourceSize = false, FShowViewSize = false, FShowChStatus = false;
    int FShowChStatusInterval = 5;
    QString FSnapShotType = QStringLiteral("jpg");
    bool FDragMove = true, FMiddleClickMinimizeAndMute = true, FSnapWindow = false;
    int FSnapWindowType = 0;
    bool FKeepAspectRatio = false, FDClickFullScreen = false, FMouseWheel = true;
    int FDefaultVolumeDelta = 1, FVolumeSmallChange = 1, FVolumeMiddleChange = 5,
        FVolumeLargeChange = 10, FMaxAutoRePlayCount = 10;
    bool FVisualKeep = false, FVisualKeepTopMost = false, FVisualKeepTitleBar = false,
         FVisualKeepScText = false, FVisualKeepControlBar = false, FVisualKeepSeekBar = false,
         FVisualKeepFullScreen = false, FVisualKeepMinimizeAndMute = false;

    int FLineHeight = 0;
    QColor FBackColor, FTextColor, FTextHotColor;
    QString FURL, FChName;
    int FWinLeft = 64, FWinTop = 64, FWinWidth = 320, FWinHeight = 240;
    bool FWinMax = false;
    int FInitialClientWidth = 320, FInitialClientHeight = 240;
    int FCommandStep = 0;
    bool FSeekBarAutoShown = false, FScTextAutoShown = false, FCaptionUpdating = false;
    QString FAppTitle;

    TWindowsMediaPlayerEx* wmp = nullptr;
    QWidget *PanelControl = nullptr, *PanelStatus = nullptr, *PanelPlay = nullptr,
            *PanelVol = nullptr, *PanelScText = nullptr;
    QLabel *LabelPlayStatus = nullptr, *LabelDuration = nullptr, *LabelVol = nullptr,
           *LabelText = nullptr;
    QScrollBar* SeekBar = nullptr;
    QTimer *TimerStatus, *TimerBuffering, *TimerRetry, *TimerCommand, *TimerChStatusUpdate;
    QTimer* FInitTimer = nullptr;
    QMenu *MainPopupMenu, *PopupMenuChangeText, *PopupMenuScText;
    QMenu* LabelPlayStatusMenu = nullptr;  // the menu a right click on the status opens

    std::unique_ptr<TChStatus> FChStatus;
    TActionList* ActionList = nullptr;
    std::unique_ptr<TActionListKeyConfigMgr> ActionListKeyConfigMgr;

    // The window's own input box; tests answer it.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                         const QString& text)>
        InputQuery;

    QAction* Action(const QString& name) const { return actions_.value(name); }
    QList<QAction*> Actions() const { return actionList_; }

    QString GetSettingsFileName();
    void SetAppTitle(const QString& text);
    void OpenMedia(const QString& url, const QString& name);
    void ShowStatus(const QString& text);
    void ShowStatusColor(const QString& text, const QColor& color);
    // What the player could not do: stays until the status line next
    // rotates, over the player's own status texts (any other text ends it).
    void ShowNotice(const QString& text);
    // The player control's status: not over a notice.
    void ShowPlayerStatus(const QString& text);
    bool FNoticeShown = false;
    void UpdateCaption();
    void RelayBump();
    void RelayStop();
    // Waits (at most 3 s) for relay commands still on their way.
    bool WaitRelayCommands(int timeoutMs);

    void ChStatusFinished(TChStatus* Sender);
    void TimerChStatusUpdateTimer();
    void TimerInitializeTimer();
    void TimerCommandTimer();
    // Runs a drawn gesture inside the window's catch (false when no command is
    // bound); empty: the gesture table's. Tests put a failing command here.
    std::function<bool(const QString& Gesture)> GestureCommand;
    void ActionConfigShowChStatusExecute();
    void ActionConfigShowChStatusIntervalExecute();
    void ActionChBumpExecute();
    void ActionChDisconectExitExecute();
    void ActionConfigSaveExecute();
    // Writes tovan.ini; a failure is told on the status line.
    bool SaveSettingsFile(TWideMemIniFile& ini);
    void ActionFileExitExecute();
    void PopupMenuChangeTextPopup();
    // The desktop session is ending: writes what the close would write and
    // goes on playing, for the session may still be cancelled.
    void CommitData();

    // Snapshots: files named by the time in "snapshot/" beside the program.
    std::function<QDateTime()> SnapShotClock = [] { return QDateTime::currentDateTime(); };
    UrlOpener* Opener = nullptr;  // null: the desktop's
    QString GetSnapShotFolder() const;
    QString GetSnapShotFileName() const;
    // Nothing without a video; throws when the folder or the file cannot be written.
    void TakeSnapShot();
    void ActionSnapShotExecute();
    void ActionSnapShotOpenExecute();

    // Mouse, wheel, keys, gestures and the context menus.
    TMouseGesture JvMouseGesture;
    QString FGestureText;     // the gesture text last shown
    QString FPendingGesture;  // a finished gesture waiting for the command timer
    bool FGestureCancelling = false, FInVideoMouseUp = false;
    // Full screen parks the cursor; moves over the video bring it back.
    bool FFullScreenMode = false, FCursorParked = false;
    int FCursorMoveCount = 0;
    QPoint FSavedCursorPos;
    QMenu* WmpMenu = nullptr;  // the control's own menu: the media's tracks
    // The window's background and the control bar; positions in the window.
    void TntFormMouseDown(Qt::MouseButton Button, QPoint Point);
    void TntFormMouseMove(QPoint Point);
    void TntFormMouseUp();
    // The wheel anywhere on the window; always taken.
    void FormMouseWheel(const QWheelEvent& Event);
    void TntFormKeyUp(int Key);
    // The video; positions in the control.
    void wmpMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint Point);
    void wmpMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, QPoint Point);
    void wmpMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint Point);
    void wmpClick(Qt::MouseButton Button);
    void wmpDoubleClick();
    void JvMouseGestureMouseGestureCustomInterpretation(const QString& Gesture);
    void ShowGestureStatus();
    void ActionShowContextMenuExecute();
    void ActionShowWmpMenuExecute();
    // The echo of every command, before its own handler.
    void ActionListExecute(QAction* Action);
    // True when the event is taken: a left double click on the video.
    bool ApplicationEventsMessage(QObject* Watched, QEvent* Event);

    // Playback control, the status line and the re-play.
    int FRetryCount = 0;
    QString FDurationText;
    int FStatusIndex = 0;
    int FStatusTick = 0;
    bool FGestureDrawing = false;  // the gesture display owns the status line
    // The re-play interval after the first attempt of the run.
    int FRetryNextMs = 3000;
    void UpdatePlayActions();
    void UpdateVolumeLabel();
    void UpdatePosition();
    void RotateStatusLine();
    void SyncPlayModes();
    void TimerStatusTimer();
    void TimerBufferingTimer();
    void TimerRetryTimer();
    // Ends a re-play series: a stop, another medium.
    void endRePlay();
    // Ends it for a start of playing (an open, a drop, Play by hand): the
    // next series has the whole count.
    void freshRePlay();
    void SeekBarChange();
    void MainPopupMenuPopup();
    void SoundStep(bool up, Qt::KeyboardModifiers modifiers);
    // The value of each status item, and whether it shows in the hot colour.
    struct TStatusItem {
        QString Text;
        bool Hot = false;
    };
    std::array<TStatusItem, 8> StatusItems() const;

    // Opening media and playlists.
    // A file dialog owned by the window; filter as "description|masks|...";
    // empty when cancelled. Tests answer it.
    std::function<QString(bool save, const QString& title, const QString& folder,
                          const QString& filter, const QString& defaultSuffix)>
        FileDialog;
    void ActionFileOpenExecute();
    void ActionFileOpenFileOnlyExecute();
    void ActionFileChOpenExecute();
    void ActionFilePasteOpenExecute();
    void ActionFilePLOpenExecute();
    void ActionFilePLSaveExecute();
    // Files, folders and text dropped on the window; adding: Ctrl was held.
    TJvDragDropW* JvDragDrop = nullptr;
    TJvSearchFilesW JvSearchFiles;
    void JvDragDropDrop(const QStringList& names, bool adding);
    void AddPathToPlaylist(const QString& path, bool& added);
    bool AddMediaToPlaylist(const QString& path);
    void DFItem_CF_TEXT_Drop(const QString& text);

    // Geometry and view modes: sizes, zoom, snapping, the bars, full screen,
    // minimize-and-mute and the kept view style.
    int FFrameWidth = 0, FFrameHeight = 0;
    int FAspectWidth = 4, FAspectHeight = 3;
    bool FSnapping = false;  // FFullScreenMode and the parked cursor are with the input's
    Qt::WindowStates FSavedWindowState;
    bool FSavedSnapWindow = false, FSavedTitleBar = false, FSavedControlBar = false;
    bool FMuteBeforeMinimize = false;
    void UpdateFrameMetrics();
    void SetClientSize(int W, int H);
    void SetVideoSize(int w, int h);
    void StretchTo(qint64 p);
    void StretchBy(int delta);
    void SnapWindow();
    int GetControlBarHeight() const;
    int GetControlBarContentHeight() const;
    void RememberBounds();
    void TntFormResize();
    // The window rectangle a sizing by the given edges ends in.
    QRect WMSizing(const QRect& rect, Qt::Edges edges);
    // The end of a move or size by the user or the window manager.
    void WMExitSizeMove();
    void WMSysCommand(unsigned command);
    void PanelControlResize();
    void wmpScriptCommand(const QString& Type, const QString& Param);
    void ApplicationEventsRestore();
    void ApplicationEventsSettingChange();
    void ActionStretchManualExecute();
    void ActionVisualTopMostExecute();
    void ActionVisualShowTitleBarExecute();
    void ActionVisualShowScTextExecute();
    void ActionVisualShowSeekBarExecute();
    void ActionVisualShowControlBarExecute();
    void ActionVisualFullScreenExecute();
    void ActionVisualMinimizeAndMuteExecute();
    void ActionVisualKeepExecute();
    void ActionVisualKeepDefaultExecute();
    void ActionConfigSnapWindowExecute();
    void ActionCopyScTextExecute();
    // The work area of the screen holding most of the window.
    QRect WorkArea() const;
    // The window with its frame, if it has one.
    QRect FrameRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void bindView();
    void applyKeptStyle();
    void showRow(QWidget* row, bool visible);
    void changeClientHeight(int delta);
    void enterFullScreen();
    void leaveFullScreen();
    void setStaysOnTop(bool on);
    void confirmFullScreen();
    void endLostFullScreen();
    void giveMuteBack();
    // At close in full screen the cursor goes back where it was.
    void restoreParkedCursor();
    QTimer* SizeMoveTimer = nullptr;
    QRect settledFrame_;
    QRect fullScreenNormal_;
    QSize fullScreenSize_;
    bool programSizing_ = false;
    bool viewSwitching_ = false;
    bool fullScreenConfirmed_ = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createControls();
    void readFontColor();
    void readSettings();
    void readStyle();
    void bindPlayerEvents();
    void bindPlayback();
    void bindOpening();
    void bindDrops();
    // [Config] PlayListPath: the folder last used for a playlist.
    QString playListFolder();
    void keepPlayListFolder(const QString& file);
    void bindInput();
    void endGesture();
    void setStatusLabel(const QString& text, const QColor& color);
    void applyMute();
    void setSeekBarQuiet(int min, int max, int pos);
    bool closeQuery();
    // The window's place, taken unless it is maximised or full screen; true
    // when it is.
    bool rememberPlace();
    // [Window] and [Player] as the settings keep them at close.
    void saveCloseSettings(bool maximized);
    void requestCaption();
    QString relayLoginFileName() const;

    TtovanOptions options_;
    QString FSettingsFileName;
    QHash<QString, QAction*> actions_;
    QList<QAction*> actionList_;
    std::shared_ptr<HttpCookieStore> cookies_;
    std::shared_ptr<TRelayAuth> auth_;
    std::unique_ptr<TRelayCommandQueue> commands_;
    std::unique_ptr<VBRegExp> RegExp;
    QObject* inputFilter_ = nullptr;  // reads the window: goes first
    bool shown_ = false;
    bool closed_ = false;
};
