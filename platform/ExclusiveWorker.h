// A worker that runs one job at a time: the begin step on the caller's
// thread, the body on a thread of its own, the finish step posted back to
// the thread the worker lives on (the main thread). A second start while a
// job runs is refused. The bodies of successive jobs run on the same thread
// while their nice values agree. The owner's destructor stops and joins the
// body.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ExclusiveWorker {
public:
    using StopFlag = std::atomic<bool>;

    struct Job {
        std::function<void()> begin;                   // caller's thread, before the body
        std::function<void(const StopFlag&)> body;     // the worker's thread
        std::function<void()> finish;                  // main thread, after the body
        int niceValue = 0;                             // 0 leaves the thread's priority
    };

    ExclusiveWorker();
    ~ExclusiveWorker();
    ExclusiveWorker(const ExclusiveWorker&) = delete;
    ExclusiveWorker& operator=(const ExclusiveWorker&) = delete;

    // False, and nothing runs, while a job is going (until its finish step has run).
    // What the begin step throws, and the system's failure to make the thread,
    // pass to the caller, and the worker is free again.
    bool Start(Job job);
    bool Running() const { return running_; }

    // Asks the body to stop; long steps check the flag.
    void Stop() { stop_ = true; }
    const StopFlag& Stopping() const { return stop_; }

    // What an exception that escaped the body said; empty when none did.
    // Read it in the finish step.
    QString BodyError() const { return bodyError_; }

private:
    void threadMain();
    void endThread();
    void finishOnMainThread();

    std::unique_ptr<QObject> anchor_;  // queued finish steps die with it
    std::thread thread_;
    int threadNice_ = 0;  // what the thread's jobs asked for; owner's thread only
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void(const StopFlag&)> pending_;  // the body handed to the thread
    int pendingNice_ = 0;
    bool hasPending_ = false;
    bool quit_ = false;
    StopFlag stop_{false};
    std::atomic<bool> running_{false};
    Job job_;
    QString bodyError_;
};

// Sets the nice value of the calling thread; a refused raise is ignored.
void SetCurrentThreadNice(int niceValue);
