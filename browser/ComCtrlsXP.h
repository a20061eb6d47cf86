// The tool bars of the cool bar: TXPToolBar for buttons, TXPToolBarMenu for
// the flat menu bar whose captions are grey while the window is inactive
// and highlighted while hot or open.
#pragma once

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

#include <vector>

#include "browser/BandLayout.h"

class QKeyEvent;
class QToolButton;

// Only one Windows version ever wanted the menu bar drawn the plain way.
inline constexpr bool IsVista = false;

class TXPToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit TXPToolBar(QWidget* parent = nullptr);

    // Each action's button in order: separators count, hidden ones not.
    std::vector<ButtonMetric> Buttons() const;
    // The sum of the widths of the visible buttons.
    int ButtonsWidth() const { return ToolBarWidth(Buttons()); }

    // Transparent: the bar paints no background of its own, so the band
    // behind it shows through. Opaque (the design) it fills its panel.
    void SetTransparent(bool on);
    bool Transparent() const { return transparent_; }
    // Off, the buttons show no tool tips.
    bool ShowHint = true;

protected:
    void actionEvent(QActionEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool transparent_ = false;
};

// The bar stands for its window's menu bar and answers its keys: Alt and a
// caption's letter open that menu, F10 or Alt alone put the focus on the
// bar (Left and Right choose, Down or Enter or the letter open, Esc or F10
// or Alt give the focus back), Left and Right go from an open menu to the
// next, Esc closes it. A key that an action of the window is bound to
// stays the action's, as it was before the bar answered any.
class TXPToolBarMenu : public TXPToolBar {
    Q_OBJECT
public:
    explicit TXPToolBarMenu(QWidget* parent = nullptr);

    // Whether the bar draws its buttons itself.
    bool IsCustomDrawn() const { return !IsVista; }
    // The caption's colour: the menu text while the window is the active
    // one, else grey.
    QColor CaptionColor(const QToolButton* button) const;
    // Draws the button the flat way; false leaves it to the style.
    bool CustomDrawButton(QToolButton* button);

    // Opens the menu of the action at index; by keyboard with its first
    // item active.
    void PopupMenu(int index, bool keyboard);
    // The menu open now, or null.
    QMenu* OpenMenu() const { return open_; }
    // While the bar holds the keys: the index of the caption they act on; else -1.
    int HotIndex() const { return menuMode_ ? hot_ : -1; }
    // The bar holds the keys or one of its menus is open.
    bool MenuActive() const { return menuMode_ || open_; }

protected:
    void actionEvent(QActionEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WindowKeys;
    // What the window's widgets and the open menus are sent, before them.
    bool windowEvent(QObject* watched, QEvent* event);
    bool barKey(QKeyEvent& key, bool shortcutOverride);
    bool openMenuKey(QMenu& menu, QKeyEvent& key);
    // The button of an action with a menu that can open now, else null.
    QToolButton* menuButton(int index) const;
    int indexOf(const QWidget* button) const;
    // -1 when no caption has the key's letter.
    int mnemonicIndex(const QKeyEvent& key) const;
    // The next caption that can open, round the ends; -1 for none.
    int nextIndex(int from, int step) const;
    void enterMenuMode(int index);
    // focusBack: to the widget that had it before, when the bar still has it.
    void leaveMenuMode(bool focusBack);
    void menuHidden(QMenu* menu);

    bool menuMode_ = false;
    int hot_ = -1;
    QPointer<QMenu> open_;
    int openIndex_ = -1;
    QPointer<QWidget> restoreFocus_;
    bool switching_ = false;
    bool escaping_ = false;
    bool altAlone_ = false;
};
