// While it lives: an xdg-open first on PATH that records its arguments and
// the descriptors it holds, and a pipe of ours made without close-on-exec,
// as libraries make them, that nothing started may hold. Not installed,
// PATH holds no opener at all. It ends with the status given.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "tests/support/TempDir.h"

class FakeDesktopOpener {
public:
    explicit FakeDesktopOpener(bool installed = true, int status = 0)
        : oldPath_(qgetenv("PATH")) {
        if (::pipe(leaked_) != 0) leaked_[0] = leaked_[1] = -1;
        const QByteArray args = QFile::encodeName(dir_.file(QStringLiteral("args")));
        const QByteArray fds = QFile::encodeName(dir_.file(QStringLiteral("fds")));
        // The script's own descriptor closes at the exec; what it inherited stays.
        if (installed) {
            dir_.write(QStringLiteral("xdg-open"),
                       "#!/bin/sh\n"
                       "printf '%s\\0' \"$@\" > '" +
                           args +
                           "'\n"
                           "exec /bin/sh -c \"exec > '" +
                           fds + ".tmp' && ls /proc/\\$\\$/fd && mv '" + fds + ".tmp' '" + fds +
                           "'; exit " + QByteArray::number(status) + "\"\n");
            QFile::setPermissions(dir_.file(QStringLiteral("xdg-open")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray folder = QFile::encodeName(dir_.path());
        qputenv("PATH", installed ? folder + ':' + oldPath_ : folder);
    }
    ~FakeDesktopOpener() {
        qputenv("PATH", oldPath_);
        for (const int fd : leaked_)
            if (fd >= 0) ::close(fd);
    }
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

    struct Run {
        QStringList arguments;
        QStringList descriptors;  // sorted
    };
    // Waits for the opener to have run; a generous bound only catches a hang.
    std::optional<Run> Wait() const {
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(dir_.file(QStringLiteral("fds"))) && !deadline.hasExpired())
            QThread::msleep(10);
        if (!QFile::exists(dir_.file(QStringLiteral("fds")))) return std::nullopt;
        Run run;
        const QList<QByteArray> args = dir_.read(QStringLiteral("args")).split('\0');
        for (qsizetype i = 0; i + 1 < args.size(); ++i)
            run.arguments << QString::fromLocal8Bit(args[i]);
        run.descriptors =
            QString::fromLatin1(dir_.read(QStringLiteral("fds"))).split(u'\n', Qt::SkipEmptyParts);
        std::sort(run.descriptors.begin(), run.descriptors.end());
        return run;
    }

private:
    TestTempDir dir_;
    QByteArray oldPath_;
    int leaked_[2] = {-1, -1};
};
