/*
 * Tests the engine guard, a local SOCKS5 proxy that pipes the web engine's connections but refuses
 * any whose destination matches a registered relay. A relay matches whether it is given by
 * address, by a name resolving to it, or by another loopback form. The guard is built with
 * TestResolver, so fixed test names map to chosen addresses. Relays are registered per owner key
 * with SetRelays and dropped with Forget. Further tests cover the engine flags that route traffic
 * through the guard and reading a socket's owner from a /proc/net/tcp table.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QHostInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "browser/uzelkEngineGuard.h"
#include "browser/uzelkYpLikeView.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SocksPeers.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Converts a textual address to its raw 4- or 16-byte network form, as a SOCKS request carries it
// for address types 1 and 4.
std::string Bytes(int family, const char* text) {
    unsigned char bytes[16];
    EXPECT_EQ(::inet_pton(family, text, bytes), 1) << text;
    return std::string(reinterpret_cast<const char*>(bytes), family == AF_INET ? 4 : 16);
}

// The family is IPv6 when the text contains a colon. Only the family, the address bytes and the
// length are set.
SocketAddress Address(const char* text) {
    SocketAddress a;
    const std::string bytes =
        Bytes(std::string(text).find(':') == std::string::npos ? AF_INET : AF_INET6, text);
    if (bytes.size() == 4) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(a.storage);
        v4.sin_family = AF_INET;
        bytes.copy(reinterpret_cast<char*>(&v4.sin_addr), 4);
        a.length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(a.storage);
        v6.sin6_family = AF_INET6;
        bytes.copy(reinterpret_cast<char*>(&v6.sin6_addr), 16);
        a.length = sizeof v6;
    }
    return a;
}

// Names of the test's own; every other name as the system resolves it.
std::vector<SocketAddress> TestResolver(const std::string& name) {
    if (name == "relay.test" || name == "web.test") return {Address("127.0.0.1")};
    if (name == "v6.test") return {Address("::1")};
    // mixed.test resolves only partly to loopback, so the guard must weigh every address of a name
    // and not just the first.
    if (name == "mixed.test") return {Address("192.0.2.1"), Address("127.0.0.1")};
    // An empty list stands for a name that does not resolve. gone.test's relay therefore has no
    // address to refuse.
    if (name == "nowhere.test" || name == "gone.test") return {};
    // Another machine: never connected to.
    if (name == "far.test" || name == "other.test")
        return {Address("10.1.2.3"), Address("2001:db8::5")};
    if (name == "elsewhere.test") return {Address("10.9.9.9")};
    return ConnectGuardProxy::SystemResolver(name);
}

class EngineGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start opens the port every SocksClient below connects to. Relays are registered under
        // this fixture as owner key, so a test can add another owner's relays and Forget them
        // without touching these.
        ASSERT_TRUE(guard.Start());
        // Relays by names not of this machine; gone.test's has no address.
        guard.SetRelays(this, {{u"localhost"_s, relay.Port()},
                               {u"relay.test"_s, named.Port()},
                               {u"far.test"_s, named.Port()},
                               {u"gone.test"_s, web.Port()}});
    }

    // Stand-ins: any connection they got waits there.
    ListeningPort relay;
    ListeningPort named;
    // Once the client stops sending, answers each piped connection with "got N" and kBody bytes,
    // as the first test reads back.
    EndAnswerer web;
    TzelkEngineGuard guard{TestResolver};
};

TEST_F(EngineGuardTest, RefusesTheRelayUnderEveryNameAndAddressAndPipesTheRest) {
    const std::uint16_t r = relay.Port();
    const std::uint16_t n = named.Port();
    const auto w = static_cast<std::uint16_t>(web.Port());
    ClosedLoopbackPort closed;
    const auto shut = static_cast<std::uint16_t>(closed.Port());
    const std::string hostName = QHostInfo::localHostName().toStdString();
    // Each case gives a SOCKS address type (1 IPv4 bytes, 3 domain name, 4 IPv6 bytes), a
    // destination and the expected SOCKS5 reply: 2 not allowed by ruleset, 4 host unreachable, 5
    // connection refused, 0 success.
    const struct {
        char type;
        std::string address;
        std::uint16_t port;
        int reply;
    } cases[] = {
        {1, Bytes(AF_INET, "127.0.0.1"), r, 2},
        {1, Bytes(AF_INET, "127.0.0.2"), r, 2},
        {1, Bytes(AF_INET, "0.0.0.0"), r, 2},
        {4, Bytes(AF_INET6, "::1"), r, 2},
        {4, Bytes(AF_INET6, "::ffff:127.0.0.1"), r, 2},
        {3, "127.0.0.1", r, 2},
        {3, "[::1]", r, 2},
        {3, "localhost", r, 2},
        {3, "LOCALHOST.", r, 2},
        {3, hostName, r, 2},
        // Names that resolve to this machine, wholly or in part.
        {3, "relay.test", r, 2},
        {3, "v6.test", r, 2},
        {3, "mixed.test", r, 2},
        // At an address its name resolves to, under another name too.
        {1, Bytes(AF_INET, "127.0.0.1"), n, 2},
        {3, "127.0.0.1", n, 2},
        {3, "web.test", n, 2},
        {1, Bytes(AF_INET, "10.1.2.3"), n, 2},
        {4, Bytes(AF_INET6, "2001:db8::5"), n, 2},
        {3, "other.test", n, 2},
        {3, "far.test", n, 2},
        {3, "nowhere.test", w, 4},
        {3, "a b", w, 4},
        {1, Bytes(AF_INET, "127.0.0.1"), shut, 5},
        {1, Bytes(AF_INET, "127.0.0.1"), w, 0},
        {3, "web.test", w, 0},
        {3, "localhost", w, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type == 3 ? c.address : "address of type " + std::to_string(c.type));
        SocksClient client(guard.Port());
        ASSERT_EQ(client.Connect(c.type, c.address, c.port), c.reply);
        // A failed request gets its reply and then a close, so a one-byte read returns nothing.
        if (c.reply != 0) {
            EXPECT_EQ(client.Read(1), "") << "closed after the reply";
            continue;
        }
        // Both ways, the client's end passed on and the answer read whole.
        ASSERT_TRUE(client.Send(std::string(100000, 'a')));
        client.EndSending();
        EXPECT_EQ(client.Read(2 * EndAnswerer::kBody),
                  "got 100000\n" + std::string(EndAnswerer::kBody, 'b'));
    }
    for (const ListeningPort* stand : {&relay, &named}) {
        const int reached = stand->Take();
        EXPECT_LT(reached, 0) << "a relay got a connection";
        if (reached >= 0) ::close(reached);
    }
}

TEST_F(EngineGuardTest, RefusesARelaysNameAtTheAddressesItResolvesTo) {
    int page = 0;
    // This owner's relays are added to the fixture's. gone.test resolves to nothing, so port 7145
    // is refused at none of these hosts.
    guard.SetRelays(&page, {{u"far.test"_s, 7144}, {u"gone.test"_s, 7145}});
    const struct {
        QString host;
        int port;
        bool refused;
    } cases[] = {
        {u"10.1.2.3"_s, 7144, true},
        {u"::ffff:10.1.2.3"_s, 7144, true},
        {u"2001:db8::5"_s, 7144, true},
        {u"[2001:db8::5]"_s, 7144, true},
        {u"10.1.2.3"_s, 7145, false},
        {u"10.1.2.3"_s, 80, false},
        {u"10.9.9.9"_s, 7144, false},
        {u"127.0.0.1"_s, 7144, false},
        // A name by itself passes: its addresses are judged as they come.
        {u"elsewhere.test"_s, 7144, false},
        {u"127.0.0.1"_s, 7145, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guard.Refused(c.host, c.port), c.refused)
            << c.host.toStdString() << ':' << c.port;
}

TEST_F(EngineGuardTest, SpeaksOnlyConnectWithoutAuthentication) {
    {
        SocksClient client(guard.Port());
        // The greeting offers only method 2. The expected 0xFF reply is SOCKS5's answer when no
        // offered method is acceptable.
        ASSERT_TRUE(client.Send(std::string("\x05\x01\x02", 3)));
        EXPECT_EQ(client.Read(3), std::string("\x05\xFF", 2));
    }
    const struct {
        const char* name;
        std::string request;
        int reply;
    } cases[] = {
        {"BIND", std::string("\x05\x02\x00\x01\x7F\x00\x00\x01\x00\x50", 10), 7},
        {"UDP ASSOCIATE", std::string("\x05\x03\x00\x01\x7F\x00\x00\x01\x00\x50", 10), 7},
        {"unknown address type", std::string("\x05\x01\x00\x09\x7F\x00\x00\x01\x00\x50", 10), 8},
    };
    // After a greeting with method 0 (no authentication), each request is sent. BIND and UDP
    // ASSOCIATE get reply 7, command not supported, and the unknown address type gets 8. Getting
    // only 10 of the 11 bytes asked shows nothing follows the reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocksClient client(guard.Port());
        ASSERT_TRUE(client.Send(std::string("\x05\x01\x00", 3)));
        ASSERT_EQ(client.Read(2), std::string("\x05\x00", 2));
        ASSERT_TRUE(client.Send(c.request));
        const std::string reply = client.Read(11);
        ASSERT_EQ(reply.size(), 10u);
        EXPECT_EQ(reply[1], c.reply);
    }
}

TEST_F(EngineGuardTest, ForgetsTheRelaysOfAPageThatWent) {
    const TzelkRelayAddress other{u"127.0.0.1"_s, web.Port()};
    int page = 0;
    guard.SetRelays(&page, {other});
    EXPECT_TRUE(guard.Refused(u"localhost"_s, web.Port()));
    EXPECT_TRUE(guard.Refused(u"127.0.0.1"_s, relay.Port())) << "the other page's";
    guard.Forget(&page);
    EXPECT_FALSE(guard.Refused(u"localhost"_s, web.Port()));
    EXPECT_TRUE(guard.Refused(u"127.0.0.1"_s, relay.Port()));
}

// The programs zelk2 starts get the engine's flags as they were: the
// proxy's are the engine's alone.
TEST(EngineStartTest, LeavesTheFlagsAsTheyWere) {
    // Reports the variable as present or absent, so an unset variable and an empty one compare
    // differently.
    const auto flags = [] {
        return qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")
                   ? std::optional(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                   : std::nullopt;
    };
    const std::optional<QByteArray> before = flags();
    TestTempDir dir;
    const TzelkYpLikeView view(dir.path());
    EXPECT_EQ(flags(), before);
}

TEST(EngineStartTest, TheUsersFlagsButThoseOfAProxy) {
    const struct {
        QByteArray user;
        QByteArray engine;
    } cases[] = {
        {"", ""},
        {"--disable-gpu", "--disable-gpu "},
        {"--disable-gpu  --lang=ja", "--disable-gpu --lang=ja "},
        {"--no-proxy-server --disable-gpu", "--disable-gpu "},
        {"-no-proxy-server --proxy-server=http://p:3128 --proxy-pac-url=http://p/x.pac", ""},
        {"--proxy-auto-detect --proxy-bypass-list=* --proxy-server-x", "--proxy-server-x "},
    };
    // Proxy flags are dropped with one or two leading dashes, with or without a value, while
    // --proxy-server-x, which only begins with a proxy flag's name, stays. Each kept flag is
    // followed by one space, and the guard's SOCKS address on the given port plus a loopback
    // bypass is appended.
    for (const auto& c : cases)
        EXPECT_EQ(
            TzelkEngineGuard::EngineFlags(c.user, 1080),
            c.engine + "--proxy-server=socks5://127.0.0.1:1080 --proxy-bypass-list=<-loopback>")
            << c.user.constData();
}

// Which user's socket a connection comes from, as /proc/net/tcp tells it.
TEST(TcpSocketUidTest, TheOwnerOfTheSocketAtThatEnd) {
    // Builds an IPv4 address with the port in network byte order.
    const auto at = [](const char* host, std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, host, &a.sin_addr);
        a.sin_port = htons(port);
        return a;
    };
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000     "
        "   0 11 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001     "
        "   0 12 1 0000000000000000 20 4 30 10 -1\n"
        "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000     "
        "   0 13 1 0000000000000000 20 4 30 10 -1\n"
        "   3: 0200A8C0:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0     "
        "   0 14 1 0000000000000000 20 4 30 10 -1\n";
    // A match needs both ends. Local 0xD431 to remote 0x1F90 is row 1, giving 1001, and the
    // reversed pair is row 2, giving 1000.
    EXPECT_EQ(TcpSocketUid(table, at("127.0.0.1", 0xD431), at("127.0.0.1", 0x1F90)), 1001u);
    EXPECT_EQ(TcpSocketUid(table, at("127.0.0.1", 0x1F90), at("127.0.0.1", 0xD431)), 1000u);
    EXPECT_EQ(TcpSocketUid(table, at("192.168.0.2", 0xD431), at("127.0.0.1", 0x1F90)), 0u);
    EXPECT_EQ(TcpSocketUid(table, at("127.0.0.1", 0xD432), at("127.0.0.1", 0x1F90)), std::nullopt);
    EXPECT_EQ(TcpSocketUid("", at("127.0.0.1", 0xD431), at("127.0.0.1", 0x1F90)), std::nullopt);
}

}  // namespace
