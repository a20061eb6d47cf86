/*
 * Builds the main window and its service objects, wires the refresh engine and notifier back to
 * the window, and runs the start-up and close sequences. The constructor makes the widgets and
 * actions. FormCreate then makes TzelkCommon, the settings, the notifier and the net engine in
 * that order, each later one built from an earlier one. A start-up error stops that chain before
 * the timers start. Half a second later TimerInitialize finishes start-up once. Closing is a state
 * machine over closeStage_: it waits for modal boxes, a refresh and the exit script, polled by
 * closePoll_, and TimerFinish ends it by calling finishClose at the latest.
 */
#include "browser/uzelkMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <cstdio>

#include "browser/ComCtrlsXP.h"
#include "browser/UxThemeRT.h"
#include "browser/uzelkAdminCmd.h"
#include "browser/uzelkListStyle.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkNotifyUi.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "core/uzelkPCRaw.h"
#include "core/uzelkScript.h"
#include "platform/DebugLog.h"
#include "platform/ExclusiveWorker.h"
#include "platform/ProfileIniFile.h"
#include "platform/UrlOpener.h"
#include "platform/VisitedUrlStore.h"
#include "util/uActionListKeyConfigMgr.h"
#include "util/uLibDialogs.h"

using namespace Qt::Literals::StringLiterals;

// Set by the first TzelkMain constructed and cleared only by that same window's destructor.
TzelkMain* zelkMain = nullptr;

// What the widgets lend the service object, and the desktop's URL handler.
class TzelkMainUi final : public TzelkCommonUi {
public:
    // desktop_ gets the launcher from the options, which may be null.
    explicit TzelkMainUi(TzelkMain& main) : main_(main), desktop_(main.options_.Launcher) {}

    // Appends the image scaled to fit 16x16 with its aspect kept, so a 32x24 image becomes 16x12.
    // An unreadable file adds nothing and returns false.
    bool AddRankIcon(const QString& fileName) override {
        QImageReader reader(fileName);
        const QImage image = reader.read();
        if (image.isNull()) return false;
        main_.rankIcons_ << QIcon(QPixmap::fromImage(
            image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return true;
    }
    // At once, without waiting; a new file ends the one before.
    void PlayWave(const QString& fileName) override {
        // The player is made at the first sound and then kept. A factory that returns null leaves
        // wave_ empty, so the next call asks it again.
        if (!wave_)
            wave_ = main_.options_.SoundPlayer ? main_.options_.SoundPlayer()
                                               : std::make_unique<TzelkQtSoundPlayer>();
        if (wave_) (void)wave_->Play(fileName);
    }
    std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultText) override {
        // Counts as a modal box, so a close waits for it, but it does not hold off refreshes.
        const TzelkMain::DialogScope scope(main_, TzelkMain::DialogScope::Refresh::Allowed);
        QString text = defaultText;
        // A false result gives no text; otherwise text holds what was entered.
        if (!WideInputQueryEx(caption, prompt, text, 0, 0, &main_, true)) return std::nullopt;
        return text;
    }
    void Tell(const QString& text) override { main_.tell(text); }

private:
    TzelkMain& main_;
    std::unique_ptr<TzelkSoundPlayer> wave_;

public:
    // Through the window's launcher, as every other program it starts.
    DesktopUrlOpener desktop_;
};

// Does nothing until both the notifier and the settings exist, as after a start-up failure.
void TzelkMain::tell(const QString& text) {
    if (!notifyMgr_ || !setting_) return;
    // Told while the last one is on show (a relay program missing, then the
    // desktop that could not open the channel instead): both stay to read.
    // A text said again is there already, and the newest few stay, so that
    // a failing action repeated makes no longer text.
    constexpr qsizetype kToldKept = 5;
    const QTimer& shown = notifyMgr_->TimerNotifyTimeOut;
    // Joins only while the previous notification's timeout still runs and less than its interval
    // has passed. With a 5000 ms interval and a tell 2 s ago, the new text is appended; 6 s ago,
    // the list starts afresh.
    const bool joins = shown.isActive() && told_.isValid() && told_.elapsed() < shown.interval();
    if (!joins) toldTexts_.clear();
    if (!toldTexts_.contains(text)) toldTexts_ << text;
    // Keeps the newest five: with six texts the oldest one is dropped.
    if (toldTexts_.size() > kToldKept) toldTexts_.remove(0, toldTexts_.size() - kToldKept);
    told_.start();
    TzelkNotifyItem item;
    item.Title = setting_->NotifyTitle;
    item.Text = toldTexts_.join(u"\r\n"_s);
    item.Kind = nkError;
    notifyMgr_->Notify(item, true);
}

TzelkMain::TzelkMain(TzelkMainOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    setObjectName(u"zelkMain"_s);
    if (!zelkMain) zelkMain = this;
    ui_ = std::make_unique<TzelkMainUi>(*this);
    // ui_ must exist before this, since the default opener is its member and lives as long as the
    // window.
    if (!options_.Opener) options_.Opener = &ui_->desktop_;

    TimerInitialize.setInterval(500);
    TimerInitialize.setSingleShot(true);
    TimerRefresh.setInterval(600000);
    TimerReload.setInterval(1000);
    TimerFinish.setInterval(options_.FinishIntervalMs);
    TimerFinish.setSingleShot(true);
    // Polled while a close waits, so each stage is checked every 200 ms without a blocking loop.
    closePoll_.setInterval(200);
    connect(&TimerInitialize, &QTimer::timeout, this, [this] { TimerInitializeTimer(); });
    connect(&TimerRefresh, &QTimer::timeout, this, [this] { TimerRefreshTimer(); });
    connect(&TimerReload, &QTimer::timeout, this, [this] { TimerReloadTimer(); });
    connect(&TimerFinish, &QTimer::timeout, this, [this] { TimerFinishTimer(); });
    connect(&closePoll_, &QTimer::timeout, this, [this] { advanceClose(); });

    createWidgets();
    createActions();
    createYpLike();
    FormCreate();
    // After a start-up error no services are connected and no timers start; the caller reads
    // StartupError.
    if (startupError_.isEmpty()) {
        connectServices();
        LoadPlacement();
        TimerInitialize.start();
        TimerRefresh.start();
    }
}

TzelkMain::~TzelkMain() {
    // The reverse of creation; nothing of it is reported.
    try {
        adminCmd_.reset();  // raises its stop flag: a hung relay holds nothing up
        net_.reset();
        notifyMgr_.reset();
        // The globals are cleared only if they still point at this window's objects.
        if (zelkSetting == setting_.get()) zelkSetting = nullptr;
        setting_.reset();
        if (zelkCommon == common_.get()) zelkCommon = nullptr;
        common_.reset();
    } catch (...) {
    }
    if (zelkMain == this) zelkMain = nullptr;
}

void TzelkMain::createWidgets() {
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(u"PageControl"_s);
    // Each page gets a zero-margin layout holding its content; the web page starts empty.
    const auto sheet = [this](const QString& name, QWidget* content) {
        auto* page = new QWidget(PageControl);
        page->setObjectName(name);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        if (content) layout->addWidget(content);
        PageControl->addWidget(page);
        return page;
    };
    ListViewNow = new TzelkListView;
    ListViewNow->setObjectName(u"ListViewNow"_s);
    ListViewLog = new TzelkListView;
    ListViewLog->setObjectName(u"ListViewLog"_s);
    TabSheetNow = sheet(u"TabSheetNow"_s, ListViewNow);
    TabSheetLog = sheet(u"TabSheetLog"_s, ListViewLog);
    TabSheetYpLike = sheet(u"TabSheetYpLike"_s, nullptr);
    setCentralWidget(PageControl);
    resize(960, 600);
    connect(PageControl, &QStackedWidget::currentChanged, this, [this] { PageControlChange(); });

    for (TzelkListView* view : {ListViewNow, ListViewLog}) {
        // Both lists point at the same rankIcons_, so icons added later by AddRankIcon reach both.
        view->Model().RankIcons = &rankIcons_;
        view->Model().InfoTip = [this](const TzelkChItem& c) { return ListViewInfoTip(c); };
        // view is captured so the handler knows which list changed its selection.
        view->OnSelectItem = [this, view](int) { ListViewSelectItem(*view); };
        view->OnDoubleClick = [this] { ListViewDblClick(); };
        view->OnEnterKey = [this] { ListViewKeyPress(); };
        connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this](int column) { ListViewColumnClick(column); });
    }

    // Three panels: the countdown, the time of the last refresh, the URL.
    const int widths[3] = {24, 40, 50};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(u"StatusPanel%1"_s.arg(i));
        label->setTextFormat(Qt::PlainText);
        // Width is the larger of the fixed value and the sample text's width plus 8 pixels:
        // "00:00" for panel 1 and "00" otherwise.
        label->setMinimumWidth(std::max(
            widths[i], label->fontMetrics().horizontalAdvance(i == 1 ? u"00:00"_s : u"00"_s) + 8));
        if (i < 2) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Only the URL panel stretches.
        statusBar()->addPermanentWidget(label, i == 2 ? 1 : 0);
        StatusPanels[i] = label;
    }
    statusBar()->setSizeGripEnabled(true);
}

// Null for an unknown name, which Checked treats as unchecked.
QAction* TzelkMain::Action(const QString& name) const {
    return actions_.value(name);
}

bool TzelkMain::Checked(const QString& name) const {
    const QAction* a = Action(name);
    return a && a->isChecked();
}

void TzelkMain::FormCreate() {
    FCreating = true;
    // visited.txt sits in the folder of the given executable, or of the running one.
    history_ = std::make_unique<VisitedUrlStore>(
        QFileInfo(options_.ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath()
                                                 : options_.ProgramFile)
            .absolutePath() +
        u"/visited.txt"_s);

    TzelkCommonServices services;
    services.ProgramFile = options_.ProgramFile;
    services.Launcher = options_.Launcher;
    services.Opener = options_.Opener;
    services.History = history_.get();
    services.Ui = ui_.get();
    common_ = std::make_unique<TzelkCommon>(std::move(services), this);
    // The global is set before the error check, so it stays set after a start-up failure.
    if (!zelkCommon) zelkCommon = common_.get();
    if (!common_->StartupError().isEmpty()) {
        startupError_ = common_->StartupError();
        return;
    }
    // A stored theme that is no folder of its own counts as none.
    if (!ThemeNameUsable(common_->Theme)) common_->Theme.clear();

    // The default font is the application font at the time the settings ask for it.
    setting_ = std::make_unique<TzelkSetting>(common_->GetIniFileName(), [] {
        const QFont f = QApplication::font();
        return TzelkFont{f.family(), f.pointSize()};
    });
    if (!zelkSetting) zelkSetting = setting_.get();
    common_->SetSetting(setting_.get());

    TzelkNotifyHost host;
    host.Refreshing = [this] { return common_->Refreshing; };
    host.Closing = [this] { return common_->Closing; };
    host.Initialized = [this] { return common_->Initialized; };
    host.ExpandNotifyTemplate = [this](const TzelkChItem& c) {
        return common_->ExpandChannelTags(&c, common_->NotifyTemplate);
    };
    TzelkNotifyDevices devices =
        options_.NotifyDevices ? options_.NotifyDevices(*this) : CreateNotifyDevices(this, nullptr);
    devices.MainWindow = this;
    notifyMgr_ = std::make_unique<TzelkNotifyMgr>(*setting_, std::move(host), std::move(devices));

    TzelkNetOptions netOptions;
    netOptions.History = history_.get();
    netOptions.Clock = options_.Clock;
    pcraw_ = std::make_shared<TzelkPCRaw>(common_->GetProgramDir());
    netOptions.PCRaw = pcraw_;
    netOptions.Script = TzelkDMScriptFactory();
    // An engine is made when none was given, so runScript and the exit script always have one
    // after this.
    if (!options_.Scripts) options_.Scripts = std::make_shared<TzelkDMScript>();
    net_ = std::make_unique<TzelkNet>(*setting_, std::move(netOptions));

    // Success runs NetFinished, completion runs NetDone, and errors carry their text to NetError.
    net_->OnSuccess = [this](TzelkNet*) { NetFinished(); };
    net_->OnComplate = [this](TzelkNet*) { NetDone(); };
    net_->OnError = [this](TzelkNet*, const QString& text) { NetError(text); };
    net_->OnPrepare = [this](TzelkNet*) { return PrepareRefresh(); };
    notifyMgr_->OnNotifyBegin = [this](TzelkNotifyMgr*) { NotifyBegin(); };
    notifyMgr_->OnNotifyFinish = [this](TzelkNotifyMgr*) { NotifyFinish(); };

    ApplySettings();
}

void TzelkMain::ApplySettings() {
    // A column error is shown, but the remaining steps still run.
    if (const auto error = common_->InitColumns()) showError(*error);
    // The settings are reloaded before the notifier and engine apply them, since both read
    // setting_.
    setting_->Reload();
    notifyMgr_->ApplySettings();
    net_->Reload();
    ApplyPriorities();
    setFont(ToQFont(setting_->AllFont, QApplication::font()));
    {
        const QIcon icon(common_->GetIconsDir() + u"Main2.ico"_s);
        // The icon is applied only when the file yields at least one size.
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
            QApplication::setWindowIcon(icon);
            setWindowIcon(icon);
        }
    }
    FActiveListView = ListViewNow;
    BuildColumns(*ListViewNow);
    BuildColumns(*ListViewLog);
    LoadWindowSettings();
    BuildToolMenus();
    ApplyListViewStyle(*ListViewNow, *setting_);
    ApplyListViewStyle(*ListViewLog, *setting_);
    // Lists are filled after the columns are built and styled.
    FillListView(*ListViewNow, net_->ChList);
    FillListView(*ListViewLog, net_->ChListLog);
    // The sort marks only; the first sort follows the first refresh.
    ListViewNow->SortColumn = FindColumn(*ListViewNow, u"リスナー/リレー"_s);
    ListViewLog->SortColumn = FindColumn(*ListViewLog, u"取得時刻"_s);
    ListViewNow->ShowSortMark(ListViewNow->SortColumn, false);
    ListViewLog->ShowSortMark(ListViewLog->SortColumn, false);
    setWindowTitle(setting_->ApplicationTitle);
    QApplication::setApplicationDisplayName(QString());
}

void TzelkMain::ApplyPriorities() {
    // Zero leaves the priority alone, and so does a value NiceValueOf maps to nothing.
    if (setting_->ZELKProcess != 0)
        if (const auto nice = TzelkSetting::NiceValueOf(setting_->ZELKProcess))
            (void)setpriority(PRIO_PROCESS, 0, *nice);  // a refused raise is ignored
    if (setting_->ZELKThread != 0)
        if (const auto nice = TzelkSetting::NiceValueOf(setting_->ZELKThread))
            SetCurrentThreadNice(*nice);
}

void TzelkMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restores the placement at the first show only, once the window is on screen.
    if (!placementRestored_) {
        placementRestored_ = true;
        JvFormStorageRestorePlacement();
    }
}

void TzelkMain::JvFormStorageRestorePlacement() {
    if (FWindowMax) setWindowState(windowState() | Qt::WindowMaximized);
    // The first checked tab action found runs, so Now wins over Log and Log over YpLike.
    for (const char16_t* tab : {u"ActionTabNow", u"ActionTabLog", u"ActionTabYpLike"}) {
        QAction* a = Action(QString::fromUtf16(tab));
        if (a && a->isChecked()) {
            ActionTabExecute(a);
            break;
        }
    }
    // Themed, the bars show the band behind them; without the styles
    // library the menu captions lose the blanks that the themed look pads.
    const bool themed = VisualStylesActive();
    for (TXPToolBar* bar : {static_cast<TXPToolBar*>(ToolBarMain), ToolBarTab, ToolBarTool})
        bar->SetTransparent(themed);
    if (!themed && !UxThemeLoaded())
        for (QAction* top : ToolBarMain->actions())
            top->setText(top->text().trimmed());
    // FCreating is cleared before RestoreBands runs.
    FCreating = false;
    RestoreBands();
}

void TzelkMain::TimerInitializeTimer() {
    try {
        TimerInitialize.stop();
        StatusPanels[0]->setText(u"0"_s);
        StatusPanels[1]->clear();
        StatusPanels[2]->clear();
        Action(u"ActionSysVChangeMainMenu"_s)->setChecked(false);
        Action(u"ActionSysVChangeToolBar"_s)->setChecked(true);
        Action(u"ActionSysVChangeStatusBar"_s)->setChecked(statusBar()->isVisible());
        UpdateLiteCaptions();
        UpdateThemeCaption();
        ApplyBandStyles();
        ApplyBandStyles();
        // A relay program set but missing is told by the plays and commands
        // that need it, not at every start.
        (void)common_->PlayChannel(QString(), QString(), QString(), TzelkRelayMissing::Silent);
        if (Checked(u"ActionFileCanDMS"_s) && QFileInfo(setting_->EventOnCreate).isFile())
            runScript(setting_->EventOnCreate);
        Action(u"ActionMainRefresh"_s)->setEnabled(true);
        // With auto download the first refresh starts through the action, as if clicked.
        if (setting_->AutoDownLoad) Action(u"ActionMainRefresh"_s)->trigger();
        notifyMgr_->SetupTrayIcon();
        // Set last, so host.Initialized reports false until every step above has run; a thrown
        // exception leaves it false.
        common_->Initialized = true;
    } catch (const std::exception& e) {
        DebugLog::Caught(u"TimerInitializeTimer"_s, e);
    }
}

void TzelkMain::ShowAtStart() {
    show();
}

void TzelkMain::BringToFront() {
    if (notifyMgr_ && notifyMgr_->JvTrayIcon() && !notifyMgr_->JvTrayIcon()->ApplicationVisible())
        notifyMgr_->JvTrayIcon()->ShowApplication();
    if (isHidden()) show();
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

// Closing: the boxes go first, then hide at once and wait (as states, not
// loops) for the refresh and the exit script; the watchdog bounds it all.
void TzelkMain::closeEvent(QCloseEvent* event) {
    // The close() in finishClose arrives here and is the only close accepted.
    if (closeStage_ == CloseStage::Done) {
        event->accept();
        return;
    }
    // Every other close is refused; the window goes only through finishClose.
    event->ignore();
    // Any visible modal box is closed first. boxes is also true while a DialogScope is alive,
    // since its caller has not returned yet.
    const bool boxes = closeModalBoxes() || modalDepth_ > 0;
    // A close already under way only closes boxes again.
    if (closeStage_ != CloseStage::Open) return;
    if (!boxes) {
        beginClose();
        return;
    }
    // The boxes' callers must be back before the window goes, and what they
    // meant to do next must see that the program is closing.
    if (common_) common_->Closing = true;
    // The watchdog starts now, so a box that never returns still ends the program.
    TimerFinish.start();
    closeStage_ = CloseStage::WaitBoxes;
    closePoll_.start();
    // Queued, so the rejected dialogs unwind their callers before the stage is checked.
    QMetaObject::invokeMethod(this, &TzelkMain::advanceClose, Qt::QueuedConnection);
}

void TzelkMain::CloseUnattended() {
    unattended_ = true;
    // A close under way may still be inside its close event, where Qt
    // ignores another close(): only its boxes need to go.
    if (closeStage_ == CloseStage::Open)
        close();
    else
        closeModalBoxes();
}

bool TzelkMain::closeModalBoxes() {
    bool found = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Skips the main window itself, hidden windows and non-modal ones.
        if (w == this || !w->isVisible() || !w->isModal()) continue;
        found = true;
        // A dialog cannot refuse its reject; a close it could.
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }
    return found;
}

void TzelkMain::beginClose() {
    TimerInitialize.stop();
    SaveBands();
    if (common_) common_->Closing = true;
    // Not restarted when it already runs from WaitBoxes, so the watchdog counts from the first
    // close request.
    if (!TimerFinish.isActive()) TimerFinish.start();
    hide();
    // Notifications in progress are aborted once the window is hidden.
    if (notifyMgr_) notifyMgr_->Abort();
    closeStage_ = CloseStage::WaitRefresh;
    closePoll_.start();
    advanceClose();
}

bool TzelkMain::exitScriptWanted() const {
    // Needs an engine, the settings, the script action checked and an existing exit script file.
    return options_.Scripts && setting_ && Checked(u"ActionFileCanDMS"_s) &&
           QFileInfo(setting_->EventOnDestroy).isFile();
}

void TzelkMain::advanceClose() {
    // Example: with no refresh and no exit script, WaitRefresh breaks out to finishClose at once.
    // With a script, it waits for a running one, starts the exit script and polls until it stops.
    switch (closeStage_) {
        case CloseStage::Open:
        case CloseStage::Finishing:
        case CloseStage::Done:
            return;
        case CloseStage::WaitBoxes:
            // A box shown meanwhile goes too.
            if (closeModalBoxes() || modalDepth_ > 0) return;
            beginClose();
            return;
        case CloseStage::WaitRefresh:
            if (common_ && common_->Refreshing) return;
            if (!exitScriptWanted()) break;
            closeStage_ = CloseStage::WaitScriptIdle;
            [[fallthrough]];
        case CloseStage::WaitScriptIdle:
            // Scripts is non-null here because exitScriptWanted checked it.
            if (options_.Scripts->Running()) return;
            closeStage_ = CloseStage::WaitScript;
            runScript(setting_->EventOnDestroy);
            [[fallthrough]];
        case CloseStage::WaitScript:
            if (options_.Scripts->Running()) return;
            break;
    }
    finishClose();
}

void TzelkMain::finishClose() {
    // Once only: the watchdog may get here first, and a refresh that ends
    // while the box of a failed save is open comes after it.
    if (closeEnding()) return;
    // Finishing is set before FormClose, so a poll or the watchdog during its error box returns
    // early.
    closeStage_ = CloseStage::Finishing;
    closePoll_.stop();
    TimerFinish.stop();
    FormClose();
    // Done before close(), so closeEvent accepts this one.
    closeStage_ = CloseStage::Done;
    close();
    QCoreApplication::quit();
}

void TzelkMain::TimerFinishTimer() {
    // The watchdog: whatever still runs is left to the destructors.
    finishClose();
}

void TzelkMain::FormClose() {
    if (!setting_) return;
    const QString failed = saveCloseSettings();
    // ExitStatus is 0 only when every write succeeded.
    closeWritten_ = failed.isEmpty();
    // The hook runs before any error box, so a waiting process is not held up by the box.
    if (OnCloseWritten) OnCloseWritten();
    if (failed.isEmpty()) return;
    // An unattended close writes to standard error and the debug log instead of opening a box.
    if (unattended_)
        tellUnattended(failed);
    else
        showError(failed);
}

void TzelkMain::CommitData() {
    // A close that has reached its end has written them.
    if (closeEnding() || !setting_) return;
    SaveBands();
    if (const QString failed = saveCloseSettings(); !failed.isEmpty()) tellUnattended(failed);
}

QString TzelkMain::saveCloseSettings() {
    // All of them before OnCloseWritten lets a later start read them.
    QStringList failed;
    for (const QString& error :
         {SaveWindowSettings(), SavePlacement(), common_->SaveTheme().value_or(QString())})
        if (!error.isEmpty() && !failed.contains(error)) failed << error;
    return failed.join(u'\n');
}

void TzelkMain::tellUnattended(const QString& failed) {
    for (const QString& line : failed.split(u'\n'))
        std::fprintf(stderr, "zelk2: %s\n", line.toLocal8Bit().constData());
    DebugLog::Message(u"FormClose"_s, failed);
}

void TzelkMain::runScript(const QString& fileName) {
    // Whether it compiled is not asked: a broken script reports on its own
    // standard error, and nothing waits for the start-up script.
    if (!options_.Scripts) return;
    (void)options_.Scripts->Compile(fileName);
    (void)options_.Scripts->Start({});
}

TzelkMain::DialogScope::DialogScope(TzelkMain& main, Refresh refresh)
    : main_(main), holdsRefresh_(refresh == Refresh::Held) {
    // Every scope counts as modal; only a Held scope also counts toward DialogOpen.
    ++main_.modalDepth_;
    if (holdsRefresh_) ++main_.dialogDepth_;
}

TzelkMain::DialogScope::~DialogScope() {
    if (holdsRefresh_) --main_.dialogDepth_;
    // When the last box returns during WaitBoxes, the next close step is queued instead of waiting
    // for the poll.
    if (--main_.modalDepth_ == 0 && main_.closeStage_ == CloseStage::WaitBoxes)
        QMetaObject::invokeMethod(&main_, &TzelkMain::advanceClose, Qt::QueuedConnection);
}

void TzelkMain::showError(const QString& text) {
    const DialogScope scope(*this, DialogScope::Refresh::Allowed);
    // A ShowError from the options replaces the message box, under the same scope.
    if (options_.ShowError)
        options_.ShowError(text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

QString TzelkMain::dfmIniFileName() const {
    // GetProgramDir's text is joined directly, with no separator added.
    return common_->GetProgramDir() + u"dfm.ini"_s;
}

std::optional<QString> TzelkMain::inputBox(const QString& caption, const QString& prompt,
                                           const QString& text) {
    const DialogScope scope(*this, DialogScope::Refresh::Allowed);
    // An InputBox from the options replaces the UI helper's box; both return nullopt on cancel.
    if (options_.InputBox) return options_.InputBox(caption, prompt, text);
    return ui_->InputBox(caption, prompt, text);
}
