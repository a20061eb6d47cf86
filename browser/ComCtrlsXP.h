// The tool bars of the cool bar: TXPToolBar for buttons, TXPToolBarMenu for
// the flat menu bar whose captions are grey while the window is inactive
// and highlighted while hot or open.
#pragma once

#include <QColor>
#include <QToolBar>

#include <vector>

#include "browser/BandLayout.h"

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

protected:
    void actionEvent(QActionEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
