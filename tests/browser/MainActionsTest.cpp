/*
 * Drives the main window through its named actions and menus. The process launcher, URL opener and
 * the error, message and input boxes are replaced by fakes that record each call, so tests can
 * check what was launched, shown or typed. The fixture writes rank icons and a templates folder
 * into a temp dir and builds the window with its startup timer stopped. Tests then add channels to
 * lists, show them in a list view, and trigger or query actions by object name. Covered areas are
 * menu layout, enabling rules, clipboard copy, log clearing, themes, exit, key configuration,
 * relay commands, bar bands and style fallbacks.
 */
#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <mutex>

#include "browser/ComCtrlsXP.h"
#include "browser/GikoCoolBar.h"
#include "browser/UxThemeRT.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkVersion.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/ProfileIniFile.h"
#include "platform/UrlOpener.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/RankIcons.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Each entry as the menu shows it: an action's name, "-", or a submenu's
// caption followed by its entries in brackets.
QStringList Entries(const QMenu* menu) {
    QStringList out;
    // Submenus recurse, so a nested menu becomes its caption followed by its children joined by
    // single spaces in brackets. For example, a submenu captioned X holding actions A and B gives
    // "X[A B]".
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << u"-"_s;
        } else if (a->menu()) {
            out << a->text() + u"["_s + Entries(a->menu()).join(u' ') + u"]"_s;
        } else {
            // Plain actions are named by object name and fall back to their text when unnamed.
            // Tool items and the placeholder entry therefore appear by caption.
            out << (a->objectName().isEmpty() ? a->text() : a->objectName());
        }
    }
    return out;
}

// The light-mode submenu is shared because the same list appears both in the list item popup and
// under the view menu. Its two separators split the eleven actions into groups of one, five and
// five.
const QString kLite =
    u"ActionMainVisualYpLikeLite0 - ActionMainVisualYpLikeLite1 ActionMainVisualYpLikeLite2 "
    "ActionMainVisualYpLikeLite3 ActionMainVisualYpLikeLite4 ActionMainVisualYpLikeLite5 - "
    "ActionMainVisualYpLikeLite6 ActionMainVisualYpLikeLite7 ActionMainVisualYpLikeLite8 "
    "ActionMainVisualYpLikeLite9 ActionMainVisualYpLikeLite10"_s;

// Each test gets a fresh window over its own temp folder. Fakes and the answer for the next input
// box are kept as members so tests can read and set them directly.
class MainActionsTest : public ::testing::Test {
protected:
    // Icons and the templates folder are written before Create, so the window is built over a
    // folder that already holds them.
    MainActionsTest() {
        WriteRankIcons(dir);
        QDir().mkpath(dir.file(u"templates"_s));
        Create();
    }
    // The window is reset first, while the launcher, opener and the lambdas capturing this that it
    // was given are still alive.
    ~MainActionsTest() override { main.reset(); }

    // A window over the program folder as it stands (again, for a second start).
    void Create() {
        // The old window is dropped before the new one is made, so two windows never exist at
        // once.
        main.reset();
        TzelkMainOptions o;
        o.ProgramFile = dir.file(u"zelk2"_s);
        o.Launcher = &launcher;
        o.Opener = &opener;
        // Errors and messages land in the same list, so tests check the text without telling the
        // two kinds apart.
        o.ShowError = [this](const QString& e) { messages << e; };
        o.ShowMessage = [this](const QString& e) { messages << e; };
        // The input box ignores its prompts and returns whatever the test stored in input. A
        // nullopt stands for a cancelled box.
        o.InputBox = [this](const QString&, const QString&, const QString&) { return input; };
        main = std::make_unique<TzelkMain>(std::move(o));
        // EXPECT rather than ASSERT, so a startup error is reported but the timer is still
        // stopped.
        EXPECT_EQ(main->StartupError(), QString());
        // Stopping the startup timer keeps its timeout from firing while tests process events.
        main->TimerInitialize.stop();
    }

    // Channels in the merged list, shown in the now list.
    TzelkChItem* AddChannel(const QString& name, TzelkChList* list = nullptr) {
        auto c = std::make_unique<TzelkChItem>();
        c->Name = name;
        // The hash is derived from the name, so "ended" gets "ended-id", which the bump test
        // expects as the id in the relay request.
        c->Hash = name + u"-id"_s;
        TzelkChItem* p = c.get();
        (list ? *list : main->Net().ChList).Add(std::move(c));
        return p;
    }
    // Fills the view from the list, then selects a row. Tests pass -1 as the row to leave nothing
    // selected.
    void Show(TzelkListView* view, const TzelkChList& list, int select = 0) {
        main->FillListView(*view, list);
        view->SelectRow(select);
    }
    // QAction::trigger does nothing on a disabled action. Tests that want to reach a handler's own
    // checks therefore enable the action first.
    void Run(const char16_t* action) { main->Action(QString::fromUtf16(action))->trigger(); }
    bool Enabled(const char16_t* action) {
        return main->Action(QString::fromUtf16(action))->isEnabled();
    }

    TestTempDir dir;
    FakeProcessLauncher launcher;
    FakeUrlOpener opener;
    QStringList messages;
    std::optional<QString> input;
    std::unique_ptr<TzelkMain> main;
};

}  // namespace

TEST_F(MainActionsTest, MenusHoldTheirItemsInOrder) {
    const struct {
        QMenu* menu;
        QString entries;
    } cases[] = {
        {main->PopupMenuListItem,
         u"ActionLVPlay - ActionLVOpenContact ActionLVOpenChat ActionLVOpenStatistics - "
         "ツール(&T)[なし] Admin[ActionLVAdminCmdStop ActionLVAdminCmdBump ActionLVViewRelayInfo] "
         "その他(&O)[ActionLVPlayDirect ActionLVClear ActionLVNotifyTest] 軽量モード(&L)["_s +
             kLite +
             u"] - ActionLVCopy ActionLVFindChannel ActionLVFindClear - 更新テキスト(&D)["
             "ActionLVChangeGenreAndDesc ActionLVChangePlaying ActionLVChangeComment]"_s},
        {main->PopupMenuTrayIcon,
         u"ActionMainRefresh 更新モード(&M)[ActionMainModeManual ActionMainModeAuto] "
         "ActionMainNotifyAbort - 終了(&X)[ActionFileExit ActionFileExitAll]"_s},
        {main->PopupMenuMode, u"ActionMainModeManual ActionMainModeAuto"_s},
        {main->PopupMenuCoolBar,
         u"ActionCoolFixed - zelk[ActionMainRefresh 更新モード(&M)[ActionMainModeManual "
         "ActionMainModeAuto] ActionMainNotifyAbort - 一時表示切替[ActionSysVChangeToolBar "
         "ActionSysVChangeStatusBar] - 終了(&X)[ActionFileExit ActionFileExitAll]]"_s},
        {main->PopupMenuChevron, QString()},
    };
    // The menu's object name is streamed so a failure says which menu differed.
    for (const auto& c : cases)
        EXPECT_EQ(Entries(c.menu).join(u' '), c.entries) << c.menu->objectName().toStdString();
    // The status bar popup opens with copy and a separator, and ends with the same entry as the
    // cool bar popup: the zelk submenu.
    EXPECT_EQ(Entries(main->PopupMenuStatusBar).mid(0, 2),
              (QStringList{u"ActionStatusCopy"_s, u"-"_s}));
    EXPECT_EQ(Entries(main->PopupMenuStatusBar).last(), Entries(main->PopupMenuCoolBar).last());
    // The system menu's entries, joined, read exactly as that zelk submenu entry.
    EXPECT_EQ(Entries(main->PopupMenuSysMenu).join(u' '), Entries(main->PopupMenuCoolBar).last());

    // Top-level captions carry two leading spaces while visual styles are active; the test without
    // the styles library shows them trimmed.
    const QStringList top = Entries(main->MainMenu);
    ASSERT_EQ(top.size(), 5);
    EXPECT_EQ(top[0],
              u"  ファイル(&F)[ActionFilePutTaskTray - ActionFileCanDMS - ActionFileExit "
              "ActionFileExitAll]"_s);
    EXPECT_EQ(top[1],
              u"  表示(&V)[タブ(&T)[ActionTabNext ActionTabBack - ActionTabNow ActionTabLog "
              "ActionTabYpLike] リストビュー(&L)[ActionMainVisualEnableEnsureVisible "
              "ActionMainVisualFixedColumn] YP風表示(&Y)[ActionMainVisualYpLikeRestorePos - "
              "軽量モード(&L)["_s +
                  kLite +
                  u"] ナビゲート(&N)[ActionMainVisualYpLikeModeFromStream "
                  "ActionMainVisualYpLikeModeFromTempFile]] - ActionMainVisualStatusBar - "
                  "ActionMainVisualShowContextMenu ActionMainVisualChangeTheme]"_s);
    EXPECT_EQ(top[2],
              u"  通知(&N)[ActionMainNotifyChannel ActionMainNotifyRefresh "
              "ActionMainNotifyError - ActionMainNotifyAbort]"_s);
    EXPECT_EQ(top[3], u"  ツール(&T)[なし]"_s);
    EXPECT_EQ(top[4],
              u"  ヘルプ(&H)[ActionMainHelpStartPeerCast ActionMainHelpExitPeerCast - "
              "ActionMainHelpKeyConfigSave ActionMainHelpKeyConfigLoad - "
              "ActionMainHelpInitTemplate ActionMainHelpInitDMS - ActionMainHelpDebugMode - "
              "ActionMainHelpVersion]"_s);
    // The menu bar shows the five, the other bars their buttons.
    EXPECT_EQ(main->ToolBarMain->actions(), main->MainMenu->actions());
    QStringList buttons;
    // Buttons are identified by the object names of the widgets each bar made for its actions, in
    // bar order: tab bar first, then tool bar.
    for (QToolBar* bar :
         {static_cast<QToolBar*>(main->ToolBarTab), static_cast<QToolBar*>(main->ToolBarTool)})
        for (QAction* a : bar->actions())
            buttons << bar->widgetForAction(a)->objectName();
    EXPECT_EQ(buttons, (QStringList{u"ToolButtonNow"_s, u"ToolButtonLog"_s, u"ToolButtonYpLike"_s,
                                    u"ToolButton5"_s, u"ToolButton6"_s, u"ToolButton7"_s,
                                    u"ToolButton1"_s, u"ToolButton8"_s}));
}

TEST_F(MainActionsTest, ToolItemsRunTheirOwnLine) {
    // With no tools configured, the only entry is a placeholder, and triggering it launches
    // nothing.
    QAction* none = main->mnuMainTool->actions().value(0);
    ASSERT_TRUE(none);
    none->trigger();
    EXPECT_TRUE(launcher.launches.empty());

    // Each entry is caption=program arguments. Both captions are equal, so the items are told
    // apart only by position. BuildToolMenus rebuilds the main and list-view tool menus from this
    // list.
    main->Setting().Tools = {u"&Same=/bin/first <channelname/>"_s, u"&Same=/bin/second"_s};
    main->BuildToolMenus();
    ASSERT_EQ(main->mnuLVTool->actions().size(), 2);
    EXPECT_EQ(main->mnuMainTool->actions()[0]->text(), u"&Same"_s);
    // No channel selected: an empty channel.
    main->mnuMainTool->actions()[0]->trigger();
    AddChannel(u"ch"_s);
    Show(main->ListViewNow, main->Net().ChList);
    main->mnuLVTool->actions()[1]->trigger();
    main->mnuLVTool->actions()[0]->trigger();
    // Three launches are recorded: first tool from the main menu without a channel, then the
    // second and the first tool from the list menu with ch selected.
    ASSERT_EQ(launcher.launches.size(), 3u);
    EXPECT_EQ(launcher.launches[0].program, u"/bin/first"_s);
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{});  // the bare empty tag adds none
    EXPECT_EQ(launcher.launches[1].program, u"/bin/second"_s);
    // With ch selected, the tag becomes the single argument "ch".
    EXPECT_EQ(launcher.launches[2].arguments, QStringList{u"ch"_s});

    // The chevron of a narrow menu bar lists the tools menu with the same items.
    main->resize(120, 300);
    main->show();
    QApplication::processEvents();
    main->ChevronMenu(main->ToolBarMain);
    const QStringList chevron = Entries(main->PopupMenuChevron);
    ASSERT_FALSE(chevron.isEmpty());
    QMenu* tools = nullptr;
    for (QAction* a : main->PopupMenuChevron->actions())
        if (a->text() == u"ツール(&T)"_s) tools = a->menu();
    ASSERT_TRUE(tools);
    // The chevron's tools submenu reuses the main tools menu's action objects, so triggering its
    // second item launches the second tool.
    EXPECT_EQ(tools->actions(), main->mnuMainTool->actions());
    tools->actions()[1]->trigger();
    EXPECT_EQ(launcher.launches.back().program, u"/bin/second"_s);
}

TEST_F(MainActionsTest, ChannelMenuEnabling) {
    main->Setting().LocalChInfo = true;
    TzelkChItem* full = AddChannel(u"full"_s);
    full->StreamURL = u"http://s/"_s;
    full->ContactURL = u"http://c/"_s;
    full->LocalStatus = u"RECEIVE"_s;
    AddChannel(u"bare"_s);
    Show(main->ListViewNow, main->Net().ChList);
    // Expected flags below follow this order: play, contact, chat, copy, bump, clear.
    const char16_t* const watched[] = {u"ActionLVPlay",         u"ActionLVOpenContact",
                                       u"ActionLVOpenChat",     u"ActionLVCopy",
                                       u"ActionLVAdminCmdBump", u"ActionLVClear"};
    const struct {
        const char* what;
        int row;
        bool localChInfo;
        bool refreshing;
        std::vector<bool> enabled;
    } cases[] = {
        {"relayed channel", 0, true, false, {true, true, false, true, true, false}},
        {"no selection", -1, true, false, {false, false, false, false, false, false}},
        {"empty URLs, no status", 1, true, false, {false, false, false, true, false, false}},
        {"status read off", 0, false, false, {true, true, false, true, false, false}},
        {"refreshing", 0, true, true, {true, true, false, true, false, false}},
    };
    for (const auto& c : cases) {
        main->ListViewNow->SelectRow(c.row);
        main->Setting().LocalChInfo = c.localChInfo;
        main->Common().Refreshing = c.refreshing;
        // The popup handler recomputes enabling from the selection, the current tab and the
        // settings. It is called after each change, as the real popup would be before showing.
        main->PopupMenuListItemPopup();
        std::vector<bool> got;
        for (const char16_t* name : watched)
            got.push_back(Enabled(name));
        EXPECT_EQ(got, c.enabled) << c.what;
        // The light-mode entry stays hidden on the now tab in every case.
        EXPECT_FALSE(main->Action(u"ActionLVYpLikeLite"_s)->isVisible()) << c.what;
    }
    main->Common().Refreshing = false;
    // The log tab allows clearing; the web-view tab shows the light mode.
    Run(u"ActionTabLog");
    main->PopupMenuListItemPopup();
    EXPECT_TRUE(Enabled(u"ActionLVClear"));
    Run(u"ActionTabYpLike");
    main->PopupMenuListItemPopup();
    EXPECT_FALSE(Enabled(u"ActionLVClear"));
    EXPECT_TRUE(main->Action(u"ActionLVYpLikeLite"_s)->isVisible());
    EXPECT_TRUE(main->Action(u"ActionLVYpLikeLite"_s)->isEnabled());
}

TEST_F(MainActionsTest, ChangedTextCaptionsDecodeBothTextsAndKeepTheirAmpersands) {
    TzelkChItem* c = AddChannel(u"c"_s);
    c->Rank = rkChange;
    // PrevComment holds an entity and Comment a raw ampersand. Both are decoded, and each & is
    // then doubled so the caption shows it instead of a mnemonic, giving "a&&b -> c&&d".
    c->PrevComment = u"a&amp;b"_s;
    c->Comment = u"c&d"_s;
    // Playing is unchanged, so its caption stays empty; genre and description are unchanged too.
    c->PrevPlaying = c->Playing = u"same"_s;
    Show(main->ListViewNow, main->Net().ChList);
    main->PopupMenuListItemPopup();
    EXPECT_TRUE(Enabled(u"ActionLVChange"));
    EXPECT_EQ(main->Action(u"ActionLVChangeComment"_s)->text(), u"a&&b -> c&&d"_s);
    EXPECT_EQ(main->Action(u"ActionLVChangePlaying"_s)->text(), QString());
    EXPECT_EQ(main->Action(u"ActionLVChangeGenreAndDesc"_s)->text(), QString());
    // Once the rank is back to none, the change entry is disabled, but the comment caption keeps
    // its earlier text.
    c->Rank = rkNone;
    main->PopupMenuListItemPopup();
    EXPECT_FALSE(Enabled(u"ActionLVChange"));
    EXPECT_EQ(main->Action(u"ActionLVChangeComment"_s)->text(), u"a&&b -> c&&d"_s);
}

TEST_F(MainActionsTest, CopyDropsBlankLinesAndTrailingBlanks) {
    TzelkChItem* c = AddChannel(u"A&amp;B"_s);
    c->Comment = u"  "_s;
    // Traced: "A&amp;B  " decodes to "A&B" with trailing blanks cut, the blank line and the
    // all-blank comment line are dropped, "end " loses its blank, and the empty tail goes. The
    // clipboard gets "A&B\r\nend".
    main->Common().ClipboardTemplate = u"<channelname/>  \r\n   \r\n<comment/>\r\nend \r\n\r\n"_s;
    Show(main->ListViewNow, main->Net().ChList);
    main->PopupMenuListItemPopup();
    Run(u"ActionLVCopy");
    EXPECT_EQ(QApplication::clipboard()->text(), u"A&B\r\nend"_s);
}

TEST_F(MainActionsTest, TheLogClearsOnlyOnItsTab) {
    // One channel sits in the network log and another in a YP entry's own log; the view shows only
    // the network log.
    AddChannel(u"gone"_s, &main->Net().ChListLog);
    auto yp = std::make_unique<TzelkYpItem>();
    AddChannel(u"gone"_s, &yp->ChListLog);
    TzelkYpItem* ypp = yp.get();
    main->Setting().YpList.Add(std::move(yp));
    Show(main->ListViewLog, main->Net().ChListLog);
    // On the now and web-view tabs, clear is forced on so trigger reaches the handler. The log row
    // still stays, so the handler checks the tab itself.
    for (const char16_t* tab : {u"ActionTabNow", u"ActionTabYpLike"}) {
        Run(tab);
        main->Action(u"ActionLVClear"_s)->setEnabled(true);
        Run(u"ActionLVClear");
        EXPECT_EQ(main->ListViewLog->Model().rowCount(), 1);
    }
    Run(u"ActionTabLog");
    // On the log tab, a clear during a refresh is also refused.
    main->Common().Refreshing = true;
    Run(u"ActionLVClear");
    EXPECT_EQ(main->ListViewLog->Model().rowCount(), 1);
    main->Common().Refreshing = false;
    Run(u"ActionLVClear");
    // A clear empties the view, the network log and each YP entry's log.
    EXPECT_EQ(main->ListViewLog->Model().rowCount(), 0);
    EXPECT_EQ(main->Net().ChListLog.GetCount(), 0);
    EXPECT_EQ(ypp->ChListLog.GetCount(), 0);
}

TEST_F(MainActionsTest, ThemeChanges) {
    QDir().mkpath(dir.file(u"templates/dark"_s));
    QDir().mkpath(dir.file(u"templates/a&b"_s));
    QDir().mkpath(dir.file(u"x"_s));
    // A not-found message is the templates path, then the typed text, then a slash and the fixed
    // text. Typing missing gives templates/missing/ followed by 見つかりません.
    const QString templates = dir.file(u"templates/"_s);
    const struct {
        std::optional<QString> typed;
        QString theme;
        QString message;  // empty: none
    } cases[] = {
        {u"dark"_s, u"dark"_s, {}},
        {std::nullopt, u"dark"_s, {}},  // Cancel keeps it and loads it again
        {u""_s, u""_s, {}},
        {u"missing"_s, u""_s, templates + u"missing/が見つかりません"_s},
        {u"../x"_s, u""_s, templates + u"../x/が見つかりません"_s},
        {u"a&b"_s, u"a&b"_s, {}},
    };
    for (const auto& c : cases) {
        messages.clear();
        input = c.typed;
        Run(u"ActionMainVisualChangeTheme");
        EXPECT_EQ(main->Common().Theme, c.theme) << c.typed.value_or(u"(cancel)"_s).toStdString();
        if (c.message.isEmpty())
            EXPECT_TRUE(messages.filter(u"見つかりません"_s).isEmpty())
                << messages.join(u'|').toStdString();
        else
            EXPECT_TRUE(messages.contains(c.message)) << messages.join(u'|').toStdString();
    }
    // The caption shows the current theme in brackets with & doubled.
    EXPECT_EQ(main->Action(u"ActionMainVisualChangeTheme"_s)->text(), u"テーマ変更[a&&b](&M)"_s);
    EXPECT_FALSE(ThemeNameUsable(u"."_s));
    EXPECT_FALSE(ThemeNameUsable(u"a\\b"_s));
}

TEST_F(MainActionsTest, ExitAllStopsTheRelayThenCloses) {
    // The replace removes the "relay/" prefix, so the script is written at the top of the temp
    // dir.
    const QString relay = dir.write(u"relay/peercast"_s.replace(u"relay/"_s, QString()), "#!");
    main->Setting().PeerCast = relay;
    main->show();
    // Exit-all launches the relay program by absolute path with -kill, and the window closes once
    // events run.
    Run(u"ActionFileExitAll");
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, relay);
    EXPECT_TRUE(QFileInfo(launcher.launches[0].program).isAbsolute());
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{u"-kill"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }));
}

TEST_F(MainActionsTest, KeyConfigBindsKeysOnTheWindowAndItsActionsSaveAndLoadIt) {
    // F8 goes to the version action. The empty value clears the find action's default key. The
    // Gesture section must survive a save untouched.
    dir.write(u"KeyConfig.ini"_s,
              "[KeyConfig]\nActionMainHelpVersion=F8\nActionLVFindChannel=\n"
              "[Gesture]\nUD=ActionTabLog\n");
    // Create again so the new window reads this file at startup.
    Create();
    main->show();
    // Keys as the user presses them: to the focus of the active window.
    const auto activate = [this] {
        main->activateWindow();
        return ProcessEventsUntil([&] { return QApplication::activeWindow() == main.get(); }, 5000);
    };
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to the focus widget as a real key press would, falling back to the window when
        // nothing has focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main.get();
        QTest::keyClick(target, key, modifiers);
    };
    ASSERT_TRUE(activate());
    bool aboutShown = false;
    // The check and reject are queued on a zero timer, so they run from the event loop once the
    // About box is up and let the key press return.
    QTimer::singleShot(0, [&] {
        aboutShown = zelkVersion && zelkVersion->isVisible();
        if (zelkVersion) zelkVersion->reject();
    });
    press(Qt::Key_F8);
    EXPECT_TRUE(aboutShown) << "F8 from the file opens the About box";
    EXPECT_TRUE(main->Action(u"ActionLVFindChannel"_s)->shortcut().isEmpty())
        << "an empty value removes the design's Ctrl+F";

    Run(u"ActionMainHelpKeyConfigSave");
    {
        TProfileIniFile ini(dir.file(u"KeyConfig.ini"_s));
        // Every direct child action gets a KeyConfig line and a Caption line holding its text.
        for (QAction* a : main->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString name = a->objectName();
            EXPECT_TRUE(ini.KeyExists(u"KeyConfig"_s, name)) << name.toStdString();
            EXPECT_EQ(ini.ReadString(u"Caption"_s, name, u"?"_s), a->text()) << name.toStdString();
        }
        EXPECT_EQ(ini.ReadString(u"KeyConfig"_s, u"ActionMainHelpVersion"_s, {}), u"F8"_s);
        // An action with a default key and no line in the file is saved with that key.
        EXPECT_EQ(ini.ReadString(u"KeyConfig"_s, u"ActionFilePutTaskTray"_s, {}), u"F9"_s);
        // The emptied key is saved as an empty value, not dropped, so a default "?" is not
        // returned.
        EXPECT_EQ(ini.ReadString(u"KeyConfig"_s, u"ActionLVFindChannel"_s, u"?"_s), QString());
        EXPECT_EQ(ini.ReadString(u"Gesture"_s, u"UD"_s, {}), u"ActionTabLog"_s);
    }
    // A file that cannot be written is told by its name, in a box.
    const QString keyConfig = dir.file(u"KeyConfig.ini"_s);
    // Read-only permissions make the save fail. The only message is the path followed by the fixed
    // text.
    ASSERT_TRUE(QFile::setPermissions(keyConfig, QFile::ReadOwner | QFile::ReadOther));
    messages.clear();
    Run(u"ActionMainHelpKeyConfigSave");
    EXPECT_EQ(messages, QStringList{keyConfig + u" に書き込めません"_s});
    // Owner write is restored so the next write and the temp dir cleanup succeed.
    ASSERT_TRUE(QFile::setPermissions(keyConfig, QFile::ReadOwner | QFile::WriteOwner));

    // The rewritten file holds a single line, so loading it checks both a new binding and a key
    // left alone.
    dir.write(u"KeyConfig.ini"_s, "[KeyConfig]\nActionTabLog=Ctrl+L\n");
    Run(u"ActionMainHelpKeyConfigLoad");
    ASSERT_TRUE(activate());
    press(Qt::Key_L, Qt::ControlModifier);
    // Ctrl+L now switches to the log tab, which shows the load rebound the key.
    EXPECT_TRUE(main->Checked(u"ActionTabLog"_s)) << "a load after editing takes effect";
    EXPECT_EQ(main->Action(u"ActionMainHelpVersion"_s)->shortcut(), QKeySequence(Qt::Key_F8))
        << "an action without a line keeps its key";
}

TEST_F(MainActionsTest, AnExitDuringADialogClosesTheProgramOnceTheDialogHasClosed) {
    // Each action opens a dialog. A zero timer queued before it runs inside that dialog, records
    // that a modal widget is up and triggers tray exit from there.
    for (const char16_t* action : {u"ActionMainConfig", u"ActionMainFavorite",
                                   u"ActionLVFindChannel", u"ActionMainHelpVersion"}) {
        const std::string name = QString::fromUtf16(action).toStdString();
        // A fresh window is built per action, since the previous one has closed.
        Create();
        TzelkFind find(main->Common(), nullptr, dir.file(u"find.txt"_s));
        zelkFind = &find;
        // The guard is declared after find, so the global pointer is cleared before find is
        // destroyed at the end of each pass.
        const auto forget = qScopeGuard([] { zelkFind = nullptr; });
        main->show();
        bool shown = false;
        QTimer::singleShot(0, [&] {
            shown = QApplication::activeModalWidget() != nullptr;
            Run(u"ActionTrayExit");
        });
        Run(action);
        EXPECT_TRUE(shown) << name;
        EXPECT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }, 5000)) << name;
    }
}

TEST_F(MainActionsTest, BumpFromTheLogListReachesTheRelay) {
    LoopbackServer relay;
    std::mutex mutex;
    std::vector<std::string> targets;
    // Handlers run on the server's threads, so each request target is recorded under the mutex
    // that the test locks again before reading.
    relay.Http().Get("/admin", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        targets.push_back(req.target);
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(relay.Start());
    main->Setting().LocalChInfo = true;
    // The bump goes to the same /admin path with cmd=bump and the channel hash as id.
    main->Setting().LocalChInfoAddr = relay.Url(u"/admin?cmd=viewxml"_s);
    TzelkChItem* c = AddChannel(u"ended"_s, &main->Net().ChListLog);
    c->LocalStatus = u"RECEIVE"_s;
    Show(main->ListViewLog, main->Net().ChListLog);
    Run(u"ActionTabLog");
    main->PopupMenuListItemPopup();
    ASSERT_TRUE(Enabled(u"ActionLVAdminCmdBump"));
    Run(u"ActionLVAdminCmdBump");
    // The first cell changes at once, and bump stays off until the request completes and
    // re-enables it.
    EXPECT_EQ(main->ListViewLog->Model().Cell(0, 0), u"7"_s);
    EXPECT_FALSE(Enabled(u"ActionLVAdminCmdBump"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Enabled(u"ActionLVAdminCmdBump"); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(targets, std::vector<std::string>{"/admin?cmd=bump&id=ended-id"});
}

TEST_F(MainActionsTest, BandsFixedSavedAndRestored) {
    main->resize(800, 500);
    main->show();
    QApplication::processEvents();
    main->ApplyBandStyles();
    const BandLayout& layout = main->MainCoolBar->Layout();
    EXPECT_TRUE(layout.At(0).HasGripper());
    // Fixing the bands removes the gripper from each of the first three.
    main->Action(u"ActionCoolFixed"_s)->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(layout.At(i).HasGripper()) << i;

    // SaveBands records the current layout into FBands; band 1 starts a new row.
    main->SaveBands();
    EXPECT_EQ(main->FBands[1].ID, 1);
    EXPECT_TRUE(main->FBands[1].Break);
    // The entries are ID, width and break, in order 2, 0, 1. After RestoreBands, position 0 holds
    // band 2, and position 1 is 200 wide and breaks.
    main->FBands = {{{2, 300, false}, {0, 200, true}, {1, 150, false}}};
    main->RestoreBands();
    EXPECT_EQ(layout.At(0).ID, 2);
    EXPECT_EQ(layout.At(1).Width, 200);
    EXPECT_TRUE(layout.At(1).Break());

    // The tool bar's chevron lists the refresh button as a submenu.
    QWidget* clip = main->ToolBarTool->parentWidget();
    // Shrinking the tool bar's parent to 10 pixels hides its buttons. The chevron then lists the
    // refresh button as a submenu of refresh and the two modes.
    clip->resize(10, clip->height());
    main->ChevronMenu(main->ToolBarTool);
    const QStringList items = Entries(main->PopupMenuChevron);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items[0], u"更新(&R)[ActionMainRefresh - ActionMainModeManual ActionMainModeAuto]"_s);
}

TEST_F(MainActionsTest, TheNotificationTestSkipsWhatTheFavouritesNowHideOrSilence) {
    const struct {
        bool hide;
        bool silence;
        int queued;
    } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}};
    main->Common().NotifyTemplate = u"<channelname/>"_s;
    for (const auto& c : cases) {
        main->Setting().FavoriteList.Clear();
        main->NotifyMgr().Queue.Clear();
        // A rule added since the channel was listed: the list still shows it.
        TzelkChItem* listed = AddChannel(u"quiet"_s);
        Show(main->ListViewNow, main->Net().ChList);
        auto rule = std::make_unique<TzelkFavoriteItem>();
        rule->Enabled = true;
        rule->Channel = true;
        rule->Word = u"quiet"_s;
        rule->ListDisable = c.hide;
        rule->NotNotify = c.silence;
        main->Setting().FavoriteList.Add(std::move(rule));
        main->PopupMenuListItemPopup();
        // The notification test works from the listed channel, so it stays enabled even when the
        // new rule hides it.
        ASSERT_TRUE(Enabled(u"ActionLVNotifyTest"));
        Run(u"ActionLVNotifyTest");
        EXPECT_EQ(main->NotifyMgr().GetQueueCount(), c.queued) << c.hide << c.silence;
        // Only the copy was matched.
        EXPECT_FALSE(listed->ListDisable || listed->NotNotify || listed->Favorite);
        main->ListViewNow->Model().Clear();  // it shows the channels about to go
        main->Net().ChList.Clear();
    }
}

TEST_F(MainActionsTest, ThemedBarsAreTransparentAndKeepTheMenuCaptionsPadded) {
    // Needs visual styles. With them, all three bars are transparent and the captions keep their
    // leading spaces.
    ASSERT_TRUE(VisualStylesActive());
    main->show();
    QApplication::processEvents();
    for (TXPToolBar* bar :
         {static_cast<TXPToolBar*>(main->ToolBarMain), main->ToolBarTab, main->ToolBarTool})
        EXPECT_TRUE(bar->Transparent()) << bar->objectName().toStdString();
    EXPECT_EQ(main->ToolBarMain->actions().value(0)->text(), u"  ファイル(&F)"_s);
}

TEST_F(MainActionsTest, WithoutTheStylesLibraryTheBarsAreOpaqueAndTheCaptionsTrimmed) {
    // Unloads the styles library for this test. The scope guard reloads it when the test body
    // ends, so later tests see it again.
    FreeUxThemeRT();
    const auto restore = qScopeGuard([] { InitUxThemeRT(); });
    main->show();
    QApplication::processEvents();
    for (TXPToolBar* bar :
         {static_cast<TXPToolBar*>(main->ToolBarMain), main->ToolBarTab, main->ToolBarTool})
        EXPECT_FALSE(bar->Transparent()) << bar->objectName().toStdString();
    QStringList captions;
    for (QAction* top : main->ToolBarMain->actions())
        captions << top->text();
    // Without the styles library, the five captions lose their leading spaces.
    EXPECT_EQ(captions, (QStringList{u"ファイル(&F)"_s, u"表示(&V)"_s, u"通知(&N)"_s,
                                     u"ツール(&T)"_s, u"ヘルプ(&H)"_s}));
}
