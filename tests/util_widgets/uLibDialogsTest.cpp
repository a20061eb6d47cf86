/*
 * Drives the modal input boxes from outside while they run. Each test queues a step with WhenShown
 * before making the blocking call. The step inspects or edits the dialog and then closes it with a
 * named button or reject. Afterwards the test checks the returned text, the reference argument, or
 * the geometry recorded inside the step. InputBoxPosition's placement rules are checked directly,
 * without showing a dialog.
 */
#include "util/uLibDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

// Runs Step on the input box once it is shown modally.
void WhenShown(std::function<void(QDialog*)> Step) {
    // The timer owns the step, so both go once it has run.
    auto* poll = new QTimer(qApp);
    // Polling is needed because the input box call blocks in its own event loop; this timer keeps
    // firing inside that loop every 5 ms until a visible modal dialog exists.
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, Step = std::move(Step)] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopping and scheduling deletion before Step runs means that once Step closes the box,
        // no later tick can run the same step again on another dialog.
        poll->stop();
        poll->deleteLater();
        Step(box);
    });
    poll->start();
}

// Buttons are looked up by object name; an unknown name yields a null pointer, which this
// dereferences.
void Click(QDialog* box, const char* name) {
    box->findChild<QPushButton*>(QLatin1String(name))->click();
}

}  // namespace

// Cancel hands back the default text unchanged, whereas OK on a cleared edit hands back an empty
// string rather than the default.
TEST(InputBox, CancelGivesTheDefaultAndEmptyConfirmedTextGivesEmpty) {
    WhenShown([](QDialog* box) { Click(box, "ButtonCancel"); });
    EXPECT_EQ(WideInputBoxEx(QStringLiteral("拡大"), QStringLiteral("p"), QStringLiteral("150"), -1,
                             -1, nullptr, true),
              QStringLiteral("150"));

    WhenShown([](QDialog* box) {
        box->findChild<QLineEdit*>()->clear();
        Click(box, "ButtonOK");
    });
    EXPECT_EQ(WideInputBoxEx(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("150"), -1,
                             -1, nullptr, true),
              QString());
}

TEST(InputBox, QueryReportsConfirmationAndKeepsValueOnCancel) {
    QString value = QStringLiteral("before");
    WhenShown([](QDialog* box) {
        auto* edit = box->findChild<QLineEdit*>();
        // The starting value arrives fully selected, so typing replaces it instead of appending.
        EXPECT_EQ(edit->selectedText(), QStringLiteral("before"));
        EXPECT_EQ(edit->maxLength(), 255);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("題"));
        EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->text(),
                  QStringLiteral("キャンセル"));
        edit->setText(QStringLiteral("日本語 text"));
        Click(box, "ButtonOK");
    });
    EXPECT_TRUE(
        WideInputQueryEx(QStringLiteral("題"), QStringLiteral("p"), value, -1, -1, nullptr, true));
    EXPECT_EQ(value, QStringLiteral("日本語 text"));

    // Rejecting without OK leaves the reference argument holding the last confirmed text.
    WhenShown([](QDialog* box) { box->reject(); });  // Esc
    EXPECT_FALSE(
        WideInputQueryEx(QStringLiteral("c"), QStringLiteral("p"), value, -1, -1, nullptr, true));
    EXPECT_EQ(value, QStringLiteral("日本語 text"));
}

TEST(InputBox, CentredOnItsParentAndTransientForIt) {
    QWidget parent;
    parent.setGeometry(100, 60, 400, 300);
    parent.show();
    QRect shown;
    QSize client;
    QWidget* owner = nullptr;
    WhenShown([&](QDialog* box) {
        shown = box->frameGeometry();
        client = box->size();
        owner = box->parentWidget();
        Click(box, "ButtonCancel");
    });
    WideInputBoxEx(QStringLiteral("c"), QStringLiteral("p"), QString(), -1, -1, &parent, true);
    EXPECT_EQ(owner, &parent);
    const QRect p = parent.frameGeometry();
    // Centring halves the client size, not the frame size: a frame at left 100 that is 400 wide
    // with a 300-wide client gives 100 + 200 - 150 = 150.
    EXPECT_EQ(shown.left(), p.left() + p.width() / 2 - client.width() / 2);
    EXPECT_EQ(shown.top(), p.top() + p.height() / 2 - client.height() / 2);
}

TEST(InputBox, PlacementRules) {
    QWidget parent;
    parent.setGeometry(100, 60, 400, 300);
    parent.show();
    // With centring on, the box is centred on the parent's frame, or on the primary screen when
    // there is no parent; with it off, the coordinates are used as they are, or mapped to global
    // from the parent.
    EXPECT_EQ(InputBoxPosition(QSize(300, 100), 0, 0, &parent, true).x(),
              parent.frameGeometry().left() + parent.frameGeometry().width() / 2 - 150);
    EXPECT_EQ(InputBoxPosition(QSize(300, 100), 7, 9, nullptr, false), QPoint(7, 9));
    EXPECT_EQ(InputBoxPosition(QSize(300, 100), 7, 9, &parent, false),
              parent.mapToGlobal(QPoint(7, 9)));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(InputBoxPosition(QSize(300, 100), 7, 9, nullptr, true),
              QPoint(screen.left() + (screen.width() - 300) / 2,
                     screen.top() + (screen.height() - 100) / 2));
}

TEST(InputBox, LayoutFollowsTheFontsDialogUnits) {
    // A fresh dialog is expected to carry the same default font as the input box, so its average
    // character size is the unit the layout should follow.
    QDialog probe;
    const QPoint u = GetAveCharSize(QFontMetrics(probe.font()));
    ASSERT_GT(u.x(), 0);
    ASSERT_GT(u.y(), 0);
    QSize size;
    WhenShown([&](QDialog* box) {
        size = box->size();
        auto* ok = box->findChild<QPushButton*>(QStringLiteral("ButtonOK"));
        EXPECT_TRUE(ok->isDefault());
        // Widths are quarter-character dialog units rounded to nearest: with an average width of
        // 7, OK is (350 + 2) / 4 = 88 and the box (1260 + 2) / 4 = 315 pixels.
        EXPECT_EQ(ok->width(), (50 * u.x() + 2) / 4);
        Click(box, "ButtonCancel");
    });
    WideInputBoxEx(QStringLiteral("c"), QStringLiteral("p"), QString(), 5, 5, nullptr, false);
    EXPECT_EQ(size.width(), (180 * u.x() + 2) / 4);
}
