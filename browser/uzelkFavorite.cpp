/*
 * Edits the favourite rules held in the settings object directly. Selecting a list row copies that
 * rule into the editor, and every edit in the editor is written straight back into the selected
 * rule. The rows' check boxes toggle each rule's Enabled flag, and the add, delete and move
 * buttons change the rows and the rules together. The first show reloads the settings and restores
 * the last selected row. Every ending of the dialog reloads the settings again and remembers the
 * selection, so only a successful OK save keeps the edits.
 */
#include "browser/uzelkFavorite.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

#include "browser/CheckListRows.h"
#include "browser/ColorComboBox.h"
#include "browser/OneLineFields.h"
#include "browser/uzelkDialogHost.h"
#include "browser/uzelkStyle.h"
#include "core/uzelkConfig.h"

using namespace Qt::Literals::StringLiterals;

TzelkFavorite* zelkFavorite = nullptr;
// Written by FormClose and read by FormShow, so a new editor opens on the row the previous one
// closed on.
int LastFavoriteIndex = 0;

namespace {

// Pairs a check box member of the dialog with the bool member of a rule that it mirrors, so one
// table drives loading (ShowItem), storing (favChange) and signal wiring for all the flags.
struct BoolField {
    QCheckBox* TzelkFavorite::*Box;
    bool TzelkFavoriteItem::*Field;
};

// The 15 check boxes and the rule field each one edits.
const std::array<BoolField, 15> kBoolFields = {{
    {&TzelkFavorite::favCheckBoxChannelName, &TzelkFavoriteItem::Channel},
    {&TzelkFavorite::favCheckBoxDescription, &TzelkFavoriteItem::Description},
    {&TzelkFavorite::favCheckBoxStreamURL, &TzelkFavoriteItem::StreamURL},
    {&TzelkFavorite::favCheckBoxYpAddr, &TzelkFavoriteItem::YpAddr},
    {&TzelkFavorite::favCheckBoxComment, &TzelkFavoriteItem::Comment},
    {&TzelkFavorite::favCheckBoxContactURL, &TzelkFavoriteItem::ContactURL},
    {&TzelkFavorite::favCheckBoxType, &TzelkFavoriteItem::ChType},
    {&TzelkFavorite::favCheckBoxListeners, &TzelkFavoriteItem::Listeners},
    {&TzelkFavorite::favCheckBoxBitrate, &TzelkFavoriteItem::Bitrate},
    {&TzelkFavorite::favCheckBoxRegExp, &TzelkFavoriteItem::RegExp},
    {&TzelkFavorite::favCheckBoxColorText, &TzelkFavoriteItem::ColorTextEnabled},
    {&TzelkFavorite::favCheckBoxColor, &TzelkFavoriteItem::ColorEnabled},
    {&TzelkFavorite::favCheckBoxListDisable, &TzelkFavoriteItem::ListDisable},
    {&TzelkFavorite::favCheckBoxYpLite, &TzelkFavoriteItem::YpLike},
    {&TzelkFavorite::favCheckBoxNotNotify, &TzelkFavoriteItem::NotNotify},
}};

// Sets the object name and hands the same pointer back, so a widget can be created, named and
// stored in one expression.
template <typename W>
W* Named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

QCheckBox* Check(const QString& name, const QString& caption) {
    return Named(new QCheckBox(caption), name);
}

QPushButton* Button(const QString& name, const QString& caption) {
    return Named(new QPushButton(caption), name);
}

}  // namespace

// Builds every widget and layout, then wires the signals. The line edits, check boxes and colour
// combos all lead to favChange, which copies the whole editor into the selected rule, so any
// single edit stores every field.
TzelkFavorite::TzelkFavorite(TzelkSetting& setting, TzelkDialogHost& host, QWidget* owner)
    : QDialog(owner), setting_(setting), host_(host) {
    setObjectName(u"zelkFavorite"_s);
    setWindowTitle(u"お気に入り"_s);
    resize(494, 404);

    favListBox = Named(new QListWidget, u"favListBox"_s);
    favListBox->setToolTip(u"上（優先度低）　下（優先度高）"_s);
    favButtonAdd = Button(u"favButtonAdd"_s, u"追加"_s);
    favButtonDel = Button(u"favButtonDel"_s, u"削除"_s);
    favButtonUp = Button(u"favButtonUp"_s, u"↑"_s);
    favButtonDown = Button(u"favButtonDown"_s, u"↓"_s);
    favButtonOK = Button(u"favButtonOK"_s, u"OK"_s);
    favButtonCancel = Button(u"favButtonCancel"_s, u"キャンセル"_s);

    favSettingPanel = Named(new QGroupBox, u"favSettingPanel"_s);
    favEditTitle = Named(new QLineEdit, u"favEditTitle"_s);
    favEditWord = Named(new QLineEdit, u"favEditWord"_s);
    favEditWord->setToolTip(u"正規表現「｜は半角で」　例)検索文字１｜検索文字２｜検索文字３"_s);

    JvPageControl = Named(new QTabWidget, u"JvPageControl"_s);
    favTabSheetTarget1 = Named(new QWidget, u"favTabSheetTarget1"_s);
    favTabSheetTarget2 = Named(new QWidget, u"favTabSheetTarget2"_s);
    favTabSheetProcess = Named(new QWidget, u"favTabSheetProcess"_s);
    favCheckBoxChannelName = Check(u"favCheckBoxChannelName"_s, u"チャンネル名"_s);
    favCheckBoxDescription = Check(u"favCheckBoxDescription"_s, u"詳細 + Playing"_s);
    favCheckBoxComment = Check(u"favCheckBoxComment"_s, u"コメント"_s);
    favCheckBoxContactURL = Check(u"favCheckBoxContactURL"_s, u"コンタクトURL"_s);
    favCheckBoxYpAddr = Check(u"favCheckBoxYpAddr"_s, u"YPAddr"_s);
    favCheckBoxStreamURL = Check(u"favCheckBoxStreamURL"_s, u"ストリームURL"_s);
    favCheckBoxType = Check(u"favCheckBoxType"_s, u"種別"_s);
    favCheckBoxListeners = Check(u"favCheckBoxListeners"_s, u"リスナー"_s);
    favCheckBoxBitrate = Check(u"favCheckBoxBitrate"_s, u"ビットレート"_s);
    favCheckBoxRegExp = Check(u"favCheckBoxRegExp"_s, u"検索文字に正規表現を使用する"_s);
    favCheckBoxListDisable = Check(u"favCheckBoxListDisable"_s, u"リストに表示しない(無視機能)"_s);
    favCheckBoxNotNotify = Check(u"favCheckBoxNotNotify"_s, u"通知しない"_s);
    favCheckBoxYpLite = Check(u"favCheckBoxYpLite"_s, u"軽量モード時は表示する"_s);
    favCheckBoxYpLite->setToolTip(
        u"軽量モードで非表示状態になった場合でも強制的に表示させる機能です"_s);
    favCheckBoxColorText = Check(u"favCheckBoxColorText"_s, u"文字色"_s);
    favColorComboText = Named(new TColorComboBox(host_), u"favColorComboText"_s);
    favCheckBoxColor = Check(u"favCheckBoxColor"_s, u"背景色"_s);
    favColorCombo = Named(new TColorComboBox(host_), u"favColorCombo"_s);
    favEditSoundFile = Named(new QLineEdit, u"favEditSoundFile"_s);
    favButtonSoundFile = Named(new QToolButton, u"favButtonSoundFile"_s);
    favButtonSoundFile->setText(u"..."_s);
    favButtonPlayTest = Button(u"favButtonPlayTest"_s, u"♪"_s);

    // Stacks the given boxes on one tab page with a stretch below them, so they stay at the top
    // however tall the page is.
    auto sheet = [](QWidget* page, std::initializer_list<QCheckBox*> boxes) {
        auto* l = new QVBoxLayout(page);
        for (QCheckBox* b : boxes)
            l->addWidget(b);
        l->addStretch();
    };
    sheet(favTabSheetTarget1, {favCheckBoxChannelName, favCheckBoxDescription, favCheckBoxComment,
                               favCheckBoxContactURL});
    sheet(favTabSheetTarget2, {favCheckBoxYpAddr, favCheckBoxStreamURL, favCheckBoxType,
                               favCheckBoxListeners, favCheckBoxBitrate});
    sheet(favTabSheetProcess,
          {favCheckBoxRegExp, favCheckBoxListDisable, favCheckBoxNotNotify, favCheckBoxYpLite});
    JvPageControl->addTab(favTabSheetTarget1, u"検索対象１"_s);
    JvPageControl->addTab(favTabSheetTarget2, u"検索対象２"_s);
    JvPageControl->addTab(favTabSheetProcess, u"処理"_s);

    // Column 0 holds the captions and the two colour check boxes; column 1 is the one that
    // stretches, so the edits and colour combos take the panel's spare width.
    auto* panel = new QGridLayout(favSettingPanel);
    panel->addWidget(new QLabel(u"名前"_s), 0, 0);
    panel->addWidget(favEditTitle, 0, 1, 1, 2);
    panel->addWidget(new QLabel(u"検索文字"_s), 1, 0);
    panel->addWidget(favEditWord, 1, 1, 1, 2);
    panel->addWidget(JvPageControl, 2, 0, 1, 3);
    panel->addWidget(favCheckBoxColorText, 3, 0);
    panel->addWidget(favColorComboText, 3, 1, 1, 2);
    panel->addWidget(favCheckBoxColor, 4, 0);
    panel->addWidget(favColorCombo, 4, 1, 1, 2);
    panel->addWidget(new QLabel(u"通知時用サウンドファイル(wav)"_s), 5, 0, 1, 3);
    auto* sound = new QHBoxLayout;
    sound->addWidget(favEditSoundFile, 1);
    sound->addWidget(favButtonSoundFile);
    sound->addWidget(favButtonPlayTest);
    panel->addLayout(sound, 6, 0, 1, 3);
    panel->setColumnStretch(1, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(favListBox, 1);
    auto* moves = new QHBoxLayout;
    for (QPushButton* b : {favButtonAdd, favButtonDel, favButtonUp, favButtonDown})
        moves->addWidget(b);
    left->addLayout(moves);
    // The list side and the rule panel share the width in a 2:3 ratio.
    auto* top = new QHBoxLayout;
    top->addLayout(left, 2);
    top->addWidget(favSettingPanel, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(favButtonOK);
    bottom->addWidget(favButtonCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(bottom);

    connect(favButtonOK, &QPushButton::clicked, this, &TzelkFavorite::favButtonOKClick);
    connect(favButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(favButtonAdd, &QPushButton::clicked, this, &TzelkFavorite::favButtonAddClick);
    connect(favButtonDel, &QPushButton::clicked, this, &TzelkFavorite::favButtonDelClick);
    connect(favButtonUp, &QPushButton::clicked, this, &TzelkFavorite::favButtonUpClick);
    connect(favButtonDown, &QPushButton::clicked, this, &TzelkFavorite::favButtonDownClick);
    connect(favButtonSoundFile, &QToolButton::clicked, this,
            &TzelkFavorite::favButtonSoundFileClick);
    connect(favButtonPlayTest, &QPushButton::clicked, this, &TzelkFavorite::favButtonPlayTestClick);
    connect(favListBox, &QListWidget::itemSelectionChanged, this, &TzelkFavorite::favListBoxClick);
    // itemChanged passes an item; its row index is what favListBoxClickCheck checks against the
    // rule list.
    connect(favListBox, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* row) { favListBoxClickCheck(favListBox->row(row)); });
    // Filling the editor from a rule also fires these signals; FUpdating keeps favChange from
    // storing anything during that fill.
    for (QLineEdit* e : {favEditTitle, favEditWord, favEditSoundFile})
        connect(e, &QLineEdit::textChanged, this, &TzelkFavorite::favChange);
    for (const BoolField& f : kBoolFields)
        connect(this->*f.Box, &QCheckBox::clicked, this, &TzelkFavorite::favChange);
    for (TColorComboBox* c : {favColorComboText, favColorCombo})
        connect(c, &TColorComboBox::ColorChanged, this, &TzelkFavorite::favChange);

    // Makes OK the button that Enter presses, and OK saves and closes.
    favButtonOK->setDefault(true);
    KeepOneLine(this);
    setFont(ToQFont(setting_.AllFont, font()));
}

// FormShow runs on the first show only, because shown_ is never cleared; later shows of the same
// dialog keep the editor as it is.
void TzelkFavorite::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Every ending, OK or Cancel, passes through here, so FormClose runs before the dialog closes.
void TzelkFavorite::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TzelkFavorite::FormShow() {
    // Reloads the settings before the list is filled from them, so edits left in memory by an
    // earlier cancelled session are not shown.
    setting_.Load();
    Reload();
    EnableEditor(false);
    // Restores the row that was selected at the last closing; favListBoxClick then enables the
    // editor only if the selected row has a rule.
    CheckListRows::Select(favListBox, LastFavoriteIndex);
    favListBoxClick();
}

void TzelkFavorite::FormClose() {
    // Reloading here drops any unsaved in-memory edits; after a successful OK it reads back what
    // was just saved.
    setting_.Load();
    LastFavoriteIndex = CheckListRows::Selected(favListBox);
}

void TzelkFavorite::favButtonOKClick() {
    QString error;
    if (!setting_.Save(&error)) {
        // The edits stay in the editor; nothing is reloaded.
        host_.ShowMessage(this, error);
        return;
    }
    accept();
}

// Rebuilds the rows from the rule list, blanks the editor with a default rule's values and clears
// the selection.
void TzelkFavorite::Reload() {
    FillList(&setting_.FavoriteList);
    ShowItem(nullptr);
    CheckListRows::Select(favListBox, -1);
}

// Null leaves the list empty. Otherwise it makes one checkable row per rule, in list order, so row
// index and rule index match.
void TzelkFavorite::FillList(const TzelkFavoriteList* list) {
    CheckListRows::Clear(favListBox);
    if (!list) return;
    for (const TzelkFavoriteItem* rule : list->Items())
        CheckListRows::Append(favListBox, rule->Title, rule->Enabled);
}

// Null shows the values of a default-constructed rule. FUpdating is set around the fill because
// setting the title first fires textChanged; without the flag, favChange would copy the old word
// and boxes into the selected rule.
void TzelkFavorite::ShowItem(const TzelkFavoriteItem* item) {
    const TzelkFavoriteItem fresh;
    const TzelkFavoriteItem& rule = item ? *item : fresh;
    FUpdating = true;
    favEditTitle->setText(rule.Title);
    favEditWord->setText(rule.Word);
    for (const BoolField& f : kBoolFields)
        (this->*f.Box)->setChecked(rule.*f.Field);
    favColorCombo->SetColorValue(rule.Color);
    favColorComboText->SetColorValue(rule.ColorText);
    favEditSoundFile->setText(rule.FileName);
    FUpdating = false;
}

// Gathers every check box on the three tab pages, 13 of the 15 (4, 5 and 4 per page); the two
// colour boxes sit on the panel itself.
QList<QCheckBox*> TzelkFavorite::targetCheckBoxes() const {
    QList<QCheckBox*> boxes;
    for (QWidget* page : {favTabSheetTarget1, favTabSheetTarget2, favTabSheetProcess})
        boxes += page->findChildren<QCheckBox*>();
    return boxes;
}

// Turning the editor off when it was on also returns to the first tab, so the next rule shown
// opens there. The tab pages' boxes are switched individually as well as through the panel.
void TzelkFavorite::EnableEditor(bool on) {
    if (favSettingPanel->isEnabled() && !on) JvPageControl->setCurrentWidget(favTabSheetTarget1);
    favSettingPanel->setEnabled(on);
    for (QCheckBox* b : targetCheckBoxes())
        b->setEnabled(on);
}

// Also runs after add, delete and move. With no valid selected row the editor is disabled but
// keeps the values it last showed.
void TzelkFavorite::favListBoxClick() {
    const int row = CheckListRows::Selected(favListBox);
    if (row < 0 || row >= setting_.FavoriteList.GetCount()) {
        EnableEditor(false);
        return;
    }
    EnableEditor(true);
    ShowItem(setting_.FavoriteList.GetItem(row));
}

void TzelkFavorite::favListBoxClickCheck(int row) {
    // The toggled row's rule, whether or not that row is the selected one.
    if (row < 0 || row >= setting_.FavoriteList.GetCount()) return;
    // Stores the row's check state as that rule's Enabled flag.
    setting_.FavoriteList.GetItem(row)->SetEnabled(favListBox->item(row)->checkState() ==
                                                   Qt::Checked);
}

// Copies every editor field into the selected rule, not only the field that changed. It returns
// early while ShowItem is filling the editor or when no rule is selected.
void TzelkFavorite::favChange() {
    const int row = CheckListRows::Selected(favListBox);
    if (FUpdating || row < 0 || row >= setting_.FavoriteList.GetCount()) return;
    TzelkFavoriteItem* rule = setting_.FavoriteList.GetItem(row);
    rule->SetTitle(favEditTitle->text());
    rule->SetWord(favEditWord->text());
    for (const BoolField& f : kBoolFields)
        rule->*f.Field = (this->*f.Box)->isChecked();
    rule->SetFileName(favEditSoundFile->text());
    rule->SetColor(favColorCombo->ColorValue());
    rule->SetColorText(favColorComboText->ColorValue());
    // Blocked so that renaming the row does not emit itemChanged and send the row through
    // favListBoxClickCheck.
    const QSignalBlocker block(favListBox);
    favListBox->item(row)->setText(rule->Title);
}

// A new rule is titled noname and searches channel names with regular expressions. Its row is
// appended before the rule joins the list, so the indexes keep matching; the row is then selected
// and shown.
void TzelkFavorite::favButtonAddClick() {
    auto rule = std::make_unique<TzelkFavoriteItem>();
    rule->SetTitle(u"noname"_s);
    rule->SetChannel(true);
    rule->SetRegExp(true);
    CheckListRows::Append(favListBox, rule->Title, rule->Enabled);
    setting_.FavoriteList.Add(std::move(rule));
    CheckListRows::Select(favListBox, favListBox->count() - 1);
    favListBoxClick();
}

void TzelkFavorite::favButtonDelClick() {
    // The editor is refreshed only when a row was actually deleted.
    if (CheckListRows::DeleteSelected(favListBox, setting_.FavoriteList)) favListBoxClick();
}

// A delta of -1 moves the selected rule up one place and +1 moves it down; the editor is refreshed
// only when a move happened.
void TzelkFavorite::moveSelected(int delta) {
    if (CheckListRows::MoveSelected(favListBox, setting_.FavoriteList, delta)) favListBoxClick();
}

void TzelkFavorite::favButtonUpClick() {
    moveSelected(-1);
}

void TzelkFavorite::favButtonDownClick() {
    moveSelected(1);
}

// Only a chosen file replaces the path. Its textChanged then stores the path into the selected
// rule through favChange.
void TzelkFavorite::favButtonSoundFileClick() {
    if (const auto name =
            host_.OpenFileName(this, u"WAVE files (*.wav *.WAV)"_s, favEditSoundFile->text()))
        favEditSoundFile->setText(*name);
}

// Plays the path currently in the box, which may not have been saved yet.
void TzelkFavorite::favButtonPlayTestClick() {
    host_.PlaySound(favEditSoundFile->text());
}
