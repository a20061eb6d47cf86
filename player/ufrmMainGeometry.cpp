/*
 * Arithmetic behind the window's size and position: size steps on a 160 x 120 grid, zoom by
 * percent, snapping to a work area, picking a screen, and keeping the video's aspect while the
 * frame is dragged. Every size result passes through CapClientSize, so each side ends up between 0
 * and kMaxClientSide. FloorDiv and CeilDiv round toward minus and plus infinity, where plain C++
 * division truncates toward zero, so the steps stay on the grid for negative inputs. SizedEdges
 * reports moved edges as the exact flag combinations that SizingRect matches.
 */
#include "player/ufrmMainGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Clamps in 64 bits before narrowing, so an oversized value never wraps on the way to int; a
// negative side becomes 0.
int Cap(qint64 side) {
    return int(std::clamp<qint64>(side, 0, kMaxClientSide));
}

// C++ division truncates, so when there is a remainder and the signs differ the quotient is one
// above the floor: -7 / 2 gives q = -3 with remainder -1, which becomes -4. b must not be 0.
qint64 FloorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Ceiling as the negated floor of the negated numerator: 7 / 2 gives -FloorDiv(-7, 2) = 4.
qint64 CeilDiv(qint64 a, qint64 b) {
    return -FloorDiv(-a, b);
}

}  // namespace

QSize CapClientSize(qint64 width, qint64 height) {
    return QSize(Cap(width), Cap(height));
}

// The margins push a size already on the grid a full step up: width 640 gives CeilDiv(656, 160) =
// 5, so 800; height 480 gives CeilDiv(492, 120) = 5, so 600.
QSize SizeStepUp(QSize video) {
    return CapClientSize(CeilDiv(video.width() + 16, 160) * 160,
                         CeilDiv(video.height() + 12, 120) * 120);
}

// Width 640 gives FloorDiv(624, 160) = 3, so 480. Width 10 gives FloorDiv(-6, 160) = -1, so -160,
// which the cap turns into 0.
QSize SizeStepDown(QSize video) {
    return CapClientSize(FloorDiv(video.width() - 16, 160) * 160,
                         FloorDiv(video.height() - 12, 120) * 120);
}

// A negative percent gives a default QSize, which is invalid rather than 0 x 0. Capping percent at
// 1 << 20 keeps the product with an int side inside qint64. For example, 150 % of 640 x 480 is 960
// x 720.
QSize ZoomSize(qint64 percent, QSize source) {
    if (percent < 0) return {};
    const auto side = [percent](int s) {
        return FloorDiv(std::min<qint64>(percent, 1 << 20) * s, 100);
    };
    return CapClientSize(side(source.width()), side(source.height()));
}

// FloorDiv keeps rest between 0 and 9 even for negatives: 25 gives 20, 35 gives 40, and -5 gives
// tens -1, which is odd, so 0.
qint64 RoundToTensHalfEven(qint64 value) {
    const qint64 tens = FloorDiv(value, 10);
    const qint64 rest = value - tens * 10;
    if (rest > 5 || (rest == 5 && (tens & 1))) return (tens + 1) * 10;
    return tens * 10;
}

std::optional<int> ZoomStep(int viewWidth, int sourceWidth, int delta) {
    if (delta == 0 || sourceWidth == 0) return std::nullopt;
    // The present zoom in whole percent, rounded down: a view 960 wide over a source 640 wide is
    // 150.
    const qint64 current = FloorDiv(qint64(viewWidth) * 100, sourceWidth);
    // From 150, a delta of 10 gives 160, while a delta of -5 gives 145, which rounds to the even
    // tens, 140.
    const qint64 next = RoundToTensHalfEven(current + delta);
    if (next <= 0) return std::nullopt;
    return int(std::min<qint64>(next, 1 << 20));
}

QPoint SnapPosition(const QRect& window, const QRect& workArea, int type) {
    const int w = window.width(), h = window.height();
    // Right and bottom of the work area as the edges beyond its last pixel.
    const int left = workArea.x(), top = workArea.y();
    const int right = workArea.x() + workArea.width(), bottom = workArea.y() + workArea.height();
    switch (type) {
        // The window is pushed inside edge by edge; when it is wider or taller than the work area,
        // the right or bottom check runs second and wins, so it sticks out past the left or top.
        case 0: {
            int x = window.x(), y = window.y();
            if (x < left) x = left;
            if (right < x + w) x = right - w;
            if (y < top) y = top;
            if (bottom < y + h) y = bottom - h;
            return {x, y};
        }
        case 1:
            return {left, top};
        case 2:
            return {right - w, top};
        case 3:
            return {left, bottom - h};
        case 4:
            return {right - w, bottom - h};
        default:
            return window.topLeft();
    }
}

// Only a strictly larger area replaces the best, so on a tie the lower index stays; empty
// intersections never count.
int ScreenWithMostOf(const QRect& window, const QList<QRect>& screens) {
    int best = -1;
    qint64 most = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect part = window.intersected(screens[i]);
        const qint64 area = qint64(part.width()) * part.height();
        if (!part.isEmpty() && area > most) {
            most = area;
            best = i;
        }
    }
    return best;
}

QRect SizingRect(const QRect& rect, Qt::Edges edges, QSize aspect, QSize frame) {
    // A non-positive aspect side would make the ratio meaningless, so the rectangle stays as
    // dragged.
    if (aspect.width() <= 0 || aspect.height() <= 0) return rect;
    const double ratio = double(aspect.width()) / aspect.height();
    const int w = rect.width() - frame.width();
    const int h = rect.height() - frame.height();
    // std::rint rounds halves to even in the default rounding mode.
    const int widthForHeight = int(std::rint(ratio * h)) + frame.width();
    const int heightForWidth =
        int(std::rint(double(aspect.height()) / aspect.width() * w)) + frame.height();
    // True when the aspect is wider than the dragged video area; corners then derive the width
    // from the height, otherwise the height from the width. With h of 0 or less it stays false, so
    // there is no division by zero.
    const bool sourceWider = h > 0 && ratio > double(w) / h;
    int left = rect.x(), top = rect.y();
    int right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
    // Exact comparison, so combinations such as left with right fall through to the final branch.
    const auto is = [edges](Qt::Edges e) { return edges == e; };
    if (is(Qt::LeftEdge) || is(Qt::RightEdge)) {
        bottom = top + heightForWidth;
    } else if (is(Qt::TopEdge) || is(Qt::BottomEdge)) {
        right = left + widthForHeight;
    } else if (is(Qt::TopEdge | Qt::LeftEdge)) {
        if (sourceWider)
            left = right - widthForHeight;
        else
            top = bottom - heightForWidth;
    } else if (is(Qt::TopEdge | Qt::RightEdge)) {
        if (sourceWider)
            right = left + widthForHeight;
        else
            top = bottom - heightForWidth;
    } else if (is(Qt::BottomEdge | Qt::LeftEdge)) {
        if (sourceWider)
            left = right - widthForHeight;
        else
            bottom = top + heightForWidth;
    } else if (is(Qt::BottomEdge | Qt::RightEdge)) {
        if (sourceWider)
            right = left + widthForHeight;
        else
            bottom = top + heightForWidth;
    } else {
        return rect;
    }
    return QRect(left, top, right - left, bottom - top);
}

Qt::Edges SizedEdges(const QRect& before, const QRect& after) {
    Qt::Edges edges;
    if (before.left() != after.left()) edges |= Qt::LeftEdge;
    // Right and bottom are taken as x plus width, the edge beyond the last pixel, the same way
    // SizingRect builds its result.
    if (before.x() + before.width() != after.x() + after.width()) edges |= Qt::RightEdge;
    if (before.top() != after.top()) edges |= Qt::TopEdge;
    if (before.y() + before.height() != after.y() + after.height()) edges |= Qt::BottomEdge;
    return edges;
}
