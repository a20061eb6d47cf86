/*
 * Passes POSIX termination signals to the Qt event loop through a self-pipe. The constructor makes
 * a nonblocking pipe, puts its write end in a global atomic for OnSignal, and watches the read end
 * with a QSocketNotifier whose drain hands each byte to onSignal_. EndWith swaps the handlers for
 * EndAtOnce. The global write end also marks a live listener.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may run on any thread; a lock-free atomic is safe to read there.
std::atomic<int> writeFd{-1};
std::atomic<int> endStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);

// errno is restored because write may change it under the interrupted code.
void OnSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    const int fd = writeFd.load(std::memory_order_relaxed);
    // A full pipe already holds a request to close; nothing is lost.
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = savedErrno;
}

void EndAtOnce(int) {
    ::_exit(endStatus.load(std::memory_order_relaxed));
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // Checked before anything is created, so a refused second listener leaves nothing to clean up.
    if (writeFd.load() >= 0) throw std::logic_error("TerminationSignals: one listener at a time");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("TerminationSignals: no pipe");
    readFd_ = fds[0];
    writeFd.store(fds[1]);
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls on other threads (a transfer, a wait) go on undisturbed.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Handled.size(); ++i) {
        if (::sigaction(Handled[i], nullptr, &previous_[i]) != 0) continue;
        // A signal inherited as ignored keeps SIG_IGN, and installed_ stays false, so neither
        // EndWith nor the destructor touches it.
        if (previous_[i].sa_handler == SIG_IGN) continue;
        installed_[i] = ::sigaction(Handled[i], &action, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < Handled.size(); ++i)
        if (installed_[i] && !ending_) ::sigaction(Handled[i], &previous_[i], nullptr);
    ::close(writeFd.exchange(-1));
    ::close(readFd_);
}

void TerminationSignals::EndWith(int status) {
    endStatus.store(status);
    struct sigaction action {};
    action.sa_handler = EndAtOnce;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < Handled.size(); ++i)
        if (installed_[i]) ::sigaction(Handled[i], &action, nullptr);
    ending_ = true;
}

void TerminationSignals::drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        // The pipe is nonblocking, so once it is empty, read returns -1 and the loop ends instead
        // of waiting.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            if (onSignal_) onSignal_(bytes[i]);
    }
}
