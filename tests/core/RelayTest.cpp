#include <gtest/gtest.h>

#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include "core/uzelkConfig.h"
#include "core/uzelkRelay.h"

using namespace Qt::Literals::StringLiterals;

namespace {
TzelkSetting::FontSource NoFont() {
    return [] { return TzelkFont{}; };
}
}  // namespace

TEST(Relay, AddressFromTheStatusUrl) {
    struct Case {
        QString url;
        std::optional<TzelkRelayAddress> expected;
    };
    const Case cases[] = {
        {u"http://localhost:7144/admin?cmd=viewxml"_s, TzelkRelayAddress{u"localhost"_s, 7144}},
        {u"http://127.0.0.1/admin?cmd=viewxml"_s, TzelkRelayAddress{u"127.0.0.1"_s, 80}},
        {u"  http://relay.example.jp:8144  "_s, TzelkRelayAddress{u"relay.example.jp"_s, 8144}},
        {u"localhost:7144"_s, TzelkRelayAddress{u"localhost"_s, 7144}},
        {u"127.0.0.1:7144/admin?cmd=viewxml"_s, TzelkRelayAddress{u"127.0.0.1"_s, 7144}},
        {u"http://[::1]:7144/admin"_s, TzelkRelayAddress{u"::1"_s, 7144}},
        {u""_s, std::nullopt},
        {u"http:///admin"_s, std::nullopt},
        {u"http://localhost:99999/"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = RelayAddressOf(c.url);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.url.toStdString();
        if (got && c.expected) {
            EXPECT_EQ(got->Host, c.expected->Host) << c.url.toStdString();
            EXPECT_EQ(got->Port, c.expected->Port) << c.url.toStdString();
        }
    }
}

// As a browser would read each: the relay's commands at the status
// address's host and port or at this machine, however written.
TEST(Relay, AdminUrlsOfTheRelay) {
    const QString status = u"http://relay.lan:8144/admin?cmd=viewxml"_s;
    const struct {
        QString url;
        bool admin;
    } cases[] = {
        {u"http://localhost:7144/admin?cmd=stop&id=0123"_s, true},
        {u"http://localhost:7144/admin"_s, true},
        {u"https://localhost:7144/admin/x"_s, true},
        {u"http://LOCALHOST.:7144/ADMIN?cmd=bump"_s, true},
        {u"http://127.0.0.1:7144/admin?cmd=stop"_s, true},
        {u"http://127.1:7144/admin?cmd=stop"_s, true},
        {u"http://0x7f000001:7144/admin?cmd=stop"_s, true},
        {u"http://127.8.9.10/admin?cmd=stop"_s, true},
        {u"http://[::1]:7144/admin?cmd=stop"_s, true},
        {u"http://[::ffff:127.0.0.1]:7144/admin?cmd=stop"_s, true},
        {u"http://0.0.0.0:7144/admin?cmd=stop"_s, true},
        {u"http://relay.localhost/admin?cmd=stop"_s, true},
        {u"http://%6Cocalhost:7144/admin?cmd=stop"_s, true},
        {u"http://localhost:7144/%61dmin?cmd=stop"_s, true},
        {u"http://localhost:7144/x/../admin?cmd=stop"_s, true},
        {u"http://localhost:7144\\admin?cmd=stop"_s, true},
        {u"http://local\thost:7144/admin?cmd=stop"_s, true},
        {u" http://localhost:7144/admin?cmd=stop"_s, true},
        {u"http://user@localhost:7144/admin?cmd=stop"_s, true},
        {u"http://relay.lan:8144/admin?cmd=stop"_s, true},
        {u"http://RELAY.LAN:8144/admin?cmd=stop"_s, true},
        {u"http://relay.lan.:8144/admin?cmd=stop"_s, true},
        {u"http://relay.lan:08144/admin?cmd=stop"_s, true},
        // Extra slashes, as every browser skips them.
        {u"http:///127.0.0.1:7144/admin?cmd=stop"_s, true},
        {u"http:////127.0.0.1:7144/admin?cmd=stop"_s, true},
        {u"HTTP:///LOCALHOST:7144/admin?cmd=stop"_s, true},
        {u"http:///127.1:7144/admin?cmd=bump"_s, true},
        {u"http:\\\\127.1:7144/admin?cmd=bump"_s, true},
        {u"http:127.1:7144/admin?cmd=bump"_s, true},
        {u"http:///relay.lan:8144/admin?cmd=stop"_s, true},
        {u"http://2130706433:7144/admin?cmd=stop"_s, true},
        {u"http://0177.0.0.1:7144/admin?cmd=stop"_s, true},
        {u"http://[::ffff:7f00:1]:7144/admin?cmd=stop"_s, true},
        {u"http://[0:0:0:0:0:0:0:1]:7144/admin?cmd=stop"_s, true},
        {u"http://ｌｏｃａｌｈｏｓｔ:7144/admin?cmd=stop"_s, true},
        {u"ws://localhost:7144/admin?cmd=stop"_s, true},
        // Paths a relay may read as "/admin".
        {u"http://localhost:7144/admin%3Fcmd=stop"_s, true},
        {u"http://localhost:7144/admin;x?cmd=stop"_s, true},
        {u"http://localhost:7144/%2561dmin?cmd=stop"_s, true},
        {u"http://localhost:7144/admin%20?cmd=stop"_s, true},
        {u"http://localhost:7144/admin.?cmd=stop"_s, true},
        {u"http://localhost:7144//admin?cmd=stop"_s, true},
        {u"http://localhost:7144/x/%252e%252e/admin?cmd=stop"_s, true},
        {u"http://localhost:7144/administrator"_s, true},
        // Not the relay's commands.
        {u"http://relay.lan:7144/admin?cmd=stop"_s, false},
        {u"http://relay.lan/admin?cmd=stop"_s, false},
        {u"http://bbs.example/admin"_s, false},
        {u"http://localhost:7144/html/ja/relayinfo.html?id=0"_s, false},
        {u"http://localhost:7144/pls/0123?tip=1.2.3.4:7144"_s, false},
        {u"http://localhost.example/admin"_s, false},
        {u"http://128.0.0.1/admin"_s, false},
        {u"ftp://localhost/admin"_s, false},
        {u"http://localhost:7144/pls/admin"_s, false},
        {u"http://localhost:7144@relay.lan/admin"_s, false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRelayAdminURL(c.url, status), c.admin) << c.url.toStdString();
    EXPECT_TRUE(IsRelayAdminURL(u"http://localhost/admin"_s, QString()));
    EXPECT_FALSE(IsRelayAdminURL(u"http://relay.lan:8144/admin"_s, QString()));
}

TEST(Relay, AdminUrlsEncodeWhatTheyCarry) {
    const TzelkRelayAddress relay{u"localhost"_s, 7144};
    const QString id = u"0123456789ABCDEF0123456789ABCDEF"_s;
    EXPECT_EQ(RelayStopURL(relay, id), u"http://localhost:7144/admin?cmd=stop&id="_s + id);
    EXPECT_EQ(RelayBumpURL(relay, id), u"http://localhost:7144/admin?cmd=bump&id="_s + id);
    EXPECT_EQ(RelayInfoURL(relay, id), u"http://localhost:7144/html/ja/relayinfo.html?id="_s + id);
    EXPECT_EQ(RelayStatusPageURL(relay, id),
              u"http://localhost:7144/html/ja/tovaninfo.html?id="_s + id);
    // An id from a directory cannot add a parameter or a fragment.
    EXPECT_EQ(RelayStopURL(relay, u"AB&cmd=x #y"_s),
              u"http://localhost:7144/admin?cmd=stop&id=AB%26cmd%3Dx%20%23y"_s);
    EXPECT_EQ(RelayLoginURL(TzelkRelayAddress{u"192.168.0.3"_s, 7144}, u"p&ss=wörd"_s),
              u"http://192.168.0.3:7144/admin?cmd=login&pass=p%26ss%3Dw%C3%B6rd"_s);
    EXPECT_EQ(RelayBumpURL(TzelkRelayAddress{u"::1"_s, 7145}, u"A"_s),
              u"http://[::1]:7145/admin?cmd=bump&id=A"_s);
}

TEST(Relay, StartPassesOnlyPeercastUrls) {
    TestTempDir dir;
    TzelkSetting s(dir.file(u"zelk2.ini"_s), NoFont());
    s.SetPeerCast(dir.file(u"peercast"_s));
    struct Case {
        QString url;
        int priority;
        QStringList arguments;
        std::optional<int> nice;
    };
    const Case cases[] = {
        {QString(), 0, {}, std::nullopt},
        {u"http://127.0.0.1:7144/pls/ABC?tip=1.2.3.4:7144"_s, 3, {}, 5},
        {u"peercast://pls/ABC?tip=1.2.3.4:7144"_s,
         1,
         {u"-url"_s, u"peercast://pls/ABC?tip=1.2.3.4:7144"_s},
         -5},
        // Blanks and double quotes are encoded; the URL is one argument anyway.
        {u"peercast://pls/A B\"C\" 'd'"_s,
         2,
         {u"-url"_s, u"peercast://pls/A%20B%22C%22%20'd'"_s},
         0},
        // The scheme read as every reader reads one: in any case, and only
        // where the URL starts with it.
        {u"PEERCAST://pls/ABC"_s, 9, {u"-url"_s, u"peercast://pls/ABC"_s}, std::nullopt},
        {u"PeerCast://pls/ABC?tip=PeerCast://x"_s,
         9,
         {u"-url"_s, u"peercast://pls/ABC?tip=PeerCast://x"_s},
         std::nullopt},
        {u"http://h/pls?u=peercast://pls/ABC"_s, 9, {}, std::nullopt},
        {u" peercast://pls/ABC"_s, 9, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeProcessLauncher launcher;
        s.SetPeerCastProcess(c.priority);
        EXPECT_EQ(PeerCastTakesURL(c.url), !c.arguments.isEmpty()) << c.url.toStdString();
        EXPECT_EQ(StartPeerCast(s, launcher, c.url), std::nullopt);
        ASSERT_EQ(launcher.launches.size(), 1u);
        const ProcessLaunch& l = launcher.launches[0];
        EXPECT_EQ(l.program, s.PeerCast);
        EXPECT_EQ(l.arguments, c.arguments) << c.url.toStdString();
        EXPECT_EQ(l.workingDirectory, dir.path());
        EXPECT_EQ(l.nice, c.nice) << c.url.toStdString();
    }
    // A failed start gives the launcher's reason.
    FakeProcessLauncher failing;
    failing.failure = u"Permission denied"_s;
    EXPECT_EQ(StartPeerCast(s, failing, u"peercast://pls/ABC"_s), failing.failure);
}

TEST(Relay, StopOnlyWhenTheProgramExists) {
    TestTempDir dir;
    TzelkSetting s(dir.file(u"zelk2.ini"_s), NoFont());
    s.SetPeerCast(dir.file(u"peercast"_s));
    s.SetPeerCastProcess(3);
    FakeProcessLauncher launcher;
    EXPECT_EQ(StopPeerCast(s, launcher), std::nullopt);
    EXPECT_TRUE(launcher.launches.empty());

    dir.write(u"peercast"_s, "#!/bin/sh\n");
    launcher.failure = u"Permission denied"_s;
    EXPECT_EQ(StopPeerCast(s, launcher), launcher.failure);
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0],
              (ProcessLaunch{s.PeerCast, {u"-kill"_s}, dir.path(), std::nullopt}));
}
