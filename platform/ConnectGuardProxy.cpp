/*
 * A SOCKS5 proxy on a loopback port that passes a connection on only for a process of the same
 * user and only to targets the judge admits. One thread polls the listener, the mailbox's eventfd
 * and each connection's client and target sockets, and moves each connection from Greeting through
 * Request, Judging and Connecting to Piping, or to Closing once a failure reply is queued.
 * Verdicts that must wait, and name lookups, run on detached threads; their results come back
 * through the shared mailbox and are matched to a connection by lookup id. Start opens the port
 * and starts the loop; the destructor stops the loop and joins it.
 */
#include "platform/ConnectGuardProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Bytes held on their way to one side before the other side is read no more.
constexpr std::size_t kBufferLimit = 256 * 1024;
// Each recv takes at most this much, into a buffer on the loop thread's stack.
constexpr std::size_t kReadChunk = 64 * 1024;

// The replies of SOCKS5.
enum : std::uint8_t {
    kSucceeded = 0,
    kNotAllowed = 2,
    kNetworkUnreachable = 3,
    kHostUnreachable = 4,
    kConnectionRefused = 5,
    kCommandNotSupported = 7,
    kAddressTypeNotSupported = 8,
    // The values are the protocol's reply codes; the listing is not in numeric order.
    kGeneralFailure = 1,
};

// A target as judged on a thread of its own: the addresses to connect to.
struct Lookup {
    // Matched against Connection::lookup; the loop numbers lookups from 1, so a result is never
    // taken for a connection that has not asked.
    std::uint64_t id = 0;
    bool refused = false;
    std::vector<SocketAddress> addresses;
};

// Finished lookups on their way from the resolving threads to the loop. The
// loop is woken through it too; it lives as long as the last lookup still
// running, which nothing waits for.
struct Mailbox {
    using Done = std::vector<Lookup>;

    // An eventfd counter: each write adds one and a read returns the sum and resets it, so many
    // posts between two polls wake the loop only once.
    Mailbox() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Mailbox() {
        if (fd >= 0) ::close(fd);
    }
    void Post(Lookup lookup) {
        {
            std::lock_guard lock(mutex);
            done.push_back(std::move(lookup));
        }
        Wake();
    }
    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
    // The counter is read before the list is taken. A post that lands after the read leaves the
    // counter set, so the next poll wakes again and no lookup is left in the list without a wake.
    Done Take() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
        std::lock_guard lock(mutex);
        return std::exchange(done, {});
    }

    const int fd;
    std::mutex mutex;
    Done done;
};

// Bytes on their way to one side.
class Buffer {
public:
    std::size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return size() == 0; }
    const char* data() const { return bytes_.data() + start_; }
    void append(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
    void consume(std::size_t n) {
        start_ += n;
        if (start_ == bytes_.size()) {
            bytes_.clear();
            start_ = 0;
        } else if (start_ >= kBufferLimit) {
            bytes_.erase(0, start_);
            start_ = 0;
        }
    }

private:
    std::string bytes_;
    std::size_t start_ = 0;
};

// The port goes in network byte order; any family other than AF_INET is written as IPv6.
void SetPort(SocketAddress& a, std::uint16_t port) {
    if (a.storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(a.storage).sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6&>(a.storage).sin6_port = htons(port);
}

// Takes 4 or 16 address bytes in network order; the port is left zero for SetPort.
SocketAddress FromBytes(int family, const std::uint8_t* bytes) {
    SocketAddress a;
    if (family == AF_INET) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(a.storage);
        v4.sin_family = AF_INET;
        std::copy_n(bytes, 4, reinterpret_cast<std::uint8_t*>(&v4.sin_addr));
        a.length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(a.storage);
        v6.sin6_family = AF_INET6;
        std::copy_n(bytes, 16, reinterpret_cast<std::uint8_t*>(&v6.sin6_addr));
        a.length = sizeof v6;
    }
    return a;
}

// An address written in its numeric form (IPv6 also in brackets): no name.
std::optional<SocketAddress> LiteralAddress(std::string host) {
    // Brackets are stripped only when both are there and something is between them, so "[]" stays
    // as it is and is not read as an address.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Sixteen bytes hold either family's address.
    std::uint8_t bytes[16];
    if (::inet_pton(AF_INET, host.c_str(), bytes) == 1) return FromBytes(AF_INET, bytes);
    if (::inet_pton(AF_INET6, host.c_str(), bytes) == 1) return FromBytes(AF_INET6, bytes);
    return std::nullopt;
}

// A host name as a URL's host is once read: letters, digits, '-', '_', dots.
bool IsHostName(const std::string& name) {
    // An empty name or one with any other character, such as a space or '%', fails, and Decide
    // then replies host unreachable.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

// A file that cannot be opened gives empty text, in which no socket is found.
std::string ReadProcFile(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Connection {
    enum class Phase { Greeting, Request, Judging, Connecting, Piping, Closing };

    // -1 while there is no socket on that side.
    int client = -1;
    int target = -1;
    Phase phase = Phase::Greeting;
    // From the client toward the target (the handshake while there is none).
    Buffer up;
    // Toward the client.
    Buffer down;
    // Ended: that side's recv has returned 0. Shut: we have shut our writing half toward that
    // side.
    bool clientEnded = false;
    bool targetEnded = false;
    bool targetShut = false;
    bool clientShut = false;
    // Host byte order, as the request gave it.
    std::uint16_t port = 0;
    // The id of the lookup this connection waits for while Judging.
    std::uint64_t lookup = 0;
    std::vector<SocketAddress> addresses;
    // The next address in addresses to try; it persists, so a failed asynchronous connect resumes
    // at the following address.
    std::size_t next = 0;
    // The errno of the last failed attempt, which picks the reply once every address has failed.
    int lastError = 0;
    // Set by close; the loop drops the connection only after its pass, because its pollfd entries
    // point at it.
    bool closed = false;
};

// Judges a target on its own thread: the name if it asked to wait, then
// every address the name resolves to (or its literal address).
Lookup LookUp(const ConnectGuardProxy::Judge& judge, const ConnectGuardProxy::Resolver& resolve,
              const std::string& host, bool judgeName, std::optional<SocketAddress> literal,
              std::uint16_t port) {
    using Verdict = ConnectGuardProxy::Verdict;
    Lookup lookup;
    // What cannot be judged is not let through.
    lookup.refused = judgeName && judge(host, port, true) != Verdict::Admitted;
    if (lookup.refused) return lookup;
    // A literal address skips the resolver; the resolver's addresses get their port set below so
    // they can be connected to.
    lookup.addresses = literal ? std::vector{*literal} : resolve(host);
    for (SocketAddress& address : lookup.addresses) {
        SetPort(address, port);
        // A single refused address refuses the whole lookup.
        if (judge(NumericHost(address), port, true) != Verdict::Admitted) {
            lookup.refused = true;
            break;
        }
    }
    return lookup;
}

}  // namespace

// The address in text without port or brackets; the zeroed buffer gives an empty string if
// inet_ntop fails.
std::string NumericHost(const SocketAddress& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.storage.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a.storage).sin_addr, text,
                    sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a.storage).sin6_addr, text,
                    sizeof text);
    return text;
}

// Holds the proxy's judge and resolver by reference; the lookup threads take copies of them. The
// mailbox is shared so that detached lookup threads can still post after the loop is gone.
struct ConnectGuardProxy::Loop {
    Loop(int listenerFd, const Judge& judgeTarget, const Resolver& resolve)
        : listener(listenerFd), judge(judgeTarget), resolver(resolve) {}
    ~Loop() {
        for (Connection& c : connections)
            close(c);
        ::close(listener);
    }

    void Run();
    void Accept();
    void ClientReady(Connection& c, short events);
    void TargetReady(Connection& c, short events);
    void Handshake(Connection& c);
    void Decide(Connection& c, const std::string& host, std::optional<SocketAddress> literal);
    void LookUpOnItsThread(Connection& c, const std::string& host, bool judgeName,
                           std::optional<SocketAddress> literal);
    void Resolved(Lookup lookup);
    void Admit(Connection& c, Lookup lookup);
    void ConnectNext(Connection& c);
    void Connected(Connection& c);
    void Reply(Connection& c, std::uint8_t code, const SocketAddress* bound = nullptr);
    void Settle(Connection& c);
    static void close(Connection& c);
    static bool Flush(int fd, Buffer& buffer);
    static bool Receive(int fd, Buffer& into, bool& ended);
    // The client is not read once its up buffer has reached the limit; reading resumes when the
    // target has taken enough.
    static bool ReadsClient(const Connection& c) {
        return c.phase != Connection::Phase::Closing && !c.clientEnded &&
               c.up.size() < kBufferLimit;
    }

    const int listener;
    const Judge& judge;
    const Resolver& resolver;
    const std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::atomic<bool> stop{false};
    std::list<Connection> connections;
    std::uint64_t lookups = 0;
    // True while accept fails for want of descriptors or memory; the listener is then left out of
    // the poll.
    bool acceptPaused = false;
    std::thread thread;
};

void ConnectGuardProxy::Loop::Run() {
    std::vector<pollfd> fds;
    // One owner per pollfd from index 2 on, with a flag for the target side, so both vectors stay
    // in step.
    std::vector<std::pair<Connection*, bool>> owners;
    while (!stop) {
        // A negative fd makes poll skip the entry, which keeps a paused listener quiet.
        fds.assign({{mailbox->fd, POLLIN, 0}, {acceptPaused ? -1 : listener, POLLIN, 0}});
        owners.clear();
        for (Connection& c : connections) {
            short events = 0;
            if (ReadsClient(c)) events |= POLLIN;
            if (!c.down.empty()) events |= POLLOUT;
            // The client entry is pushed even with no events (fd -1) so that owners stays aligned.
            fds.push_back({events ? c.client : -1, events, 0});
            owners.emplace_back(&c, false);
            // A connection without a target socket has just one entry.
            if (c.target < 0) continue;
            events = 0;
            if (c.phase == Connection::Phase::Connecting) {
                // A non-blocking connect has finished once the socket is writable.
                events = POLLOUT;
            } else if (c.phase == Connection::Phase::Piping) {
                if (!c.targetEnded && c.down.size() < kBufferLimit) events |= POLLIN;
                if (!c.up.empty()) events |= POLLOUT;
            }
            fds.push_back({events ? c.target : -1, events, 0});
            owners.emplace_back(&c, true);
        }
        // No timeout: lookups and the destructor wake the loop through the mailbox.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("connection guard: poll");
            return;
        }
        if (stop) return;
        // Lookup results are handled before the socket events of this pass.
        if (fds[0].revents)
            for (Lookup& lookup : mailbox->Take())
                Resolved(std::move(lookup));
        if (fds[1].revents) Accept();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const auto [c, isTarget] = owners[i - 2];
            // A connection closed earlier in this pass, or an entry that was not polled, is
            // skipped.
            if (c->closed || fds[i].revents == 0 || fds[i].fd < 0) continue;
            if (isTarget) {
                // The event is only for the socket that was polled; if the target has been closed
                // or replaced since, the event is dropped.
                if (fds[i].fd == c->target) TargetReady(*c, fds[i].revents);
            } else {
                ClientReady(*c, fds[i].revents);
            }
        }
        // Removing any connection frees descriptors, so accepting is tried again.
        if (connections.remove_if([](const Connection& c) { return c.closed; }) > 0)
            acceptPaused = false;
    }
}

void ConnectGuardProxy::Loop::Accept() {
    for (;;) {
        // The listener is IPv4 loopback, so a sockaddr_in holds the peer.
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // Out of descriptors: taken again once a connection has closed,
            // the listener meanwhile not polled (it would wake at once).
            acceptPaused =
                errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            return;
        }
        // Another user's process gets nothing through us.
        sockaddr_in local{};
        length = sizeof local;
        // The client's own socket is the table line whose local end is the peer and whose remote
        // end is ours, so peer is passed as the local endpoint.
        const std::optional<uid_t> owner =
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0
                ? TcpSocketUid(ReadProcFile("/proc/net/tcp"), peer, local)
                : std::nullopt;
        // An owner that cannot be found is nullopt, which never equals a uid, so such a client is
        // turned away.
        if (owner != ::geteuid()) {
            ::close(fd);
            continue;
        }
        // A new connection starts in Greeting with an empty buffer on each side.
        connections.emplace_back().client = fd;
    }
}

// True when everything went or the kernel's buffer is full (the rest waits for POLLOUT); false on
// an error or a send of 0. MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE.
bool ConnectGuardProxy::Loop::Flush(int fd, Buffer& buffer) {
    while (!buffer.empty()) {
        const ssize_t n = ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        if (n > 0) {
            buffer.consume(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

// Takes what has come; false when the connection failed.
bool ConnectGuardProxy::Loop::Receive(int fd, Buffer& into, bool& ended) {
    // One recv per readiness; a would-block or an interrupted call counts as success with nothing
    // taken.
    char chunk[kReadChunk];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0)
        into.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0)
        ended = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return false;
    return true;
}

// Static and named close, so inside Loop the system call is written ::close.
void ConnectGuardProxy::Loop::close(Connection& c) {
    if (c.client >= 0) ::close(c.client);
    if (c.target >= 0) ::close(c.target);
    c.client = c.target = -1;
    c.closed = true;
}

void ConnectGuardProxy::Loop::ClientReady(Connection& c, short events) {
    if (events & POLLERR) return close(c);
    // POLLHUP is read too, so that a hangup yields the 0 that sets clientEnded.
    if ((events & (POLLIN | POLLHUP)) && ReadsClient(c)) {
        if (!Receive(c.client, c.up, c.clientEnded)) return close(c);
        // Until Piping, the client's bytes in up are the handshake.
        if (c.phase == Connection::Phase::Greeting || c.phase == Connection::Phase::Request)
            Handshake(c);
        if (c.closed) return;
        // A client gone before its target was there leaves nothing to pass on.
        if (c.clientEnded && c.phase != Connection::Phase::Piping) return close(c);
    }
    if ((events & POLLOUT) && !Flush(c.client, c.down)) return close(c);
    Settle(c);
}

void ConnectGuardProxy::Loop::TargetReady(Connection& c, short events) {
    // SO_ERROR gives the outcome of the non-blocking connect; on failure the next address is
    // tried.
    if (c.phase == Connection::Phase::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(c.target, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) return Connected(c);
        c.lastError = error;
        ::close(std::exchange(c.target, -1));
        return ConnectNext(c);
    }
    if (events & POLLERR) return close(c);
    if ((events & (POLLIN | POLLHUP)) && !c.targetEnded && c.down.size() < kBufferLimit) {
        if (!Receive(c.target, c.down, c.targetEnded)) return close(c);
    }
    if ((events & POLLOUT) && !Flush(c.target, c.up)) return close(c);
    Settle(c);
}

// Passes a side's end on once what it sent has gone; closes when both ended.
void ConnectGuardProxy::Loop::Settle(Connection& c) {
    if (c.closed) return;
    if (c.phase == Connection::Phase::Closing) {
        // A queued failure reply is sent before the connection closes.
        if (c.down.empty()) close(c);
        return;
    }
    if (c.phase != Connection::Phase::Piping) return;
    if (c.clientEnded && c.up.empty() && !c.targetShut) {
        ::shutdown(c.target, SHUT_WR);
        c.targetShut = true;
    }
    if (c.targetEnded && c.down.empty() && !c.clientShut) {
        ::shutdown(c.client, SHUT_WR);
        c.clientShut = true;
    }
    if (c.targetShut && c.clientShut) close(c);
}

void ConnectGuardProxy::Loop::Handshake(Connection& c) {
    // Loops so that a greeting and a request arriving in one read are both handled.
    for (;;) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(c.up.data());
        const std::size_t n = c.up.size();
        if (c.phase == Connection::Phase::Greeting) {
            if (n < 2) return;
            if (p[0] != 5) return close(c);
            // A greeting is version 5, a method count and that many methods; for example 05 01 00
            // needs 3 bytes.
            const std::size_t need = 2u + p[1];
            if (n < need) return;
            // Method 0 is "no authentication"; without it the reply 05 FF is queued and the
            // connection closes once it is sent.
            const bool noAuthentication = std::find(p + 2, p + need, 0) != p + need;
            c.up.consume(need);
            if (!noAuthentication) {
                c.down.append("\x05\xFF", 2);
                c.phase = Connection::Phase::Closing;
                return;
            }
            c.down.append("\x05\x00", 2);
            c.phase = Connection::Phase::Request;
            continue;
        }
        // A request needs at least five bytes: version, command, reserved byte, address type and
        // either the start of the address or a name's length.
        if (c.phase != Connection::Phase::Request || n < 5) return;
        if (p[0] != 5) return close(c);
        // Only command 1 (CONNECT) is served.
        if (p[1] != 1) return Reply(c, kCommandNotSupported);
        std::size_t addressLength = 0;
        if (p[3] == 1)
            addressLength = 4;
        else if (p[3] == 4)
            addressLength = 16;
        else if (p[3] == 3)
            addressLength = 1u + p[4];
        else
            return Reply(c, kAddressTypeNotSupported);
        // Example: the name "ab" with port 80 needs 4 + (1 + 2) + 2 = 9 bytes.
        const std::size_t need = 4 + addressLength + 2;
        if (n < need) return;
        std::string host;
        std::optional<SocketAddress> literal;
        if (p[3] == 3)
            host.assign(reinterpret_cast<const char*>(p + 5), p[4]);
        else
            literal = FromBytes(p[3] == 1 ? AF_INET : AF_INET6, p + 4);
        // The port is the request's last two bytes, high byte first; anything after the request
        // stays in up and goes to the target once piping.
        c.port = static_cast<std::uint16_t>(p[need - 2] << 8 | p[need - 1]);
        c.up.consume(need);
        c.phase = Connection::Phase::Judging;
        return Decide(c, host, literal);
    }
}

void ConnectGuardProxy::Loop::Decide(Connection& c, const std::string& host,
                                     std::optional<SocketAddress> literal) {
    // A name written as a numeric address is judged as an address.
    if (!literal) literal = LiteralAddress(host);
    if (literal) {
        SetPort(*literal, c.port);
        switch (judge(NumericHost(*literal), c.port, false)) {
            case Verdict::Refused:
                return Reply(c, kNotAllowed);
            case Verdict::Wait:
                // The verdict on the address must wait, so it is judged again on a lookup thread,
                // with no name to judge.
                return LookUpOnItsThread(c, host, false, literal);
            case Verdict::Admitted:
                c.addresses = {*literal};
                return ConnectNext(c);
        }
    }
    if (!IsHostName(host)) return Reply(c, kHostUnreachable);
    const Verdict byName = judge(host, c.port, false);
    if (byName == Verdict::Refused) return Reply(c, kNotAllowed);
    // An admitted name is not judged again on the thread, but each address it resolves to still
    // is.
    LookUpOnItsThread(c, host, byName == Verdict::Wait, std::nullopt);
}

void ConnectGuardProxy::Loop::LookUpOnItsThread(Connection& c, const std::string& host,
                                                bool judgeName,
                                                std::optional<SocketAddress> literal) {
    // Ids grow from 1; a result for an older id finds no connection waiting for it.
    c.lookup = ++lookups;
    try {
        // The judge and resolver are copied into the thread, and the mailbox is held through the
        // shared pointer, so the thread depends on neither the loop nor the proxy.
        std::thread([mailbox = mailbox, judgeTarget = judge, resolve = resolver, host, judgeName,
                     literal, port = c.port, id = c.lookup] {
            Lookup lookup = LookUp(judgeTarget, resolve, host, judgeName, literal, port);
            lookup.id = id;
            mailbox->Post(std::move(lookup));
        }).detach();
    } catch (const std::system_error&) {
        // A thread that cannot be started gets a general-failure reply.
        Reply(c, kGeneralFailure);
    }
}

void ConnectGuardProxy::Loop::Resolved(Lookup lookup) {
    // A result whose connection has closed or left Judging is dropped.
    const auto c = std::find_if(connections.begin(), connections.end(), [&](const Connection& c) {
        return !c.closed && c.phase == Connection::Phase::Judging && c.lookup == lookup.id;
    });
    if (c != connections.end()) Admit(*c, std::move(lookup));
}

void ConnectGuardProxy::Loop::Admit(Connection& c, Lookup lookup) {
    // Refused when any of them is: these are the addresses connected to.
    if (lookup.refused) return Reply(c, kNotAllowed);
    // A name that resolved to nothing gets host unreachable.
    if (lookup.addresses.empty()) return Reply(c, kHostUnreachable);
    c.addresses = std::move(lookup.addresses);
    ConnectNext(c);
}

void ConnectGuardProxy::Loop::ConnectNext(Connection& c) {
    // Tries the addresses in order: an immediate connect replies success, one in progress waits
    // for POLLOUT, and when all have failed the last errno picks the reply, e.g. ECONNREFUSED
    // gives 5.
    while (c.next < c.addresses.size()) {
        const SocketAddress& address = c.addresses[c.next++];
        const int fd =
            ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            c.lastError = errno;
            continue;
        }
        c.target = fd;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
            return Connected(c);
        if (errno == EINPROGRESS) {
            c.phase = Connection::Phase::Connecting;
            return;
        }
        c.lastError = errno;
        ::close(std::exchange(c.target, -1));
    }
    Reply(c, c.lastError == ECONNREFUSED  ? kConnectionRefused
             : c.lastError == ENETUNREACH ? kNetworkUnreachable
                                          : kHostUnreachable);
}

// The local address of the target socket is reported to the client as the bound address.
void ConnectGuardProxy::Loop::Connected(Connection& c) {
    SocketAddress bound;
    bound.length = sizeof bound.storage;
    if (::getsockname(c.target, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length) != 0)
        return Reply(c, kGeneralFailure);
    Reply(c, kSucceeded, &bound);
}

void ConnectGuardProxy::Loop::Reply(Connection& c, std::uint8_t code, const SocketAddress* bound) {
    // Without a bound address the reply carries the IPv4 type with a zero address and port: 10
    // bytes in all.
    std::uint8_t reply[22] = {5, code, 0, 1};
    std::size_t length = 4 + 4 + 2;
    if (bound && bound->storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(bound->storage);
        reply[3] = 4;
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v6.sin6_addr), 16, reply + 4);
        // sin6_port and sin_port are already in network order and are copied as they are.
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v6.sin6_port), 2, reply + 20);
        length = 4 + 16 + 2;
    } else if (bound) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(bound->storage);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v4.sin_addr), 4, reply + 4);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v4.sin_port), 2, reply + 8);
    }
    c.down.append(reply, length);
    if (code == kSucceeded) {
        c.phase = Connection::Phase::Piping;
        return;
    }
    // After a failure the target is closed and Closing lets Settle close the client once the reply
    // has gone.
    if (c.target >= 0) ::close(std::exchange(c.target, -1));
    c.phase = Connection::Phase::Closing;
}

ConnectGuardProxy::ConnectGuardProxy(Judge judge, Resolver resolver)
    : judge_(std::move(judge)), resolver_(std::move(resolver)) {}

// Stop is set before the wake so the woken poll ends the loop; detached lookup threads are not
// waited for.
ConnectGuardProxy::~ConnectGuardProxy() {
    if (!loop_) return;
    loop_->stop = true;
    loop_->mailbox->Wake();
    loop_->thread.join();
}

bool ConnectGuardProxy::Start() {
    if (loop_) return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    port_ = ntohs(address.sin_port);
    loop_ = std::make_unique<Loop>(fd, judge_, resolver_);
    loop_->thread = std::thread([loop = loop_.get()] { loop->Run(); });
    return true;
}

std::vector<SocketAddress> ConnectGuardProxy::SystemResolver(const std::string& name) {
    addrinfo hints{};
    // Both families are asked for; a failed lookup gives an empty list, which Admit answers with
    // host unreachable.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<SocketAddress> addresses;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        // Only IPv4 and IPv6 entries that fit in sockaddr_storage are kept.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress address;
        std::copy_n(reinterpret_cast<const std::uint8_t*>(a->ai_addr), a->ai_addrlen,
                    reinterpret_cast<std::uint8_t*>(&address.storage));
        address.length = a->ai_addrlen;
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Reads the lines of the kernel's TCP table: slot, local and remote endpoints, state, queues,
// timer, retransmits, then uid. The heading line also has eight fields but matches no endpoint.
std::optional<uid_t> TcpSocketUid(std::string_view procNetTcp, const sockaddr_in& local,
                                  const sockaddr_in& remote) {
    // As the kernel writes them: the address's bytes read as a number, the
    // port as a number.
    const auto endpoint = [](const sockaddr_in& a) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
        return std::string(text);
    };
    const std::string wantedLocal = endpoint(local);
    const std::string wantedRemote = endpoint(remote);
    std::istringstream lines{std::string(procNetTcp)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >>
              retransmits >> uid))
            continue;
        if (localField != wantedLocal || remoteField != wantedRemote) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(uid.c_str(), &end, 10);
        // A uid field that is not wholly a number ends the search with no owner.
        if (end == uid.c_str() || *end != '\0') return std::nullopt;
        return static_cast<uid_t>(value);
    }
    return std::nullopt;
}
