/*
 * Tests for converting shortcuts to and from text, for gesture strings, and for a manager that
 * applies shortcuts and command tables from an INI file to an action list. The manager can also
 * save that data back and run actions from app commands and raw HID input. Each fixture test
 * builds three named actions owned by one widget, points the manager at KeyConfig.ini in a
 * temporary folder, and runs once per edition. The two editions, Player and Browser, differ in the
 * shortcut text they accept.
 */
#include "util/uActionListKeyConfigMgr.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <stdexcept>

#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"
#include "tests/util_widgets/RawInputRecord.h"
#include "util/uLibForms.h"

namespace {

constexpr auto Player = TKeyConfigEdition::Player;
constexpr auto Browser = TKeyConfigEdition::Browser;

}  // namespace

// Each row is parsed by both editions, and 0 means rejected. Both accept key names and lower-case
// letters. Only Player accepts "^S" and only Browser accepts "ctrl+s". Decimal text is read as the
// code itself when no key has that name ("13"), but "7" names the 7 key. "16467" is 0x4053, the
// same code as Ctrl+S, while "70000" and "-1" are rejected.
TEST(ShortCutText, TableForBothEditions) {
    struct Case {
        const char* text;
        TShortCut player;
        TShortCut browser;
    };
    const Case cases[] = {
        {"Ctrl+S", scCtrl | 'S', scCtrl | 'S'},
        {"", 0, 0},
        {"13", 13, 13},  // no key of that name: the code
        {"x1", 0, 0},
        {"q", 'Q', 'Q'},
        {"ctrl+s", 0, scCtrl | 'S'},
        {"^S", scCtrl | 'S', 0},
        {"Alt+Shift+X", scAlt | scShift | 'X', scAlt | scShift | 'X'},
        {"Shift+", 0, 0},
        {"16467", scCtrl | 'S', scCtrl | 'S'},
        {"70000", 0, 0},
        {"-1", 0, 0},
        {"Shift+Ctrl+Tab", scShift | scCtrl | 0x09, scShift | scCtrl | 0x09},
        {"Ctrl+Alt+F4", scCtrl | scAlt | 0x73, scCtrl | scAlt | 0x73},
        {"pgdn", 0x22, 0x22},
        {"7", '7', '7'},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ParseShortCutValue(text, Player), c.player) << c.text;
        EXPECT_EQ(ParseShortCutValue(text, Browser), c.browser) << c.text;
    }
}

// For every key code that has a key sequence, five modifier combinations must each turn into text
// and back in both editions, and into a QKeySequence and back. The count checks how many codes get
// a name instead of a bare number.
TEST(ShortCutText, EveryKeyRoundTripsThroughTextAndKeySequence) {
    int named = 0;
    for (int vk = 1; vk <= 0xFF; ++vk) {
        if (ShortCutToKeySequence(vk).isEmpty()) continue;
        for (int mods : {0, int(scShift), int(scCtrl), int(scAlt), scShift | scCtrl | scAlt}) {
            const auto code = static_cast<TShortCut>(vk | mods);
            const QString text = ShortCutToText(code);
            EXPECT_EQ(ParseShortCutValue(text, Player), code) << text.toStdString();
            EXPECT_EQ(ParseShortCutValue(text, Browser), code) << text.toStdString();
            EXPECT_EQ(KeySequenceToShortCut(ShortCutToKeySequence(code)), code) << vk;
        }
        if (ShortCutToText(vk) != QString::number(vk)) ++named;
    }
    EXPECT_EQ(named, 15 + 10 + 26 + 24);
    EXPECT_EQ(ShortCutToText(scShift | scCtrl | scAlt | 'X'), QStringLiteral("Shift+Ctrl+Alt+X"));
    EXPECT_EQ(ShortCutToText(0x08), QStringLiteral("BkSp"));
    // A zero code, or a modifier with no key, has no text.
    EXPECT_EQ(ShortCutToText(0), QString());
    EXPECT_EQ(ShortCutToText(scShift), QString());
    // Shift+Backtab is read as Shift+Tab (0x09). Meta has no code, so a sequence that uses it
    // gives 0.
    EXPECT_EQ(KeySequenceToShortCut(QKeySequence(Qt::SHIFT | Qt::Key_Backtab)), scShift | 0x09);
    EXPECT_EQ(KeySequenceToShortCut(QKeySequence(Qt::META | Qt::Key_A)), 0);
    EXPECT_EQ(ShortCutToKeySequence(scCtrl | 'S'), QKeySequence(Qt::CTRL | Qt::Key_S));
}

// Digits are removed from a gesture string and letters are kept. GestureToArrows maps upper-case
// U, D, R and L to arrows and leaves other characters, such as a lower-case "u", as they are.
TEST(Gestures, DiagonalsAndArrows) {
    EXPECT_EQ(GestureStripDiagonals(QStringLiteral("R1D3")), QStringLiteral("RD"));
    EXPECT_EQ(GestureStripDiagonals(QStringLiteral("79U9L1")), QStringLiteral("UL"));
    EXPECT_EQ(GestureToArrows(QStringLiteral("UDRLu")), QStringLiteral("↑↓→←u"));
}

namespace {

// The owner widget owns the action list, the actions and the manager through QObject parents, so
// destroying owner destroys them all. Each action's trigger appends its object name to triggered.
// The captions, with their "&X" accelerator, are expected verbatim in the saved [Caption] section.
class KeyConfig : public ::testing::TestWithParam<TKeyConfigEdition> {
protected:
    void SetUp() override {
        owner = std::make_unique<QWidget>();
        list = new TActionList(owner.get());
        for (const char* name : {"ActionA", "ActionB", "ActionC"}) {
            auto* a =
                new QAction(QString::fromLatin1(name) + QStringLiteral("の表示(&X)"), owner.get());
            a->setObjectName(QLatin1String(name));
            QObject::connect(a, &QAction::triggered, [this, a] { triggered << a->objectName(); });
            list->Add(a);
            actions.push_back(a);
        }
        mgr = new TActionListKeyConfigMgr(owner.get(), GetParam());
        mgr->SetActionList(list);
        mgr->SetIniFileName(dir.file(QStringLiteral("KeyConfig.ini")));
        mgr->Active = true;
    }
    // The raw-input reader is set through a free function, not on the manager. Clearing it after
    // each test stops one test's reader from serving the next.
    void TearDown() override { SetRawInputDataSource({}); }

    void WriteConfig(const QByteArray& text) { dir.write(QStringLiteral("KeyConfig.ini"), text); }
    // Window activation does not happen at once, so events are processed until the owner reports
    // it is active. App commands are handled only while it is.
    void Activate() {
        owner->show();
        owner->activateWindow();
        ASSERT_TRUE(ProcessEventsUntil([&] { return owner->isActiveWindow(); }));
    }

    TestTempDir dir;
    std::unique_ptr<QWidget> owner;
    TActionList* list = nullptr;
    TActionListKeyConfigMgr* mgr = nullptr;
    std::vector<QAction*> actions;
    QStringList triggered;
};

}  // namespace

// An empty value removes a shortcut and a known name sets one. Lines whose name differs in case,
// or names no action, are ignored. FindAction matches object names exactly.
TEST_P(KeyConfig, LoadSetsRemovesAndKeepsShortcuts) {
    actions[0]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    actions[1]->setShortcut(QKeySequence(Qt::Key_F1));
    actions[2]->setShortcut(QKeySequence(Qt::Key_F2));
    WriteConfig(
        "[KeyConfig]\n"
        "ActionA=\n"
        "ActionB=Ctrl+S\n"
        "actionc=Q\n"
        "Unknown=X\n");
    mgr->Loaded();
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence(Qt::Key_F2));  // name case differs: no line
    EXPECT_EQ(mgr->FindAction(QStringLiteral("actionb")), nullptr);
    EXPECT_EQ(mgr->FindAction(QStringLiteral("ActionB")), actions[1]);
}

// Conflicts are settled by action-list order, not file order. F5 stays on ActionA, and ActionB,
// which comes before ActionC in the list, gets Ctrl+S through "16467". ActionC is listed first in
// the file for the same key but ends up with none.
TEST_P(KeyConfig, ShortcutTakenTwiceStaysWithTheFirstAction) {
    actions[0]->setShortcut(QKeySequence(Qt::Key_F5));
    WriteConfig("[KeyConfig]\nActionC=Ctrl+S\nActionB=16467\nActionA=F5\n");
    mgr->LoadKeyConfig();
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_TRUE(actions[2]->shortcut().isEmpty());
}

// Reloading from a missing file keeps the current shortcuts and gesture table. An inactive
// manager's save reports success without creating the file.
TEST_P(KeyConfig, MissingFileOrInactiveChangesNothing) {
    WriteConfig("[KeyConfig]\nActionA=F3\n[Gesture]\nUD=ActionA\n");
    mgr->LoadKeyConfig();
    ASSERT_EQ(mgr->GestureCmdList.Count(), 1);
    QFile::remove(dir.file(QStringLiteral("KeyConfig.ini")));
    actions[0]->setShortcut(QKeySequence(Qt::Key_F9));
    mgr->LoadKeyConfig();
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(mgr->GestureCmdList.Count(), 1);

    mgr->Active = false;
    EXPECT_TRUE(mgr->SaveKeyConfig());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("KeyConfig.ini"))));
}

// Command-table keys are stored exactly as written, so "ud" matches and "UD" does not. Entries
// with an empty key, or with an action name that matches no object name exactly ("Nothing",
// "actiona"), are dropped, which leaves two gestures.
TEST_P(KeyConfig, CommandTablesKeepKeysExactlyAndDropUnknownActions) {
    WriteConfig(
        "[Gesture]\n"
        "ud=ActionA\n"
        "RD=ActionB\n"
        "LR=Nothing\n"
        "=ActionC\n"
        "UL=actiona\n"
        "[AppCommand]\n"
        "14=ActionC\n"
        "[InputCommand]\n"
        "66051=ActionB\n");
    mgr->LoadKeyConfig();
    ASSERT_EQ(mgr->GestureCmdList.Count(), 2);
    EXPECT_EQ(mgr->GestureCmdList.FindByCommand(QStringLiteral("UD")), nullptr);
    EXPECT_EQ(mgr->GestureCmdList.FindByCommand(QStringLiteral("ud"))->Action, actions[0]);
    actions[1]->setEnabled(false);
    // ExecuteCommand returns true for a known command even when its action is disabled, but the
    // triggered list shows the disabled action did not run.
    EXPECT_TRUE(mgr->GestureCmdList.ExecuteCommand(QStringLiteral("RD")));  // disabled counts
    EXPECT_FALSE(mgr->GestureCmdList.ExecuteCommand(QStringLiteral("LR")));
    EXPECT_TRUE(mgr->GestureCmdList.ExecuteCommand(QStringLiteral("ud")));
    EXPECT_EQ(triggered, QStringList{QStringLiteral("ActionA")});
    EXPECT_EQ(mgr->AppCmdList.Count(), 1);
    EXPECT_EQ(mgr->InputCmdList.Count(), 1);
}

// Saving writes a line for every action, empty when it has no shortcut, and the action's text
// under [Caption]. Command sections are kept, and KeyConfig names that match no action are
// dropped. Keypad 0 has no name, so it is saved as its number, 96. The Player file must also begin
// with a UTF-8 byte order mark.
TEST_P(KeyConfig, SaveWritesEveryActionWithCaptionAndKeepsCommandSections) {
    WriteConfig(
        "[Gesture]\n"
        "ud=ActionA\n"
        "[KeyConfig]\n"
        "Gone=F1\n"
        "[AppCommand]\n"
        "14=ActionC\n");
    actions[0]->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Tab));
    actions[2]->setShortcut(QKeySequence(Qt::Key_0 | Qt::KeypadModifier));
    QString error;
    ASSERT_TRUE(mgr->SaveKeyConfig(&error)) << error.toStdString();
    QByteArray text = dir.read(QStringLiteral("KeyConfig.ini"));
    if (GetParam() == Player) {
        ASSERT_TRUE(text.startsWith("\xEF\xBB\xBF"));
        text = text.mid(3);
    }
    // Line ends are normalized so that the same line checks apply to both editions' output.
    text.replace("\r\n", "\n");
    for (const char* line :
         {"ud=ActionA", "14=ActionC", "ActionA=Shift+Ctrl+Tab", "ActionB=\n", "ActionC=96",
          "[Caption]", "ActionA=ActionAの表示(&X)", "ActionC=ActionCの表示(&X)"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("Gone"));

    // What was saved loads back.
    for (QAction* a : actions)
        a->setShortcut(QKeySequence());
    // Every shortcut was cleared just before, so the values checked below can only come from the
    // saved file.
    mgr->LoadKeyConfig();
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Tab));
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence(Qt::Key_0 | Qt::KeypadModifier));
}

// A read-only file makes the save fail with a message and leaves the file's bytes unchanged.
TEST_P(KeyConfig, AReadOnlyFileIsAFailedSaveAndStays) {
    const QByteArray before = "[ActionList]\nActionA=F9\n";
    WriteConfig(before);
    const QString path = dir.file(QStringLiteral("KeyConfig.ini"));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther));
    actions[1]->setShortcut(QKeySequence(Qt::Key_F2));
    QString error;
    EXPECT_FALSE(mgr->SaveKeyConfig(&error));
    EXPECT_FALSE(error.isEmpty());
    // The system's reason; the program words what the user is told.
    if (GetParam() == Browser) {
        EXPECT_FALSE(error.contains(QStringLiteral("書き込めません"))) << error.toStdString();
    }
    EXPECT_EQ(dir.read(QStringLiteral("KeyConfig.ini")), before);
}

TEST_P(KeyConfig, AppCommandsRunOnlyWhileTheWindowIsActive) {
    WriteConfig("[AppCommand]\n14=ActionA\n1=ActionB\n");
    mgr->Loaded();
    Activate();
    // 0x800E runs command 14 once the high bits are stripped, while 0x8000 leaves 0, which has no
    // entry.
    EXPECT_TRUE(mgr->DoAppCommand(0x800E));  // device bits dropped
    EXPECT_FALSE(mgr->DoAppCommand(0x8000));
    EXPECT_FALSE(mgr->DoAppCommand(13));

    // A media play/pause key and a mouse back-button release sent to a child widget reach the
    // manager. They run ActionA (command 14) and ActionB (command 1).
    auto* child = new QWidget(owner.get());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_MediaTogglePlayPause, Qt::NoModifier);
    QApplication::sendEvent(child, &key);
    QMouseEvent back(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::BackButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(child, &back);
    EXPECT_EQ(triggered, (QStringList{QStringLiteral("ActionA"), QStringLiteral("ActionA"),
                                      QStringLiteral("ActionB")}));

    // Once another window is active, neither DoAppCommand nor the key event runs an action, so
    // triggered stays at three.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return other.isActiveWindow(); }));
    EXPECT_FALSE(mgr->DoAppCommand(14));
    QApplication::sendEvent(child, &key);
    EXPECT_EQ(triggered.size(), 3);
}

// OnAppCommand is called once per command, with handled starting false. An unbound key travels up
// from the grandchild and still asks the handler only once. A throw from the handler is caught and
// counts as not handled, so the bound action still runs.
TEST_P(KeyConfig, EventHandlerIsAskedOnceAndItsErrorsAreContained) {
    WriteConfig("[AppCommand]\n14=ActionA\n");
    mgr->Loaded();
    Activate();
    int asked = 0;
    mgr->OnAppCommand = [&](TActionListKeyConfigMgr* sender, int command, bool& handled) {
        EXPECT_EQ(sender, mgr);
        EXPECT_FALSE(handled);
        ++asked;
        if (command == 14) throw std::runtime_error("handler");
    };
    auto* child = new QWidget(new QWidget(owner.get()));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier);  // not bound: travels up
    QApplication::sendEvent(child, &key);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(mgr->DoAppCommand(14));  // the failed handler counts as not handled
    EXPECT_EQ(triggered.size(), 1);
    // No throwing action: Qt's signal code is built without exceptions, so
    // a slot that throws skips its clean-up (and leaks a guard of QAction).

    mgr->Active = false;
    EXPECT_FALSE(mgr->DoAppCommand(14));
    EXPECT_TRUE(mgr->Hooked());
}

// Each report in a HID record is read most significant byte first: 01 02 03 gives 0x010203
// (66051), and FF FF FF FF gives -1. All-zero reports are skipped. Each remaining value is offered
// to OnInput and is also looked up in [InputCommand].
TEST_P(KeyConfig, RawInputValuesLookUpTheInputTable) {
    WriteConfig("[InputCommand]\n66051=ActionB\n-1=ActionC\n");
    mgr->LoadKeyConfig();
    EXPECT_FALSE(mgr->DoRawInput(1));  // no reader: quietly unhandled

    SetRawInputDataSource(ServeRecord(HidRecord(3, 2, QByteArray("\x01\x02\x03\x00\x00\x00", 6))));
    QList<int> offered;
    mgr->OnInput = [&](TActionListKeyConfigMgr*, int value, bool&) { offered << value; };
    EXPECT_TRUE(mgr->DoRawInput(1));
    EXPECT_EQ(offered, QList<int>{66051});  // the zero report is skipped

    SetRawInputDataSource(
        ServeRecord(HidRecord(4, 2, QByteArray("\xFF\xFF\xFF\xFF\x01\x02\x03\x00", 8))));
    offered.clear();
    EXPECT_TRUE(mgr->DoRawInput(1));
    EXPECT_EQ(offered, (QList<int>{-1, 0x01020300}));  // still offered once handled
    EXPECT_EQ(triggered, (QStringList{QStringLiteral("ActionB"), QStringLiteral("ActionC")}));
}

// Names each instance after its edition, so a failure is reported under Player or Browser.
INSTANTIATE_TEST_SUITE_P(Editions, KeyConfig, ::testing::Values(Player, Browser),
                         [](const auto& info) {
                             return info.param == Player ? std::string("Player")
                                                         : std::string("Browser");
                         });
