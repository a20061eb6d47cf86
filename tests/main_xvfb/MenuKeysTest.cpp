// The menu bar of the main window on a real X server with a window manager:
// key presses and clicks as a user gives them (xdotool), to the active window.
#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebViewTesting.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>

#include "browser/ComCtrlsXP.h"
#include "browser/uzelkListView.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkCommonService.h"
#include "tests/main_xvfb/ShownMain.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class MenuKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "no xdotool";
        WriteRankIcons(dir);
    }
    ~MenuKeysTest() override { main.reset(); }

    void Create() {
        TzelkMainOptions o;
        o.ProgramFile = dir.file(u"zelk2"_s);
        o.Launcher = &launcher;
        ShowMain(main, std::move(o));
        if (HasFatalFailure()) return;
        main->ListViewNow->setFocus();
        ASSERT_TRUE(ProcessEventsUntil([&] { return main->ListViewNow->hasFocus(); }));
    }
    // Keys as xdotool names them ("alt+f", "F10", "Escape"), one after another.
    static void Keys(const QStringList& keys) {
        ASSERT_EQ(
            QProcess::execute(u"xdotool"_s, QStringList{u"key"_s, u"--delay"_s, u"20"_s} + keys),
            0);
    }
    QMenu* Menu(int index) const { return main->MainMenu->actions().at(index)->menu(); }
    QWidget* Button(int index) const {
        return main->ToolBarMain->widgetForAction(main->MainMenu->actions().at(index));
    }
    // The popup that takes the keys now is menu (null: none is open).
    static bool Open(QMenu* menu) {
        return ProcessEventsUntil([&] { return QApplication::activePopupWidget() == menu; });
    }
    bool BarHot(int index) const {
        return ProcessEventsUntil([&] {
            return main->ToolBarMain->hasFocus() && main->ToolBarMain->HotIndex() == index &&
                   !QApplication::activePopupWidget();
        });
    }

    TestTempDir dir;
    FakeProcessLauncher launcher;
    std::unique_ptr<TzelkMain> main;
};

}  // namespace

TEST_F(MenuKeysTest, AltAndAMnemonicOpensThatMenuWithItsFirstItemActive) {
    Create();
    const struct {
        const char* keys;
        int menu;
    } cases[] = {{"alt+f", 0}, {"alt+v", 1}, {"alt+n", 2},
                 {"alt+t", 3}, {"alt+h", 4}, {"alt+shift+v", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Keys({QString::fromLatin1(c.keys)});
        ASSERT_TRUE(Open(Menu(c.menu)));
        QAction* first = nullptr;
        for (QAction* a : Menu(c.menu)->actions())
            if (!first && !a->isSeparator() && a->isVisible() && a->isEnabled()) first = a;
        EXPECT_EQ(Menu(c.menu)->activeAction(), first);
        EXPECT_TRUE(static_cast<QToolButton*>(Button(c.menu))->isDown());
        // Esc closes the menu and leaves its caption hot; a second one
        // gives the focus back to the list.
        Keys({u"Escape"_s});
        EXPECT_TRUE(BarHot(c.menu));
        Keys({u"Escape"_s});
        EXPECT_TRUE(ProcessEventsUntil([&] { return main->ListViewNow->hasFocus(); }));
        EXPECT_EQ(main->ToolBarMain->HotIndex(), -1);
    }
}

TEST_F(MenuKeysTest, F10OrAltAloneFocusesTheBarAndTheArrowsWalkItsMenus) {
    Create();
    bool cleared = false;
    QObject::connect(main->Action(u"ActionLVFindClear"_s), &QAction::triggered,
                     [&] { cleared = true; });
    for (const QString& enter : {u"F10"_s, u"alt"_s}) {
        SCOPED_TRACE(enter.toStdString());
        Keys({enter});
        ASSERT_TRUE(BarHot(0));
        Keys({u"Left"_s});
        EXPECT_TRUE(BarHot(4)) << "round from the first to the last";
        Keys({u"Right"_s, u"Right"_s});
        EXPECT_TRUE(BarHot(1));
        Keys({u"Down"_s});
        ASSERT_TRUE(Open(Menu(1)));
        // 表示's first item holds a submenu: Right opens it, and from an item
        // without one Right goes on to the next menu; Left comes back.
        Keys({u"Right"_s});
        QMenu* tabs = Menu(1)->actions().at(0)->menu();
        ASSERT_TRUE(Open(tabs));
        Keys({u"Right"_s});
        EXPECT_TRUE(Open(Menu(2)));
        Keys({u"Left"_s});
        EXPECT_TRUE(Open(Menu(1)));
        Keys({u"Left"_s});
        EXPECT_TRUE(Open(Menu(0)));
        // A letter opens the menu it underlines, as Alt and the letter do.
        Keys({u"Escape"_s, u"h"_s});
        EXPECT_TRUE(Open(Menu(4)));
        Keys({u"Escape"_s});
        EXPECT_TRUE(BarHot(4));
        Keys({enter});
        EXPECT_TRUE(ProcessEventsUntil([&] { return main->ListViewNow->hasFocus(); }));
        EXPECT_EQ(main->ToolBarMain->HotIndex(), -1);
    }
    EXPECT_FALSE(cleared) << "Esc on the bar is the bar's, not the list's";
    Keys({u"Escape"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return cleared; })) << "and the list's again after";
}

TEST_F(MenuKeysTest, AnItemChosenByKeyRunsAndTheFocusGoesBack) {
    Create();
    ASSERT_FALSE(main->Checked(u"ActionTabLog"_s));
    // 表示 > タブ > 放送終了.
    Keys({u"alt+v"_s, u"Right"_s});
    ASSERT_TRUE(Open(Menu(1)->actions().at(0)->menu()));
    Keys({u"2"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->Checked(u"ActionTabLog"_s); }));
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->ListViewLog->hasFocus(); }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(main->ToolBarMain->HotIndex(), -1);
}

TEST_F(MenuKeysTest, KeysBoundToActionsStayTheActions) {
    dir.write(u"KeyConfig.ini"_s, "[KeyConfig]\nActionTabLog=Alt+F\nActionTabNow=F10\n");
    Create();
    Keys({u"alt+f"_s});
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->Checked(u"ActionTabLog"_s); }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    Keys({u"F10"_s});
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->Checked(u"ActionTabNow"_s); }));
    EXPECT_FALSE(main->ToolBarMain->hasFocus());
    // The other letters and Alt alone still reach the bar.
    Keys({u"alt+v"_s});
    EXPECT_TRUE(Open(Menu(1)));
    Keys({u"Escape"_s, u"Escape"_s, u"alt"_s});
    EXPECT_TRUE(BarHot(0));
    Keys({u"alt"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return !main->ToolBarMain->hasFocus(); }));
}

TEST_F(MenuKeysTest, AClickedMenuWalksByArrowsAndAClickOnItsCaptionClosesIt) {
    Create();
    ClickOn(Button(0));
    ASSERT_TRUE(Open(Menu(0)));
    Keys({u"Right"_s});
    ASSERT_TRUE(Open(Menu(1)));
    ClickOn(Button(1));
    EXPECT_TRUE(ProcessEventsUntil([] { return !QApplication::activePopupWidget(); }));
    // Nothing opens it again behind the click: the window has the keys.
    Keys({u"ctrl+Tab"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->Checked(u"ActionTabLog"_s); }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ClickOn(Button(2));
    ASSERT_TRUE(Open(Menu(2)));
    EXPECT_FALSE(static_cast<QToolButton*>(Button(1))->isDown());
    Keys({u"Escape"_s, u"Escape"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->ListViewLog->hasFocus(); }));
}

TEST_F(MenuKeysTest, OnTheWebViewTabTheBarKeepsTheKeys) {
    Create();
    main->Action(u"ActionTabYpLike"_s)->trigger();
    // The page takes the keys of the tab once it has loaded.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return main->WebBrowserYPLike && ShowsOwnPage(*main->WebBrowserYPLike); },
        30000));
    Keys({u"F10"_s, u"Right"_s});
    EXPECT_TRUE(BarHot(1));
    Keys({u"Down"_s});
    EXPECT_TRUE(Open(Menu(1)));
    Keys({u"Escape"_s, u"Escape"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return !main->ToolBarMain->MenuActive(); }));
}

// The page hands a key it lets pass back to the window, as late as a busy page
// gets to it: the Alt of Alt+F coming back while ファイル is open is that same
// press, and its release leaves the menu open.
TEST_F(MenuKeysTest, OnTheWebViewTabAnAltThePageHandsBackLateIsNoAltAlone) {
    Create();
    // A page still laying itself out answers late; this one takes its time
    // over each key.
    main->Common().IeHeaderTemplate =
        u"<html><body><script>document.addEventListener('keydown', () => {"
        " const t = Date.now(); while (Date.now() - t < 400); })</script>"_s;
    main->Action(u"ActionTabYpLike"_s)->trigger();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return main->WebBrowserYPLike && ShowsOwnPage(*main->WebBrowserYPLike); },
        30000));
    struct AltSeen : QObject {
        int handedBack = 0;
        bool released = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            const bool key =
                event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
            if (key && watched->isWidgetType() &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
                if (event->type() == QEvent::KeyPress && !event->spontaneous()) ++handedBack;
                if (event->type() == QEvent::KeyRelease && event->spontaneous()) released = true;
            }
            return false;
        }
    } seen;
    qApp->installEventFilter(&seen);
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, {u"keydown"_s, u"alt"_s, u"keydown"_s, u"f"_s}), 0);
    EXPECT_TRUE(Open(Menu(0)));
    EXPECT_TRUE(ProcessEventsUntil([&] { return seen.handedBack > 0; }));
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, {u"keyup"_s, u"f"_s, u"keyup"_s, u"alt"_s}), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return seen.released; }));
    qApp->removeEventFilter(&seen);
    EXPECT_TRUE(Open(Menu(0)));
    Keys({u"Escape"_s, u"Escape"_s});
    EXPECT_TRUE(ProcessEventsUntil([&] { return !main->ToolBarMain->MenuActive(); }));
}
