/*
 * Keeps each band's geometry in a BandLayout and each band's widgets in a map keyed by band ID,
 * joined through the band's ID. Changes made through the bar end in Relayout, which sets the
 * layout's width, asks it for every band's places and moves each band's clip widget and child
 * there. Children are reparented into a clip widget, and the bar filters their events so that
 * showing, hiding or resizing a child updates its band. The mouse drags bands by their grippers,
 * reports chevron clicks and maximizes a band on a double click. BeginUpdate and EndUpdate hold
 * Relayout back until the outermost EndUpdate.
 */
#include "browser/GikoCoolBar.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

TGikoCoolBar::TGikoCoolBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMouseTracking(true);
}

int TGikoCoolBar::InsertBand(BandInfo info) {
    // The owner's handler sees the info by reference before any field is read, so what it changes
    // is what gets inserted.
    if (OnInsertBand) OnInsertBand(this, info);
    Band band;
    if (info.Mask & BandInfo::mID) {
        band.ID = info.ID;
    } else {
        // Without mID the ID counts up from the Band's default until no slot holds it, so a
        // default already taken becomes the next free value.
        while (slots_.count(band.ID))
            ++band.ID;
    }
    if (info.Mask & BandInfo::mStyle) band.Style = info.Style;
    if (info.Mask & BandInfo::mChildSize) {
        band.MinWidth = info.MinWidth;
        band.MinHeight = info.MinHeight;
    }
    if (info.Mask & BandInfo::mSize) band.Width = info.Width;
    if (info.Mask & BandInfo::mIdealSize) band.IdealWidth = info.IdealWidth;
    Slot slot;
    // A band without a child still gets a slot, with a null clip, which Relayout skips.
    if ((info.Mask & BandInfo::mChild) && info.Child) {
        slot.clip = new QWidget(this);
        slot.child = info.Child;
        slot.child->setParent(slot.clip);
        slot.child->installEventFilter(this);
        band.Visible = !slot.child->isHidden();
        slot.clip->show();
    }
    // The return value below is the last position because Add puts the band at the end.
    slots_[band.ID] = slot;
    layout_.Add(band);
    Relayout();
    return layout_.Count() - 1;
}

void TGikoCoolBar::SetBandInfo(int position, BandInfo info) {
    // Out-of-range positions return before OnBandInfo is called; mID and mChild are never applied
    // here.
    if (position < 0 || position >= layout_.Count()) return;
    if (OnBandInfo) OnBandInfo(this, info);
    Band& band = layout_.At(position);
    if (info.Mask & BandInfo::mStyle) band.Style = info.Style;
    if (info.Mask & BandInfo::mChildSize) {
        band.MinWidth = info.MinWidth;
        band.MinHeight = info.MinHeight;
    }
    if (info.Mask & BandInfo::mIdealSize) band.IdealWidth = info.IdealWidth;
    if (info.Mask & BandInfo::mSize) layout_.SetWidth(position, info.Width);
    Relayout();
}

TGikoCoolBar::BandInfo TGikoCoolBar::GetBandInfo(int position) const {
    BandInfo info;
    // Out of range the mask stays 0 and every field keeps its default.
    if (position < 0 || position >= layout_.Count()) return info;
    const Band& band = layout_.At(position);
    info.Mask = BandInfo::mStyle | BandInfo::mChild | BandInfo::mChildSize | BandInfo::mSize |
                BandInfo::mID | BandInfo::mIdealSize;
    info.Style = band.Style;
    info.Child = BandChild(position);
    info.MinWidth = band.MinWidth;
    info.MinHeight = band.MinHeight;
    info.Width = band.Width;
    info.ID = band.ID;
    info.IdealWidth = band.IdealWidth;
    return info;
}

int TGikoCoolBar::PositionOfChild(const QWidget* child) const {
    // Without this check a null child would match the first band that has no child, since
    // BandChild returns null for it.
    if (!child) return -1;
    // Searching from the end means that, if one child sat in two bands, the later band is
    // reported.
    for (int i = layout_.Count() - 1; i >= 0; --i)
        if (BandChild(i) == child) return i;
    return -1;
}

QWidget* TGikoCoolBar::BandChild(int position) const {
    if (position < 0 || position >= layout_.Count()) return nullptr;
    const auto it = slots_.find(layout_.At(position).ID);
    return it == slots_.end() ? nullptr : it->second.child;
}

void TGikoCoolBar::EndUpdate() {
    // Only the outermost EndUpdate lays out: Begin, Begin, End leaves updating_ at 1 with no
    // relayout, and the second End reaches 0 and lays out. An extra End at 0 does nothing.
    if (updating_ > 0 && --updating_ == 0) Relayout();
}

void TGikoCoolBar::Relayout() {
    // Skipped while updating; EndUpdate makes up for it.
    if (updating_) return;
    layout_.SetBarWidth(width());
    const auto places = layout_.Places();
    for (int i = 0; i < layout_.Count(); ++i) {
        const Slot& slot = slots_[layout_.At(i).ID];
        if (!slot.clip) continue;
        const QRect r = places[i].Child;
        // The clip is hidden when the band is hidden or the layout gives it an empty rectangle.
        slot.clip->setVisible(layout_.At(i).Visible && !r.isEmpty());
        slot.clip->setGeometry(r);
        // At its whole width inside the clip, so a tool bar never folds
        // its buttons into an extension menu of its own.
        slot.child->setGeometry(0, 0, std::max(r.width(), slot.child->sizeHint().width()),
                                r.height());
    }
    // Tells the parent's layout to read the new height from sizeHint, since the bar's vertical
    // policy is Fixed.
    if (height() != layout_.Height()) updateGeometry();
    update();
}

QSize TGikoCoolBar::sizeHint() const {
    // The width adds every band's Width, hidden bands included, as if all sat on one row.
    int width = 0;
    for (int i = 0; i < layout_.Count(); ++i)
        width += layout_.At(i).Width;
    return {width, layout_.Height()};
}

QSize TGikoCoolBar::minimumSizeHint() const {
    // Any width down to zero is allowed; only the height is held to the layout's.
    return {0, layout_.Height()};
}

bool TGikoCoolBar::eventFilter(QObject* watched, QEvent* event) {
    auto* child = qobject_cast<QWidget*>(watched);
    const int position = PositionOfChild(child);
    // Events of widgets that are not band children fall straight through to the base filter.
    if (position >= 0) {
        switch (event->type()) {
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                layout_.At(position).Visible = !child->isHidden();
                Relayout();
                break;
            case QEvent::LayoutRequest: {
                // The child's size changed: a size update of the band, as the
                // framework sends one; the owner may turn it into less.
                BandInfo info;
                info.Mask = BandInfo::mChildSize | BandInfo::mIdealSize | BandInfo::mChild;
                info.Child = child;
                info.MinWidth = layout_.At(position).MinWidth;
                // MinHeight only grows here: with a band minimum of 22 and a child hint of 26 it
                // becomes 26, while a hint of 18 leaves it at 22.
                info.MinHeight =
                    std::max(layout_.At(position).MinHeight, child->sizeHint().height());
                info.IdealWidth = child->sizeHint().width();
                // Passing through SetBandInfo lets OnBandInfo change or shrink the update before
                // it is applied.
                SetBandInfo(position, info);
                break;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TGikoCoolBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto places = layout_.Places();
    QStyleOption opt;
    opt.initFrom(this);
    for (int i = 0; i < layout_.Count(); ++i) {
        if (!layout_.At(i).Visible) continue;
        const BandPlace& place = places[i];
        // A band's edges etched.
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(place.Bounds.topLeft(), place.Bounds.topRight());
        // The left edge is drawn only for a band not starting at x 0, so the bar's outer edge
        // stays plain.
        if (place.Bounds.left() > 0) p.drawLine(place.Bounds.topLeft(), place.Bounds.bottomLeft());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(place.Bounds.bottomLeft(), place.Bounds.bottomRight());
        if (!place.Gripper.isEmpty()) {
            QStyleOption grip = opt;
            grip.rect = place.Gripper;
            grip.state |= QStyle::State_Horizontal;
            style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &grip, &p, this);
        }
        if (!place.Chevron.isEmpty()) {
            // Only the chevron under the pointer gets a raised tool-button panel, inset from the
            // chevron's rectangle.
            if (hotChevron_ == i) {
                QStyleOption hot = opt;
                hot.rect = place.Chevron.adjusted(1, 2, -1, -2);
                hot.state |= QStyle::State_Raised | QStyle::State_MouseOver;
                style()->drawPrimitive(QStyle::PE_PanelButtonTool, &hot, &p, this);
            }
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(place.Chevron, Qt::AlignCenter, QStringLiteral("»"));
        }
    }
}

void TGikoCoolBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

int TGikoCoolBar::chevronAt(QPoint point) const {
    const auto places = layout_.Places();
    // Hidden bands are skipped even when their place still holds a chevron rectangle.
    for (int i = 0; i < layout_.Count(); ++i)
        if (layout_.At(i).Visible && places[i].Chevron.contains(point)) return i;
    return -1;
}

void TGikoCoolBar::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        const int chevron = chevronAt(at);
        // Chevrons are tested before grippers, and a chevron press is consumed even with no
        // handler set.
        if (chevron >= 0) {
            if (OnChevronClick) {
                // Counts the visible bands before it: with band 0 hidden and band 1 visible, a
                // chevron on band 2 reports 1.
                int visibleIndex = 0;
                for (int i = 0; i < chevron; ++i)
                    visibleIndex += layout_.At(i).Visible;
                OnChevronClick(this, {visibleIndex, layout_.Places()[chevron].Chevron});
            }
            event->accept();
            return;
        }
        dragging_ = layout_.GripperAt(at);
        if (dragging_ >= 0) {
            // The pointer's offset from the band's left edge, passed to every DragTo so the band
            // keeps its place under the pointer.
            grabX_ = at.x() - layout_.Places()[dragging_].Bounds.left();
            setCursor(Qt::SizeAllCursor);
        }
    }
    QWidget::mousePressEvent(event);
}

void TGikoCoolBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ >= 0) {
        // Global coordinates: the bar itself moves and grows as rows change.
        const QPoint at = mapFromGlobal(event->globalPosition().toPoint());
        // DragTo returns where the dragged band now sits, which changes as it moves between places
        // and rows.
        dragging_ = layout_.DragTo(dragging_, at, grabX_);
        Relayout();
    } else {
        const int hot = chevronAt(event->position().toPoint());
        if (hot != hotChevron_) {
            hotChevron_ = hot;
            update();
        }
        if (layout_.GripperAt(event->position().toPoint()) >= 0)
            setCursor(Qt::SizeAllCursor);
        else
            unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void TGikoCoolBar::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ >= 0) {
        dragging_ = -1;
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void TGikoCoolBar::mouseDoubleClickEvent(QMouseEvent* event) {
    const int band = layout_.BandAt(event->position().toPoint());
    // A double click on a chevron does not maximize its band.
    if (BandMaximize && band >= 0 && chevronAt(event->position().toPoint()) < 0) {
        layout_.Maximize(band);
        Relayout();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TGikoCoolBar::contextMenuEvent(QContextMenuEvent* event) {
    // The bar's own menu takes the right click when one is set; otherwise the base class handles
    // it.
    if (PopupMenu) {
        PopupMenu->popup(event->globalPos());
        event->accept();
    } else {
        QWidget::contextMenuEvent(event);
    }
}

void TGikoCoolBar::leaveEvent(QEvent* event) {
    // The chevron highlight is dropped when the pointer leaves, since no further move events reach
    // the bar.
    if (hotChevron_ >= 0) {
        hotChevron_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}
