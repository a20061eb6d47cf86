#include "browser/ComCtrlsXP.h"

#include <QActionEvent>
#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include "browser/UxThemeRT.h"

TXPToolBar::TXPToolBar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setIconSize({16, 16});
    setAutoFillBackground(true);
}

void TXPToolBar::SetTransparent(bool on) {
    transparent_ = on;
    setAutoFillBackground(!on);
    update();
}

void TXPToolBar::actionEvent(QActionEvent* event) {
    QToolBar::actionEvent(event);
    if (event->type() == QEvent::ActionAdded)
        if (QWidget* button = widgetForAction(event->action())) button->installEventFilter(this);
}

bool TXPToolBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && !ShowHint) return true;
    return QToolBar::eventFilter(watched, event);
}

void TXPToolBar::paintEvent(QPaintEvent* event) {
    if (!transparent_) QToolBar::paintEvent(event);
}

std::vector<ButtonMetric> TXPToolBar::Buttons() const {
    std::vector<ButtonMetric> out;
    int lastRight = contentsMargins().left();
    for (QAction* a : actions()) {
        QWidget* w = widgetForAction(a);
        if (!w || !a->isVisible()) {
            out.push_back({0, false});
            continue;
        }
        // Laid out: from the previous button's end to this one's, spacing
        // included; before the first layout the size the button asks for.
        const int right = w->geometry().right() + 1;
        if (w->isVisibleTo(this) && right > lastRight) {
            out.push_back({right - lastRight, true});
            lastRight = right;
        } else {
            const int width = w->sizeHint().width() + layout()->spacing();
            out.push_back({width, true});
            lastRight += width;
        }
    }
    return out;
}

TXPToolBarMenu::TXPToolBarMenu(QWidget* parent) : TXPToolBar(parent) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QColor TXPToolBarMenu::CaptionColor(const QToolButton* button) const {
    const bool active = QApplication::activeWindow() == button->window();
    return palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
}

bool TXPToolBarMenu::CustomDrawButton(QToolButton* button) {
    QColor color = CaptionColor(button);
    if (!VisualStylesActive() || button->toolButtonStyle() == Qt::ToolButtonIconOnly) {
        QPalette pal = button->palette();
        pal.setColor(QPalette::ButtonText, color);
        button->setPalette(pal);
        return false;
    }
    QPainter p(button);
    const QRect r = button->rect().adjusted(0, 1, 0, 0);
    // Hot only while the pointer is really on it: a menu that closed
    // elsewhere leaves no Leave event behind.
    const bool hot =
        button->underMouse() && button->rect().contains(button->mapFromGlobal(QCursor::pos()));
    if (button->isDown() || hot) {
        p.fillRect(r, palette().color(QPalette::Highlight));
        color = palette().color(QPalette::HighlightedText);
    }
    p.setPen(color);
    p.drawText(r.adjusted(2, 0, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
               button->text());
    return true;
}

void TXPToolBarMenu::actionEvent(QActionEvent* event) {
    TXPToolBar::actionEvent(event);
    if (event->type() != QEvent::ActionAdded) return;
    if (auto* b = qobject_cast<QToolButton*>(widgetForAction(event->action()))) {
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        b->installEventFilter(this);
    }
}

bool TXPToolBarMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && IsCustomDrawn())
        if (auto* b = qobject_cast<QToolButton*>(watched))
            if (CustomDrawButton(b)) return true;
    return TXPToolBar::eventFilter(watched, event);
}
