/*
 * Tests the window helpers: the shared press-then-move drag state machine, the caption and
 * sizing-frame flags, resize-band hit testing, fitting a saved frame to the current screens,
 * saving images by extension, and decoding raw HID input records through a replaceable data
 * source. The drag state is global, so every drag test goes through a fixture that ends any drag
 * before and after it. The raw input tests install a fake GetRawInputData and restore the empty
 * source on exit.
 */
#include "util/uLibForms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QWidget>

#include <cstring>
#include <limits>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"
#include "tests/util_widgets/RawInputRecord.h"

namespace {

// A test double that only counts the calls the drag logic makes, and lets a test choose whether
// the window is maximized and whether the system move succeeds.
class FakeWindow : public TDragMoveWindow {
public:
    bool Maximized = false;
    bool SystemMoveWorks = true;
    int Releases = 0;
    int SystemMoves = 0;
    int ManualMoves = 0;

    bool IsMaximized() const override { return Maximized; }
    void ReleaseMouse() override { ++Releases; }
    bool StartSystemMove() override {
        ++SystemMoves;
        return SystemMoveWorks;
    }
    void StartManualMove() override { ++ManualMoves; }
};

class WindowDrag : public ::testing::Test {
protected:
    // Ending the drag on both sides keeps an armed state from one test leaking into the next,
    // since the state is shared by all windows.
    void SetUp() override { WindowDragEnd(); }
    void TearDown() override { WindowDragEnd(); }
};

}  // namespace

TEST_F(WindowDrag, MoveToThePressPointStartsNothingAndKeepsTheDragArmed) {
    FakeWindow w;
    WindowDragStart(Qt::LeftButton, 10, 20);
    // A move that lands exactly on the press point is not yet a drag, so nothing starts and the
    // press stays armed.
    WindowDragMove(w, false, 10, 20);
    EXPECT_EQ(w.SystemMoves, 0);
    EXPECT_TRUE(WindowDragArmed());

    // The first move off the press point releases the mouse grab before handing over to the system
    // move, then disarms, so later moves start nothing.
    WindowDragMove(w, false, 11, 20);
    EXPECT_EQ(w.Releases, 1);
    EXPECT_EQ(w.SystemMoves, 1);
    EXPECT_FALSE(WindowDragArmed());
    WindowDragMove(w, false, 30, 30);  // one move loop per press
    EXPECT_EQ(w.SystemMoves, 1);
}

TEST_F(WindowDrag, SuppressedOrUnarmedMovesDoNothing) {
    FakeWindow w;
    WindowDragMove(w, false, 5, 5);
    EXPECT_EQ(w.SystemMoves, 0);

    WindowDragStart(Qt::RightButton, 0, 0);
    // A suppressed move does nothing but keeps the drag armed; the press here also uses the right
    // button, and WindowDragStart arms for it all the same.
    WindowDragMove(w, true, 5, 5);
    EXPECT_EQ(w.SystemMoves, 0);
    EXPECT_TRUE(WindowDragArmed());

    WindowDragEnd();
    WindowDragMove(w, false, 5, 5);
    EXPECT_EQ(w.SystemMoves, 0);
}

TEST_F(WindowDrag, MaximizedWindowIsNeverMovedAndDisarms) {
    FakeWindow w;
    w.Maximized = true;
    WindowDragStart(Qt::LeftButton, 0, 0);
    // A maximized window disarms on its first move, so un-maximizing afterwards does not bring a
    // move back within the same press.
    WindowDragMove(w, false, 0, 0);
    EXPECT_FALSE(WindowDragArmed());
    w.Maximized = false;
    WindowDragMove(w, false, 9, 9);
    EXPECT_EQ(w.SystemMoves + w.ManualMoves, 0);
}

TEST_F(WindowDrag, StateIsSharedAcrossWindows) {
    FakeWindow pressed, moved;
    WindowDragStart(Qt::LeftButton, 3, 3);
    // The press and the move need not come from the same window; the move goes to whichever window
    // reports it.
    WindowDragMove(moved, false, 4, 3);
    EXPECT_EQ(pressed.SystemMoves, 0);
    EXPECT_EQ(moved.SystemMoves, 1);
}

TEST_F(WindowDrag, RefusedSystemMoveFallsBackToFollowingTheMouse) {
    FakeWindow w;
    w.SystemMoveWorks = false;
    WindowDragStart(Qt::LeftButton, 0, 0);
    // When the system move is refused, the logic falls back to moving the window itself.
    WindowDragMove(w, false, 0, 1);
    EXPECT_EQ(w.ManualMoves, 1);
}

TEST(WindowFrame, HiddenCaptionOrSizeFrameMakesTheWindowFrameless) {
    QWidget w;
    w.setGeometry(40, 50, 200, 100);
    w.show();
    // Changing Qt window flags hides a widget, so these checks confirm it is shown again at its
    // old geometry.
    SetWindowCaptionVisible(&w, false);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(40, 50, 200, 100));
    EXPECT_FALSE(WindowCaptionVisible(&w));
    EXPECT_TRUE(WindowSizeFrameVisible(&w));

    SetWindowCaptionVisible(&w, true);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));

    SetWindowSizeFrameVisible(&w, false);
    // The window is frameless whenever either the caption or the sizing frame is hidden; it only
    // gets its frame back once both are visible again.
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(WindowSizeFrameVisible(&w));
    SetWindowCaptionVisible(&w, false);
    SetWindowSizeFrameVisible(&w, true);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    SetWindowCaptionVisible(&w, true);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(WindowFrame, EdgesOfTheResizeBand) {
    struct Case {
        int x, y;
        Qt::Edges edges;
    };
    const Case cases[] = {
        {50, 50, {}},
        {0, 50, Qt::LeftEdge},
        {4, 50, Qt::LeftEdge},
        {5, 50, {}},
        {99, 50, Qt::RightEdge},
        {50, 0, Qt::TopEdge},
        {50, 79, Qt::BottomEdge},
        {0, 0, Qt::LeftEdge | Qt::TopEdge},
        {99, 79, Qt::RightEdge | Qt::BottomEdge},
        {-1, 50, {}},
        {100, 50, {}},
    };
    // The band is 5 pixels deep on a 100 x 80 window: x 0 to 4 is the left edge, 5 is inside, 99
    // is the right edge, and y 79 is the bottom. Corners combine two edges, and points outside the
    // window match no edge.
    for (const Case& c : cases)
        EXPECT_EQ(WindowEdgesAt(c.x, c.y, 100, 80), c.edges) << c.x << "," << c.y;
}

namespace {

QImage TestImage(int w, int h) {
    // Each pixel's colour depends on its x and y, so a decoded image that swaps or shifts rows or
    // columns would not compare equal.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 40, y * 30, (x + y) * 20));
    return img;
}

}  // namespace

TEST(WindowPlace, FitsTheKeptPlaceToTodaysScreens) {
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    // The margins are the frame around the client area, and the title bar lies in the top 20
    // pixels; a 640 x 400 client becomes a 642 x 425 frame.
    const QMargins m(1, 20, 1, 5);
    const QSize c(640, 400);  // framed: 642 x 425
    const QRect a(0, 0, 1600, 1000);
    const QRect right(1600, 0, 1280, 1024);
    const QRect left(-1280, 0, 1280, 1024);
    const QRect paneled(0, 0, 1600, 970);
    const QRect corner(1600, 1000, 1280, 1024);
    const QRect apart(1700, 0, 1280, 1024);
    const QRect overlapping(800, 0, 1600, 1000);
    const QRect end(most - 100, 0, 100, 100);
    constexpr int big = most - 32767;
    struct Row {
        const char* what;
        QPoint pos;
        QSize client;
        QMargins frame;
        QList<QRect> areas;
        QRect expected;
    } rows[] = {
        {"on the screen", {100, 80}, c, m, {a}, {100, 80, 642, 425}},
        {"the bottom off the screen", {100, 900}, c, m, {a}, {100, 900, 642, 425}},
        {"too large", {0, 0}, {200000, 200000}, m, {a}, a},
        {"too large, the title bar then off", {64, 64}, {200000, 200000}, m, {a}, a},
        {"too large everywhere", {most, least}, {most, most}, m, {a}, a},
        {"in the last pixel", {1599, 999}, {800, 600}, m, {a}, {798, 375, 802, 625}},
        {"far above left", {-99999, -99999}, {320, 240}, m, {a}, {0, 0, 322, 265}},
        {"far below right", {99999, 99999}, {320, 240}, m, {a}, {1278, 735, 322, 265}},
        {"as far as can be", {most, most}, {320, 240}, m, {a}, {1278, 735, 322, 265}},
        {"the title bar's end off the right", {1000, 100}, c, m, {a}, {958, 100, 642, 425}},
        {"the title bar a pixel above", {100, -1}, c, m, {a}, {100, 0, 642, 425}},
        {"the title bar on the panel", {100, 960}, c, m, {paneled}, {100, 545, 642, 425}},
        {"on the second screen", {2000, 100}, c, m, {a, right}, {2000, 100, 642, 425}},
        {"the second screen unplugged", {2000, 100}, c, m, {a}, {958, 100, 642, 425}},
        {"across two screens side by side", {1400, 100}, c, m, {a, right}, {1400, 100, 642, 425}},
        {"over both screens side by side", {-5, 0}, {2700, 400}, m, {a, right}, {0, 0, 2702, 425}},
        {"wider than both: as wide as both", {0, 0}, {5000, 400}, m, {a, right}, {0, 0, 2880, 425}},
        {"as high as the higher one", {1700, 0}, {800, 2000}, m, {a, right}, {1700, 0, 802, 1024}},
        {"title bar below the lower's end", {1500, 1002}, c, m, {a, right}, {1500, 599, 642, 425}},
        {"touching at a corner: two", {0, 0}, {2000, 400}, m, {a, corner}, {0, 0, 1600, 425}},
        {"apart: the title bar on the gap", {1500, 100}, c, m, {a, apart}, {1700, 100, 642, 425}},
        {"overlapping: one", {200, 100}, {2000, 400}, m, {a, overlapping}, {200, 100, 2002, 425}},
        {"the right edge off: left only", {1400, 100}, {320, 256}, m, {a}, {1278, 100, 322, 281}},
        {"below as far as can be: up only", {100, most}, {320, 256}, m, {a}, {100, 719, 322, 281}},
        {"as high as can be", {100, 80}, {320, most}, m, {a}, {100, 80, 322, 1000}},
        {"as high as can be, no frame", {100, 80}, {320, most}, {}, {a}, {100, 80, 320, 1000}},
        {"as large as its screen", {1700, 0}, {800, 1010}, m, {a, right}, {1700, 0, 802, 1024}},
        {"far left of a left screen", {-99999, 500}, c, m, {a, left}, {-1280, 500, 642, 425}},
        {"no frame: the top row counts", {100, 999}, c, {}, {a}, {100, 999, 640, 400}},
        {"no frame, off the top", {100, -1}, c, {}, {a}, {100, 0, 640, 400}},
        {"no screens", {5, 6}, {100, 50}, m, {}, {5, 6, 102, 75}},
        {"no screens, within reach", {most, 6}, {100000, 50}, m, {}, {big, 6, 32767, 75}},
        {"no screens, all at the end", {most, most}, {most, most}, m, {}, {big, big, 32767, 32767}},
        {"no screens, no size", {most, least}, {0, 0}, {}, {}, {most, least + 1, 0, 0}},
        {"a screen at the end", {most - 50, 0}, {300, 300}, m, {end}, {most - 100, 0, 100, 100}},
        {"an empty area is none", {-500, 80}, c, m, {QRect(-900, 0, 0, 0), a}, {0, 80, 642, 425}},
    };
    // Traced examples: a 642-wide frame at x 1000 would end at 1642 on a 1600-wide screen, so it
    // moves to 1600 - 642 = 958. An 800 x 600 client at (1599, 999) becomes 802 x 625 and lands at
    // (798, 375). With no screens, a frame at the end of the int range is capped at 32767 and
    // pulled back to most - 32767.
    for (const Row& r : rows)
        EXPECT_EQ(FitFrameToScreens(r.pos, r.client, r.frame, r.areas), r.expected) << r.what;
}

TEST(SaveBitmap, UpperCaseJpgWritesABaselineJpeg) {
    TestTempDir dir;
    const QString name = dir.file(QStringLiteral("shot.jpg"));
    // The extension is matched case-insensitively; success is reported as no error message at all.
    EXPECT_EQ(SaveBitmapToFile(TestImage(16, 8), QStringLiteral("JPG"), name), std::nullopt);
    const QByteArray bytes = dir.read(QStringLiteral("shot.jpg"));
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8"));
    EXPECT_TRUE(bytes.contains("\xFF\xC0"));   // baseline frame
    EXPECT_FALSE(bytes.contains("\xFF\xC2"));  // progressive frame
    EXPECT_EQ(QImageReader(name).size(), QSize(16, 8));
}

TEST(SaveBitmap, OddWidthBmpAndPngDecodeBack) {
    TestTempDir dir;
    const QImage img = TestImage(5, 3);
    for (const char* ext : {"bmp", "Png"}) {
        const QString name = dir.file(QStringLiteral("shot.") + QLatin1String(ext));
        ASSERT_EQ(SaveBitmapToFile(img, QLatin1String(ext), name), std::nullopt) << ext;
        QImage back(name);
        ASSERT_FALSE(back.isNull()) << ext;
        // The odd width of 5 means the BMP rows need padding, and the pixels must still come back
        // exactly as written.
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img) << ext;
    }
    EXPECT_TRUE(dir.read(QStringLiteral("shot.bmp")).startsWith("BM"));
    EXPECT_TRUE(dir.read(QStringLiteral("shot.Png")).startsWith("\x89PNG"));
}

TEST(SaveBitmap, UnknownTypesWriteNothingAndReplaceNothing) {
    TestTempDir dir;
    const QString existing = dir.write(QStringLiteral("old.img"), "keep");
    // Unknown extensions are also reported as success, but nothing is written: the existing file
    // keeps its contents and no other file appears.
    for (const char* ext : {"jpeg", "gif", "", "bmp "}) {
        EXPECT_EQ(SaveBitmapToFile(TestImage(2, 2), QLatin1String(ext), existing), std::nullopt);
        EXPECT_EQ(dir.read(QStringLiteral("old.img")), "keep") << ext;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.img")});
}

TEST(SaveBitmap, UnwritablePathGivesAnErrorAndNoFile) {
    TestTempDir dir;
    const QString missing = dir.file(QStringLiteral("no-such-folder/shot.png"));
    const auto error = SaveBitmapToFile(TestImage(2, 2), QStringLiteral("png"), missing);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
    // Failure gives a non-empty message and leaves nothing behind in the folder, not even a
    // partial or temporary file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

namespace {

struct RawSourceGuard {
    // Restoring the empty source on exit keeps a later test that expects no source from seeing
    // this test's fake.
    ~RawSourceGuard() { SetRawInputDataSource({}); }
};

}  // namespace

TEST(RawInput, HidReportsFoldIntoValues) {
    struct Case {
        const char* what;
        QByteArray record;
        std::vector<std::int32_t> values;
    };
    QByteArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.append(static_cast<char>(i));
    std::vector<std::int32_t> first16;
    for (int i = 1; i <= 16; ++i)
        first16.push_back(i);
    // Reports are read big-endian: bytes 01 02 03 give 65536 + 512 + 3 = 66051. Only the last four
    // bytes of a longer report count, the top bit makes the value negative, at most 16 reports are
    // taken, and the declared count is limited to the whole reports actually present.
    const Case cases[] = {
        {"two 3-byte reports",
         HidRecord(3, 2, QByteArray("\x01\x02\x03\x00\x00\x00", 6)),
         {66051, 0}},
        {"5-byte report keeps its last four",
         HidRecord(5, 1, QByteArray("\x01\x02\x03\x04\x05", 5)),
         {0x02030405}},
        {"top bit set is negative", HidRecord(4, 1, QByteArray("\xFF\xFF\xFF\xFF", 4)), {-1}},
        {"only the first 16 reports", HidRecord(1, 20, twenty), first16},
        {"count beyond the bytes present",
         HidRecord(2, 1000, QByteArray("\x01\x02\x03", 3)),
         {0x0102}},
        {"not a HID record", HidRecord(1, 1, QByteArray("\x07", 1), 1), {}},
        {"truncated header", HidRecord(1, 1, QByteArray("\x07", 1)).left(20), {}},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeRawInputHid(c.record), c.values) << c.what;
}

TEST(RawInput, ReaderAsksTheSizeThenTheRecord) {
    RawSourceGuard guard;
    const QByteArray record = HidRecord(2, 2, QByteArray("\x00\x05\x00\x00", 4));
    quintptr seenHandle = 0;
    // The fake source checks that the reader asks for input data with a 16-byte header, and it
    // answers a null buffer with the size needed.
    SetRawInputDataSource([&](quintptr h, std::uint32_t command, void* data, std::uint32_t* size,
                              std::uint32_t header) {
        seenHandle = h;
        EXPECT_EQ(command, RID_INPUT);
        EXPECT_EQ(header, 16u);
        if (!data) {
            *size = record.size();
            return 0;
        }
        const int n = std::min<int>(*size, record.size());
        std::memcpy(data, record.constData(), n);
        return n;
    });
    // Two 2-byte reports, 00 05 and 00 00, decode to 5 and 0, and the handle passes through
    // unchanged.
    EXPECT_EQ(ReadRawInputHidValues(42), (std::vector<std::int32_t>{5, 0}));
    EXPECT_EQ(seenHandle, 42u);

    SetRawInputDataSource(
        [](quintptr, std::uint32_t, void* data, std::uint32_t* size, std::uint32_t) {
            if (!data) *size = 40;
            // A failing second call, or a reported size of zero, ends the read with no values
            // instead of an error.
            return data ? -1 : 0;
        });
    EXPECT_TRUE(ReadRawInputHidValues(1).empty());
    SetRawInputDataSource([](quintptr, std::uint32_t, void*, std::uint32_t* size, std::uint32_t) {
        *size = 0;
        return 0;
    });
    EXPECT_TRUE(ReadRawInputHidValues(1).empty());
}

TEST(RawInput, WithoutASourceTheEntryIsMissing) {
    std::uint32_t size = 0;
    try {
        // With no source installed, the entry itself throws an ERawInputError, and the reader lets
        // it propagate.
        GetRawInputData(1, RID_INPUT, nullptr, &size, 16);
        FAIL() << "no error";
    } catch (const ERawInputError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("GetRawInputDataがロードできませんでした"));
    }
    EXPECT_THROW(ReadRawInputHidValues(1), ERawInputError);
}

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(WindowDrag, WithoutAWindowManagerTheWindowFollowsTheMouse) {
    QWidget w;
    w.setGeometry(100, 100, 200, 150);
    w.show();
    const QPoint startPos = w.pos();
    // Placing the cursor first gives the manual move a known start point, so moving the mouse from
    // (150, 150) to (180, 170) should shift the window by (30, 20).
    QCursor::setPos(150, 150);
    WindowDragStart(Qt::LeftButton, 50, 50);
    // This overload takes the widget itself; the test expects the window to end up following the
    // mouse.
    WindowDragMove(&w, false, 51, 50);
    SendMouse(&w, QEvent::MouseMove, QPoint(180, 170), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w.pos(), startPos + QPoint(30, 20));
    SendMouse(&w, QEvent::MouseButtonRelease, QPoint(180, 170), Qt::LeftButton, Qt::NoButton);
    // After the release, further mouse moves no longer drag the window.
    SendMouse(&w, QEvent::MouseMove, QPoint(400, 400), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.pos(), startPos + QPoint(30, 20));
}

TEST(WindowFrame, FramelessWindowResizesByItsEdges) {
    QWidget w;
    auto* child = new QWidget(&w);  // the press lands on a child covering the window
    child->setGeometry(0, 0, 200, 150);
    w.setGeometry(100, 100, 200, 150);
    w.show();
    SetWindowCaptionVisible(&w, false);
    const QRect start = w.geometry();
    const QPoint edge = w.mapToGlobal(QPoint(199, 75));
    QCursor::setPos(edge);
    // The press goes to a child that covers the whole window, yet at local x 199 it lies in the
    // right resize band, so dragging 40 pixels widens the window by 40.
    SendMouse(child, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    SendMouse(child, QEvent::MouseMove, edge + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(child, QEvent::MouseButtonRelease, edge + QPoint(40, 0), Qt::LeftButton,
              Qt::NoButton);
    EXPECT_EQ(w.geometry(), start.adjusted(0, 0, 40, 0));

    // Inside the window, or once the sizing frame is hidden, a press is the child's own.
    SetWindowSizeFrameVisible(&w, false);
    const QPoint edge2 = w.mapToGlobal(QPoint(w.width() - 1, 75));
    QCursor::setPos(edge2);
    // With the sizing frame hidden, the same gesture leaves the window as it was after the first
    // resize.
    SendMouse(child, QEvent::MouseButtonPress, edge2, Qt::LeftButton, Qt::LeftButton);
    SendMouse(child, QEvent::MouseMove, edge2 + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(child, QEvent::MouseButtonRelease, edge2, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w.geometry(), start.adjusted(0, 0, 40, 0));
}
