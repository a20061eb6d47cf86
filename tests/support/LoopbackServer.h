// Servers for tests, on 127.0.0.1 with an ephemeral port: an HTTP server whose
// routes the test sets, and a raw TCP server for answers no HTTP library sends.
// Both stop in their destructors.
#pragma once

#include <httplib.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Set the routes here, before Start().
    httplib::Server& Http() { return server_; }

    // Listens and returns once the server accepts connections; false when it
    // could not bind.
    bool Start();
    void Stop();

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    QString Url(const QString& path = {}) const;

    // For handlers that stall: waits up to limit, or less when the server
    // stops, so that stopping never waits for a stalled handler. False when
    // the server is stopping.
    bool Wait(std::chrono::milliseconds limit);

    // Makes the answer's body "t" a byte at a time, one every interval,
    // until bytes have gone or the server stops: never silent for long.
    void Trickle(httplib::Response& res, std::chrono::milliseconds interval,
                 size_t bytes = SIZE_MAX);

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

// Answers every connection with fixed bytes once the request head has
// arrived, then closes it; an empty reply closes at once.
class RawLoopbackServer {
public:
    explicit RawLoopbackServer(std::string reply);
    ~RawLoopbackServer();
    RawLoopbackServer(const RawLoopbackServer&) = delete;
    RawLoopbackServer& operator=(const RawLoopbackServer&) = delete;

    bool IsListening() const { return fd_ >= 0; }
    int Port() const { return port_; }
    QString Url(const QString& path = {}) const;

private:
    void Serve();

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port that refuses every connection for as long as this lives:
// bound, never listening, so no other program can take it meanwhile.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

    bool IsBound() const { return fd_ >= 0; }
    int Port() const { return port_; }
    QString Url(const QString& path = {}) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// A connected pair of TCP sockets on 127.0.0.1, for what a connection of the
// process receives.
class LoopbackTcpPair {
public:
    LoopbackTcpPair();
    ~LoopbackTcpPair();
    LoopbackTcpPair(const LoopbackTcpPair&) = delete;
    LoopbackTcpPair& operator=(const LoopbackTcpPair&) = delete;

    bool IsConnected() const { return sending_ >= 0 && receiving_ >= 0; }
    // One end sends bytes and the other reads them all; false when fewer came.
    bool Deliver(size_t bytes);

private:
    int sending_ = -1;
    int receiving_ = -1;
};
