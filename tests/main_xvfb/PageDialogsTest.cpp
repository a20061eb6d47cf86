// A page of the web view that asks in a loop (alert, confirm), on a real X
// server: the menu opens to a click as a user gives it (xdotool), and the
// window's close ends as usual.
#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "browser/ComCtrlsXP.h"
#include "browser/uzelkMain.h"
#include "tests/main_xvfb/ShownMain.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class PageDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "no xdotool";
        WriteRankIcons(dir);
        QDir().mkpath(dir.file(u"templates"_s));
        dir.write(u"templates/ie_header.html"_s,
                  "<html><body><p>asks</p><script>setTimeout(() => {"
                  " for (;;) { alert('loop'); confirm('again?'); } });</script>");
        dir.write(u"templates/ie_channel.html"_s, "<p><channelname/></p>");
        dir.write(u"templates/ie_footer.html"_s, "</body></html>");
        for (const QString& name : {u"notify.txt"_s, u"popup.txt"_s, u"clipboard.txt"_s})
            dir.write(u"templates/"_s + name, "<channelname/>");
        // Every box that shows is counted and closed, so that a box the page
        // raises again and again holds the test no longer than the program.
        QObject::connect(&boxes, &QTimer::timeout, [this] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                ++raised;
                box->close();
            }
        });
        boxes.start(20);
        TzelkMainOptions o;
        o.ProgramFile = dir.file(u"zelk2"_s);
        o.Launcher = &launcher;
        // A close that needs the watchdog does not end within the test.
        o.FinishIntervalMs = 3600000;
        ShowMain(main, std::move(o));
    }
    void TearDown() override {
        main.reset();
        boxes.stop();
    }

    QTimer boxes;
    int raised = 0;
    TestTempDir dir;
    FakeProcessLauncher launcher;
    std::unique_ptr<TzelkMain> main;
};

TEST_F(PageDialogsTest, AlertAndConfirmInALoopLeaveTheMenuAndTheCloseWorking) {
    main->Action(u"ActionTabYpLike"_s)->trigger();
    // The page has asked, and it was told where it holds nothing.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            const QString told = main->StatusPanels[2]->text();
            return raised > 0 || told.contains(u"loop"_s) || told.contains(u"again?"_s);
        },
        60000));
    EXPECT_EQ(raised, 0) << "a box opened";

    ClickOn(main->ToolBarMain->widgetForAction(main->MainMenu->actions().at(0)));
    QMenu* menu = main->MainMenu->actions().at(0)->menu();
    EXPECT_TRUE(ProcessEventsUntil([&] { return QApplication::activePopupWidget() == menu; }))
        << "the menu opens while the page asks";
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();

    main->close();
    EXPECT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }, 60000))
        << "the close ends without the watchdog";
    EXPECT_EQ(raised, 0) << "a box opened";
}

}  // namespace
