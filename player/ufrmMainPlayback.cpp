// Playback commands, volume, the player's events, the automatic re-play and
// the status row: status line, rotating items, position and seek bar.
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <cmath>

#include "player/ufrmMain.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs fn on a left click of the watched widget.
class ClickFilter : public QObject {
public:
    // Parenting the filter to the watched widget ties its lifetime to that widget, so the filter
    // created in bindPlayback is deleted along with the label it watches.
    ClickFilter(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}

protected:
    // The callback fires on the release of the left button and on no other event. Returning false
    // lets the event still reach the widget.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            fn_();
        return false;
    }

private:
    std::function<void()> fn_;
};

}  // namespace

// Builds mm:ss and adds an hh: prefix only from one hour up; a negative count reads as zero.
// Example: 65 gives 01:05 and 3725 gives 01:02:05. Hours are not wrapped, because rightJustified
// does not truncate, so 360000 gives 100:00:00.
QString FormatPlayTime(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    const QString ms = two(seconds / 60 % 60) + u':' + two(seconds % 60);
    return seconds >= 3600 ? two(seconds / 3600) + u':' + ms : ms;
}

// Scans the eight texts in a circle from start and returns the first index whose text is not
// empty, or 0 when every text is empty. Example: with start 6 and only texts 0 and 2 filled, it
// tries 6, then 7, then 0, and returns 0.
int NextStatusItem(const std::array<QString, 8>& texts, int start) {
    for (int i = 0; i < 8; ++i) {
        const int at = (start + i) % 8;
        if (!texts[size_t(at)].isEmpty()) return at;
    }
    return 0;
}

// Wires the playback, mode, volume and balance actions, a click on the volume label, the seek bar
// and three timers, and installs the player's event callbacks. Each action handler and each
// callback returns early once State.PlayerClosing is set.
void TtovanMain::bindPlayback() {
    // Connects the named action's triggered signal to handler and drops the trigger while the
    // player is closing.
    const auto on = [this](const char* name, auto handler) {
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] {
            if (!State.PlayerClosing) handler();
        });
    };
    auto& c = wmp->controls();
    // Pauses while playing. Otherwise, before playing, freshRePlay zeroes the retry count and
    // stops a pending retry, so a play started by the user begins a new re-play series instead of
    // going on with a half-spent one.
    on("ActionPlayStartOrPause", [this, &c] {
        if (wmp->playState() == wmppsPlaying) {
            if (c.isAvailable(u"Pause"_s)) c.pause();
        } else if (c.isAvailable(u"Play"_s)) {
            freshRePlay();
            c.play();
        }
    });
    // Next and Previous are ignored whenever a relay host, port or channel id is set.
    const auto relay = [this] {
        return !State.RelayHost.isEmpty() || !State.RelayPort.isEmpty() ||
               !State.RelayChannelId.isEmpty();
    };
    on("ActionPlayNext", [&c, relay] {
        if (!relay() && c.isAvailable(u"Next"_s)) c.next();
    });
    on("ActionPlayBack", [&c, relay] {
        if (!relay() && c.isAvailable(u"Previous"_s)) c.previous();
    });
    on("ActionPlayFastForward", [&c] {
        if (c.isAvailable(u"CurrentPosition"_s)) c.setCurrentPosition(c.currentPosition() + 5);
    });
    on("ActionPlayRewind", [&c] {
        if (c.isAvailable(u"CurrentPosition"_s)) c.setCurrentPosition(c.currentPosition() - 5);
    });
    // Loop and shuffle share one handler, which picks the mode string from the action name.
    for (const char* name : {"ActionPlayModeLoop", "ActionPlayModeShuffle"})
        on(name, [this, name] {
            QAction* a = Action(QString::fromLatin1(name));
            const QString mode =
                std::string_view(name) == "ActionPlayModeLoop" ? u"loop"_s : u"shuffle"_s;
            auto& s = wmp->settings();
            // Without setMode the tick is taken back, so the menu never shows a mode the engine
            // cannot apply.
            if (!s.isAvailable(u"setMode"_s)) {
                a->setChecked(false);
                return;
            }
            s.setMode(mode, a->isChecked());
            // The mode is read back so that the tick shows what the engine actually accepted.
            if (s.isAvailable(u"getMode"_s)) a->setChecked(s.getMode(mode));
        });
    // The modifiers are read at the moment of the trigger, so Shift and Ctrl apply to shortcuts
    // and menu picks alike.
    on("ActionSoundUp", [this] { SoundStep(true, QGuiApplication::queryKeyboardModifiers()); });
    on("ActionSoundDown", [this] { SoundStep(false, QGuiApplication::queryKeyboardModifiers()); });
    on("ActionSoundMute", [this] {
        wmp->settings().setMute(Action(u"ActionSoundMute"_s)->isChecked());
        UpdateVolumeLabel();
    });
    const std::pair<const char*, int> balances[] = {{"ActionSoundBalanceCenter", 0},
                                                    {"ActionSoundBalanceLeft", -100},
                                                    {"ActionSoundBalanceRight", 100}};
    for (const auto& [name, value] : balances)
        on(name, [this, value = value] { wmp->settings().setBalance(value); });

    // A click on the label triggers the checkable mute action, which flips its tick and then runs
    // its handler, the same as a pick from the menu.
    LabelVol->installEventFilter(new ClickFilter(LabelVol, [this] {
        if (!State.PlayerClosing) Action(u"ActionSoundMute"_s)->trigger();
    }));
    // In this code the bar's range and value are set only through setSeekBarQuiet, so valueChanged
    // reaches SeekBarChange only when the user moves the bar.
    connect(SeekBar, &QScrollBar::valueChanged, this, &TtovanMain::SeekBarChange);
    connect(TimerStatus, &QTimer::timeout, this, &TtovanMain::TimerStatusTimer);
    connect(TimerBuffering, &QTimer::timeout, this, &TtovanMain::TimerBufferingTimer);
    connect(TimerRetry, &QTimer::timeout, this, &TtovanMain::TimerRetryTimer);

    // Each state change refreshes the actions. A buffering state starts the buffering status
    // timer, and any other state short of playing stops it. Reaching playing ends the re-play
    // series: the retry timer stops, the count and the status rotation reset, and a channel status
    // that had no data is refreshed.
    wmp->OnPlayStateChange = [this](int state) {
        if (State.PlayerClosing) return;
        UpdatePlayActions();
        if (state != wmppsPlaying) {
            if (state == wmppsBuffering)
                TimerBuffering->start();
            else
                TimerBuffering->stop();
            return;
        }
        TimerRetry->stop();
        FRetryCount = 0;
        FStatusIndex = 0;
        TimerBuffering->stop();
        if (FShowChStatus && FChStatus->FNoData)
            FChStatus->Refresh(State.Relay(), State.AdminCmdPortInc);
    };
    // Arms a retry only while auto re-play is on and attempts remain. Example: with
    // FMaxAutoRePlayCount 3 and FRetryCount 3, nothing is scheduled.
    wmp->OnMediaError = [this] {
        if (State.PlayerClosing) return;
        if (FAutoRePlay && FRetryCount < FMaxAutoRePlayCount) TimerRetry->start();
        UpdatePlayActions();
    };
    wmp->OnNoSoundOutput = [this] {
        if (!State.PlayerClosing) ShowNotice(u"音声を出力できないため、音声なしで再生します"_s);
    };
    // What is refused for what it is gives the same when asked again.
    wmp->OnRefused = [this] {
        // endRePlay stops the timer but keeps the count, so the attempts already spent still count
        // toward the limit.
        if (!State.PlayerClosing) endRePlay();
    };
    wmp->OnStatusChange = [this] {
        if (State.PlayerClosing) return;
        ShowPlayerStatus(wmp->playState() == wmppsPlaying ? wmp->GetPlayInfoText() : wmp->status());
    };
    wmp->OnBuffering = [this](bool start) {
        if (State.PlayerClosing) return;
        if (start)
            TimerBuffering->start();
        else
            TimerBuffering->stop();
        // The status line is left alone while a gesture is being drawn.
        if (!FGestureDrawing) ShowPlayerStatus(wmp->status());
    };
    // A duration that cannot be parsed, or that is zero, negative or NaN, becomes 0. That leaves
    // FDurationText empty, and SeekBarChange then does no seeking. Example: 125.4 s gives a bar
    // range of 0-126 and the text 02:05.
    wmp->OnMediaChange = [this] {
        if (State.PlayerClosing) return;
        UpdatePlayActions();
        if (const auto media = wmp->currentMedia()) {
            bool ok = false;
            double duration = media->getItemInfo(u"duration"_s).toDouble(&ok);
            if (!ok || !(duration > 0)) duration = 0;
            setSeekBarQuiet(0, int(std::ceil(duration)),
                            int(std::ceil(wmp->controls().currentPosition())));
            const qint64 d = qint64(std::floor(duration));
            FDurationText = d ? FormatPlayTime(d) : QString();
        }
        // Mute is applied again from both actions on each media change and each item change.
        applyMute();
    };
    wmp->OnCurrentItemChange = [this] {
        if (State.PlayerClosing) return;
        UpdatePlayActions();
        applyMute();
    };
}

// The engine is muted when either minimize-and-mute or mute is ticked.
void TtovanMain::applyMute() {
    wmp->settings().setMute(Action(u"ActionVisualMinimizeAndMute"_s)->isChecked() ||
                            Action(u"ActionSoundMute"_s)->isChecked());
}

// The blocker holds back valueChanged for this scope. Neither the clamping done by setRange nor
// the call to setValue can therefore reach SeekBarChange and seek the player.
void TtovanMain::setSeekBarQuiet(int min, int max, int pos) {
    const QSignalBlocker quiet(SeekBar);
    SeekBar->setRange(min, max);
    SeekBar->setValue(pos);
}

void TtovanMain::UpdatePlayActions() {
    const auto& c = wmp->controls();
    const auto can = [&c](const char* name) { return c.isAvailable(QString::fromLatin1(name)); };
    Action(u"ActionPlayStartOrPause"_s)->setEnabled(can("Play") || can("Pause"));
    // A re-play waiting for its next attempt is stopped as well.
    Action(u"ActionPlayStop"_s)->setEnabled(can("Stop") || TimerRetry->isActive());
    Action(u"ActionPlayNext"_s)->setEnabled(can("Next"));
    Action(u"ActionPlayBack"_s)->setEnabled(can("Previous"));
    Action(u"ActionPlayRewind"_s)->setEnabled(can("CurrentPosition"));
    Action(u"ActionPlayFastForward"_s)->setEnabled(can("CurrentPosition"));
}

// Refreshes the actions just before the popup opens, so the menu reflects what the engine offers
// at that moment.
void TtovanMain::MainPopupMenuPopup() {
    UpdatePlayActions();
}

void TtovanMain::UpdateVolumeLabel() {
    if (State.PlayerClosing) return;
    LabelVol->setText(wmp->settings().mute() ? u"---"_s
                                             : QString::number(wmp->settings().volume()));
}

// Shift picks the small step and, failing that, Ctrl picks the middle step. With neither key held,
// FDefaultVolumeDelta 0 picks small, 2 picks large and any other value middle. Any step also
// clears mute. Example: volume 97 plus a step of 5 is clamped to 100.
void TtovanMain::SoundStep(bool up, Qt::KeyboardModifiers modifiers) {
    if (State.PlayerClosing) return;
    int step = FVolumeMiddleChange;
    if (modifiers & Qt::ShiftModifier)
        step = FVolumeSmallChange;
    else if (modifiers & Qt::ControlModifier)
        step = FVolumeMiddleChange;
    else if (FDefaultVolumeDelta == 0)
        step = FVolumeSmallChange;
    else if (FDefaultVolumeDelta == 2)
        step = FVolumeLargeChange;
    auto& s = wmp->settings();
    // The engine takes up to 130; the player keeps to 0-100.
    s.setVolume(std::clamp(s.volume() + (up ? step : -step), 0, 100));
    Action(u"ActionSoundMute"_s)->setChecked(false);
    s.setMute(false);
    UpdateVolumeLabel();
}

// Seeks only when a duration is known, that is, when FDurationText is not empty, and when the
// engine offers CurrentPosition.
void TtovanMain::SeekBarChange() {
    if (State.PlayerClosing) return;
    if (!FDurationText.isEmpty() && wmp->controls().isAvailable(u"CurrentPosition"_s))
        wmp->controls().setCurrentPosition(SeekBar->value());
}

// The label text is compared first, so the label and the bar are rewritten only when the position
// string changes. The bar is shown automatically the first time a duration is known while the
// application is active and the window is normal. After that FSeekBarAutoShown blocks it from
// being shown automatically again, even if the user hides it.
void TtovanMain::UpdatePosition() {
    auto& c = wmp->controls();
    QString text = u" "_s + c.currentPositionString();
    if (!FDurationText.isEmpty()) text += u" / "_s + FDurationText;
    if (LabelDuration->text() != text) {
        LabelDuration->setText(text);
        setSeekBarQuiet(SeekBar->minimum(), SeekBar->maximum(),
                        int(std::ceil(c.currentPosition())));
    }
    QAction* show = Action(u"ActionVisualShowSeekBar"_s);
    const bool normal =
        !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && normal &&
        !FDurationText.isEmpty() && !FSeekBarAutoShown && !show->isChecked()) {
        FSeekBarAutoShown = true;
        // Shown by the player itself: no command to echo.
        if (!FVisualKeep) {
            show->setChecked(true);
            ActionVisualShowSeekBarExecute();
        }
    }
}

std::array<TtovanMain::TStatusItem, 8> TtovanMain::StatusItems() const {
    std::array<TStatusItem, 8> items;
    const bool playing = wmp->playState() == wmppsPlaying;
    items[0].Text = playing ? wmp->GetPlayInfoText() : wmp->status();
    if (!playing) return items;
    if (const auto media = wmp->currentMedia()) {
        const QString names[] = {u"Title"_s, u"Author"_s, u"Copyright"_s};
        for (int i = 0; i < 3; ++i) {
            const QString v = media->getItemInfo(names[i]).trimmed();
            if (v != State.RelayChannelId) items[size_t(i + 1)].Text = v;
        }
    }
    if (FShowChStatus && !FChStatus->FNoData) {
        items[4].Text = FChStatus->GetDesc();
        items[5] = {FChStatus->GetPlaying().FValue, FChStatus->GetPlaying().GetChanged()};
        items[6] = {FChStatus->FComment.FValue, FChStatus->FComment.GetChanged()};
        items[7].Text = FChStatus->GetListenersText();
    }
    return items;
}

// Shows the next non-empty item from FStatusIndex and stores the index after it. Example: with
// FStatusIndex 2, item 2 empty and item 3 filled, item 3 is shown with its prefix and FStatusIndex
// becomes 4. Item 0 gets neither prefix nor hot colour.
void TtovanMain::RotateStatusLine() {
    const auto items = StatusItems();
    std::array<QString, 8> texts;
    for (size_t i = 0; i < 8; ++i)
        texts[i] = items[i].Text;
    const int at = NextStatusItem(texts, FStatusIndex);
    FStatusIndex = (at + 1) % 8;
    if (at == 0) {
        ShowStatus(texts[0]);
        return;
    }
    const QString line = State.StatusItemPrefixes.value(at) + texts[size_t(at)];
    if (items[size_t(at)].Hot)
        ShowStatusColor(line, FTextHotColor);
    else
        ShowStatus(line);
}

// Pushes the menu ticks to the engine on each status tick, writing a mode only when it differs.
void TtovanMain::SyncPlayModes() {
    if (State.PlayerClosing) return;
    auto& s = wmp->settings();
    const std::pair<const char*, QString> modes[] = {{"ActionPlayModeLoop", u"loop"_s},
                                                     {"ActionPlayModeShuffle", u"shuffle"_s}};
    for (const auto& [name, mode] : modes) {
        const bool tick = Action(QString::fromLatin1(name))->isChecked();
        if (s.getMode(mode) != tick) s.setMode(mode, tick);
    }
}

// Position, modes and caption update on every tick. FStatusTick runs 1 to 5 and then resets, so
// the status line rotates on every fifth tick.
void TtovanMain::TimerStatusTimer() {
    if (State.PlayerClosing) return;
    UpdatePosition();
    if (++FStatusTick > 4) {
        FStatusTick = 0;
        RotateStatusLine();
    }
    SyncPlayModes();
    UpdateCaption();
}

void TtovanMain::TimerBufferingTimer() {
    if (State.PlayerClosing || FGestureDrawing) return;
    ShowPlayerStatus(wmp->status());
}

// Once a retry fires, the timer is set to FRetryNextMs, so only the first wait uses the interval
// the timer already had.
void TtovanMain::TimerRetryTimer() {
    if (State.PlayerClosing) return;
    TimerRetry->stop();
    TimerRetry->setInterval(FRetryNextMs);
    // An attempt still opening is neither started again nor counted, and the
    // series stays armed: an attempt may end short of playing without a media
    // error, and a later tick takes that up.
    if (wmp->playState() == wmppsBuffering) {
        if (FAutoRePlay) TimerRetry->start();
        return;
    }
    if (wmp->controls().isAvailable(u"Play"_s)) wmp->controls().play();
    // Refused at once: OnRefused has ended the series.
    if (wmp->refused()) return;
    // FRetryCount counts attempts that did not reach playing. Example: with a maximum of 3, the
    // timer is rearmed after the first and second failures, and the third failure ends the series.
    if (wmp->playState() != wmppsPlaying && FAutoRePlay) {
        if (++FRetryCount < FMaxAutoRePlayCount) TimerRetry->start();
    }
    UpdatePlayActions();
}

void TtovanMain::endRePlay() {
    TimerRetry->stop();
    UpdatePlayActions();
}

// Zeroing the count before endRePlay gives the next failure a full set of attempts.
void TtovanMain::freshRePlay() {
    FRetryCount = 0;
    endRePlay();
}
