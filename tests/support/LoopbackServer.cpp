#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kHost[] = "127.0.0.1";

QString LoopbackUrl(int port, const QString& path) {
    return u"http://127.0.0.1:%1"_s.arg(port) + path;
}

// A TCP socket bound to an ephemeral loopback port, listening when asked;
// -1 when that fails.
int BindLoopback(bool listening, int& port) {
    // A failed socket() is caught by the single check below, together with the later steps;
    // SOCK_CLOEXEC keeps programs started by the tests from inheriting the descriptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port; getsockname reads that choice back into addr.
    addr.sin_port = 0;
    ::inet_pton(AF_INET, kHost, &addr.sin_addr);
    socklen_t len = sizeof addr;
    // Any failing step closes what was opened and returns -1, leaving port unchanged; the backlog
    // of 8 only matters when listening is asked for.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listening && ::listen(fd, 8) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    // sin_port is in network byte order, so it is converted before it is stored.
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

LoopbackServer::LoopbackServer() {
    // Short, so that stopping does not wait long for an idle keep-alive connection.
    server_.set_keep_alive_timeout(1);
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

bool LoopbackServer::Start() {
    // bind_to_any_port returns the chosen port, so a value of 0 or less is taken as a failed bind,
    // and no thread is started.
    port_ = server_.bind_to_any_port(kHost);
    if (port_ <= 0) return false;
    // listen_after_bind blocks until server_.stop(), which is why it runs on thread_ and why Stop
    // joins it.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Polls every 5 ms for at most 10 s. If the server is still not running then, Start returns
    // false, but the thread is left joinable for Stop to join.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server_.is_running();
}

void LoopbackServer::Stop() {
    {
        // stopping_ is set under the mutex, so a Wait that has just checked the predicate cannot
        // miss the notify that follows.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Handlers stalled in Wait are woken before server_.stop(), so stopping does not have to wait
    // for their full limits.
    stopped_.notify_all();
    server_.stop();
    // The joinable check lets Stop run twice, as it does when the destructor follows an explicit
    // Stop, and after a Start that never bound.
    if (thread_.joinable()) thread_.join();
}

QString LoopbackServer::Url(const QString& path) const {
    return LoopbackUrl(port_, path);
}

bool LoopbackServer::Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate form returns true once stopping_ is set; negated, true means the whole limit
    // passed. For example, with a limit of 100 ms and Stop after 30 ms, it returns false after
    // about 30 ms.
    return !stopped_.wait_for(lock, limit, [this] { return stopping_; });
}

void LoopbackServer::Trickle(httplib::Response& res, std::chrono::milliseconds interval,
                             size_t bytes) {
    // A type the server never compresses: compressed, the bytes would wait in its buffer.
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, interval, bytes](size_t offset, httplib::DataSink& sink) {
            // offset counts the bytes already written. With bytes = 3, offsets 0, 1 and 2 each
            // wait one interval and write one "t", and offset 3 ends the body. The body also ends
            // early once Stop makes Wait return false.
            if (offset >= bytes || !Wait(interval)) {
                sink.done();
                return true;
            }
            // The result of the write is returned, so a client that has gone ends the provider.
            return sink.write("t", 1);
        });
}

RawLoopbackServer::RawLoopbackServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = BindLoopback(true, port_);
    // Serve only runs when binding and listening succeeded; otherwise IsListening is false and the
    // destructor has no thread to join.
    if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
}

RawLoopbackServer::~RawLoopbackServer() {
    // Serve rechecks stop_ at least every 50 ms while it waits in poll, so the join below returns
    // soon after.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // The listening socket is closed only after the join, so Serve never polls a closed
    // descriptor.
    if (fd_ >= 0) ::close(fd_);
}

QString RawLoopbackServer::Url(const QString& path) const {
    return LoopbackUrl(port_, path);
}

void RawLoopbackServer::Serve() {
    while (!stop_) {
        pollfd listening{fd_, POLLIN, 0};
        // The 50 ms timeout lets the loop see stop_; timeouts and poll errors both simply go round
        // again.
        if (::poll(&listening, 1, 50) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        // Reads until the blank line that ends the request head, or for 5 s at most; any body is
        // left unread, and the reply is sent even when the head never completed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop_ && request.find("\r\n\r\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd in{client, POLLIN, 0};
            if (::poll(&in, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // Once the peer closes or recv fails, reading stops, but the reply below is still
            // sent.
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        // send may take only part of the reply, so the loop resumes from sent. An empty reply
        // skips the loop and the connection closes at once. MSG_NOSIGNAL keeps a vanished client
        // from raising SIGPIPE.
        for (size_t sent = 0; sent < reply_.size();) {
            const ssize_t n =
                ::send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

ClosedLoopbackPort::ClosedLoopbackPort() {
    // With listening false the port is held but connections to it are refused.
    fd_ = BindLoopback(false, port_);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
}

QString ClosedLoopbackPort::Url(const QString& path) const {
    return LoopbackUrl(port_, path);
}

LoopbackTcpPair::LoopbackTcpPair() {
    int port = 0;
    // This is a temporary listener for the single connection below; it is closed at the end
    // whether or not the pair formed.
    const int server = BindLoopback(true, port);
    if (server < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port comes back from BindLoopback in host order and must return to network order here.
    addr.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, kHost, &addr.sin_addr);
    receiving_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connect on loopback completes against the listen backlog, so the blocking accept then
    // returns the peer. If connect fails, sending_ stays -1 and IsConnected is false.
    if (receiving_ >= 0 &&
        ::connect(receiving_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        sending_ = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(server);
}

LoopbackTcpPair::~LoopbackTcpPair() {
    // Only the ends that actually opened are closed.
    for (int fd : {sending_, receiving_})
        if (fd >= 0) ::close(fd);
}

bool LoopbackTcpPair::Deliver(size_t bytes) {
    if (!IsConnected()) return false;
    // Sent from a thread of its own: more than the socket buffers hold.
    std::thread sender([this, bytes] {
        const std::string chunk(64 * 1024, 'x');
        for (size_t left = bytes; left > 0;) {
            // Each send asks for at most what is left; a partial send subtracts only what went,
            // and a failed send ends the thread.
            const ssize_t n = ::send(sending_, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL);
            if (n <= 0) return;
            left -= size_t(n);
        }
    });
    size_t got = 0;
    char buf[64 * 1024];
    while (got < bytes) {
        // Asking for no more than the remainder keeps got from ever exceeding bytes.
        const ssize_t n = ::recv(receiving_, buf, std::min(sizeof buf, bytes - got), 0);
        if (n <= 0) {
            ::shutdown(sending_, SHUT_RDWR);  // so that the sender stops too
            break;
        }
        got += size_t(n);
    }
    // The join comes before returning, so the sender thread never outlives the call that uses the
    // sockets.
    sender.join();
    // With bytes = 0 neither loop runs and the result is true.
    return got == bytes;
}
