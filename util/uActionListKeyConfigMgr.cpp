/*
 * Translates action shortcuts between virtual-key codes, the key names an INI file stores and Qt
 * key sequences, and loads and saves them, with command lists, for a manager that also dispatches
 * command numbers. VirtualKeys is the one table every conversion goes through: ShortCutToText and
 * TextToShortCut convert between a code and its name, and ShortCutToKeySequence and
 * KeySequenceToShortCut convert between a code and what QAction takes. TActionListKeyConfigMgr
 * sets the shortcuts of actions, found by object name, from the file, then fills the Gesture,
 * AppCommand and InputCommand lists that map command texts to actions. Its application-wide event
 * filter, DoAppCommand and DoRawInput turn keys, mouse buttons and raw input values into numbers
 * that go first to a handler and then to those lists. The Player edition reads and writes through
 * TWideMemIniFile; the other editions use TProfileIniFile.
 */
#include "util/uActionListKeyConfigMgr.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <QWidget>
#include <QtDebug>

#include <exception>

#include "platform/ProfileIniFile.h"
#include "util/WideIniFiles.h"
#include "util/uLibForms.h"

namespace {

// Vk is the code stored in a shortcut's low byte; Keypad adds Qt's keypad modifier, so that keypad
// and main-row keys with the same Qt key stay apart.
struct TVirtualKey {
    int Vk;
    int QtKey;
    bool Keypad;
    const char* Name;  // null: written as the decimal code
};

// Key names as shortcut texts spell them; codes without a name still map
// to a Qt key so that a shortcut set on an action survives a save.
const std::vector<TVirtualKey>& VirtualKeys() {
    // Built once. Lookups return the first entry that matches, so of the two 0x0D entries the
    // named Return one wins for a code, and the ordering decides ties.
    static const std::vector<TVirtualKey> keys = [] {
        std::vector<TVirtualKey> k = {
            {0x08, Qt::Key_Backspace, false, "BkSp"}, {0x09, Qt::Key_Tab, false, "Tab"},
            {0x0D, Qt::Key_Return, false, "Enter"},   {0x0D, Qt::Key_Enter, true, nullptr},
            {0x13, Qt::Key_Pause, false, nullptr},    {0x1B, Qt::Key_Escape, false, "Esc"},
            {0x20, Qt::Key_Space, false, "Space"},    {0x21, Qt::Key_PageUp, false, "PgUp"},
            {0x22, Qt::Key_PageDown, false, "PgDn"},  {0x23, Qt::Key_End, false, "End"},
            {0x24, Qt::Key_Home, false, "Home"},      {0x25, Qt::Key_Left, false, "Left"},
            {0x26, Qt::Key_Up, false, "Up"},          {0x27, Qt::Key_Right, false, "Right"},
            {0x28, Qt::Key_Down, false, "Down"},      {0x2D, Qt::Key_Insert, false, "Ins"},
            {0x2E, Qt::Key_Delete, false, "Del"},
        };
        // Static, like letters below, because the table keeps pointers to these strings after the
        // lambda returns.
        static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        for (int i = 0; i < 10; ++i)
            k.push_back({0x30 + i, Qt::Key_0 + i, false, digits[i]});
        // Static storage is zero-filled, so each two-char entry is its letter followed by a
        // terminating NUL.
        static char letters[26][2];
        for (int i = 0; i < 26; ++i) {
            letters[i][0] = static_cast<char>('A' + i);
            k.push_back({0x41 + i, Qt::Key_A + i, false, letters[i]});
        }
        for (int i = 0; i < 10; ++i)
            k.push_back({0x60 + i, Qt::Key_0 + i, true, nullptr});
        k.push_back({0x6A, Qt::Key_Asterisk, true, nullptr});
        k.push_back({0x6B, Qt::Key_Plus, true, nullptr});
        k.push_back({0x6D, Qt::Key_Minus, true, nullptr});
        k.push_back({0x6E, Qt::Key_Period, true, nullptr});
        k.push_back({0x6F, Qt::Key_Slash, true, nullptr});
        static const char* const functionKeys[] = {
            "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
            "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
        for (int i = 0; i < 24; ++i)
            k.push_back({0x70 + i, Qt::Key_F1 + i, false, functionKeys[i]});
        const int media[][2] = {
            {0xA6, Qt::Key_Back},       {0xA7, Qt::Key_Forward},
            {0xA8, Qt::Key_Refresh},    {0xA9, Qt::Key_Stop},
            {0xAA, Qt::Key_Search},     {0xAB, Qt::Key_Favorites},
            {0xAC, Qt::Key_HomePage},   {0xAD, Qt::Key_VolumeMute},
            {0xAE, Qt::Key_VolumeDown}, {0xAF, Qt::Key_VolumeUp},
            {0xB0, Qt::Key_MediaNext},  {0xB1, Qt::Key_MediaPrevious},
            {0xB2, Qt::Key_MediaStop},  {0xB3, Qt::Key_MediaTogglePlayPause},
        };
        for (const auto& m : media)
            k.push_back({m[0], m[1], false, nullptr});
        return k;
    }();
    return keys;
}

// Linear scan returning the first entry with that code, or null when the code is not in the table.
const TVirtualKey* KeyOfVk(int vk) {
    for (const TVirtualKey& k : VirtualKeys())
        if (k.Vk == vk) return &k;
    return nullptr;
}

// Strips one prefix; the player compares with exact case and takes "^".
bool TakePrefix(QStringView& rest, TKeyConfigEdition edition, TShortCut& mods) {
    // Prefixes may come in any order and repeat, because the caller strips them in a loop until
    // none matches.
    const Qt::CaseSensitivity cs =
        edition == TKeyConfigEdition::Player ? Qt::CaseSensitive : Qt::CaseInsensitive;
    static const struct {
        const char16_t* Text;
        TShortCut Bit;
    } prefixes[] = {{u"Shift+", scShift}, {u"Ctrl+", scCtrl}, {u"Alt+", scAlt}};
    for (const auto& p : prefixes) {
        const QStringView text(p.Text);
        if (rest.startsWith(text, cs)) {
            mods |= p.Bit;
            rest = rest.mid(text.size());
            return true;
        }
    }
    if (edition == TKeyConfigEdition::Player && rest.startsWith(u'^')) {
        mods |= scCtrl;
        rest = rest.mid(1);
        return true;
    }
    return false;
}

}  // namespace

// Only the low byte picks the key; the bits above carry the modifiers. An unknown code gives an
// empty text. An unnamed key gives the whole value in decimal, modifier bits included, which
// ParseShortCutValue reads back: plain keypad plus (0x6B) is written "107". Named keys get
// prefixes in the order Shift, Ctrl, Alt, e.g. "Ctrl+A".
QString ShortCutToText(TShortCut ShortCut) {
    const TVirtualKey* key = KeyOfVk(ShortCut & 0xFF);
    if (!key) return QString();
    if (!key->Name) return QString::number(ShortCut);
    QString text;
    if (ShortCut & scShift) text += QStringLiteral("Shift+");
    if (ShortCut & scCtrl) text += QStringLiteral("Ctrl+");
    if (ShortCut & scAlt) text += QStringLiteral("Alt+");
    return text + QLatin1String(key->Name);
}

// Key names are matched without regard to case in every edition. In the Player edition "^F5" gives
// 0x74 with scCtrl set; elsewhere the "^" is left on the key name, nothing matches and the result
// is 0. An empty key part, as in "Ctrl+", gives 0.
TShortCut TextToShortCut(const QString& Text, TKeyConfigEdition Edition) {
    QStringView rest(Text);
    TShortCut mods = 0;
    while (TakePrefix(rest, Edition, mods)) {
    }
    if (rest.isEmpty()) return 0;
    for (const TVirtualKey& k : VirtualKeys()) {
        if (k.Name && rest.compare(QLatin1String(k.Name), Qt::CaseInsensitive) == 0)
            return static_cast<TShortCut>(k.Vk | mods);
    }
    return 0;
}

TShortCut ParseShortCutValue(const QString& Value, TKeyConfigEdition Edition) {
    const TShortCut shortCut = TextToShortCut(Value, Edition);
    // A name match is kept as it is; a value of at most one character is never read as a number.
    if (shortCut != 0 || Value.size() <= 1) return shortCut;
    // The decimal form that ShortCutToText writes for unnamed keys: "107" matches no name, is
    // three characters long and gives 107. Numbers outside 0..0xFFFF, and text that does not
    // convert, give 0.
    const int code = ProfileStrToIntDef(Value, -1);
    return code >= 0 && code <= 0xFFFF ? static_cast<TShortCut>(code) : 0;
}

// An empty sequence for a code not in the table, which leaves the action without a shortcut.
QKeySequence ShortCutToKeySequence(TShortCut ShortCut) {
    const TVirtualKey* key = KeyOfVk(ShortCut & 0xFF);
    if (!key) return QKeySequence();
    Qt::KeyboardModifiers mods;
    if (ShortCut & scShift) mods |= Qt::ShiftModifier;
    if (ShortCut & scCtrl) mods |= Qt::ControlModifier;
    if (ShortCut & scAlt) mods |= Qt::AltModifier;
    if (key->Keypad) mods |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key->QtKey)));
}

// Only the first key of a multi-key sequence counts, and any Meta modifier makes the result 0.
TShortCut KeySequenceToShortCut(const QKeySequence& Sequence) {
    if (Sequence.isEmpty()) return 0;
    const QKeyCombination combination = Sequence[0];
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & Qt::MetaModifier) return 0;
    int qtKey = combination.key();
    TShortCut shortCut = 0;
    // Qt reports Shift+Tab as Backtab, which has no table entry.
    if (qtKey == Qt::Key_Backtab) {
        qtKey = Qt::Key_Tab;
        shortCut |= scShift;
    }
    const bool keypad = mods & Qt::KeypadModifier;
    const TVirtualKey* found = nullptr;
    // An entry whose keypad flag matches wins. Otherwise the first entry with that Qt key is used:
    // Key_Plus without the keypad modifier still maps to 0x6B, and keypad Key_0 passes 0x30 before
    // settling on 0x60.
    for (const TVirtualKey& k : VirtualKeys()) {
        if (k.QtKey != qtKey) continue;
        if (k.Keypad == keypad) {
            found = &k;
            break;
        }
        if (!found) found = &k;
    }
    if (!found) return 0;
    if (mods & Qt::ShiftModifier) shortCut |= scShift;
    if (mods & Qt::ControlModifier) shortCut |= scCtrl;
    if (mods & Qt::AltModifier) shortCut |= scAlt;
    return static_cast<TShortCut>(shortCut | found->Vk);
}

// The number a key dispatches as an application command, or 0 for a key that has none.
int AppCommandOfKey(int Key) {
    static const int commands[][2] = {
        {Qt::Key_Back, 1},           {Qt::Key_Forward, 2},
        {Qt::Key_Refresh, 3},        {Qt::Key_Stop, 4},
        {Qt::Key_Search, 5},         {Qt::Key_Favorites, 6},
        {Qt::Key_HomePage, 7},       {Qt::Key_VolumeMute, 8},
        {Qt::Key_VolumeDown, 9},     {Qt::Key_VolumeUp, 10},
        {Qt::Key_MediaNext, 11},     {Qt::Key_MediaPrevious, 12},
        {Qt::Key_MediaStop, 13},     {Qt::Key_MediaTogglePlayPause, 14},
        {Qt::Key_LaunchMail, 15},    {Qt::Key_LaunchMedia, 16},
        {Qt::Key_Launch0, 17},       {Qt::Key_Launch1, 18},
        {Qt::Key_BassDown, 19},      {Qt::Key_BassBoost, 20},
        {Qt::Key_BassUp, 21},        {Qt::Key_TrebleDown, 22},
        {Qt::Key_TrebleUp, 23},      {Qt::Key_MicMute, 24},
        {Qt::Key_MicVolumeDown, 25}, {Qt::Key_MicVolumeUp, 26},
        {Qt::Key_Open, 30},          {Qt::Key_Close, 31},
        {Qt::Key_Save, 32},          {Qt::Key_Copy, 36},
        {Qt::Key_Cut, 37},           {Qt::Key_Paste, 38},
        {Qt::Key_Reply, 39},         {Qt::Key_MailForward, 40},
        {Qt::Key_Send, 41},          {Qt::Key_Spell, 42},
        {Qt::Key_MediaPlay, 46},     {Qt::Key_MediaPause, 47},
        {Qt::Key_MediaRecord, 48},   {Qt::Key_AudioForward, 49},
        {Qt::Key_AudioRewind, 50},   {Qt::Key_ChannelUp, 51},
        {Qt::Key_ChannelDown, 52},
    };
    for (const auto& c : commands)
        if (c[0] == Key) return c[1];
    return 0;
}

// Only the back and forward buttons give a command, 1 and 2, the same numbers as Key_Back and
// Key_Forward.
int AppCommandOfMouseButton(Qt::MouseButton Button) {
    if (Button == Qt::BackButton) return 1;
    if (Button == Qt::ForwardButton) return 2;
    return 0;
}

// Removes every '1', '3', '7' and '9' character from the gesture.
QString GestureStripDiagonals(const QString& Gesture) {
    QString g = Gesture;
    for (QChar c : {u'1', u'3', u'7', u'9'})
        g.remove(c);
    return g;
}

// Each U, D, R and L becomes the matching arrow character; all other characters stay.
QString GestureToArrows(const QString& Gesture) {
    QString g = Gesture;
    g.replace(u'U', u'↑');
    g.replace(u'D', u'↓');
    g.replace(u'R', u'→');
    g.replace(u'L', u'←');
    return g;
}

// Kept as a guarded pointer so that an action destroyed later simply disappears from Actions().
void TActionList::Add(QAction* Action) {
    actions_.append(Action);
}

QList<QAction*> TActionList::Actions() const {
    QList<QAction*> list;
    for (const QPointer<QAction>& a : actions_)
        if (a) list.append(a.data());
    return list;
}

// First item whose Command is exactly equal, with case; null when none.
TExCmdItem* TExCmdList::FindByCommand(const QString& Text) const {
    for (const auto& item : items_)
        if (item->Command == Text) return item.get();
    return nullptr;
}

// True whenever an item is found, even one without an action, so the command counts as handled.
bool TExCmdList::ExecuteCommand(const QString& Text) const {
    TExCmdItem* item = FindByCommand(Text);
    if (!item) return false;
    if (item->Action) item->Action->trigger();
    return true;
}

TActionListKeyConfigMgr::TActionListKeyConfigMgr(QWidget* Owner, TKeyConfigEdition Edition)
    : QObject(Owner), owner_(Owner), edition_(Edition) {
    GestureCmdList.SectionName = QStringLiteral("Gesture");
    AppCmdList.SectionName = QStringLiteral("AppCommand");
    InputCmdList.SectionName = QStringLiteral("InputCommand");
    // The browser's edition serves the window from the start.
    if (edition_ == TKeyConfigEdition::Browser) HookOwner();
}

TActionListKeyConfigMgr::~TActionListKeyConfigMgr() {
    UnhookOwner();
}

QString TActionListKeyConfigMgr::IniFileName() const {
    // A relative name stays relative to the current directory unless IniLocationExePath puts it in
    // the application's folder.
    if (!IniLocationExePath) return iniFileName_;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + iniFileName_;
}

void TActionListKeyConfigMgr::Loaded() {
    LoadKeyConfig();
    HookOwner();
}

QAction* TActionListKeyConfigMgr::FindAction(const QString& Name) const {
    if (!actionList_) return nullptr;
    for (QAction* a : actionList_->Actions())
        if (a->objectName() == Name) return a;
    return nullptr;
}

// Both branches give "key=value" lines; each call reads the file anew.
QStringList TActionListKeyConfigMgr::SectionLines(const QString& Section) const {
    QStringList lines;
    if (edition_ == TKeyConfigEdition::Player) {
        TWideMemIniFile ini(IniFileName());
        ini.ReadSectionValues(Section, lines);
    } else {
        TProfileIniFile ini(IniFileName());
        for (const QString& key : ini.SectionKeys(Section))
            lines << key + QLatin1Char('=') + ini.ReadString(Section, key, QString());
    }
    return lines;
}

void TActionListKeyConfigMgr::LoadKeyConfig() {
    // Without an existing file the actions keep the shortcuts they already have.
    if (!Active || !QFileInfo(IniFileName()).isFile()) return;
    for (const QString& line : SectionLines(IniSectionName)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        QAction* action = FindAction(line.left(eq));
        if (!action) continue;
        // A value that parses to nothing gives an empty sequence, so a key listed with a bad value
        // loses its shortcut.
        action->setShortcut(ShortCutToKeySequence(ParseShortCutValue(line.mid(eq + 1), edition_)));
    }
    // Runs before the command lists load, so every action's shortcut is settled first.
    DropDuplicateShortcuts();
    for (TExCmdList* list : {&GestureCmdList, &AppCmdList, &InputCmdList})
        LoadCommandList(*list, SectionLines(list->SectionName));
}

// Lines are command=action-name. A line with an empty command (eq 0) or an unknown action is
// skipped, and the list is emptied first, so a reload leaves no stale items.
void TActionListKeyConfigMgr::LoadCommandList(TExCmdList& List, const QStringList& Lines) {
    List.Clear();
    for (const QString& line : Lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        QAction* action = FindAction(line.mid(eq + 1));
        if (!action) continue;
        auto item = List.NewItem();
        item->Command = line.left(eq);
        item->Action = action;
        List.Add(std::move(item));
    }
}

// In list order the first action keeps a shortcut and every later action with the same one loses
// it.
void TActionListKeyConfigMgr::DropDuplicateShortcuts() {
    if (!actionList_) return;
    QSet<QKeySequence> taken;
    for (QAction* a : actionList_->Actions()) {
        const QKeySequence key = a->shortcut();
        if (key.isEmpty()) continue;
        if (taken.contains(key)) {
            a->setShortcut(QKeySequence());
        } else {
            taken.insert(key);
        }
    }
}

bool TActionListKeyConfigMgr::SaveKeyConfig(QString* Error) {
    // Returns success without touching the file when inactive.
    if (!Active) return true;
    const QString caption = QStringLiteral("Caption");
    const QList<QAction*> actions = actionList_ ? actionList_->Actions() : QList<QAction*>();
    // Both sections are erased first, so actions that no longer exist drop out; other sections
    // read from the file are written back unchanged. A shortcut with no table entry is written as
    // an empty value.
    auto write = [&](auto& ini) {
        ini.EraseSection(IniSectionName);
        ini.EraseSection(caption);
        for (QAction* a : actions) {
            ini.WriteString(IniSectionName, a->objectName(),
                            ShortCutToText(KeySequenceToShortCut(a->shortcut())));
            ini.WriteString(caption, a->objectName(), a->text());
        }
    };
    if (edition_ == TKeyConfigEdition::Player) {
        TWideMemIniFile ini(IniFileName());
        write(ini);
        return ini.UpdateFile(Error);
    }
    TProfileIniFile ini(IniFileName());
    write(ini);
    return ini.Commit(Error);
}

void TActionListKeyConfigMgr::HookOwner() {
    if (hooked_ || !owner_) return;
    // Filters every object's events, not just the owner's; eventFilter narrows them to the owner's
    // window. The flag keeps it from being installed twice.
    qApp->installEventFilter(this);
    hooked_ = true;
}

void TActionListKeyConfigMgr::UnhookOwner() {
    if (!hooked_) return;
    qApp->removeEventFilter(this);
    hooked_ = false;
}

// The handler runs first; if it throws, the event counts as unhandled and the list gets it. The
// list looks the command up by its decimal text; an exception there is logged and counts as
// handled, so the event goes no further.
bool TActionListKeyConfigMgr::Dispatch(int Command, const TOnCommand& Event, const TExCmdList& List,
                                       bool& Handled) {
    if (Event) {
        try {
            Event(this, Command, Handled);
        } catch (...) {
            Handled = false;
        }
    }
    if (Handled) return true;
    try {
        Handled = List.ExecuteCommand(QString::number(Command));
    } catch (const std::exception& e) {
        qWarning("command %d failed: %s", Command, e.what());
        Handled = true;
    } catch (...) {
        qWarning("command %d failed", Command);
        Handled = true;
    }
    return Handled;
}

bool TActionListKeyConfigMgr::DoAppCommand(int CommandWord) {
    // Only served while the owner is the active window.
    if (!Active || !owner_ || !owner_->isActiveWindow()) return false;
    // Only the low 12 bits are the command: 0x8003 gives 3, and a word with none of those bits set
    // is ignored.
    const int command = CommandWord & 0x0FFF;
    if (command == 0) return false;
    bool handled = false;
    return Dispatch(command, OnAppCommand, AppCmdList, handled);
}

bool TActionListKeyConfigMgr::DoRawInput(quintptr hRawInput) {
    if (!Active) return false;
    // Values that cannot be read make the call return false, as if nothing were handled.
    std::vector<std::int32_t> values;
    try {
        values = ReadRawInputHidValues(hRawInput);
    } catch (...) {
        return false;
    }
    // One flag is shared across all values and returned as it stands after the last one; zero
    // values are skipped.
    bool handled = false;
    for (const std::int32_t value : values) {
        if (value == 0) continue;
        if (OnInput) {
            try {
                OnInput(this, value, handled);
            } catch (...) {
                handled = false;
            }
        }
        if (!handled) Dispatch(value, nullptr, InputCmdList, handled);
    }
    return handled;
}

bool TActionListKeyConfigMgr::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    if (!Active || !owner_ || (type != QEvent::KeyPress && type != QEvent::MouseButtonRelease))
        return false;
    // A key or button with no command number gives 0 and is passed on.
    const int command = type == QEvent::KeyPress
                            ? AppCommandOfKey(static_cast<QKeyEvent*>(Event)->key())
                            : AppCommandOfMouseButton(static_cast<QMouseEvent*>(Event)->button());
    if (command == 0 || !Watched->isWidgetType() ||
        static_cast<QWidget*>(Watched)->window() != owner_)
        return false;
    // An unhandled input event travels up to the parents; serve it once.
    const auto* input = static_cast<QInputEvent*>(Event);
    // The same event object arrives again as it propagates to each parent widget; pointer,
    // timestamp and type together let it be served only once.
    if (Event == lastEvent_ && input->timestamp() == lastEventTime_ && type == lastEventType_)
        return false;
    lastEvent_ = Event;
    lastEventTime_ = input->timestamp();
    lastEventType_ = type;
    // True stops the event here because a command handled it.
    return DoAppCommand(command);
}
