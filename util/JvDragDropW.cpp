/*
 * Routes drops on one widget: an event filter on the target inspects every drag enter, drag move
 * and drop, extracts local file paths (or text when there are none) through RouteDroppedData, and
 * accepts only what a handler will take. SetDropTarget detaches from the old widget, giving back
 * its acceptDrops setting, before attaching to the new one, and the destructor detaches too.
 */
#include "util/JvDragDropW.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QtDebug>

#include <exception>

TDroppedData RouteDroppedData(const QMimeData* Data) {
    TDroppedData d;
    if (!Data) return d;
    if (Data->hasUrls()) {
        for (const QUrl& url : Data->urls()) {
            if (url.isLocalFile()) d.Files << url.toLocalFile();
        }
    }
    // Text counts only when no local file came along, so a drop carrying both reaches the file
    // handler alone.
    if (d.Files.isEmpty() && Data->hasText()) {
        d.Text = Data->text();
        d.HasText = true;
    }
    return d;
}

TJvDragDropW::TJvDragDropW(QObject* Owner) : QObject(Owner) {
    if (Owner && Owner->isWidgetType()) SetDropTarget(static_cast<QWidget*>(Owner));
}

TJvDragDropW::~TJvDragDropW() {
    Detach();
}

void TJvDragDropW::SetAcceptDrag(bool Value) {
    acceptDrag_ = Value;
}

void TJvDragDropW::SetDropTarget(QWidget* Value) {
    if (Value == target_) return;
    Detach();
    target_ = Value;
    Attach();
}

void TJvDragDropW::Attach() {
    if (!target_) return;
    // Kept so that Detach can give the widget back its own setting.
    targetAcceptedDrops_ = target_->acceptDrops();
    target_->setAcceptDrops(true);
    target_->installEventFilter(this);
}

void TJvDragDropW::Detach() {
    // A destroyed target has already cleared the pointer.
    if (!target_) return;
    target_->removeEventFilter(this);
    target_->setAcceptDrops(targetAcceptedDrops_);
    target_ = nullptr;
}

bool TJvDragDropW::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    if (Watched != target_ ||
        (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
        return QObject::eventFilter(Watched, Event);

    auto* drop = static_cast<QDropEvent*>(Event);
    const TDroppedData data = RouteDroppedData(drop->mimeData());
    const bool files = !data.Files.isEmpty() && acceptDrag_;
    const bool text = data.Files.isEmpty() && data.HasText && OnDropText;
    // Returning false leaves the event to the target's own handling.
    if (!files && !text) return false;

    drop->acceptProposedAction();
    // Drag enter and move are only accepted, so the cursor shows that a drop is possible; handlers
    // run on the drop itself.
    if (type != QEvent::Drop) return true;
    const QPoint pos = drop->position().toPoint();
    // No exception may leave an event handler.
    try {
        if (files && OnDrop) OnDrop(this, pos, data.Files);
        if (text) OnDropText(this, pos, data.Text);
    } catch (const std::exception& e) {
        qWarning("drop handler failed: %s", e.what());
    } catch (...) {
        qWarning("drop handler failed");
    }
    return true;
}
