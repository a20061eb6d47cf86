/*
 * Exercises the cool bar and its tool bars through their public calls and simulated mouse input,
 * then reads back the stored band layout after each step. Bands are built with the helpers below
 * and added with InsertBand. The tests then read widths, rows, order and chevrons through
 * Layout(). The insert and band-info callbacks may rewrite a band's data before it is stored, and
 * chevron clicks report through OnChevronClick. The tool bar tests cover button listing, menu
 * caption colours, transparency and suppressed tooltips.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QToolTip>
#include <QtTest/QTest>

#include "browser/ComCtrlsXP.h"
#include "browser/GikoCoolBar.h"
#include "browser/UxThemeRT.h"

using namespace Qt::Literals::StringLiterals;
using Info = TGikoCoolBar::BandInfo;

namespace {

// Builds a tool bar with no parent holding count text actions named by their index, so its hint
// width grows with count.
TXPToolBar* Buttons(int count) {
    auto* bar = new TXPToolBar;
    for (int i = 0; i < count; ++i)
        bar->addAction(u"Button %1"_s.arg(i));
    return bar;
}

// Every field the tests rely on is flagged in Mask. The ideal width is the child's own hint width,
// so a band given less room than that is cut off and shows a chevron.
Info BandOf(QWidget* child, unsigned style = bsGripperAlways | bsUseChevron) {
    Info info;
    info.Mask = Info::mChild | Info::mStyle | Info::mChildSize | Info::mSize | Info::mIdealSize;
    info.Child = child;
    info.Style = style;
    info.MinHeight = 24;
    info.Width = 200;
    info.IdealWidth = child->sizeHint().width();
    return info;
}

}  // namespace

TEST(CoolBarTest, BandUpdatesPassTheOwnersEventsFirst) {
    TGikoCoolBar cool;
    std::vector<int> inserted;
    // The insert callback sees the caller's data before it is stored: it records the requested 200
    // and rewrites it to 150, which is what the layout then holds.
    cool.OnInsertBand = [&](TGikoCoolBar* sender, Info& info) {
        EXPECT_EQ(sender, &cool);
        inserted.push_back(info.Width);
        info.Width = 150;
    };
    int updates = 0;
    cool.OnBandInfo = [&](TGikoCoolBar*, Info& info) {
        ++updates;
        info.Mask &= Info::mStyle;  // the sizes of this update are dropped
    };
    auto* bar = Buttons(3);
    // InsertBand returns the new band's position, 0 for the first band.
    EXPECT_EQ(cool.InsertBand(BandOf(bar)), 0);
    EXPECT_EQ(inserted, std::vector<int>{200});
    EXPECT_EQ(cool.Layout().At(0).Width, 150);
    EXPECT_EQ(cool.PositionOfChild(bar), 0);
    EXPECT_EQ(cool.GetBandInfo(0).Child, bar);

    Info size;
    size.Mask = Info::mSize | Info::mStyle;
    size.Width = 400;
    size.Style = bsNoGripper;
    // SetBandInfo runs the band-info callback once before applying. With the mask cut down to
    // mStyle, the 400 never reaches the layout while bsNoGripper does.
    cool.SetBandInfo(0, size);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(cool.Layout().At(0).Width, 150);
    EXPECT_EQ(cool.Layout().At(0).Style, unsigned(bsNoGripper));
}

TEST(CoolBarTest, ACutOffToolBarShowsTheBandsChevronNeverItsOwn) {
    TGikoCoolBar cool;
    cool.resize(500, 40);
    auto* first = Buttons(2);
    auto* wide = Buttons(12);
    cool.InsertBand(BandOf(first));
    cool.InsertBand(BandOf(wide));
    cool.show();
    // The bar is narrowed from 500 to 300 so the twelve-button band no longer fits its ideal
    // width. processEvents lets the show and resize lay out the bands before the layout is read.
    cool.resize(300, cool.sizeHint().height());
    QApplication::processEvents();

    const auto places = cool.Layout().Places();
    ASSERT_FALSE(places[1].Chevron.isEmpty());
    // Clipped at its whole width: its own extension button stays hidden.
    EXPECT_GE(wide->width(), wide->sizeHint().width());
    // qt_toolbar_ext_button is the object name Qt gives a tool bar's own overflow button. None may
    // be visible because the band's chevron takes its place.
    for (auto* b : wide->findChildren<QToolButton*>(u"qt_toolbar_ext_button"_s))
        EXPECT_FALSE(b->isVisible());

    std::vector<int> clicked;
    // The callback gets the band number and the clicked chevron rectangle, which must match the
    // layout's place 1.
    cool.OnChevronClick = [&](TGikoCoolBar*, const TGikoCoolBar::ChevronInfo& c) {
        clicked.push_back(c.Band);
        EXPECT_EQ(c.Chevron, places[1].Chevron);
    };
    QTest::mouseClick(&cool, Qt::LeftButton, {}, places[1].Chevron.center());
    // A hidden band before it does not count among the visible ones.
    first->hide();
    QApplication::processEvents();
    // Place 1 is read again because hiding the first band changes the layout. Its chevron must
    // still show, and this click reports band 0, as expected below.
    const QRect chevron = cool.Layout().Places()[1].Chevron;
    ASSERT_FALSE(chevron.isEmpty());
    QTest::mouseClick(&cool, Qt::LeftButton, {}, chevron.center());
    EXPECT_EQ(clicked, (std::vector<int>{1, 0}));
    // The bar's height hint must follow the layout's height, so a parent gives it exactly the rows
    // it lays out.
    EXPECT_EQ(cool.sizeHint().height(), cool.Layout().Height());
}

TEST(CoolBarTest, ButtonsListEachActionVisibleOrNot) {
    TXPToolBar bar;
    bar.addAction(u"a"_s);
    bar.addSeparator();
    QAction* hidden = bar.addAction(u"b"_s);
    hidden->setVisible(false);
    bar.addAction(u"c"_s);
    bar.resize(bar.sizeHint());
    bar.show();
    QApplication::processEvents();
    // Buttons() gives one entry per action, the separator and the hidden action included, so there
    // are four entries, with Visible following each action's flag.
    const auto buttons = bar.Buttons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_TRUE(buttons[1].Visible);
    EXPECT_FALSE(buttons[2].Visible);
    // ButtonsWidth runs from the left contents margin to the last button's right edge.
    // QRect::right is inclusive, hence the +1.
    EXPECT_EQ(bar.ButtonsWidth(), bar.widgetForAction(bar.actions()[3])->geometry().right() + 1 -
                                      bar.contentsMargins().left());
}

TEST(CoolBarTest, MenuCaptionsAreGreyWhileTheWindowIsInactive) {
    // The test requires visual styles to be active and stops here without them.
    ASSERT_TRUE(VisualStylesActive());
    QWidget window;
    auto* bar = new TXPToolBarMenu(&window);
    QMenu file(u"  ファイル(&F)"_s);
    bar->addAction(file.menuAction());
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(file.menuAction()));
    ASSERT_TRUE(button);
    // A menu action gets a button that opens its menu at once on press.
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_TRUE(bar->IsCustomDrawn());
    // With no active window, the caption uses the palette's disabled text colour.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(bar->CaptionColor(button),
              bar->palette().color(QPalette::Disabled, QPalette::WindowText));
    window.show();
    QApplication::setActiveWindow(&window);
    // The window system may refuse activation, so the active colour is checked only if the window
    // really became active.
    if (QApplication::activeWindow() == &window) {
        EXPECT_EQ(bar->CaptionColor(button),
                  bar->palette().color(QPalette::Active, QPalette::WindowText));
    }
}

namespace {

// The main window's design: the menu bar's band on its own row, then the
// tab and tool bands sharing the second.
struct DesignBar {
    // Three bands of 5, 3 and 6 buttons at 569, 113 and 454 pixels. Only the second has bsBreak,
    // so it starts the second row and the third shares that row. MinWidth is cleared on each band.
    DesignBar() {
        const struct {
            int buttons, width;
            bool rowBreak;
        } bands[] = {{5, 569, false}, {3, 113, true}, {6, 454, false}};
        for (const auto& b : bands) {
            Info info = BandOf(Buttons(b.buttons),
                               bsGripperAlways | bsUseChevron | (b.rowBreak ? bsBreak : 0u));
            info.Width = b.width;
            info.MinWidth = 0;
            cool.InsertBand(info);
        }
        // At 700 pixels wide the second row's bands take 113 + 454 = 567, leaving 133 spare.
        cool.resize(700, cool.sizeHint().height());
        cool.show();
        QApplication::processEvents();
    }
    QPoint Gripper(int position) const { return cool.Layout().Places()[position].Gripper.center(); }
    // Band IDs in layout order. A new bar reads {0, 1, 2}, so that value means no band has moved.
    std::vector<int> Ids() const {
        std::vector<int> out;
        for (int i = 0; i < cool.BandCount(); ++i)
            out.push_back(cool.Layout().At(i).ID);
        return out;
    }
    TGikoCoolBar cool;
};

}  // namespace

TEST(CoolBarTest, ADoubleClickOnABandGivesItItsRow) {
    DesignBar bar;
    const BandLayout& l = bar.cool.Layout();
    const int before = l.At(2).Width;
    // Double-clicking band 1's gripper maximizes it in its row: band 2 drops to the width that
    // clamping 0 gives it, and band 1 takes the rest of the 700 pixels.
    QTest::mouseDClick(&bar.cool, Qt::LeftButton, {}, bar.Gripper(1));
    EXPECT_EQ(l.At(2).Width, l.ClampWidth(2, 0));
    EXPECT_GT(l.At(1).Width, before);
    EXPECT_EQ(l.At(1).Width + l.At(2).Width, 700);

    // With BandMaximize off, a double click on band 2 changes nothing, so band 2 keeps the clamped
    // width it already had.
    bar.cool.BandMaximize = false;
    QTest::mouseDClick(&bar.cool, Qt::LeftButton, {}, bar.Gripper(2));
    EXPECT_EQ(l.At(2).Width, l.ClampWidth(2, 0));
}

TEST(CoolBarTest, DraggingAGripperMovesTheBand) {
    DesignBar bar;
    const BandLayout& l = bar.cool.Layout();
    // Within its row: the band before gives the width.
    const int tabWidth = l.At(1).Width;
    QPoint grip = bar.Gripper(2);
    QTest::mousePress(&bar.cool, Qt::LeftButton, {}, grip);
    // Dragging band 2's gripper 40 pixels left moves the boundary between the two bands of row 1.
    // Band 1 loses exactly those 40 pixels and the order is unchanged.
    QTest::mouseMove(&bar.cool, grip - QPoint(40, 0));
    QTest::mouseRelease(&bar.cool, Qt::LeftButton, {}, grip - QPoint(40, 0));
    EXPECT_EQ(l.At(1).Width, tabWidth - 40);
    EXPECT_EQ(bar.Ids(), (std::vector<int>{0, 1, 2}));

    // Onto the menu bar's row at its left end: first there.
    grip = bar.Gripper(2);
    // x = 3 lies at the left end of row 0, so band 2 is placed before the menu band. Band 1, now
    // third, keeps its break and holds row 1 alone.
    const QPoint menuRow(3, l.Places()[0].Bounds.center().y());
    QTest::mousePress(&bar.cool, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&bar.cool, menuRow);
    QTest::mouseRelease(&bar.cool, Qt::LeftButton, {}, menuRow);
    EXPECT_EQ(bar.Ids(), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(l.At(2).Break());

    // Released, a move drags nothing.
    QTest::mouseMove(&bar.cool, {5, l.Height() + 20});
    EXPECT_EQ(bar.Ids(), (std::vector<int>{2, 0, 1}));
    // Below the bar: a row of its own.
    grip = bar.Gripper(1);
    // Dropped below the bar's bottom edge, band 0 goes to the end of the order on a new third row
    // (row index 2), and the height hint grows with it.
    const QPoint below(0, l.Height() + 5);
    QTest::mousePress(&bar.cool, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&bar.cool, below);
    QTest::mouseRelease(&bar.cool, Qt::LeftButton, {}, below);
    EXPECT_EQ(bar.Ids(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(l.Places()[2].Row, 2);
    EXPECT_EQ(bar.cool.sizeHint().height(), l.Height());
}

TEST(CoolBarTest, ATransparentToolBarShowsTheBandBehindIt) {
    QWidget band;
    band.setAutoFillBackground(true);
    QPalette behind = band.palette();
    behind.setColor(QPalette::Window, Qt::red);
    band.setPalette(behind);
    // The band behind is red and the tool bar's own palette is blue, so red at the test point can
    // only come from the band showing through.
    auto* bar = new TXPToolBar(&band);
    bar->addAction(u"a"_s);
    QPalette own = bar->palette();
    own.setColor(QPalette::Window, Qt::blue);
    bar->setPalette(own);
    bar->setGeometry(0, 0, 200, 30);
    band.resize(200, 30);
    band.show();
    QApplication::processEvents();
    // A point of the bar that no button covers.
    const QPoint empty(190, 15);
    ASSERT_EQ(bar->childAt(empty), nullptr);
    // By default the bar is opaque and paints its own background over the band.
    EXPECT_FALSE(bar->Transparent());
    EXPECT_NE(band.grab().toImage().pixelColor(empty), QColor(Qt::red));
    // After SetTransparent the bar leaves its empty area to the band, so the grab shows red.
    bar->SetTransparent(true);
    EXPECT_EQ(band.grab().toImage().pixelColor(empty), QColor(Qt::red));
}

TEST(CoolBarTest, ABarWithoutHintsShowsNoToolTips) {
    TXPToolBar bar;
    QAction* a = bar.addAction(u"設定"_s);
    a->setToolTip(u"設定"_s);
    bar.show();
    QApplication::processEvents();
    QWidget* button = bar.widgetForAction(a);
    ASSERT_TRUE(button);
    // Sends the tooltip help event straight to the button, skipping hover timing, and reports
    // whether a tooltip appeared.
    const auto hover = [&] {
        QHelpEvent help(QEvent::ToolTip, {2, 2}, button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &help);
        return QToolTip::isVisible();
    };
    // With ShowHint off, no tooltip appears even though the action has one.
    bar.ShowHint = false;
    EXPECT_FALSE(hover());
    bar.ShowHint = true;
    EXPECT_TRUE(hover());
    // The tooltip is shared across the application, so it is hidden to keep it out of later tests.
    QToolTip::hideText();
}
