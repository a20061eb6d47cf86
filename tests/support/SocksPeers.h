// Both ends of a connection through a SOCKS5 proxy, for the proxy's tests:
// a client that asks for a target, a port that only listens, and a server
// that answers once the client has ended its side.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A client of the guard, on a connection of its own.
class SocksClient {
public:
    explicit SocksClient(std::uint16_t port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // A guard that never answers fails the test instead of holding it.
        const timeval limit{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SocksClient() { ::close(fd_); }

    bool Send(const std::string& bytes) {
        return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                 static_cast<ssize_t>(bytes.size());
    }
    // Up to n bytes: fewer at the end.
    std::string Read(std::size_t n) {
        std::string bytes;
        char chunk[65536];
        while (bytes.size() < n) {
            const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, n - bytes.size()), 0);
            if (got <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    void EndSending() { ::shutdown(fd_, SHUT_WR); }

    // The reply code to a CONNECT to the address of that type (its bytes, a
    // name without its length), -1 for no reply.
    int Connect(char type, const std::string& address, std::uint16_t port) {
        if (!Send(std::string("\x05\x01\x00", 3)) || Read(2) != std::string("\x05\x00", 2))
            return -1;
        const std::string target = type == 3 ? char(address.size()) + address : address;
        Send(std::string("\x05\x01\x00", 3) + type + target + char(port >> 8) + char(port & 0xFF));
        const std::string reply = Read(4);
        if (reply.size() < 4 || reply[0] != 5) return -1;
        Read(reply[3] == 4 ? 18 : 6);
        return static_cast<unsigned char>(reply[1]);
    }

private:
    int fd_;
    bool connected_ = false;
};

// A port of 127.0.0.1 that listens; a connection waits until it is taken.
class ListeningPort {
public:
    ListeningPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 64);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ListeningPort() { ::close(fd_); }
    int Fd() const { return fd_; }
    std::uint16_t Port() const { return port_; }
    // A connection that came, blocking; -1 when none waits.
    int Take() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A server that answers once the client has ended its side: how many bytes
// came, then a large body, then its own end.
class EndAnswerer {
public:
    static constexpr std::size_t kBody = 4 * 1024 * 1024;

    explicit EndAnswerer(std::size_t body = kBody) : body_(body), thread_([this] { Serve(); }) {}
    ~EndAnswerer() {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t Port() const { return listening_.Port(); }

private:
    void Serve() {
        while (!stop_) {
            pollfd waiting{listening_.Fd(), POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = listening_.Take();
            if (client < 0) continue;
            std::size_t got = 0;
            char chunk[4096];
            for (ssize_t n; (n = ::recv(client, chunk, sizeof chunk, 0)) > 0;)
                got += static_cast<std::size_t>(n);
            const std::string answer =
                "got " + std::to_string(got) + "\n" + std::string(body_, 'b');
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t n =
                    ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    const std::size_t body_;
    ListeningPort listening_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
