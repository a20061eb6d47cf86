// Turns SIGTERM, SIGINT and SIGHUP (a shutdown or kill, Ctrl+C, a closed
// terminal) into a call on the event loop's thread, so that the program
// closes the way its window does instead of dying on the spot. The handler
// only writes the signal's number into a pipe; a socket notifier reads it.
// One listener at a time; a signal inherited as ignored stays ignored.
#pragma once

#include <QObject>

#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
    static constexpr std::array<int, 3> Handled{SIGTERM, SIGINT, SIGHUP};

    // onSignal gets every signal that arrives, a repeated one too.
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    // Puts back the handlers that were there before, unless EndWith() ran.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The close is over and has written what it writes: a signal from now
    // on, while the program takes itself apart, ends it at once with status
    // instead of killing it. Stays so after this object is gone.
    void EndWith(int status);

private:
    void drain();

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, Handled.size()> previous_{};
    std::array<bool, Handled.size()> installed_{};
    bool ending_ = false;
};
