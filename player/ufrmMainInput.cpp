// The player's input: dragging, the wheel, clicks and double clicks on the
// video, right-button gestures with their feedback, the context menus, the
// deferred command steps and the echo of every command on the status line.
#include <QActionGroup>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "player/uApplication.h"
#include "player/ufrmMain.h"
#include "util/uActionListKeyConfigMgr.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The 20th move over the video brings a parked cursor back.
constexpr int kCursorMovesToUnpark = 19;

// The window's own events and those its panels and labels pass up to it, the
// seek bar's wheel, and the video widget's double clicks and context menus.
class TInputFilter : public QObject {
public:
    // Parented to the window, so the filter is deleted with it.
    explicit TInputFilter(TtovanMain* w) : QObject(w), w_(w) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type type = e->type();
        // Every event on the video widget goes to ApplicationEventsMessage, which takes only left
        // double clicks on the video window and lets the rest through.
        if (o == w_->wmp->VideoWidget()) {
            // The menu of a right click comes at the release, once a gesture had its chance.
            if (type == QEvent::ContextMenu) return true;
            return w_->ApplicationEventsMessage(o, e);
        }
        // The wheel from the window and from the seek bar both go to the volume; returning true
        // keeps the seek bar from acting on it.
        if (type == QEvent::Wheel) {
            w_->FormMouseWheel(*static_cast<QWheelEvent*>(e));
            return true;
        }
        // Past this point only the window's own events count; the seek bar's other events pass on
        // untouched.
        if (o != w_) return false;
        switch (type) {
            case QEvent::MouseButtonPress:
            // A double click starts a window drag the same way a single press does.
            case QEvent::MouseButtonDblClick: {
                const auto* me = static_cast<QMouseEvent*>(e);
                w_->TntFormMouseDown(me->button(), me->position().toPoint());
                break;
            }
            case QEvent::MouseMove: {
                const auto* me = static_cast<QMouseEvent*>(e);
                // Hovering without a button is ignored; only a held button drags the window.
                if (me->buttons() != Qt::NoButton) w_->TntFormMouseMove(me->position().toPoint());
                break;
            }
            case QEvent::MouseButtonRelease:
                w_->TntFormMouseUp();
                break;
            case QEvent::KeyRelease: {
                const auto* ke = static_cast<QKeyEvent*>(e);
                // Auto-repeats are skipped, so holding the menu key opens the menu once.
                if (!ke->isAutoRepeat()) w_->TntFormKeyUp(ke->key());
                break;
            }
            case QEvent::ContextMenu:
                // The menu key opens the menu at its release.
                return static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard;
            default:
                break;
        }
        return false;
    }

private:
    TtovanMain* w_;
};

// Doubling each ampersand shows a track title as written instead of turning a letter into a
// shortcut.
QString MenuItemText(QString s) {
    s.replace(u"&"_s, u"&&"_s);
    return s;
}

}  // namespace

QList<TMediaTrack> ParseTrackList(const QString& json) {
    QList<TMediaTrack> tracks;
    // JSON that fails to parse or is not an array yields an empty list.
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        TMediaTrack t;
        t.Type = o.value(u"type").toString();
        t.Id = o.value(u"id").toInt();
        // Entries without a positive id, or of any type other than video, audio or sub, are
        // skipped.
        if (t.Id <= 0 || (t.Type != u"video" && t.Type != u"audio" && t.Type != u"sub")) continue;
        QStringList parts;
        parts << o.value(u"title").toString();
        if (const QString lang = o.value(u"lang").toString(); !lang.isEmpty())
            parts << u'[' + lang + u']';
        parts << o.value(u"codec").toString();
        const int w = o.value(u"demux-w").toInt(), h = o.value(u"demux-h").toInt();
        if (w > 0 && h > 0) parts << u"%1x%2"_s.arg(w).arg(h);
        if (const int ch = o.value(u"demux-channel-count").toInt(); ch > 0)
            parts << u"%1ch"_s.arg(ch);
        // Fields that came back empty are dropped so they leave no double spaces. For id 2 with no
        // title, lang jpn, codec aac and 2 channels, the text is "#2 [jpn] aac 2ch".
        parts.removeAll(QString());
        t.Text =
            u'#' + QString::number(t.Id) + (parts.isEmpty() ? QString() : u' ' + parts.join(u' '));
        t.Selected = o.value(u"selected").toBool();
        tracks << t;
    }
    return tracks;
}

void TtovanMain::bindInput() {
    // The one filter watches the window, the seek bar and the video widget, and its pointer is
    // kept in inputFilter_.
    auto* filter = new TInputFilter(this);
    inputFilter_ = filter;
    installEventFilter(filter);
    SeekBar->installEventFilter(filter);
    wmp->VideoWidget()->installEventFilter(filter);
    wmp->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
        wmpMouseDown(b, m, p);
    };
    wmp->OnMouseMove = [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, QPoint p) {
        wmpMouseMove(b, m, p);
    };
    wmp->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
        wmpMouseUp(b, m, p);
    };
    wmp->OnClick = [this](Qt::MouseButton b) { wmpClick(b); };
    wmp->OnDoubleClick = [this] { wmpDoubleClick(); };
    connect(Action(u"ActionShowContextMenu"_s), &QAction::triggered, this, [this] {
        if (!State.PlayerClosing) ActionShowContextMenuExecute();
    });
    connect(Action(u"ActionShowWmpMenu"_s), &QAction::triggered, this, [this] {
        if (!State.PlayerClosing) ActionShowWmpMenuExecute();
    });
}

void TtovanMain::TntFormMouseDown(Qt::MouseButton Button, QPoint Point) {
    if (!State.PlayerClosing) WindowDragStart(Button, Point.x(), Point.y());
}

void TtovanMain::TntFormMouseMove(QPoint Point) {
    if (!State.PlayerClosing) WindowDragMove(this, false, Point.x(), Point.y());
}

void TtovanMain::TntFormMouseUp() {
    if (!State.PlayerClosing) WindowDragEnd();
}

void TtovanMain::FormMouseWheel(const QWheelEvent& Event) {
    if (State.PlayerClosing) return;
    // A touchpad's start and end of scrolling are no turn of the wheel.
    if (Event.phase() == Qt::ScrollBegin || Event.phase() == Qt::ScrollEnd) return;
    // With FMouseWheel off, the wheel acts only while the cursor is within the window frame; the
    // bounds are inclusive, so the pixel just past the right and bottom edges still counts.
    if (!FMouseWheel) {
        const QPoint c = QCursor::pos();
        const QRect r = frameGeometry();
        if (c.x() < r.left() || c.x() > r.left() + r.width() || c.y() < r.top() ||
            c.y() > r.top() + r.height())
            return;
    }
    // Qt turns the wheel with Alt held into a horizontal one.
    const QPoint d = Event.angleDelta();
    // The vertical delta decides the direction, and the horizontal one only when the vertical is
    // 0; both 0 counts as down.
    const bool up = (d.y() ? d.y() : d.x()) > 0;
    // This only echoes the command on the status line; SoundStep changes the volume.
    ActionListExecute(Action(up ? u"ActionSoundUp"_s : u"ActionSoundDown"_s));
    SoundStep(up, Event.modifiers());
}

void TtovanMain::TntFormKeyUp(int Key) {
    if (!State.PlayerClosing && Key == Qt::Key_Menu) Action(u"ActionShowContextMenu"_s)->trigger();
}

void TtovanMain::wmpMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint Point) {
    if (State.PlayerClosing) return;
    // The video moves the window only while FDragMove is set.
    if (Button == Qt::LeftButton && FDragMove) WindowDragStart(Button, Point.x(), Point.y());
    if (Button == Qt::RightButton) {
        FGestureText.clear();
        // Clearing the shown text makes the first move of a new gesture count as a change.
        JvMouseGesture.Start(Point);
    }
}

void TtovanMain::wmpMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers, QPoint Point) {
    if (State.PlayerClosing) return;
    if ((Buttons & Qt::LeftButton) && FDragMove) WindowDragMove(this, false, Point.x(), Point.y());
    if (Buttons & Qt::RightButton) JvMouseGesture.AddPoint(Point);
    if (JvMouseGesture.Recording()) {
        // The status line is redrawn only when the gesture's text changes.
        if (JvMouseGesture.Text() != FGestureText) {
            FGestureText = JvMouseGesture.Text();
            ShowGestureStatus();
        }
        // Released outside the video, or another button joined.
        if (Buttons != Qt::RightButton) {
            // The flag makes JvMouseGestureMouseGestureCustomInterpretation drop the gesture that
            // endGesture hands over, so an aborted gesture runs no command.
            FGestureCancelling = true;
            endGesture();
            FGestureCancelling = false;
        }
    }
    // Moves are counted only while the cursor is parked in full screen; the pre-increment brings
    // the cursor back to its saved position on the 20th move and restarts the count.
    if (FFullScreenMode && FCursorParked && ++FCursorMoveCount > kCursorMovesToUnpark) {
        FCursorMoveCount = 0;
        FCursorParked = false;
        QCursor::setPos(FSavedCursorPos);
    }
}

void TtovanMain::wmpMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint) {
    // FInVideoMouseUp guards against a second call arriving while one is still running.
    if (State.PlayerClosing || FInVideoMouseUp) return;
    FInVideoMouseUp = true;
    if (Button == Qt::LeftButton && FDragMove) WindowDragEnd();
    if (Button == Qt::RightButton) {
        endGesture();
        // A plain right click opens the menu.
        if (FCommandStep == 0) {
            FCommandStep = 1;
            TimerCommand->start();
        }
    }
    FInVideoMouseUp = false;
}

void TtovanMain::endGesture() {
    const QString gesture = JvMouseGesture.End();
    // Clearing FGestureDrawing marks the status line as no longer showing gesture feedback.
    FGestureDrawing = false;
    if (!gesture.isEmpty()) JvMouseGestureMouseGestureCustomInterpretation(gesture);
}

void TtovanMain::wmpClick(Qt::MouseButton Button) {
    if (!State.PlayerClosing && Button == Qt::MiddleButton && FMiddleClickMinimizeAndMute)
        Action(u"ActionVisualMinimizeAndMute"_s)->trigger();
}

void TtovanMain::wmpDoubleClick() {
    if (!State.PlayerClosing && FDClickFullScreen) Action(u"ActionVisualFullScreen"_s)->trigger();
}

bool TtovanMain::ApplicationEventsMessage(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::MouseButtonDblClick ||
        static_cast<QMouseEvent*>(Event)->button() != Qt::LeftButton)
        return false;
    QWidget* video = wmp->GetVideoWindow();
    // Only double clicks on the video window itself are taken; other widgets keep theirs.
    if (!video || Watched != video) return false;
    // Taken in any case, so the video never toggles full screen on its own.
    if (!State.PlayerClosing && FDClickFullScreen) Action(u"ActionVisualFullScreen"_s)->trigger();
    return true;
}

void TtovanMain::JvMouseGestureMouseGestureCustomInterpretation(const QString& Gesture) {
    // A gesture never runs inside the mouse event: it is stored and run when TimerCommand fires.
    if (State.PlayerClosing || Gesture.isEmpty() || FGestureCancelling) return;
    FPendingGesture = Gesture;
    FCommandStep = 2;
    TimerCommand->start();
}

void TtovanMain::ShowGestureStatus() {
    if (State.PlayerClosing || !JvMouseGesture.Recording()) return;
    // Diagonals are stripped before both the lookup and the arrows, and a matching command's
    // action text is added in brackets.
    const QString stripped = GestureStripDiagonals(FGestureText);
    QString shown = GestureToArrows(stripped);
    if (const TExCmdItem* item = ActionListKeyConfigMgr->GestureCmdList.FindByCommand(stripped);
        item && item->Action)
        shown += u'[' + item->Action->text() + u']';
    FGestureDrawing = true;
    setStatusLabel(shown, FTextColor);
}

void TtovanMain::TimerCommandTimer() {
    // Stopping first means each start gives exactly one run of a step.
    TimerCommand->stop();
    if (State.PlayerClosing) return;
    switch (FCommandStep) {
        case 1:
            // The menu stays closed if a gesture was recorded after the click was scheduled.
            if (FPendingGesture.isEmpty()) MainPopupMenu->popup(QCursor::pos());
            break;
        case 2:
            if (!FPendingGesture.isEmpty()) {
                // The command comes from GestureCommand when one is set, otherwise from the key
                // configuration's gesture list; any error text DeliverGuarded passes back is shown
                // in a message box under the app title.
                DeliverGuarded(
                    [this] {
                        return GestureCommand
                                   ? GestureCommand(FPendingGesture)
                                   : ActionListKeyConfigMgr->GestureCmdList.ExecuteCommand(
                                         FPendingGesture);
                    },
                    [this](const QString& text) { ShowExceptionMessage(this, FAppTitle, text); });
                // Clearing the pending gesture lets a later plain right click open the menu.
                FPendingGesture.clear();
            }
            break;
        case 3:
            UpdateCaption();
            break;
        default:
            break;
    }
    // A step the command asked for meanwhile is dropped; the caption catches up each second.
    FCommandStep = 0;
}

void TtovanMain::ActionShowContextMenuExecute() {
    // A widget still holding the mouse is released first, so the menu gets the mouse input.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    // Opened at the window's top-left corner, not at the cursor.
    MainPopupMenu->popup(mapToGlobal(QPoint(0, 0)));
}

void TtovanMain::ActionShowWmpMenuExecute() {
    // The previous menu is scheduled for deletion, and the menu is rebuilt each time from the
    // current track list.
    if (WmpMenu) WmpMenu->deleteLater();
    WmpMenu = new QMenu(this);
    WmpMenu->setObjectName(u"WmpMenu"_s);
    const QList<TMediaTrack> tracks = ParseTrackList(wmp->EngineProperty(u"track-list"_s));
    struct Kind {
        const char16_t* Type;
        const char16_t* Caption;
        const char16_t* Property;
        bool CanBeOff;
    };
    // Each kind names the engine property its items set; video has no item for turning it off.
    const Kind kinds[] = {{u"video", u"映像(&V)", u"vid", false},
                          {u"audio", u"音声(&A)", u"aid", true},
                          {u"sub", u"字幕(&S)", u"sid", true}};
    for (const Kind& k : kinds) {
        QMenu* menu = WmpMenu->addMenu(QString::fromUtf16(k.Caption));
        auto* group = new QActionGroup(menu);
        const QString property = QString::fromUtf16(k.Property);
        const auto add = [&](const QString& text, const QString& value, bool selected) {
            QAction* a = menu->addAction(text);
            a->setCheckable(true);
            a->setChecked(selected);
            group->addAction(a);
            // Property and value are captured by copy, so each item sets its own track id.
            connect(a, &QAction::triggered, this, [this, property, value] {
                if (!State.PlayerClosing) wmp->SetEngineProperty(property, value);
            });
        };
        bool any = false, selected = false;
        for (const TMediaTrack& t : tracks) {
            if (t.Type != QString::fromUtf16(k.Type)) continue;
            any = true;
            selected = selected || t.Selected;
        }
        // The off item sets "no" and is checked when no track of the kind is selected; it appears
        // only when tracks of the kind exist.
        if (k.CanBeOff && any) add(u"なし(&N)"_s, u"no"_s, !selected);
        for (const TMediaTrack& t : tracks)
            if (t.Type == QString::fromUtf16(k.Type))
                add(MenuItemText(t.Text), QString::number(t.Id), t.Selected);
        // A kind without tracks leaves its submenu disabled.
        menu->setEnabled(any);
    }
    WmpMenu->popup(QCursor::pos());
}

void TtovanMain::ActionListExecute(QAction* Action) {
    if (State.PlayerClosing || !Action) return;
    // The echo reads "コマンド: category - text", adding the on or off text from State.OnOffTexts
    // (index 1 when checked, 0 when not) for checkable actions.
    QString text =
        u"コマンド: "_s + Action->property("category").toString() + u" - "_s + Action->text();
    if (Action->isCheckable())
        text += u" - "_s + State.OnOffTexts.value(Action->isChecked() ? 1 : 0);
    ShowStatus(text);
}
