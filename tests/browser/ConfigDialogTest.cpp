/*
 * Tests the settings dialog TzelkConfig end to end. Each test seeds an ini file in a temporary
 * directory with directories A, B (disabled) and C, three tools and some font and colour values.
 * It then opens the dialog on a fresh TzelkSetting read from that file, drives its widgets as a
 * user would, and compares either the file's bytes or a newly loaded TzelkSetting. FakeDialogHost
 * answers the dialog's message boxes, colour, font and file pickers and sound playback: tests
 * queue its answers in Colors, Fonts and Files before clicking, then read what it recorded in
 * Messages, FileFilters and Played. The globals LastPageIndex and LastYpIndex carry the page and
 * row from one opening to the next.
 */
#include <gtest/gtest.h>

#include "tests/browser/FakeDialogHost.h"
#include "tests/browser/OneLineFieldCheck.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "browser/CheckListRows.h"
#include "browser/uzelkConfig.h"
#include "browser/uzelkFavorite.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkStyle.h"
#include "core/uzelkColumns.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Every TzelkSetting here gets this source, which always yields Sans at 9 points.
TzelkSetting::FontSource IconFont() {
    return [] { return TzelkFont{u"Sans"_s, 9}; };
}

// Sets the caller's flag in its destructor, so a test can see when a directory's stream handle is
// let go; its other overrides only return zero or empty data.
class FakeStream : public TzelkPCRawStream {
public:
    explicit FakeStream(bool& closed) : closed_(closed) {}
    ~FakeStream() override { closed_ = true; }
    int GetLastError() override { return 0; }
    int GetUpdateTime() override { return 0; }
    std::optional<QByteArray> GetData() override { return QByteArray(); }

private:
    bool& closed_;
};

// What a settings object holds, as one comparable text.
QString Snapshot(const TzelkSetting& s) {
    // Only the fields joined below are compared, so a change confined to any other field passes
    // unnoticed.
    QStringList out;
    for (const TzelkYpItem* d : s.YpList.Items())
        out << d->Title + u'|' + d->Url + u'|' + QString::number(d->Enabled) + u'|' + d->Host;
    for (const TzelkFavoriteItem* r : s.FavoriteList.Items())
        out << r->Title + u'|' + QString::number(r->Enabled);
    out << s.Columns.join(u',') << s.Tools.join(u',') << s.Proxy << s.NotifyTitle << s.PeerCast
        << s.EventOnCreate << s.TextFont.Name << QString::number(s.TextFont.Size);
    for (const int v : {s.Protocol, s.Rank2, s.LogRangeHour, s.Update2, s.ZELKThread,
                        s.TextFontColor, s.BackColor, int(s.GridLine), int(s.TTS),
                        int(s.KeyF5Refresh), int(s.Player), int(s.PositionLeftTop)})
        out << QString::number(v);
    return out.join(u'\n');
}

class ConfigDialog : public ::testing::Test {
protected:
    // Closing a dialog writes the two globals and the next Open reads them, so each test starts
    // from page 0 and row 0.
    void SetUp() override {
        LastPageIndex = 0;
        LastYpIndex = 0;
        path = dir.file(u"zelk2.ini"_s);
        Seed(path, {});
    }

    // Loads whatever the file already holds, appends the three directories and the fixed values,
    // lets extra change anything last, then saves. The ASSERT inside this void helper only returns
    // from the helper.
    void Seed(const QString& file, const std::function<void(TzelkSetting&)>& extra) {
        TzelkSetting seed(file, IconFont());
        seed.Load();
        for (const auto& [title, enabled] :
             {std::pair(u"A"_s, true), std::pair(u"B"_s, false), std::pair(u"C"_s, true)}) {
            auto yp = std::make_unique<TzelkYpItem>();
            yp->Title = title;
            yp->Url = u"http://"_s + title + u".example/"_s;
            yp->Enabled = enabled;
            yp->ChType = u"flv|raw"_s;
            seed.YpList.Add(std::move(yp));
        }
        seed.Tools = QStringList{u"one=cmd1"_s, u"two=cmd2"_s, u"three=cmd3"_s};
        seed.TextFontColor = 0x112233;
        seed.TextFont = TzelkFont{u"Mono"_s, 11};
        seed.AllFont = TzelkFont{u"Serif"_s, 10};
        if (extra) extra(seed);
        ASSERT_TRUE(seed.Save());
    }

    std::unique_ptr<TzelkConfig> Open(const QString& file) {
        // Replaces the fixture's setting, so YpTitles and the direct checks read the object this
        // dialog edits.
        setting = std::make_unique<TzelkSetting>(file, IconFont());
        auto d = std::make_unique<TzelkConfig>(*setting, host);
        d->show();
        return d;
    }
    std::unique_ptr<TzelkConfig> Open() { return Open(path); }

    // Reads the file anew into a separate object, which shows what OK actually wrote.
    std::unique_ptr<TzelkSetting> Loaded() const {
        auto s = std::make_unique<TzelkSetting>(path, IconFont());
        s->Load();
        return s;
    }
    QStringList YpTitles() const {
        QStringList t;
        for (const TzelkYpItem* d : setting->YpList.Items())
            t << d->Title;
        return t;
    }
    static QStringList Shown(const QListWidget* list) {
        QStringList t;
        for (int i = 0; i < list->count(); ++i)
            t << list->item(i)->text();
        return t;
    }
    // Joins the name and command cells as "name=command", with empty text for a missing item, so
    // an inserted blank row reads "=".
    static QStringList ToolRows(const QTableWidget* grid) {
        QStringList t;
        for (int r = 0; r < grid->rowCount(); ++r) {
            const auto* k = grid->item(r, 0);
            const auto* c = grid->item(r, 1);
            t << (k ? k->text() : QString()) + u'=' + (c ? c->text() : QString());
        }
        return t;
    }

    // Opens the editor of the first tool's command, as a double click does.
    static QLineEdit* toolRowEditor(TzelkConfig& d) {
        d.PageControl->setCurrentWidget(d.TabSheetTool);
        d.toolVLEditor->setCurrentCell(0, 1);
        d.toolVLEditor->editItem(d.toolVLEditor->item(0, 1));
        // If the focus widget is not a line edit, the first line edit found under the grid's
        // viewport is taken instead.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor) {
            const auto editors = d.toolVLEditor->viewport()->findChildren<QLineEdit*>();
            editor = editors.isEmpty() ? nullptr : editors.first();
        }
        EXPECT_NE(editor, nullptr);
        return editor;
    }

    TestTempDir dir;
    QString path;
    FakeDialogHost host;
    std::unique_ptr<TzelkSetting> setting;
};

TEST_F(ConfigDialog, ReopensOnThePageAndDirectoryWhereItWasClosed) {
    auto d = Open();
    // A first opening shows the YP page with row 0 selected and its fields filled.
    EXPECT_EQ(d->PageControl->currentWidget(), d->TabSheetYP);
    EXPECT_EQ(d->PageControl->tabText(0), u"YP"_s);
    EXPECT_EQ(CheckListRows::Selected(d->ypListBox), 0);
    EXPECT_TRUE(d->ypSettingPanel->isEnabled());
    EXPECT_EQ(d->ypEditTitle->text(), u"A"_s);
    d->ypListBox->setCurrentRow(2);
    d->PageControl->setCurrentWidget(d->TabSheetNotify);
    d->ButtonCancel->click();
    // Cancel still stores the page (index 2, the notify tab) and the directory row for the next
    // opening.
    EXPECT_EQ(LastPageIndex, 2);
    EXPECT_EQ(LastYpIndex, 2);

    d = Open();
    EXPECT_EQ(d->PageControl->currentWidget(), d->TabSheetNotify);
    EXPECT_EQ(d->PageControl->tabText(2), u"通知"_s);
    EXPECT_EQ(CheckListRows::Selected(d->ypListBox), 2);
    EXPECT_EQ(d->ypEditUrl->text(), u"http://C.example/"_s);
}

TEST_F(ConfigDialog, CancelAfterEditsOnEveryPageChangesNothing) {
    const QByteArray before = dir.read(u"zelk2.ini"_s);
    auto d = Open();
    // One edit on every page; the queued red answers the colour button's picker.
    d->ypListBox->item(0)->setCheckState(Qt::Unchecked);
    d->ypEditTitle->setText(u"renamed"_s);
    d->ypButtonAdd->click();
    d->urlEditProxy->setText(u"proxy:8080"_s);
    d->urlComboBoxProtocol->setCurrentIndex(1);
    d->notifyComboBoxUpdate2->setEditText(u"25"_s);
    d->notifyEditTitle->setText(u"title"_s);
    d->notifyButtonPositionLeftTop->click();
    d->clmListBoxDisplayDo->setCurrentRow(2);
    d->clmButtonDown->click();
    d->opCheckBoxKeyF5Refresh->click();
    d->toolButtonAdd->click();
    d->etcEditPeerCast->setText(u"/opt/peercast"_s);
    d->etcCheckBoxPlayer->click();
    host.Colors.push_back(QColor(255, 0, 0));
    d->fontButtonTextColor->click();
    d->fontCheckBoxGridLine->click();
    d->priorityZELKThread->setCurrentIndex(3);
    d->evtEditOnCreate->setText(u"/x/start.dms"_s);
    d->ButtonCancel->click();

    EXPECT_EQ(d->result(), QDialog::Rejected);
    // Directory edits reach setting at once (see DirectoryPanelEdits), so an unchanged file plus a
    // setting equal to a fresh load shows that Cancel put them back, including A's enabled flag.
    EXPECT_EQ(dir.read(u"zelk2.ini"_s), before);
    EXPECT_EQ(Snapshot(*setting), Snapshot(*Loaded()));
    EXPECT_TRUE(setting->YpList.GetItem(0)->Enabled);
}

TEST_F(ConfigDialog, OkWithoutEditsRewritesTheFileAndSetsOnlyWhatTheFillChanged) {
    // A file the dialog has not written yet: only a few keys.
    dir.write(u"zelk2.ini"_s, "[YP]\r\nTitle0=A\r\nUrl0=http://a/\r\nEnabled0=1\r\n");
    // Filling the form from this sparse file already counts as a position change, but not as a
    // font or column change.
    auto d = Open();
    EXPECT_TRUE(d->PositionChanged);
    EXPECT_FALSE(d->FontChanged);  // grid lines off, visited colouring on: as the form starts
    EXPECT_FALSE(d->ColumnChanged);
    d->ButtonOK->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(host.Messages.isEmpty());
    // OK writes keys that the input file lacked.
    EXPECT_TRUE(dir.read(u"zelk2.ini"_s).contains("ApplicationTitle=zelk"));
    EXPECT_EQ(Snapshot(*setting), Snapshot(*Loaded()));

    // A seeded grid line differs from the form's starting state, so FontChanged is set as soon as
    // the dialog opens.
    Seed(path, [](TzelkSetting& s) { s.GridLine = true; });
    d = Open();
    EXPECT_TRUE(d->FontChanged);
}

TEST_F(ConfigDialog, AFailedSaveKeepsTheDialogTheEditsAndTheFile) {
    const QByteArray before = dir.read(u"zelk2.ini"_s);
    // No temporary file can be made beside so long a name, even for root.
    const QString name = QString(250, u'c');
    const QString longPath = dir.write(name, before);
    auto d = Open(longPath);
    d->urlEditProxy->setText(u"proxy:3128"_s);
    d->ypEditTitle->setText(u"renamed"_s);
    d->ButtonOK->click();
    // The message names the full path; the dialog stays open with both edits kept, and the file's
    // bytes are untouched.
    EXPECT_EQ(host.Messages, QStringList{longPath + u" に書き込めません"_s});
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->urlEditProxy->text(), u"proxy:3128"_s);
    EXPECT_EQ(setting->YpList.GetItem(0)->Title, u"renamed"_s);
    EXPECT_EQ(dir.read(name), before);
}

TEST_F(ConfigDialog, ConversionsOnOk) {
    struct Case {
        QString update2;
        int stored;
    };
    // Text, zero, a negative value and a value past int range are all stored as 10; only "3" is
    // kept as typed.
    for (const Case& c : {Case{u"abc"_s, 10}, Case{u"0"_s, 10}, Case{u"-3"_s, 10},
                          Case{u"99999999999"_s, 10}, Case{u"3"_s, 3}}) {
        SCOPED_TRACE(c.update2.toStdString());
        auto d = Open();
        d->notifyComboBoxUpdate2->setEditText(c.update2);
        d->ButtonOK->click();
        EXPECT_EQ(Loaded()->Update2, c.stored);
    }

    // Indexes the lists have no entry for are kept; system colours stay.
    Seed(path, [](TzelkSetting& s) {
        s.Rank2 = 7;
        s.LogRangeHour = 9;
        s.ZELKProcess = -1;
        s.BackColor = clWindow;
    });
    auto d = Open();
    // Rank2 of 7 has no entry among the 5 items, so nothing is shown selected, yet OK keeps 7.
    EXPECT_EQ(d->notifyComboBoxExRank2->currentIndex(), -1);
    EXPECT_EQ(d->notifyComboBoxExRank2->count(), 5);
    EXPECT_EQ(d->notifyComboBoxExRank2->itemText(3), u"新着(前回)"_s);
    d->ButtonOK->click();
    auto kept = Loaded();
    EXPECT_EQ(kept->Rank2, 7);
    EXPECT_EQ(kept->LogRangeHour, 9);
    EXPECT_EQ(kept->ZELKProcess, -1);
    EXPECT_EQ(kept->BackColor, clWindow);

    d = Open();
    d->notifyComboBoxExRank2->setCurrentIndex(1);
    host.Colors.push_back(std::nullopt);  // cancelled: nothing changes
    d->fontButtonBackColor->click();
    EXPECT_FALSE(d->FontChanged);
    host.Colors.push_back(QColor(255, 0, 0));
    d->fontButtonTextLinkColor->click();
    EXPECT_TRUE(d->FontChanged);
    d->ButtonOK->click();
    kept = Loaded();
    EXPECT_EQ(kept->Rank2, 1);
    // QColor(255, 0, 0) is stored as 255, red in the lowest byte; the cancelled picker left
    // BackColor at clWindow.
    EXPECT_EQ(kept->TextLinkColor, 255);
    EXPECT_EQ(kept->BackColor, clWindow);
}

TEST_F(ConfigDialog, EditableCombosStoreWhatIsTypedAndKeepTheirItems) {
    // Each text is the start of one of the combo's items.
    struct Case {
        // Member pointers let one loop reach a different combo and read a different stored field
        // for each case.
        QComboBox* TzelkConfig::*combo;
        QString typed;
        std::function<QString(const TzelkSetting&)> stored;
    };
    const Case cases[] = {
        {&TzelkConfig::notifyComboBoxUpdate2, u"3"_s,
         [](const TzelkSetting& s) { return QString::number(s.Update2); }},
        {&TzelkConfig::notifyComboBoxBalloonTimer, u"1"_s,
         [](const TzelkSetting& s) { return s.BallonTimer; }},
        {&TzelkConfig::notifyComboBoxCutLongStringRange, u"4"_s,
         [](const TzelkSetting& s) { return s.CutLongStringRange; }},
        {&TzelkConfig::etcComboBoxPlayerType, u"wm"_s,
         [](const TzelkSetting& s) { return s.PlayerType; }},
        {&TzelkConfig::ypComboBoxType, u"mp3"_s,
         [](const TzelkSetting& s) { return s.YpList.GetItem(0)->ChType; }},
        {&TzelkConfig::ypComboBoxBitrate, u"0,5"_s,
         [](const TzelkSetting& s) { return s.YpList.GetItem(0)->Bitrate; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto d = Open();
        QComboBox* box = (*d).*c.combo;
        const int items = box->count();
        // Typed as a user types: on its page, with the focus.
        for (QWidget* w = box; w; w = w->parentWidget())
            if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
                if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                    tabs->setCurrentWidget(w);
                else
                    stack->setCurrentWidget(w);
            }
        // The player type combo lies in the group that this box enables, as
        // GroupsFollowTheirCheckBoxes shows.
        if (!d->etcCheckBoxPlayer->isChecked()) d->etcCheckBoxPlayer->click();  // the player's box
        // Without an active window the box cannot take focus, and the ASSERT that follows would
        // fail.
        QApplication::setActiveWindow(d.get());
        box->setFocus();
        ASSERT_TRUE(box->lineEdit()->hasFocus());
        box->clearEditText();
        QTest::keyClicks(box->lineEdit(), c.typed);
        EXPECT_EQ(box->currentText(), c.typed);
        d->ButtonOK->click();
        EXPECT_EQ(c.stored(*Loaded()), c.typed);
        // Typing changes the stored text, but the drop-down keeps the same number of items.
        EXPECT_EQ(box->count(), items);
    }
}

TEST_F(ConfigDialog, ColumnPage) {
    auto d = Open();
    const QStringList shown = Shown(d->clmListBoxDisplayDo);
    EXPECT_EQ(shown, DefaultColumnCaptions());
    // Eighteen columns can be chosen; the last, at index 17, is the one added further down.
    EXPECT_EQ(d->clmListBoxDisplayCan->count(), 18);
    EXPECT_EQ(d->clmListBoxDisplayCan->item(17)->text(), u"配信時間"_s);

    d->clmListBoxDisplayCan->setCurrentRow(2);  // "チャンネル名", already shown
    d->clmButtonAdd->click();
    // Two refusals give the two messages; up on the first row and down on the last do nothing and
    // stay silent, so ColumnChanged stays false.
    d->clmListBoxDisplayDo->setCurrentRow(shown.indexOf(u"取得時刻"_s));
    d->clmButtonDel->click();
    d->clmListBoxDisplayDo->setCurrentRow(0);
    d->clmButtonUp->click();
    d->clmListBoxDisplayDo->setCurrentRow(shown.size() - 1);
    d->clmButtonDown->click();
    EXPECT_EQ(host.Messages,
              (QStringList{u"すでに選択されています"_s, u"その列は削除できません"_s}));
    EXPECT_EQ(Shown(d->clmListBoxDisplayDo), shown);
    EXPECT_FALSE(d->ColumnChanged);

    // Appends column 17, removes YpAddr, then moves row 2 up to row 1, which gives the saved order
    // checked below.
    d->clmListBoxDisplayCan->setCurrentRow(17);
    d->clmButtonAdd->click();
    d->clmListBoxDisplayDo->setCurrentRow(shown.indexOf(u"YpAddr"_s));
    d->clmButtonDel->click();
    d->clmListBoxDisplayDo->setCurrentRow(2);
    d->clmButtonUp->click();
    EXPECT_EQ(d->clmListBoxDisplayDo->currentRow(), 1);
    EXPECT_TRUE(d->ColumnChanged);
    d->ButtonOK->click();
    EXPECT_EQ(Loaded()->Columns, (QStringList{u"!"_s, u"チャンネル名"_s, u"No"_s, u"詳細"_s,
                                              u"リスナー/リレー"_s, u"ビットレート"_s, u"種別"_s,
                                              u"取得時刻"_s, u"ハッシュ"_s, u"配信時間"_s}));
}

TEST_F(ConfigDialog, ToolPage) {
    // "ONE" differs from "one" only in letter case and is still shown as loaded.
    Seed(path, [](TzelkSetting& s) { s.Tools << u"ONE=dup"_s; });
    auto d = Open();
    QTableWidget* grid = d->toolVLEditor;
    EXPECT_EQ(grid->columnWidth(0), 150);
    EXPECT_EQ(ToolRows(grid), (QStringList{u"one=cmd1"_s, u"two=cmd2"_s, u"three=cmd3"_s,
                                           u"ONE=dup"_s}));  // shown as loaded

    // Up on the first row and down on the last change nothing; the Del then removes row 3,
    // "ONE=dup".
    grid->setCurrentCell(0, 0);
    d->toolButtonUp->click();
    grid->setCurrentCell(3, 0);
    d->toolButtonDown->click();
    EXPECT_EQ(ToolRows(grid).first(), u"one=cmd1"_s);
    EXPECT_EQ(grid->currentRow(), 3);
    d->toolButtonDel->click();

    grid->setCurrentCell(1, 0);
    d->toolButtonUp->click();
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(ToolRows(grid), (QStringList{u"two=cmd2"_s, u"one=cmd1"_s, u"three=cmd3"_s}));

    struct Rename {
        QString name;
        bool refused;
    };
    // A name equal to another row's name in any letter case, or one holding '=', is refused with
    // one message and the old text comes back; "four" is accepted and then set back to "two".
    for (const Rename& r : {Rename{u"ONE"_s, true}, Rename{u"x=y"_s, true},
                            Rename{u"Three"_s, true}, Rename{u"four"_s, false}}) {
        SCOPED_TRACE(r.name.toStdString());
        host.Messages.clear();
        grid->item(0, 0)->setText(r.name);
        EXPECT_EQ(host.Messages.size(), r.refused ? 1 : 0);
        EXPECT_EQ(grid->item(0, 0)->text(), r.refused ? u"two"_s : r.name);
        if (!r.refused) grid->item(0, 0)->setText(u"two"_s);
    }

    grid->setCurrentCell(1, 0);
    d->toolButtonInsert->click();  // an empty row before "one"
    d->toolButtonAdd->click();     // and one at the end
    // Only a name is given on row 4. On OK the inserted row with no name is dropped, while "five"
    // is kept with an empty command.
    grid->setItem(4, 0, new QTableWidgetItem(u"five"_s));
    EXPECT_EQ(grid->rowCount(), 5);
    d->ButtonOK->click();
    EXPECT_EQ(Loaded()->Tools,
              (QStringList{u"two=cmd2"_s, u"one=cmd1"_s, u"three=cmd3"_s, u"five="_s}));
}

TEST_F(ConfigDialog, FileDrops) {
    using Drop = void (TzelkConfig::*)(const QStringList&);
    struct Case {
        Drop drop;
        QLineEdit* TzelkConfig::*edit;
        QString file;
        bool taken;
    };
    const QString wav = u"/s/ding.wav"_s, WAV = u"/s/DING.WAV"_s, dms = u"/s/start.dms"_s,
                  DMS = u"/s/START.DMS"_s;
    // The sound field takes .wav in either letter case and refuses .dms. The PeerCast, browser and
    // 2ch fields take any file. The event and script fields take only a lower-case ".dms". Only
    // the first file of a drop is used, and an empty drop leaves the field unchanged.
    const Case cases[] = {
        {&TzelkConfig::notifyDragDropSoundFileDrop, &TzelkConfig::notifyEditSoundFile, wav, true},
        {&TzelkConfig::notifyDragDropSoundFileDrop, &TzelkConfig::notifyEditSoundFile, WAV, true},
        {&TzelkConfig::notifyDragDropSoundFileDrop, &TzelkConfig::notifyEditSoundFile, dms, false},
        {&TzelkConfig::JvDragDropPeerCastDrop, &TzelkConfig::etcEditPeerCast, dms, true},
        {&TzelkConfig::JvDragDropBrowserDrop, &TzelkConfig::etcEditBrowser, WAV, true},
        {&TzelkConfig::JvDragDrop2chDrop, &TzelkConfig::etcEdit2ch, wav, true},
        {&TzelkConfig::JvDragDropOnCreateDrop, &TzelkConfig::evtEditOnCreate, dms, true},
        {&TzelkConfig::JvDragDropOnCreateDrop, &TzelkConfig::evtEditOnCreate, DMS, false},
        {&TzelkConfig::JvDragDropOnDestroyDrop, &TzelkConfig::evtEditOnDestroy, dms, true},
        {&TzelkConfig::JvDragDropOnDestroyDrop, &TzelkConfig::evtEditOnDestroy, DMS, false},
        {&TzelkConfig::JvDragDropScriptDrop, &TzelkConfig::ypEditScript, dms, true},
        {&TzelkConfig::JvDragDropScriptDrop, &TzelkConfig::ypEditScript, DMS, false},
    };
    auto d = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QLineEdit* edit = (*d).*c.edit;
        edit->setText(u"before"_s);
        ((*d).*c.drop)({c.file, u"/second/file.dms"_s});
        EXPECT_EQ(edit->text(), c.taken ? c.file : u"before"_s);
        ((*d).*c.drop)({});
        EXPECT_EQ(edit->text(), c.taken ? c.file : u"before"_s);
    }
    // A drop from the desktop reaches the same rule.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(u"/s/first.dms"_s), QUrl::fromLocalFile(u"/s/b.dms"_s)});
    d->PageControl->setCurrentWidget(d->TabSheetEvent);
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d->evtEditOnCreate, &enter);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d->evtEditOnCreate, &drop);
    EXPECT_EQ(d->evtEditOnCreate->text(), u"/s/first.dms"_s);
    d->JvDragDropScriptDrop({dms});
    // The script field belongs to the directory panel, so the drop reaches directory 0's Script
    // through the panel's change handler.
    EXPECT_EQ(setting->YpList.GetItem(0)->Script, dms);  // through the panel's change
}

TEST_F(ConfigDialog, BrowseButtonsAndSound) {
    auto d = Open();
    // Pickers are answered in click order; the nullopt cancels the browser's picker, so that field
    // stays empty.
    host.Files = {u"/usr/bin/peercast"_s, std::nullopt, u"/a/b.wav"_s, u"/a/s.dms"_s};
    d->notifyCheckBoxPosition->click();  // the sound controls lie in its group
    d->etcButtonPeerCast->click();
    d->etcButtonBrowser->click();
    d->notifyButtonSoundFileOpen->click();
    d->evtButtonOnDestroy->click();
    // Each picker gets its own filter: any file for programs, wav for the sound, DMonkey scripts
    // for the event.
    EXPECT_EQ(host.FileFilters,
              (QStringList{u"all files (*)"_s, u"all files (*)"_s, u"wav files (*.wav *.WAV)"_s,
                           u"DMonkey Script files (*.dms *.DMS)"_s}));
    EXPECT_EQ(d->etcEditPeerCast->text(), u"/usr/bin/peercast"_s);
    EXPECT_EQ(d->etcEditBrowser->text(), QString());
    EXPECT_EQ(d->evtEditOnDestroy->text(), u"/a/s.dms"_s);
    d->notifyButtonSoundFilePlay->click();
    // Play uses the sound file that the picker just set.
    EXPECT_EQ(host.Played, QStringList{u"/a/b.wav"_s});
}

TEST_F(ConfigDialog, GroupsFollowTheirCheckBoxesAndCornersAreExclusive) {
    auto d = Open();
    EXPECT_FALSE(d->notifyGroupBoxPosition->isEnabled());
    EXPECT_FALSE(d->etcGroupBoxTovan->isEnabled());
    d->notifyCheckBoxPosition->click();
    d->etcCheckBoxPlayer->click();
    EXPECT_TRUE(d->notifyGroupBoxPosition->isEnabled());
    EXPECT_TRUE(d->etcGroupBoxTovan->isEnabled());
    EXPECT_TRUE(d->notifyButtonPositionRightBottom->isChecked());  // the default corner
    d->notifyButtonPositionLeftTop->click();
    EXPECT_FALSE(d->notifyButtonPositionRightBottom->isChecked());
    // Clicking the checked corner again unchecks it, so no corner is stored.
    d->notifyButtonPositionLeftTop->click();  // all up
    d->ButtonOK->click();
    const auto s = Loaded();
    EXPECT_TRUE(s->Position);
    EXPECT_TRUE(s->Player);
    EXPECT_FALSE(s->PositionLeftTop || s->PositionRightTop || s->PositionLeftBottom ||
                 s->PositionRightBottom);
}

TEST_F(ConfigDialog, StartUpFlag) {
    auto d = Open();  // TaskTray's default (on) is a change from the form's start
    EXPECT_TRUE(d->StartUpChanged);
    // TaskTray off matches the form's starting state, so no startup change is flagged until the
    // minimized box is clicked.
    Seed(path, [](TzelkSetting& s) { s.TaskTray = false; });
    d = Open();
    EXPECT_FALSE(d->StartUpChanged);
    d->etcCheckBoxMinimized->click();
    EXPECT_TRUE(d->StartUpChanged);
}

TEST_F(ConfigDialog, FontPage) {
    Seed(path, [](TzelkSetting& s) {
        s.TextVisitColor = 0x00AA00;
        s.TextLinkColor = 0x0000AA;
        s.GridLine = true;
    });
    auto d = Open();
    EXPECT_EQ(d->fontListView->font().family(), u"Mono"_s);
    EXPECT_TRUE(d->fontListView->showGrid());
    EXPECT_EQ(d->fontListView->palette().color(QPalette::Text), ToQColor(0x112233));
    TzelkChListModel& preview = d->fontListView->Model();
    // The preview always holds three sample rows, whatever the settings.
    EXPECT_EQ(preview.rowCount(), 3);
    EXPECT_EQ(preview.Cell(0, 3), u"[Game] Playing: hogehoge"_s);
    EXPECT_EQ(preview.Cell(2, 0), u"2"_s);
    const auto nameColour = [&](int row) {
        return preview.data(preview.index(row, 2), Qt::ForegroundRole);
    };
    // Row 0 has no colour of its own, row 1 takes the link colour and row 2 the visit colour;
    // unchecking Visit gives row 2 the link colour.
    EXPECT_FALSE(nameColour(0).isValid());
    EXPECT_EQ(nameColour(1).value<QColor>(), ToQColor(0x0000AA));
    EXPECT_EQ(nameColour(2).value<QColor>(), ToQColor(0x00AA00));
    d->fontCheckBoxVisit->click();
    EXPECT_EQ(nameColour(2).value<QColor>(), ToQColor(0x0000AA));

    host.Fonts.push_back(QFont(u"Serif"_s, 15));
    d->fontButtonAllFont->click();
    EXPECT_EQ(d->font().pointSize(), 15);
    // Default resets the grid line and the colours except the visit colour, and keeps the Visit
    // box and the chosen dialog font.
    d->fontButtonDefault->click();
    EXPECT_FALSE(d->fontCheckBoxGridLine->isChecked());
    EXPECT_FALSE(d->fontCheckBoxVisit->isChecked());  // kept
    EXPECT_EQ(d->fontLabelTextVisitColor, 0x00AA00);
    EXPECT_EQ(d->fontLabelTextLinkColor, clBlue);
    EXPECT_EQ(d->fontLabelTextColor, clWindowText);
    EXPECT_EQ(d->fontLabelBackColor, clWindow);
    EXPECT_EQ(d->fontLabelTextSelColor, clHighlightText);
    EXPECT_EQ(d->font().pointSize(), 15);
    d->ButtonOK->click();
    const auto s = Loaded();
    EXPECT_EQ(s->AllFont, (TzelkFont{u"Serif"_s, 15}));
    EXPECT_EQ(s->TextVisitColor, 0x00AA00);
    EXPECT_EQ(s->TextFontColor, clWindowText);
    EXPECT_FALSE(s->GridLine);
    EXPECT_FALSE(s->Visit);
}

TEST_F(ConfigDialog, DirectoryRows) {
    struct Case {
        const char* what;
        int selected;
        std::function<void(TzelkConfig&)> act;
        QStringList titles;
        int selectedAfter;
    };
    // Each case sets the selected row, acts, then expects the titles and the row selected
    // afterwards; -1 means nothing is selected.
    const Case cases[] = {
        {"add",
         1,
         [](TzelkConfig& d) { d.ypButtonAdd->click(); },
         {u"A"_s, u"B"_s, u"C"_s, u"noname"_s},
         3},
        {"delete the last",
         2,
         [](TzelkConfig& d) { d.ypButtonDel->click(); },
         {u"A"_s, u"B"_s},
         -1},
        {"delete a middle one",
         1,
         [](TzelkConfig& d) { d.ypButtonDel->click(); },
         {u"A"_s, u"C"_s},
         1},
        {"up on the first",
         0,
         [](TzelkConfig& d) { d.ypButtonUp->click(); },
         {u"A"_s, u"B"_s, u"C"_s},
         0},
        {"down on the last",
         2,
         [](TzelkConfig& d) { d.ypButtonDown->click(); },
         {u"A"_s, u"B"_s, u"C"_s},
         2},
        {"down", 0, [](TzelkConfig& d) { d.ypButtonDown->click(); }, {u"B"_s, u"A"_s, u"C"_s}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before Open, so the dialog opens with this row selected.
        LastYpIndex = c.selected;
        auto d = Open();
        c.act(*d);
        EXPECT_EQ(YpTitles(), c.titles);
        EXPECT_EQ(Shown(d->ypListBox), c.titles);
        const int sel = CheckListRows::Selected(d->ypListBox);
        EXPECT_EQ(sel, c.selectedAfter);
        // The panel is enabled exactly when a row is selected.
        EXPECT_EQ(d->ypSettingPanel->isEnabled(), sel >= 0);
        if (sel >= 0) {
            EXPECT_EQ(d->ypEditTitle->text(), c.titles[sel]);
        }
        // Each row's check box mirrors its directory's Enabled flag after every action.
        for (int i = 0; i < d->ypListBox->count(); ++i)
            EXPECT_EQ(d->ypListBox->item(i)->checkState() == Qt::Checked,
                      setting->YpList.GetItem(i)->Enabled);
    }
}

TEST_F(ConfigDialog, AddedDirectoryShowsTheNewDefaults) {
    auto d = Open();
    d->ypButtonAdd->click();
    const TzelkYpItem* yp = setting->YpList.GetItem(3);
    // A new directory starts disabled and unchecked, and the panel shows its defaults.
    EXPECT_FALSE(yp->Enabled);
    EXPECT_EQ(d->ypListBox->item(3)->checkState(), Qt::Unchecked);
    EXPECT_EQ(d->ypEditHost->text(), u"localhost:7144"_s);
    EXPECT_EQ(d->ypComboBoxType->currentText(), u"wmv|raw"_s);
    EXPECT_EQ(d->ypComboBoxBitrate->currentText(), u"*"_s);
    EXPECT_TRUE(d->ypCheckBoxUTF2SJIS->isChecked());
    EXPECT_EQ(d->ypEditPCRawChName->text(), u"^index(_[a-z]+)?\\.txt$"_s);
}

TEST_F(ConfigDialog, DirectoryPanelEdits) {
    auto d = Open();
    TzelkYpItem* a = setting->YpList.GetItem(0);
    EXPECT_EQ(a->ChType, u"flv|raw"_s);  // shown, not rewritten
    // Changed directly on the object; editing the title writes every panel field back, so Url
    // returns to the panel's text.
    a->Url = u"changed behind the dialog"_s;
    d->ypEditTitle->setText(u"An"_s);
    EXPECT_EQ(d->ypListBox->item(0)->text(), u"An"_s);
    EXPECT_EQ(d->ypListBox->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(a->Url, u"http://A.example/"_s);  // every field written
    d->ypComboBoxType->setEditText(u".+"_s);
    d->ypCheckBoxNoNotify2->click();
    EXPECT_EQ(a->ChType, u".+"_s);
    EXPECT_TRUE(a->NoNotify2);

    // Checking another row's box sets that directory's Enabled without selecting it.
    d->ypListBox->item(1)->setCheckState(Qt::Checked);  // not the selected row
    EXPECT_TRUE(setting->YpList.GetItem(1)->Enabled);

    // With nothing selected the panel is disabled, and a title typed into it reaches no directory.
    d->ypListBox->clearSelection();
    EXPECT_FALSE(d->ypSettingPanel->isEnabled());
    d->ypEditTitle->setText(u"nobody"_s);
    EXPECT_EQ(YpTitles(), (QStringList{u"An"_s, u"B"_s, u"C"_s}));
}

TEST_F(ConfigDialog, OkRefusesTwoDirectoriesOfOneUrlAndTheFileKeepsEveryDirectory) {
    struct Case {
        const char* what;
        std::function<void(TzelkConfig&)> act;
        int later;          // the row OK names; -1 when OK is taken
        QStringList names;  // what the box names
    };
    const auto addDirectory = [](TzelkConfig& d, const QString& title, const QString& url) {
        d.ypButtonAdd->click();
        d.ypEditTitle->setText(title);
        d.ypEditUrl->setText(url);
    };
    // Duplicates are caught when a URL matches another one exactly or differs only by a trailing
    // "/", and OK then selects the later row. Two added directories with the same URL are named by
    // their numbers 4 and 5. A difference in letter case or a trailing blank passes.
    const Case cases[] = {
        {"another's URL",
         [&](TzelkConfig& d) { addDirectory(d, u"dup"_s, u"http://A.example/"_s); },
         3,
         {u"「A」"_s, u"「dup」"_s, u"http://A.example/"_s}},
        {"two new directories left without a URL",
         [](TzelkConfig& d) {
             d.ypButtonAdd->click();
             d.ypButtonAdd->click();
             d.PageControl->setCurrentWidget(d.TabSheetNotify);
         },
         4,
         {u"4"_s, u"5"_s, u"「noname」"_s}},
        {"an earlier directory given a later one's URL",
         [](TzelkConfig& d) {
             d.ypListBox->setCurrentRow(0);
             d.ypEditUrl->setText(u"http://C.example/"_s);
         },
         2,
         {u"「A」"_s, u"「C」"_s}},
        {"the same site's URL without its \"/\"",
         [&](TzelkConfig& d) { addDirectory(d, u"dup"_s, u"http://A.example"_s); },
         3,
         {u"「A」"_s, u"「dup」"_s, u"http://A.example"_s}},
        // The load tells these apart, so the file keeps both.
        {"a URL in other letter case",
         [&](TzelkConfig& d) { addDirectory(d, u"dup"_s, u"http://a.example/"_s); },
         -1,
         {}},
        {"a URL with a blank after it",
         [&](TzelkConfig& d) { addDirectory(d, u"dup"_s, u"http://A.example/ "_s); },
         -1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seed loads the file before adding, so removing it first starts each case from exactly A,
        // B and C.
        QFile::remove(path);
        Seed(path, {});
        const QByteArray before = dir.read(u"zelk2.ini"_s);
        host.Messages.clear();
        auto d = Open();
        c.act(*d);
        // Captured before OK, so the final reload can be compared with what was on screen.
        QStringList urls;
        for (const TzelkYpItem* yp : setting->YpList.Items())
            urls << yp->Url;
        d->ButtonOK->click();
        if (c.later < 0) {
            EXPECT_EQ(d->result(), QDialog::Accepted);
            EXPECT_TRUE(host.Messages.isEmpty());
        } else {
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(host.Messages.size(), 1);
            const QString box = host.Messages.value(0);
            for (const QString& name : c.names)
                EXPECT_TRUE(box.contains(name)) << box.toStdString();
            // A refusal switches to the YP page and selects the later row of the pair, with its
            // URL in the panel.
            EXPECT_EQ(d->PageControl->currentWidget(), d->TabSheetYP);
            EXPECT_EQ(CheckListRows::Selected(d->ypListBox), c.later);
            EXPECT_TRUE(d->ypSettingPanel->isEnabled());
            EXPECT_EQ(d->ypEditUrl->text(), urls[c.later]);
            // A refused OK leaves the file's bytes as they were.
            EXPECT_EQ(dir.read(u"zelk2.ini"_s), before);
            // Mended, OK takes it.
            if (d->isVisible()) {
                d->ypEditUrl->setText(u"http://mended.example/"_s);
                urls[c.later] = u"http://mended.example/"_s;
                d->ButtonOK->click();
                EXPECT_EQ(d->result(), QDialog::Accepted);
            }
        }
        // Every directory survives the close, a reopening and its OK.
        d = Open();
        d->ButtonOK->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        QStringList kept;
        const auto loaded = Loaded();
        for (const TzelkYpItem* yp : loaded->YpList.Items())
            kept << yp->Url;
        EXPECT_EQ(kept, urls);
    }
}

TEST_F(ConfigDialog, OneLineFieldsTakeALineBreakAsABlank) {
    auto d = Open();
    // The grid's cell editor and the combos' edits are fields of the dialog too.
    QLineEdit* command = toolRowEditor(*d);
    // findChildren reaches every line edit of the dialog; the loop below asserts that the open
    // grid editor and a combo's edit are among them.
    const QList<QLineEdit*> fields = d->findChildren<QLineEdit*>();
    for (const QLineEdit* field :
         {d->ypEditTitle, d->ypEditUrl, d->urlEditProxy, command, d->ypComboBoxType->lineEdit()})
        ASSERT_TRUE(fields.contains(field));
    for (QLineEdit* field : fields) {
        SCOPED_TRACE((field->objectName().isEmpty() ? field->parentWidget()->objectName()
                                                    : field->objectName())
                         .toStdString());
        // The shared check from OneLineFieldCheck runs on each field.
        ExpectLineBreaksBecomeBlanks(field);
    }
}

TEST_F(ConfigDialog, PastedLineBreaksAreShownAndSavedAsTheFileKeepsThem) {
    auto d = Open();
    QApplication::clipboard()->setText(u"two\nlines"_s);
    d->ypEditTitle->selectAll();
    d->ypEditTitle->paste();
    // The line break in the pasted text shows as a blank in the directory's row.
    EXPECT_EQ(d->ypListBox->item(0)->text(), u"two lines"_s);
    QLineEdit* command = toolRowEditor(*d);
    command->selectAll();
    command->paste();
    // Return commits the grid's editor.
    QTest::keyClick(command, Qt::Key_Return);
    // The grid takes the editor's text once the key's handling has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->toolVLEditor->item(0, 1)->text() != u"cmd1"_s; }));
    EXPECT_EQ(d->toolVLEditor->item(0, 1)->text(), u"two lines"_s);
    d->ButtonOK->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    const auto s = Loaded();
    EXPECT_EQ(s->YpList.GetItem(0)->Title, u"two lines"_s);
    // The tool is saved as "name=command", with the blank in place of the break.
    EXPECT_EQ(s->Tools.value(0), u"one=two lines"_s);
}

TEST_F(ConfigDialog, DeletingADirectoryClosesItsStream) {
    bool closed = false;
    auto d = Open();
    // After the delete, the flag shows the stream object destroyed right away; after Cancel, B
    // comes back with no handle.
    setting->YpList.GetItem(1)->PCRawHandle = std::make_shared<FakeStream>(closed);
    d->ypListBox->setCurrentRow(1);
    d->ypButtonDel->click();
    EXPECT_TRUE(closed);
    d->ButtonCancel->click();
    EXPECT_EQ(YpTitles(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    EXPECT_FALSE(setting->YpList.GetItem(1)->PCRawHandle);
}

TEST_F(ConfigDialog, OpenersGuardTheirModalRun) {
    TzelkSetting s(path, IconFont());
    bool open = false;
    bool seenOpen = false;
    bool refreshRefused = false;
    // A zero-delay timer runs inside the modal loop started below. It checks the open flag and the
    // global dialog, tries to open both dialogs again while one is open, then adds column 17 and
    // presses OK.
    QTimer::singleShot(0, [&] {
        seenOpen = open && zelkConfig;
        refreshRefused = !ExecFavoriteDialog(nullptr, s, host, false, open) &&
                         !ExecConfigDialog(nullptr, s, host, false, open);
        zelkConfig->clmListBoxDisplayCan->setCurrentRow(17);
        zelkConfig->clmButtonAdd->click();
        zelkConfig->ButtonOK->click();
    });
    // Returns the change flags only when OK closes the dialog; open is cleared and the global
    // dialog reset afterwards.
    const auto changes = ExecConfigDialog(nullptr, s, host, false, open);
    EXPECT_TRUE(seenOpen);
    EXPECT_TRUE(refreshRefused);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->ColumnChanged);
    EXPECT_TRUE(changes->PositionChanged);
    EXPECT_FALSE(open);
    EXPECT_EQ(zelkConfig, nullptr);

    // With refreshing true, neither opener shows its dialog, and both return false.
    EXPECT_FALSE(ExecConfigDialog(nullptr, s, host, true, open));  // refreshing
    EXPECT_FALSE(ExecFavoriteDialog(nullptr, s, host, true, open));

    QTimer::singleShot(0, [&] {
        seenOpen = open && zelkFavorite;
        zelkFavorite->favButtonCancel->click();
    });
    // The favourite opener returns false on cancel and true on OK.
    EXPECT_FALSE(ExecFavoriteDialog(nullptr, s, host, false, open));
    EXPECT_TRUE(seenOpen);
    EXPECT_FALSE(open);
    EXPECT_EQ(zelkFavorite, nullptr);
    QTimer::singleShot(0, [&] { zelkFavorite->favButtonOK->click(); });
    EXPECT_TRUE(ExecFavoriteDialog(nullptr, s, host, false, open));
}

}  // namespace
