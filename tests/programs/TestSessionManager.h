// A desktop session manager inside the test: the X session management
// protocol (over ICE, through libSM) on local sockets, on a thread of its
// own. One program connects; the test asks it to save its data and state,
// at the session's end or without it.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class TestSessionManager {
public:
    TestSessionManager();
    ~TestSessionManager();
    TestSessionManager(const TestSessionManager&) = delete;
    TestSessionManager& operator=(const TestSessionManager&) = delete;

    // SESSION_MANAGER for the program; empty when the manager could not listen.
    QString Address() const { return address_; }

    // A program has connected and answered its first save.
    bool WaitRegistered(int timeoutMs);
    // Asks for a save of data and state (what a logout asks); at the
    // session's end the program is then told to die. True when it answered
    // that it had saved, in time.
    bool SaveYourself(bool shutdown, int timeoutMs);

    // Called from libSM on the manager's thread.
    struct Callbacks;

private:
    void run();
    void wake();

    QString address_;
    int count_ = 0;
    void* listeners_ = nullptr;  // IceListenObj*
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_.
    void* client_ = nullptr;  // SmsConn
    bool stopping_ = false;
    bool registered_ = false;
    bool initialSaveDone_ = false;
    bool saveAsked_ = false;
    bool saveShutdown_ = false;
    bool saveSent_ = false;
    bool saved_ = false;
};
