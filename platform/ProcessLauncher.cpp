#include "platform/ProcessLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the child tells before exec: the step that failed and its errno.
enum class Step : int { Start, Folder, Exec };
struct Report {
    Step step;
    int error;
};

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only async-signal-safe calls from here on: the child of a threaded program.
[[noreturn]] void ReportAndExit(int fd, Step step, int err) {
    const Report report{step, err};
    ssize_t r;
    do {
        r = ::write(fd, &report, sizeof report);
    } while (r < 0 && errno == EINTR);
    ::_exit(127);
}

void MarkCloseOnExec(int fd) {
    if (fd > STDERR_FILENO) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The program gets the standard input, output and error and nothing else of
// ours, whoever made a descriptor without the flag (libraries do). The report
// pipe has the flag already and keeps working until exec.
void CloseOnExecPastStandard() {
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: the descriptors the process has, read raw, since
    // nothing here may allocate.
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(dirent64) char buf[4096];
        ssize_t n;
        while ((n = ::getdents64(dir, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buf + at);
                at += e->d_reclen;
                int fd = 0;
                const char* c = e->d_name;
                for (; *c >= '0' && *c <= '9' && fd < (1 << 27); ++c)
                    fd = fd * 10 + (*c - '0');
                if (!*c && c != e->d_name && fd != dir) MarkCloseOnExec(fd);
            }
        }
        ::close(dir);
        if (n == 0) return;
    }
    // No /proc: every number the process may hold.
    rlimit limit{};
    rlim_t top = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        top = std::min<rlim_t>(limit.rlim_cur, 1 << 20);
    for (rlim_t fd = STDERR_FILENO + 1; fd < top; ++fd)
        MarkCloseOnExec(int(fd));
}

[[noreturn]] void RunChild(int reportFd, const char* file, char* const* argv, const char* dir,
                           const std::optional<int>& nice, bool watched) {
    // A session of its own; unwatched, a second fork so that nothing is
    // left for us to reap and the program outlives the browser.
    ::setsid();
    if (!watched) {
        const pid_t grandchild = ::fork();
        if (grandchild < 0) ReportAndExit(reportFd, Step::Start, errno);
        if (grandchild > 0) ::_exit(0);
    }

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    CloseOnExecPastStandard();

    if (dir && ::chdir(dir) != 0) ReportAndExit(reportFd, Step::Folder, errno);
    // Raising the priority needs a privilege the user may not have; the
    // program then runs at the inherited value.
    if (nice) ::setpriority(PRIO_PROCESS, 0, *nice);
    ::execv(file, argv);
    ReportAndExit(reportFd, Step::Exec, errno);
}

int EndStatus(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Reaps a watched child once it has ended: told by a descriptor of the
// process where the kernel has them, else by a look now and then.
class ChildWatch : public QObject {
public:
    ChildWatch(pid_t child, ProcessEnded ended) : child_(child), ended_(std::move(ended)) {
        pidFd_ = int(::syscall(SYS_pidfd_open, child, 0));
        if (pidFd_ >= 0) {
            notifier_ = new QSocketNotifier(pidFd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &ChildWatch::reap);
        } else {
            timer_ = new QTimer(this);
            connect(timer_, &QTimer::timeout, this, &ChildWatch::reap);
            timer_->start(250);
        }
    }
    ~ChildWatch() override {
        delete notifier_;
        if (pidFd_ >= 0) ::close(pidFd_);
    }

private:
    void reap() {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(child_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) return;
        if (notifier_) notifier_->setEnabled(false);
        if (timer_) timer_->stop();
        deleteLater();
        // Gone without a status (reaped elsewhere): nothing to tell.
        if (r == child_ && ended_) std::exchange(ended_, {})(EndStatus(status));
    }

    pid_t child_;
    ProcessEnded ended_;
    int pidFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace

std::optional<QString> SystemProcessLauncher::StartDetached(const ProcessLaunch& launch) {
    return start(launch, false, nullptr);
}

std::optional<QString> SystemProcessLauncher::StartWatched(const ProcessLaunch& launch,
                                                           ProcessEnded ended) {
    pid_t child = 0;
    if (auto error = start(launch, true, &child)) return error;
    new ChildWatch(child, std::move(ended));
    return std::nullopt;
}

std::optional<QString> SystemProcessLauncher::start(const ProcessLaunch& launch, bool watched,
                                                    int* childOut) {
    QString path = launch.program;
    if (!path.contains(u'/'))
        path = path.isEmpty() ? QString() : QStandardPaths::findExecutable(path);
    else
        path = QFileInfo(path).absoluteFilePath();  // the child changes folder first
    if (path.isEmpty()) return SystemReason(ENOENT);

    // Everything the child needs is prepared here: it may not allocate.
    const QByteArray file = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(launch.workingDirectory);
    std::vector<QByteArray> args;
    args.push_back(QFile::encodeName(launch.program));
    for (const QString& a : launch.arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child reports a failure before exec through this pipe; a
    // successful exec closes it empty.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return SystemReason(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return SystemReason(err);
    }
    if (child == 0) {
        ::close(fds[0]);
        RunChild(fds[1], file.constData(), argv.data(), dir.isEmpty() ? nullptr : dir.constData(),
                 launch.nice, watched);
    }
    ::close(fds[1]);
    const auto reap = [child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    };
    // Unwatched, the child ends at once, leaving the program to its own
    // child; watched, it is the program, reaped when it ends.
    if (!watched) reap();
    Report report{Step::Start, 0};
    ssize_t r;
    do {
        r = ::read(fds[0], &report, sizeof report);
    } while (r < 0 && errno == EINTR);
    const int readError = errno;
    ::close(fds[0]);
    if (r == 0) {
        if (childOut) *childOut = child;
        return std::nullopt;
    }
    if (watched) reap();
    if (r != ssize_t(sizeof report)) return SystemReason(r < 0 ? readError : EIO);
    // The folder named, so that it is not taken for the program.
    if (report.step == Step::Folder)
        return QDir::toNativeSeparators(launch.workingDirectory) + u": "_s +
               SystemReason(report.error);
    return SystemReason(report.error);
}
