// The relay identity, login, commands and channel status against relays
// inside the test (127.0.0.2 stands for a relay on another machine).
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/HttpClient.h"
#include "platform/VBRegExp.h"
#include "player/uChStatus.h"
#include "tests/player/support/FakeRelay.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"
#include "util/WideIniFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kId = u"0123456789ABCDEF0123456789ABCDEF"_s;

TRelayIdentity Identity(const FakeRelay& relay, const QString& host = u"127.0.0.1"_s) {
    return {host, QString::number(relay.Port()), kId};
}

QByteArray Page(const QByteArray& status, const QByteArray& rest) {
    return "<html><status value=\"" + status + "\"/>" + rest + "</html>";
}

}  // namespace

TEST(RelayUrl, IdentityOnlyFromAPlainRelayStreamUrl) {
    VBRegExp re;
    struct Row {
        QString url;
        QString host, port, id;
    } rows[] = {
        {u"http://127.0.0.1:7144/pls/"_s + kId + u"?tip=192.0.2.1:7144"_s, u"127.0.0.1"_s,
         u"7144"_s, kId},
        {u"HTTP://relay.example:8144/PLS/"_s + kId.toLower(), u"relay.example"_s, u"8144"_s,
         kId.toLower()},
        {u"http://127.0.0.1/pls/"_s + kId, {}, {}, {}},
        {u"http://127.0.0.1:7144/pls/"_s + kId.left(31), {}, {}, {}},
        {u"http://user@evil.example:7144/pls/"_s + kId, {}, {}, {}},
        {u"http://evil.example/x?y=http://h:7144/pls/"_s + kId, {}, {}, {}},
        {u"http://a/b:7144/pls/"_s + kId, {}, {}, {}},
        {u"http://h:70000/pls/"_s + kId, {}, {}, {}},
        {u"http://h:0/pls/"_s + kId, {}, {}, {}},
        {u"mms://h:7144/stream/"_s + kId, {}, {}, {}},
        {u"-reverse"_s, {}, {}, {}},
    };
    for (const Row& r : rows) {
        const TRelayIdentity id = ParseRelayUrl(r.url, re);
        EXPECT_EQ(id.Host, r.host) << r.url.toStdString();
        EXPECT_EQ(id.Port, r.port) << r.url.toStdString();
        EXPECT_EQ(id.ChannelId, r.id) << r.url.toStdString();
    }
    EXPECT_EQ(RelayCommandPort({u"h"_s, u"7144"_s, kId}, true), 7145);
    EXPECT_EQ(RelayCommandPort({u"h"_s, u"65535"_s, kId}, false), 65535);
    EXPECT_EQ(RelayCommandPort({u"h"_s, u"65535"_s, kId}, true), std::nullopt);
    EXPECT_EQ(RelayCommandPort({}, false), std::nullopt);
}

class RelayCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(local.Start("127.0.0.1"));
        ASSERT_TRUE(remote.Start("127.0.0.2"));
        local.SetReply(u"/admin?cmd=login&pass=p%20w%26d"_s,
                       {200, "text/html", "OK", "Set-Cookie: id=abc; path=/\r\n"});
    }
    std::shared_ptr<TRelayAuth> Auth(int type, const QString& localHost) {
        return std::make_shared<TRelayAuth>(TRelayLoginSettings{u"p w&d"_s, type, localHost},
                                            cookies);
    }
    FakeRelay local, remote;
    std::shared_ptr<HttpCookieStore> cookies = std::make_shared<HttpCookieStore>();
};

TEST_F(RelayCommandTest, LoopbackStreamNeverLogsIn) {
    TRelayCommandQueue queue(cookies);
    auto auth = Auth(0, u"127.0.0.1:%1"_s.arg(local.Port()));
    SendRelayCommand(queue, auth, Identity(local), false, TRelayCommand::Bump);
    SendRelayCommand(queue, auth, Identity(local), false, TRelayCommand::Stop);
    ASSERT_TRUE(queue.WaitIdle(5000));
    const auto requests = local.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, u"/admin?cmd=bump&id="_s + kId);
    EXPECT_EQ(requests[1].target, u"/admin?cmd=stop&id="_s + kId);
}

TEST_F(RelayCommandTest, RemoteStreamLogsInOnceAtLocalHostOnly) {
    TRelayCommandQueue queue(cookies);
    auto auth = Auth(0, u"127.0.0.1:%1"_s.arg(local.Port()));
    const TRelayIdentity id = Identity(remote, u"127.0.0.2"_s);
    QueueRelayLogin(queue, auth, id);
    SendRelayCommand(queue, auth, id, false, TRelayCommand::Bump);
    SendRelayCommand(queue, auth, id, false, TRelayCommand::Bump);
    ASSERT_TRUE(queue.WaitIdle(5000));
    EXPECT_EQ(local.CountRequests(u"/admin?cmd=login&pass=p%20w%26d"_s), 1);
    EXPECT_EQ(local.Requests().size(), 1);
    EXPECT_TRUE(auth->LoggedIn());
    ASSERT_EQ(remote.CountRequests(u"/admin?cmd=bump&id="_s + kId), 2);
    for (const auto& r : remote.Requests()) {
        EXPECT_TRUE(r.Header(u"Cookie"_s).isEmpty());
        EXPECT_TRUE(r.Header(u"Proxy-Authorization"_s).isEmpty());
        EXPECT_FALSE(r.target.contains(u"pass"_s));
    }
}

TEST_F(RelayCommandTest, ProxyCredentialsOnlyToLocalHost) {
    TRelayCommandQueue queue(cookies);
    // The stream's relay is another one: it gets no password.
    auto auth = Auth(1, u"127.0.0.1:%1"_s.arg(local.Port()));
    SendRelayCommand(queue, auth, Identity(remote, u"127.0.0.2"_s), false, TRelayCommand::Stop);
    ASSERT_TRUE(queue.WaitIdle(5000));
    ASSERT_EQ(remote.Requests().size(), 1);
    EXPECT_TRUE(remote.Requests()[0].Header(u"Proxy-Authorization"_s).isEmpty());
    EXPECT_EQ(local.Requests().size(), 0);
    // The stream comes from LocalHost itself: its requests carry the password.
    auto own = Auth(1, u"127.0.0.2:%1"_s.arg(remote.Port()));
    SendRelayCommand(queue, own, Identity(remote, u"127.0.0.2"_s), false, TRelayCommand::Bump);
    ASSERT_TRUE(queue.WaitIdle(5000));
    ASSERT_EQ(remote.Requests().size(), 2);
    EXPECT_EQ(remote.Requests()[1].Header(u"Proxy-Authorization"_s),
              u"Basic "_s + QString::fromLatin1(QByteArray(":p w&d").toBase64()));
}

TEST_F(RelayCommandTest, PortIncrementMovesCommandsOnly) {
    TRelayCommandQueue queue(cookies);
    auto auth = Auth(0, u"127.0.0.1:%1"_s.arg(local.Port()));
    const TRelayIdentity id{u"127.0.0.2"_s, QString::number(remote.Port() - 1), kId};
    SendRelayCommand(queue, auth, id, true, TRelayCommand::Bump);
    ASSERT_TRUE(queue.WaitIdle(5000));
    EXPECT_EQ(local.CountRequests(u"/admin?cmd=login"_s), 1);
    EXPECT_EQ(remote.CountRequests(u"/admin?cmd=bump&id="_s + kId), 1);
}

TEST_F(RelayCommandTest, SilentRelayHoldsNothingUp) {
    remote.SetSilent(true);
    QElapsedTimer t;
    t.start();
    {
        TRelayCommandQueue queue(cookies);
        auto auth = Auth(0, u"127.0.0.1:%1"_s.arg(local.Port()));
        SendRelayCommand(queue, auth, Identity(remote, u"127.0.0.2"_s), false, TRelayCommand::Bump);
        // Back while the relay is silent: the command still waits.
        EXPECT_FALSE(queue.WaitIdle(0));
        SendRelayCommand(queue, auth, Identity(remote, u"127.0.0.2"_s), false, TRelayCommand::Stop);
        EXPECT_FALSE(queue.WaitIdle(3000));
    }
    // Well before the relay's read time-out would end the command.
    EXPECT_LT(t.elapsed(), 3000 + kHoldsNothingUpMs);
}

TEST(ChStatusPage, ReadsEachFieldOnce) {
    VBRegExp re;
    TChStatusFields f;
    const QByteArray page =
        Page("RECEIVE",
             "<chname value=\"A&amp;B &quot;ch&quot;\"/><genre value=\"game\"/>"
             "<desc value=\"&lt;b&gt;desc\"/><comment value=\"hi &amp; bye\"/>"
             "<totalListeners value=\"3\"/><totalRelays value=\"1\"/>"
             "<localListeners value=\"2\"/><localRelays value=\"0\"/>"
             "<track.artist value=\"art\"/><track.title value=\"tit\"/>"
             "<track.album value=\"\"/><track.genre value=\"rock\"/><trackXartist value=\"no\"/>");
    ASSERT_TRUE(ParseStatus(DecodeStatusPage(page), f, re));
    EXPECT_FALSE(f.FNoData);
    EXPECT_EQ(f.FChName, u"A&B \"ch\""_s);
    EXPECT_EQ(f.FDesc, u"&lt;b&gt;desc"_s);
    EXPECT_EQ(f.FDescText, u"game - <b>desc"_s);
    EXPECT_EQ(f.FComment.FValue, u"hi & bye"_s);
    EXPECT_EQ(f.FPlaying.FValue, u"art - tit - rock"_s);
    EXPECT_EQ(f.FTotalListeners, u"3"_s);
    EXPECT_EQ(f.FLocalRelays, u"0"_s);

    // Not receiving: nothing changes. A comment given twice keeps the old one.
    TChStatusFields before = f;
    EXPECT_FALSE(ParseStatus(QString::fromUtf8(Page("idle", "<chname value=\"x\"/>")), f, re));
    EXPECT_EQ(f.FChName, before.FChName);
    ASSERT_TRUE(ParseStatus(
        QString::fromUtf8(Page("receive", "<comment value=\"a\"/><comment value=\"b\"/>")), f, re));
    EXPECT_EQ(f.FComment.FValue, u"hi & bye"_s);

    // A page without a status element is read; a mark and bad UTF-8 are no obstacle.
    TChStatusFields g;
    ASSERT_TRUE(
        ParseStatus(DecodeStatusPage("\xEF\xBB\xBF<chname value=\"\xE6\x97\xA5\"/>"), g, re));
    EXPECT_EQ(g.FChName, u"日"_s);
    ASSERT_TRUE(ParseStatus(DecodeStatusPage("<chname value=\"a\xFF\x62\"/>"), g, re));
    EXPECT_EQ(g.FChName, u"a\uFFFDb"_s);
}

TEST(ChStatusPage, ChangedTextMenuOverThreeFetches) {
    VBRegExp re;
    TChStatusFields f;
    const auto fetch = [&](const QByteArray& title) {
        ASSERT_TRUE(ParseStatus(
            QString::fromUtf8(Page("RECEIVE", "<track.title value=\"" + title + "\"/>")), f, re));
    };
    fetch("one");
    EXPECT_EQ(f.FPlaying.ChangedText(), u"one"_s);
    fetch("two");
    EXPECT_EQ(f.FPlaying.ChangedText(), u"one -> two"_s);
    fetch("two");
    EXPECT_EQ(f.FPlaying.ChangedText(), u"two"_s);
}

TEST(ChStatus, FetchesOnAWorkerAndListensOnlyWhenStarted) {
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    relay.SetReply(u"/html/ja/tovaninfo.html?id="_s + kId,
                   {200,
                    "text/html",
                    Page("RECEIVE",
                         "<chname value=\"ch\"/><totalListeners value=\"3\"/>"
                         "<totalRelays value=\"1\"/><localListeners value=\"2\"/>"
                         "<localRelays value=\"0\"/>"),
                    {}});
    TChStatus status(std::make_shared<HttpCookieStore>());
    int updates = 0;
    status.SetOnUpdate([&](TChStatus*) { ++updates; });
    status.Refresh(Identity(relay), false);
    EXPECT_FALSE(status.Busy());  // not started: nothing fetched
    status.Start();
    status.Refresh(Identity(relay), false);
    status.Refresh(Identity(relay), false);  // refused while the first runs
    ASSERT_TRUE(ProcessEventsUntil([&] { return updates == 1 && !status.Busy(); }));
    EXPECT_EQ(status.FChName, u"ch"_s);
    EXPECT_EQ(status.GetListenersText(), u"3/1-[2/0]"_s);
    EXPECT_EQ(relay.CountRequests(u"/html/ja/tovaninfo.html"_s), 1);
    status.Clear();
    EXPECT_TRUE(status.FNoData);
    EXPECT_EQ(status.GetListenersText(), u""_s);
    // A failed fetch keeps what was there and still reports.
    relay.SetReply(u"/html/ja/tovaninfo.html?id="_s + kId, {500, "text/plain", "", {}});
    status.FChName = u"kept"_s;
    status.Refresh(Identity(relay), false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return updates == 2 && !status.Busy(); }));
    EXPECT_EQ(status.FChName, u"kept"_s);
}

TEST(ChStatus, FreedMidFetchWithinASecond) {
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    relay.SetSilent(true);
    QElapsedTimer t;
    {
        auto status = std::make_unique<TChStatus>(std::make_shared<HttpCookieStore>());
        status->Start();
        status->Refresh(Identity(relay), false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return relay.Requests().size() == 1; }));
        t.start();
    }
    EXPECT_LT(t.elapsed(), kHoldsNothingUpMs);
}

TEST(RelayLoginSettings, ReadFromTheBrowsersIni) {
    TestTempDir dir;
    const QString path =
        dir.write(u"zelkLite.ini"_s, "[URL]\r\nLocalPass=secret\r\nLocalAuthType=1\r\n");
    const TRelayLoginSettings s = TRelayLoginSettings::Read(path);
    EXPECT_EQ(s.LocalPass, u"secret"_s);
    EXPECT_EQ(s.LocalAuthType, 1);
    EXPECT_EQ(s.LocalHost, u"localhost:7144"_s);
    WideMemIniFiles().CloseFile(path, false);
}
