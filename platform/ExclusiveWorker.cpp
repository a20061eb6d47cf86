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
    if (thread_.joinable()) thread_.join();
    anchor_.reset();  // drops a finish step still queued
}

bool ExclusiveWorker::Start(Job job) {
    if (running_.exchange(true)) return false;
    if (thread_.joinable()) thread_.join();  // the previous body has ended already
    stop_ = false;
    bodyError_.clear();
    job_ = std::move(job);
    try {
        if (job_.begin) job_.begin();
    } catch (...) {
        running_ = false;
        throw;
    }
    auto body = std::move(job_.body);
    const int niceValue = job_.niceValue;
    thread_ = std::thread([this, body = std::move(body), niceValue] {
        if (niceValue != 0) SetCurrentThreadNice(niceValue);
        try {
            if (body) body(stop_);
        } catch (const std::exception& e) {
            bodyError_ = QString::fromLocal8Bit(e.what());
        } catch (...) {
            bodyError_ = QStringLiteral("unknown error");
        }
        QMetaObject::invokeMethod(
            anchor_.get(), [this] { finishOnMainThread(); }, Qt::QueuedConnection);
    });
    return true;
}

void ExclusiveWorker::finishOnMainThread() {
    if (thread_.joinable()) thread_.join();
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
