// A close asked for while boxes of the main window are on screen, by the
// user (the tray's exit) or with nobody there (a signal, the session's end):
// every box goes, then the program closes, once; and what a close with
// nobody there could not write is not told in a box.
#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>

#include "browser/uzelkConfig.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkMain.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkConfig.h"
#include "platform/DebugLog.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/RankIcons.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QList<QWidget*> ModalBoxesOnScreen() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal()) out << w;
    return out;
}

// A window with the boxes it shows itself: no stand-ins for them.
class MainClosingBoxesTest : public ::testing::Test {
public:
    MainClosingBoxesTest() {
        WriteRankIcons(dir);
        QDir().mkpath(dir.file(u"templates"_s));
        for (const QString& name : {u"notify.txt"_s, u"popup.txt"_s, u"clipboard.txt"_s,
                                    u"ie_header.html"_s, u"ie_channel.html"_s, u"ie_footer.html"_s})
            dir.write(u"templates/"_s + name, "<channelname/>");
        Create();
    }
    ~MainClosingBoxesTest() override { main.reset(); }

    // A new window over the folder as it is now.
    void Create(int finishMs = 10000) {
        main.reset();
        TzelkMainOptions o;
        o.ProgramFile = dir.file(u"zelk2"_s);
        o.Launcher = &launcher;
        o.Opener = &opener;
        o.FinishIntervalMs = finishMs;
        main = std::make_unique<TzelkMain>(std::move(o));
        EXPECT_EQ(main->StartupError(), QString());
        main->TimerInitialize.stop();
    }

    // then runs on the boxes' own event loop once count boxes are on screen.
    void WhenBoxesShow(int count, std::function<void()> then) {
        auto* poll = new QTimer(main.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, count, then] {
            if (ModalBoxesOnScreen().size() < count) return;
            poll->stop();
            poll->deleteLater();
            then();
        });
        poll->start();
    }
    void Run(const char16_t* action) { main->Action(QString::fromUtf16(action))->trigger(); }

    TestTempDir dir;
    FakeProcessLauncher launcher;
    FakeUrlOpener opener;
    std::unique_ptr<TzelkMain> main;
};

enum class Origin { User, Unattended };

struct BoxCase {
    const char* name;
    int boxes;  // on screen when the close comes
    std::function<void(MainClosingBoxesTest&)> open;  // returns once the boxes have gone
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

class BoxesTest : public MainClosingBoxesTest,
                  public ::testing::WithParamInterface<std::tuple<BoxCase, Origin>> {};

const BoxCase kBoxes[] = {
    {"ErrorBox", 1,
     [](MainClosingBoxesTest& t) {
         QFile::remove(t.dir.file(u"templates/popup.txt"_s));
         t.main->Action(u"ActionMainHelpInitTemplate"_s)->trigger();
     }},
    {"InformationBox", 1,
     [](MainClosingBoxesTest& t) { t.main->Action(u"ActionMainHelpInitDMS"_s)->trigger(); }},
    {"ThemeInputBox", 1,
     [](MainClosingBoxesTest& t) {
         t.main->Action(u"ActionMainVisualChangeTheme"_s)->trigger();
     }},
    {"ToolCommandInputBox", 1,
     [](MainClosingBoxesTest& t) {
         t.main->Setting().Tools = {u"&Ask=/bin/tool <inputbox/>"_s};
         t.main->BuildToolMenus();
         t.main->mnuMainTool->actions().at(0)->trigger();
     }},
    // Opened by someone else over the settings dialog: both go.
    {"BoxOverTheSettingsDialog", 2,
     [](MainClosingBoxesTest& t) {
         QTimer::singleShot(0, [] {
             QMessageBox::warning(QApplication::activeModalWidget(), u"x"_s, u"over"_s);
         });
         t.main->Action(u"ActionMainConfig"_s)->trigger();
     }},
};

TEST_P(BoxesTest, TheBoxesCloseThenTheProgramClosesOnce) {
    const auto& [box, origin] = GetParam();
    main->show();
    int shown = 0;
    WhenBoxesShow(box.boxes, [&] {
        shown = ModalBoxesOnScreen().size();
        if (origin == Origin::User)
            main->Action(u"ActionTrayExit"_s)->trigger();
        else
            main->CloseUnattended();
    });
    box.open(*this);
    EXPECT_EQ(shown, box.boxes) << "the close came while the boxes were on screen";
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }, 5000))
        << "the boxes closed and the program went on";
    EXPECT_TRUE(ModalBoxesOnScreen().isEmpty());
    EXPECT_TRUE(launcher.launches.empty()) << "a tool whose input box the close took is not run";
    EXPECT_FALSE(dir.read(u"dfm.ini"_s).isEmpty()) << "the close ran to its end";
    EXPECT_EQ(main->ExitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxesTest, ::testing::Combine(::testing::ValuesIn(kBoxes),
                                         ::testing::Values(Origin::User, Origin::Unattended)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Origin::User ? "_User" : "_Unattended");
    });

// The user closed and the settings could not be written: the box that says
// so is open when a signal comes; it goes, and the close ends.
TEST_F(MainClosingBoxesTest, ASignalDuringTheBoxOfAFailedSaveEndsTheClose) {
    dir.write(u"zelk2.ini"_s, "[Window]\n");
    ASSERT_TRUE(QFile::setPermissions(dir.file(u"zelk2.ini"_s), QFile::ReadOwner));
    main->show();
    bool told = false, leftOpen = false;
    WhenBoxesShow(1, [&] {
        told = true;
        main->CloseUnattended();
        QTimer::singleShot(0, [&] {
            // Still on screen: this runs on the box's own loop; end it here.
            for (QWidget* box : ModalBoxesOnScreen()) {
                leftOpen = true;
                box->close();
            }
        });
    });
    main->close();
    EXPECT_TRUE(told);
    EXPECT_FALSE(leftOpen) << "the signal did not take the box";
    EXPECT_TRUE(main->Closed());
    EXPECT_EQ(main->ExitStatus(), TzelkMain::kExitSettingsNotWritten);
}

// The user closed during a refresh and the settings could not be written:
// the watchdog's end of the close says so in a box, and the refresh that ends
// while the box is open finishes nothing more.
TEST_F(MainClosingBoxesTest, ARefreshEndingDuringTheBoxOfAFailedSaveEndsNothingTwice) {
    using namespace std::chrono_literals;
    LoopbackServer yp;
    std::atomic<bool> answer{false};
    yp.Http().Get("/index.txt", [&](const httplib::Request&, httplib::Response& res) {
        while (!answer && yp.Wait(10ms)) {
        }
        res.set_content("", "text/plain");
    });
    ASSERT_TRUE(yp.Start());
    const QString ini = dir.file(u"zelk2.ini"_s);
    dir.write(u"zelk2.ini"_s, (u"[YP]\nEnabled0=1\nTitle0=slow\nUrl0="_s + yp.Url(u"/"_s) +
                               u"\nChType0=flv|wmv|raw\n"_s)
                                  .toUtf8());
    Create(300);
    main->show();
    main->TimerInitializeTimer();
    main->Action(u"ActionMainRefresh"_s)->trigger();
    ASSERT_TRUE(main->Common().Refreshing);
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner));

    int mostBoxes = 0;
    bool refreshEnded = false, written = false;
    WhenBoxesShow(1, [&] {
        // The placement file was written; a second write would make it anew.
        written = QFile::remove(dir.file(u"dfm.ini"_s));
        main->CommitData();  // the session ends meanwhile
        answer = true;
        auto* press = new QTimer(main.get());
        press->setInterval(10);
        QObject::connect(press, &QTimer::timeout, press, [&, press] {
            if (!refreshEnded) {
                if (main->Common().Refreshing) return;
                refreshEnded = true;
            }
            const QList<QWidget*> boxes = ModalBoxesOnScreen();
            mostBoxes = std::max(mostBoxes, int(boxes.size()));
            if (boxes.isEmpty()) {
                press->stop();
                press->deleteLater();
                return;
            }
            // OK on the topmost box.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
            else
                boxes.last()->close();
        });
        press->start();
    });
    main->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->Closed(); }, 20000));
    EXPECT_TRUE(refreshEnded) << "the refresh ended while the box was open";
    EXPECT_EQ(mostBoxes, 1);
    EXPECT_TRUE(written);
    EXPECT_FALSE(QFile::exists(dir.file(u"dfm.ini"_s))) << "the settings were written again";
    EXPECT_EQ(main->ExitStatus(), TzelkMain::kExitSettingsNotWritten);
    main.reset();
    yp.Stop();
}

// The input box the user cancels still runs the tool, without the text.
TEST_F(MainClosingBoxesTest, ACancelledToolInputBoxStillRunsTheTool) {
    main->show();
    main->Setting().Tools = {u"&Ask=/bin/tool <inputbox/>"_s};
    main->BuildToolMenus();
    WhenBoxesShow(1, [] { ModalBoxesOnScreen().at(0)->close(); });
    main->mnuMainTool->actions().at(0)->trigger();
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, u"/bin/tool"_s);
    EXPECT_FALSE(main->Closed());
}

}  // namespace
