#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "browser/BandLayout.h"

namespace {

constexpr int G = BandLayout::kGripperWidth;

// The main window's design: menu bar on a row of its own, then tabs and
// tools sharing the second row.
BandLayout Design(int barWidth = 700) {
    BandLayout l;
    l.Add({0, bsGripperAlways | bsUseChevron, 0, 18, 569, 400});
    l.Add({1, bsGripperAlways | bsUseChevron | bsBreak, 0, 24, 113, 90});
    l.Add({2, bsGripperAlways | bsUseChevron, 0, 24, 454, 150});
    l.SetBarWidth(barWidth);
    return l;
}

std::vector<int> Ids(const BandLayout& l) {
    std::vector<int> out;
    for (int i = 0; i < l.Count(); ++i)
        out.push_back(l.At(i).ID);
    return out;
}

}  // namespace

TEST(BandLayoutTest, RecordsWithoutAMatchingBandKeepTheDesign) {
    BandLayout l = Design();
    const auto before = l.Save(3);
    // A first start (no keys), and IDs no band has.
    l.Restore(std::vector<BandRecord>(3));
    l.Restore({{7, 50, true}, {-3, 20, true}, {3, 1, false}});
    EXPECT_EQ(l.Save(3), before);
    EXPECT_EQ(before, (std::vector<BandRecord>{{0, 569, false}, {1, 113, true}, {2, 454, false}}));
}

TEST(BandLayoutTest, PermutedRecordsRestoreOrderWidthsAndBreaks) {
    BandLayout l = Design();
    const std::vector<BandRecord> saved{{2, 300, false}, {0, 250, false}, {1, 200, true}};
    l.Restore(saved);
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(l.Save(3), saved);
    // Round trip through a fresh layout.
    BandLayout again = Design();
    again.Restore(l.Save(3));
    EXPECT_EQ(again.Save(3), saved);

    const auto places = l.Places();
    EXPECT_EQ(places[0].Row, 0);
    EXPECT_EQ(places[1].Row, 0);
    EXPECT_EQ(places[2].Row, 1);
    // Tools and menu share the first row: the menu, last, fills it.
    EXPECT_EQ(places[0].Bounds, QRect(0, 0, 300, 24 + 2 * BandLayout::kRowPadding));
    EXPECT_EQ(places[1].Bounds.width(), 400);
}

TEST(BandLayoutTest, WidthsAreClampedToTheBandMinimumAndTheBar) {
    BandLayout l = Design(640);
    l.At(2).MinWidth = 40;
    l.Restore({{0, -1, false}, {1, 1000000000, true}, {2, -1, false}});
    EXPECT_EQ(l.At(0).Width, G);
    EXPECT_EQ(l.At(1).Width, 640);
    EXPECT_EQ(l.At(2).Width, G + 40);
    l.SetWidth(2, 5);
    EXPECT_EQ(l.At(2).Width, G + 40);
    // Before the first show the bar's width is not known and binds nothing.
    BandLayout unshown = Design(0);
    unshown.Restore({{0, 1000000000, false}});
    EXPECT_EQ(unshown.At(0).Width, 1000000000);
}

TEST(BandLayoutTest, AResizeKeepsTheWidthsGiven) {
    BandLayout l = Design(700);
    const auto wide = l.Places();
    l.SetBarWidth(300);
    const auto narrow = l.Places();
    EXPECT_EQ(l.Save(3), Design().Save(3));
    // A row too wide shrinks from its right end; the band before keeps its width.
    EXPECT_EQ(narrow[1].Bounds.width(), 113);
    EXPECT_EQ(narrow[2].Bounds.width(), 300 - 113);
    l.SetBarWidth(700);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(l.Places()[i].Bounds, wide[i].Bounds) << i;
}

TEST(BandLayoutTest, GrippersAndChevrons) {
    BandLayout l = Design(700);
    auto places = l.Places();
    // The tools band is wide enough for its buttons, the menu bar too.
    EXPECT_TRUE(places[2].Chevron.isEmpty());
    EXPECT_EQ(places[2].Child.width(), 700 - 113 - G);
    l.SetBarWidth(300);
    places = l.Places();
    ASSERT_FALSE(places[0].Chevron.isEmpty());
    EXPECT_EQ(places[0].Chevron.right(), 299);
    EXPECT_EQ(places[0].Child.width(), 300 - G - BandLayout::kChevronWidth);
    // Fixed bands: no gripper, the child starts at the band's edge.
    for (int i = 0; i < 3; ++i)
        l.At(i).Style = (l.At(i).Style & ~bsGripperAlways) | bsNoGripper;
    places = l.Places();
    EXPECT_TRUE(places[1].Gripper.isEmpty());
    EXPECT_EQ(places[1].Child.left(), 0);
    EXPECT_EQ(l.GripperAt(places[1].Bounds.topLeft() + QPoint(2, 5)), -1);
    // A band without a chevron style shows none however narrow.
    l.At(0).Style &= ~bsUseChevron;
    EXPECT_TRUE(l.Places()[0].Chevron.isEmpty());
}

TEST(BandLayoutTest, ChevronListsWhatDoesNotEndInsideTheBar) {
    const std::vector<ButtonMetric> buttons{
        {30, true}, {30, true}, {8, false}, {30, true}, {20, true}};
    EXPECT_EQ(ToolBarWidth(buttons), 110);
    const struct {
        int width;
        std::vector<int> listed;
    } cases[] = {
        {110, {}},          // all fit
        {500, {}},          //
        {60, {1, 3, 4}},    // the second ends exactly at the edge
        {61, {3, 4}},       // the hidden one is never listed
        {0, {0, 1, 3, 4}},  //
        {109, {4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChevronButtons(buttons, c.width), c.listed) << c.width;
}

TEST(BandLayoutTest, HiddenBandsTakeNoPlace) {
    BandLayout l = Design(700);
    l.At(1).Visible = false;
    const auto places = l.Places();
    EXPECT_TRUE(places[1].Bounds.isEmpty());
    // The tools band still starts the second row, now alone in it.
    EXPECT_EQ(places[2].Bounds,
              QRect(0, places[0].Bounds.bottom() + 1, 700, places[2].Bounds.height()));
    EXPECT_EQ(l.PositionOfVisible(1), 2);
    EXPECT_EQ(l.PositionOfVisible(2), -1);
}

TEST(BandLayoutTest, MaximizeAndDrag) {
    BandLayout l = Design(700);
    l.Maximize(1);
    EXPECT_EQ(l.At(1).Width, 700 - G);
    EXPECT_EQ(l.At(2).Width, G);

    l = Design(700);
    const int row2 = l.Places()[2].Bounds.center().y();
    // Within the row: the band before gives its width.
    EXPECT_EQ(l.DragTo(2, {205, row2}, 5), 2);
    EXPECT_EQ(l.At(1).Width, 200);
    // Onto the menu bar's row, at its left end: first in the row.
    EXPECT_EQ(l.DragTo(2, {3, l.Places()[0].Bounds.center().y()}, 3), 0);
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 0, 1}));
    EXPECT_FALSE(l.At(0).Break());
    EXPECT_TRUE(l.At(2).Break());
    // Below the bar: a row of its own.
    EXPECT_EQ(l.DragTo(1, {0, l.Height() + 5}, 0), 2);
    EXPECT_EQ(Ids(l), (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(l.At(1).Break());
    EXPECT_TRUE(l.At(2).Break());
    // A lone band dragged off its row stays.
    EXPECT_EQ(l.DragTo(2, {0, l.Height() + 5}, 0), 2);
    EXPECT_EQ(l.Places()[2].Row, 2);
}
