// A SOCKS5 proxy on 127.0.0.1 (no authentication, CONNECT only) that serves
// only this user's processes and makes only the connections its owner
// allows: a target's name and every address the name resolves to are
// judged, and exactly those addresses are connected to.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

class ConnectGuardProxy {
public:
    enum class Verdict { Admitted, Refused, Wait };
    // Whether a connection may be made to the host (a name, or an address in
    // its numeric form) at the port. On the proxy's thread (mayWait false) it
    // answers at once: Wait when it cannot without a lookup of its own, and
    // it is asked again on a thread of its own (mayWait true), where it may
    // take its time. The addresses a name resolves to are judged there too.
    // It may be called after the proxy is gone: it owns what it reads.
    using Judge = std::function<Verdict(const std::string& host, std::uint16_t port, bool mayWait)>;
    // The addresses a name stands for, none when it stands for none. Called
    // on a thread of its own for each name; it may take its time.
    using Resolver = std::function<std::vector<SocketAddress>(const std::string& name)>;

    explicit ConnectGuardProxy(Judge judge, Resolver resolver = SystemResolver);
    // Stops serving and closes every connection.
    ~ConnectGuardProxy();
    ConnectGuardProxy(const ConnectGuardProxy&) = delete;
    ConnectGuardProxy& operator=(const ConnectGuardProxy&) = delete;

    // Listens on a port of the system's choosing and serves on a thread of
    // its own; false when it has no port.
    bool Start();
    std::uint16_t Port() const { return port_; }

    static std::vector<SocketAddress> SystemResolver(const std::string& name);

private:
    struct Loop;
    Judge judge_;
    Resolver resolver_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Loop> loop_;
};

// An address in its numeric form, without its port.
std::string NumericHost(const SocketAddress& address);

// The uid that owns the TCP socket at local connected to remote, as the text
// of /proc/net/tcp lists it; none when it is not listed.
std::optional<uid_t> TcpSocketUid(std::string_view procNetTcp, const sockaddr_in& local,
                                  const sockaddr_in& remote);
