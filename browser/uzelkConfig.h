// The settings dialog: ten pages over the settings object. The directory
// page edits the directories in place; the other pages reach the object on
// OK, which saves the settings file. Every closing reloads the file, so
// Cancel discards; the change flags tell the opener what to re-apply.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

#include "core/uzelkCommon.h"
#include "core/uzelkConfig.h"
#include "platform/Color.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolButton;
class TzelkDialogHost;
class TzelkListView;

class TzelkConfig : public QDialog {
    Q_OBJECT
public:
    TzelkConfig(TzelkSetting& setting, TzelkDialogHost& host, QWidget* owner = nullptr);
    ~TzelkConfig() override;

    // The channel lists' colours, font and grid lines from the settings.
    static void ApplyListViewStyle(QTableView& View, const TzelkSetting& setting);

    bool ColumnChanged = false;
    bool FontChanged = false;
    bool StartUpChanged = false;
    bool PositionChanged = false;
    bool FYpPanelReady = false;

    QTabWidget* PageControl;
    QWidget* TabSheetYP;
    QWidget* TabSheetURL;
    QWidget* TabSheetNotify;
    QWidget* TabSheetColumn;
    QWidget* TabSheetOperation;
    QWidget* TabSheetTool;
    QWidget* TabSheetETC;
    QWidget* TabSheetFont;
    QWidget* TabSheetPriority;
    QWidget* TabSheetEvent;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    // "YP"
    QListWidget* ypListBox;
    QPushButton* ypButtonAdd;
    QPushButton* ypButtonDel;
    QPushButton* ypButtonUp;
    QPushButton* ypButtonDown;
    QGroupBox* ypSettingPanel;
    QLineEdit* ypEditTitle;
    QLineEdit* ypEditUrl;
    QLineEdit* ypEditHost;
    QLineEdit* ypEditScript;
    QTabWidget* ypPageControl;
    QWidget* ypTabSheetNormal;
    QWidget* ypTabSheetPCRaw;
    QWidget* TabSheetOther;
    QComboBox* ypComboBoxBitrate;
    QCheckBox* ypCheckBoxChatURLFix;
    QComboBox* ypComboBoxType;
    QCheckBox* ypCheckBoxUTF2SJIS;
    QLineEdit* ypEditPCRawChName;
    QLineEdit* ypEditPCRawChIP;
    QCheckBox* ypCheckBoxNoNotify2;

    // "通信"
    QComboBox* urlComboBoxProtocol;
    QLineEdit* urlEditProxy;
    QLineEdit* urlEditTimeout;
    QCheckBox* urlCheckBoxLocalChInfo;
    QLineEdit* urlEditLocalChInfoAddr;

    // "通知"
    QComboBox* notifyComboBoxUpdate2;
    QComboBox* notifyComboBoxExRank2;
    QCheckBox* notifyCheckBoxLogRankUp;
    QComboBox* notifyComboBoxLogRangeHour;
    QCheckBox* notifyCheckBoxUnique;
    QCheckBox* notifyCheckBoxRankUpOrDown2None;
    QCheckBox* notifyCheckBoxFavorite;
    QCheckBox* notifyCheckBoxTTS;
    QLineEdit* notifyEditTTSSpeed;
    QTabWidget* notifyPageControl;
    QWidget* notifyTabSheetNormal;
    QWidget* notifyTabSheetDesc;
    QLineEdit* notifyEditTitle;
    QComboBox* notifyComboBoxBalloonTimer;
    QCheckBox* notifyCheckBoxCutLongString;
    QComboBox* notifyComboBoxCutLongStringRange;
    QCheckBox* notifyCheckBoxClickActive;
    QCheckBox* notifyCheckBoxPosition;
    QGroupBox* notifyGroupBoxPosition;
    QToolButton* notifyButtonPositionLeftTop;
    QToolButton* notifyButtonPositionRightTop;
    QToolButton* notifyButtonPositionLeftBottom;
    QToolButton* notifyButtonPositionRightBottom;
    QCheckBox* notifyCheckBoxSound;
    QCheckBox* notifyCheckBoxSoundCustom;
    QLineEdit* notifyEditSoundFile;
    QPushButton* notifyButtonSoundFileOpen;
    QPushButton* notifyButtonSoundFilePlay;

    // "列"
    QListWidget* clmListBoxDisplayCan;
    QListWidget* clmListBoxDisplayDo;
    QPushButton* clmButtonAdd;
    QPushButton* clmButtonDel;
    QPushButton* clmButtonUp;
    QPushButton* clmButtonDown;

    // "操作"
    QCheckBox* opCheckBoxMouseDClickChOpen;
    QCheckBox* opCheckBoxKeyEnterChOpen;
    QCheckBox* opCheckBoxKeyF5Refresh;

    // "ツール"
    QTableWidget* toolVLEditor;
    QPushButton* toolButtonAdd;
    QPushButton* toolButtonDel;
    QPushButton* toolButtonInsert;
    QPushButton* toolButtonUp;
    QPushButton* toolButtonDown;

    // "その他"
    QTabWidget* etcPageControl;
    QWidget* etcTabSheetPath;
    QWidget* etcTabSheetBrowser;
    QLineEdit* etcEditPeerCast;
    QPushButton* etcButtonPeerCast;
    QCheckBox* etcCheckBoxDirectChOpen;
    QLineEdit* etcEditBrowser;
    QPushButton* etcButtonBrowser;
    QLineEdit* etcEdit2ch;
    QPushButton* etcButton2ch;
    QLineEdit* etcEdit2chPtn;
    QLineEdit* etcEditApplicationTitle;
    QCheckBox* etcCheckBoxAutoDownLoad;
    QCheckBox* etcCheckBoxMinimized;
    QCheckBox* etcCheckBoxTaskTray;
    QCheckBox* etcCheckBoxPlayer;
    QGroupBox* etcGroupBoxTovan;
    QLineEdit* etcEditPlayerFileName;
    QComboBox* etcComboBoxPlayerType;

    // "色・フォント"
    QPushButton* fontButtonTextFont;
    QPushButton* fontButtonAllFont;
    QPushButton* fontButtonTextColor;
    QPushButton* fontButtonTextLinkColor;
    QPushButton* fontButtonTextSelColor;
    QPushButton* fontButtonTextVisitColor;
    QPushButton* fontButtonBackColor;
    QCheckBox* fontCheckBoxGridLine;
    QCheckBox* fontCheckBoxVisit;
    TzelkListView* fontListView;
    QPushButton* fontButtonDefault;
    // The values being edited on the page.
    TzelkFont fontLabelTextFont;
    TColor fontLabelTextColor = clWindowText;
    TColor fontLabelTextLinkColor = clBlue;
    TColor fontLabelTextSelColor = clHighlightText;
    TColor fontLabelTextVisitColor = clPurple;
    TColor fontLabelBackColor = clWindow;

    // "優先度"
    QComboBox* priorityZELKProcess;
    QComboBox* priorityZELKThread;
    QComboBox* priorityPeerCastProcess;
    QComboBox* priorityCommandProcess;

    // "イベント"
    QLabel* evtLabelNotice;
    QLineEdit* evtEditOnCreate;
    QLineEdit* evtEditOnDestroy;
    QPushButton* evtButtonOnCreate;
    QPushButton* evtButtonOnDestroy;

    void FormCreate();
    void FormShow();
    void FormClose();
    void ButtonOKClick();
    void PageControlChange();
    void clmButtonAddClick();
    void clmButtonDelClick();
    void clmButtonUpClick();
    void clmButtonDownClick();
    void toolButtonAddClick();
    void toolButtonDelClick();
    void toolButtonInsertClick();
    void toolButtonUpClick();
    void toolButtonDownClick();
    void fontButtonTextFontClick();
    void fontButtonAllFontClick();
    void fontButtonDefaultClick();
    void fontCheckBoxGridLineClick();
    void notifyCheckBoxPositionClick();
    void etcCheckBoxPlayerClick();
    void etcStartUpChange();
    void notifyButtonSoundFilePlayClick();

    // The directory page.
    void FillYpListBox(const TzelkYpList* list);
    void ShowYpItem(const TzelkYpItem* item);
    void EnableYpPanel(bool on);
    void ypListBoxClick();
    void ypListBoxClickCheck(int row);
    void ypChange();
    void ypButtonAddClick();
    void ypButtonDelClick();
    void ypButtonUpClick();
    void ypButtonDownClick();

    // Shell file drops on the edits; only the first file counts.
    void notifyDragDropSoundFileDrop(const QStringList& files);
    void JvDragDropPeerCastDrop(const QStringList& files);
    void JvDragDropBrowserDrop(const QStringList& files);
    void JvDragDrop2chDrop(const QStringList& files);
    void JvDragDropOnCreateDrop(const QStringList& files);
    void JvDragDropOnDestroyDrop(const QStringList& files);
    void JvDragDropScriptDrop(const QStringList& files);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SettingToControls();
    void ControlsToSetting();
    void UpdateFontPreview();
    void buildPages();
    void buildYpPage();
    void buildUrlPage();
    void buildNotifyPage();
    void buildColumnPage();
    void buildOperationPage();
    void buildToolPage();
    void buildEtcPage();
    void buildFontPage();
    void buildPriorityPage();
    void buildEventPage();
    void connectHandlers();
    void chooseColor(TColor& working);
    void browse(QLineEdit* edit, const QString& filter);
    void moveColumn(int delta);
    void moveTool(int delta);
    void toolCellChanged(int row, int column);
    void moveYp(int delta);
    // Shows the later of two directories that share a URL, and says so.
    bool refuseRepeatedUrl();

    TzelkSetting& setting_;
    TzelkDialogHost& host_;
    bool shown_ = false;
    // The preview's rows and the working colours its link rules read.
    std::unique_ptr<TzelkSetting> previewSetting_;
    TzelkChList previewList_;
    QList<QIcon> rankIcons_;
};

// The dialog while it is open; null otherwise.
extern TzelkConfig* zelkConfig;
// The page and the directory row selected when the dialog last closed.
extern int LastPageIndex;
extern int LastYpIndex;

// What the settings dialog's OK asks the opener to re-apply.
struct TzelkConfigChanges {
    bool ColumnChanged = false;
    bool FontChanged = false;
    bool StartUpChanged = false;
    bool PositionChanged = false;
};

// The openers of the main window's actions: nothing while a dialog is open
// or a refresh runs; the global and dialogOpen (the refresh guard) are set
// around the modal loop and cleared in every case. A value only after OK.
std::optional<TzelkConfigChanges> ExecConfigDialog(QWidget* owner, TzelkSetting& setting,
                                                   TzelkDialogHost& host, bool refreshing,
                                                   bool& dialogOpen);
bool ExecFavoriteDialog(QWidget* owner, TzelkSetting& setting, TzelkDialogHost& host,
                        bool refreshing, bool& dialogOpen);
