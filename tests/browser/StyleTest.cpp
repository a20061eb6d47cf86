#include <gtest/gtest.h>

#include "tests/browser/FakeDialogHost.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTableWidget>

#include "browser/ColorComboBox.h"
#include "browser/uzelkListStyle.h"
#include "browser/uzelkStyle.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(Style, ColoursConvert) {
    const QPalette pal = QApplication::palette();
    EXPECT_EQ(ToQColor(255), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(clBlue), QColor(0, 0, 255));
    EXPECT_EQ(FromQColor(QColor(255, 0, 0)), 255);
    EXPECT_EQ(FromQColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    EXPECT_EQ(ToQColor(clWindow), pal.color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(ToQColor(clWindowText), pal.color(QPalette::Active, QPalette::Text));
    EXPECT_EQ(ToQColor(clHighlightText), pal.color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_EQ(ToQColor(static_cast<TColor>(0xFF000019)),
              pal.color(QPalette::Active, QPalette::Text));
}

TEST(Style, FontsKeepFamilyAndAPositivePointSize) {
    QFont pixels(u"Sans"_s);
    pixels.setPixelSize(16);
    const TzelkFont f = FromQFont(pixels);
    EXPECT_EQ(f.Name, u"Sans"_s);
    EXPECT_GE(f.Size, 1);
    QFont tiny(u"Sans"_s);
    tiny.setPixelSize(1);
    EXPECT_EQ(FromQFont(tiny).Size, 1);

    const QFont base(u"Serif"_s, 11);
    EXPECT_EQ(ToQFont({QString(), 0}, base), base);
    EXPECT_EQ(ToQFont({u"Mono"_s, 14}, base).pointSize(), 14);
}

TEST(Style, ListStyle) {
    struct Case {
        const char* what;
        TzelkFont font;
        QString family;
        int points;
    };
    const Case cases[] = {
        {"named", {u"Mono"_s, 13}, u"Mono"_s, 13},
        {"empty name keeps the family", {QString(), 13}, u"Serif"_s, 13},
        {"size 0 keeps the size", {u"Mono"_s, 0}, u"Mono"_s, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTableWidget view;
        view.setFont(QFont(u"Serif"_s, 10));
        ApplyListStyle(view, 0x0000FF, c.font, clWindowText, true);
        EXPECT_EQ(view.font().family(), c.family);
        EXPECT_EQ(view.font().pointSize(), c.points);
        EXPECT_EQ(view.palette().color(QPalette::Base), QColor(255, 0, 0));
        EXPECT_EQ(view.palette().color(QPalette::Text),
                  QApplication::palette().color(QPalette::Text));
        EXPECT_TRUE(view.showGrid());
        EXPECT_TRUE(view.updatesEnabled());
        ApplyListStyle(view, clWindow, c.font, clBlack, false);
        EXPECT_FALSE(view.showGrid());
    }
}

TEST(ColorCombo, ShowsEveryValueExactly) {
    FakeDialogHost host;
    TColorComboBox box(host);
    QSignalSpy changed(&box, &TColorComboBox::ColorChanged);
    for (const TColor v :
         {clWindow, clWindowText, clBlue, TColor{0x123456}, static_cast<TColor>(0xFF000019)}) {
        box.SetColorValue(v);
        EXPECT_EQ(box.ColorValue(), v);
        EXPECT_EQ(box.itemData(box.currentIndex()).toInt(), v);
    }
    EXPECT_EQ(changed.count(), 0);
    box.SetColorValue(clWindow);
    EXPECT_EQ(box.currentText(), u"Window"_s);
    box.SetColorValue(0x123456);
    EXPECT_EQ(box.currentText(), u"#563412"_s);
    const int entries = box.count();
    box.SetColorValue(0x123456);
    EXPECT_EQ(box.count(), entries);  // a custom entry is added once
}

TEST(ColorCombo, CustomAsksTheColourDialog) {
    FakeDialogHost host;
    TColorComboBox box(host);
    box.SetColorValue(clWindow);
    QSignalSpy changed(&box, &TColorComboBox::ColorChanged);
    box.setCurrentIndex(box.count() - 1);  // cancelled
    EXPECT_EQ(box.ColorValue(), clWindow);
    EXPECT_EQ(box.currentText(), u"Window"_s);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(host.ColorsOffered.size(), 1);
    EXPECT_EQ(host.ColorsOffered[0], ToQColor(clWindow));

    host.Colors.push_back(QColor(255, 0, 0));
    box.setCurrentIndex(box.count() - 1);
    EXPECT_EQ(box.ColorValue(), 255);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 255);
    EXPECT_EQ(box.currentText(), u"Red"_s);

    box.setCurrentIndex(box.findText(u"Navy"_s));
    EXPECT_EQ(box.ColorValue(), 0x800000);
}

}  // namespace
