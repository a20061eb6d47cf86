// Starting outside programs (the relay, the player, tool commands): an
// argument vector and never a shell, detached, in a given folder and at a
// given nice value, holding only the standard input, output and error of the
// caller's descriptors. Callers get the interface, so tests can hand them a fake.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ProcessLaunch {
    // A path, or a bare name looked up in PATH.
    QString program;
    // Each one reaches the program as one argument, whatever it holds.
    QStringList arguments;
    // Empty: the caller's current folder.
    QString workingDirectory;
    // The new process's nice value; none: inherited. A raise the user may
    // not make is skipped and the program starts all the same.
    std::optional<int> nice;

    bool operator==(const ProcessLaunch&) const = default;
};

// How a watched program ended: its exit status, or 128 + the number of the
// signal that ended it.
using ProcessEnded = std::function<void(int status)>;

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // None once the program runs; else why it could not start, in the
    // system's words ("No such file or directory"; a working folder that
    // fails is named before them: "/folder: ..."). Nothing waits for the
    // program.
    [[nodiscard]] virtual std::optional<QString> StartDetached(const ProcessLaunch& launch) = 0;
    // As StartDetached; once the program has ended, ended is called by the
    // event loop of the calling thread (never for a program that did not
    // start). This default does not watch: ended is never called.
    [[nodiscard]] virtual std::optional<QString> StartWatched(const ProcessLaunch& launch,
                                                              ProcessEnded ended) {
        (void)ended;
        return StartDetached(launch);
    }
};

class SystemProcessLauncher final : public ProcessLauncher {
public:
    [[nodiscard]] std::optional<QString> StartDetached(const ProcessLaunch& launch) override;
    [[nodiscard]] std::optional<QString> StartWatched(const ProcessLaunch& launch,
                                                      ProcessEnded ended) override;

private:
    // The child's id once the program runs; without ended it runs as a
    // grandchild, for nobody to reap.
    std::optional<QString> start(const ProcessLaunch& launch, bool watched, int* child);
};

