/*
 * Drives TzelkNet, the directory fetch engine, against loopback HTTP servers. It checks when
 * directories are fetched, what a failing, slow or malformed answer leaves behind, how lists merge
 * and are ranked, relay status, stream and script sources, and the HTTP settings. The fixture owns
 * a temporary settings file, a DirectoryServer whose answers, holds and failures each test
 * controls, and a time value `now` that the engine reads through its clock option, so tests move
 * time without waiting. Run starts one run and pumps Qt events until the success and complete
 * callbacks have both arrived, in that order; a few tests call Start directly so they can act
 * while a run is still under way. The static CompareWithPrev, UpdateLog and ParseRelayStatus are
 * also tested on their own.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/HttpClient.h"
#include "platform/VisitedUrlStore.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString Id(int n) {
    // Pads the number with zeros to 32 characters and makes the first one 'A', so Id(1) is "A", 30
    // zeros and "1"; the result is never all zeros.
    return QString::number(n).rightJustified(32, u'0').replace(0, 1, u'A');
}

// One index line: name, id, and the fields the engine's rules look at.
std::string Line(const QString& name, const QString& id, const QString& description = {},
                 const QString& contact = {}) {
    // Nineteen fields joined by "<>", with unset ones left empty. Field 2 is the address later
    // used as the stream's tip, field 3 the contact URL, and field 9 the type, WMV unless a test
    // changes it.
    QStringList f(19);
    f[0] = name;
    f[1] = id;
    f[2] = u"10.0.0.1:7144"_s;
    f[3] = contact;
    f[5] = description;
    f[6] = u"3"_s;
    f[7] = u"1"_s;
    f[8] = u"300"_s;
    f[9] = u"WMV"_s;
    f[18] = u"0"_s;
    return f.join(u"<>"_s).toStdString() + "\n";
}

// A directory server whose index texts the test changes between runs.
class DirectoryServer {
public:
    // The route captures the directory name, so one server answers every directory under its own
    // path and keeps separate counters for each name.
    DirectoryServer() {
        server.Http().Get(R"(/(\w+)/index\.txt)",
                          [this](const httplib::Request& req, httplib::Response& res) {
                              std::unique_lock lock(mutex);
                              const std::string yp = req.matches[1];
                              // The hit, host and field count are recorded before any hold, so a
                              // test waiting on Hits knows the request has arrived even while it
                              // is held.
                              ++hits[yp];
                              hosts[yp] = req.get_param_value("host");
                              fields[yp] = req.params.size();
                              // A held answer waits for Release(), so that the
                              // run is certainly under way meanwhile.
                              released.wait(lock, [&] { return !held.count(yp); });
                              // A failing directory gets a 503 with no body, which the engine
                              // reports as a download error.
                              if (failing.count(yp)) {
                                  res.status = 503;
                                  return;
                              }
                              if (trickling.count(yp)) {
                                  // A trickling answer never completes, so only a limit on the
                                  // whole answer inside the engine can end it.
                                  server.Trickle(res, std::chrono::milliseconds(200));
                                  return;
                              }
                              res.set_content(bodies[yp], "text/plain");
                          });
        EXPECT_TRUE(server.Start());
    }
    // A test that failed before its Release() must not leave the server's
    // stop waiting for a held answer; its handlers end before the members
    // they use.
    ~DirectoryServer() {
        // Release must come before Stop, or Stop would wait on a handler that is itself waiting
        // for Release.
        Release();
        server.Stop();
    }
    void Set(const std::string& yp, std::string body) {
        std::lock_guard lock(mutex);
        bodies[yp] = std::move(body);
    }
    int Hits(const std::string& yp) {
        std::lock_guard lock(mutex);
        return hits[yp];
    }
    int TotalHits() {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& [k, v] : hits)
            n += v;
        return n;
    }
    void Hold(const std::string& yp) {
        std::lock_guard lock(mutex);
        held.insert(yp);
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            held.clear();
        }
        // Notifying after the lock is dropped wakes every held handler; each rechecks its own
        // name, which clear has removed.
        released.notify_all();
    }
    // The trailing slash makes this the directory URL that the engine appends its file names to.
    QString Url(const std::string& yp) const {
        return server.Url(u"/"_s + QString::fromStdString(yp) + u"/"_s);
    }

    LoopbackServer server;
    // Guards the maps and sets below, which the handlers update on the server's threads while the
    // test reads them.
    std::mutex mutex;
    std::map<std::string, std::string> bodies;
    std::map<std::string, int> hits;
    std::map<std::string, std::string> hosts;
    std::map<std::string, size_t> fields;
    std::set<std::string> held;
    std::condition_variable released;
    std::set<std::string> failing;
    std::set<std::string> trickling;  // a byte now and then, for ever
};

class FetchEngine : public ::testing::Test {
protected:
    // The font provider is only what the settings constructor requires; Load reads the temporary
    // file before any directory is added.
    FetchEngine() : setting(dir.file(u"zelk2.ini"_s), [] { return TzelkFont{u"Sans"_s, 9}; }) {
        setting.Load();
    }

    TzelkYpItem* AddDirectory(const std::string& name, bool enabled = true) {
        auto yp = std::make_unique<TzelkYpItem>();
        yp->Title = QString::fromStdString(name);
        yp->Url = yps.Url(name);
        yp->Enabled = enabled;
        // The type pattern lets WMV and RAW index lines through; it is treated as an expression,
        // as the invalid-pattern test shows.
        yp->ChType = u"wmv|raw"_s;
        // The list owns the directory, so the raw pointer is usable only until the list deletes it
        // or a settings load replaces it.
        TzelkYpItem* raw = yp.get();
        setting.YpList.Add(std::move(yp));
        return raw;
    }

    std::unique_ptr<TzelkNet> MakeEngine(TzelkNetOptions options = {}) {
        // The engine reads the time only through this clock, so advancing `now` is all a test
        // needs to make directories due.
        options.Clock = [this] { return now; };
        auto net = std::make_unique<TzelkNet>(setting, std::move(options));
        net->OnError = [this](TzelkNet*, const QString& text) { errors << text; };
        net->OnSuccess = [this](TzelkNet*) { order << u"success"_s; };
        net->OnComplate = [this](TzelkNet*) { order << u"complete"_s; };
        // Reload takes the current settings into the engine; after a reload every enabled
        // directory is due again.
        net->Reload();
        return net;
    }

    // One run to its end; manual or automatic.
    void Run(TzelkNet& net, bool manual = false) {
        // Counting from the current size lets one fixture run many times; exactly two new entries
        // must appear, success before complete.
        const qsizetype before = order.size();
        net.SetManual(manual);
        net.Start();
        // ProcessEventsUntil pumps Qt events, which is how the worker's results reach the
        // callbacks.
        ASSERT_TRUE(ProcessEventsUntil([&] { return order.size() >= before + 2; }));
        EXPECT_EQ(order.mid(before), (QStringList{u"success"_s, u"complete"_s}));
    }

    static QStringList Names(const TzelkChList& list) {
        QStringList out;
        for (const TzelkChItem* c : list.Items())
            out << c->Name;
        return out;
    }

    TestTempDir dir;
    TzelkSetting setting;
    DirectoryServer yps;
    // A day-count time value; tests only add multiples of kOneMinute to it.
    TDateTime now = 46000.5;
    QStringList errors;
    QStringList order;
};

}  // namespace

TEST_F(FetchEngine, DueRuleFetchesEveryTenMinutesButRanksEveryRun) {
    TzelkYpItem* a = AddDirectory("a");
    AddDirectory("b");
    yps.Set("a", Line(u"one"_s, Id(1)));
    yps.Set("b", Line(u"two"_s, Id(2)));
    auto net = MakeEngine();

    Run(*net);
    EXPECT_EQ(yps.Hits("a"), 1);
    EXPECT_EQ(yps.Hits("b"), 1);
    // No Host was set on the directory, so the request carries this default host value.
    EXPECT_EQ(QString::fromStdString(yps.hosts["a"]), u"localhost:7144"_s);
    EXPECT_EQ(Names(net->ChList), (QStringList{u"one"_s, u"two"_s}));
    // On a first fetch the previous list is not yet loaded, so no channel is ranked new.
    EXPECT_EQ(a->ChList.GetItem(0)->Rank, rkNone);  // first fetch: nothing is new
    EXPECT_DOUBLE_EQ(a->LastUpdate, now);
    EXPECT_DOUBLE_EQ(net->ChList.LastUpdate, now);

    // Five minutes on: nothing fetched, yet the lists are ranked again: the
    // previous list is now loaded, so a channel the directory did not list
    // before would count as new, and an unchanged one stays unchanged.
    now += 5 * kOneMinute;
    // Channel three is served from now on but not fetched yet, since only five minutes have
    // passed.
    yps.Set("a", Line(u"one"_s, Id(1)) + Line(u"three"_s, Id(3)));
    Run(*net);
    EXPECT_EQ(yps.TotalHits(), 2);
    EXPECT_EQ(a->ChListPrev.GetCount(), 1);
    EXPECT_TRUE(a->ChListPrev.Loaded);

    // A run the user asks for fetches everything at once.
    Run(*net, true);
    // A manual run ignores the ten-minute rule: both directories are fetched, and three ranks new
    // against the now loaded previous list.
    EXPECT_EQ(yps.TotalHits(), 4);
    ASSERT_EQ(a->ChList.GetCount(), 2);
    EXPECT_EQ(a->ChList.GetItem(1)->Rank, rkNew);

    // Ten minutes after the last good fetch an automatic run fetches again.
    now += 10 * kOneMinute;
    Run(*net);
    EXPECT_EQ(yps.TotalHits(), 6);
    // A channel ranked new in one comparison becomes pre-new in the next.
    EXPECT_EQ(a->ChList.GetItem(1)->Rank, rkPreNew);

    // After a settings reload every enabled directory is fetched.
    now += kOneMinute;
    net->Reload();
    Run(*net);
    EXPECT_EQ(yps.TotalHits(), 8);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"|"_s).toStdString();
}

TEST_F(FetchEngine, FailingDirectoryKeepsItsListAndTheRunGoesOn) {
    TzelkYpItem* a = AddDirectory("a");
    TzelkYpItem* b = AddDirectory("b");
    // Credentials in the directory URL must not reach the error text; the expected message shows
    // them masked.
    a->Url = yps.server.Url(u"/a/"_s).replace(u"http://"_s, u"http://user:secret@"_s);
    yps.Set("a", Line(u"one"_s, Id(1)));
    yps.Set("b", Line(u"two"_s, Id(2)));
    auto net = MakeEngine();
    Run(*net);
    // Remembered so the test can show that the failed fetch does not move the last update time.
    const TDateTime goodFetch = a->LastUpdate;

    yps.failing.insert("a");
    yps.Set("b", Line(u"two"_s, Id(2)) + Line(u"more"_s, Id(3)));
    // Eleven minutes make both directories due.
    now += 11 * kOneMinute;
    Run(*net);
    // One error, for a only: the masked URL, a line break, a fixed error heading, another line
    // break, and the HTTP status line as the detail.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], yps.server.Url(u"/a/"_s).replace(u"http://"_s, u"http://***:***@"_s) +
                             u"\r\nダウンロードエラー\r\n詳細：HTTP/1.1 503 Service Unavailable"_s);
    EXPECT_FALSE(errors[0].contains(u"secret"_s));
    EXPECT_EQ(Names(a->ChList), (QStringList{u"one"_s}));  // the old list stays
    EXPECT_DOUBLE_EQ(a->LastUpdate, goodFetch);
    EXPECT_EQ(b->ChList.GetCount(), 2);  // the next directory was still fetched

    // The next automatic run tries the failed directory again.
    yps.failing.clear();
    // A minute later only a is due, because b fetched a minute ago while a's last good fetch is
    // old; the error count stays at one.
    yps.Set("a", Line(u"back"_s, Id(4)));
    now += kOneMinute;
    Run(*net);
    EXPECT_EQ(Names(a->ChList), (QStringList{u"back"_s}));
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(FetchEngine, ATricklingDirectoryOrRelayTimesOutAndTheRunGoesOn) {
    // The relay answers normally for the first run and trickles from the second.
    std::atomic<bool> relayTrickles{false};
    LoopbackServer relay;
    relay.Http().Get("/admin", [&](const httplib::Request&, httplib::Response& res) {
        if (relayTrickles)
            relay.Trickle(res, std::chrono::milliseconds(200));
        else
            res.set_content("<channels_relayed><channel id=\"" + Id(1).toStdString() +
                                "\"><relay listeners=\"1\" status=\"RECEIVE\"/></channel>"
                                "</channels_relayed>",
                            "text/xml");
    });
    ASSERT_TRUE(relay.Start());
    setting.LocalChInfo = true;
    setting.LocalChInfoAddr = relay.Url(u"/admin?cmd=viewxml"_s);
    setting.Timeout = u"1"_s;  // never tripped: a byte comes every 200 ms
    TzelkYpItem* slow = AddDirectory("slow");
    TzelkYpItem* good = AddDirectory("good");
    yps.Set("slow", Line(u"one"_s, Id(1)));
    yps.Set("good", Line(u"two"_s, Id(2)));
    TzelkNetOptions options;
    // The limit on the whole answer: it is what ends a trickling request, and its value appears in
    // the error text.
    options.RequestLimitMs = 1500;
    auto net = MakeEngine(std::move(options));
    Run(*net);
    const TDateTime goodFetch = slow->LastUpdate;
    ASSERT_EQ(net->RelayList.GetCount(), 1);

    yps.trickling.insert("slow");
    relayTrickles = true;
    yps.Set("good", Line(u"two"_s, Id(2)) + Line(u"three"_s, Id(3)));
    now += kOneMinute;
    // Manual, so both directories are fetched although only a minute has passed.
    Run(*net, true);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(
        errors[0],
        yps.Url("slow") +
            u"\r\nダウンロードエラー\r\n詳細：Read timed out (no whole answer within 1.5 s)"_s);
    EXPECT_EQ(Names(slow->ChList), (QStringList{u"one"_s}));  // its last list stays
    EXPECT_DOUBLE_EQ(slow->LastUpdate, goodFetch);
    EXPECT_EQ(Names(good->ChList), (QStringList{u"two"_s, u"three"_s}));
    // The merged list still holds slow's kept channel next to good's new ones.
    EXPECT_EQ(Names(net->ChList), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    EXPECT_EQ(net->RelayList.GetCount(), 1);  // the relay's last state stays, silently
    // Playing comes from the relay state kept from the first run, applied to the kept list.
    EXPECT_EQ(slow->ChList.GetItem(0)->Rank, rkPlaying);
}

TEST_F(FetchEngine, AnAnswerThatIsNoChannelListFailsAndKeepsTheList) {
    struct Case {
        const char* what;
        std::string body;
        bool error;
        QStringList names;
    };
    // HTML, even after leading whitespace, is rejected and the old list kept; plain text without
    // index lines and an empty body are accepted as an empty list; markup inside an index line's
    // name is kept as a name.
    const Case cases[] = {
        {"an HTML page", "<!DOCTYPE html>\n<html><body>Login</body></html>\n", true, {u"old"_s}},
        {"markup after blank lines", " \r\n\t<html>", true, {u"old"_s}},
        {"a plain text without index lines", "maintenance\r\n", false, {}},
        {"an empty body", "", false, {}},
        {"an index whose first name is markup", Line(u"<b>x</b>"_s, Id(2)), false, {u"<b>x</b>"_s}},
    };
    TzelkYpItem* a = AddDirectory("a");
    auto net = MakeEngine();
    for (const Case& c : cases) {
        // Each case first restores "old" with a manual run, then clears errors so only the case's
        // own error is counted.
        yps.Set("a", Line(u"old"_s, Id(1)));
        Run(*net, true);
        errors.clear();
        yps.Set("a", c.body);
        Run(*net, true);
        EXPECT_EQ(Names(a->ChList), c.names) << c.what;
        ASSERT_EQ(errors.size(), c.error ? 1 : 0) << c.what;
        if (c.error) {
            EXPECT_EQ(
                errors[0],
                a->Url + u"\r\nダウンロードエラー\r\n詳細：the answer is not a channel list"_s);
        }
    }
}

TEST_F(FetchEngine, TheDirectoryHostCannotAddQueryFields) {
    TzelkYpItem* a = AddDirectory("a");
    // The host value holds query and fragment characters, which the server must receive whole as
    // one field.
    a->Host = u"yp.example:7144&x=1#frag"_s;
    yps.Set("a", Line(u"one"_s, Id(1)));
    auto net = MakeEngine();
    Run(*net);
    EXPECT_EQ(yps.hosts["a"], "yp.example:7144&x=1#frag");
    // Exactly one query field, so the "&x=1" inside the host was encoded rather than splitting off
    // as a field of its own.
    EXPECT_EQ(yps.fields["a"], 1u);
    EXPECT_EQ(Names(a->ChList), (QStringList{u"one"_s}));
}

TEST_F(FetchEngine, ASettingsLoadDuringARunKeepsWhatALoadKeeps) {
    // The file lists a and c; the settings in memory a and b.
    AddDirectory("a");
    AddDirectory("c");
    // The file now lists a and c; deleting c and adding b makes the settings in memory differ from
    // the file.
    ASSERT_TRUE(setting.Save());
    setting.YpList.Delete(1);
    AddDirectory("b");
    yps.Set("a", Line(u"first"_s, Id(1)));
    yps.Set("b", Line(u"b's"_s, Id(2)));
    yps.Set("c", Line(u"c's"_s, Id(3)));
    auto net = MakeEngine();
    Run(*net);
    EXPECT_EQ(Names(net->ChList), (QStringList{u"first"_s, u"b's"_s}));

    yps.Set("a", Line(u"second"_s, Id(4)));
    yps.Hold("a");
    // A window shows the merged channels until it refills after the run.
    const TzelkChItem* shown = net->ChList.GetItem(0);
    net->SetManual(true);
    net->Start();
    // Waiting for a's second request puts the worker inside the held fetch.
    ASSERT_TRUE(ProcessEventsUntil([&] { return yps.Hits("a") == 2; }));
    // The old directories are freed here while the worker is fetching.
    setting.Load();
    // The load replaces the directories the worker is fetching for while the run is still going
    // on.
    net->Reload();
    net->SetupHTTP();
    net->Start();  // refused: one run at a time
    yps.Release();
    // Four entries: the first run's two plus this run's success and complete; the refused Start
    // added none.
    ASSERT_TRUE(ProcessEventsUntil([&] { return order.size() == 4; }));
    // c came in with the load during the run but was not fetched by that run.
    EXPECT_EQ(yps.Hits("c"), 0);
    EXPECT_EQ(shown->Name, u"first"_s);

    ASSERT_EQ(setting.YpList.GetCount(), 2);
    const TzelkYpItem* a = setting.YpList.GetItem(0);
    const TzelkYpItem* c = setting.YpList.GetItem(1);
    // a keeps the run's current list, as a load keeps a directory's list,
    // and starts its previous list and count anew; b's results are gone.
    EXPECT_EQ(Names(a->ChList), (QStringList{u"second"_s}));
    EXPECT_EQ(a->ChListPrev.GetCount(), 0);
    EXPECT_EQ(a->UpdateCount, 0);
    EXPECT_EQ(c->ChList.GetCount(), 0);
    // The merged list is rebuilt from the new directories, so b's channel is gone.
    EXPECT_EQ(Names(net->ChList), (QStringList{u"second"_s}));
    // Cleared, so the next automatic run fetches every directory of the new settings.
    EXPECT_FALSE(net->FirstPassDone);

    // The next automatic run is the first pass of the new settings.
    Run(*net);
    EXPECT_EQ(yps.Hits("a"), 3);
    EXPECT_EQ(yps.Hits("c"), 1);
    EXPECT_EQ(Names(net->ChList), (QStringList{u"second"_s, u"c's"_s}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"|"_s).toStdString();
}

// What the window asks for at the begin step is made on the worker from
// the merged lists and handed over with them, but never for lists the main
// thread merged again after a settings load.
TEST_F(FetchEngine, PreparedWorkIsMadeOnTheWorkerAndHandedOverWithTheLists) {
    // A result type of the test's own, which the success callback finds through dynamic_cast.
    struct Names : TzelkNetPrepared {
        QStringList now, log;
        QThread* thread = nullptr;
    };
    AddDirectory("a");
    yps.Set("a", Line(u"one"_s, Id(1)));
    auto net = MakeEngine();
    int asked = 0;
    QStringList seenAtSuccess;
    // Called once per run; the job it returns is what runs on the worker.
    net->OnPrepare = [&](TzelkNet*) -> TzelkNetPrepare {
        ++asked;
        const QString tag = QString::number(asked);  // a copy the work holds
        return [tag](const TzelkChList& list, const TzelkChList& log) {
            auto made = std::make_unique<Names>();
            for (const TzelkChItem* c : list.Items())
                made->now << c->Name + tag;
            for (const TzelkChItem* c : log.Items())
                made->log << c->Name + tag;
            made->thread = QThread::currentThread();
            return made;
        };
    };
    net->OnSuccess = [&](TzelkNet* n) {
        order << u"success"_s;
        // Prepared is null when no work was handed over, which the callback records as "none".
        const auto* made = dynamic_cast<const Names*>(n->Prepared.get());
        seenAtSuccess = made ? made->now + made->log : QStringList{u"none"_s};
        if (made) {
            EXPECT_NE(made->thread, QThread::currentThread());
        }
    };
    Run(*net);
    EXPECT_EQ(seenAtSuccess, QStringList{u"one1"_s});
    yps.Set("a", Line(u"two"_s, Id(2)));
    // The manual fetch replaces one with two, so one ends and appears in the log the job receives.
    Run(*net, true);
    EXPECT_EQ(seenAtSuccess, (QStringList{u"two2"_s, u"one2"_s}));  // the ended one in the log

    // A throwing job leaves nothing, and the run completes.
    net->OnPrepare = [](TzelkNet*) -> TzelkNetPrepare {
        return [](const TzelkChList&, const TzelkChList&) -> std::unique_ptr<TzelkNetPrepared> {
            throw std::runtime_error("no");
        };
    };
    // The exception is contained: the run still reports success and complete, and Prepared is
    // empty.
    Run(*net, true);
    EXPECT_EQ(seenAtSuccess, QStringList{u"none"_s});

    // A settings load during the run: the lists are merged anew, nothing is handed over.
    net->OnPrepare = [&](TzelkNet*) -> TzelkNetPrepare {
        return [](const TzelkChList&, const TzelkChList&) { return std::make_unique<Names>(); };
    };
    ASSERT_TRUE(setting.Save());
    seenAtSuccess.clear();
    yps.Hold("a");
    net->SetManual(true);
    net->Start();
    // Hits reaches 4 on this run's request, since the three earlier runs made one each.
    ASSERT_TRUE(ProcessEventsUntil([&] { return yps.Hits("a") == 4; }));
    setting.Load();
    net->Reload();
    yps.Release();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !net->Running(); }));
    // Success still fired, but with nothing handed over.
    EXPECT_EQ(seenAtSuccess, QStringList{u"none"_s});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"|"_s).toStdString();
}

TEST_F(FetchEngine, InvalidTypePatternIsAnErrorNotAnEmptyDirectory) {
    TzelkYpItem* a = AddDirectory("a");
    yps.Set("a", Line(u"one"_s, Id(1)));
    auto net = MakeEngine();
    Run(*net);
    // An unbalanced parenthesis makes the type pattern invalid; the run must report an error
    // rather than treat every line as filtered out.
    a->ChType = u"wmv("_s;
    Run(*net, true);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(a->Url + u"\r\n"_s)) << errors[0].toStdString();
    // The earlier list stays.
    EXPECT_EQ(a->ChList.GetCount(), 1);
}

TEST_F(FetchEngine, DisabledDirectoryAndUniqueMerge) {
    TzelkYpItem* a = AddDirectory("a");
    TzelkYpItem* b = AddDirectory("b");
    // Both directories list the same id; a also has ends and b has other.
    yps.Set("a", Line(u"same"_s, Id(1)) + Line(u"ends"_s, Id(2)));
    yps.Set("b", Line(u"same"_s, Id(1)) + Line(u"other"_s, Id(3)));
    auto net = MakeEngine();
    Run(*net);
    // The earlier directory's copy wins; the directories keep their own.
    EXPECT_EQ(Names(net->ChList), (QStringList{u"same"_s, u"ends"_s, u"other"_s}));
    // The merged copy of same is a's, as its YpAddr shows.
    EXPECT_EQ(net->ChList.GetItem(0)->YpAddr, a->Url);
    EXPECT_EQ(b->ChList.GetCount(), 2);

    yps.Set("a", Line(u"same"_s, Id(1)));
    Run(*net, true);
    // ends is no longer listed, so it moves into the ended-channel log.
    EXPECT_EQ(Names(net->ChListLog), (QStringList{u"ends"_s}));

    a->Enabled = false;
    Run(*net, true);
    // A disabled directory's own list is emptied, and b's copy of same takes its place in the
    // merge.
    EXPECT_EQ(a->ChList.GetCount(), 0);
    EXPECT_EQ(Names(net->ChList), (QStringList{u"same"_s, u"other"_s}));
    EXPECT_EQ(net->ChList.GetItem(0)->YpAddr, b->Url);
    EXPECT_EQ(Names(net->ChListLog), (QStringList{u"ends"_s}));  // its log stays

    // With Unique off, the same id from both directories appears twice.
    setting.Unique = false;
    a->Enabled = true;
    yps.Set("a", Line(u"same"_s, Id(1)));
    Run(*net, true);
    EXPECT_EQ(Names(net->ChList), (QStringList{u"same"_s, u"same"_s, u"other"_s}));
}

TEST_F(FetchEngine, FavouritesChangedBetweenRunsApplyAtTheNextRun) {
    AddDirectory("a");
    yps.Set("a", Line(u"Alpha"_s, Id(1)) + Line(u"Beta"_s, Id(2)));
    auto rule = std::make_unique<TzelkFavoriteItem>();
    rule->Enabled = rule->Channel = true;
    rule->Word = u"alpha"_s;
    setting.FavoriteList.Add(std::move(rule));
    auto net = MakeEngine();
    // Each channel's name, then a star if it is a favourite, then its sound file.
    auto marked = [&] {
        QStringList out;
        for (const TzelkChItem* c : net->ChList.Items())
            out << c->Name + (c->Favorite ? u"*"_s : u""_s) + c->SoundFile;
        return out;
    };
    Run(*net);
    EXPECT_EQ(marked(), (QStringList{u"Alpha*"_s, u"Beta"_s}));
    // now never advances, so only the first run fetches; the later runs show the rules being
    // applied again to the kept lists.
    Run(*net);  // the same rules again
    EXPECT_EQ(marked(), (QStringList{u"Alpha*"_s, u"Beta"_s}));
    setting.FavoriteList.GetItem(0)->Word = u"^b"_s;
    setting.FavoriteList.GetItem(0)->RegExp = true;
    Run(*net);
    EXPECT_EQ(marked(), (QStringList{u"Alpha"_s, u"Beta*"_s}));
    setting.FavoriteList.GetItem(0)->FileName = u"b.wav"_s;  // a mark, not the match
    Run(*net);
    EXPECT_EQ(marked(), (QStringList{u"Alpha"_s, u"Beta*b.wav"_s}));
    // A disabled rule marks nothing at the next run.
    setting.FavoriteList.GetItem(0)->Enabled = false;
    Run(*net);
    EXPECT_EQ(marked(), (QStringList{u"Alpha"_s, u"Beta"_s}));
}

TEST(CompareWithPrev, RanksAgainstThePreviousList) {
    struct Case {
        const char* what;
        int prevNo, no;
        TzelkRank prevRank;
        bool upDownToNone;
        bool changedText;
        bool prevLoaded;
        bool noNotify2;
        int updateCount;
        bool inPrev;
        QString id;
        TzelkRank expected;
    };
    const QString id = u"0123456789ABCDEF0123456789ABCDEF"_s;
    const QString zero = u"00000000000000000000000000000000"_s;
    // Fields in order: previous and current number, previous rank, the upDownToNone argument,
    // whether the description changed, whether the previous list counts as loaded, NoNotify2,
    // update count, whether the id is in the previous list, the id, and the expected rank.
    const Case cases[] = {
        {"up", 5, 3, rkNone, false, false, true, false, 3, true, id, rkUp},
        {"down", 3, 5, rkNone, false, false, true, false, 3, true, id, rkDown},
        {"same", 3, 3, rkNone, false, false, true, false, 3, true, id, rkNone},
        {"up counts as none", 5, 3, rkNone, true, false, true, false, 3, true, id, rkNone},
        {"changed text", 3, 3, rkNone, true, true, true, false, 3, true, id, rkChange},
        {"changed text ignored", 3, 3, rkNone, false, true, true, false, 3, true, id, rkNone},
        {"new becomes prenew", 3, 5, rkNew, true, true, true, false, 3, true, id, rkPreNew},
        {"new", 0, 1, rkNone, true, false, true, false, 3, false, id, rkNew},
        {"unloaded previous", 0, 1, rkNone, true, false, false, false, 3, false, id, rkNone},
        {"second fetch with NoNotify2", 0, 1, rkNone, true, false, true, true, 2, false, id,
         rkNone},
        {"third fetch with NoNotify2", 0, 1, rkNone, true, false, true, true, 3, false, id, rkNew},
        {"zero id never compared", 5, 3, rkNew, false, false, true, false, 3, true, zero, rkDown},
    };
    // A lower number ranks up and a higher one down unless upDownToNone, which also lets a changed
    // description rank as change. A previous new becomes pre-new first. An id missing from a
    // loaded previous list is new, except on the second fetch under NoNotify2, and the zero id
    // keeps its rank.
    for (const Case& c : cases) {
        TzelkYpItem yp;
        yp.ChListPrev.Loaded = c.prevLoaded;
        yp.NoNotify2 = c.noNotify2;
        yp.UpdateCount = c.updateCount;
        if (c.inPrev) {
            auto p = std::make_unique<TzelkChItem>();
            p->Hash = c.id;
            p->No = c.prevNo;
            p->Rank = c.prevRank;
            p->Description = u"old"_s;
            yp.ChListPrev.Add(std::move(p));
        }
        auto ch = std::make_unique<TzelkChItem>();
        ch->Hash = c.id;
        ch->No = c.no;
        ch->Rank = c.id == zero ? rkDown : rkNone;  // the zero id keeps what it has
        ch->Description = c.changedText ? u"new"_s : u"old"_s;
        yp.ChList.Add(std::move(ch));
        TzelkNet::CompareWithPrev(yp, c.upDownToNone);
        EXPECT_EQ(yp.ChList.GetItem(0)->Rank, c.expected) << c.what;
        // Whenever the id was found, the previous description is copied onto the current channel.
        if (c.inPrev && c.id != zero) {
            EXPECT_EQ(yp.ChList.GetItem(0)->PrevDescription, u"old"_s) << c.what;
        }
    }
}

TEST(CompareWithPrev, FirstOfAnIdAndTheDescriptionAsText) {
    const QString id = u"0123456789ABCDEF0123456789ABCDEF"_s;
    auto channel = [&](int no, const QString& genre, const QString& description) {
        auto c = std::make_unique<TzelkChItem>();
        c->Hash = id;
        c->No = no;
        c->Genre = genre;
        c->Description = description;
        return c;
    };
    TzelkYpItem yp;
    yp.ChListPrev.Loaded = true;
    // Both previous entries share the id; the first, with number 1, is the one compared.
    yp.ChListPrev.Add(channel(1, u"a - b"_s, u""_s));
    yp.ChListPrev.Add(channel(9, u"x"_s, u"y"_s));
    yp.ChList.Add(channel(5, u"a"_s, u"b"_s));
    TzelkNet::CompareWithPrev(yp, false);
    EXPECT_EQ(yp.ChList.GetItem(0)->Rank, rkDown);  // against the first of the id
    EXPECT_EQ(yp.ChList.GetItem(0)->PrevGenre, u"a - b"_s);
    // Other parts, the same text "[a - b]": no change.
    TzelkNet::CompareWithPrev(yp, true);
    EXPECT_EQ(yp.ChList.GetItem(0)->Rank, rkNone);
    // Only a description that changes the shown text ranks as change.
    yp.ChList.GetItem(0)->Description = u"c"_s;
    TzelkNet::CompareWithPrev(yp, true);
    EXPECT_EQ(yp.ChList.GetItem(0)->Rank, rkChange);
}

TEST(UpdateLog, EndedChannelsAndTheirReturn) {
    const TDateTime now = 46000.0;
    struct Case {
        const char* what;
        bool logRankUp;
        int rangeHour;
        double loggedMinutesAgo;
        TzelkRank expected;
        int logLeft;  // entries of the other, still ended channel
    };
    // Both log entries were logged the given number of minutes ago; back returns in the current
    // list ranked new, while gone stays ended.
    const Case cases[] = {
        {"returns inside the range", true, 1, 30, rkUp, 1},
        {"returns after the range", true, 1, 61, rkNew, 0},
        {"no limit", true, 0, 60 * 24 * 30, rkUp, 1},
        {"without LogRankUp", false, 1, 61, rkNew, 1},
    };
    for (const Case& c : cases) {
        TzelkYpItem yp;
        for (const char16_t* name : {u"back", u"gone"}) {
            auto l = std::make_unique<TzelkChItem>();
            l->Name = QString::fromUtf16(name);
            l->Hash = l->Name;
            l->TimeStamp = now - c.loggedMinutesAgo * kOneMinute;
            yp.ChListLog.Add(std::move(l));
        }
        auto ended = std::make_unique<TzelkChItem>();
        ended->Hash = u"ended"_s;
        ended->Name = u"ended"_s;
        ended->TimeStamp = now;
        // ended is in the previous list but not in the current one, so the update logs it.
        yp.ChListPrev.Add(std::move(ended));
        auto back = std::make_unique<TzelkChItem>();
        back->Hash = u"back"_s;
        back->Rank = rkNew;
        yp.ChList.Add(std::move(back));

        // With LogRankUp, a return inside the range ranks up instead of new (0 hours meaning no
        // limit), and entries older than the range are dropped; without it nothing is dropped and
        // the rank stays new.
        TzelkNet::UpdateLog(yp, c.logRankUp, c.rangeHour, false, now);
        EXPECT_EQ(yp.ChList.GetItem(0)->Rank, c.expected) << c.what;
        QStringList names;
        for (const TzelkChItem* l : yp.ChListLog.Items())
            names << l->Name;
        // The returning channel always leaves the log; the one just ended is kept.
        EXPECT_FALSE(names.contains(u"back"_s)) << c.what;
        EXPECT_TRUE(names.contains(u"ended"_s)) << c.what;
        EXPECT_EQ(names.count(u"gone"_s), c.logLeft) << c.what;
    }
}

TEST(ParseRelayStatus, ChannelsOfTheAnswer) {
    VBRegExp re;
    TzelkChList list;
    // Inside channels_relayed: a channel without an id, a host element with its own listeners, and
    // a relay element that gives listeners twice; the channel under channels_found lies outside
    // that section.
    const QString relayed =
        u"<peercast><servent/><channels_relayed total=\"2\">"
        "<channel id=\"AAA\" name=\"a\"><relay listeners=\"3\" relays=\"1\" status=\"RECEIVE\"/>"
        "<host ip=\"1\" listeners=\"99\"/></channel>"
        "<channel name=\"no id\"><relay listeners=\"1\" status=\"RECEIVE\"/></channel>"
        "<channel id=\"BBB\"><relay listeners=\"2\" listeners=\"3\" status=\"IDLE\"/></channel>"
        "</channels_relayed><channels_found><channel id=\"CCC\"></channel></channels_found>"
        "</peercast>"_s;
    TzelkNet::ParseRelayStatus(relayed, re, list);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0)->Hash, u"AAA"_s);
    EXPECT_EQ(list.GetItem(0)->Listeners, 3);  // the host element's count is not read
    EXPECT_EQ(list.GetItem(0)->Relays, 1);
    EXPECT_EQ(list.GetItem(0)->LocalStatus, u"RECEIVE"_s);
    EXPECT_EQ(list.GetItem(1)->Listeners, 0);  // given twice: no value
    EXPECT_EQ(list.GetItem(1)->LocalStatus, u"IDLE"_s);

    const QString found =
        u"<channels_found total=\"2\"><channel id=\"F1\"></channel><channel id=\"F2\">"
        "</channel></channels_found>"_s;
    struct Case {
        const char* what;
        QString answer;
        QStringList ids;
    };
    // An empty section, in either element form, yields nothing even though found channels follow;
    // only an answer with no channels_relayed at all has every channel read.
    const Case cases[] = {
        {"relays nothing", u"<peercast><channels_relayed total=\"0\"/>"_s + found, {}},
        {"relays nothing, element pair", u"<channels_relayed></channels_relayed>"_s + found, {}},
        {"one relayed, one found",
         u"<channels_relayed total=\"1\"><channel id=\"R1\"></channel></channels_relayed>"
         "<channels_found><channel id=\"F1\"></channel></channels_found>"_s,
         {u"R1"_s}},
        {"without channels_relayed the whole answer counts",
         u"<channel id=\"X\"><r status=\"RECEIVE\"/></channel><channel id=\"Y\"></channel>"_s,
         {u"X"_s, u"Y"_s}},
    };
    for (const Case& c : cases) {
        // The same list is reused; each call replaces its contents, as the exact id lists show.
        TzelkNet::ParseRelayStatus(c.answer, re, list);
        QStringList ids;
        for (const TzelkChItem* e : list.Items())
            ids << e->Hash;
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

TEST_F(FetchEngine, RelayStatusMarksChannelsAndKeepsTheLastState) {
    std::mutex relayMutex;
    std::string relayAnswer;
    bool relayUp = true;
    LoopbackServer relay;
    relay.Http().Get("/admin", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(relayMutex);
        if (!relayUp) {
            res.status = 500;
            return;
        }
        res.set_content(relayAnswer, "text/xml");
    });
    ASSERT_TRUE(relay.Start());
    setting.LocalChInfo = true;
    setting.LocalChInfoAddr = relay.Url(u"/admin?cmd=viewxml"_s);
    setting.Proxy = u"127.0.0.1:1"_s;  // never used for the loopback relay

    TzelkYpItem* a = AddDirectory("a");
    // Five channels, of which the relay reports the first four.
    yps.Set("a", Line(u"play"_s, Id(1)) + Line(u"relay"_s, Id(2)) + Line(u"idle"_s, Id(3)) +
                     Line(u"lower"_s, Id(4)) + Line(u"none"_s, Id(5)));
    auto ch = [&](const QString& id, const char* listeners, const char* status) {
        return "<channel id=\"" + id.toStdString() + "\"><relay listeners=\"" + listeners +
               "\" status=\"" + status + "\"/></channel>";
    };
    // Listeners and status for each channel: RECEIVE with listeners is playing, RECEIVE with none
    // is relaying, IDLE is idle, and lowercase "receive" does not count as RECEIVE.
    relayAnswer = "<channels_relayed>" + ch(Id(1), "2", "RECEIVE") + ch(Id(2), "0", "RECEIVE") +
                  ch(Id(3), "1", "IDLE") + ch(Id(4), "5", "receive") + "</channels_relayed>";
    setting.Proxy = u"127.0.0.1:1"_s;
    auto net = MakeEngine();
    Run(*net);
    auto rankOf = [&](int i) { return a->ChList.GetItem(i)->Rank; };
    EXPECT_EQ(rankOf(0), rkPlaying);
    EXPECT_EQ(rankOf(1), rkRelaying);  // RECEIVE without listeners
    EXPECT_EQ(rankOf(2), rkIdle);
    EXPECT_EQ(rankOf(3), rkRelaying);  // status compared exactly
    EXPECT_EQ(rankOf(4), rkNone);
    EXPECT_EQ(a->ChList.GetItem(2)->LocalStatus, u"IDLE"_s);
    EXPECT_TRUE(a->ChList.GetItem(4)->LocalStatus.isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"|"_s).toStdString();
    // The relay ranks never reach the next comparison.
    EXPECT_EQ(a->ChListPrev.GetItem(0)->Rank, rkNone);

    {
        std::lock_guard lock(relayMutex);
        relayUp = false;
    }
    // The relay now fails; the engine keeps its last relay list and still marks channels from it.
    Run(*net, true);
    EXPECT_EQ(net->RelayList.GetCount(), 4);
    EXPECT_EQ(rankOf(0), rkPlaying);
    EXPECT_TRUE(errors.isEmpty());  // relay failures are silent
}

TEST_F(FetchEngine, VisitedMarks) {
    // The contact URL of channel one is recorded as visited before the engine is made.
    VisitedUrlStore history(dir.file(u"visited.txt"_s));
    history.Add(u"http://seen/"_s);
    TzelkYpItem* a = AddDirectory("a");
    yps.Set("a", Line(u"one"_s, Id(1), {}, u"http://seen/"_s) +
                     Line(u"two"_s, Id(2), {}, u"http://new/"_s));
    TzelkNetOptions options;
    options.History = &history;
    auto net = MakeEngine(std::move(options));
    Run(*net);
    EXPECT_TRUE(a->ChList.GetItem(0)->Visited);
    EXPECT_FALSE(a->ChList.GetItem(1)->Visited);
}

namespace {
// Each call returns the field the test sets, so the test decides when the stream fails or has new
// data.
struct FakeStream : TzelkPCRawStream {
    int lastError = 0;
    int updateTime = 1;
    QByteArray data;
    int GetLastError() override { return lastError; }
    int GetUpdateTime() override { return updateTime; }
    std::optional<QByteArray> GetData() override { return data; }
};

struct FakePCRaw : TzelkPCRawLibrary {
    bool Loaded() const override { return true; }
    // Records each opened URL and hands out the same stream every time.
    TzelkPCRawHandle Create(const QByteArray& url) override {
        urls << QString::fromUtf8(url);
        return stream;
    }
    std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
    QStringList urls;
};

struct FakeScript : TzelkScriptEngine {
    bool Running() const override { return false; }
    // Records the file, then succeeds or fails as compiles says.
    bool Compile(const QString& file) override {
        compiled << file;
        return compiles;
    }
    // Echoes each standard-input line with CRLF, then writes output and, if set, error, so a test
    // can see what reached standard input.
    void Run(const QStringList& arguments, const Io& io, const std::atomic<bool>&) override {
        args = arguments;
        QString line;
        while (io.Stdin(line, 0, true))
            io.Stdout(line + u"\r\n"_s);
        io.Stdout(output);
        if (!error.isEmpty()) io.Stderr(error);
    }
    QStringList compiled;
    QStringList args;
    bool compiles = true;
    QString output;
    QString error;
};

// The engine a run makes for itself, handing every call to the test's fake.
struct ScriptOnTheSide : TzelkScriptEngine {
    // Each run makes its engine through the factory; forwarding to one shared object keeps what
    // the test inspects across runs.
    explicit ScriptOnTheSide(std::shared_ptr<FakeScript> fake) : fake(std::move(fake)) {}
    bool Running() const override { return fake->Running(); }
    bool Compile(const QString& file) override { return fake->Compile(file); }
    void Run(const QStringList& a, const Io& io, const std::atomic<bool>& stop) override {
        fake->Run(a, io, stop);
    }
    std::shared_ptr<FakeScript> fake;
};
}  // namespace

TEST_F(FetchEngine, SourcesStreamThenScriptThenHttp) {
    TzelkYpItem* a = AddDirectory("a");
    // The directory lists its own index channel last; only that one is opened.
    yps.Set("a", Line(u"index.txt"_s, Id(7)) + Line(u"show"_s, Id(1)));
    // A second index line with the same name, another id and type RAW, added at the end; it is
    // this one whose stream is opened.
    std::string indexLine = Line(u"index.txt"_s, Id(9));
    indexLine.replace(indexLine.find("WMV"), 3, "RAW");
    yps.Set("a", yps.bodies["a"] + indexLine);
    a->Host = u"LocalHost:7144"_s;
    dir.write(u"zelk2.ini"_s, "[PCRAW]\nCreateTimer=10\n");
    auto pcraw = std::make_shared<FakePCRaw>();
    auto script = std::make_shared<FakeScript>();
    TzelkNetOptions options;
    options.PCRaw = pcraw;
    options.Script = [script] { return std::make_unique<ScriptOnTheSide>(script); };
    // Only dir.dms exists, so only that script file is used.
    options.FileExists = [](const QString& f) { return f == u"dir.dms"_s; };
    auto net = MakeEngine(std::move(options));

    Run(*net);  // HTTP; then the stream is opened
    ASSERT_EQ(pcraw->urls.size(), 1);
    // The stream URL is built from the index line's id, with the line's address as tip.
    EXPECT_EQ(pcraw->urls[0], u"http://127.0.0.1:7144/stream/"_s + Id(9) + u"?tip=10.0.0.1:7144"_s);
    EXPECT_EQ(a->PCRawUpdateTime, 1);

    // The stream has not delivered anything yet: HTTP again, and the open
    // stream is not opened a second time.
    Run(*net, true);
    // An unchanged update time means no new data, so HTTP is used again.
    EXPECT_EQ(yps.Hits("a"), 2);
    EXPECT_EQ(pcraw->urls.size(), 1);

    // Data arrived: read from the stream, not the network.
    pcraw->stream->updateTime = 2;
    // Everything from the NUL byte on is ignored.
    pcraw->stream->data = QByteArray::fromStdString(Line(u"from stream"_s, Id(3))) + '\0' + "junk";
    Run(*net, true);
    // Hits stays at 2, because the stream replaced the network fetch.
    EXPECT_EQ(yps.Hits("a"), 2);
    EXPECT_EQ(Names(a->ChList), (QStringList{u"from stream"_s}));

    // With a script the stream's data becomes its standard input.
    a->Script = u"dir.dms"_s;
    script->output = QString::fromStdString(Line(u"from script"_s, Id(4)));
    Run(*net, true);
    // The stream's line reaches the script on standard input and is echoed, so both names appear.
    EXPECT_EQ(Names(a->ChList), (QStringList{u"from stream"_s, u"from script"_s}));
    ASSERT_EQ(script->args.size(), 9);
    EXPECT_EQ(script->args[0], a->Url);
    // args[4] and args[8] are passed as "True" or "False"; the last turns False once the stream is
    // closed, as the next step shows.
    EXPECT_EQ(script->args[4], u"True"_s);
    EXPECT_EQ(script->args[8], u"True"_s);

    // A dead stream is closed and the same fetch falls back to the script.
    pcraw->stream->lastError = -1;
    Run(*net, true);
    EXPECT_FALSE(a->PCRawHandle);
    EXPECT_EQ(script->args[8], u"False"_s);
    // With the stream closed the script gets no input, so only its own output remains.
    EXPECT_EQ(Names(a->ChList), (QStringList{u"from script"_s}));

    // Anything on standard error fails the directory, whatever the output.
    script->error = u"boom"_s;
    Run(*net, true);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith(u"ダウンロードエラー\r\n詳細：boom"_s))
        << errors[0].toStdString();
    // A failed compile is reported as its own error.
    script->compiles = false;
    Run(*net, true);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[1].endsWith(u"詳細：スクリプトコンパイルエラー"_s));

    // Scripts switched off: HTTP.
    net->SetCanDMS(false);
    // With scripts off and the stream closed, the directory is fetched over HTTP.
    Run(*net, true);
    EXPECT_EQ(yps.Hits("a"), 3);
}

TEST_F(FetchEngine, ADirectoryUrlWithoutAPathMeansItsSitesRoot) {
    std::mutex mutex;
    QStringList paths;
    LoopbackServer site;
    // Records every requested path and answers with one index line.
    site.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            paths << QString::fromStdString(req.path);
        }
        res.set_content(Line(u"one"_s, Id(1)), "text/plain");
    });
    ASSERT_TRUE(site.Start());
    struct Case {
        QString url, requested, chat;
    };
    // A directory's own path stays as it was written, a "/" missing at its end too.
    const Case cases[] = {
        {site.Url(), u"/index.txt"_s, site.Url(u"/chat.php?cn="_s)},
        {site.Url(u"/"_s), u"/index.txt"_s, site.Url(u"/chat.php?cn="_s)},
        {site.Url(u"/yp/"_s), u"/yp/index.txt"_s, site.Url(u"/yp/chat.php?cn="_s)},
        {site.Url(u"/yp"_s), u"/ypindex.txt"_s, site.Url(u"/ypchat.php?cn="_s)},
    };
    std::vector<TzelkYpItem*> directories;
    for (const Case& c : cases) {
        directories.push_back(AddDirectory("d"));
        // The URL is replaced by the site's, so these directories never reach the directory
        // server.
        directories.back()->Url = c.url;
    }
    // A root URL with a script: the script runs instead of an HTTP request.
    TzelkYpItem* scripted = AddDirectory("scripted");
    scripted->Url = site.Url();
    scripted->Script = u"root.dms"_s;
    auto script = std::make_shared<FakeScript>();
    script->output = QString::fromStdString(Line(u"from script"_s, Id(2)));
    TzelkNetOptions options;
    options.Script = [script] { return std::make_unique<ScriptOnTheSide>(script); };
    options.FileExists = [](const QString& f) { return f == u"root.dms"_s; };
    auto net = MakeEngine(std::move(options));

    Run(*net);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"|"_s).toStdString();
    QStringList requested;
    for (const Case& c : cases)
        requested << c.requested;
    requested.sort();
    {
        std::lock_guard lock(mutex);
        paths.sort();
        // Exactly the four case paths: "/yp" joins "index.txt" without a slash, and the scripted
        // directory makes no request.
        EXPECT_EQ(paths, requested);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url.toStdString());
        ASSERT_EQ(directories[i]->ChList.GetCount(), 1);
        const TzelkChItem* ch = directories[i]->ChList.GetItem(0);
        EXPECT_EQ(ch->ChatURL, cases[i].chat);
        EXPECT_EQ(ch->YpAddr, cases[i].url);
    }
    ASSERT_FALSE(script->args.isEmpty());
    // The script gets the root URL with a slash added.
    EXPECT_EQ(script->args[0], site.Url(u"/"_s));
}

TEST_F(FetchEngine, DestroyingDuringARunReturnsQuickly) {
    LoopbackServer silent;
    std::atomic<bool> asked{false};
    // Holds the request for up to 60 seconds, far longer than destruction may take.
    silent.Http().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        asked = true;
        silent.Wait(std::chrono::seconds(60));
        res.set_content("", "text/plain");
    });
    ASSERT_TRUE(silent.Start());
    TzelkYpItem* a = AddDirectory("a");
    a->Url = silent.Url(u"/"_s);
    auto net = MakeEngine();
    net->Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return asked.load(); }));  // the request is under way
    QElapsedTimer t;
    t.start();
    // Destroying the engine mid-request must abandon the fetch rather than wait out the server's
    // 60 seconds.
    net.reset();
    EXPECT_LT(t.elapsed(), 5000);
    // Pumps any queued events; none may reach the callbacks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.isEmpty());  // no event reaches a destroyed engine's owner
}

TEST_F(FetchEngine, HttpSetupFromTheSettings) {
    struct Case {
        QString proxy;
        QString host;
        int port;
    };
    // Host and port come only from a single host:port pair with a port in range; a scheme and
    // trailing slash are accepted, and a missing, zero or too-large port leaves no proxy.
    const Case cases[] = {
        {u"proxy.example:8080"_s, u"proxy.example"_s, 8080},
        {u"http://proxy.example:3128/"_s, u"proxy.example"_s, 3128},
        {u"proxy.example"_s, u""_s, 0},
        {u"proxy.example:99999"_s, u""_s, 0},
        {u"proxy.example:0"_s, u""_s, 0},
        {u"a:1:b:2"_s, u""_s, 0},  // two matches are none
        {u""_s, u""_s, 0},
    };
    auto net = MakeEngine();
    for (const Case& c : cases) {
        setting.Proxy = c.proxy;
        net->SetupHTTP();
        EXPECT_EQ(net->HttpSetup().proxyHost, c.host) << c.proxy.toStdString();
        EXPECT_EQ(net->HttpSetup().proxyPort, c.port) << c.proxy.toStdString();
    }
    struct Timeouts {
        QString text;
        int ms;
    };
    // Timeout is in seconds; a non-number gives 60 s, and 0 stays 0.
    for (const Timeouts& t :
         {Timeouts{u"30"_s, 30000}, Timeouts{u"abc"_s, 60000}, Timeouts{u"0"_s, 0}}) {
        setting.Timeout = t.text;
        net->SetupHTTP();
        EXPECT_EQ(net->HttpSetup().readTimeoutMs, t.ms) << t.text.toStdString();
    }
    // Protocol 1 selects HTTP/1.1 and 0 selects HTTP/1.0.
    setting.Protocol = 1;
    net->SetupHTTP();
    EXPECT_EQ(net->HttpSetup().version, HttpVersion::Http11);
    setting.Protocol = 7;  // unknown: left as it was
    net->SetupHTTP();
    EXPECT_EQ(net->HttpSetup().version, HttpVersion::Http11);
    setting.Protocol = 0;
    net->SetupHTTP();
    EXPECT_EQ(net->HttpSetup().version, HttpVersion::Http10);
    EXPECT_EQ(net->HttpSetup().acceptLanguage, u"ja"_s);
}
