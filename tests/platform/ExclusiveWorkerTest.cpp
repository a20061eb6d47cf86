#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/ExclusiveWorker.h"
#include "tests/support/EventLoop.h"

TEST(ExclusiveWorker, StepsRunOnTheirThreadsInOrder) {
    ExclusiveWorker worker;
    QThread* main = QThread::currentThread();
    QThread* beginThread = nullptr;
    QThread* bodyThread = nullptr;
    QThread* finishThread = nullptr;
    std::vector<int> order;
    std::atomic<bool> release{false};
    bool finished = false;

    ASSERT_TRUE(worker.Start({[&] {
                                  beginThread = QThread::currentThread();
                                  order.push_back(1);
                              },
                              [&](const ExclusiveWorker::StopFlag&) {
                                  bodyThread = QThread::currentThread();
                                  while (!release) QThread::msleep(1);
                              },
                              [&] {
                                  finishThread = QThread::currentThread();
                                  order.push_back(3);
                                  // Still running during its own finish step.
                                  EXPECT_FALSE(worker.Start({}));
                                  finished = true;
                              }}));
    EXPECT_EQ(beginThread, main);  // ran at once, before Start returned
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Start({}));  // a second start is refused
    release = true;
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished; }));
    EXPECT_NE(bodyThread, main);
    EXPECT_EQ(finishThread, main);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_FALSE(worker.Running());

    bool again = false;
    ASSERT_TRUE(worker.Start({nullptr, nullptr, [&] { again = true; }}));
    EXPECT_TRUE(ProcessEventsUntil([&] { return again; }));
}

TEST(ExclusiveWorker, ExceptionInTheBodyStillFinishes) {
    ExclusiveWorker worker;
    QString seen;
    bool finished = false;
    worker.Start({nullptr, [](const ExclusiveWorker::StopFlag&) { throw std::runtime_error("boom"); },
                  [&] {
                      seen = worker.BodyError();
                      finished = true;
                  }});
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished; }));
    EXPECT_EQ(seen, QStringLiteral("boom"));
}

TEST(ExclusiveWorker, DestructionStopsAndJoinsWithoutFinishing) {
    bool finished = false;
    std::atomic<bool> sawStop{false};
    {
        ExclusiveWorker worker;
        worker.Start({nullptr,
                      [&](const ExclusiveWorker::StopFlag& stop) {
                          while (!stop) QThread::msleep(1);
                          sawStop = true;
                      },
                      [&] { finished = true; }});
    }
    EXPECT_TRUE(sawStop);
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);  // the owner is gone; its finish step is dropped
}

namespace {

struct BodyThread {
    long tid = 0;
    int nice = 0;
};

// Runs one job and tells on which kernel thread, at which nice value, its body ran.
BodyThread RunJob(ExclusiveWorker& worker, int niceValue) {
    BodyThread seen;
    bool finished = false;
    ExclusiveWorker::Job job;
    job.body = [&seen](const ExclusiveWorker::StopFlag&) {
        seen.tid = syscall(SYS_gettid);
        errno = 0;
        seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(seen.tid));
    };
    job.finish = [&] { finished = true; };
    job.niceValue = niceValue;
    EXPECT_TRUE(worker.Start(std::move(job)));
    EXPECT_TRUE(ProcessEventsUntil([&] { return finished; }));
    return seen;
}

}  // namespace

TEST(ExclusiveWorker, SuccessiveBodiesShareOneThreadWhilePrioritiesAgree) {
    const int inherited = getpriority(PRIO_PROCESS, 0);
    const int lowered = std::min(inherited + 5, 19);
    ExclusiveWorker worker;
    const BodyThread first = RunJob(worker, 0);
    const BodyThread second = RunJob(worker, 0);
    EXPECT_EQ(second.tid, first.tid);
    EXPECT_EQ(second.nice, inherited);

    const BodyThread low = RunJob(worker, lowered);
    EXPECT_EQ(low.nice, lowered);
    EXPECT_EQ(RunJob(worker, lowered).tid, low.tid);
    // A job that leaves the priority gets the one a new thread inherits.
    EXPECT_EQ(RunJob(worker, 0).nice, inherited);
}

namespace {

// Pages mapped by the process now.
rlim_t MappedBytes() {
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

// Starts a job with less room than a thread's stack takes, then one with
// the room back; 0 when the first failed with the system's error, left the
// worker free, and the second ran.
int StartWithoutRoomForAThread() {
    ExclusiveWorker worker;
    std::atomic<bool> ran{false};
    const auto job = [&] {
        ExclusiveWorker::Job j;
        j.body = [&](const ExclusiveWorker::StopFlag&) { ran = true; };
        return j;
    };
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlimit before = limit;
    limit.rlim_cur = MappedBytes() + 2 * 1024 * 1024;
    setrlimit(RLIMIT_AS, &limit);
    bool threw = false;
    try {
        (void)worker.Start(job());
    } catch (const std::system_error&) {
        threw = true;
    }
    setrlimit(RLIMIT_AS, &before);
    if (!threw) return 2;
    if (worker.Running()) return 3;
    if (!worker.Start(job())) return 4;
    for (int i = 0; i < 100000 && !ran; ++i)
        QThread::msleep(1);
    return ran ? 0 : 5;
}

}  // namespace

// A thread that cannot be made (the system's limits) fails that start, which
// the caller's edge catches; the worker takes the next one.
TEST(ExclusiveWorkerDeathTest, AThreadThatCannotBeMadeLeavesTheWorkerFree) {
    // A process of its own, so that the limit holds up no other thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(StartWithoutRoomForAThread()), ::testing::ExitedWithCode(0), "");
}
