// The proxy alone, where the sanitizers watch it: many connections at once
// over its threads, and a proxy that goes while a lookup still runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ConnectGuardProxy.h"
#include "tests/support/SocksPeers.h"

namespace {

SocketAddress Loopback() {
    SocketAddress a;
    auto& v4 = reinterpret_cast<sockaddr_in&>(a.storage);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof v4;
    return a;
}

std::string LoopbackBytes() {
    return std::string("\x7F\x00\x00\x01", 4);
}

// A gate the test opens; each lookup that reaches it says so first.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int reached = 0;
    bool open = false;

    void Pass() {
        std::unique_lock lock(mutex);
        ++reached;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool WaitReached(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return reached >= n; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(ConnectGuardProxy, ManyConnectionsAtOnceArePipedWholeAndTheRefusedGetNone) {
    constexpr std::size_t kBody = 256 * 1024;
    EndAnswerer web(kBody);
    ListeningPort relay;
    const std::uint16_t relayPort = relay.Port();
    ConnectGuardProxy proxy(
        [relayPort](const std::string&, std::uint16_t port, bool) {
            return port == relayPort ? ConnectGuardProxy::Verdict::Refused
                                     : ConnectGuardProxy::Verdict::Admitted;
        },
        [](const std::string& name) {
            return name == "web.test" ? std::vector<SocketAddress>{Loopback()}
                                      : std::vector<SocketAddress>{};
        });
    ASSERT_TRUE(proxy.Start());

    constexpr int kClients = 16;
    std::vector<int> codes(kClients, -2);
    std::vector<std::string> answers(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            SocksClient client(proxy.Port());
            const bool byName = i % 2 == 0;
            const std::uint16_t port = i % 4 == 3 ? relayPort : web.Port();
            codes[i] = byName ? client.Connect(3, "web.test", port)
                              : client.Connect(1, LoopbackBytes(), port);
            if (codes[i] != 0) return;
            client.Send(std::string(1000 * (i + 1), 'u'));
            client.EndSending();
            answers[i] = client.Read(2 * kBody);
        });
    for (std::thread& t : clients) t.join();

    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        if (i % 4 == 3) {
            EXPECT_EQ(codes[i], 2);  // not allowed by the ruleset
            continue;
        }
        ASSERT_EQ(codes[i], 0);
        EXPECT_EQ(answers[i],
                  "got " + std::to_string(1000 * (i + 1)) + "\n" + std::string(kBody, 'b'));
    }
    EXPECT_LT(relay.Take(), 0) << "a refused connection reached the relay";
}

TEST(ConnectGuardProxy, AProxyThatGoesWhileANameIsLookedUpLeavesNothingBehind) {
    EndAnswerer web(16);
    Gate gate;
    // Held by every copy of the resolver: gone once the lookup's thread is.
    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> lookupsAlive = alive;
    auto proxy = std::make_unique<ConnectGuardProxy>(
        [](const std::string&, std::uint16_t, bool) { return ConnectGuardProxy::Verdict::Admitted; },
        [&gate, alive = std::move(alive)](const std::string&) {
            gate.Pass();
            return std::vector<SocketAddress>{Loopback()};
        });
    ASSERT_TRUE(proxy->Start());

    SocksClient client(proxy->Port());
    std::thread asking([&] { client.Connect(3, "slow.test", web.Port()); });
    ASSERT_TRUE(gate.WaitReached(1));
    proxy.reset();  // returns while the lookup still runs
    asking.join();  // its connection closed with the proxy
    gate.Open();
    // The lookup finishes after the proxy and touches nothing of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!lookupsAlive.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(lookupsAlive.expired());
}
