/*
 * Builds the settings dialog page by page in code, ties its controls to TzelkSetting fields, and
 * runs it modally. Tables of member pointers pair each plain control with its setting, so
 * SettingToControls and ControlsToSetting copy in opposite directions over the same rows;
 * directories, columns, tools and colours have their own code. Directory edits are written into
 * setting_.YpList as they are made, while the rest waits for OK, which checks for repeated URLs,
 * copies and saves before accepting; every close then calls setting_.Load(). The last tab and
 * directory row are kept in globals across openings.
 */
#include "browser/uzelkConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

#include "browser/CheckListRows.h"
#include "browser/OneLineFields.h"
#include "browser/uzelkDialogHost.h"
#include "browser/uzelkFavorite.h"
#include "browser/uzelkListStyle.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkStyle.h"
#include "core/uzelkColumns.h"
#include "util/JvDragDropW.h"

using namespace Qt::Literals::StringLiterals;

// Set only while ExecConfigDialog's dialog runs; a non-null value makes a second opening return at
// once.
TzelkConfig* zelkConfig = nullptr;
// Kept across openings: FormClose stores the tab and the selected directory row, and FormShow
// restores them.
int LastPageIndex = 0;
int LastYpIndex = 0;

namespace {

using C = TzelkConfig;
using S = TzelkSetting;

// Controls that show one setting as it is; SettingToControls and
// ControlsToSetting walk the same rows.
struct TextField {
    QLineEdit* C::*Edit;
    QString S::*Value;
};
// Fourteen rows; a new text setting needs only its edit member and a row here, since both copy
// loops walk this table, and the array size must match the rows given.
const std::array<TextField, 14> kTexts = {{
    {&C::urlEditProxy, &S::Proxy},
    {&C::urlEditTimeout, &S::Timeout},
    {&C::urlEditLocalChInfoAddr, &S::LocalChInfoAddr},
    {&C::notifyEditTTSSpeed, &S::TTSSpeed},
    {&C::notifyEditTitle, &S::NotifyTitle},
    {&C::notifyEditSoundFile, &S::SoundFile},
    {&C::etcEditPeerCast, &S::PeerCast},
    {&C::etcEditBrowser, &S::Browser},
    {&C::etcEdit2ch, &S::Browser2ch},
    {&C::etcEdit2chPtn, &S::Ptn2ch},
    {&C::etcEditApplicationTitle, &S::ApplicationTitle},
    {&C::etcEditPlayerFileName, &S::PlayerFileName},
    {&C::evtEditOnCreate, &S::EventOnCreate},
    {&C::evtEditOnDestroy, &S::EventOnDestroy},
}};

struct ComboField {
    QComboBox* C::*Combo;
    QString S::*Value;
};
// Editable combos whose text, not their item index, is the setting.
const std::array<ComboField, 3> kComboTexts = {{
    {&C::notifyComboBoxBalloonTimer, &S::BallonTimer},
    {&C::notifyComboBoxCutLongStringRange, &S::CutLongStringRange},
    {&C::etcComboBoxPlayerType, &S::PlayerType},
}};

struct CheckField {
    QCheckBox* C::*Box;
    bool S::*Value;
};
// Check boxes copied to and from bool settings.
const std::array<CheckField, 21> kChecks = {{
    {&C::urlCheckBoxLocalChInfo, &S::LocalChInfo},
    {&C::notifyCheckBoxLogRankUp, &S::LogRankUp},
    {&C::notifyCheckBoxUnique, &S::Unique},
    {&C::notifyCheckBoxRankUpOrDown2None, &S::RankUpOrDown2None},
    {&C::notifyCheckBoxFavorite, &S::NotifyFavoriteOnly},
    {&C::notifyCheckBoxTTS, &S::TTS},
    {&C::notifyCheckBoxCutLongString, &S::CutLongString},
    {&C::notifyCheckBoxClickActive, &S::ClickActive},
    {&C::notifyCheckBoxPosition, &S::Position},
    {&C::notifyCheckBoxSound, &S::Sound},
    {&C::notifyCheckBoxSoundCustom, &S::SoundCustom},
    {&C::opCheckBoxMouseDClickChOpen, &S::MouseDClickChOpen},
    {&C::opCheckBoxKeyEnterChOpen, &S::KeyEnterChOpen},
    {&C::opCheckBoxKeyF5Refresh, &S::KeyF5Refresh},
    {&C::etcCheckBoxDirectChOpen, &S::DirectChOpen},
    {&C::etcCheckBoxAutoDownLoad, &S::AutoDownLoad},
    {&C::etcCheckBoxMinimized, &S::Minimized},
    {&C::etcCheckBoxTaskTray, &S::TaskTray},
    {&C::etcCheckBoxPlayer, &S::Player},
    {&C::fontCheckBoxGridLine, &S::GridLine},
    {&C::fontCheckBoxVisit, &S::Visit},
}};

struct CornerField {
    QToolButton* C::*Button;
    bool S::*Value;
};
// The four checkable corner buttons; connectHandlers keeps at most one of them down.
const std::array<CornerField, 4> kCorners = {{
    {&C::notifyButtonPositionLeftTop, &S::PositionLeftTop},
    {&C::notifyButtonPositionRightTop, &S::PositionRightTop},
    {&C::notifyButtonPositionLeftBottom, &S::PositionLeftBottom},
    {&C::notifyButtonPositionRightBottom, &S::PositionRightBottom},
}};

// Drop-down lists whose item index is the setting.
struct IndexField {
    QComboBox* C::*Combo;
    int S::*Value;
};
// Non-editable combos whose item index is stored; an out-of-range stored index shows no selection
// and is kept unchanged on OK until an item is picked.
const std::array<IndexField, 7> kIndexes = {{
    {&C::urlComboBoxProtocol, &S::Protocol},
    {&C::notifyComboBoxExRank2, &S::Rank2},
    {&C::notifyComboBoxLogRangeHour, &S::LogRangeHour},
    {&C::priorityZELKProcess, &S::ZELKProcess},
    {&C::priorityZELKThread, &S::ZELKThread},
    {&C::priorityPeerCastProcess, &S::PeerCastProcess},
    {&C::priorityCommandProcess, &S::CommandProcess},
}};

// Captions of shown columns that clmButtonDelClick refuses to remove.
const QStringList kUndeletableColumns = {u"!"_s, u"No"_s, u"ハッシュ"_s, u"取得時刻"_s,
                                         u"リスナー/リレー"_s};
// Columns of the font page's preview list.
const QStringList kPreviewColumns = {u"!"_s, u"No"_s, u"チャンネル名"_s, u"詳細"_s, u"種別"_s};

template <typename W>
W* Named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}
QLineEdit* Edit(const QString& name) {
    return Named(new QLineEdit, name);
}
QCheckBox* Check(const QString& name, const QString& caption) {
    return Named(new QCheckBox(caption), name);
}
QPushButton* Button(const QString& name, const QString& caption) {
    return Named(new QPushButton(caption), name);
}
QComboBox* Combo(const QString& name, const QStringList& items, bool editable) {
    auto* c = Named(new QComboBox, name);
    c->setEditable(editable);
    c->addItems(items);
    if (editable) {
        // What the user types is the value: no completion to a longer item,
        // and Enter adds nothing to the list.
        c->setCompleter(nullptr);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    return c;
}
QWidget* Page(const QString& name) {
    return Named(new QWidget, name);
}
QGroupBox* Group(const QString& title) {
    return new QGroupBox(title);
}
// Lays the widgets in one margin-less row; only the first one stretches, so an edit widens while
// its buttons keep their size.
QWidget* Row(std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    for (QWidget* x : widgets) {
        l->addWidget(x, first ? 1 : 0);
        first = false;
    }
    return w;
}

// The value of an editable combo is its edit text, so a typed value that is not among the items
// survives the round trip.
QString ComboText(const QComboBox* c) {
    return c->currentText();
}
void SetComboText(QComboBox* c, const QString& text) {
    c->setEditText(text);
}

// The extension of a dropped name, with its dot, as the name has it.
QString ExtOf(const QString& file) {
    // QFileInfo::suffix is the part after the last dot of the file name, so "a.tar.WAV" gives
    // ".WAV" and a name without a dot gives an empty string.
    const QString suffix = QFileInfo(file).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix;
}

// Equal when sizes match and every unit matches after lower-casing ASCII units only, e.g. "Tool"
// equals "TOOL" while non-ASCII letters must match exactly.
bool AsciiCaseEqual(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128) x = x.toLower();
        if (y.unicode() < 128) y = y.toLower();
        if (x != y) return false;
    }
    return true;
}

void TakeFirstDrop(QLineEdit* edit, const QStringList& files,
                   const std::function<bool(const QString&)>& accept) {
    // Only the first dropped file counts; if accept refuses it, the edit keeps its text, and a
    // taken file is stored as an absolute path.
    if (files.isEmpty() || !accept(files.first())) return;
    edit->setText(QFileInfo(files.first()).absoluteFilePath());
}

bool AnyFile(const QString&) {
    return true;
}
bool ScriptFile(const QString& f) {
    // Only a lower-case ".dms" extension is taken, whereas WaveFile ignores case.
    return ExtOf(f) == u".dms"_s;
}
bool WaveFile(const QString& f) {
    return ExtOf(f).toLower() == u".wav"_s;
}

const QString kProgramFilter = u"all files (*)"_s;
const QString kWaveFilter = u"wav files (*.wav *.WAV)"_s;
const QString kScriptFilter = u"DMonkey Script files (*.dms *.DMS)"_s;

}  // namespace

// Pages are built first, then every line edit and tool cell editor is kept to one line, which
// needs the widgets in place, then the handlers are wired and the available columns filled. The
// preview setting is a separate TzelkSetting so preview colour changes never touch setting_.
TzelkConfig::TzelkConfig(TzelkSetting& setting, TzelkDialogHost& host, QWidget* owner)
    : QDialog(owner),
      setting_(setting),
      host_(host),
      previewSetting_(std::make_unique<TzelkSetting>(QString(), [] { return TzelkFont{}; })) {
    setObjectName(u"zelkConfig"_s);
    setWindowTitle(u"設定"_s);
    resize(537, 501);
    // One icon per rank from 0 through rkPlaying, gathered before buildPages because the rank
    // combo on the notify page and the preview list read them.
    for (int rank = 0; rank <= rkPlaying; ++rank)
        rankIcons_ << host_.RankIcon(rank);
    buildPages();
    // After buildPages, so every line edit exists, those inside editable combos included.
    KeepOneLine(this);
    KeepOneLineCells(toolVLEditor);
    connectHandlers();
    FormCreate();
    // Set last, so the whole dialog takes the stored AllFont, with the dialog's current font
    // passed to ToQFont as the base.
    setFont(ToQFont(setting_.AllFont, font()));
}

TzelkConfig::~TzelkConfig() = default;

// Forwards to the free function of the same name; the leading :: reaches it past this member.
void TzelkConfig::ApplyListViewStyle(QTableView& View, const TzelkSetting& setting) {
    ::ApplyListViewStyle(View, setting);
}

void TzelkConfig::buildPages() {
    // The tab bar shows no scroll arrows.
    PageControl = Named(new QTabWidget, u"PageControl"_s);
    PageControl->setUsesScrollButtons(false);
    ButtonOK = Button(u"ButtonOK"_s, u"OK"_s);
    ButtonCancel = Button(u"ButtonCancel"_s, u"キャンセル"_s);
    // OK is the default button, so Enter in a field presses OK.
    ButtonOK->setDefault(true);

    // Each page is built beside its handlers, in the order the dialog shows them.
    buildYpPage();
    buildUrlPage();
    buildNotifyPage();
    buildColumnPage();
    buildOperationPage();
    buildToolPage();
    buildEtcPage();
    buildFontPage();
    buildPriorityPage();
    buildEventPage();

    // Tabs are added in this order, which is the order LastPageIndex counts in.
    const std::pair<QWidget*, QString> pages[] = {
        {TabSheetYP, u"YP"_s},           {TabSheetURL, u"通信"_s},
        {TabSheetNotify, u"通知"_s},     {TabSheetColumn, u"列"_s},
        {TabSheetOperation, u"操作"_s},  {TabSheetTool, u"ツール"_s},
        {TabSheetETC, u"その他"_s},      {TabSheetFont, u"色・フォント"_s},
        {TabSheetPriority, u"優先度"_s}, {TabSheetEvent, u"イベント"_s},
    };
    for (const auto& [page, caption] : pages)
        PageControl->addTab(page, caption);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(PageControl, 1);
    all->addLayout(bottom);
}

void TzelkConfig::connectHandlers() {
    connect(ButtonOK, &QPushButton::clicked, this, &C::ButtonOKClick);
    // Cancel rejects, which still passes through done and so through FormClose.
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Switching tabs refreshes the font preview.
    connect(PageControl, &QTabWidget::currentChanged, this, &C::PageControlChange);

    // A selection change shows the newly selected directory in the panel.
    connect(ypListBox, &QListWidget::itemSelectionChanged, this, &C::ypListBoxClick);
    // itemChanged fires on check toggles as well as text changes; ypChange blocks the list's
    // signals while it renames a row, so its rename does not come back here.
    connect(ypListBox, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* row) { ypListBoxClickCheck(ypListBox->row(row)); });
    connect(ypButtonAdd, &QPushButton::clicked, this, &C::ypButtonAddClick);
    connect(ypButtonDel, &QPushButton::clicked, this, &C::ypButtonDelClick);
    connect(ypButtonUp, &QPushButton::clicked, this, &C::ypButtonUpClick);
    connect(ypButtonDown, &QPushButton::clicked, this, &C::ypButtonDownClick);
    // Every panel control writes the whole panel back into the selected directory; ShowYpItem's
    // ready flag stops the text signals it causes from writing anything.
    for (QLineEdit* e :
         {ypEditTitle, ypEditUrl, ypEditHost, ypEditScript, ypEditPCRawChName, ypEditPCRawChIP})
        connect(e, &QLineEdit::textChanged, this, &C::ypChange);
    for (QComboBox* c : {ypComboBoxBitrate, ypComboBoxType})
        connect(c, &QComboBox::currentTextChanged, this, &C::ypChange);
    // Check boxes use clicked, which only a user's click emits, so setChecked in ShowYpItem does
    // not trigger ypChange.
    for (QCheckBox* b : {ypCheckBoxChatURLFix, ypCheckBoxUTF2SJIS, ypCheckBoxNoNotify2})
        connect(b, &QCheckBox::clicked, this, &C::ypChange);

    connect(clmButtonAdd, &QPushButton::clicked, this, &C::clmButtonAddClick);
    connect(clmButtonDel, &QPushButton::clicked, this, &C::clmButtonDelClick);
    connect(clmButtonUp, &QPushButton::clicked, this, &C::clmButtonUpClick);
    connect(clmButtonDown, &QPushButton::clicked, this, &C::clmButtonDownClick);

    connect(toolButtonAdd, &QPushButton::clicked, this, &C::toolButtonAddClick);
    connect(toolButtonDel, &QPushButton::clicked, this, &C::toolButtonDelClick);
    connect(toolButtonInsert, &QPushButton::clicked, this, &C::toolButtonInsertClick);
    connect(toolButtonUp, &QPushButton::clicked, this, &C::toolButtonUpClick);
    connect(toolButtonDown, &QPushButton::clicked, this, &C::toolButtonDownClick);
    // Every edited cell goes through toolCellChanged, which checks only the title column.
    connect(toolVLEditor, &QTableWidget::cellChanged, this, &C::toolCellChanged);

    connect(fontButtonTextFont, &QPushButton::clicked, this, &C::fontButtonTextFontClick);
    connect(fontButtonAllFont, &QPushButton::clicked, this, &C::fontButtonAllFontClick);
    const std::pair<QPushButton*, TColor C::*> colours[] = {
        {fontButtonTextColor, &C::fontLabelTextColor},
        {fontButtonTextLinkColor, &C::fontLabelTextLinkColor},
        {fontButtonTextSelColor, &C::fontLabelTextSelColor},
        {fontButtonTextVisitColor, &C::fontLabelTextVisitColor},
        {fontButtonBackColor, &C::fontLabelBackColor},
    };
    // Each colour button edits its own working colour member, reached through a member pointer
    // captured by value.
    for (const auto& [button, working] : colours)
        connect(button, &QPushButton::clicked, this,
                [this, working = working] { chooseColor(this->*working); });
    connect(fontButtonDefault, &QPushButton::clicked, this, &C::fontButtonDefaultClick);
    // Either the grid-line or the visit box refreshes the preview and marks the font as changed.
    for (QCheckBox* b : {fontCheckBoxGridLine, fontCheckBoxVisit})
        connect(b, &QCheckBox::toggled, this, &C::fontCheckBoxGridLineClick);

    // Uses toggled, so a change made from code also enables or disables the position group.
    connect(notifyCheckBoxPosition, &QCheckBox::toggled, this, &C::notifyCheckBoxPositionClick);
    for (const CornerField& f : kCorners) {
        QToolButton* button = this->*f.Button;
        // At most one corner is down; all may be up.
        connect(button, &QToolButton::toggled, this, [this, button](bool down) {
            // Unchecking the other buttons re-enters this slot for each of them with down false,
            // which returns at once.
            if (!down) return;
            for (const CornerField& other : kCorners)
                if (this->*other.Button != button) (this->*other.Button)->setChecked(false);
        });
    }
    connect(notifyButtonSoundFileOpen, &QPushButton::clicked, this,
            [this] { browse(notifyEditSoundFile, kWaveFilter); });
    connect(notifyButtonSoundFilePlay, &QPushButton::clicked, this,
            &C::notifyButtonSoundFilePlayClick);

    connect(etcCheckBoxPlayer, &QCheckBox::toggled, this, &C::etcCheckBoxPlayerClick);
    // Any toggle of these start-up boxes sets StartUpChanged.
    for (QCheckBox* b : {etcCheckBoxMinimized, etcCheckBoxAutoDownLoad, etcCheckBoxTaskTray})
        connect(b, &QCheckBox::toggled, this, &C::etcStartUpChange);
    // Mouse presses in the title edit reach eventFilter, which counts them as a start-up change.
    etcEditApplicationTitle->installEventFilter(this);
    connect(etcButtonPeerCast, &QPushButton::clicked, this,
            [this] { browse(etcEditPeerCast, kProgramFilter); });
    connect(etcButtonBrowser, &QPushButton::clicked, this,
            [this] { browse(etcEditBrowser, kProgramFilter); });
    connect(etcButton2ch, &QPushButton::clicked, this,
            [this] { browse(etcEdit2ch, kProgramFilter); });
    connect(evtButtonOnCreate, &QPushButton::clicked, this,
            [this] { browse(evtEditOnCreate, kScriptFilter); });
    connect(evtButtonOnDestroy, &QPushButton::clicked, this,
            [this] { browse(evtEditOnDestroy, kScriptFilter); });

    // One drop target per edit, each routed to the handler that checks the dropped file's type for
    // that edit.
    const std::pair<QLineEdit*, void (C::*)(const QStringList&)> drops[] = {
        {notifyEditSoundFile, &C::notifyDragDropSoundFileDrop},
        {etcEditPeerCast, &C::JvDragDropPeerCastDrop},
        {etcEditBrowser, &C::JvDragDropBrowserDrop},
        {etcEdit2ch, &C::JvDragDrop2chDrop},
        {evtEditOnCreate, &C::JvDragDropOnCreateDrop},
        {evtEditOnDestroy, &C::JvDragDropOnDestroyDrop},
        {ypEditScript, &C::JvDragDropScriptDrop},
    };
    for (const auto& [edit, handler] : drops) {
        auto* drop = new TJvDragDropW(edit);
        drop->OnDrop = [this, handler = handler](TJvDragDropW*, QPoint, QStringList files) {
            (this->*handler)(files);
        };
    }
}

// Any mouse press in the title edit sets the start-up flag, even when nothing gets changed; the
// event is still passed on, not consumed.
bool TzelkConfig::eventFilter(QObject* watched, QEvent* event) {
    if (watched == etcEditApplicationTitle && event->type() == QEvent::MouseButtonPress)
        etcStartUpChange();
    return QDialog::eventFilter(watched, event);
}

// Fills the available columns once, from the captions of the column table; the shown ones come
// from the settings in SettingToControls.
void TzelkConfig::FormCreate() {
    for (const TzelkColumn& column : ColumnTable())
        clmListBoxDisplayCan->addItem(column.Caption);
}

// FormShow runs only on the first show, so hiding and showing again does not reload settings over
// the user's edits.
void TzelkConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Loads settings, fills the controls, then restores the last tab and directory row; if that row
// does not exist, ypListBoxClick leaves the panel disabled.
void TzelkConfig::FormShow() {
    setting_.Load();
    SettingToControls();
    EnableYpPanel(false);
    // Run after the fill, since they enable groups from the check boxes just set.
    notifyCheckBoxPositionClick();
    etcCheckBoxPlayerClick();
    // Cleared after the fill; afterwards only the column buttons set it again.
    ColumnChanged = false;
    // 0 on the first opening, the tab left last time afterwards.
    PageControl->setCurrentIndex(LastPageIndex);
    CheckListRows::Select(ypListBox, LastYpIndex);
    ypListBoxClick();
}

// Every close, by OK or Cancel, passes through FormClose before the dialog ends.
void TzelkConfig::done(int result) {
    FormClose();
    QDialog::done(result);
}

// setting_.Load() runs on every close, after Save when OK was pressed, and the tab and directory
// row are remembered for the next opening.
void TzelkConfig::FormClose() {
    setting_.Load();
    LastPageIndex = PageControl->currentIndex();
    LastYpIndex = CheckListRows::Selected(ypListBox);
}

// Repeated URLs are refused before anything is copied; then the controls go into setting_ and are
// saved, and only a successful save accepts.
void TzelkConfig::ButtonOKClick() {
    if (refuseRepeatedUrl()) return;
    ControlsToSetting();
    QString error;
    if (!setting_.Save(&error)) {
        // The edits stay in the dialog; nothing is reloaded.
        host_.ShowMessage(this, error);
        return;
    }
    accept();
}

void TzelkConfig::PageControlChange() {
    UpdateFontPreview();
}

void TzelkConfig::SettingToControls() {
    // Directories are listed from setting_.YpList with no row selected and the panel showing a
    // default-made item until FormShow restores the selection.
    FillYpListBox(&setting_.YpList);
    ShowYpItem(nullptr);
    CheckListRows::Select(ypListBox, -1);

    for (const TextField& f : kTexts)
        (this->*f.Edit)->setText(setting_.*f.Value);
    for (const ComboField& f : kComboTexts)
        SetComboText(this->*f.Combo, setting_.*f.Value);
    // The update interval is a number, shown as the combo's edit text.
    SetComboText(notifyComboBoxUpdate2, QString::number(setting_.Update2));
    for (const CheckField& f : kChecks)
        (this->*f.Box)->setChecked(setting_.*f.Value);
    for (const CornerField& f : kCorners)
        (this->*f.Button)->setChecked(setting_.*f.Value);
    for (const IndexField& f : kIndexes) {
        QComboBox* c = this->*f.Combo;
        const int index = setting_.*f.Value;
        // A stored index outside the combo's items shows no selection, e.g. 7 in a four-item
        // priority list shows blank.
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    }

    // The shown columns are replaced by the stored captions in their stored order.
    clmListBoxDisplayDo->clear();
    clmListBoxDisplayDo->addItems(setting_.Columns);

    {
        // Signals are blocked so filling the table does not run toolCellChanged's checks on each
        // new cell.
        const QSignalBlocker block(toolVLEditor);
        toolVLEditor->setRowCount(0);
        for (const QString& line : setting_.Tools) {
            // Each tool line splits at its first '=', so "Edit=gedit a=b" gives title "Edit" and
            // command "gedit a=b"; a line without one becomes a title with an empty command.
            const qsizetype eq = line.indexOf(u'=');
            const int row = toolVLEditor->rowCount();
            toolVLEditor->insertRow(row);
            auto* key = new QTableWidgetItem(eq < 0 ? line : line.left(eq));
            // The accepted title is kept in UserRole so toolCellChanged can put it back when a new
            // one is refused.
            key->setData(Qt::UserRole, key->text());
            toolVLEditor->setItem(row, 0, key);
            toolVLEditor->setItem(row, 1,
                                  new QTableWidgetItem(eq < 0 ? QString() : line.mid(eq + 1)));
        }
        if (toolVLEditor->rowCount() > 0) toolVLEditor->setCurrentCell(0, 0);
    }

    // The font page works on copies held by the dialog; they reach setting_ only in
    // ControlsToSetting.
    fontLabelTextFont = setting_.TextFont;
    fontLabelTextColor = setting_.TextFontColor;
    fontLabelTextLinkColor = setting_.TextLinkColor;
    fontLabelTextSelColor = setting_.TextLinkSelColor;
    fontLabelTextVisitColor = setting_.TextVisitColor;
    fontLabelBackColor = setting_.BackColor;
    UpdateFontPreview();
}

void TzelkConfig::ControlsToSetting() {
    for (const TextField& f : kTexts)
        setting_.*f.Value = (this->*f.Edit)->text();
    for (const ComboField& f : kComboTexts)
        setting_.*f.Value = ComboText(this->*f.Combo);
    // The interval is read from the combo text, with 10 passed as StrToIntDef's default for text
    // that is not a number.
    setting_.SetUpdate2(StrToIntDef(ComboText(notifyComboBoxUpdate2), 10));
    for (const CheckField& f : kChecks)
        setting_.*f.Value = (this->*f.Box)->isChecked();
    for (const CornerField& f : kCorners)
        setting_.*f.Value = (this->*f.Button)->isChecked();
    // A stored index that the list has no entry for stays until one is picked.
    for (const IndexField& f : kIndexes)
        if (const int index = (this->*f.Combo)->currentIndex(); index >= 0)
            setting_.*f.Value = index;

    // Shown columns are stored as captions, top row first.
    setting_.Columns.clear();
    for (int i = 0; i < clmListBoxDisplayDo->count(); ++i)
        setting_.Columns << clmListBoxDisplayDo->item(i)->text();

    setting_.Tools.clear();
    // Rows whose title and command are both empty are dropped; the others are stored as
    // title=command, the form SettingToControls splits again.
    for (int row = 0; row < toolVLEditor->rowCount(); ++row) {
        const QTableWidgetItem* key = toolVLEditor->item(row, 0);
        const QTableWidgetItem* cmd = toolVLEditor->item(row, 1);
        const QString k = key ? key->text() : QString();
        const QString c = cmd ? cmd->text() : QString();
        if (k.isEmpty() && c.isEmpty()) continue;
        setting_.Tools << k + u'=' + c;
    }

    setting_.TextFont = fontLabelTextFont;
    // The whole-dialog font is stored from the dialog's own font, which fontButtonAllFontClick
    // changes directly.
    setting_.AllFont = FromQFont(font());
    setting_.SetTextFontColor(fontLabelTextColor);
    setting_.SetTextLinkColor(fontLabelTextLinkColor);
    setting_.SetTextLinkSelColor(fontLabelTextSelColor);
    setting_.SetTextVisitColor(fontLabelTextVisitColor);
    setting_.SetBackColor(fontLabelBackColor);
}

void TzelkConfig::browse(QLineEdit* edit, const QString& filter) {
    // The edit's current text is the starting point; it is replaced only when a file was chosen.
    if (const auto name = host_.OpenFileName(this, filter, edit->text())) edit->setText(*name);
}

// Page "YP"

void TzelkConfig::buildYpPage() {
    // Directory list with its buttons on the left, the selected directory's panel with three
    // sub-tabs on the right at twice the width.
    TabSheetYP = Page(u"TabSheetYP"_s);
    ypListBox = Named(new QListWidget, u"ypListBox"_s);
    ypListBox->setToolTip(u"上（優先度高）　下（優先度低）"_s);
    ypButtonAdd = Button(u"ypButtonAdd"_s, u"追加"_s);
    ypButtonDel = Button(u"ypButtonDel"_s, u"削除"_s);
    ypButtonUp = Button(u"ypButtonUp"_s, u"↑"_s);
    ypButtonDown = Button(u"ypButtonDown"_s, u"↓"_s);
    ypSettingPanel = Named(Group(QString()), u"ypSettingPanel"_s);
    ypEditTitle = Edit(u"ypEditTitle"_s);
    ypEditUrl = Edit(u"ypEditUrl"_s);
    ypEditUrl->setToolTip(u"ファイル名（index.txt等）を抜いたアドレスを入力してください"_s);
    ypEditHost = Edit(u"ypEditHost"_s);
    ypEditHost->setToolTip(u"空の場合は localhost:7144 (PeerCastの既定)"_s);
    ypEditScript = Edit(u"ypEditScript"_s);
    ypEditScript->setToolTip(u"DMonkeyスクリプトファイル(*.dms)をドロップしてください"_s);
    ypPageControl = Named(new QTabWidget, u"ypPageControl"_s);
    ypTabSheetNormal = Page(u"ypTabSheetNormal"_s);
    ypTabSheetPCRaw = Page(u"ypTabSheetPCRaw"_s);
    TabSheetOther = Page(u"TabSheetOther"_s);
    // Editable lists of suggestions; any typed text is kept as the value.
    ypComboBoxBitrate =
        Combo(u"ypComboBoxBitrate"_s,
              {u"0,*"_s, u"0,56"_s, u"56,128"_s, u"128,*"_s, u"*,512"_s, u"*,1024"_s}, true);
    ypCheckBoxChatURLFix = Check(u"ypCheckBoxChatURLFix"_s, u"チャットURL等をYP互換にする"_s);
    ypComboBoxType = Combo(u"ypComboBoxType"_s,
                           {u"ogg|raw"_s, u"mp3|raw"_s, u"wma|raw"_s, u"ogm|raw"_s, u"wmv|raw"_s,
                            u"nsv|raw"_s, u"wmv|ogg|raw"_s, u".+"_s},
                           true);
    ypCheckBoxUTF2SJIS = Check(u"ypCheckBoxUTF2SJIS"_s, u"UTF->SJIS"_s);
    ypEditPCRawChName = Edit(u"ypEditPCRawChName"_s);
    ypEditPCRawChName->setToolTip(
        u"デフォルトは^index(_[a-z]+)?\\.txt$(※正規表現で指定してください)"_s);
    ypEditPCRawChIP = Edit(u"ypEditPCRawChIP"_s);
    ypEditPCRawChIP->setToolTip(u"空の場合すべてIP対象"_s);
    ypCheckBoxNoNotify2 = Check(u"ypCheckBoxNoNotify2"_s, u"２回目更新時の通知をしない"_s);
    {
        auto* normal = new QFormLayout(ypTabSheetNormal);
        normal->addRow(u"Bitrate"_s, ypComboBoxBitrate);
        normal->addRow(ypCheckBoxChatURLFix);
        normal->addRow(u"Type"_s, ypComboBoxType);
        normal->addRow(ypCheckBoxUTF2SJIS);
        auto* pcraw = new QFormLayout(ypTabSheetPCRaw);
        pcraw->addRow(u"チャンネル名"_s, ypEditPCRawChName);
        pcraw->addRow(u"配信者IP"_s, ypEditPCRawChIP);
        auto* other = new QVBoxLayout(TabSheetOther);
        other->addWidget(ypCheckBoxNoNotify2);
        other->addStretch();
        ypPageControl->addTab(ypTabSheetNormal, u"条件"_s);
        ypPageControl->addTab(ypTabSheetPCRaw, u"PCRaw.dll"_s);
        ypPageControl->addTab(TabSheetOther, u"その他"_s);
        auto* panel = new QFormLayout(ypSettingPanel);
        panel->addRow(u"名前"_s, ypEditTitle);
        panel->addRow(u"URL"_s, ypEditUrl);
        panel->addRow(u"Host"_s, ypEditHost);
        panel->addRow(u"スクリプト(*.dms)"_s, ypEditScript);
        panel->addRow(ypPageControl);
        auto* left = new QVBoxLayout;
        left->addWidget(ypListBox, 1);
        auto* moves = new QHBoxLayout;
        for (QPushButton* b : {ypButtonAdd, ypButtonDel, ypButtonUp, ypButtonDown})
            moves->addWidget(b);
        left->addLayout(moves);
        auto* page = new QHBoxLayout(TabSheetYP);
        page->addLayout(left, 1);
        page->addWidget(ypSettingPanel, 2);
    }
}

// Rows mirror list->Items() in order, each item's enabled state as the check; a null list leaves
// the box empty.
void TzelkConfig::FillYpListBox(const TzelkYpList* list) {
    CheckListRows::Clear(ypListBox);
    if (!list) return;
    for (const TzelkYpItem* yp : list->Items())
        CheckListRows::Append(ypListBox, yp->Title, yp->Enabled);
}

// A null item shows a default-made one, which clears the panel.
void TzelkConfig::ShowYpItem(const TzelkYpItem* item) {
    const TzelkYpItem fresh;
    const TzelkYpItem& yp = item ? *item : fresh;
    // False during the fill so the change signals the setters cause make ypChange return without
    // writing back.
    FYpPanelReady = false;
    ypEditTitle->setText(yp.Title);
    ypEditUrl->setText(yp.Url);
    ypEditHost->setText(yp.Host);
    SetComboText(ypComboBoxBitrate, yp.Bitrate);
    SetComboText(ypComboBoxType, yp.ChType);
    ypEditScript->setText(yp.Script);
    ypCheckBoxUTF2SJIS->setChecked(yp.Utf2Sjis);
    ypCheckBoxChatURLFix->setChecked(yp.ChatURLFix);
    ypEditPCRawChName->setText(yp.PCRawChName);
    ypEditPCRawChIP->setText(yp.PCRawChIP);
    ypCheckBoxNoNotify2->setChecked(yp.NoNotify2);
    FYpPanelReady = true;
}

// The panel and each sub-tab control are switched together.
void TzelkConfig::EnableYpPanel(bool on) {
    ypSettingPanel->setEnabled(on);
    ypPageControl->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{
             ypComboBoxBitrate, ypComboBoxType, ypCheckBoxUTF2SJIS, ypCheckBoxChatURLFix,
             ypEditPCRawChName, ypEditPCRawChIP, ypCheckBoxNoNotify2})
        w->setEnabled(on);
}

// The selected row must index a directory; anything else, including no selection, disables the
// panel.
void TzelkConfig::ypListBoxClick() {
    const int row = CheckListRows::Selected(ypListBox);
    if (row < 0 || row >= setting_.YpList.GetCount()) {
        EnableYpPanel(false);
        return;
    }
    EnableYpPanel(true);
    ShowYpItem(setting_.YpList.GetItem(row));
}

void TzelkConfig::ypListBoxClickCheck(int row) {
    // The toggled row's directory, whether or not that row is the selected one.
    if (row < 0 || row >= setting_.YpList.GetCount()) return;
    // Checked means enabled.
    setting_.YpList.GetItem(row)->SetEnabled(ypListBox->item(row)->checkState() == Qt::Checked);
}

// Copies the whole panel into the selected directory on any change; nothing is written while the
// panel is being filled or no valid row is selected.
void TzelkConfig::ypChange() {
    const int row = CheckListRows::Selected(ypListBox);
    if (!FYpPanelReady || row < 0 || row >= setting_.YpList.GetCount()) return;
    TzelkYpItem* yp = setting_.YpList.GetItem(row);
    yp->SetTitle(ypEditTitle->text());
    yp->SetUrl(ypEditUrl->text());
    yp->SetHost(ypEditHost->text());
    yp->SetBitrate(ComboText(ypComboBoxBitrate));
    yp->SetChType(ComboText(ypComboBoxType));
    yp->SetScript(ypEditScript->text());
    yp->SetUtf2Sjis(ypCheckBoxUTF2SJIS->isChecked());
    yp->SetChatURLFix(ypCheckBoxChatURLFix->isChecked());
    yp->SetPCRawChName(ypEditPCRawChName->text());
    yp->SetPCRawChIP(ypEditPCRawChIP->text());
    yp->SetNoNotify2(ypCheckBoxNoNotify2->isChecked());
    // Blocked so retitling the row does not emit itemChanged into ypListBoxClickCheck.
    const QSignalBlocker block(ypListBox);
    ypListBox->item(row)->setText(yp->Title);
}

bool TzelkConfig::refuseRepeatedUrl() {
    // A load keeps only the first directory of a URL, so saving a second
    // would lose it at the dialog's close without a word; one written
    // without its site's "/" fetches the same index.
    const auto repeated = setting_.YpList.FirstRepeatedUrl();
    if (!repeated) return false;
    // earlier and later are zero-based; the message shows them one-based, e.g. indexes 0 and 2
    // appear as 1 and 3.
    const auto [earlier, later] = *repeated;
    const TzelkYpItem* first = setting_.YpList.GetItem(earlier);
    const TzelkYpItem* second = setting_.YpList.GetItem(later);
    // Jumps to the YP tab, selects the later directory and focuses its URL so the user can change
    // it there.
    PageControl->setCurrentWidget(TabSheetYP);
    CheckListRows::Select(ypListBox, later);
    ypListBoxClick();
    ypEditUrl->setFocus();
    host_.ShowMessage(this,
                      u"%1番目の「%2」と%3番目の「%4」は同じURLです。\nURL: %5\n"
                      u"同じURLのYPは一つしか保存できません。どちらかのURLを変えてください。"_s.arg(
                          QString::number(earlier + 1), first->Title, QString::number(later + 1),
                          second->Title, second->Url.isEmpty() ? u"(空)"_s : second->Url));
    return true;
}

// A new directory is titled noname and takes the current Unique setting.
void TzelkConfig::ypButtonAddClick() {
    auto yp = std::make_unique<TzelkYpItem>();
    yp->SetTitle(u"noname"_s);
    yp->SetUnique(setting_.Unique);
    // The row is appended while yp is still owned here; after Add it is selected and shown in the
    // panel.
    CheckListRows::Append(ypListBox, yp->Title, yp->Enabled);
    setting_.YpList.Add(std::move(yp));
    CheckListRows::Select(ypListBox, ypListBox->count() - 1);
    ypListBoxClick();
}

void TzelkConfig::ypButtonDelClick() {
    // The directory goes with its channel lists and its PCRaw stream.
    if (CheckListRows::DeleteSelected(ypListBox, setting_.YpList)) ypListBoxClick();
}

// Moves the selected directory and its row together; the panel is refreshed only when something
// moved.
void TzelkConfig::moveYp(int delta) {
    if (CheckListRows::MoveSelected(ypListBox, setting_.YpList, delta)) ypListBoxClick();
}

void TzelkConfig::ypButtonUpClick() {
    moveYp(-1);
}

void TzelkConfig::ypButtonDownClick() {
    moveYp(1);
}

// Only the first dropped file is taken, and only with a lower-case .dms extension.
void TzelkConfig::JvDragDropScriptDrop(const QStringList& files) {
    TakeFirstDrop(ypEditScript, files, ScriptFile);
}

// Page "通信"

void TzelkConfig::buildUrlPage() {
    TabSheetURL = Page(u"TabSheetURL"_s);
    // Non-editable: the item index, 0 or 1, is stored as Protocol.
    urlComboBoxProtocol = Combo(u"urlComboBoxProtocol"_s, {u"HTTP 1.0"_s, u"HTTP 1.1"_s}, false);
    urlEditProxy = Edit(u"urlEditProxy"_s);
    urlEditTimeout = Edit(u"urlEditTimeout"_s);
    urlCheckBoxLocalChInfo =
        Check(u"urlCheckBoxLocalChInfo"_s, u"ローカルなチャンネル情報を取得する"_s);
    urlCheckBoxLocalChInfo->setToolTip(u"ONにするとPeerCastに少し負荷がかかります"_s);
    urlEditLocalChInfoAddr = Edit(u"urlEditLocalChInfoAddr"_s);
    {
        auto* group = Group(u"通信設定"_s);
        auto* f = new QFormLayout(group);
        f->addRow(u"プロトコル"_s, urlComboBoxProtocol);
        f->addRow(u"プロキシ(IP:PORT)"_s, urlEditProxy);
        f->addRow(u"タイムアウト(秒)"_s, urlEditTimeout);
        auto* page = new QVBoxLayout(TabSheetURL);
        page->addWidget(group);
        page->addWidget(urlCheckBoxLocalChInfo);
        page->addWidget(urlEditLocalChInfoAddr);
        page->addStretch();
    }
}

// Page "通知"

void TzelkConfig::buildNotifyPage() {
    TabSheetNotify = Page(u"TabSheetNotify"_s);
    // Editable: a typed interval is read as a number on OK.
    notifyComboBoxUpdate2 = Combo(u"notifyComboBoxUpdate2"_s,
                                  {u"5"_s, u"10"_s, u"15"_s, u"20"_s, u"25"_s, u"30"_s}, true);
    notifyComboBoxUpdate2->setToolTip(u"PCRawが有効でない場合の最小値は10です"_s);
    notifyComboBoxExRank2 = Named(new QComboBox, u"notifyComboBoxExRank2"_s);
    // One item per rank from rkNone through rkNew, with that rank's icon; the stored Rank2 is the
    // item index.
    for (int rank = rkNone; rank <= rkNew; ++rank)
        notifyComboBoxExRank2->addItem(rankIcons_.value(rank), RankNames[rank]);
    notifyCheckBoxLogRankUp =
        Check(u"notifyCheckBoxLogRankUp"_s, u"放送終了から新着になったものはランクアップにする"_s);
    // Non-editable: the item index is stored as LogRangeHour.
    notifyComboBoxLogRangeHour = Combo(u"notifyComboBoxLogRangeHour"_s,
                                       {u"すべて"_s, u"1時間以内"_s, u"2時間以内"_s, u"3時間以内"_s,
                                        u"4時間以内"_s, u"5時間以内"_s},
                                       false);
    notifyCheckBoxUnique =
        Check(u"notifyCheckBoxUnique"_s, u"同じID(ハッシュ)+チャンネル名は表示しない"_s);
    notifyCheckBoxRankUpOrDown2None =
        Check(u"notifyCheckBoxRankUpOrDown2None"_s, u"ランクアップ/ダウンは変化なしとする"_s);
    notifyCheckBoxFavorite = Check(u"notifyCheckBoxFavorite"_s, u"お気に入りのみ通知する"_s);
    notifyCheckBoxTTS = Check(u"notifyCheckBoxTTS"_s, u"TTSで喋る"_s);
    notifyEditTTSSpeed = Edit(u"notifyEditTTSSpeed"_s);
    notifyPageControl = Named(new QTabWidget, u"notifyPageControl"_s);
    notifyTabSheetNormal = Page(u"notifyTabSheetNormal"_s);
    notifyTabSheetDesc = Page(u"notifyTabSheetDesc"_s);
    notifyEditTitle = Edit(u"notifyEditTitle"_s);
    notifyComboBoxBalloonTimer =
        Combo(u"notifyComboBoxBalloonTimer"_s, {u"5"_s, u"10"_s, u"15"_s, u"20"_s}, true);
    notifyCheckBoxCutLongString =
        Check(u"notifyCheckBoxCutLongString"_s, u"長すぎる文字をカットする"_s);
    notifyComboBoxCutLongStringRange = Combo(u"notifyComboBoxCutLongStringRange"_s,
                                             {u"40"_s, u"50"_s, u"60"_s, u"70"_s, u"80"_s}, true);
    notifyCheckBoxClickActive =
        Check(u"notifyCheckBoxClickActive"_s,
              u"バルーンヘルプをクリックしたらウィンドウをアクティブにする"_s);
    notifyCheckBoxPosition = Check(u"notifyCheckBoxPosition"_s, u"位置を指定する"_s);
    notifyCheckBoxPosition->setToolTip(u"トレイアイコンに依存しないバルーンヘルプを表示します"_s);
    notifyGroupBoxPosition = Named(Group(QString()), u"notifyGroupBoxPosition"_s);
    // Makes one checkable corner button; the exclusive behaviour is wired in connectHandlers.
    auto corner = [](const QString& name, const QString& text, const QString& hint) {
        auto* b = Named(new QToolButton, name);
        b->setText(text);
        b->setToolTip(hint);
        b->setCheckable(true);
        return b;
    };
    notifyButtonPositionLeftTop =
        corner(u"notifyButtonPositionLeftTop"_s, u"◤"_s, u"スクリーンの左上に表示します"_s);
    notifyButtonPositionRightTop =
        corner(u"notifyButtonPositionRightTop"_s, u"◥"_s, u"スクリーンの右上に表示します"_s);
    notifyButtonPositionLeftBottom =
        corner(u"notifyButtonPositionLeftBottom"_s, u"◣"_s, u"スクリーンの左下に表示します"_s);
    notifyButtonPositionRightBottom =
        corner(u"notifyButtonPositionRightBottom"_s, u"◢"_s, u"スクリーンの右下に表示します"_s);
    notifyCheckBoxSound = Check(u"notifyCheckBoxSound"_s, u"サウンド"_s);
    notifyCheckBoxSound->setToolTip(u"通知時にサウンドを再生するかどうか"_s);
    notifyCheckBoxSoundCustom =
        Check(u"notifyCheckBoxSoundCustom"_s, u"常に下記のwavファイルを再生する"_s);
    notifyCheckBoxSoundCustom->setToolTip(u"左記のサウンドが有効の場合のみ有効"_s);
    notifyEditSoundFile = Edit(u"notifyEditSoundFile"_s);
    notifyEditSoundFile->setToolTip(
        u"ファイルが指定されていない場合システムのデフォルトサウンドが使用されます"_s);
    notifyButtonSoundFileOpen = Button(u"notifyButtonSoundFileOpen"_s, u"..."_s);
    notifyButtonSoundFilePlay = Button(u"notifyButtonSoundFilePlay"_s, u"♪"_s);
    {
        auto* normal = new QFormLayout(notifyTabSheetNormal);
        normal->addRow(u"タイトル"_s, notifyEditTitle);
        normal->addRow(u"ポップアップの時間(秒)"_s, notifyComboBoxBalloonTimer);
        // The cut check box and its length combo share a row, the check box stretching.
        normal->addRow(Row({notifyCheckBoxCutLongString, notifyComboBoxCutLongStringRange}));
        normal->addRow(notifyCheckBoxClickActive);
        auto* corners = new QGridLayout;
        corners->addWidget(notifyButtonPositionLeftTop, 0, 0);
        corners->addWidget(notifyButtonPositionRightTop, 0, 1);
        corners->addWidget(notifyButtonPositionLeftBottom, 1, 0);
        corners->addWidget(notifyButtonPositionRightBottom, 1, 1);
        // The corner grid spans both rows of the position group; the sound controls sit to its
        // right.
        auto* pos = new QGridLayout(notifyGroupBoxPosition);
        pos->addLayout(corners, 0, 0, 2, 1);
        pos->addWidget(notifyCheckBoxSound, 0, 1);
        pos->addWidget(notifyCheckBoxSoundCustom, 0, 2);
        pos->addWidget(
            Row({notifyEditSoundFile, notifyButtonSoundFileOpen, notifyButtonSoundFilePlay}), 1, 1,
            1, 2);
        auto* desc = new QVBoxLayout(notifyTabSheetDesc);
        desc->addWidget(notifyCheckBoxPosition);
        desc->addWidget(notifyGroupBoxPosition);
        desc->addStretch();
        notifyPageControl->addTab(notifyTabSheetNormal, u"通知用文字"_s);
        notifyPageControl->addTab(notifyTabSheetDesc, u"詳細設定"_s);

        auto* cond = Group(u"条件"_s);
        (new QVBoxLayout(cond))->addWidget(notifyComboBoxExRank2);
        auto* ended = Group(u"放送終了"_s);
        auto* e = new QFormLayout(ended);
        e->addRow(notifyCheckBoxLogRankUp);
        e->addRow(u"上記のチェック範囲"_s, notifyComboBoxLogRangeHour);
        auto* top = new QFormLayout;
        top->addRow(u"更新間隔(分)"_s, notifyComboBoxUpdate2);
        auto* page = new QVBoxLayout(TabSheetNotify);
        page->addLayout(top);
        page->addWidget(cond);
        page->addWidget(ended);
        page->addWidget(notifyCheckBoxUnique);
        page->addWidget(notifyCheckBoxRankUpOrDown2None);
        page->addWidget(notifyCheckBoxFavorite);
        auto* tts = new QHBoxLayout;
        tts->addWidget(notifyCheckBoxTTS);
        tts->addWidget(new QLabel(u"Speed"_s));
        tts->addWidget(notifyEditTTSSpeed);
        page->addLayout(tts);
        page->addWidget(notifyPageControl, 1);
    }
}

// The corner group is usable only while position is checked.
void TzelkConfig::notifyCheckBoxPositionClick() {
    notifyGroupBoxPosition->setEnabled(notifyCheckBoxPosition->isChecked());
    PositionChanged = true;
}

void TzelkConfig::notifyButtonSoundFilePlayClick() {
    host_.PlaySound(notifyEditSoundFile->text());
}

// Only a .wav file, in any letter case, is taken.
void TzelkConfig::notifyDragDropSoundFileDrop(const QStringList& files) {
    TakeFirstDrop(notifyEditSoundFile, files, WaveFile);
}

// Page "列"

void TzelkConfig::buildColumnPage() {
    // Available columns on the left, shown ones on the right, the add arrow between them and the
    // move and delete buttons at the far right.
    TabSheetColumn = Page(u"TabSheetColumn"_s);
    clmListBoxDisplayCan = Named(new QListWidget, u"clmListBoxDisplayCan"_s);
    clmListBoxDisplayDo = Named(new QListWidget, u"clmListBoxDisplayDo"_s);
    clmButtonAdd = Button(u"clmButtonAdd"_s, u"→"_s);
    clmButtonDel = Button(u"clmButtonDel"_s, u"削除"_s);
    clmButtonUp = Button(u"clmButtonUp"_s, u"↑"_s);
    clmButtonDown = Button(u"clmButtonDown"_s, u"↓"_s);
    {
        auto* page = new QGridLayout(TabSheetColumn);
        page->addWidget(new QLabel(u"表示できる列"_s), 0, 0);
        page->addWidget(new QLabel(u"表示する列"_s), 0, 2);
        page->addWidget(clmListBoxDisplayCan, 1, 0);
        auto* mid = new QVBoxLayout;
        mid->addStretch();
        mid->addWidget(clmButtonAdd);
        mid->addStretch();
        page->addLayout(mid, 1, 1);
        page->addWidget(clmListBoxDisplayDo, 1, 2);
        auto* side = new QVBoxLayout;
        side->addWidget(clmButtonUp);
        side->addWidget(clmButtonDown);
        side->addStretch();
        side->addWidget(clmButtonDel);
        page->addLayout(side, 1, 3);
    }
}

// Adds the picked available column unless a shown column has the same caption, compared as exact
// text.
void TzelkConfig::clmButtonAddClick() {
    const QListWidgetItem* picked = clmListBoxDisplayCan->currentItem();
    if (!picked) return;
    for (int i = 0; i < clmListBoxDisplayDo->count(); ++i)
        if (clmListBoxDisplayDo->item(i)->text() == picked->text()) {
            host_.ShowMessage(this, u"すでに選択されています"_s);
            return;
        }
    clmListBoxDisplayDo->addItem(picked->text());
    ColumnChanged = true;
}

// Removes the current shown column unless its caption is one of kUndeletableColumns.
void TzelkConfig::clmButtonDelClick() {
    const int row = clmListBoxDisplayDo->currentRow();
    if (row < 0) return;
    if (kUndeletableColumns.contains(clmListBoxDisplayDo->item(row)->text())) {
        host_.ShowMessage(this, u"その列は削除できません"_s);
        return;
    }
    delete clmListBoxDisplayDo->takeItem(row);
    ColumnChanged = true;
}

// Moves the current column one row; a move past either end does nothing, e.g. Up on row 0 gives -1
// and returns.
void TzelkConfig::moveColumn(int delta) {
    const int row = clmListBoxDisplayDo->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= clmListBoxDisplayDo->count()) return;
    clmListBoxDisplayDo->insertItem(to, clmListBoxDisplayDo->takeItem(row));
    clmListBoxDisplayDo->setCurrentRow(to);
    ColumnChanged = true;
}

void TzelkConfig::clmButtonUpClick() {
    moveColumn(-1);
}

void TzelkConfig::clmButtonDownClick() {
    moveColumn(1);
}

// Page "操作"

void TzelkConfig::buildOperationPage() {
    TabSheetOperation = Page(u"TabSheetOperation"_s);
    opCheckBoxMouseDClickChOpen =
        Check(u"opCheckBoxMouseDClickChOpen"_s, u"ダブルクリックでチャンネルを開く"_s);
    opCheckBoxKeyEnterChOpen =
        Check(u"opCheckBoxKeyEnterChOpen"_s, u"Enter(Return)キーでチャンネルを開く"_s);
    opCheckBoxKeyF5Refresh = Check(u"opCheckBoxKeyF5Refresh"_s, u"F5キーで更新"_s);
    {
        auto* mouse = Group(u"マウス"_s);
        (new QVBoxLayout(mouse))->addWidget(opCheckBoxMouseDClickChOpen);
        auto* keys = Group(u"キーボード"_s);
        auto* k = new QVBoxLayout(keys);
        k->addWidget(opCheckBoxKeyEnterChOpen);
        k->addWidget(opCheckBoxKeyF5Refresh);
        auto* page = new QVBoxLayout(TabSheetOperation);
        page->addWidget(mouse);
        page->addWidget(keys);
        page->addStretch();
    }
}

// Page "ツール"

void TzelkConfig::buildToolPage() {
    TabSheetTool = Page(u"TabSheetTool"_s);
    // Two columns: menu title and command.
    toolVLEditor = Named(new QTableWidget(0, 2), u"toolVLEditor"_s);
    toolVLEditor->setHorizontalHeaderLabels({u"メニュータイトル"_s, u"コマンド"_s});
    toolVLEditor->setColumnWidth(0, 150);
    toolVLEditor->setColumnWidth(1, 301);
    toolVLEditor->horizontalHeader()->setStretchLastSection(true);
    toolVLEditor->verticalHeader()->hide();
    // Whole rows are selected, one at a time, so the current row is what Insert, Del and the moves
    // act on.
    toolVLEditor->setSelectionBehavior(QAbstractItemView::SelectRows);
    toolVLEditor->setSelectionMode(QAbstractItemView::SingleSelection);
    toolButtonAdd = Button(u"toolButtonAdd"_s, u"追加"_s);
    toolButtonDel = Button(u"toolButtonDel"_s, u"削除"_s);
    toolButtonInsert = Button(u"toolButtonInsert"_s, u"挿入"_s);
    toolButtonUp = Button(u"toolButtonUp"_s, u"↑"_s);
    toolButtonDown = Button(u"toolButtonDown"_s, u"↓"_s);
    {
        auto* page = new QVBoxLayout(TabSheetTool);
        page->addWidget(toolVLEditor, 1);
        auto* buttons = new QHBoxLayout;
        for (QPushButton* b :
             {toolButtonAdd, toolButtonInsert, toolButtonDel, toolButtonUp, toolButtonDown})
            buttons->addWidget(b);
        page->addLayout(buttons);
    }
}

// Appends an empty row; a row left empty in both cells is dropped on save.
void TzelkConfig::toolButtonAddClick() {
    toolVLEditor->insertRow(toolVLEditor->rowCount());
}

void TzelkConfig::toolButtonInsertClick() {
    // Inserts above the current row, or at the top when there is none.
    toolVLEditor->insertRow(std::max(0, toolVLEditor->currentRow()));
}

// Removes the current row; with no current row nothing happens.
void TzelkConfig::toolButtonDelClick() {
    const int row = toolVLEditor->currentRow();
    if (row >= 0) toolVLEditor->removeRow(row);
}

// Swaps the cells of two adjacent rows; a move past either end does nothing.
void TzelkConfig::moveTool(int delta) {
    const int row = toolVLEditor->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= toolVLEditor->rowCount()) return;
    {
        // Blocked so the swap does not run toolCellChanged; takeItem yields null for an empty
        // cell, which leaves the target cell empty.
        const QSignalBlocker block(toolVLEditor);
        for (int column = 0; column < 2; ++column) {
            QTableWidgetItem* a = toolVLEditor->takeItem(row, column);
            QTableWidgetItem* b = toolVLEditor->takeItem(to, column);
            if (a) toolVLEditor->setItem(to, column, a);
            if (b) toolVLEditor->setItem(row, column, b);
        }
    }
    // The current column is kept, or column 0 when there is none.
    toolVLEditor->setCurrentCell(to, std::max(0, toolVLEditor->currentColumn()));
}

void TzelkConfig::toolButtonUpClick() {
    moveTool(-1);
}

void TzelkConfig::toolButtonDownClick() {
    moveTool(1);
}

// Checks a new title: it may not hold '=', which the saved title=command form splits at, nor equal
// another row's title ignoring ASCII case; an empty title is allowed.
void TzelkConfig::toolCellChanged(int row, int column) {
    if (column != 0) return;
    QTableWidgetItem* key = toolVLEditor->item(row, 0);
    if (!key) return;
    const QString name = key->text();
    QString refusal;
    // A '=' is refused before the duplicate search is run.
    if (name.contains(u'=')) {
        refusal = u"メニュータイトルに「=」は使えません"_s;
    } else if (!name.isEmpty()) {
        for (int other = 0; other < toolVLEditor->rowCount(); ++other) {
            const QTableWidgetItem* o = toolVLEditor->item(other, 0);
            if (other != row && o && AsciiCaseEqual(o->text(), name)) {
                refusal = u"メニュータイトル「%1」は既にあります"_s.arg(name);
                break;
            }
        }
    }
    const QSignalBlocker block(toolVLEditor);
    if (refusal.isEmpty()) {
        // Accepted: this title becomes the one to restore after the next refusal.
        key->setData(Qt::UserRole, name);
        return;
    }
    // Refused: the last accepted title comes back, with signals blocked so the restore does not
    // re-enter this slot.
    key->setText(key->data(Qt::UserRole).toString());
    host_.ShowMessage(this, refusal);
}

// Page "その他"

void TzelkConfig::buildEtcPage() {
    TabSheetETC = Page(u"TabSheetETC"_s);
    etcPageControl = Named(new QTabWidget, u"etcPageControl"_s);
    etcTabSheetPath = Page(u"etcTabSheetPath"_s);
    etcTabSheetBrowser = Page(u"etcTabSheetBrowser"_s);
    etcEditPeerCast = Edit(u"etcEditPeerCast"_s);
    etcButtonPeerCast = Button(u"etcButtonPeerCast"_s, u"..."_s);
    etcCheckBoxDirectChOpen =
        Check(u"etcCheckBoxDirectChOpen"_s,
              u"専用プレイヤー以外、常にpeercast://として開く（※要再起動）"_s);
    etcCheckBoxDirectChOpen->setToolTip(u"OFFにすると動作が遅くなります"_s);
    etcEditBrowser = Edit(u"etcEditBrowser"_s);
    etcButtonBrowser = Button(u"etcButtonBrowser"_s, u"..."_s);
    etcEdit2ch = Edit(u"etcEdit2ch"_s);
    etcButton2ch = Button(u"etcButton2ch"_s, u"..."_s);
    etcEdit2chPtn = Edit(u"etcEdit2chPtn"_s);
    etcEdit2chPtn->setToolTip(
        u"マッチするURLはチャンネル名にアンダーラインがつきます（リストビューのみ）"_s);
    etcEditApplicationTitle = Edit(u"etcEditApplicationTitle"_s);
    etcCheckBoxAutoDownLoad =
        Check(u"etcCheckBoxAutoDownLoad"_s, u"自動的にYellow Pagesからチャンネル情報を取得する"_s);
    etcCheckBoxMinimized = Check(u"etcCheckBoxMinimized"_s, u"最小化で起動する"_s);
    etcCheckBoxTaskTray = Check(u"etcCheckBoxTaskTray"_s, u"最小化時にタスクトレイに格納する"_s);
    etcCheckBoxPlayer = Check(u"etcCheckBoxPlayer"_s, u"専用プレイヤー"_s);
    etcGroupBoxTovan = Named(Group(u"専用プレイヤー詳細設定"_s), u"etcGroupBoxTovan"_s);
    etcEditPlayerFileName = Edit(u"etcEditPlayerFileName"_s);
    // Editable: the typed text is stored as PlayerType.
    etcComboBoxPlayerType =
        Combo(u"etcComboBoxPlayerType"_s, {u"wmv"_s, u"wma"_s, u"wmv|wma"_s}, true);
    {
        auto* path = new QVBoxLayout(etcTabSheetPath);
        path->addWidget(new QLabel(u"PeerCast本体"_s));
        path->addWidget(Row({etcEditPeerCast, etcButtonPeerCast}));
        path->addWidget(etcCheckBoxDirectChOpen);
        path->addStretch();
        auto* browser = new QVBoxLayout(etcTabSheetBrowser);
        browser->addWidget(new QLabel(u"URLを開くブラウザ"_s));
        browser->addWidget(Row({etcEditBrowser, etcButtonBrowser}));
        browser->addWidget(new QLabel(u"2chブラウザ"_s));
        browser->addWidget(Row({etcEdit2ch, etcButton2ch}));
        browser->addWidget(
            new QLabel(u"2chブラウザで開くアドレス（正規表現で指定してください）"_s));
        browser->addWidget(etcEdit2chPtn);
        browser->addStretch();
        etcPageControl->addTab(etcTabSheetPath, u"パス"_s);
        etcPageControl->addTab(etcTabSheetBrowser, u"ブラウザ"_s);
        auto* start = Group(u"起動時"_s);
        auto* s = new QFormLayout(start);
        s->addRow(u"アプリケーションのタイトル"_s, etcEditApplicationTitle);
        s->addRow(etcCheckBoxAutoDownLoad);
        s->addRow(etcCheckBoxMinimized);
        s->addRow(etcCheckBoxTaskTray);
        auto* t = new QFormLayout(etcGroupBoxTovan);
        t->addRow(u"ファイル名"_s, etcEditPlayerFileName);
        t->addRow(u"種別"_s, etcComboBoxPlayerType);
        auto* page = new QVBoxLayout(TabSheetETC);
        page->addWidget(etcPageControl, 1);
        page->addWidget(start);
        page->addWidget(etcCheckBoxPlayer);
        page->addWidget(etcGroupBoxTovan);
    }
}

// The player group is usable only while the player box is checked.
void TzelkConfig::etcCheckBoxPlayerClick() {
    etcGroupBoxTovan->setEnabled(etcCheckBoxPlayer->isChecked());
}

// Set on any toggle of the start-up boxes or a press in the title edit; reported back when the
// dialog is accepted.
void TzelkConfig::etcStartUpChange() {
    StartUpChanged = true;
}

void TzelkConfig::JvDragDropPeerCastDrop(const QStringList& files) {
    TakeFirstDrop(etcEditPeerCast, files, AnyFile);
}

void TzelkConfig::JvDragDropBrowserDrop(const QStringList& files) {
    TakeFirstDrop(etcEditBrowser, files, AnyFile);
}

void TzelkConfig::JvDragDrop2chDrop(const QStringList& files) {
    TakeFirstDrop(etcEdit2ch, files, AnyFile);
}

// Page "色・フォント"

void TzelkConfig::buildFontPage() {
    TabSheetFont = Page(u"TabSheetFont"_s);
    fontButtonTextFont = Button(u"fontButtonTextFont"_s, u"フォント"_s);
    fontButtonAllFont = Button(u"fontButtonAllFont"_s, u"フォント(全体)"_s);
    fontButtonTextColor = Button(u"fontButtonTextColor"_s, u"文字色"_s);
    fontButtonTextLinkColor = Button(u"fontButtonTextLinkColor"_s, u"文字色（リンク）"_s);
    fontButtonTextSelColor = Button(u"fontButtonTextSelColor"_s, u"文字色（選択）"_s);
    fontButtonTextVisitColor = Button(u"fontButtonTextVisitColor"_s, u"文字色（訪問）"_s);
    fontButtonBackColor = Button(u"fontButtonBackColor"_s, u"背景色"_s);
    fontCheckBoxGridLine = Check(u"fontCheckBoxGridLine"_s, u"グリッドラインを表示する"_s);
    fontCheckBoxVisit = Check(u"fontCheckBoxVisit"_s, u"訪問済みURLを着色する"_s);
    // Starts checked; SettingToControls then sets it from the stored value.
    fontCheckBoxVisit->setChecked(true);
    fontListView = Named(new TzelkListView, u"fontListView"_s);
    fontButtonDefault = Button(u"fontButtonDefault"_s, u"デフォルトに戻す"_s);
    {
        auto* colors = Group(u"文字色"_s);
        auto* c = new QGridLayout(colors);
        c->addWidget(fontButtonTextColor, 0, 0);
        c->addWidget(fontButtonTextLinkColor, 0, 1);
        c->addWidget(fontButtonTextSelColor, 1, 0);
        c->addWidget(fontButtonTextVisitColor, 1, 1);
        auto* page = new QGridLayout(TabSheetFont);
        page->addWidget(fontButtonTextFont, 0, 0);
        page->addWidget(fontButtonAllFont, 0, 1);
        page->addWidget(colors, 1, 0, 1, 2);
        page->addWidget(fontButtonBackColor, 2, 0);
        page->addWidget(fontCheckBoxGridLine, 3, 0, 1, 2);
        page->addWidget(fontCheckBoxVisit, 4, 0, 1, 2);
        page->addWidget(fontListView, 5, 0, 1, 2);
        page->addWidget(fontButtonDefault, 6, 1);
        // Row 5 stretches, so the preview takes the spare height.
        page->setRowStretch(5, 1);
    }
    // The preview: three sample channels under the channel lists' own rules.
    fontListView->Model().Setting = previewSetting_.get();
    fontListView->Model().RankIcons = &rankIcons_;
    fontListView->Model().SetColumns(kPreviewColumns);
    struct Sample {
        TzelkRank rank;
        const char16_t* name;
        const char16_t* detail;
        bool linked;
    };
    // The second and third samples carry a contact URL, so they draw as links; the third is the
    // one UpdateFontPreview marks visited.
    const Sample samples[] = {
        {rkNone, u"チャンネル名１", u"[Game] Playing: hogehoge", false},
        {rkPreNew, u"チャンネル名２", u"[TV] Playing:", true},
        {rkDown, u"チャンネル名３", u"[Anime]Playing:", true},
    };
    int no = 0;
    for (const Sample& s : samples) {
        auto ch = std::make_unique<TzelkChItem>();
        ch->Rank = s.rank;
        ch->No = ++no;
        // Hashes 1, 2 and 3 come from the running number.
        ch->Hash = QString::number(no);
        ch->Name = QString::fromUtf16(s.name);
        ch->Playing = QString::fromUtf16(s.detail);
        ch->ChType = u"wmv"_s;
        if (s.linked) ch->ContactURL = u"http://localhost/"_s;
        previewList_.Add(std::move(ch));
    }
    fontListView->Model().Fill(previewList_);
    // Widths for the first four preview columns.
    for (const auto& [column, width] :
         {std::pair(0, 20), std::pair(1, 40), std::pair(2, 160), std::pair(3, 100)})
        fontListView->setColumnWidth(column, width);
}

// Puts the working link, visited and selected colours into the preview setting, then restyles the
// preview with the working back colour, text font and text colour and the grid-line box.
void TzelkConfig::UpdateFontPreview() {
    previewSetting_->TextLinkColor = fontLabelTextLinkColor;
    previewSetting_->TextVisitColor = fontLabelTextVisitColor;
    previewSetting_->TextLinkSelColor = fontLabelTextSelColor;
    // Index 2 is the third sample added in buildFontPage; its visited look follows the visit box.
    previewList_.GetItem(2)->Visited = fontCheckBoxVisit->isChecked();
    ApplyListStyle(*fontListView, fontLabelBackColor, fontLabelTextFont, fontLabelTextColor,
                   fontCheckBoxGridLine->isChecked());
    fontListView->viewport()->update();
}

// Nothing changes when the colour box is cancelled; a chosen colour updates the preview and marks
// the font as changed.
void TzelkConfig::chooseColor(TColor& working) {
    const std::optional<QColor> chosen = host_.ChooseColor(this, ToQColor(working));
    if (!chosen) return;
    working = FromQColor(*chosen);
    UpdateFontPreview();
    FontChanged = true;
}

// Offers the working text font, based on the preview's font, and changes nothing on cancel.
void TzelkConfig::fontButtonTextFontClick() {
    const std::optional<QFont> chosen =
        host_.ChooseFont(this, ToQFont(fontLabelTextFont, fontListView->font()));
    if (!chosen) return;
    fontLabelTextFont = FromQFont(*chosen);
    UpdateFontPreview();
    FontChanged = true;
}

void TzelkConfig::fontButtonAllFontClick() {
    const std::optional<QFont> chosen = host_.ChooseFont(this, font());
    if (!chosen) return;
    // Applies at once to the whole dialog; ControlsToSetting reads it back from there.
    setFont(ToQFont(FromQFont(*chosen), font()));
    FontChanged = true;
}

// Resets the text font to the application font and the text, link, back and selected colours and
// the grid line; the visited colour and the visit box stay as they are.
void TzelkConfig::fontButtonDefaultClick() {
    fontLabelTextFont = FromQFont(QApplication::font());
    fontLabelTextColor = clWindowText;
    fontLabelTextLinkColor = clBlue;
    fontLabelBackColor = clWindow;
    fontCheckBoxGridLine->setChecked(false);
    fontLabelTextSelColor = clHighlightText;
    UpdateFontPreview();
    FontChanged = true;
}

void TzelkConfig::fontCheckBoxGridLineClick() {
    UpdateFontPreview();
    FontChanged = true;
}

// Page "優先度"

void TzelkConfig::buildPriorityPage() {
    TabSheetPriority = Page(u"TabSheetPriority"_s);
    // The same four items for all four lists; the item index is what is stored.
    const QStringList priorities = {u"指定しない(依存)"_s, u"通常以上"_s, u"通常"_s, u"通常以下"_s};
    priorityZELKProcess = Combo(u"priorityZELKProcess"_s, priorities, false);
    priorityZELKThread = Combo(u"priorityZELKThread"_s, priorities, false);
    priorityPeerCastProcess = Combo(u"priorityPeerCastProcess"_s, priorities, false);
    priorityCommandProcess = Combo(u"priorityCommandProcess"_s, priorities, false);
    {
        auto* inner = Group(u"内部(zelk本体)"_s);
        auto* i = new QFormLayout(inner);
        i->addRow(u"プロセス優先度"_s, priorityZELKProcess);
        i->addRow(u"スレッド優先度"_s, priorityZELKThread);
        auto* outer = Group(u"外部"_s);
        auto* o = new QFormLayout(outer);
        o->addRow(u"PeerCastの起動プロセス優先度"_s, priorityPeerCastProcess);
        o->addRow(u"外部アプリケーションの起動プロセス優先度"_s, priorityCommandProcess);
        auto* page = new QVBoxLayout(TabSheetPriority);
        page->addWidget(inner);
        page->addWidget(outer);
        page->addStretch();
    }
}

// Page "イベント"

void TzelkConfig::buildEventPage() {
    TabSheetEvent = Page(u"TabSheetEvent"_s);
    evtLabelNotice =
        Named(new QLabel(u"よくわからない場合は空のままにして下さい"_s), u"evtLabelNotice"_s);
    {
        // The notice is drawn in red through the label's palette.
        QPalette p = evtLabelNotice->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        evtLabelNotice->setPalette(p);
    }
    evtEditOnCreate = Edit(u"evtEditOnCreate"_s);
    evtEditOnDestroy = Edit(u"evtEditOnDestroy"_s);
    evtButtonOnCreate = Button(u"evtButtonOnCreate"_s, u"..."_s);
    evtButtonOnDestroy = Button(u"evtButtonOnDestroy"_s, u"..."_s);
    {
        auto* page = new QFormLayout(TabSheetEvent);
        page->addRow(evtLabelNotice);
        page->addRow(u"起動時"_s, Row({evtEditOnCreate, evtButtonOnCreate}));
        page->addRow(u"終了時"_s, Row({evtEditOnDestroy, evtButtonOnDestroy}));
    }
}

void TzelkConfig::JvDragDropOnCreateDrop(const QStringList& files) {
    TakeFirstDrop(evtEditOnCreate, files, ScriptFile);
}

void TzelkConfig::JvDragDropOnDestroyDrop(const QStringList& files) {
    TakeFirstDrop(evtEditOnDestroy, files, ScriptFile);
}

// Openers

namespace {

// Runs a modal dialog and hands its result to after while the dialog still exists.
template <typename Dialog, typename After>
auto ExecDialog(Dialog*& global, QWidget* owner, TzelkSetting& setting, TzelkDialogHost& host,
                bool& dialogOpen, After after) {
    // Owned here and destroyed after after returns, so after may read the dialog's fields.
    auto dialog = std::make_unique<Dialog>(setting, host, owner);
    global = dialog.get();
    dialogOpen = true;
    // Its destructor resets global and dialogOpen to null and false on every exit, exceptions
    // included, and runs before the dialog is freed.
    struct Clear {
        Dialog*& g;
        bool& open;
        ~Clear() {
            g = nullptr;
            open = false;
        }
    } clear{global, dialogOpen};
    // exec blocks in a local event loop until done is called.
    const int result = dialog->exec();
    return after(*dialog, result == QDialog::Accepted);
}

}  // namespace

// Refused while the config dialog is open or a refresh runs; the change flags come back only on
// OK.
std::optional<TzelkConfigChanges> ExecConfigDialog(QWidget* owner, TzelkSetting& setting,
                                                   TzelkDialogHost& host, bool refreshing,
                                                   bool& dialogOpen) {
    if (zelkConfig || refreshing) return std::nullopt;
    return ExecDialog(zelkConfig, owner, setting, host, dialogOpen,
                      [](TzelkConfig& d, bool ok) -> std::optional<TzelkConfigChanges> {
                          if (!ok) return std::nullopt;
                          return TzelkConfigChanges{d.ColumnChanged, d.FontChanged,
                                                    d.StartUpChanged, d.PositionChanged};
                      });
}

// Refused while either dialog is open or a refresh runs; true only on OK.
bool ExecFavoriteDialog(QWidget* owner, TzelkSetting& setting, TzelkDialogHost& host,
                        bool refreshing, bool& dialogOpen) {
    if (zelkConfig || zelkFavorite || refreshing) return false;
    return ExecDialog(zelkFavorite, owner, setting, host, dialogOpen,
                      [](TzelkFavorite&, bool ok) { return ok; });
}
