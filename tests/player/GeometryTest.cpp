// The player window's geometry in numbers: size steps, zoom steps, snapping
// and the aspect kept while the frame is sized.
#include <gtest/gtest.h>

#include "player/ufrmMainGeometry.h"

#include <ostream>

// Readable sizes, points and rectangles in this file's messages.
static std::ostream& operator<<(std::ostream& os, const QSize& s) {
    return os << s.width() << "x" << s.height();
}
static std::ostream& operator<<(std::ostream& os, const QPoint& p) {
    return os << "(" << p.x() << ", " << p.y() << ")";
}
static std::ostream& operator<<(std::ostream& os, const QRect& r) {
    return os << r.topLeft() << " " << r.size();
}

// Each row gives a starting client size and the sizes expected one step up and one step down, e.g.
// 300x200 goes up to 320x240 and down to 160x120, while 0x0 and 100x50 go up to 160x120 and down
// to 0x0; near the limit 8190x8190 goes up only as far as 8192x8192.
TEST(Geometry, SizeSteps) {
    struct Row {
        QSize from, up, down;
    } rows[] = {
        {{160, 120}, {320, 240}, {0, 0}},     {{100, 50}, {160, 120}, {0, 0}},
        {{0, 0}, {160, 120}, {0, 0}},         {{320, 240}, {480, 360}, {160, 120}},
        {{319, 239}, {480, 360}, {160, 120}}, {{300, 200}, {320, 240}, {160, 120}},
        {{640, 130}, {800, 240}, {480, 0}},   {{8190, 8190}, {8192, 8192}, {8160, 8160}},
    };
    for (const Row& r : rows) {
        // The streamed starting size names the failing row in gtest's message, since several rows
        // share their expected values.
        EXPECT_EQ(SizeStepUp(r.from), r.up) << r.from;
        EXPECT_EQ(SizeStepDown(r.from), r.down) << r.from;
    }
}

TEST(Geometry, ZoomSizeRoundsDownAndCaps) {
    EXPECT_EQ(ZoomSize(100, {320, 240}), QSize(320, 240));
    // Half of 321x241 is 160.5x120.5, and both sides round down to 160x120.
    EXPECT_EQ(ZoomSize(50, {321, 241}), QSize(160, 120));
    EXPECT_EQ(ZoomSize(200, {0, 0}), QSize(0, 0));  // no picture
    EXPECT_EQ(ZoomSize(0, {320, 240}), QSize(0, 0));
    // A zoom this large still gives at most 8192 on each side instead of overflowing.
    EXPECT_EQ(ZoomSize(1000000000000LL, {320, 240}), QSize(8192, 8192));
    // Each side is clamped on its own to the range 0 to 8192, so -5 becomes 0 and 9000 becomes
    // 8192.
    EXPECT_EQ(CapClientSize(-5, 9000), QSize(0, 8192));
}

// Each row expects the current percentage (view * 100 / source, with the fraction dropped) plus
// delta, rounded to tens with halves going to the even ten; a result of 0 or less, a zero delta or
// a zero source width gives no zoom.
TEST(Geometry, ZoomSteps) {
    struct Row {
        int view, source, delta;
        std::optional<int> zoom;
    } rows[] = {
        {750, 1000, 10, 80},   // 85 rounds to 80
        {850, 1000, 10, 100},  // 95 rounds to 100
        {997, 1000, 10, 110},  // 99.7 counts as 99
        {1000, 1000, -10, 90},
        {100, 1000, -10, std::nullopt},  // 0 %: nothing
        {50, 1000, -10, std::nullopt},   // -5 rounds to 0
        {320, 320, 0, std::nullopt},
        {320, 0, 10, std::nullopt},  // no source width
        {0, 320, 10, 10},            // no video window: from 0 %
    };
    for (const Row& r : rows)
        EXPECT_EQ(ZoomStep(r.view, r.source, r.delta), r.zoom) << r.view << " " << r.delta;
    // Ties go to the even ten on both signs: -15 becomes -20, 125 becomes 120 and 135 becomes 140,
    // while -14 becomes -10.
    EXPECT_EQ(RoundToTensHalfEven(-15), -20);
    EXPECT_EQ(RoundToTensHalfEven(-14), -10);
    EXPECT_EQ(RoundToTensHalfEven(125), 120);
    EXPECT_EQ(RoundToTensHalfEven(135), 140);
}

// Type 0 pulls the window inside the work area, types 1 to 4 put it in the top-left, top-right,
// bottom-left and bottom-right corners, and types 5 and -1 leave it where it is, even off the
// area.
TEST(Geometry, SnapTable) {
    const QRect work(0, 0, 1000, 700);  // a panel below it on the screen
    struct Row {
        QRect window;
        int type;
        QPoint at;
    } rows[] = {
        {{100, 100, 200, 150}, 0, {100, 100}},
        {{-30, -20, 200, 150}, 0, {0, 0}},
        {{900, 650, 200, 150}, 0, {800, 550}},
        {{100, 100, 1200, 150}, 0, {-200, 100}},  // wider: the right edge on the area's
        {{100, 100, 200, 800}, 0, {100, -100}},
        {{100, 100, 200, 150}, 1, {0, 0}},
        {{100, 100, 200, 150}, 2, {800, 0}},
        {{100, 100, 200, 150}, 3, {0, 550}},
        {{100, 100, 200, 150}, 4, {800, 550}},
        {{100, 100, 200, 150}, 5, {100, 100}},
        {{-30, 900, 200, 150}, -1, {-30, 900}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SnapPosition(r.window, work, r.type), r.at) << r.window << " type " << r.type;
    // The corner is relative to the work area's origin: x = 1280 + 1024 - 10 = 2294 and y = 24 +
    // 744 - 10 = 758.
    EXPECT_EQ(SnapPosition({0, 0, 10, 10}, QRect(1280, 24, 1024, 744), 4), QPoint(2294, 758));
}

TEST(Geometry, ScreenWithMostOfTheWindow) {
    const QList<QRect> screens{{0, 0, 1280, 1024}, {1280, 0, 1024, 768}};
    // The window spans x 1000 to 1400, so it overlaps screen 0 by 280 px and screen 1 by 120 px.
    EXPECT_EQ(ScreenWithMostOf({1000, 100, 400, 300}, screens), 0);
    EXPECT_EQ(ScreenWithMostOf({1200, 100, 400, 300}, screens), 1);
    // A window that overlaps no screen gives -1.
    EXPECT_EQ(ScreenWithMostOf({5000, 5000, 10, 10}, screens), -1);
}

TEST(Geometry, AspectWhileSizing) {
    const QSize frame(10, 40);  // borders, caption and the status row
    const QSize four3(4, 3);
    // The rectangle helper takes client sizes, so an expected rect(400, 300) keeps the 4:3 client
    // area inside the 10x40 frame.
    const auto rect = [&](int w, int h) { return QRect(100, 100, w + 10, h + 40); };
    struct Row {
        const char* what;
        QRect from;
        Qt::Edges edges;
        QRect to;
    } rows[] = {
        {"right edge", rect(400, 123), Qt::RightEdge, rect(400, 300)},
        {"left edge", rect(400, 123), Qt::LeftEdge, rect(400, 300)},
        {"bottom edge", rect(123, 300), Qt::BottomEdge, rect(400, 300)},
        {"corner, too narrow", rect(400, 400), Qt::BottomEdge | Qt::RightEdge, rect(533, 400)},
        {"corner, too low", rect(400, 200), Qt::BottomEdge | Qt::RightEdge, rect(400, 300)},
        {"top-left, too narrow", rect(400, 400), Qt::TopEdge | Qt::LeftEdge,
         QRect(100 - 133, 100, 543, 440)},
        {"top-left, too low", rect(400, 200), Qt::TopEdge | Qt::LeftEdge,
         QRect(100, 100 - 100, 410, 340)},
        {"top-right, too low", rect(400, 200), Qt::TopEdge | Qt::RightEdge,
         QRect(100, 0, 410, 340)},
        {"bottom-left, too narrow", rect(400, 400), Qt::BottomEdge | Qt::LeftEdge,
         QRect(-33, 100, 543, 440)},
        {"no edge", rect(400, 123), {}, rect(400, 123)},
        {"two opposite edges", rect(400, 123), Qt::LeftEdge | Qt::RightEdge, rect(400, 123)},
    };
    // A single edge keeps the dragged dimension and derives the other one. At a corner the short
    // side grows, so 400x400 becomes 533x400 and 400x200 becomes 400x300. Top or left edges move
    // the origin by the growth, e.g. x = 100 - 133. Having no edge, or two opposite edges, changes
    // nothing.
    for (const Row& r : rows)
        EXPECT_EQ(SizingRect(r.from, r.edges, four3, frame), r.to) << r.what;
    // A text row shown is one more row of frame: the video keeps 4:3 without it.
    const QSize withText(10, 40 + 17);
    // A client width of 400 gives a height of 300, and with the 57-pixel frame the total is 357.
    EXPECT_EQ(SizingRect(QRect(0, 0, 410, 100), Qt::RightEdge, four3, withText),
              QRect(0, 0, 410, 357));
    // Halves go to the even neighbour: 16:9 of 100 is 56.25, of 200 is 112.5.
    EXPECT_EQ(SizingRect(QRect(0, 0, 200, 1), Qt::RightEdge, QSize(16, 9), {}),
              QRect(0, 0, 200, 112));
}

TEST(Geometry, SizedEdges) {
    const QRect r(100, 100, 300, 200);
    // Only the edges whose coordinates changed are reported; moving the whole rectangle changes
    // all four.
    EXPECT_EQ(SizedEdges(r, r.adjusted(0, 0, 20, 0)), Qt::Edges(Qt::RightEdge));
    EXPECT_EQ(SizedEdges(r, r.adjusted(-5, -5, 0, 0)), Qt::TopEdge | Qt::LeftEdge);
    EXPECT_EQ(SizedEdges(r, r.adjusted(0, 0, 0, 9)), Qt::Edges(Qt::BottomEdge));
    EXPECT_EQ(SizedEdges(r, r.translated(10, 10)),
              Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
}
