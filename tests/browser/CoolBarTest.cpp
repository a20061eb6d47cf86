#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QtTest/QTest>

#include "browser/ComCtrlsXP.h"
#include "browser/GikoCoolBar.h"
#include "browser/UxThemeRT.h"

using namespace Qt::Literals::StringLiterals;
using Info = TGikoCoolBar::BandInfo;

namespace {

TXPToolBar* Buttons(int count) {
    auto* bar = new TXPToolBar;
    for (int i = 0; i < count; ++i)
        bar->addAction(u"Button %1"_s.arg(i));
    return bar;
}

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
    EXPECT_EQ(cool.InsertBand(BandOf(bar)), 0);
    EXPECT_EQ(inserted, std::vector<int>{200});
    EXPECT_EQ(cool.Layout().At(0).Width, 150);
    EXPECT_EQ(cool.PositionOfChild(bar), 0);
    EXPECT_EQ(cool.GetBandInfo(0).Child, bar);

    Info size;
    size.Mask = Info::mSize | Info::mStyle;
    size.Width = 400;
    size.Style = bsNoGripper;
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
    cool.resize(300, cool.sizeHint().height());
    QApplication::processEvents();

    const auto places = cool.Layout().Places();
    ASSERT_FALSE(places[1].Chevron.isEmpty());
    // Clipped at its whole width: its own extension button stays hidden.
    EXPECT_GE(wide->width(), wide->sizeHint().width());
    for (auto* b : wide->findChildren<QToolButton*>(u"qt_toolbar_ext_button"_s))
        EXPECT_FALSE(b->isVisible());

    std::vector<int> clicked;
    cool.OnChevronClick = [&](TGikoCoolBar*, const TGikoCoolBar::ChevronInfo& c) {
        clicked.push_back(c.Band);
        EXPECT_EQ(c.Chevron, places[1].Chevron);
    };
    QTest::mouseClick(&cool, Qt::LeftButton, {}, places[1].Chevron.center());
    // A hidden band before it does not count among the visible ones.
    first->hide();
    QApplication::processEvents();
    const QRect chevron = cool.Layout().Places()[1].Chevron;
    ASSERT_FALSE(chevron.isEmpty());
    QTest::mouseClick(&cool, Qt::LeftButton, {}, chevron.center());
    EXPECT_EQ(clicked, (std::vector<int>{1, 0}));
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
    const auto buttons = bar.Buttons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_TRUE(buttons[1].Visible);
    EXPECT_FALSE(buttons[2].Visible);
    EXPECT_EQ(bar.ButtonsWidth(), bar.widgetForAction(bar.actions()[3])->geometry().right() + 1 -
                                      bar.contentsMargins().left());
}

TEST(CoolBarTest, MenuCaptionsAreGreyWhileTheWindowIsInactive) {
    ASSERT_TRUE(VisualStylesActive());
    QWidget window;
    auto* bar = new TXPToolBarMenu(&window);
    QMenu file(u"  ファイル(&F)"_s);
    bar->addAction(file.menuAction());
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(file.menuAction()));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_TRUE(bar->IsCustomDrawn());
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(bar->CaptionColor(button),
              bar->palette().color(QPalette::Disabled, QPalette::WindowText));
    window.show();
    QApplication::setActiveWindow(&window);
    if (QApplication::activeWindow() == &window) {
        EXPECT_EQ(bar->CaptionColor(button),
                  bar->palette().color(QPalette::Active, QPalette::WindowText));
    }
}
