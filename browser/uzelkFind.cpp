/*
 * Shows a search box with an editable history and two options. OK trims the typed text, adds it to
 * or moves it to the front of the history, and turns it into an alternation pattern stored in the
 * shared common object. The history is read from historyFile_ when the dialog is built and written
 * back on every ending of the dialog. Keys go through window-wide actions: Return and Enter for
 * OK, Esc for cancel, Down to open the history, F3 to close. An event filter tracks whether the
 * history list is open, so Esc closes the list before the dialog.
 */
#include "browser/uzelkFind.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/uzelkListStyle.h"
#include "core/uLibHTTP.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "platform/TextEncoding.h"
#include "platform/VBRegExp.h"
#include "platform/WholeFile.h"

using namespace Qt::Literals::StringLiterals;

TzelkFind* zelkFind = nullptr;

TzelkFind::TzelkFind(TzelkCommon& common, const TzelkSetting* setting, const QString& historyFile,
                     QWidget* owner)
    : QDialog(owner), common_(common), historyFile_(historyFile) {
    setObjectName(u"zelkFind"_s);
    setWindowTitle(u"検索"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    ComboBoxValue = new QComboBox(this);
    ComboBoxValue->setObjectName(u"ComboBoxValue"_s);
    ComboBoxValue->setEditable(true);
    // The list can show the whole history, which the loading and adding code keep to at most
    // kHistoryMax entries, without scrolling.
    ComboBoxValue->setMaxVisibleItems(kHistoryMax);
    // Turns off inline completion from the history while typing.
    ComboBoxValue->setCompleter(nullptr);
    // The history is kept by OK alone, not by Enter in the box.
    ComboBoxValue->setInsertPolicy(QComboBox::NoInsert);
    // Watches the popup container, so eventFilter can track whether the list is open.
    ComboBoxValue->view()->window()->installEventFilter(this);
    CheckBoxFindTemporary = new QCheckBox(u"検索内容を一時保存する(&Z)"_s, this);
    CheckBoxFindTemporary->setObjectName(u"CheckBoxFindTemporary"_s);
    // Checked by default, so the typed text survives from one showing to the next.
    CheckBoxFindTemporary->setChecked(true);
    CheckBoxResultMoveUp = new QCheckBox(u"検索結果を上位に移動する(&X)"_s, this);
    CheckBoxResultMoveUp->setObjectName(u"CheckBoxResultMoveUp"_s);
    ButtonOK = new QPushButton(u"OK"_s, this);
    ButtonOK->setObjectName(u"ButtonOK"_s);
    ButtonCancel = new QPushButton(u"キャンセル"_s, this);
    ButtonCancel->setObjectName(u"ButtonCancel"_s);
    // Enter is the OK action's; no button takes it as a default.
    ButtonOK->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ComboBoxValue);
    layout->addWidget(CheckBoxFindTemporary);
    layout->addWidget(CheckBoxResultMoveUp);
    layout->addLayout(buttons);
    setTabOrder(ComboBoxValue, CheckBoxFindTemporary);
    setTabOrder(CheckBoxFindTemporary, CheckBoxResultMoveUp);
    setTabOrder(CheckBoxResultMoveUp, ButtonOK);
    setTabOrder(ButtonOK, ButtonCancel);

    const auto makeAction = [this](const QString& name, const QString& caption,
                                   const QList<QKeySequence>& keys, void (TzelkFind::*slot)()) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    ActionFindOK = makeAction(u"ActionFindOK"_s, u"OK"_s,
                              {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                              &TzelkFind::ActionFindOKExecute);
    ActionFindCancel =
        makeAction(u"ActionFindCancel"_s, u"キャンセル"_s, {QKeySequence(Qt::Key_Escape)},
                   &TzelkFind::ActionFindCancelExecute);
    ActionFindDropDown =
        makeAction(u"ActionFindDropDown"_s, u"ActionFindDropDown"_s, {QKeySequence(Qt::Key_Down)},
                   &TzelkFind::ActionFindDropDownExecute);
    ActionFindClose = makeAction(u"ActionFindClose"_s, u"ActionFindClose"_s,
                                 {QKeySequence(Qt::Key_F3)}, &TzelkFind::ActionFindCloseExecute);
    // The button, Return and Enter all run ActionFindOKExecute through this one action.
    connect(ButtonOK, &QPushButton::clicked, ActionFindOK, &QAction::trigger);
    // The line edit keeps Return from the shortcut map.
    connect(ComboBoxValue->lineEdit(), &QLineEdit::returnPressed, ActionFindOK, &QAction::trigger);
    connect(ButtonCancel, &QPushButton::clicked, ActionFindCancel, &QAction::trigger);

    // Without settings, the default font stays and no fixed size is set here.
    if (setting) ApplyFont(*setting);
    FormCreate();
}

// Takes the larger of each dimension: for example, a size hint of 280 by 130 gives 304 by 130.
void TzelkFind::ApplyFont(const TzelkSetting& setting) {
    setFont(ToQFont(setting.AllFont, QFont()));
    // The design's client area, grown only where the font needs more.
    setFixedSize(sizeHint().expandedTo(QSize(304, 118)));
}

// Returns the entries in list order, front first, as they are written to the history file.
QStringList TzelkFind::History() const {
    QStringList items;
    for (int i = 0; i < ComboBoxValue->count(); ++i)
        items << ComboBoxValue->itemText(i);
    return items;
}

// Runs before loadHistory, so the box is still empty and both find values start empty. The two
// flags take the boxes' initial states: temporary on, move-up off.
void TzelkFind::FormCreate() {
    setFindValue(ComboBoxValue->currentText());
    FindTemporary = CheckBoxFindTemporary->isChecked();
    ResultMoveUp = CheckBoxResultMoveUp->isChecked();
    loadHistory();
}

// A missing or unreadable file leaves the history empty. Only the first kHistoryMax lines are read
// and blank ones are skipped, so fewer entries can result. The edit text then starts empty with
// nothing selected.
void TzelkFind::loadHistory() {
    QFile file(historyFile_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QStringList lines = SplitTextLines(DecodeText(file.readAll()));
    for (const QString& line : lines.mid(0, kHistoryMax)) {
        const QString text = TrimBlanks(line);
        if (!text.isEmpty()) ComboBoxValue->addItem(text);
    }
    ComboBoxValue->setCurrentIndex(-1);
    ComboBoxValue->setEditText(QString());
}

void TzelkFind::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TzelkFind::FormShow() {
    // With temporary saving off, each showing starts with an empty search, and the shared find
    // value is cleared too.
    if (!CheckBoxFindTemporary->isChecked()) {
        setFindValue(QString());
        ComboBoxValue->setEditText(QString());
    }
    ComboBoxValue->setFocus(Qt::OtherFocusReason);
}

void TzelkFind::done(int result) {
    FormCloseQuery();
    QDialog::done(result);
}

// Each entry becomes one CRLF-ended UTF-8 line, with its line breaks turned to blanks so it cannot
// split into several entries when read back.
void TzelkFind::FormCloseQuery() {
    QByteArray bytes;
    for (const QString& text : History())
        bytes += LineBreaksToBlanks(text).toUtf8() + "\r\n";
    // An unwritable history is not worth a message; the search still works.
    (void)SaveWholeFile(historyFile_, bytes);
}

void TzelkFind::setFindValue(const QString& value) {
    FindValue = value;
    common_.FindValue = value;
}

// Strips code units up to 0x20 (space and control characters) from both ends; the ideographic
// space is kept. For example, a tab, a space, ab, a space and a newline give ab, and an all-blank
// text gives an empty one.
QString TzelkFind::TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// Every ideographic space or whitespace character becomes |, so "foo bar" gives "foo|bar" before
// HTML encoding. The regExp passed in keeps this pattern and its flags afterwards.
QString TzelkFind::MakePattern(const QString& text, VBRegExp& regExp) {
    regExp.Pattern = u"　|\\s"_s;
    regExp.IgnoreCase = true;
    regExp.Global = true;
    return HtmlEncode(regExp.Replace(text, u"|"_s));
}

// Matches case-insensitively (MatchFixedString). A new text goes to the front, and the entry
// pushed past kHistoryMax is dropped. An existing entry moves to the front and keeps its own
// spelling: with a, B, c and typed b, the history becomes B, a, c. The edit box still shows the
// typed text.
void TzelkFind::addToHistory(const QString& text) {
    const int found = ComboBoxValue->findText(text, Qt::MatchFixedString);
    if (found < 0) {
        ComboBoxValue->insertItem(0, text);
        if (ComboBoxValue->count() > kHistoryMax) ComboBoxValue->removeItem(kHistoryMax);
    } else if (found > 0) {
        const QString own = ComboBoxValue->itemText(found);
        ComboBoxValue->removeItem(found);
        ComboBoxValue->insertItem(0, own);
    }
    ComboBoxValue->setCurrentIndex(-1);
    ComboBoxValue->setEditText(text);
}

// An empty or all-blank text leaves both FindValue and FindValue2 empty and the history untouched;
// otherwise both hold the pattern from MakePattern. The two options are read only here and at
// creation, so Cancel keeps their previous values.
void TzelkFind::ActionFindOKExecute() {
    const QString text = TrimBlanks(ComboBoxValue->currentText());
    setFindValue(text);
    if (!text.isEmpty()) {
        addToHistory(text);
        setFindValue(MakePattern(text, common_.RegExp));
    }
    common_.FindValue2 = FindValue;
    FindTemporary = CheckBoxFindTemporary->isChecked();
    ResultMoveUp = CheckBoxResultMoveUp->isChecked();
    accept();
}

bool TzelkFind::eventFilter(QObject* watched, QEvent* event) {
    // On X the list closes itself on Esc before the same key reaches the
    // dialog's Esc action: the list counts as open until that key is done.
    if (watched == ComboBoxValue->view()->window()) {
        // Show marks the list open at once; Hide only schedules a recheck of the view's visibility
        // for after the current event.
        if (event->type() == QEvent::Show)
            listOpen_ = true;
        else if (event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [this] { listOpen_ = ComboBoxValue->view()->isVisible(); });
    }
    return QDialog::eventFilter(watched, event);
}

// Reports whether the list counted as open and hides it if so; listOpen_ itself is cleared later
// by the Hide handling.
bool TzelkFind::closeOpenList() {
    if (!listOpen_) return false;
    ComboBoxValue->hidePopup();
    return true;
}

void TzelkFind::keyPressEvent(QKeyEvent* event) {
    // An Esc meant for the open history list can reach the dialog too.
    if (event->matches(QKeySequence::Cancel) && closeOpenList()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The first Esc with the list open only closes the list; the dialog is rejected only when no list
// was open.
void TzelkFind::ActionFindCancelExecute() {
    if (!closeOpenList()) reject();
}

// Down opens the history only when focus is in the combo box or in a child of it.
void TzelkFind::ActionFindDropDownExecute() {
    if (ComboBoxValue->hasFocus() || ComboBoxValue->isAncestorOf(focusWidget()))
        ComboBoxValue->showPopup();
}

// F3 rejects at once, even with the list open.
void TzelkFind::ActionFindCloseExecute() {
    reject();
}
