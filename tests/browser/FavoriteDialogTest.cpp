/*
 * Drives the favourite-rule editor as a user would, against a settings file in a temporary folder
 * seeded with rules A (enabled), B (disabled) and C (enabled). The fixture opens each editor on a
 * fresh setting object bound to that file and on the fake dialog host, whose queues answer the
 * file and colour choosers and which records messages and played sounds. Checks compare the
 * setting object's rules with the list widget's rows, and reload the file where saving matters.
 * The global LastFavoriteIndex picks the row an editor opens on and records the row it closed on.
 */
#include <gtest/gtest.h>

#include "tests/browser/FakeDialogHost.h"
#include "tests/browser/OneLineFieldCheck.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

#include "browser/CheckListRows.h"
#include "browser/ColorComboBox.h"
#include "browser/uzelkFavorite.h"
#include "core/uzelkConfig.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Every setting here gets this same fixed font source, so the font a setting asks for is the same
// in every run.
TzelkSetting::FontSource IconFont() {
    return [] { return TzelkFont{u"Sans"_s, 9}; };
}

class FavoriteDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset first: the editor opens on the row this global names, and an earlier test may have
        // left it elsewhere.
        LastFavoriteIndex = 0;
        Seed(dir.file(u"zelk2.ini"_s));
    }

    // Writes A, B and C in that order, each with the word "<title>-word" and colour 0x00FF00
    // enabled, then saves.
    void Seed(const QString& path) {
        TzelkSetting seed(path, IconFont());
        seed.Load();
        for (const auto& [title, enabled] :
             {std::pair(u"A"_s, true), std::pair(u"B"_s, false), std::pair(u"C"_s, true)}) {
            auto rule = std::make_unique<TzelkFavoriteItem>();
            rule->Title = title;
            rule->Word = title + u"-word"_s;
            rule->Enabled = enabled;
            rule->Color = 0x00FF00;
            rule->ColorEnabled = true;
            seed.FavoriteList.Add(std::move(rule));
        }
        ASSERT_TRUE(seed.Save());
    }

    // Opens an editor on path, as the main window would.
    std::unique_ptr<TzelkFavorite> Open(const QString& path) {
        // Each call replaces the fixture's setting object, so Titles and Rule afterwards read the
        // rules of the editor opened last.
        setting = std::make_unique<TzelkSetting>(path, IconFont());
        auto d = std::make_unique<TzelkFavorite>(*setting, host);
        d->show();
        return d;
    }
    std::unique_ptr<TzelkFavorite> Open() { return Open(dir.file(u"zelk2.ini"_s)); }

    // Rules as the setting object holds them; compared with Rows, which reads what the list widget
    // shows.
    QStringList Titles() const {
        QStringList t;
        for (const TzelkFavoriteItem* r : setting->FavoriteList.Items())
            t << r->Title;
        return t;
    }
    static QStringList Rows(const TzelkFavorite& d) {
        QStringList t;
        for (int i = 0; i < d.favListBox->count(); ++i)
            t << d.favListBox->item(i)->text();
        return t;
    }
    TzelkFavoriteItem* Rule(int i) const { return setting->FavoriteList.GetItem(i); }

    TestTempDir dir;
    FakeDialogHost host;
    std::unique_ptr<TzelkSetting> setting;
};

TEST_F(FavoriteDialog, OpensOnTheFirstRuleThenWhereItWasClosed) {
    auto d = Open();
    // A fresh editor selects row 0 and fills the panel from rule A; row 1 is unchecked because B
    // was seeded disabled.
    EXPECT_EQ(CheckListRows::Selected(d->favListBox), 0);
    EXPECT_TRUE(d->favSettingPanel->isEnabled());
    EXPECT_EQ(d->favEditTitle->text(), u"A"_s);
    EXPECT_EQ(Rows(*d), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_EQ(d->favListBox->item(1)->checkState(), Qt::Unchecked);
    // Closing on row 2 stores 2, and the next editor opens there showing C's word.
    d->favListBox->setCurrentRow(2);
    d->reject();
    EXPECT_EQ(LastFavoriteIndex, 2);

    d = Open();
    EXPECT_EQ(CheckListRows::Selected(d->favListBox), 2);
    EXPECT_EQ(d->favEditWord->text(), u"C-word"_s);
}

TEST_F(FavoriteDialog, RowOperations) {
    // selected is the row the editor opens on, -1 meaning the selection is cleared after opening;
    // titles and selectedAfter are the expected rules and row.
    struct Case {
        const char* what;
        int selected;
        std::function<void(TzelkFavorite&)> act;
        QStringList titles;
        int selectedAfter;
    };
    // For example, deleting row 1 of A, B, C leaves A, C with row 1, now C, still selected, while
    // deleting the last row leaves nothing selected.
    const Case cases[] = {
        {"add",
         0,
         [](TzelkFavorite& d) { d.favButtonAdd->click(); },
         {u"A"_s, u"B"_s, u"C"_s, u"noname"_s},
         3},
        {"delete the last",
         2,
         [](TzelkFavorite& d) { d.favButtonDel->click(); },
         {u"A"_s, u"B"_s},
         -1},
        {"delete a middle one",
         1,
         [](TzelkFavorite& d) { d.favButtonDel->click(); },
         {u"A"_s, u"C"_s},
         1},
        {"delete without a selection",
         -1,
         [](TzelkFavorite& d) { d.favButtonDel->click(); },
         {u"A"_s, u"B"_s, u"C"_s},
         -1},
        {"up on the first",
         0,
         [](TzelkFavorite& d) { d.favButtonUp->click(); },
         {u"A"_s, u"B"_s, u"C"_s},
         0},
        {"down on the last",
         2,
         [](TzelkFavorite& d) { d.favButtonDown->click(); },
         {u"A"_s, u"B"_s, u"C"_s},
         2},
        {"up", 2, [](TzelkFavorite& d) { d.favButtonUp->click(); }, {u"A"_s, u"C"_s, u"B"_s}, 1},
        {"down",
         0,
         [](TzelkFavorite& d) { d.favButtonDown->click(); },
         {u"B"_s, u"A"_s, u"C"_s},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before Open so the new editor starts on this row.
        LastFavoriteIndex = c.selected;
        auto d = Open();
        if (c.selected < 0) d->favListBox->clearSelection();
        c.act(*d);
        EXPECT_EQ(Titles(), c.titles);
        EXPECT_EQ(Rows(*d), c.titles);
        const int sel = CheckListRows::Selected(d->favListBox);
        EXPECT_EQ(sel, c.selectedAfter);
        // The panel is enabled exactly when a row is selected; with none, the page control must be
        // back on favTabSheetTarget1.
        EXPECT_EQ(d->favSettingPanel->isEnabled(), sel >= 0);
        if (sel >= 0) {
            EXPECT_EQ(d->favEditTitle->text(), c.titles[sel]);
            // Row checks must still mirror each rule's Enabled after rows moved or went away.
            for (int i = 0; i < d->favListBox->count(); ++i)
                EXPECT_EQ(d->favListBox->item(i)->checkState() == Qt::Checked, Rule(i)->Enabled);
        } else {
            EXPECT_EQ(d->JvPageControl->currentWidget(), d->favTabSheetTarget1);
        }
    }
}

TEST_F(FavoriteDialog, AddedRuleHasTheNewRuleDefaults) {
    auto d = Open();
    d->JvPageControl->setCurrentIndex(2);
    d->favButtonAdd->click();
    const TzelkFavoriteItem* rule = Rule(3);
    EXPECT_FALSE(rule->Enabled);
    EXPECT_TRUE(rule->Channel);
    EXPECT_TRUE(rule->RegExp);
    EXPECT_EQ(d->favListBox->item(3)->checkState(), Qt::Unchecked);
    // Of all check boxes on the panel, only the channel-name and regular-expression boxes may be
    // ticked for a new rule.
    for (QCheckBox* box : d->favSettingPanel->findChildren<QCheckBox*>()) {
        const bool on = box == d->favCheckBoxChannelName || box == d->favCheckBoxRegExp;
        EXPECT_EQ(box->isChecked(), on) << box->objectName().toStdString();
    }
    EXPECT_EQ(d->favColorCombo->ColorValue(), clWindow);
    EXPECT_EQ(d->favColorComboText->ColorValue(), clWindowText);
    EXPECT_EQ(d->favEditWord->text(), QString());
}

TEST_F(FavoriteDialog, ShowingWritesNothingAndTheFirstChangeWritesEveryField) {
    auto d = Open();
    TzelkFavoriteItem* rule = Rule(0);
    EXPECT_EQ(rule->Color, 0x00FF00);  // shown, not rewritten
    // Changing the rule behind the editor tells whether the next edit writes one field or the
    // whole form: after the click, Word, Bitrate and Color are back to the form's values.
    rule->Word = u"changed behind the editor"_s;
    rule->Bitrate = true;
    rule->Color = clBlack;
    d->favCheckBoxComment->click();
    EXPECT_TRUE(rule->Comment);
    EXPECT_EQ(rule->Word, u"A-word"_s);
    EXPECT_FALSE(rule->Bitrate);
    EXPECT_EQ(rule->Color, 0x00FF00);
    EXPECT_TRUE(rule->ColorEnabled);
}

TEST_F(FavoriteDialog, TypingATitleRenamesTheRowAndKeepsItsCheck) {
    auto d = Open();
    // Two steps, as typing would give; each renames row 0 and rule 0 without touching its check or
    // the selection.
    d->favEditTitle->setText(u"An"_s);
    d->favEditTitle->setText(u"Anime"_s);
    EXPECT_EQ(d->favListBox->item(0)->text(), u"Anime"_s);
    EXPECT_EQ(d->favListBox->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(CheckListRows::Selected(d->favListBox), 0);
    EXPECT_EQ(Rule(0)->Title, u"Anime"_s);
    EXPECT_TRUE(Rule(0)->Enabled);
}

TEST_F(FavoriteDialog, ChecksSetTheRuleOfTheToggledRow) {
    auto d = Open();
    d->favListBox->item(1)->setCheckState(Qt::Checked);  // row 0 is the selected one
    EXPECT_TRUE(Rule(1)->Enabled);
    // The selected row's rule is untouched: a check acts on its own row.
    EXPECT_TRUE(Rule(0)->Enabled);
    d->favListBox->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(Rule(0)->Enabled);
}

TEST_F(FavoriteDialog, CancelDiscardsEveryEdit) {
    const QByteArray before = dir.read(u"zelk2.ini"_s);
    auto d = Open();
    d->favListBox->item(0)->setCheckState(Qt::Unchecked);
    d->favEditWord->setText(u"edited"_s);
    d->favButtonAdd->click();
    // Cancel after several edits, an added rule among them: the file's bytes and the rules in
    // memory are both as seeded.
    d->favButtonCancel->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(dir.read(u"zelk2.ini"_s), before);
    EXPECT_EQ(Titles(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_TRUE(Rule(0)->Enabled);
    EXPECT_EQ(Rule(0)->Word, u"A-word"_s);
}

TEST_F(FavoriteDialog, AChangeWithNoRowSelectedWritesNothing) {
    auto d = Open();
    // A title set through code with no row selected may rename no rule, and no rule may gain
    // Bitrate.
    d->favListBox->clearSelection();
    EXPECT_FALSE(d->favSettingPanel->isEnabled());
    d->favEditTitle->setText(u"nobody"_s);
    d->favCheckBoxBitrate->click();
    EXPECT_EQ(Titles(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    for (const TzelkFavoriteItem* r : setting->FavoriteList.Items())
        EXPECT_FALSE(r->Bitrate);
}

TEST_F(FavoriteDialog, OkSavesTheEdits) {
    auto d = Open();
    d->favEditTitle->setText(u"Anime"_s);
    d->favListBox->item(1)->setCheckState(Qt::Checked);
    // Queued before choosing the combo's last item, which asks the host for a colour and gets red.
    host.Colors.push_back(QColor(255, 0, 0));
    d->favColorCombo->setCurrentIndex(d->favColorCombo->count() - 1);  // "Custom..."
    d->favButtonOK->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(host.Messages.isEmpty());

    TzelkSetting fromFile(dir.file(u"zelk2.ini"_s), IconFont());
    fromFile.Load();
    ASSERT_EQ(fromFile.FavoriteList.GetCount(), 3);
    EXPECT_EQ(fromFile.FavoriteList.GetItem(0)->Title, u"Anime"_s);
    // QColor(255, 0, 0) is stored as 255, so red sits in the low byte.
    EXPECT_EQ(fromFile.FavoriteList.GetItem(0)->Color, 255);
    EXPECT_TRUE(fromFile.FavoriteList.GetItem(1)->Enabled);
    EXPECT_EQ(Rule(0)->Color, 255);  // the object was read back
}

TEST_F(FavoriteDialog, AFailedSaveKeepsTheEditorAndTheFile) {
    // No temporary file can be made beside so long a name, even for root.
    const QByteArray before = dir.read(u"zelk2.ini"_s);
    // A copy of the seeded file under a 250-character name, and an editor opened on it.
    const QString path = dir.write(QString(250, u'f'), before);
    auto d = Open(path);
    d->favEditTitle->setText(u"Anime"_s);
    d->favButtonOK->click();
    // The failure is reported once through the host, naming the path; the editor stays open with
    // the edit kept in memory and in the form, and the file is untouched.
    EXPECT_EQ(host.Messages, QStringList{path + u" に書き込めません"_s});
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Rule(0)->Title, u"Anime"_s);
    EXPECT_EQ(d->favEditTitle->text(), u"Anime"_s);
    EXPECT_EQ(dir.read(QString(250, u'f')), before);
}

TEST_F(FavoriteDialog, OneLineFieldsTakeALineBreakAsABlank) {
    auto d = Open();
    const QList<QLineEdit*> fields = d->findChildren<QLineEdit*>();
    // The three known fields must be among those found, so the loop below cannot pass over an
    // empty list.
    for (const QLineEdit* field : {d->favEditTitle, d->favEditWord, d->favEditSoundFile})
        ASSERT_TRUE(fields.contains(field));
    for (QLineEdit* field : fields) {
        SCOPED_TRACE(field->objectName().toStdString());
        ExpectLineBreaksBecomeBlanks(field);
    }
    // A pasted line break becomes a blank too, and that text is what reaches the row and the saved
    // file.
    QApplication::clipboard()->setText(u"two\nlines"_s);
    d->favEditTitle->selectAll();
    d->favEditTitle->paste();
    EXPECT_EQ(d->favListBox->item(0)->text(), u"two lines"_s);
    d->favButtonOK->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    TzelkSetting fromFile(dir.file(u"zelk2.ini"_s), IconFont());
    fromFile.Load();
    EXPECT_EQ(fromFile.FavoriteList.GetItem(0)->Title, u"two lines"_s);
}

TEST_F(FavoriteDialog, SoundFileBrowseAndPlay) {
    auto d = Open();
    // The queued path answers the browse button, which must offer the WAVE filter.
    host.Files.push_back(u"/snd/ding.WAV"_s);
    d->favButtonSoundFile->click();
    EXPECT_EQ(host.FileFilters, QStringList{u"WAVE files (*.wav *.WAV)"_s});
    EXPECT_EQ(Rule(0)->FileName, u"/snd/ding.WAV"_s);
    d->favButtonSoundFile->click();  // cancelled
    EXPECT_EQ(d->favEditSoundFile->text(), u"/snd/ding.WAV"_s);
    d->favButtonPlayTest->click();
    // Play hands the field's path to the host as it is.
    EXPECT_EQ(host.Played, QStringList{u"/snd/ding.WAV"_s});
}

}  // namespace
