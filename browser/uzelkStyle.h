// The settings' colours and fonts as Qt values: system colours (negative
// values) follow the application's palette, other colours are 0x00BBGGRR.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <span>

#include "core/uzelkConfig.h"
#include "platform/Color.h"

struct TzelkNamedColor {
    QString Name;  // English, as the colour pickers list it
    TColor Value;
};

// The standard colours, then the system colours, as the pickers list them.
std::span<const TzelkNamedColor> StandardColorTable();
std::span<const TzelkNamedColor> SystemColorTable();

// A system colour takes its palette role; one the table does not know maps
// to the palette's text colour.
QColor ToQColor(TColor color, const QPalette& palette = QPalette());
// Always a plain colour: 0x00BBGGRR.
TColor FromQColor(const QColor& color);

// base with the family (when named) and the point size (when above 0).
QFont ToQFont(const TzelkFont& font, const QFont& base);
// The family and a point size of at least 1; a pixel-sized font is
// converted at the screen's resolution.
TzelkFont FromQFont(const QFont& font);
