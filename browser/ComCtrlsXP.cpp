#include "browser/ComCtrlsXP.h"

#include <QActionEvent>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include "browser/UxThemeRT.h"

#include <algorithm>
#include <functional>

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

// Sees the application's events before their widgets do; only the bar's
// window and the bar's menus concern it.
class TXPToolBarMenu::WindowKeys final : public QObject {
public:
    explicit WindowKeys(TXPToolBarMenu& bar) : QObject(&bar), bar_(bar) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        return bar_.windowEvent(watched, event);
    }

private:
    TXPToolBarMenu& bar_;
};

TXPToolBarMenu::TXPToolBarMenu(QWidget* parent) : TXPToolBar(parent) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    new WindowKeys(*this);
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
    if (button->isDown() || hot || (menuMode_ && indexOf(button) == hot_)) {
        p.fillRect(r, palette().color(QPalette::Highlight));
        color = palette().color(QPalette::HighlightedText);
    }
    p.setPen(color);
    // The button's own text has lost the action's "&"; the caption shows
    // the letter its key opens it with.
    const QAction* action = button->defaultAction();
    const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, button);
    p.drawText(r.adjusted(2, 0, 0, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine |
                   (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
               action ? action->text().trimmed() : button->text());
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
    if (QMenu* menu = event->action()->menu())
        connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuHidden(menu); });
}

bool TXPToolBarMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && IsCustomDrawn())
        if (auto* b = qobject_cast<QToolButton*>(watched))
            if (CustomDrawButton(b)) return true;
    // The bar opens its menus itself, so that the keys can go on from one
    // to the next.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        if (auto* b = qobject_cast<QToolButton*>(watched);
            b && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const int index = indexOf(b);
            if (menuButton(index)) {
                PopupMenu(index, false);
                return true;
            }
        }
    return TXPToolBar::eventFilter(watched, event);
}

bool TXPToolBarMenu::event(QEvent* event) {
    // A menu taking the keys leaves the bar in charge; anything else that
    // takes the focus ends it.
    if (event->type() == QEvent::FocusOut && menuMode_ &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        leaveMenuMode(false);
    return TXPToolBar::event(event);
}

QToolButton* TXPToolBarMenu::menuButton(int index) const {
    const QList<QAction*> list = actions();
    if (index < 0 || index >= list.size()) return nullptr;
    const QAction* a = list[index];
    if (!a->menu() || !a->isVisible() || !a->isEnabled()) return nullptr;
    return qobject_cast<QToolButton*>(widgetForAction(list[index]));
}

int TXPToolBarMenu::indexOf(const QWidget* button) const {
    const QList<QAction*> list = actions();
    for (int i = 0; i < list.size(); ++i)
        if (widgetForAction(list[i]) == button) return i;
    return -1;
}

int TXPToolBarMenu::mnemonicIndex(const QKeyEvent& key) const {
    const QList<QAction*> list = actions();
    for (int i = 0; i < list.size(); ++i) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(list[i]->text());
        if (!mnemonic.isEmpty() && mnemonic[0].key() == key.key() && menuButton(i)) return i;
    }
    return -1;
}

int TXPToolBarMenu::nextIndex(int from, int step) const {
    const int count = static_cast<int>(actions().size());
    for (int n = 1; n <= count; ++n) {
        const int i = ((from + step * n) % count + count) % count;
        if (menuButton(i)) return i;
    }
    return -1;
}

void TXPToolBarMenu::PopupMenu(int index, bool keyboard) {
    QToolButton* button = menuButton(index);
    if (!button) return;
    QMenu* menu = actions()[index]->menu();
    if (open_) {
        switching_ = true;
        open_->hide();
        switching_ = false;
    }
    open_ = menu;
    openIndex_ = index;
    hot_ = index;
    button->setDown(true);
    menu->setAttribute(Qt::WA_NoMouseReplay, false);
    // Under the caption; one that the band cuts off drops from the band's end.
    QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    if (const QWidget* band = parentWidget()) {
        const int right = band->mapToGlobal(QPoint(band->width(), 0)).x();
        at.setX(
            std::min(at.x(), std::max(right - button->width(), band->mapToGlobal(QPoint()).x())));
    }
    menu->popup(at);
    // As a Down key does: the first item active, its submenu still closed.
    if (keyboard) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &down);
    }
    update();
}

void TXPToolBarMenu::menuHidden(QMenu* menu) {
    if (menu != open_) return;
    if (QWidget* button = widgetForAction(actions().value(openIndex_)))
        static_cast<QToolButton*>(button)->setDown(false);
    open_ = nullptr;
    if (switching_) return;
    // Esc on the menu itself goes back to its caption; a choice or a click
    // elsewhere ends it all.
    if (escaping_)
        enterMenuMode(openIndex_);
    else
        leaveMenuMode(true);
    escaping_ = false;
    update();
}

void TXPToolBarMenu::enterMenuMode(int index) {
    if (!menuMode_) {
        QWidget* focus = window()->focusWidget();
        restoreFocus_ = focus == this ? nullptr : focus;
        menuMode_ = true;
    }
    hot_ = menuButton(index) ? index : nextIndex(-1, 1);
    setFocus(Qt::MenuBarFocusReason);
    update();
}

void TXPToolBarMenu::leaveMenuMode(bool focusBack) {
    const bool was = menuMode_;
    menuMode_ = false;
    hot_ = -1;
    const QPointer<QWidget> back = restoreFocus_;
    restoreFocus_ = nullptr;
    if (was && focusBack && window()->focusWidget() == this) {
        if (back)
            back->setFocus(Qt::MenuBarFocusReason);
        else
            clearFocus();
    }
    update();
}

bool TXPToolBarMenu::windowEvent(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride && type != QEvent::MouseButtonPress &&
        type != QEvent::WindowDeactivate)
        return false;
    if (!watched->isWidgetType()) return false;  // the window's own copy of the event
    if (type == QEvent::WindowDeactivate) {
        if (watched == window()) altAlone_ = false;
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        altAlone_ = false;
        if (open_ && qobject_cast<QMenu*>(watched)) {
            // A click on the open menu's caption closes it, and only that.
            const QWidget* button = widgetForAction(actions().value(openIndex_));
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (button && QRect(button->mapToGlobal(QPoint()), button->size()).contains(at)) {
                open_->setAttribute(Qt::WA_NoMouseReplay);
            }
        } else if (menuMode_ && static_cast<QWidget*>(watched)->window() == window() &&
                   !menuButton(indexOf(static_cast<QWidget*>(watched)))) {
            leaveMenuMode(true);
        }
        return false;
    }

    auto& key = static_cast<QKeyEvent&>(*event);
    // Alt pressed and released with nothing between, of the user's own keys:
    // the web view hands a key its page let pass back to the window, as late
    // as a busy page gets to it, and that copy is no press of its own.
    const bool own = event->spontaneous();
    if (key.key() == Qt::Key_Alt) {
        if (type == QEvent::KeyPress && own)
            altAlone_ =
                !key.isAutoRepeat() &&
                !(key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier));
        if (type != QEvent::KeyRelease || !altAlone_ || !own) return false;
        if (key.isAutoRepeat()) return false;
        altAlone_ = false;
    } else if (type != QEvent::KeyRelease && own) {
        altAlone_ = false;
    }

    if (open_ && open_->isVisible()) {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu) return false;
        if (key.key() == Qt::Key_Alt) {  // released alone: out of the menus
            open_->hide();
            return true;
        }
        return type == QEvent::KeyPress && openMenuKey(*menu, key);
    }
    if (QApplication::activeWindow() != window() || QApplication::activePopupWidget() ||
        !isVisible())
        return false;
    if (key.key() == Qt::Key_Alt) {
        if (menuMode_)
            leaveMenuMode(true);
        else
            enterMenuMode(-1);
        return true;
    }
    if (type == QEvent::KeyRelease) return false;
    return barKey(key, type == QEvent::ShortcutOverride);
}

// A key press before the window's widgets see it, or (shortcutOverride)
// the question whether a shortcut may take it; true: the bar's.
bool TXPToolBarMenu::barKey(QKeyEvent& key, bool shortcutOverride) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const bool alt = mods == Qt::AltModifier || mods == (Qt::AltModifier | Qt::ShiftModifier);
    if (!menuMode_) {
        // Shortcuts have had their turn: these keys are no action's.
        if (shortcutOverride) return false;
        if (alt) {
            const int index = mnemonicIndex(key);
            if (index < 0) return false;
            PopupMenu(index, true);
            return true;
        }
        if (key.key() == Qt::Key_F10 && mods == Qt::NoModifier) {
            enterMenuMode(-1);
            return true;
        }
        return false;
    }

    // The bar holds the keys: the menu bar's come first.
    std::function<void()> act;
    if (mods == Qt::NoModifier) {
        switch (key.key()) {
            case Qt::Key_Escape:
            case Qt::Key_F10:
                act = [this] { leaveMenuMode(true); };
                break;
            case Qt::Key_Left:
            case Qt::Key_Right: {
                const int next = nextIndex(hot_, key.key() == Qt::Key_Left ? -1 : 1);
                act = [this, next] {
                    hot_ = next;
                    update();
                };
                break;
            }
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                act = [this] { PopupMenu(hot_, true); };
                break;
            default:
                break;
        }
    }
    if (!act && (mods == Qt::NoModifier || mods == Qt::ShiftModifier || alt))
        if (const int index = mnemonicIndex(key); index >= 0)
            act = [this, index] { PopupMenu(index, true); };
    if (!act) return false;
    if (shortcutOverride) {
        key.accept();
        return true;
    }
    act();
    return true;
}

// A key press in one of the open menus; true: the bar took it.
bool TXPToolBarMenu::openMenuKey(QMenu& menu, QKeyEvent& key) {
    if (key.modifiers() & ~Qt::KeypadModifier) return false;
    switch (key.key()) {
        case Qt::Key_Escape:
            // The menu closes itself; a submenu gives the keys back to its parent.
            if (&menu == open_) escaping_ = true;
            return false;
        case Qt::Key_Left:
            if (&menu != open_) return false;  // the submenu closes
            PopupMenu(nextIndex(openIndex_, -1), true);
            return true;
        case Qt::Key_Right: {
            const QAction* active = menu.activeAction();
            if (active && active->menu() && active->isEnabled()) return false;  // it opens
            PopupMenu(nextIndex(openIndex_, 1), true);
            return true;
        }
        default:
            return false;
    }
}
