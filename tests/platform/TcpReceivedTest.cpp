#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/TcpReceived.h"

TEST(TcpReceived, CountsWhatALoopbackConnectionReceived) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);

    const auto before = TcpBytesReceived();
    const std::string data(5000, 'x');
    ASSERT_EQ(::send(peer, data.data(), data.size(), 0), ssize_t(data.size()));
    size_t got = 0;
    char buf[8192];
    while (got < data.size()) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    EXPECT_EQ(TcpBytesBetween(before, TcpBytesReceived()), data.size());
    // A non-TCP socket is no part of it.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::write(pair[0], "abc", 3), 3);
    const auto afterTcp = TcpBytesReceived();
    ASSERT_EQ(::read(pair[1], buf, 3), 3);
    EXPECT_EQ(TcpBytesBetween(afterTcp, TcpBytesReceived()), 0u);
    for (int fd : {pair[0], pair[1], peer, client, server})
        ::close(fd);
}

TEST(TcpReceived, BytesBetweenTwoReadings) {
    struct Row {
        std::map<quint64, quint64> before, after;
        quint64 bytes;
    };
    const Row rows[] = {
        {{}, {}, 0},
        {{{1, 100}}, {{1, 100}}, 0},
        {{{1, 100}}, {{1, 250}}, 150},
        {{{1, 100}}, {{1, 100}, {2, 40}}, 40},  // a new connection
        {{{1, 100}, {2, 40}}, {{2, 45}}, 5},    // one closed meanwhile
        {{{1, 100}}, {{1, 30}}, 0},             // its number taken again
    };
    for (const Row& r : rows)
        EXPECT_EQ(TcpBytesBetween(r.before, r.after), r.bytes);
}
