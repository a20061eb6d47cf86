// The player window's size and look: preset sizes, zoom, size steps, snapping
// to the work area, the title bar, the control bar and its rows, always on
// top, full screen, minimize-and-mute, the kept view style and the text row.
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>

#include "player/ufrmMain.h"
#include "player/ufrmMainGeometry.h"
#include "util/WideIniFiles.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The system commands that window-state changes stand for.
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_RESTORE = 0xF120;
// A move or size by the window manager counts as ended once the window has
// kept still this long: X11 tells no end of it.
constexpr int kSizeMoveSettleMs = 300;

// In these states the window manager sets the frame, so sizes are neither remembered nor
// corrected.
constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;

// Runs fn whenever the watched widget has been resized.
class ResizeWatcher : public QObject {
public:
    // Parenting the watcher to the watched widget ties its lifetime to that widget.
    ResizeWatcher(QObject* parent, std::function<void()> fn)
        : QObject(parent), fn_(std::move(fn)) {}

protected:
    // The event is not consumed, so the widget still handles its own resize.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) fn_();
        return false;
    }

private:
    std::function<void()> fn_;
};

// Left <= x <= left + width, and the same for y: the monitor's own test.
bool OnMonitor(const QRect& m, QPoint p) {
    // Unlike QRect::contains, this also counts the point one past the right and bottom edges as
    // inside.
    return m.x() <= p.x() && p.x() <= m.x() + m.width() && m.y() <= p.y() &&
           p.y() <= m.y() + m.height();
}

}  // namespace

// The full text is kept in the fullText property so it can be elided again after a resize and
// copied whole. The width passed to elidedText is at least 1.
void ShowElided(QLabel* label, const QString& text) {
    label->setProperty("fullText", text);
    label->setText(
        label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(label->width(), 1)));
}

// Every move and resize restarts the single-shot settle timer, so WMExitSizeMove runs once, 300 ms
// after the last of them. The rest wires the zoom, size, view, snap and copy actions, the two
// resize watchers and the screen changes.
void TtovanMain::bindView() {
    SizeMoveTimer = new QTimer(this);
    SizeMoveTimer->setObjectName(u"SizeMoveTimer"_s);
    SizeMoveTimer->setSingleShot(true);
    SizeMoveTimer->setInterval(kSizeMoveSettleMs);
    connect(SizeMoveTimer, &QTimer::timeout, this, &TtovanMain::WMExitSizeMove);

    const auto on = [this](const char* name, auto handler) {
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] {
            if (!State.PlayerClosing) handler();
        });
    };
    const std::pair<const char*, int> zooms[] = {
        {"ActionStretch50", 50}, {"ActionStretch100", 100}, {"ActionStretch200", 200}};
    for (const auto& [name, p] : zooms)
        on(name, [this, p = p] { StretchTo(p); });
    on("ActionStretchManual", [this] { ActionStretchManualExecute(); });
    on("ActionStretch10Up", [this] { StretchBy(10); });
    on("ActionStretch10Down", [this] { StretchBy(-10); });
    const std::pair<const char*, QSize> sizes[] = {{"ActionSize160x120", {160, 120}},
                                                   {"ActionSize320x240", {320, 240}},
                                                   {"ActionSize480x360", {480, 360}},
                                                   {"ActionSize640x480", {640, 480}},
                                                   {"ActionSize800x600", {800, 600}}};
    for (const auto& [name, s] : sizes)
        on(name, [this, s = s] { SetVideoSize(s.width(), s.height()); });
    // The video area is the window height less the control bar.
    const auto video = [this] { return QSize(width(), height() - GetControlBarHeight()); };
    on("ActionSizeUp", [this, video] {
        const QSize s = SizeStepUp(video());
        SetVideoSize(s.width(), s.height());
    });
    on("ActionSizeDown", [this, video] {
        const QSize s = SizeStepDown(video());
        SetVideoSize(s.width(), s.height());
    });
    on("ActionVisualTopMost", [this] { ActionVisualTopMostExecute(); });
    on("ActionVisualShowTitleBar", [this] { ActionVisualShowTitleBarExecute(); });
    on("ActionVisualShowScText", [this] { ActionVisualShowScTextExecute(); });
    on("ActionVisualShowSeekBar", [this] { ActionVisualShowSeekBarExecute(); });
    on("ActionVisualShowControlBar", [this] { ActionVisualShowControlBarExecute(); });
    on("ActionVisualFullScreen", [this] { ActionVisualFullScreenExecute(); });
    on("ActionVisualMinimizeAndMute", [this] { ActionVisualMinimizeAndMuteExecute(); });
    on("ActionVisualKeep", [this] { ActionVisualKeepExecute(); });
    on("ActionVisualKeepDefault", [this] { ActionVisualKeepDefaultExecute(); });
    on("ActionConfigSnapWindow", [this] { ActionConfigSnapWindowExecute(); });
    const char* snaps[] = {"ActionConfigSnapWindowNormal", "ActionConfigSnapWindowAlwaysLeftTop",
                           "ActionConfigSnapWindowAlwaysRightTop",
                           "ActionConfigSnapWindowAlwaysLeftBottom",
                           "ActionConfigSnapWindowAlwaysRightBottom"};
    // The index into snaps becomes FSnapWindowType, so the order of the names fixes types 0 to 4.
    // The type changes only when the action is ticked, but SnapWindow runs either way.
    for (int type = 0; type < 5; ++type)
        on(snaps[type], [this, type, name = snaps[type]] {
            if (Action(QString::fromLatin1(name))->isChecked()) FSnapWindowType = type;
            SnapWindow();
        });
    on("ActionCopyScText", [this] { ActionCopyScTextExecute(); });

    PanelControl->installEventFilter(new ResizeWatcher(PanelControl, [this] {
        if (!State.PlayerClosing) PanelControlResize();
    }));
    // The labels beside the status line change its width as well as the window does.
    LabelPlayStatus->installEventFilter(new ResizeWatcher(LabelPlayStatus, [this] {
        ShowElided(LabelPlayStatus, LabelPlayStatus->property("fullText").toString());
    }));
    // A screen being added or removed, or a change of primary screen, recomputes the frame
    // metrics.
    const auto settingChange = [this] {
        if (!State.PlayerClosing) ApplicationEventsSettingChange();
    };
    connect(qApp, &QGuiApplication::screenAdded, this, settingChange);
    connect(qApp, &QGuiApplication::screenRemoved, this, settingChange);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, settingChange);
}

QRect TtovanMain::FrameRect() const {
    return WindowFrameRect(this);
}

// Counts one row always, plus one each for a visible text row and a visible seek bar. Example:
// FLineHeight 20 with only the seek bar shown gives 40.
int TtovanMain::GetControlBarContentHeight() const {
    int rows = 1;
    if (!PanelScText->isHidden()) ++rows;
    if (!SeekBar->isHidden()) ++rows;
    return rows * FLineHeight;
}

int TtovanMain::GetControlBarHeight() const {
    // showRow keeps this value current through setFixedHeight, which sets the minimum height.
    return PanelControl->isHidden() ? 0 : PanelControl->minimumHeight();
}

// Frame size less client size gives the decoration, and the control bar's content height is added,
// so the two fields hold everything around the video that SizingRect must leave out of the ratio.
// Example: frame 660x520, client 640x490 and bar 40 give 20 and 70.
void TtovanMain::UpdateFrameMetrics() {
    const QRect frame = FrameRect();
    FFrameWidth = frame.width() - width();
    FFrameHeight =
        frame.height() - height() + (PanelControl->isHidden() ? 0 : GetControlBarContentHeight());
}

// Marks the resize as made by the program and starts the settle timer, so WMExitSizeMove skips the
// aspect correction for it.
void TtovanMain::SetClientSize(int W, int H) {
    programSizing_ = true;
    SizeMoveTimer->start();
    resize(CapClientSize(W, H));
}

// Does nothing in full screen. The video size goes through CapClientSize before the bar height is
// added, and again inside SetClientSize.
void TtovanMain::SetVideoSize(int w, int h) {
    if (FFullScreenMode) return;
    const QSize s = CapClientSize(w, h);
    SetClientSize(s.width(), s.height() + GetControlBarHeight());
    SnapWindow();
}

// p is a percentage of the source image size. A negative value is ignored. Without media, only
// snapping happens.
void TtovanMain::StretchTo(qint64 p) {
    if (FFullScreenMode || p < 0) return;
    if (const auto media = wmp->currentMedia()) {
        const QSize s = ZoomSize(p, QSize(media->imageSourceWidth, media->imageSourceHeight));
        SetClientSize(s.width(), s.height() + GetControlBarHeight());
    }
    SnapWindow();
}

void TtovanMain::StretchBy(int delta) {
    if (FFullScreenMode || delta == 0) return;
    const auto media = wmp->currentMedia();
    if (!media) return;
    // ZoomStep works out a new percentage from the shown and source widths. An empty result leaves
    // the size alone.
    if (const auto p = ZoomStep(wmp->GetVideoSize().width(), media->imageSourceWidth, delta))
        StretchTo(*p);
}

void TtovanMain::ActionStretchManualExecute() {
    const auto answer = InputQuery(u"拡大"_s, u"拡大率を入力してください"_s, {});
    // A cancelled or empty answer does nothing. Non-numeric input such as "abc" falls back to 100.
    if (!answer || answer->isEmpty()) return;
    bool ok = false;
    qint64 p = answer->trimmed().toLongLong(&ok);
    if (!ok) p = 100;
    StretchTo(p);  // a negative percentage does nothing
}

// Takes the screen holding most of the frame, or else the window's own screen. With no screen at
// all the invalid QRect leaves SnapWindow's position as it is.
QRect TtovanMain::WorkArea() const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> rects;
    for (const QScreen* s : screens)
        rects << s->geometry();
    const int at = ScreenWithMostOf(FrameRect(), rects);
    const QScreen* s = at >= 0 ? screens[at] : screen();
    return s ? s->availableGeometry() : QRect();
}

void TtovanMain::SnapWindow() {
    // A nested call returns at once while a snap is in progress. The window moves only when the
    // snapped point differs from the current one.
    if (FSnapping) return;
    FSnapping = true;
    if (FSnapWindow) {
        const QRect frame = FrameRect();
        const QRect area = WorkArea();
        const QPoint p =
            area.isValid() ? SnapPosition(frame, area, FSnapWindowType) : frame.topLeft();
        if (p != frame.topLeft()) move(p);
    }
    FSnapping = false;
}

QRect TtovanMain::WMSizing(const QRect& rect, Qt::Edges edges) {
    // Applies only to the active window with keep-aspect on. The ratio is the source image's, or
    // 4:3 when none is known. The frame extras are passed so that the ratio applies to the video
    // area alone.
    if (!isActiveWindow() || !FKeepAspectRatio) return rect;
    FAspectWidth = 4;
    FAspectHeight = 3;
    if (const auto media = wmp->currentMedia();
        media && media->imageSourceWidth > 0 && media->imageSourceHeight > 0) {
        FAspectWidth = media->imageSourceWidth;
        FAspectHeight = media->imageSourceHeight;
    }
    return SizingRect(rect, edges, QSize(FAspectWidth, FAspectHeight),
                      QSize(FFrameWidth, FFrameHeight));
}

void TtovanMain::WMExitSizeMove() {
    if (State.PlayerClosing) return;
    UpdateFrameMetrics();
    const QRect frame = FrameRect();
    // A size made by the program only clears its flag. In a normal window, a size change from the
    // last settled frame counts as the user's: its dragged edges are inferred and the aspect
    // correction is applied.
    if (programSizing_) {
        programSizing_ = false;
    } else if (!(windowState() & kNotNormal) && settledFrame_.isValid() &&
               frame.size() != settledFrame_.size()) {
        const QRect r = WMSizing(frame, SizedEdges(settledFrame_, frame));
        if (r != frame) {
            // The client area keeps its place inside the frame.
            programSizing_ = true;
            SizeMoveTimer->start();
            // Each client edge moves by the same amount as the matching frame edge. Example: a
            // frame right edge moved 12 px left moves the client's right edge 12 px left.
            setGeometry(geometry().adjusted(r.left() - frame.left(), r.top() - frame.top(),
                                            r.right() - frame.right(),
                                            r.bottom() - frame.bottom()));
            return;
        }
    }
    // A maximized or full-screen frame is no start of a sizing by the user.
    if (!(windowState() & kNotNormal)) settledFrame_ = frame;
    RememberBounds();
}

void TtovanMain::RememberBounds() {
    // Height excludes the control bar, so showing or hiding rows does not change the remembered
    // video size.
    if ((windowState() & kNotNormal) || FFullScreenMode || viewSwitching_) return;
    FWinLeft = x();
    FWinTop = y();
    FWinWidth = width();
    FWinHeight = height() - GetControlBarHeight();
}

void TtovanMain::TntFormResize() {
    if (State.PlayerClosing) return;
    RememberBounds();
    endLostFullScreen();
    requestCaption();
}

// confirmFullScreen runs before the endLostFullScreen call inside TntFormResize, so the resize
// that completes entering full screen is recorded as its size rather than taken as leaving it.
void TtovanMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (State.PlayerClosing) return;
    confirmFullScreen();
    TntFormResize();
    if (isVisible()) SizeMoveTimer->start();
}

void TtovanMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!State.PlayerClosing && isVisible()) SizeMoveTimer->start();
}

void TtovanMain::confirmFullScreen() {
    // Records a size only once the window manager reports full screen and the window fills its
    // screen. Until then endLostFullScreen ignores changes.
    if (!FFullScreenMode || fullScreenConfirmed_ || !(windowState() & Qt::WindowFullScreen) ||
        !screen() || size() != screen()->geometry().size())
        return;
    fullScreenConfirmed_ = true;
    fullScreenSize_ = size();
}

void TtovanMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (State.PlayerClosing) return;
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        ApplicationEventsSettingChange();
    if (event->type() != QEvent::WindowStateChange) return;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = windowState();
    // Minimize and restore transitions are passed on as the command values WMSysCommand compares.
    if (!(old & Qt::WindowMinimized) && (now & Qt::WindowMinimized))
        WMSysCommand(SC_MINIMIZE);
    else if ((old & Qt::WindowMinimized) && !(now & Qt::WindowMinimized))
        WMSysCommand(SC_RESTORE);
    endLostFullScreen();
}

void TtovanMain::endLostFullScreen() {
    // Once the window manager has shown the window full screen, a resize or
    // the loss of the state (its own key, another display) ends it; the
    // resizes of entering it do not.
    QAction* fs = Action(u"ActionVisualFullScreen"_s);
    const Qt::WindowStates state = windowState();
    if (!fs->isChecked() || !FFullScreenMode || !fullScreenConfirmed_ || viewSwitching_ ||
        (state & Qt::WindowMinimized))
        return;
    if ((state & Qt::WindowFullScreen) && size() == fullScreenSize_) return;
    // Unticking first makes ActionVisualFullScreenExecute see a difference from FFullScreenMode,
    // so it leaves full screen.
    fs->setChecked(false);
    ActionVisualFullScreenExecute();
}

void TtovanMain::WMSysCommand(unsigned command) {
    // The window has its own task-bar entry; the application's minimize event
    // is bound to nothing.
    if ((command & 0xFFF0) == SC_RESTORE) ApplicationEventsRestore();
}

// Restores the mute tick saved when minimize-and-mute began, and applies it to the engine.
void TtovanMain::giveMuteBack() {
    QAction* mute = Action(u"ActionSoundMute"_s);
    mute->setChecked(FMuteBeforeMinimize);
    wmp->settings().setMute(mute->isChecked());
    UpdateVolumeLabel();
}

void TtovanMain::ApplicationEventsRestore() {
    QAction* a = Action(u"ActionVisualMinimizeAndMute"_s);
    // Restoring the window ends minimize-and-mute only if it is ticked.
    if (!a->isChecked()) return;
    a->setChecked(false);
    giveMuteBack();
}

void TtovanMain::ApplicationEventsSettingChange() {
    UpdateFrameMetrics();
}

void TtovanMain::PanelControlResize() {
    ShowElided(LabelText, LabelText->property("fullText").toString());
    PanelControl->update();
}

void TtovanMain::setStaysOnTop(bool on) {
    // Does nothing when the flag already matches, which avoids hiding and re-showing the window.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    // A change of flags hides a top-level window; it comes back where it was.
    const bool visible = isVisible();
    const QRect g = geometry();
    const Qt::WindowStates state = windowState();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (!visible) return;
    setGeometry(g);
    setWindowState(state);
    show();
}

void TtovanMain::ActionVisualTopMostExecute() {
    setStaysOnTop(Action(u"ActionVisualTopMost"_s)->isChecked());
}

void TtovanMain::ActionVisualShowTitleBarExecute() {
    // On X11 the frame lies outside the client area, so the video area keeps
    // its size without help; the window grows or shrinks around it.
    programSizing_ = true;
    SizeMoveTimer->start();
    SetWindowCaptionVisible(this, Action(u"ActionVisualShowTitleBar"_s)->isChecked());
    UpdateFrameMetrics();
    SnapWindow();
}

void TtovanMain::changeClientHeight(int delta) {
    // While full screen is switched or the window is maximized the window
    // manager owns the size; the rows share what there is.
    if (viewSwitching_ || (windowState() & kNotNormal) || delta == 0) return;
    SetClientSize(width(), height() + delta);
}

// The panel's fixed height follows its rows. The window grows or shrinks by one line only when the
// control bar is shown and the row actually changed, so the video keeps its size. Example: showing
// the seek bar with FLineHeight 20 adds 20 px.
void TtovanMain::showRow(QWidget* row, bool visible) {
    const bool was = !row->isHidden();
    row->setVisible(visible);
    PanelControl->setFixedHeight(GetControlBarContentHeight());
    if (Action(u"ActionVisualShowControlBar"_s)->isChecked() && was != visible)
        changeClientHeight(visible ? FLineHeight : -FLineHeight);
    UpdateFrameMetrics();
    SnapWindow();
}

void TtovanMain::ActionVisualShowScTextExecute() {
    showRow(PanelScText, Action(u"ActionVisualShowScText"_s)->isChecked());
}

void TtovanMain::ActionVisualShowSeekBarExecute() {
    showRow(SeekBar, Action(u"ActionVisualShowSeekBar"_s)->isChecked());
}

void TtovanMain::ActionVisualShowControlBarExecute() {
    const bool tick = Action(u"ActionVisualShowControlBar"_s)->isChecked();
    const bool was = !PanelControl->isHidden();
    PanelControl->setVisible(tick);
    if (was != tick) {
        // The whole panel height is added or removed, not one line.
        const int h = PanelControl->minimumHeight();
        changeClientHeight(tick ? h : -h);
    }
    UpdateFrameMetrics();
    SnapWindow();
}

void TtovanMain::ActionConfigSnapWindowExecute() {
    // Snapping while the user drags the window is the window manager's.
    FSnapWindow = Action(u"ActionConfigSnapWindow"_s)->isChecked();
    SnapWindow();
}

void TtovanMain::ActionVisualFullScreenExecute() {
    QAction* fs = Action(u"ActionVisualFullScreen"_s);
    // The action is disabled while switching. viewSwitching_ keeps RememberBounds,
    // endLostFullScreen and changeClientHeight from reacting to the resizes in between, and
    // programSizing_ keeps WMExitSizeMove from correcting them.
    if (fs->isChecked() == FFullScreenMode) return;  // nothing to switch
    fs->setEnabled(false);
    viewSwitching_ = true;
    programSizing_ = true;
    if (fs->isChecked())
        enterFullScreen();
    else
        leaveFullScreen();
    viewSwitching_ = false;
    confirmFullScreen();
    SizeMoveTimer->start();
    fs->setEnabled(true);
}

void TtovanMain::enterFullScreen() {
    // The minimized bit is dropped so that leaving full screen never restores into a minimized
    // window. A maximized window saves its normal geometry instead.
    FSavedWindowState = windowState() & ~Qt::WindowMinimized;
    fullScreenNormal_ = (windowState() & Qt::WindowMaximized) ? normalGeometry() : geometry();
    QAction* snap = Action(u"ActionConfigSnapWindow"_s);
    QAction* title = Action(u"ActionVisualShowTitleBar"_s);
    QAction* control = Action(u"ActionVisualShowControlBar"_s);
    FSavedSnapWindow = snap->isChecked();
    snap->setChecked(false);
    ActionConfigSnapWindowExecute();
    FSavedTitleBar = title->isChecked();
    title->setChecked(false);
    if (FSavedTitleBar) ActionVisualShowTitleBarExecute();
    FSavedControlBar = control->isChecked();
    control->setChecked(false);
    if (FSavedControlBar) ActionVisualShowControlBarExecute();
    title->setEnabled(false);
    control->setEnabled(false);
    FSavedCursorPos = QCursor::pos();
    const QRect monitor = screen() ? screen()->geometry() : QRect();
    // The cursor is moved only when it lies on this window's screen, and only then is it marked as
    // parked.
    if (OnMonitor(monitor, FSavedCursorPos)) {
        // Straight down to the monitor's last row, out of the picture.
        QCursor::setPos(FSavedCursorPos.x(), monitor.y() + monitor.height() - 1);
        FCursorMoveCount = 0;
        FCursorParked = true;
    }
    SetWindowSizeFrameVisible(this, false);
    // The window manager's full-screen state in place of a maximized window.
    setWindowState(Qt::WindowFullScreen);
    FFullScreenMode = true;
    // Left unconfirmed until confirmFullScreen sees the window fill its screen.
    fullScreenConfirmed_ = false;
    UpdateFrameMetrics();
}

void TtovanMain::leaveFullScreen() {
    QAction* snap = Action(u"ActionConfigSnapWindow"_s);
    QAction* title = Action(u"ActionVisualShowTitleBar"_s);
    QAction* control = Action(u"ActionVisualShowControlBar"_s);
    // Restores the frame, then the bars through their handlers, then the saved geometry and
    // maximized state. Snapping comes back last, so it acts on the final frame.
    SetWindowSizeFrameVisible(this, true);
    setWindowState(Qt::WindowNoState);
    title->setEnabled(true);
    control->setEnabled(true);
    control->setChecked(FSavedControlBar);
    if (FSavedControlBar) ActionVisualShowControlBarExecute();
    title->setChecked(FSavedTitleBar);
    if (FSavedTitleBar) ActionVisualShowTitleBarExecute();
    // The window comes back as it was: the window manager's own memory of it
    // may hold a size from the middle of entering.
    if (fullScreenNormal_.isValid()) setGeometry(fullScreenNormal_);
    if (FSavedWindowState & Qt::WindowMaximized) setWindowState(Qt::WindowMaximized);
    snap->setChecked(FSavedSnapWindow);
    ActionConfigSnapWindowExecute();
    FFullScreenMode = false;
    fullScreenConfirmed_ = false;
    UpdateFrameMetrics();
    const QPoint cursor = QCursor::pos();
    const QRect monitor = screen() ? screen()->geometry() : QRect();
    // The cursor goes to the window centre only when it is outside the frame and on this screen.
    if (!FrameRect().contains(cursor) && OnMonitor(monitor, cursor)) {
        FCursorParked = false;
        QCursor::setPos(mapToGlobal(QPoint(width() / 2, height() / 2)));
    }
}

void TtovanMain::restoreParkedCursor() {
    // Puts the cursor back at the position saved on entering full screen, but only while full
    // screen is ticked and the cursor is on this screen.
    if (!Action(u"ActionVisualFullScreen"_s)->isChecked() || !screen()) return;
    if (OnMonitor(screen()->geometry(), QCursor::pos())) QCursor::setPos(FSavedCursorPos);
}

void TtovanMain::ActionVisualMinimizeAndMuteExecute() {
    // The player has no full-screen mode of its own to switch off.
    if (Action(u"ActionVisualMinimizeAndMute"_s)->isChecked()) {
        setWindowState(windowState() | Qt::WindowMinimized);
        // The mute state is saved before mute is forced, so giveMuteBack can restore it.
        FMuteBeforeMinimize = wmp->settings().mute();
        wmp->settings().setMute(true);
        UpdateVolumeLabel();
        return;
    }
    // Switched off by its own command: the mute of before comes back too.
    giveMuteBack();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TtovanMain::ActionVisualKeepExecute() {
    // Writes VisualKeep and the seven view ticks to the Style section, then saves the file.
    FVisualKeep = true;
    TWideMemIniFile ini(GetSettingsFileName());
    ini.WriteBool(u"Style"_s, u"VisualKeep"_s, true);
    const std::pair<const char*, const char*> keys[] = {
        {"VisualKeepTopMost", "ActionVisualTopMost"},
        {"VisualKeepTitleBar", "ActionVisualShowTitleBar"},
        {"VisualKeepControlBar", "ActionVisualShowControlBar"},
        {"VisualKeepSeekBar", "ActionVisualShowSeekBar"},
        {"VisualKeepScText", "ActionVisualShowScText"},
        {"VisualKeepFullScreen", "ActionVisualFullScreen"},
        {"VisualKeepMinimizeAndMute", "ActionVisualMinimizeAndMute"},
    };
    for (const auto& [key, action] : keys)
        ini.WriteBool(u"Style"_s, QString::fromLatin1(key),
                      Action(QString::fromLatin1(action))->isChecked());
    SaveSettingsFile(ini);
}

void TtovanMain::ActionVisualKeepDefaultExecute() {
    // Only the VisualKeep flag is written; the per-view keys are left as they are.
    FVisualKeep = false;
    TWideMemIniFile ini(GetSettingsFileName());
    ini.WriteBool(u"Style"_s, u"VisualKeep"_s, false);
    SaveSettingsFile(ini);
}

void TtovanMain::applyKeptStyle() {
    if (!FVisualKeep) return;
    // Always on top came with the window's creation.
    Action(u"ActionVisualTopMost"_s)->setChecked(FVisualKeepTopMost);
    const struct {
        const char* Name;
        bool Kept;
        // RunWhen says when the handler runs: the title and control bar handlers run only when
        // kept hidden, and the text row and seek bar handlers only when kept shown.
        bool RunWhen;
        void (TtovanMain::*Handler)();
    } rows[] = {
        {"ActionVisualShowTitleBar", FVisualKeepTitleBar, false,
         &TtovanMain::ActionVisualShowTitleBarExecute},
        {"ActionVisualShowScText", FVisualKeepScText, true,
         &TtovanMain::ActionVisualShowScTextExecute},
        {"ActionVisualShowSeekBar", FVisualKeepSeekBar, true,
         &TtovanMain::ActionVisualShowSeekBarExecute},
        {"ActionVisualShowControlBar", FVisualKeepControlBar, false,
         &TtovanMain::ActionVisualShowControlBarExecute},
    };
    for (const auto& r : rows) {
        Action(QString::fromLatin1(r.Name))->setChecked(r.Kept);
        if (r.Kept == r.RunWhen) (this->*r.Handler)();
    }
}

void TtovanMain::wmpScriptCommand(const QString& Type, const QString& Param) {
    // Only TEXT commands are handled, and all line breaks become spaces.
    if (State.PlayerClosing || Type != u"TEXT"_s) return;
    QString text = Param;
    // The engine ends subtitle lines with LF alone.
    text.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ');
    ShowElided(LabelText, text.trimmed());
    QAction* show = Action(u"ActionVisualShowScText"_s);
    // The text row is shown automatically only once. With the kept style on, that one chance is
    // used up without showing it.
    if (FScTextAutoShown || show->isChecked()) return;
    FScTextAutoShown = true;
    if (FVisualKeep) return;
    show->setChecked(true);
    ActionVisualShowScTextExecute();
}

void TtovanMain::ActionCopyScTextExecute() {
    // Copies the full text rather than the elided one shown.
    QGuiApplication::clipboard()->setText(LabelText->property("fullText").toString().trimmed());
}
