/*
 * The player's main window: it builds actions, menus and the panels around the engine widget wmp,
 * loads colours, font, settings and style from ini files, opens the command line's media and saves
 * its settings on close. The constructor creates timers, channel status, actions, controls and
 * menus in that order, reads the ini files, then arms a 500 ms single-shot timer whose
 * TimerInitializeTimer opens the media. showEvent runs its body only for the first show: it sets
 * the check marks from the settings and sizes and places the window. State.PlayerClosing is shared
 * by all exit paths: once set, action handlers, status updates and timers do nothing. closeEvent
 * runs closeQuery once, which stops timers, drops the engine's callbacks, stops playback and
 * saves, and then waits up to kCloseRelayWaitMs for queued relay commands.
 */
#include "player/ufrmMain.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

#include "platform/HttpClient.h"
#include "platform/TextToolkit.h"
#include "platform/VBRegExp.h"
#include "player/ufrmMainGeometry.h"
#include "util/WideIniFiles.h"
#include "util/uActionListKeyConfigMgr.h"
#include "util/uLibDialogs.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// One day in minutes; it keeps minutes times 60000 within an int: 1440 * 60000 = 86,400,000 ms.
constexpr int kMaxChStatusIntervalMinutes = 1440;
// How long closeEvent waits for queued relay commands, such as a stop, before the window goes.
constexpr int kCloseRelayWaitMs = 3000;
// Taken when the read snapshot type is one no image writer can save.
const QString kDefaultSnapShotType = u"jpg"_s;

// [Config] of tovan.ini: the written keys in the order the save command
// writes them, then the keys that are only read.
struct ConfigKey {
    const char* Key;
    // The field a key is read into and written from; the AdminCmdPortInc row holds a null bool
    // member, which readSettings and ActionConfigSaveExecute both take as State.AdminCmdPortInc.
    std::variant<bool TtovanMain::*, int TtovanMain::*, QString TtovanMain::*> Member;
    // False for keys that are read but never written by the save command.
    bool Written;
};

// The save command writes the Written keys in this order.
const ConfigKey kConfigKeys[] = {
    {"ShowSourceSize", &TtovanMain::FShowSourceSize, true},
    {"ShowViewSize", &TtovanMain::FShowViewSize, true},
    {"ShowChStatus", &TtovanMain::FShowChStatus, true},
    {"ShowChStatusInterval", &TtovanMain::FShowChStatusInterval, true},
    {"SnapShotType", &TtovanMain::FSnapShotType, true},
    {"AutoRePlay", &TtovanMain::FAutoRePlay, true},
    {"DragMove", &TtovanMain::FDragMove, true},
    {"SavePosition", &TtovanMain::FSavePosition, true},
    {"SaveVolume", &TtovanMain::FSaveVolume, true},
    {"MiddleClickMinimizeAndMute", &TtovanMain::FMiddleClickMinimizeAndMute, true},
    {"SnapWindow", &TtovanMain::FSnapWindow, true},
    {"SnapWindowType", &TtovanMain::FSnapWindowType, true},
    {"KeepAspectRatio", &TtovanMain::FKeepAspectRatio, true},
    {"DClickFullScreen", &TtovanMain::FDClickFullScreen, true},
    {"CloseAndStop", &TtovanMain::FCloseAndStop, true},
    {"MouseWheel", &TtovanMain::FMouseWheel, true},
    {"AdminCmdPortInc", {}, true},  // the unit variable
    {"DefaultVolumeDelta", &TtovanMain::FDefaultVolumeDelta, true},
    {"VolumeSmallChange", &TtovanMain::FVolumeSmallChange, false},
    {"VolumeMiddleChange", &TtovanMain::FVolumeMiddleChange, false},
    {"VolumeLargeChange", &TtovanMain::FVolumeLargeChange, false},
    {"MaxAutoRePlayCount", &TtovanMain::FMaxAutoRePlayCount, false},
};

// [Style]: read only when VisualKeep is 1.
const std::pair<const char*, bool TtovanMain::*> kStyleKeys[] = {
    {"VisualKeepTopMost", &TtovanMain::FVisualKeepTopMost},
    {"VisualKeepTitleBar", &TtovanMain::FVisualKeepTitleBar},
    {"VisualKeepScText", &TtovanMain::FVisualKeepScText},
    {"VisualKeepControlBar", &TtovanMain::FVisualKeepControlBar},
    {"VisualKeepSeekBar", &TtovanMain::FVisualKeepSeekBar},
    {"VisualKeepFullScreen", &TtovanMain::FVisualKeepFullScreen},
    {"VisualKeepMinimizeAndMute", &TtovanMain::FVisualKeepMinimizeAndMute},
};
// Defaults for kStyleKeys, matched by index: the title bar, control bar and seek bar are kept
// shown, the rest off.
const bool kStyleDefaults[] = {false, true, false, true, true, false, false};

// Doubles each ampersand so a channel's text shows it literally instead of marking a mnemonic:
// "A&B" becomes "A&&B".
QString MenuText(QString s) {
    s.replace(u"&"_s, u"&&"_s);
    return s;
}

// Plain text keeps channel and status text from being taken as rich text; no auto-fill lets the
// panel's background show through.
QLabel* NewLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(false);
    return l;
}

}  // namespace

// Parses "R,G,B"; any other count of fields gives black, a part that is no number gives 0, and
// each part keeps only its low 8 bits: "300, 20, 5" gives (44, 20, 5).
QColor StrToRGBColor(const QString& text) {
    const QStringList f = text.split(u',');
    if (f.size() != 3) return QColor(0, 0, 0);
    const auto part = [](const QString& s) { return s.trimmed().toInt() & 0xff; };
    return QColor(part(f[0]), part(f[1]), part(f[2]));
}

QString DisplayNameFromUrl(const QString& url) {
    if (UrlScheme(url).isEmpty()) {
        const qsizetype cut =
            std::max({url.lastIndexOf(u'\\'), url.lastIndexOf(u':'), url.lastIndexOf(u'/')});
        return url.mid(cut + 1);
    }
    const QUrl u(url);
    QString name = u.host();
    if (u.port() >= 0) name += u':' + QString::number(u.port());
    const QString path = u.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString document = path.mid(slash + 1);
    if (!document.isEmpty()) name += (slash > 0 ? u"/.../"_s : u"/"_s) + document;
    return name;
}

// The order below matters: readSettings needs wmp and the actions, so it follows createActions and
// createControls, and the row heights need the FLineHeight that readFontColor sets.
TtovanMain::TtovanMain(TtovanOptions options)
    : options_(std::move(options)),
      cookies_(std::make_shared<HttpCookieStore>()),
      RegExp(std::make_unique<VBRegExp>()) {
    setWindowTitle(u"tovan"_s);
    setObjectName(u"TtovanMain"_s);
    commands_ = std::make_unique<TRelayCommandQueue>(cookies_);
    // Login settings come from zelkLite.ini in the program folder's parent; the relay login, the
    // command queue and the channel status all share one cookie store.
    auth_ = std::make_shared<TRelayAuth>(TRelayLoginSettings::Read(relayLoginFileName()), cookies_);
    // Asks the user for a text; nullopt when the dialog is cancelled.
    InputQuery = [this](const QString& caption, const QString& prompt,
                        const QString& text) -> std::optional<QString> {
        QString value = text;
        if (!WideInputQueryEx(caption, prompt, value, 0, 0, this, true)) return std::nullopt;
        return value;
    };

    TimerStatus = new QTimer(this);
    TimerStatus->setInterval(1000);
    TimerBuffering = new QTimer(this);
    TimerBuffering->setInterval(100);
    TimerRetry = new QTimer(this);
    TimerRetry->setInterval(100);
    TimerCommand = new QTimer(this);
    // requestCaption starts this one-shot 1 ms timer; a start while it is pending restarts it, so
    // several requests in one pass give a single TimerCommandTimer run.
    TimerCommand->setInterval(1);
    TimerCommand->setSingleShot(true);
    TimerChStatusUpdate = new QTimer(this);
    // Five minutes until showEvent applies the configured interval.
    TimerChStatusUpdate->setInterval(300000);
    TimerStatus->setObjectName(u"TimerStatus"_s);
    TimerBuffering->setObjectName(u"TimerBuffering"_s);
    TimerRetry->setObjectName(u"TimerRetry"_s);
    TimerCommand->setObjectName(u"TimerCommand"_s);
    TimerChStatusUpdate->setObjectName(u"TimerChStatusUpdate"_s);
    connect(TimerCommand, &QTimer::timeout, this, &TtovanMain::TimerCommandTimer);
    connect(TimerChStatusUpdate, &QTimer::timeout, this, &TtovanMain::TimerChStatusUpdateTimer);

    // 1. The channel status.
    FChStatus = std::make_unique<TChStatus>(cookies_);
    // Every update of the channel status comes back to ChStatusFinished, which may rename the
    // window.
    FChStatus->SetOnUpdate([this](TChStatus* s) { ChStatusFinished(s); });

    createActions();
    createControls();
    createMenus();
    connect(MainPopupMenu, &QMenu::aboutToShow, this, &TtovanMain::MainPopupMenuPopup);
    bindView();
    // 2. Colours and font.
    readFontColor();
    // 3. Rows.
    SeekBar->hide();
    // Each row is one text line high, from the font readFontColor chose.
    PanelStatus->setFixedHeight(FLineHeight);
    PanelScText->setFixedHeight(FLineHeight);
    SeekBar->setFixedHeight(FLineHeight);
    // The volume panel fits three digits ("999") plus 2 pixels.
    PanelVol->setFixedWidth(QFontMetrics(font()).horizontalAdvance(u"999"_s) + 2);
    PanelControl->setFixedHeight(FLineHeight);
    // 4. Double buffering is Qt's own.
    // 5. The command line.
    FURL = options_.Arguments.value(0);
    // The second argument is the channel name, with "&quot;" turned back into a double quote;
    // without one the name comes from the URL.
    FChName = options_.Arguments.value(1);
    FChName.replace(u"&quot;"_s, u"\""_s);
    if (FChName.isEmpty()) FChName = DisplayNameFromUrl(FURL);
    // 6, 7. The settings.
    readSettings();
    readStyle();
    // 8. The status line.
    ShowStatus({});
    TimerStatus->start();
    TimerChStatusUpdate->start();
    // The key and command manager, once the window has its actions.
    ActionListKeyConfigMgr =
        std::make_unique<TActionListKeyConfigMgr>(this, TKeyConfigEdition::Player);
    // Made after createActions so ActionList already holds every action whose keys it loads from
    // KeyConfig.ini.
    ActionListKeyConfigMgr->SetActionList(ActionList);
    ActionListKeyConfigMgr->SetIniFileName(QDir(options_.ProgramDir).filePath(u"KeyConfig.ini"_s));
    ActionListKeyConfigMgr->Active = true;
    ActionListKeyConfigMgr->Loaded();
    // 10. The start-up step.
    FInitTimer = new QTimer(this);
    FInitTimer->setSingleShot(true);
    FInitTimer->setInterval(500);
    connect(FInitTimer, &QTimer::timeout, this, &TtovanMain::TimerInitializeTimer);
    // The media is opened 500 ms later, from the event loop, after the first show has sized and
    // placed the window.
    FInitTimer->start();
}

TtovanMain::~TtovanMain() {
    // Set first so any handler reached while the parts are torn down returns at once.
    State.PlayerClosing = true;
    // No filter may outlive the window's parts.
    delete inputFilter_;
    ActionListKeyConfigMgr.reset();
    // wmp is a child widget, still alive until the QObject base deletes the children after this
    // body.
    wmp->UnhookOwner();
    FChStatus.reset();
    commands_.reset();
}

QString TtovanMain::relayLoginFileName() const {
    // cleanPath resolves the "..", so the name holds no parent step.
    return QDir::cleanPath(options_.ProgramDir + u"/../zelkLite.ini"_s);
}

// Cached after the first call: the program name without its last extension plus ".ini", in the
// program folder; "tovan.exe" gives "tovan.ini", while a name whose only dot is its first
// character keeps it whole.
QString TtovanMain::GetSettingsFileName() {
    if (FSettingsFileName.isEmpty()) {
        QString name = options_.ProgramName;
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0) name.truncate(dot);
        FSettingsFileName = QDir(options_.ProgramDir).filePath(name + u".ini"_s);
    }
    return FSettingsFileName;
}

void TtovanMain::createActions() {
    // Each table row becomes one QAction, added to the window so its shortcut works, to actions_
    // for lookup by name, to actionList_ and to ActionList for the key manager; rows with the same
    // non-zero GroupIndex share one QActionGroup, which by default lets one of them be checked at
    // a time.
    ActionList = new TActionList(this);
    QHash<int, QActionGroup*> groups;
    for (const TtovanActionDef& d : TtovanActionTable()) {
        auto* a = new QAction(QString::fromUtf8(d.Caption), this);
        a->setObjectName(QString::fromLatin1(d.Name));
        a->setProperty("category", QString::fromUtf8(d.Category));
        // An empty shortcut text sets none.
        if (*d.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(d.Shortcut)));
        a->setCheckable(d.AutoCheck);
        a->setChecked(d.Checked);
        if (d.GroupIndex) {
            QActionGroup*& g = groups[d.GroupIndex];
            if (!g) g = new QActionGroup(this);
            g->addAction(a);
        }
        addAction(a);
        actions_.insert(a->objectName(), a);
        actionList_ << a;
        ActionList->Add(a);
        // Every trigger also reaches ActionListExecute, besides the handlers connected below.
        connect(a, &QAction::triggered, this, [this, a] { ActionListExecute(a); });
    }
    Action(u"ActionVisualShowScText"_s)->setEnabled(false);
    Action(u"ActionVisualShowScText"_s)->setVisible(false);

    // Wraps a handler so that nothing runs once the window is closing.
    const auto on = [this](const char* name, auto handler) {
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] {
            if (!State.PlayerClosing) handler();
        });
    };
    // For a checkable action Qt has already flipped the check when triggered is sent, so this
    // reads the new state.
    const auto tick = [this](const char* name) {
        return Action(QString::fromLatin1(name))->isChecked();
    };
    const std::pair<const char*, bool TtovanMain::*> toggles[] = {
        {"ActionConfigAutoRePlay", &TtovanMain::FAutoRePlay},
        {"ActionConfigDragMove", &TtovanMain::FDragMove},
        {"ActionConfigSavePosition", &TtovanMain::FSavePosition},
        {"ActionConfigSaveVolume", &TtovanMain::FSaveVolume},
        {"ActionConfigMiddleClickMinimizeAndMute", &TtovanMain::FMiddleClickMinimizeAndMute},
        {"ActionConfigKeepAspectRatio", &TtovanMain::FKeepAspectRatio},
        {"ActionConfigDClickFullScreen", &TtovanMain::FDClickFullScreen},
        {"ActionConfigCloseAndStop", &TtovanMain::FCloseAndStop},
        {"ActionConfigMouseWheel", &TtovanMain::FMouseWheel},
    };
    for (const auto& [name, member] : toggles)
        on(name, [this, tick, name, member] { this->*member = tick(name); });
    // The two size options also redraw the caption, which shows the sizes.
    for (const char* name : {"ActionConfigShowSourceSize", "ActionConfigShowViewSize"})
        on(name, [this, tick, name] {
            (std::string_view(name) == "ActionConfigShowSourceSize" ? FShowSourceSize
                                                                    : FShowViewSize) = tick(name);
            requestCaption();
        });
    on("ActionConfigAdminCmdPortInc",
       [this, tick] { State.AdminCmdPortInc = tick("ActionConfigAdminCmdPortInc"); });
    const std::pair<const char*, int> deltas[] = {{"ActionConfigVolumeDeltaSmall", 0},
                                                  {"ActionConfigVolumeDeltaMiddle", 1},
                                                  {"ActionConfigVolumeDeltaLarge", 2}};
    // The index 0, 1 or 2 matches the order of showEvent's volume delta actions.
    for (const auto& [name, value] : deltas)
        on(name, [this, value = value] { FDefaultVolumeDelta = value; });
    const std::pair<const char*, const char*> types[] = {{"ActionConfigSnapShotJpg", "jpg"},
                                                         {"ActionConfigSnapShotBmp", "bmp"},
                                                         {"ActionConfigSnapShotPng", "png"}};
    for (const auto& [name, type] : types)
        on(name, [this, tick, name = name, type = type] {
            // Only the action that ends up checked sets the type.
            if (tick(name)) FSnapShotType = QString::fromLatin1(type);
        });
    on("ActionSnapShot", [this] { ActionSnapShotExecute(); });
    on("ActionSnapShotOpen", [this] { ActionSnapShotOpenExecute(); });
    on("ActionConfigShowChStatus", [this] { ActionConfigShowChStatusExecute(); });
    on("ActionConfigShowChStatusInterval", [this] { ActionConfigShowChStatusIntervalExecute(); });
    on("ActionConfigSave", [this] { ActionConfigSaveExecute(); });
    on("ActionConfigSaveKeyConfig", [this] { ActionListKeyConfigMgr->SaveKeyConfig(); });
    on("ActionConfigLoadKeyConfig", [this] { ActionListKeyConfigMgr->LoadKeyConfig(); });
    on("ActionChBump", [this] { ActionChBumpExecute(); });
    on("ActionChDisconectExit", [this] { ActionChDisconectExitExecute(); });
    on("ActionPlayStop", [this] {
        // Only a media error starts a re-play series again.
        endRePlay();
        if (wmp->controls().isAvailable(u"Stop"_s)) wmp->controls().stop();
    });
    // Connected without the closing guard, so exit works whatever the state.
    connect(Action(u"ActionFileExit"_s), &QAction::triggered, this,
            &TtovanMain::ActionFileExitExecute);
}

// The engine takes all spare height; below it a control panel holds the status row (play status
// and duration, then the volume), the hidden ScText row and the seek bar.
void TtovanMain::createControls() {
    auto* central = new QWidget(this);
    central->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    wmp = new TWindowsMediaPlayerEx(this, options_.RenderPath, options_.AudioOutput);
    wmp->setObjectName(u"wmp"_s);
    column->addWidget(wmp, 1);

    PanelControl = new QWidget(central);
    PanelControl->setObjectName(u"PanelControl"_s);
    auto* rows = new QVBoxLayout(PanelControl);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    PanelStatus = new QWidget(PanelControl);
    PanelStatus->setObjectName(u"PanelStatus"_s);
    auto* status = new QHBoxLayout(PanelStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(0);
    PanelPlay = new QWidget(PanelStatus);
    PanelPlay->setObjectName(u"PanelPlay"_s);
    auto* play = new QHBoxLayout(PanelPlay);
    play->setContentsMargins(2, 0, 2, 0);
    LabelPlayStatus = NewLabel(PanelPlay);
    LabelPlayStatus->setObjectName(u"LabelPlayStatus"_s);
    // An ignored width keeps a long status text from widening the window; ShowElided cuts it to
    // the room there is.
    LabelPlayStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LabelDuration = NewLabel(PanelPlay);
    LabelDuration->setObjectName(u"LabelDuration"_s);
    play->addWidget(LabelPlayStatus, 1);
    play->addWidget(LabelDuration);
    PanelVol = new QWidget(PanelStatus);
    PanelVol->setObjectName(u"PanelVol"_s);
    auto* vol = new QHBoxLayout(PanelVol);
    vol->setContentsMargins(0, 0, 0, 0);
    LabelVol = NewLabel(PanelVol);
    LabelVol->setObjectName(u"LabelVol"_s);
    LabelVol->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelVol->setText(u"---"_s);
    vol->addWidget(LabelVol);
    status->addWidget(PanelPlay, 1);
    status->addWidget(PanelVol);
    PanelScText = new QWidget(PanelControl);
    PanelScText->setObjectName(u"PanelScText"_s);
    auto* sc = new QHBoxLayout(PanelScText);
    sc->setContentsMargins(2, 0, 2, 0);
    LabelText = NewLabel(PanelScText);
    LabelText->setObjectName(u"LabelText"_s);
    sc->addWidget(LabelText);
    PanelScText->hide();
    SeekBar = new QScrollBar(Qt::Horizontal, PanelControl);
    SeekBar->setObjectName(u"SeekBar"_s);
    SeekBar->setPageStep(5);
    SeekBar->setFocusPolicy(Qt::NoFocus);
    rows->addWidget(PanelStatus);
    rows->addWidget(PanelScText);
    rows->addWidget(SeekBar);
    column->addWidget(PanelControl);
    setCentralWidget(central);

    // A right click on a status label shows the change-text menu on the play status once one is
    // set, else the main menu; the change-text items are filled in just before it opens.
    for (QLabel* l : {LabelPlayStatus, LabelDuration, LabelVol}) {
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(l, &QWidget::customContextMenuRequested, this, [this, l](const QPoint& p) {
            QMenu* menu =
                l == LabelPlayStatus && LabelPlayStatusMenu ? LabelPlayStatusMenu : MainPopupMenu;
            if (menu == PopupMenuChangeText) PopupMenuChangeTextPopup();
            menu->exec(l->mapToGlobal(p));
        });
    }
    // The engine's events are bound only once all panels and labels exist.
    bindPlayerEvents();
}

void TtovanMain::createMenus() {
    // Fills a menu from action names, looked up with Action, so createActions must have run; "-"
    // becomes a separator.
    const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (std::string_view(n) == "-")
                menu->addSeparator();
            else
                menu->addAction(Action(QString::fromLatin1(n)));
        }
    };
    MainPopupMenu = new QMenu(this);
    MainPopupMenu->setObjectName(u"MainPopupMenu"_s);
    add(MainPopupMenu->addMenu(u"拡大率(&R)"_s),
        {"ActionStretch50", "ActionStretch100", "ActionStretch200", "ActionStretchManual", "-",
         "ActionStretch10Up", "ActionStretch10Down"});
    add(MainPopupMenu->addMenu(u"サイズ(&S)"_s),
        {"ActionSize160x120", "ActionSize320x240", "ActionSize480x360", "ActionSize640x480",
         "ActionSize800x600", "-", "ActionSizeUp", "ActionSizeDown"});
    add(MainPopupMenu->addMenu(u"機能(&O)"_s),
        {"ActionSnapShot", "ActionSnapShotOpen", "ActionChDisconectExit", "ActionChBump",
         "ActionShowContextMenu"});
    QMenu* sound = MainPopupMenu->addMenu(u"音量(&U)"_s);
    add(sound, {"ActionSoundUp", "ActionSoundDown", "ActionSoundMute", "-"});
    add(sound->addMenu(u"バランス(&B)"_s),
        {"ActionSoundBalanceCenter", "ActionSoundBalanceLeft", "ActionSoundBalanceRight"});
    QMenu* config = MainPopupMenu->addMenu(u"設定(&C)"_s);
    add(config->addMenu(u"表示(&V)"_s),
        {"ActionConfigShowSourceSize", "ActionConfigShowViewSize", "ActionConfigShowChStatus",
         "ActionConfigShowChStatusInterval"});
    add(config->addMenu(u"動作(&O)"_s),
        {"ActionConfigAutoRePlay", "ActionConfigDragMove", "ActionConfigKeepAspectRatio",
         "ActionConfigMiddleClickMinimizeAndMute", "ActionConfigDClickFullScreen",
         "ActionConfigMouseWheel", "ActionConfigAdminCmdPortInc"});
    add(config->addMenu(u"終了時(&E)"_s),
        {"ActionConfigSavePosition", "ActionConfigSaveVolume", "ActionConfigCloseAndStop"});
    add(config->addMenu(u"音量変化(&U)"_s),
        {"ActionConfigVolumeDeltaSmall", "ActionConfigVolumeDeltaMiddle",
         "ActionConfigVolumeDeltaLarge"});
    add(config->addMenu(u"ウインドウスナップ(&W)"_s),
        {"ActionConfigSnapWindow", "-", "ActionConfigSnapWindowNormal",
         "ActionConfigSnapWindowAlwaysLeftTop", "ActionConfigSnapWindowAlwaysRightTop",
         "ActionConfigSnapWindowAlwaysLeftBottom", "ActionConfigSnapWindowAlwaysRightBottom"});
    add(config->addMenu(u"スナップショット保存種別(&P)"_s),
        {"ActionConfigSnapShotJpg", "ActionConfigSnapShotBmp", "ActionConfigSnapShotPng"});
    add(config,
        {"-", "ActionConfigSave", "ActionConfigSaveKeyConfig", "ActionConfigLoadKeyConfig"});
    MainPopupMenu->addSeparator();
    add(MainPopupMenu->addMenu(u"ファイル(&F)"_s),
        {"ActionFileOpenFileOnly", "ActionFileOpen", "ActionFileChOpen", "ActionFilePasteOpen", "-",
         "ActionFilePLOpen", "ActionFilePLSave", "-", "ActionFileExit"});
    add(MainPopupMenu->addMenu(u"表示(&V)"_s),
        {"ActionVisualTopMost", "-", "ActionVisualShowTitleBar", "ActionVisualShowScText",
         "ActionVisualShowSeekBar", "ActionVisualShowControlBar", "-", "ActionVisualFullScreen",
         "ActionVisualMinimizeAndMute", "-", "ActionVisualKeep", "ActionVisualKeepDefault"});
    add(MainPopupMenu->addMenu(u"再生(&P)"_s),
        {"ActionPlayStartOrPause", "ActionPlayStop", "-", "ActionPlayNext", "ActionPlayBack", "-",
         "ActionPlayFastForward", "ActionPlayRewind", "-", "ActionPlayModeLoop",
         "ActionPlayModeShuffle"});
    add(MainPopupMenu, {"ActionShowWmpMenu"});

    PopupMenuChangeText = new QMenu(this);
    PopupMenuChangeText->setObjectName(u"PopupMenuChangeText"_s);
    add(PopupMenuChangeText,
        {"ActionChangeTextDesc", "ActionChangeTextPlaying", "ActionChangeTextComment"});
    connect(PopupMenuChangeText, &QMenu::aboutToShow, this, &TtovanMain::PopupMenuChangeTextPopup);
    PopupMenuScText = new QMenu(this);
    PopupMenuScText->setObjectName(u"PopupMenuScText"_s);
    add(PopupMenuScText, {"ActionCopyScText"});
    LabelText->setContextMenuPolicy(Qt::CustomContextMenu);
    // The ScText line has its own menu offering only the copy of its text.
    connect(LabelText, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenuScText->exec(LabelText->mapToGlobal(p)); });
}

// Colours and font come from fontcolor.ini in the program folder; missing keys give a black
// background with light blue text.
void TtovanMain::readFontColor() {
    const QString name = QDir(options_.ProgramDir).filePath(u"fontcolor.ini"_s);
    TWideMemIniFile* ini = WideMemIniFiles().GetFile(name);
    FBackColor = StrToRGBColor(ini->ReadString(u"Color"_s, u"Back"_s, u"0,0,0"_s));
    FTextColor = StrToRGBColor(ini->ReadString(u"Color"_s, u"Text"_s, u"137,164,255"_s));
    FTextHotColor = StrToRGBColor(ini->ReadString(u"Color"_s, u"TextHot"_s, u"255,164,137"_s));
    QFont f(ini->ReadString(u"Font"_s, u"Name"_s, u"MS UI Gothic"_s));
    const int size = ini->ReadInteger(u"Font"_s, u"Size"_s, 9);
    // A size of 0 or less keeps the font's own size.
    if (size > 0) f.setPointSize(size);
    WideMemIniFiles().CloseFile(name, false);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Window, FBackColor);
    p.setColor(QPalette::WindowText, FTextColor);
    setPalette(p);
    // Two pixels over the font's height: the height of each control row.
    FLineHeight = QFontMetrics(f).height() + 2;
}

void TtovanMain::readSettings() {
    TWideMemIniFile* ini = WideMemIniFiles().GetFile(GetSettingsFileName());
    // A window never placed starts at (64, 64).
    FWinLeft = ini->ReadInteger(u"Window"_s, u"Left"_s, 64);
    FWinTop = ini->ReadInteger(u"Window"_s, u"Top"_s, 64);
    // Within X11's reach, so that the widget's own sums stay in int; the
    // first show fits the place as kept.
    move(std::clamp(FWinLeft, -32768, 32767), std::clamp(FWinTop, -32768, 32767));
    // A side of 0 or less takes the default.
    const auto side = [&](const QString& key, int def) {
        const int v = ini->ReadInteger(u"Window"_s, key, def);
        return v > 0 ? v : def;
    };
    // The kept sizes are the engine's client area; showEvent adds the status row.
    FWinWidth = FInitialClientWidth = side(u"Width"_s, 320);
    FWinHeight = FInitialClientHeight = side(u"Height"_s, 240);
    FWinMax = ini->ReadBool(u"Window"_s, u"Max"_s, false);
    const bool mute = ini->ReadBool(u"Player"_s, u"Mute"_s, false);
    // A kept volume outside 0 to 100 is clamped; with none it is 50.
    wmp->settings().setVolume(std::clamp(ini->ReadInteger(u"Player"_s, u"Volume"_s, 50), 0, 100));
    wmp->settings().setMute(mute);
    Action(u"ActionSoundMute"_s)->setChecked(mute);
    wmp->FClassNameVideoWindow = ini->ReadString(u"WMP"_s, u"ClassNameVideoWindow"_s, {});
    // Each key's default is the field's current value, so a key that is missing keeps the value
    // the field already had.
    for (const ConfigKey& k : kConfigKeys) {
        const QString key = QString::fromLatin1(k.Key);
        if (std::holds_alternative<bool TtovanMain::*>(k.Member) &&
            !std::get<bool TtovanMain::*>(k.Member)) {
            State.AdminCmdPortInc = ini->ReadBool(u"Config"_s, key, false);
            continue;
        }
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<T, bool>)
                    this->*member = ini->ReadBool(u"Config"_s, key, this->*member);
                else if constexpr (std::is_same_v<T, int>)
                    this->*member = ini->ReadInteger(u"Config"_s, key, this->*member);
                else
                    this->*member = ini->ReadString(u"Config"_s, key, this->*member);
            },
            k.Member);
    }
    // A type no writer takes would make every snapshot write nothing.
    if (!CanSaveBitmapAs(FSnapShotType)) FSnapShotType = kDefaultSnapShotType;
}

void TtovanMain::readStyle() {
    TWideMemIniFile* ini = WideMemIniFiles().GetFile(GetSettingsFileName());
    FVisualKeep = ini->ReadBool(u"Style"_s, u"VisualKeep"_s, false);
    // Without VisualKeep the visual fields keep their defaults and the window stays as built.
    if (!FVisualKeep) return;
    for (size_t i = 0; i < std::size(kStyleKeys); ++i)
        this->*kStyleKeys[i].second =
            ini->ReadBool(u"Style"_s, QString::fromLatin1(kStyleKeys[i].first), kStyleDefaults[i]);
    // Only the top-most flag is set here; the other kept styles are applied after the first show.
    if (FVisualKeepTopMost) setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void TtovanMain::bindPlayerEvents() {
    bindPlayback();
    bindOpening();
    bindInput();
}

void TtovanMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Everything below runs for the first show only.
    if (shown_) return;
    shown_ = true;
    UpdateFrameMetrics();
    // Script commands reach the ScText line only when that line is kept shown.
    if (FVisualKeepScText)
        wmp->OnScriptCommand = [this](const QString& t, const QString& p) {
            wmpScriptCommand(t, p);
        };
    else
        wmp->OnScriptCommand = nullptr;
    const std::pair<const char*, bool> ticks[] = {
        {"ActionConfigCloseAndStop", FCloseAndStop},
        {"ActionConfigShowSourceSize", FShowSourceSize},
        {"ActionConfigShowViewSize", FShowViewSize},
        {"ActionConfigShowChStatus", FShowChStatus},
        {"ActionConfigAutoRePlay", FAutoRePlay},
        {"ActionConfigDragMove", FDragMove},
        {"ActionConfigSavePosition", FSavePosition},
        {"ActionConfigSaveVolume", FSaveVolume},
        {"ActionConfigSnapWindow", FSnapWindow},
        {"ActionConfigMiddleClickMinimizeAndMute", FMiddleClickMinimizeAndMute},
        {"ActionConfigKeepAspectRatio", FKeepAspectRatio},
        {"ActionConfigDClickFullScreen", FDClickFullScreen},
        {"ActionConfigMouseWheel", FMouseWheel},
        {"ActionConfigAdminCmdPortInc", State.AdminCmdPortInc},
    };
    // setChecked sends no triggered signal, so setting the marks runs none of the handlers.
    for (const auto& [name, value] : ticks)
        Action(QString::fromLatin1(name))->setChecked(value);
    const char* snap[] = {"ActionConfigSnapWindowNormal", "ActionConfigSnapWindowAlwaysLeftTop",
                          "ActionConfigSnapWindowAlwaysRightTop",
                          "ActionConfigSnapWindowAlwaysLeftBottom",
                          "ActionConfigSnapWindowAlwaysRightBottom"};
    // A kept type outside 0 to 4 leaves no snap item checked.
    if (FSnapWindowType >= 0 && FSnapWindowType < 5)
        Action(QString::fromLatin1(snap[FSnapWindowType]))->setChecked(true);
    const std::pair<const char*, const char*> types[] = {{"jpg", "ActionConfigSnapShotJpg"},
                                                         {"bmp", "ActionConfigSnapShotBmp"},
                                                         {"png", "ActionConfigSnapShotPng"}};
    // The type must match in lower case for its item to be checked.
    for (const auto& [type, name] : types)
        if (FSnapShotType == QLatin1String(type))
            Action(QString::fromLatin1(name))->setChecked(true);
    const char* deltas[] = {"ActionConfigVolumeDeltaSmall", "ActionConfigVolumeDeltaMiddle",
                            "ActionConfigVolumeDeltaLarge"};
    // As with the snap type, a delta outside 0 to 2 checks none.
    if (FDefaultVolumeDelta >= 0 && FDefaultVolumeDelta < 3)
        Action(QString::fromLatin1(deltas[FDefaultVolumeDelta]))->setChecked(true);
    // The sum in 64 bits: a kept height near the int's end must not wrap.
    const QSize client =
        CapClientSize(FInitialClientWidth, qint64(FInitialClientHeight) + FLineHeight);
    SetClientSize(client.width(), client.height());
    applyKeptStyle();
    // Left and top are the corner of the frame, as the close saves them; the
    // place is fitted to today's screens.
    PlaceWindowOnScreens(this, QPoint(FWinLeft, FWinTop), size(),
                         [this](QSize s) { SetClientSize(s.width(), s.height()); });
    UpdateFrameMetrics();
    // Maximized after placing, so the normal place to restore to is the fitted one.
    if (FWinMax) setWindowState(windowState() | Qt::WindowMaximized);
    UpdateVolumeLabel();
    // An interval of 0 or less stops the channel refresh; otherwise its minutes are capped at
    // 1440: 10 gives 600,000 ms, 5000 gives 86,400,000 ms.
    if (FShowChStatusInterval <= 0)
        TimerChStatusUpdate->stop();
    else
        TimerChStatusUpdate->setInterval(
            std::min(FShowChStatusInterval, kMaxChStatusIntervalMinutes) * 60000);
}

void TtovanMain::TimerInitializeTimer() {
    FInitTimer->stop();
    // Triggering the actions runs their own handlers, as a menu choice would.
    if (FVisualKeep && FVisualKeepFullScreen) Action(u"ActionVisualFullScreen"_s)->trigger();
    if (FVisualKeep && FVisualKeepMinimizeAndMute)
        Action(u"ActionVisualMinimizeAndMute"_s)->trigger();
    // A start without arguments opens nothing and waits for the user.
    if (!options_.Arguments.isEmpty()) OpenMedia(FURL, FChName);
    FChStatus->Start();
    JvMouseGesture.Active = true;
    // The timer is deleted and its pointer cleared, since it fires only once.
    FInitTimer->deleteLater();
    FInitTimer = nullptr;
}

void TtovanMain::OpenMedia(const QString& url, const QString& name) {
    // A new open starts a fresh re-play series and clears the previous channel's status and
    // auto-shown rows.
    freshRePlay();
    FChStatus->Clear();
    FSeekBarAutoShown = FScTextAutoShown = false;
    FURL = url;
    FChName = name;
    const TRelayIdentity id = ParseRelayUrl(FURL, *RegExp);
    State.RelayHost = id.Host;
    State.RelayPort = id.Port;
    State.RelayChannelId = id.ChannelId;
    // For a relay URL the login is queued before the engine is given the URL; the change-text menu
    // is used only when channel status is shown.
    if (!id.Empty()) {
        QueueRelayLogin(*commands_, auth_, id);
        if (FShowChStatus) LabelPlayStatusMenu = PopupMenuChangeText;
    }
    wmp->SetURL(FURL);
    // The bare name first; requestCaption adds the sizes once they are known.
    setWindowTitle(FChName);
    SetAppTitle(FChName.isEmpty() ? u"tovan"_s : FChName);
    requestCaption();
}

void TtovanMain::SetAppTitle(const QString& text) {
    // The window has its own task-bar entry, so the title is only kept.
    FAppTitle = text;
}

void TtovanMain::requestCaption() {
    // Step 3 is left for TimerCommandTimer; the caption itself is built later, from the event
    // loop.
    FCommandStep = 3;
    TimerCommand->start();
}

void TtovanMain::UpdateCaption() {
    // FCaptionUpdating keeps a call made while the caption is being built from running again.
    if (State.PlayerClosing || FCaptionUpdating) return;
    FCaptionUpdating = true;
    // In full screen the title is left as it is. Otherwise name "ch" with a 320 x 240 source and a
    // 640 x 480 view gives "ch (320 x 240) - (640 x 480)".
    if (!Action(u"ActionVisualFullScreen"_s)->isChecked()) {
        QString source, view;
        if (FShowSourceSize) {
            if (const auto media = wmp->currentMedia())
                source = u" (%1 x %2)"_s.arg(media->imageSourceWidth).arg(media->imageSourceHeight);
        }
        if (FShowViewSize) {
            const QSize s = wmp->GetVideoSize();
            view = (source.isEmpty() ? QString() : u" -"_s) +
                   u" (%1 x %2)"_s.arg(s.width()).arg(s.height());
        }
        setWindowTitle((FChName.isEmpty() ? u"tovan"_s : FChName) + source + view);
    }
    FCaptionUpdating = false;
}

void TtovanMain::ShowStatus(const QString& text) {
    ShowStatusColor(text, FTextColor);
}

void TtovanMain::ShowStatusColor(const QString& text, const QColor& color) {
    if (State.PlayerClosing || FGestureDrawing) return;
    // A plain status ends any notice; ShowNotice sets the flag again just after.
    FNoticeShown = false;
    setStatusLabel(text, color);
}

void TtovanMain::ShowNotice(const QString& text) {
    if (State.PlayerClosing || FGestureDrawing) return;
    ShowStatus(text);
    FNoticeShown = true;
    // While a notice is shown, ShowPlayerStatus leaves it standing; the tick count starts again
    // from 0.
    FStatusTick = 0;
}

void TtovanMain::ShowPlayerStatus(const QString& text) {
    if (!FNoticeShown) ShowStatus(text);
}

void TtovanMain::setStatusLabel(const QString& text, const QColor& color) {
    QString line = text;
    // CR LF pairs become spaces so the label keeps one line; a lone LF is left.
    line.replace(u"\r\n"_s, u" "_s);
    QPalette p = LabelPlayStatus->palette();
    p.setColor(QPalette::WindowText, color);
    LabelPlayStatus->setPalette(p);
    ShowElided(LabelPlayStatus, line);
    LabelPlayStatus->setToolTip({});
}

void TtovanMain::RelayBump() {
    // Sent to the relay that OpenMedia parsed from the URL, through the shared command queue.
    SendRelayCommand(*commands_, auth_, State.Relay(), State.AdminCmdPortInc, TRelayCommand::Bump);
}

void TtovanMain::RelayStop() {
    SendRelayCommand(*commands_, auth_, State.Relay(), State.AdminCmdPortInc, TRelayCommand::Stop);
}

bool TtovanMain::WaitRelayCommands(int timeoutMs) {
    return commands_->WaitIdle(timeoutMs);
}

void TtovanMain::ChStatusFinished(TChStatus*) {
    // The channel's own name replaces the window's only when channel status is shown, data came
    // and the name is non-empty and new.
    if (!FShowChStatus || FChStatus->FNoData || FChStatus->FChName.isEmpty() ||
        FChStatus->FChName == FChName)
        return;
    FChName = FChStatus->FChName;
    SetAppTitle(FChName);
    requestCaption();
}

void TtovanMain::TimerChStatusUpdateTimer() {
    // Refreshed only while playing.
    if (!State.PlayerClosing && FShowChStatus && wmp->playState() == wmppsPlaying)
        FChStatus->Refresh(State.Relay(), State.AdminCmdPortInc);
}

// Turning the option off leaves the change-text menu and the status running.
void TtovanMain::ActionConfigShowChStatusExecute() {
    FShowChStatus = Action(u"ActionConfigShowChStatus"_s)->isChecked();
    if (FShowChStatus) {
        LabelPlayStatusMenu = PopupMenuChangeText;
        FChStatus->Start();
    }
}

void TtovanMain::ActionConfigShowChStatusIntervalExecute() {
    const auto answer =
        InputQuery(u"チャンネル詳細を更新する間隔"_s, u"間隔(分)を入力してください"_s,
                   QString::number(FShowChStatusInterval));
    // Cancel or empty text changes nothing; text that is no number gives 5 minutes.
    if (!answer || answer->isEmpty()) return;
    bool ok = false;
    int value = answer->trimmed().toInt(&ok);
    if (!ok) value = 5;
    if (value == FShowChStatusInterval) return;
    FShowChStatusInterval = value;
    if (value <= 0) {
        TimerChStatusUpdate->stop();
        return;
    }
    // "90" restarts the timer at 5,400,000 ms; larger values are capped at a day.
    TimerChStatusUpdate->start(std::min(value, kMaxChStatusIntervalMinutes) * 60000);
}

void TtovanMain::ActionChBumpExecute() {
    RelayBump();
}

void TtovanMain::ActionChDisconectExitExecute() {
    // Closing is flagged first, so no handler acts on the engine's stop.
    State.PlayerClosing = true;
    if (wmp->controls().isAvailable(u"Stop"_s)) wmp->controls().stop();
    RelayStop();
    close();
}

void TtovanMain::ActionFileExitExecute() {
    State.PlayerClosing = true;
    close();
}

void TtovanMain::PopupMenuChangeTextPopup() {
    // Each text has its ampersands doubled so they show as written.
    Action(u"ActionChangeTextDesc"_s)->setText(MenuText(FChStatus->GetDesc()));
    Action(u"ActionChangeTextPlaying"_s)->setText(MenuText(FChStatus->GetPlaying().ChangedText()));
    Action(u"ActionChangeTextComment"_s)->setText(MenuText(FChStatus->FComment.ChangedText()));
}

void TtovanMain::ActionConfigSaveExecute() {
    // Only the Written [Config] keys are saved here; window and player values are saved on close.
    TWideMemIniFile ini(GetSettingsFileName());
    for (const ConfigKey& k : kConfigKeys) {
        if (!k.Written) continue;
        const QString key = QString::fromLatin1(k.Key);
        if (std::holds_alternative<bool TtovanMain::*>(k.Member) &&
            !std::get<bool TtovanMain::*>(k.Member)) {
            ini.WriteBool(u"Config"_s, key, State.AdminCmdPortInc);
            continue;
        }
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<T, bool>)
                    ini.WriteBool(u"Config"_s, key, this->*member);
                else if constexpr (std::is_same_v<T, int>)
                    ini.WriteInteger(u"Config"_s, key, this->*member);
                else
                    ini.WriteString(u"Config"_s, key, this->*member);
            },
            k.Member);
    }
    SaveSettingsFile(ini);
}

// On failure the reason goes to the terminal and to a notice on the status line, and the result is
// false.
bool TtovanMain::SaveSettingsFile(TWideMemIniFile& ini) {
    // The writer keeps the old file whole when it cannot write the new one.
    QString error;
    if (ini.UpdateFile(&error)) return true;
    qWarning("tovan: %s", qPrintable(error));
    ShowNotice(u"エラー: 設定を保存できませんでした ("_s + error + u")"_s);
    return false;
}

bool TtovanMain::closeQuery() {
    // The order matters: timers and engine callbacks are cut before playback stops, so no event
    // reaches a half-closed window, and the place is taken before hide.
    State.PlayerClosing = true;
    for (QTimer* t : {TimerBuffering, TimerChStatusUpdate, TimerCommand, TimerRetry, TimerStatus})
        t->stop();
    wmp->OnBuffering = nullptr;
    wmp->OnCurrentItemChange = nullptr;
    wmp->OnDoubleClick = nullptr;
    wmp->OnMediaChange = nullptr;
    wmp->OnMediaError = nullptr;
    wmp->OnRefused = nullptr;
    wmp->OnPlayStateChange = nullptr;
    wmp->OnScriptCommand = nullptr;
    wmp->OnStatusChange = nullptr;
    wmp->OnClick = nullptr;
    wmp->OnMouseDown = nullptr;
    wmp->OnMouseMove = nullptr;
    wmp->OnMouseUp = nullptr;
    restoreParkedCursor();
    const bool maximized = rememberPlace();
    hide();
    if (wmp->controls().isAvailable(u"Stop"_s)) wmp->controls().stop();
    // The relay is told to stop only when the option is set.
    if (FCloseAndStop) RelayStop();
    saveCloseSettings(maximized);
    return true;
}

bool TtovanMain::rememberPlace() {
    // A maximized or full-screen window keeps its last normal place; a zero-width engine records
    // nothing.
    const bool maximized = isMaximized() || isFullScreen();
    if (!maximized && wmp->width() > 0) {
        FWinLeft = x();
        FWinTop = y();
        // The engine's size, not the frame's, matching the client size readSettings reads back.
        FWinWidth = wmp->width();
        FWinHeight = wmp->height();
    }
    return maximized;
}

void TtovanMain::saveCloseSettings(bool maximized) {
    // Any exception from the ini file is swallowed, so closing goes on.
    try {
        TWideMemIniFile ini(GetSettingsFileName());
        if (FSavePosition) {
            ini.WriteInteger(u"Window"_s, u"Left"_s, FWinLeft);
            ini.WriteInteger(u"Window"_s, u"Top"_s, FWinTop);
            ini.WriteInteger(u"Window"_s, u"Width"_s, FWinWidth);
            ini.WriteInteger(u"Window"_s, u"Height"_s, FWinHeight);
            ini.WriteBool(u"Window"_s, u"Max"_s, maximized);
        }
        if (FSaveVolume) {
            ini.WriteInteger(u"Player"_s, u"Volume"_s, wmp->settings().volume());
            ini.WriteBool(u"Player"_s, u"Mute"_s, wmp->settings().mute());
        }
        // A failed write does not keep the window open, and the window is
        // gone: the terminal is the one left to tell.
        QString error;
        if (!ini.UpdateFile(&error)) qWarning("tovan: %s", qPrintable(error));
    } catch (...) {
    }
}

void TtovanMain::CommitData() {
    // Once closing, closeQuery has already saved.
    if (State.PlayerClosing) return;
    saveCloseSettings(rememberPlace());
}

void TtovanMain::closeEvent(QCloseEvent* event) {
    // closed_ makes closeQuery and the wait run once, even when close events repeat; every event
    // is accepted.
    if (!closed_) {
        closed_ = true;
        closeQuery();
        // Up to three seconds for queued relay commands, such as the stop, to be sent.
        WaitRelayCommands(kCloseRelayWaitMs);
    }
    event->accept();
}

void TtovanMain::contextMenuEvent(QContextMenuEvent* event) {
    // No menu opens once the window is closing.
    if (State.PlayerClosing) return;
    MainPopupMenu->exec(event->globalPos());
}
