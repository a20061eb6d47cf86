/*
 * Tests the find dialog modally: each case runs code inside exec through a zero-delay timer, and a
 * dialog that code leaves open is closed with the marker result -1. The dialog reads and writes a
 * history file in the fixture's temporary folder, and on acceptance turns the typed text into a
 * blank-separated, entity-encoded pattern that it also copies into the common object. The cases
 * cover how blanks split the text, the ten-entry history and its file in UTF-8 or CP932, which
 * flags and texts survive a cancel, the keys, and the fixed layout.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "browser/uzelkFind.h"
#include "core/uzelkCommonService.h"
#include "platform/TextEncoding.h"
#include "tests/support/ZelkCommonFixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class FindTest : public ::testing::Test {
protected:
    QString historyFile() const { return fixture.dir.file(u"find.txt"_s); }
    // CRLF between lines and after the last, in UTF-8, the same form the dialog writes.
    void writeHistory(const QStringList& lines) {
        fixture.dir.write(u"find.txt"_s, lines.join(u"\r\n"_s).toUtf8() + "\r\n");
    }
    std::unique_ptr<TzelkFind> make() {
        return std::make_unique<TzelkFind>(*common, fixture.setting.get(), historyFile());
    }
    // Neither QDialog result code, so it shows that the act left the dialog open.
    static constexpr int kStillOpen = -1;
    // Shows the dialog modally and runs act inside it; the dialog's result.
    int run(TzelkFind& find, const std::function<void()>& act) {
        // The timer fires only once exec has started its event loop, so act runs while the dialog
        // is modal; closing it here keeps exec from waiting forever.
        QTimer::singleShot(0, &find, [&find, act] {
            act();
            if (find.isVisible()) find.done(kStillOpen);
        });
        return find.exec();
    }
    int search(TzelkFind& find, const QString& text) {
        return run(find, [&find, text] {
            find.ComboBoxValue->setEditText(text);
            find.ActionFindOK->trigger();
        });
    }

    ZelkCommonFixture fixture;
    std::unique_ptr<TzelkCommon> common = fixture.make();
};

TEST_F(FindTest, BlanksSeparateAlternativesAndThePatternIsEntityEncoded) {
    const struct {
        QString typed;
        QString pattern;
    } cases[] = {
        {u"a b"_s, u"a|b"_s},
        {u"a　b"_s, u"a|b"_s},
        {u"a\tb"_s, u"a|b"_s},
        {u"a  b"_s, u"a||b"_s},
        {u"  \ta b \x01"_s, u"a|b"_s},
        {u"　a　"_s, u"|a|"_s},
        {u"R&B <live>"_s, u"R&amp;B|&lt;live&gt;"_s},
        {u"it's \"x\""_s, u"it&#039;s|&quot;x&quot;"_s},
    };
    auto find = make();
    for (const auto& c : cases) {
        EXPECT_EQ(search(*find, c.typed), QDialog::Accepted) << c.typed.toStdString();
        // The pattern goes to the dialog and to both pattern fields of the common object.
        EXPECT_EQ(find->FindValue, c.pattern) << c.typed.toStdString();
        EXPECT_EQ(common->FindValue, c.pattern);
        EXPECT_EQ(common->FindValue2, c.pattern);
    }
    // History keeps the text as typed, newest first.
    EXPECT_EQ(find->History().first(), u"it's \"x\""_s);
    EXPECT_EQ(find->History().at(1), u"R&B <live>"_s);
    EXPECT_EQ(find->History().at(2), u"　a　"_s) << "a full-width space is no trimmed blank";
}

TEST_F(FindTest, AnEmptyTextClearsThePatternAndLeavesTheHistory) {
    writeHistory({u"one"_s, u"two"_s});
    auto find = make();
    search(*find, u"one"_s);
    ASSERT_EQ(common->FindValue2, u"one"_s);
    // Only blanks: the pattern fields empty out and the history gains nothing.
    search(*find, u" \t "_s);
    EXPECT_EQ(find->FindValue, QString());
    EXPECT_EQ(common->FindValue2, QString());
    EXPECT_EQ(find->History(), QStringList({u"one"_s, u"two"_s}));
}

TEST_F(FindTest, HistoryKeepsTenNewestFirstAndARepeatMovesUpInItsOwnSpelling) {
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << u"text%1"_s.arg(i);
    writeHistory(ten);
    auto find = make();
    ASSERT_EQ(find->History(), ten);

    search(*find, u"eleventh"_s);
    // Ten entries are the limit: the eleventh goes to the front and text10 drops off.
    QStringList expected = QStringList{u"eleventh"_s} + ten.mid(0, 9);
    EXPECT_EQ(find->History(), expected);

    // Matches text5 ignoring case: the entry moves to the front in its stored spelling, while the
    // search itself uses TEXT5.
    search(*find, u"TEXT5"_s);
    expected.removeAll(u"text5"_s);
    expected.prepend(u"text5"_s);
    EXPECT_EQ(find->History(), expected);
    EXPECT_EQ(find->FindValue, u"TEXT5"_s) << "the search takes the text as typed";
    EXPECT_EQ(find->ComboBoxValue->currentText(), u"TEXT5"_s);
}

TEST_F(FindTest, HistoryFileIsWrittenAtEveryCloseAsUtf8Lines) {
    auto find = make();
    search(*find, u"検索　語"_s);
    search(*find, u"abc"_s);
    EXPECT_EQ(fixture.dir.read(u"find.txt"_s), u"abc\r\n検索　語\r\n"_s.toUtf8());

    // Overwrite the file, then close without accepting: the file is written again from the history
    // in memory.
    fixture.dir.write(u"find.txt"_s, "stale");
    EXPECT_EQ(run(*find, [] {}), kStillOpen);
    EXPECT_EQ(fixture.dir.read(u"find.txt"_s), u"abc\r\n検索　語\r\n"_s.toUtf8())
        << "Cancel writes the history too";
}

TEST_F(FindTest, Cp932HistoryOfThirtyLinesGivesItsFirstTen) {
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << u"ライブ%1"_s.arg(i);
    // CP932 with thirty lines and no trailing line break; only the first ten are read and the edit
    // starts empty.
    fixture.dir.write(u"find.txt"_s, EncodeCp932(lines.join(u"\r\n"_s)));
    auto find = make();
    EXPECT_EQ(find->History(), lines.mid(0, 10));
    EXPECT_EQ(find->ComboBoxValue->currentText(), QString());
}

TEST_F(FindTest, MissingOrUnwritableHistoryIsNoError) {
    const QString folder = fixture.dir.file(u"missing/find.txt"_s);
    // The history path lies in a folder that does not exist: reading yields nothing and a search
    // still succeeds.
    TzelkFind find(*common, nullptr, folder);
    EXPECT_TRUE(find.History().isEmpty());
    EXPECT_EQ(search(find, u"x"_s), QDialog::Accepted);
    EXPECT_EQ(find.FindValue, u"x"_s);

    // A history the user made read-only stays as it is, even for root.
    writeHistory({u"kept"_s});
    // Read-only for everyone; the search still updates the history in memory while the file keeps
    // its one line.
    ASSERT_TRUE(QFile::setPermissions(historyFile(), QFile::ReadOwner | QFile::ReadOther));
    auto readOnly = make();
    EXPECT_EQ(search(*readOnly, u"new"_s), QDialog::Accepted);
    EXPECT_EQ(readOnly->History(), QStringList({u"new"_s, u"kept"_s}));
    EXPECT_EQ(fixture.dir.read(u"find.txt"_s), "kept\r\n");
}

TEST_F(FindTest, CancelKeepsFlagsAndPatternWhileTheBoxesKeepTheirTicks) {
    auto find = make();
    // Defaults: FindTemporary on, ResultMoveUp off.
    EXPECT_TRUE(find->FindTemporary);
    EXPECT_FALSE(find->ResultMoveUp);
    search(*find, u"kept"_s);
    // Cancel after changing both boxes and the text: flags and pattern stay as the last search
    // left them, but the boxes keep the new ticks.
    run(*find, [&] {
        find->CheckBoxFindTemporary->setChecked(false);
        find->CheckBoxResultMoveUp->setChecked(true);
        find->ComboBoxValue->setEditText(u"other"_s);
        find->ActionFindCancel->trigger();
    });
    EXPECT_TRUE(find->FindTemporary);
    EXPECT_FALSE(find->ResultMoveUp);
    EXPECT_EQ(find->FindValue, u"kept"_s);
    EXPECT_EQ(common->FindValue2, u"kept"_s);
    EXPECT_FALSE(find->CheckBoxFindTemporary->isChecked());
    EXPECT_TRUE(find->CheckBoxResultMoveUp->isChecked());

    // With the keep box now unticked the next opening forgets the pattern.
    run(*find, [&] {
        EXPECT_EQ(find->ComboBoxValue->currentText(), QString());
        EXPECT_EQ(find->FindValue, QString());
        EXPECT_EQ(common->FindValue, QString());
    });
    // The next accepted search is what copies the boxes into the flags.
    search(*find, u"y"_s);
    EXPECT_FALSE(find->FindTemporary);
    EXPECT_TRUE(find->ResultMoveUp);
}

TEST_F(FindTest, KeptTextIsOfferedAgain) {
    auto find = make();
    search(*find, u"again"_s);
    run(*find, [&] {
        // On reopening, the last accepted text is offered again, with focus on the combo or its
        // line edit.
        EXPECT_EQ(find->ComboBoxValue->currentText(), u"again"_s);
        EXPECT_TRUE(find->ComboBoxValue->hasFocus() ||
                    find->ComboBoxValue->isAncestorOf(QApplication::focusWidget()));
    });
    EXPECT_EQ(find->FindValue, u"again"_s);
}

TEST_F(FindTest, KeysOfTheDialog) {
    writeHistory({u"first"_s, u"second"_s});
    auto find = make();
    const auto edit = [&] { return find->ComboBoxValue->lineEdit(); };

    // Return accepts; F3 and Esc reject.
    EXPECT_EQ(run(*find,
                  [&] {
                      edit()->setText(u"enter"_s);
                      QTest::keyClick(edit(), Qt::Key_Return);
                  }),
              QDialog::Accepted);
    EXPECT_EQ(find->FindValue, u"enter"_s);

    EXPECT_EQ(run(*find, [&] { QTest::keyClick(edit(), Qt::Key_F3); }), QDialog::Rejected);
    EXPECT_EQ(run(*find, [&] { QTest::keyClick(edit(), Qt::Key_Escape); }), QDialog::Rejected);

    run(*find, [&] {
        edit()->setText(u"typed"_s);
        QTest::keyClick(edit(), Qt::Key_Down);
        EXPECT_TRUE(find->ComboBoxValue->view()->isVisible()) << "Down opens the list";
        EXPECT_EQ(edit()->text(), u"typed"_s) << "and does not step to the next entry";
        find->ComboBoxValue->hidePopup();
    });

    // Esc with the history list open closes only the list, whether the key
    // reaches the dialog first or, as on X, the list closes itself and then
    // the same key reaches the dialog's Esc action.
    const QAbstractItemView* list = find->ComboBoxValue->view();
    const std::function<void()> escapes[] = {
        [&] { QTest::keyClick(edit(), Qt::Key_Escape); },
        [&] {
            QTest::keyClick(find->ComboBoxValue->view(), Qt::Key_Escape);
            find->ActionFindCancel->trigger();
        },
    };
    for (const auto& escape : escapes) {
        EXPECT_EQ(run(*find,
                      [&] {
                          // Each way must leave the dialog open, hence kStillOpen from run.
                          find->ComboBoxValue->showPopup();
                          ASSERT_TRUE(list->isVisible());
                          escape();
                          EXPECT_FALSE(list->isVisible());
                      }),
                  kStillOpen);
    }
    EXPECT_EQ(run(*find,
                  [&] {
                      find->ComboBoxValue->showPopup();
                      QTest::keyClick(edit(), Qt::Key_Escape);
                      // Lets the popup finish closing, so the second Esc reaches the dialog.
                      QApplication::processEvents();
                      QTest::keyClick(edit(), Qt::Key_Escape);
                  }),
              QDialog::Rejected)
        << "the next Esc closes the dialog";
}

TEST_F(FindTest, DialogLayout) {
    auto find = make();
    EXPECT_EQ(find->windowTitle(), u"検索"_s);
    EXPECT_GE(find->width(), 304);
    EXPECT_GE(find->height(), 118);
    // Equal minimum and maximum sizes: the dialog cannot be resized.
    EXPECT_EQ(find->minimumSize(), find->maximumSize());
    EXPECT_EQ(find->ComboBoxValue->maxVisibleItems(), 10);
    EXPECT_EQ(find->ComboBoxValue->completer(), nullptr);
    EXPECT_TRUE(find->CheckBoxFindTemporary->isChecked());
    EXPECT_FALSE(find->CheckBoxResultMoveUp->isChecked());
    // Tab order runs from the edit to CheckBoxFindTemporary, and from CheckBoxResultMoveUp to OK
    // and then Cancel.
    EXPECT_EQ(find->ComboBoxValue->lineEdit()->nextInFocusChain(),
              static_cast<QWidget*>(find->CheckBoxFindTemporary));
    EXPECT_EQ(find->CheckBoxResultMoveUp->nextInFocusChain(),
              static_cast<QWidget*>(find->ButtonOK));
    EXPECT_EQ(find->ButtonOK->nextInFocusChain(), static_cast<QWidget*>(find->ButtonCancel));
}

}  // namespace
