#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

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
