// What a list cell, a tip or a balloon lays out of a text that a directory
// may make huge: the data stays whole, what is drawn is bounded.
#pragma once

#include <QString>

class QFontMetrics;

// About what a screen shows of a tip or a balloon.
constexpr qsizetype kShownLines = 40;
constexpr qsizetype kShownLineChars = 160;
// More than the widest list cell shows.
constexpr qsizetype kCellShownMax = 4096;

// The text, or its first max UTF-16 units (never half of a pair) and "…".
QString CutForShow(const QString& text, qsizetype max);

// Each line (lines end at LF) cut as CutForShow does; after maxLines lines,
// one line "…" stands for the rest.
QString CutLinesForShow(const QString& text, qsizetype maxLines = kShownLines,
                        qsizetype maxChars = kShownLineChars);

// Each line (lines end at LF) that is wider than width pixels in the font,
// cut at its end with "…" so that it fits.
QString CutLinesToWidth(const QString& text, const QFontMetrics& metrics, int width);
