// User-configurable commands of a main window: the shortcut of every action
// from KeyConfig.ini, and three tables that bind gesture texts, multimedia-key
// commands and raw HID input values to actions. One implementation serves
// both programs; they differ in the INI engine and in how shortcut texts
// are read.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QWidget;

// The player reads shortcut prefixes with exact case and takes "^" for
// "Ctrl+", and keeps KeyConfig.ini as UTF-8 with a byte-order mark; the
// browser reads prefixes without regard to case, through its profile INI.
enum class TKeyConfigEdition { Player, Browser };

// The 16-bit shortcut code: a Windows virtual-key code in the low byte, plus
// 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt.
using TShortCut = std::uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

// "Shift+", "Ctrl+", "Alt+" in that order and the key name; a key without a
// name is written as the decimal code, which reads back through the integer
// fallback of loading. 0 gives "".
QString ShortCutToText(TShortCut ShortCut);
// Prefixes in any order, the key name without regard to case; 0 when the
// text names no key.
TShortCut TextToShortCut(const QString& Text, TKeyConfigEdition Edition);
// A shortcut value as loading reads it: the text, else (for more than one
// character) a decimal code from 0 to 0xFFFF, else none.
TShortCut ParseShortCutValue(const QString& Value, TKeyConfigEdition Edition);
QKeySequence ShortCutToKeySequence(TShortCut ShortCut);
// 0 for a sequence whose first key has no code (or Meta held).
TShortCut KeySequenceToShortCut(const QKeySequence& Sequence);

// Multimedia-key command code of a Qt key (media, volume, browser keys), 0
// when it is none; mouse back and forward buttons give 1 and 2.
int AppCommandOfKey(int Key);
int AppCommandOfMouseButton(Qt::MouseButton Button);

// Gesture texts of the letters U, D, L, R; the digits 1, 3, 7, 9 stand for
// diagonal strokes.
QString GestureStripDiagonals(const QString& Gesture);
QString GestureToArrows(const QString& Gesture);

// A window's actions in order; KeyConfig.ini names each by its objectName.
class TActionList : public QObject {
public:
    explicit TActionList(QObject* Parent = nullptr) : QObject(Parent) {}
    void Add(QAction* Action);
    // In list order; destroyed actions drop out.
    QList<QAction*> Actions() const;

private:
    QList<QPointer<QAction>> actions_;
};

struct TExCmdItem {
    QString Command;
    QPointer<QAction> Action;
};

// One command table: command texts (exact case) bound to actions.
class TExCmdList {
public:
    QString SectionName;

    int Count() const { return static_cast<int>(items_.size()); }
    TExCmdItem* GetItem(int Index) const { return items_.at(Index).get(); }
    std::unique_ptr<TExCmdItem> NewItem() const { return std::make_unique<TExCmdItem>(); }
    void Add(std::unique_ptr<TExCmdItem> Item) { items_.push_back(std::move(Item)); }
    void Clear() { items_.clear(); }
    void SetSectionName(const QString& Value) { SectionName = Value; }
    TExCmdItem* FindByCommand(const QString& Text) const;
    // Runs the bound action (a disabled one counts as run too); false when
    // no item has the command. Exceptions of the action pass on.
    bool ExecuteCommand(const QString& Text) const;

private:
    std::vector<std::unique_ptr<TExCmdItem>> items_;
};

class TActionListKeyConfigMgr : public QObject {
public:
    using TOnCommand =
        std::function<void(TActionListKeyConfigMgr* Sender, int Command, bool& Handled)>;

    // Owner: the window whose events the manager serves.
    explicit TActionListKeyConfigMgr(QWidget* Owner,
                                     TKeyConfigEdition Edition = TKeyConfigEdition::Player);
    ~TActionListKeyConfigMgr() override;

    TKeyConfigEdition Edition() const { return edition_; }
    QWidget* Owner() const { return owner_; }

    bool Active = false;
    TActionList* ActionList() const { return actionList_; }
    void SetActionList(TActionList* Value) { actionList_ = Value; }
    // With IniLocationExePath, the program folder followed by the stored name.
    QString IniFileName() const;
    void SetIniFileName(const QString& Value) { iniFileName_ = Value; }
    bool IniLocationExePath = false;
    QString IniSectionName = QStringLiteral("KeyConfig");
    QString IniSectionNameGesture() const { return GestureCmdList.SectionName; }
    void SetIniSectionNameGesture(const QString& Value) { GestureCmdList.SetSectionName(Value); }
    QString IniSectionNameAppCmd() const { return AppCmdList.SectionName; }
    void SetIniSectionNameAppCmd(const QString& Value) { AppCmdList.SetSectionName(Value); }
    QString IniSectionNameInputCmd() const { return InputCmdList.SectionName; }
    void SetIniSectionNameInputCmd(const QString& Value) { InputCmdList.SetSectionName(Value); }
    TOnCommand OnAppCommand;
    TOnCommand OnInput;

    TExCmdList GestureCmdList;
    TExCmdList AppCmdList;
    TExCmdList InputCmdList;

    // Once the window has its actions: load the file and start serving events.
    void Loaded();
    void LoadKeyConfig();
    // False with the reason in Error when the file could not be written.
    bool SaveKeyConfig(QString* Error = nullptr);
    // The first action whose objectName is Name (exact case), or null.
    QAction* FindAction(const QString& Name) const;

    void HookOwner();
    void UnhookOwner();
    bool Hooked() const { return hooked_; }

    // A multimedia-key command word (device bits in the top four are
    // ignored); true when it was handled. Only while the owner is active.
    bool DoAppCommand(int CommandWord);
    // A raw-input handle, read through GetRawInputData; true when handled.
    bool DoRawInput(quintptr hRawInput);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void LoadCommandList(TExCmdList& List, const QStringList& Lines);
    QStringList SectionLines(const QString& Section) const;
    bool Dispatch(int Command, const TOnCommand& Event, const TExCmdList& List, bool& Handled);
    // Two actions with one shortcut would make Qt run neither.
    void DropDuplicateShortcuts();

    QPointer<QWidget> owner_;
    TKeyConfigEdition edition_;
    QPointer<TActionList> actionList_;
    QString iniFileName_ = QStringLiteral("KeyConfig.ini");
    bool hooked_ = false;
    const QEvent* lastEvent_ = nullptr;
    unsigned long lastEventTime_ = 0;
    int lastEventType_ = 0;
};
