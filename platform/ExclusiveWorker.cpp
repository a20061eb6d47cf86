#include "platform/ExclusiveWorker.h"

#include <QMetaObject>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

void SetCurrentThreadNice(int niceValue) {
    // On Linux the nice value is per thread when given the thread's id.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, niceValue);
}

ExclusiveWorker::ExclusiveWorker() : anchor_(std::make_unique<QObject>()) {}

ExclusiveWorker::~ExclusiveWorker() {
    stop_ = true;
    endThread();
    anchor_.reset();  // drops a finish step still queued
}

void ExclusiveWorker::endThread() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();  // a body handed over still runs first
    quit_ = false;
}

bool ExclusiveWorker::Start(Job job) {
    if (running_.exchange(true)) return false;
    stop_ = false;
    bodyError_.clear();
    job_ = std::move(job);
    try {
        if (job_.begin) job_.begin();
    } catch (...) {
        running_ = false;
        throw;
    }
    // A thread keeps the priority a job gave it, and a lowered one may not
    // be raised again: a job that wants another gets a new thread.
    const int niceValue = job_.niceValue;
    if (niceValue != threadNice_) endThread();
    if (!thread_.joinable()) {
        threadNice_ = 0;
        try {
            thread_ = std::thread([this] { threadMain(); });
        } catch (...) {
            // The system had no thread to give (its limits): this start
            // failed, a later one may not.
            job_ = Job{};
            running_ = false;
            throw;
        }
    }
    threadNice_ = niceValue;
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(job_.body);
        pendingNice_ = niceValue;
        hasPending_ = true;
    }
    wake_.notify_one();
    return true;
}

void ExclusiveWorker::threadMain() {
    // One thread serves every job, so the bodies' allocations stay in one
    // heap arena instead of one more arena for each new thread.
    int niced = 0;
    for (;;) {
        std::function<void(const StopFlag&)> body;
        int niceValue = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return hasPending_ || quit_; });
            if (!hasPending_) return;
            body = std::move(pending_);
            pending_ = nullptr;
            niceValue = pendingNice_;
            hasPending_ = false;
        }
        if (niceValue != 0 && niceValue != niced) {
            SetCurrentThreadNice(niceValue);
            niced = niceValue;
        }
        try {
            if (body) body(stop_);
        } catch (const std::exception& e) {
            bodyError_ = QString::fromLocal8Bit(e.what());
        } catch (...) {
            bodyError_ = QStringLiteral("unknown error");
        }
        body = nullptr;  // what it captured is freed here, off the owner's thread
        // Posted under the lock the finish step takes first, so that what the
        // body wrote is handed over by a lock the sanitizers see too (Qt's
        // queue lock they cannot); the thread is no longer joined in between.
        const std::lock_guard handOver(mutex_);
        QMetaObject::invokeMethod(
            anchor_.get(), [this] { finishOnMainThread(); }, Qt::QueuedConnection);
    }
}

void ExclusiveWorker::finishOnMainThread() {
    { const std::lock_guard handedOver(mutex_); }
    auto finish = std::move(job_.finish);
    job_ = Job{};
    // Still running while the finish step runs, so it cannot start a job
    // over the one it is finishing; cleared even when it throws.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{running_};
    if (finish) finish();
}
