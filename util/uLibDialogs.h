// A modal input box for one line of text, placed at a point or centred on
// its parent, and the font measure its layout is built from.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class QFontMetrics;
class QWidget;

// Modal; true when confirmed, and Value then holds the entered text (at most
// 255 characters); false when cancelled, Value unchanged. With a Parent the
// box is transient for it; see InputBoxPosition for X, Y and Center.
bool WideInputQueryEx(const QString& Caption, const QString& Prompt, QString& Value, int X, int Y,
                      QWidget* Parent, bool Center);
// The entered text, or Default when cancelled.
QString WideInputBoxEx(const QString& Caption, const QString& Prompt, const QString& Default, int X,
                       int Y, QWidget* Parent, bool Center);

// Average width of the 52 letters A to Z and a to z, and their height.
QPoint GetAveCharSize(const QFontMetrics& Metrics);

// Screen position of a box of the given size. No parent: centred on the
// screen, or at (X, Y) on the screen; with a parent: centred on it, or at
// (X, Y) in its client coordinates.
QPoint InputBoxPosition(QSize Dialog, int X, int Y, const QWidget* Parent, bool Center);
