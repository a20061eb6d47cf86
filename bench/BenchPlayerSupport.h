// What the player benchmarks share: CPU and memory of processes, the engine's
// own player as a child, an Xvfb of the benchmark's own, the event loop.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tests/support/EventLoop.h"

namespace bench {

inline double RusageSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User plus system time of another process, from /proc.
inline double ProcessCpuSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

inline double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return RusageSeconds(u);
}

// A line of /proc/self/status such as "VmHWM:" in MiB.
inline double StatusMiB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ')[0].toDouble() / 1024;
    return 0;
}

inline void Pump(int ms) {
    ProcessEventsUntil([] { return false; }, ms);
}

struct ChildRun {
    double cpu = 0, xcpu = 0, wallMs = 0;
};

// Runs the engine's own player; CPU from its rusage, the X server's from /proc.
inline ChildRun RunMpv(const QStringList& args, pid_t xserver) {
    ChildRun r;
    const double x0 = ProcessCpuSeconds(xserver);
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<QByteArray> store{"mpv"};
        for (const QString& a : args)
            store.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (auto& s : store)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execvp("mpv", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    r.wallMs = double(t.elapsed());
    r.cpu = RusageSeconds(u);
    r.xcpu = ProcessCpuSeconds(xserver) - x0;
    return r;
}

// An Xvfb on the first free display from `first` on, set as DISPLAY; its pid.
inline pid_t StartXvfb(int first, const char* screen) {
    int n = first;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
        ++n;
    const QByteArray display = ":" + QByteArray::number(n);
    const pid_t x = fork();
    if (x == 0) {
        execlp("Xvfb", "Xvfb", display.constData(), "-screen", "0", screen, "-nolisten", "tcp",
               nullptr);
        _exit(127);
    }
    qputenv("DISPLAY", display);
    for (int i = 0; i < 50 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); ++i)
        usleep(100000);
    return x;
}

}  // namespace bench
