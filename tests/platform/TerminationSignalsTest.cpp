#include <gtest/gtest.h>

#include <QThread>

#include <csignal>
#include <thread>
#include <vector>

#include "platform/TerminationSignals.h"
#include "tests/support/EventLoop.h"

namespace {

struct Received {
    std::vector<int> numbers;
    std::vector<QThread*> threads;
};

std::unique_ptr<TerminationSignals> Listen(Received& received) {
    return std::make_unique<TerminationSignals>([&received](int signal) {
        received.numbers.push_back(signal);
        received.threads.push_back(QThread::currentThread());
    });
}

// A run started as a background job inherits an ignored SIGINT, which the
// class rightly keeps ignored: each test starts from the default.
class TerminationSignalsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { inherited_ = std::signal(GetParam(), SIG_DFL); }
    void TearDown() override { std::signal(GetParam(), inherited_); }

private:
    void (*inherited_)(int) = SIG_DFL;
};

}  // namespace

// Each signal reaches the owner on the event loop's thread, never inside
// the handler: raise() returns before anything has run.
TEST_P(TerminationSignalsTest, ArrivesOnTheEventLoop) {
    Received received;
    auto listener = Listen(received);
    ASSERT_EQ(std::raise(GetParam()), 0);
    EXPECT_TRUE(received.numbers.empty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !received.numbers.empty(); }, 5000));
    EXPECT_EQ(received.numbers, std::vector<int>{GetParam()});
    EXPECT_EQ(received.threads.front(), QThread::currentThread());
}

// A signal delivered to another thread (a fetch worker, say) still lands on
// the main thread, and a second one is passed on as well.
TEST_P(TerminationSignalsTest, FromAnotherThreadAndTwice) {
    Received received;
    auto listener = Listen(received);
    std::thread([] { std::raise(GetParam()); }).join();
    std::thread([] { std::raise(GetParam()); }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.numbers.size() == 2; }, 5000));
    EXPECT_EQ(received.numbers, (std::vector<int>{GetParam(), GetParam()}));
    EXPECT_EQ(received.threads,
              (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

namespace {
volatile std::sig_atomic_t previousHandlerCalls = 0;
void PreviousHandler(int) {
    previousHandlerCalls = previousHandlerCalls + 1;
}
}  // namespace

// Once the listener is gone the handler that was there before is back.
TEST_P(TerminationSignalsTest, RestoresThePreviousHandler) {
    const auto old = std::signal(GetParam(), PreviousHandler);
    previousHandlerCalls = 0;
    {
        Received received;
        auto listener = Listen(received);
        std::raise(GetParam());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !received.numbers.empty(); }, 5000));
        EXPECT_EQ(previousHandlerCalls, 0);
    }
    std::raise(GetParam());
    EXPECT_EQ(previousHandlerCalls, 1);
    std::signal(GetParam(), old);
}

// A signal the program was started with ignored ("nohup", a background job
// of a shell) stays ignored.
TEST_P(TerminationSignalsTest, AnInheritedIgnoreStays) {
    const auto old = std::signal(GetParam(), SIG_IGN);
    {
        Received received;
        auto listener = Listen(received);
        std::raise(GetParam());
        QCoreApplication::processEvents();
        QThread::msleep(50);
        QCoreApplication::processEvents();
        EXPECT_TRUE(received.numbers.empty());
    }
    EXPECT_EQ(std::signal(GetParam(), old), SIG_IGN);
}

// Once the close is over, a signal while the program takes itself apart
// (the listener gone too) ends it at once with the close's status.
TEST_P(TerminationSignalsTest, AfterTheEndASignalExitsWithTheStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Received received;
            auto listener = Listen(received);
            listener->EndWith(3);
            listener.reset();
            std::raise(GetParam());
        },
        ::testing::ExitedWithCode(3), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGTERM:
                                     return std::string("SIGTERM");
                                 case SIGINT:
                                     return std::string("SIGINT");
                                 default:
                                     return std::string("SIGHUP");
                             }
                         });
