#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/HttpClient.h"
#include "platform/TcpReceived.h"
#include "tests/support/LoopbackServer.h"

TEST(TcpReceived, CountsWhatALoopbackConnectionReceived) {
    LoopbackTcpPair connection;
    ASSERT_TRUE(connection.IsConnected());
    const auto before = TcpBytesReceived();
    ASSERT_TRUE(connection.Deliver(5000));
    EXPECT_EQ(TcpBytesBetween(before, TcpBytesReceived()), 5000u);
    // A non-TCP socket is no part of it.
    int pair[2];
    char buf[3];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::write(pair[0], "abc", 3), 3);
    const auto afterTcp = TcpBytesReceived();
    ASSERT_EQ(::read(pair[1], buf, 3), 3);
    EXPECT_EQ(TcpBytesBetween(afterTcp, TcpBytesReceived()), 0u);
    for (int fd : pair)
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

// Only a connection made after the start counts: not one open before, nor
// the program's own HTTP requests.
TEST(TcpReceived, SinceARestartOnlyNewConnectionsOfOthersCount) {
    const std::string body(300000, 'b');
    LoopbackServer server;
    server.Http().Get("/body", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    LoopbackTcpPair old;
    ASSERT_TRUE(old.IsConnected());

    TcpReceivedSince since;
    since.Restart();
    ASSERT_TRUE(old.Deliver(7000));
    EXPECT_EQ(since.Take(), 0u);
    HttpClient http;
    EXPECT_EQ(http.Get(server.Url(QStringLiteral("/body"))).body.size(), qsizetype(body.size()));
    // Stopped, so that no server thread closes a descriptor while they are
    // read; the client's own connection stays open.
    server.Stop();
    EXPECT_LT(since.Take(), 1000u);

    LoopbackTcpPair fresh;
    ASSERT_TRUE(fresh.IsConnected());
    ASSERT_TRUE(fresh.Deliver(5000));
    ASSERT_TRUE(old.Deliver(100));
    EXPECT_EQ(since.Take(), 5000u);
    ASSERT_TRUE(fresh.Deliver(20));
    EXPECT_EQ(since.Take(), 20u);
    // Restarted, the connection made meanwhile is an old one too.
    since.Restart();
    ASSERT_TRUE(fresh.Deliver(20));
    EXPECT_EQ(since.Take(), 0u);
}
