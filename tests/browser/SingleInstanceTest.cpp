#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <atomic>
#include <memory>

#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

#include "browser/SingleInstance.h"

namespace {

// A later start, made beside the first's event loop: it blocks until it
// knows whether it runs.
class LaterStart {
public:
    LaterStart(const QString& key, int closingWaitMs)
        : thread_(QThread::create([this, key, closingWaitMs] {
              TzelkSingleInstance instance(key);
              runs_ = instance.Acquire(closingWaitMs) ? 1 : 0;
          })) {
        thread_->start();
    }
    ~LaterStart() { thread_->wait(); }
    bool Decided() const { return runs_ >= 0; }
    bool Runs() const { return runs_ == 1; }

private:
    std::atomic<int> runs_{-1};
    std::unique_ptr<QThread> thread_;
};

}  // namespace

TEST(SingleInstance, ALaterStartAsksTheFirstForward) {
    TestTempDir dir;
    TzelkSingleInstance first(dir.path());
    ASSERT_TRUE(first.Acquire(0));
    int activations = 0;
    first.OnActivate = [&] { ++activations; };

    LaterStart second(dir.path(), 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return second.Decided(); }));
    EXPECT_FALSE(second.Runs());
    EXPECT_TRUE(ProcessEventsUntil([&] { return activations == 1; }));

    // Another program folder is another browser.
    TestTempDir other;
    TzelkSingleInstance elsewhere(other.path());
    EXPECT_TRUE(elsewhere.Acquire(0));
    EXPECT_NE(elsewhere.ServerName(), first.ServerName());
}

// The answer stays on the line until the start has read it and hung up: a
// hang-up that came with it could take it along, and the start would ask
// (and bring the browser forward) twice.
TEST(SingleInstance, TheAnswerWaitsForTheStartToHangUp) {
    TestTempDir dir;
    TzelkSingleInstance first(dir.path());
    ASSERT_TRUE(first.Acquire(0));
    int activations = 0;
    first.OnActivate = [&] { ++activations; };

    QLocalSocket start;
    start.connectToServer(first.ServerName());
    start.write("activate\n");
    QByteArray answer;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        answer += start.readAll();
        return answer.endsWith('\n');
    }));
    EXPECT_EQ(answer, "forward\n");
    EXPECT_FALSE(ProcessEventsUntil(
        [&] { return start.state() != QLocalSocket::ConnectedState; }, 2000))
        << "the browser hung up before the start did";
    EXPECT_EQ(activations, 1);
}

// A closing instance comes forward for no one: a start then waits until the
// close has written its settings, and runs in its place.
TEST(SingleInstance, AStartWhileTheFirstClosesRunsOnceTheCloseHasWritten) {
    TestTempDir dir;
    TzelkSingleInstance first(dir.path());
    ASSERT_TRUE(first.Acquire(0));
    int activations = 0;
    first.OnActivate = [&] { ++activations; };
    std::atomic<bool> asked{false};
    first.Closing = [&] {
        asked = true;
        return true;
    };

    LaterStart later(dir.path(), 60000);
    ASSERT_TRUE(ProcessEventsUntil([&] { return asked.load(); }, 30000));
    // By the time a start asked after it, of a browser that is not closing,
    // has been answered and has decided, this one would have decided too,
    // had it not waited.
    TestTempDir otherDir;
    TzelkSingleInstance other(otherDir.path());
    ASSERT_TRUE(other.Acquire(0));
    LaterStart control(otherDir.path(), 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return control.Decided(); }, 30000));
    EXPECT_FALSE(later.Decided()) << "it did not wait for the close";
    first.Release();
    ASSERT_TRUE(ProcessEventsUntil([&] { return later.Decided(); }, 30000));
    EXPECT_TRUE(later.Runs());
    EXPECT_EQ(activations, 0);
}

// A close that never lets go (a hung instance) holds a start up only for
// the bound it is given.
TEST(SingleInstance, AStartRunsAfterItsBoundWhenTheCloseHangs) {
    TestTempDir dir;
    TzelkSingleInstance first(dir.path());
    ASSERT_TRUE(first.Acquire(0));
    first.Closing = [] { return true; };

    LaterStart later(dir.path(), 200);
    ASSERT_TRUE(ProcessEventsUntil([&] { return later.Decided(); }, 30000));
    EXPECT_TRUE(later.Runs());
}

// An instance that hangs up without a word: one of an older build coming
// forward, or a close that let the start go before its answer was read.
// Only the one still listening afterwards was asked forward.
TEST(SingleInstance, AHangUpWithoutAWordIsAskedAgain) {
    for (const bool stillListens : {true, false}) {
        SCOPED_TRACE(stillListens ? "still listens" : "let go");
        TestTempDir dir;
        const QString name = TzelkSingleInstance(dir.path()).ServerName();
        QLocalServer silent;
        QLocalServer::removeServer(name);
        ASSERT_TRUE(silent.listen(name));
        int asked = 0;
        QObject::connect(&silent, &QLocalServer::newConnection, [&] {
            QList<QLocalSocket*> taken;
            while (QLocalSocket* s = silent.nextPendingConnection()) taken << s;
            // As a closing instance does: it stops listening before it hangs
            // up, so a start that asks again finds no one.
            if (!stillListens) silent.close();
            for (QLocalSocket* s : taken) {
                ++asked;
                s->disconnectFromServer();
                s->deleteLater();
            }
        });

        LaterStart later(dir.path(), 60000);
        ASSERT_TRUE(ProcessEventsUntil([&] { return later.Decided(); }, 30000));
        EXPECT_EQ(later.Runs(), !stillListens);
        EXPECT_EQ(asked, stillListens ? 2 : 1);
    }
}
