/*
 * Tests the channel admin command against a relay served on loopback HTTP. Each test points the
 * local channel-info address at that relay, fills a list view with three channels and then calls
 * TzelkAdminCmd::Send or ViewRelayInfo on a selected row. The relay records every request target
 * under a mutex. A request whose id is "held" blocks until the test sets released, so a test can
 * act while a command is still in flight. The fixture's hooks record each enable state passed and
 * count finish calls, and ProcessEventsUntil pumps the Qt event loop until the wanted finish count
 * is reached.
 */
#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"

#include <QElapsedTimer>

#include <mutex>

#include "browser/uzelkAdminCmd.h"
#include "browser/uzelkListView.h"
#include "core/uzelkConfig.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A relay that records each request line's target; a bump of the channel
// "held" stalls until the test lets it go (or the server stops).
class FakeRelay {
public:
    // The handler is registered before Start, so the first request already finds it; EXPECT_TRUE
    // lets a failed start fail the test without aborting the constructor.
    FakeRelay() {
        server.Http().Get("/admin", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The handler runs on the server's thread while the test calls Targets on its own,
                // so both sides take the same mutex.
                std::lock_guard lock(mutex);
                targets.push_back(req.target);
            }
            // The hold polls in 20 ms steps and ends once released is set or server.Wait returns
            // false, which the class comment ties to the server stopping.
            if (req.get_param_value("id") == "held")
                while (!released && server.Wait(std::chrono::milliseconds(20))) {
                }
            res.set_content("ok", "text/plain");
        });
        EXPECT_TRUE(server.Start());
    }
    // Returns a copy taken under the lock, so callers compare it without racing a request still
    // being recorded.
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex);
        return targets;
    }

    LoopbackServer server;
    // Atomic because the test thread sets it while the handler's loop on the server thread reads
    // it.
    std::atomic<bool> released{false};
    std::mutex mutex;
    std::vector<std::string> targets;
};

class AdminCmdTest : public ::testing::Test {
protected:
    // The font source only returns a default TzelkFont; no test here looks at fonts.
    AdminCmdTest() : setting(u"/nonexistent/zelk2.ini"_s, [] { return TzelkFont{}; }) {
        setting.LocalChInfo = true;
        // Built from the relay's real port. The expected command URLs keep host, port and "/admin"
        // but replace the query, so the cmd=viewxml here never reaches the relay.
        setting.LocalChInfoAddr =
            u"http://127.0.0.1:%1/admin?cmd=viewxml"_s.arg(relay.server.Port());
        view.Model().Setting = &setting;
        view.Model().SetColumns({u"!"_s, u"チャンネル名"_s});
        // Row order fixes the tests' Select numbers: 0 is a plain hash, 1 is the one the relay
        // holds, 2 carries '&', '=', '#' and '/' for the encoding test.
        for (const QString& hash : {u"AB12"_s, u"held"_s, u"x&cmd=stop#/../y"_s}) {
            auto c = std::make_unique<TzelkChItem>();
            c->Name = c->Hash = hash;
            c->LocalStatus = u"RECEIVE"_s;
            c->Rank = rkNone;
            list.Add(std::move(c));
        }
        // Filled once after every Add, so rows 0 to 2 match the three channels in order.
        view.Model().Fill(list);
    }
    std::unique_ptr<TzelkAdminCmd> Make() {
        // The first hook records each enable state in order; the second counts finished commands.
        return std::make_unique<TzelkAdminCmd>(
            setting, TzelkAdminCmd::Hooks{[this](bool on) { enabled.push_back(on); },
                                          [this] { ++finished; }});
    }
    // Returns the channel behind the row, so a test can check the marks Send writes on it.
    TzelkChItem& Select(int row) {
        view.SelectRow(row);
        return *view.Model().Channel(row);
    }

    // Declared first, so the relay's port exists before setting's address is built, and the relay
    // is destroyed after everything that uses it.
    FakeRelay relay;
    TzelkSetting setting;
    TzelkChList list;
    TzelkListView view;
    std::vector<bool> enabled;
    int finished = 0;
};

}  // namespace

TEST_F(AdminCmdTest, BumpMarksAtOnceAndReachesTheRelay) {
    auto cmd = Make();
    TzelkChItem& c = Select(0);
    ASSERT_TRUE(cmd->Send(TzelkAdminCmd::Command::Bump, &view));
    // Before any answer: the relaying mark and its number.
    EXPECT_EQ(c.Rank, rkRelaying);
    EXPECT_EQ(c.LocalStatus, u"CONNECT"_s);
    // The first column reads "7" while the rank is rkRelaying and "0" once it is back to rkNone,
    // as the Stop half of this test checks.
    EXPECT_EQ(view.Model().Cell(0, 0), u"7"_s);
    EXPECT_EQ(cmd->FAdminCmdItem, u"AB12"_s);
    EXPECT_EQ(cmd->FAdminCmdURL,
              u"http://127.0.0.1:%1/admin?cmd=bump&id=AB12"_s.arg(relay.server.Port()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished == 1; }));
    EXPECT_EQ(relay.Targets(), std::vector<std::string>{"/admin?cmd=bump&id=AB12"});
    // Send passes false when the request leaves and true when it finishes, giving {false, true}.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));

    // Stop: no relay mark; with the status reading off, stop and bump stay off.
    setting.LocalChInfo = false;
    ASSERT_TRUE(cmd->Send(TzelkAdminCmd::Command::Stop, &view));
    EXPECT_EQ(c.Rank, rkNone);
    EXPECT_EQ(c.LocalStatus, QString());
    EXPECT_EQ(view.Model().Cell(0, 0), u"0"_s);
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished == 2; }));
    EXPECT_EQ(relay.Targets().back(), "/admin?cmd=stop&id=AB12");
    // With LocalChInfo off, the call made after the stop finishes passes false instead of true.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false}));
}

TEST_F(AdminCmdTest, AStopWhileABumpIsHeldIsMarkedButNotSent) {
    auto cmd = Make();
    Select(1);
    ASSERT_TRUE(cmd->Send(TzelkAdminCmd::Command::Bump, &view));
    // Waiting until the relay has recorded the request makes sure the bump is in flight before the
    // second Send.
    ASSERT_TRUE(ProcessEventsUntil([&] { return relay.Targets().size() == 1; }));
    TzelkChItem& other = Select(0);
    // Send refuses while a command is pending, and the other channel keeps rkNone and an empty
    // status.
    EXPECT_FALSE(cmd->Send(TzelkAdminCmd::Command::Stop, &view));
    EXPECT_EQ(other.Rank, rkNone);
    EXPECT_EQ(other.LocalStatus, QString());
    // Releasing lets the held handler answer, so the pending command can finish.
    relay.released = true;
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished == 1; }));
    EXPECT_EQ(relay.Targets(), std::vector<std::string>{"/admin?cmd=bump&id=held"});
}

TEST_F(AdminCmdTest, AHostileIdStaysInsideItsValue) {
    auto cmd = Make();
    Select(2);
    ASSERT_TRUE(cmd->Send(TzelkAdminCmd::Command::Bump, &view));
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished == 1; }));
    ASSERT_EQ(relay.Targets().size(), 1u);
    // '&', '=', '#' and '/' arrive percent-encoded, so the relay sees one id value and cmd=bump as
    // the only command.
    EXPECT_EQ(relay.Targets()[0], "/admin?cmd=bump&id=x%26cmd%3Dstop%23%2F..%2Fy");

    QString opened;
    // The relay-info page uses the same host and port with the path "/html/ja/relayinfo.html" and
    // the same encoded id.
    cmd->ViewRelayInfo(&view, [&](const QString& url) { opened = url; });
    EXPECT_EQ(opened,
              u"http://127.0.0.1:%1/html/ja/relayinfo.html?id=x%26cmd%3Dstop%23%2F..%2Fy"_s.arg(
                  relay.server.Port()));
}

TEST_F(AdminCmdTest, NothingSelectedOrNoAddressSendsNothing) {
    auto cmd = Make();
    // A row of -1 clears the selection; the next line covers a null view.
    view.SelectRow(-1);
    EXPECT_FALSE(cmd->Send(TzelkAdminCmd::Command::Bump, &view));
    EXPECT_FALSE(cmd->Send(TzelkAdminCmd::Command::Bump, nullptr));
    QString opened;
    cmd->ViewRelayInfo(&view, [&](const QString& url) { opened = url; });
    EXPECT_EQ(opened, QString());

    // An unreadable address: the marks are set, nothing goes out.
    setting.LocalChInfoAddr = u"::::"_s;
    TzelkChItem& c = Select(0);
    EXPECT_FALSE(cmd->Send(TzelkAdminCmd::Command::Bump, &view));
    EXPECT_EQ(c.Rank, rkRelaying);
    cmd->ViewRelayInfo(&view, [&](const QString& url) { opened = url; });
    EXPECT_EQ(opened, QString());
    // One pass of the event loop gives any queued step a chance to run; neither the relay nor the
    // finish hook sees anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(relay.Targets().empty());
    EXPECT_EQ(finished, 0);
}

TEST_F(AdminCmdTest, DestroyingWithASilentRelayReturnsAtOnce) {
    auto cmd = Make();
    Select(1);
    ASSERT_TRUE(cmd->Send(TzelkAdminCmd::Command::Bump, &view));
    ASSERT_TRUE(ProcessEventsUntil([&] { return relay.Targets().size() == 1; }));
    QElapsedTimer t;
    t.start();
    // The relay is still holding the request here, so a destructor that waited for the answer
    // would exceed the one-second bound.
    cmd.reset();
    EXPECT_LT(t.elapsed(), 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0);  // the queued finish step died with the object
}
