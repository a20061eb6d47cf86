// How the channel lists look: the settings' colours, font and grid lines,
// shared by the main window's lists and the settings dialog's preview.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "platform/Color.h"

class QTableView;
class TzelkSetting;
struct TzelkFont;

// A colour value as Qt's colour; a system colour takes the palette's role
// (window, window text, highlight, highlighted text; others the window text).
QColor ToQColor(TColor color, const QPalette& palette = QPalette());

// The settings font over base: the name only when it is given, the size
// only when it is positive.
QFont ToQFont(const TzelkFont& font, const QFont& base);

// Background, font name (when set) and size, text colour and grid lines
// from the settings; needs no open dialog.
void ApplyListViewStyle(QTableView& view, const TzelkSetting& setting);
