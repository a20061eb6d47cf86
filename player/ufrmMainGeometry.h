// The player window's geometry in numbers: size and zoom steps, snapping to
// a work area and keeping the picture's aspect while the frame is sized.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

#include <qnamespace.h>

// No size request goes beyond this on either side.
inline constexpr int kMaxClientSide = 8192;

// Each side kept within 0 to kMaxClientSide.
QSize CapClientSize(qint64 width, qint64 height);

// The next larger and smaller step of 160 x 120, each side on its own;
// never below 0 x 0.
QSize SizeStepUp(QSize video);
QSize SizeStepDown(QSize video);

// percent of the source size, rounded down and capped.
QSize ZoomSize(qint64 percent, QSize source);
// The zoom that a step of delta gives from a view viewWidth wide, or none
// (no step, no source width, or a result of 0 % or less).
std::optional<int> ZoomStep(int viewWidth, int sourceWidth, int delta);
// To the nearest multiple of 10, a value ending in 5 to the even tens.
qint64 RoundToTensHalfEven(qint64 value);

// Where the window goes for a snap type: 0 within the work area, 1 left-top,
// 2 right-top, 3 left-bottom, 4 right-bottom; another keeps it in place.
QPoint SnapPosition(const QRect& window, const QRect& workArea, int type);
// The index of the screen holding the largest part of the window; -1 when none does.
int ScreenWithMostOf(const QRect& window, const QList<QRect>& screens);

// The window rectangle that keeps the video area at aspect when the given
// edges were dragged; frame is what the window has besides its video area.
// Another combination of edges leaves it as it is.
QRect SizingRect(const QRect& rect, Qt::Edges edges, QSize aspect, QSize frame);
// Which edges moved between two rectangles of a window being sized.
Qt::Edges SizedEdges(const QRect& before, const QRect& after);
