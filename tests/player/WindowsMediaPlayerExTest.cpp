// The video control through the real engine on the software path, with clips
// made by ffmpeg and a relay inside the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/HttpClient.h"
#include "player/WindowsMediaPlayerEx.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/FakeRelay.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kId = u"0123456789ABCDEF0123456789ABCDEF"_s;

// The gzip form of bytes (RFC 1952), for answers sent with Content-Encoding: gzip.
QByteArray Gzip(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    // qCompress gives a 4-byte length, the zlib header, the deflate data, the Adler-32.
    const QByteArray zlib = qCompress(bytes);
    return QByteArray("\x1F\x8B\x08\0\0\0\0\0\0\xFF", 10) + zlib.mid(6, zlib.size() - 10) +
           le32(crc) + le32(quint32(bytes.size()));
}

// A list of about 16 MB: its entries first, then short lines of comment
// (M3U) or of further entries (PLS).
QByteArray LargeList(bool pls, const QByteArray& first) {
    QByteArray list = pls ? QByteArray("[playlist]\r\nFile1=" + first + "\r\n") : first + '\n';
    list.reserve(kMaxPlaylistBytes);
    for (int i = 2; list.size() < kMaxPlaylistBytes - 64; ++i)
        list += pls ? "File" + QByteArray::number(i % 100000 + 2) + "=a\r\n" : QByteArray("a\n");
    return list;
}

bool IsColour(QRgb c, QRgb want) {
    return std::abs(qRed(c) - qRed(want)) < 60 && std::abs(qGreen(c) - qGreen(want)) < 60 &&
           std::abs(qBlue(c) - qBlue(want)) < 60;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(relay.Start());
        window.resize(320, 240);
        player =
            std::make_unique<TWindowsMediaPlayerEx>(&window, TVideoRenderPath::Software, u"null"_s);
        player->setGeometry(0, 0, 320, 240);
        player->OnPlayStateChange = [this](int s) { states << s; };
        player->OnMediaError = [this] { ++mediaErrors; };
        window.show();
    }
    void TearDown() override { player.reset(); }

    bool WaitPlaying() {
        return ProcessEventsUntil([this] { return player->playState() == wmppsPlaying; }, 20000);
    }
    QRgb CentrePixel() {
        const QImage frame = player->GrabVideoFrame();
        return frame.isNull() ? 0 : frame.pixel(frame.width() / 2, frame.height() / 2);
    }
    bool WaitCentre(QRgb want) {
        return ProcessEventsUntil([&] { return IsColour(CentrePixel(), want); }, 20000);
    }

    FakeRelay relay;
    QWidget window;
    std::unique_ptr<TWindowsMediaPlayerEx> player;
    QList<int> states;
    int mediaErrors = 0;
};

}  // namespace

TEST_F(PlayerTest, StartsIdleWithTheEngineOptionsSet) {
    EXPECT_EQ(player->playState(), wmppsUndefined);
    EXPECT_EQ(player->FindVideoWindow(), nullptr);
    EXPECT_EQ(player->GetVideoSize(), QSize(0, 0));
    EXPECT_FALSE(player->controls().isAvailable(u"Play"_s));
    EXPECT_FALSE(player->currentMedia().has_value());
    const std::pair<QString, QString> options[] = {
        {u"vo"_s, u"libmpv"_s},
        {u"ytdl"_s, u"no"_s},
        {u"load-scripts"_s, u"no"_s},
        {u"config"_s, u"no"_s},
        {u"input-default-bindings"_s, u"no"_s},
        {u"input-vo-keyboard"_s, u"no"_s},
        {u"osc"_s, u"no"_s},
        {u"terminal"_s, u"no"_s},
        {u"idle"_s, u"yes"_s},
        {u"access-references"_s, u"no"_s},
        {u"network-timeout"_s, u"30.000000"_s},
        {u"ao"_s, u"null"_s},
    };
    for (const auto& [name, value] : options)
        EXPECT_EQ(player->EngineProperty(u"options/"_s + name), value) << name.toStdString();
}

TEST_F(PlayerTest, PlaysAFileAndShowsItsColour) {
    const QString clip = ColourClip(u"red"_s);
    ASSERT_FALSE(clip.isEmpty());
    player->SetURL(clip);
    EXPECT_EQ(player->playState(), wmppsBuffering);
    ASSERT_TRUE(WaitPlaying());
    EXPECT_TRUE(WaitCentre(qRgb(255, 0, 0))) << std::hex << CentrePixel();
    EXPECT_EQ(player->status(), u"再生中"_s);
    EXPECT_EQ(player->FindVideoWindow() != nullptr, true);
    EXPECT_EQ(player->GetVideoSize(), QSize(320, 240));
    const auto media = player->currentMedia();
    ASSERT_TRUE(media);
    EXPECT_EQ(media->imageSourceWidth, 160);
    EXPECT_EQ(media->imageSourceHeight, 120);
    EXPECT_NEAR(media->getItemInfo(u"duration"_s).toDouble(), 3.0, 0.2);
    EXPECT_TRUE(player->controls().isAvailable(u"Pause"_s));
    EXPECT_TRUE(player->controls().isAvailable(u"CurrentPosition"_s));
    player->controls().pause();
    EXPECT_TRUE(ProcessEventsUntil([&] { return player->playState() == wmppsPaused; }));
    player->controls().stop();
    EXPECT_EQ(player->playState(), wmppsStopped);
    EXPECT_EQ(player->FindVideoWindow(), nullptr);
    EXPECT_EQ(mediaErrors, 0);
}

TEST_F(PlayerTest, VolumeStaysWithinRange) {
    player->settings().setVolume(130);
    EXPECT_EQ(player->settings().volume(), 100);
    player->settings().setVolume(-5);
    EXPECT_EQ(player->settings().volume(), 0);
    player->settings().setMute(true);
    EXPECT_TRUE(player->settings().mute());
}

TEST_F(PlayerTest, RelayPlaylistLeadsToThePacedFlvStream) {
    const QString clip = FlvClip(u"lime"_s, 4);
    ASSERT_FALSE(clip.isEmpty());
    relay.SetStream(u"/stream/"_s + kId + u".flv"_s, clip, "video/x-flv", 200000);
    relay.SetReply(u"/pls/"_s + kId + u"?tip=127.0.0.1:7144"_s,
                   {200,
                    "audio/x-mpegurl",
                    "[playlist]\r\nFile1=" + relay.Url(u"/stream/"_s + kId + u".flv"_s).toUtf8() +
                        "\r\nNumberOfEntries=1\r\n",
                    {}});
    player->SetURL(relay.Url(u"/pls/"_s + kId + u"?tip=127.0.0.1:7144"_s));
    ASSERT_TRUE(WaitPlaying()) << player->status().toStdString();
    EXPECT_TRUE(WaitCentre(qRgb(0, 255, 0)));
    EXPECT_EQ(player->currentPlaylist(), QStringList{relay.Url(u"/stream/"_s + kId + u".flv"_s)});
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return player->GetPlayInfoText().startsWith(u"再生中: "_s); }, 5000))
        << player->GetPlayInfoText().toStdString();
    // A live stream that ends counts as a media error (so the window retries).
    EXPECT_EQ(mediaErrors, 0);
}

TEST_F(PlayerTest, LiveStreamThatEndsIsAMediaError) {
    const QString clip = FlvClip(u"lime"_s, 1);
    relay.SetStream(u"/stream/"_s + kId + u".flv"_s, clip, "video/x-flv", 1000000, true);
    player->SetURL(relay.Url(u"/stream/"_s + kId + u".flv"_s));
    EXPECT_TRUE(ProcessEventsUntil([&] { return mediaErrors == 1; }, 20000));
    EXPECT_EQ(player->playState(), wmppsStopped);
}

TEST_F(PlayerTest, AsfThroughAsx) {
    const QString clip = AsfClip(u"blue"_s);
    ASSERT_FALSE(clip.isEmpty());
    relay.SetStream(u"/stream/"_s + kId + u".wmv"_s, clip, "video/x-ms-asf", 400000);
    relay.SetReply(u"/pls/"_s + kId,
                   {200,
                    "video/x-ms-asf",
                    "<ASX version=\"3.0\"><Entry><Ref href=\"" +
                        relay.Url(u"/stream/"_s + kId + u".wmv"_s).toUtf8() + "\" /></Entry></ASX>",
                    {}});
    player->SetURL(relay.Url(u"/pls/"_s + kId));
    ASSERT_TRUE(WaitPlaying()) << player->status().toStdString();
    EXPECT_TRUE(WaitCentre(qRgb(0, 0, 255)));
}

TEST_F(PlayerTest, RefusedUrlsNeverReachTheEngine) {
    for (const QString& url : {u"fd://0"_s, u"edl://a.mp4"_s, u"av://lavfi:testsrc"_s}) {
        player->SetURL(url);
        EXPECT_EQ(player->playState(), wmppsStopped);
        EXPECT_TRUE(player->status().endsWith(url)) << player->status().toStdString();
    }
    // Entries of a playlist pass the same gate.
    relay.SetReply(u"/pls/"_s + kId,
                   {200, "audio/x-mpegurl", "[playlist]\nFile1=av://lavfi:testsrc\n", {}});
    player->SetURL(relay.Url(u"/pls/"_s + kId));
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return player->status().endsWith(u"av://lavfi:testsrc"_s); }));
    // A list under a media file's name goes to the engine, which reads none
    // by itself.
    const QString clip = ColourClip(u"red"_s);
    relay.SetStream(u"/clip.mp4"_s, clip, "video/mp4", 1000000);
    relay.SetReply(
        u"/list.flv"_s,
        {200, "text/plain", "#EXTM3U\n" + relay.Url(u"/clip.mp4"_s).toUtf8() + "\n", {}});
    player->SetURL(relay.Url(u"/list.flv"_s));
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return player->status().startsWith(u"エラー"_s) ||
               player->status().startsWith(u"開くことのできない"_s);
    })) << player->status().toStdString();
    EXPECT_NE(player->playState(), wmppsPlaying);
    EXPECT_EQ(relay.CountRequests(u"/clip.mp4"_s), 0);
}

// Each a media error, told in a short Japanese text of its kind.
TEST_F(PlayerTest, MissingStreamIsAMediaError) {
    const QString noise = QDir(QFileInfo(ColourClip(u"red"_s)).path()).filePath(u"noise.bin"_s);
    QFile f(noise);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The same bytes every run: the engine's guess at a format is no chance.
    QRandomGenerator bytes(34);
    for (int i = 0; i < 4096; ++i)
        f.putChar(char(bytes.generate()));
    f.close();
    const ClosedLoopbackPort gone;
    ASSERT_TRUE(gone.IsBound());
    const QString closed = gone.Url(u"/pls/"_s + kId);
    const std::pair<QString, QString> rows[] = {
        {relay.Url(u"/stream/none.flv"_s), u"エラー: 開くことができませんでした"_s},
        {relay.Url(u"/pls/"_s + kId), u"エラー: サーバーがエラーを返しました (404)"_s},
        {noise, u"エラー: 対応していない形式です"_s},
        {closed, u"エラー: 接続できませんでした"_s},
    };
    int errors = 0;
    for (const auto& [url, status] : rows) {
        player->SetURL(url);
        EXPECT_TRUE(ProcessEventsUntil([&] { return mediaErrors == errors + 1; }, 20000))
            << url.toStdString();
        errors = mediaErrors;
        EXPECT_EQ(player->status(), status) << url.toStdString();
    }
    QFile::remove(noise);
}

// Bytes that open nothing count until past what the engine reads to open a
// stream (8 MiB), so the noise comes fast.
TEST_F(PlayerTest, AStreamThatStopsMakingSenseIsAMediaErrorInTime) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, FlvClip(u"lime"_s, 4), "video/x-flv", 8000000);
    relay.SetFailures(stream, FakeRelay::Failure::Garbage, 1);
    ASSERT_TRUE(player->SetEngineProperty(u"network-timeout"_s, u"2"_s));
    player->SetURL(relay.Url(stream));
    EXPECT_EQ(player->status(), u"接続しています..."_s);
    ASSERT_TRUE(ProcessEventsUntil([&] { return mediaErrors == 1; }, 40000))
        << player->status().toStdString();
    EXPECT_EQ(player->playState(), wmppsStopped);
    EXPECT_EQ(player->status(), u"エラー: タイムアウトしました"_s);
    // Played again, the stream makes sense and plays.
    player->controls().play();
    EXPECT_TRUE(WaitPlaying()) << player->status().toStdString();
    EXPECT_EQ(mediaErrors, 1);
}

// A clip of about 10 KB a second arriving at 3 KB a second takes longer to
// open than the time-out, but bytes keep coming.
TEST_F(PlayerTest, ASlowStartThatStillReceivesIsNotCut) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, FlvClip(u"lime"_s, 4), "video/x-flv", 3000);
    ASSERT_TRUE(player->SetEngineProperty(u"network-timeout"_s, u"2"_s));
    player->SetURL(relay.Url(stream));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return player->playState() == wmppsPlaying || mediaErrors > 0; }, 30000))
        << player->status().toStdString();
    EXPECT_EQ(mediaErrors, 0) << player->status().toStdString();
    EXPECT_EQ(player->playState(), wmppsPlaying);
}

// Only the stream's own connection shows the slow start delivering: bytes of
// the process's other connections, more than the engine ever reads to open a
// stream, neither hold it up nor use up what may count.
TEST_F(PlayerTest, OtherConnectionsBytesAreNotTheStreamsProgress) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, FlvClip(u"lime"_s, 4), "video/x-flv", 3000);
    ASSERT_TRUE(player->SetEngineProperty(u"network-timeout"_s, u"2"_s));
    constexpr size_t kMore = 9 * 1024 * 1024;
    LoopbackServer server;
    server.Http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kMore, 'x'), "application/octet-stream");
    });
    ASSERT_TRUE(server.Start());
    // Open before the stream, as an inherited one or the display's.
    LoopbackTcpPair open;
    ASSERT_TRUE(open.IsConnected());
    // Kept, as the player keeps its status client: the connection stays open.
    HttpClient own;
    const std::pair<const char*, std::function<bool()>> others[] = {
        {"a connection open before", [&] { return open.Deliver(kMore); }},
        {"a request of the player's own",
         [&] { return own.Get(server.Url(u"/big"_s)).body.size() == qsizetype(kMore); }},
    };
    for (const auto& [what, receive] : others) {
        const int errors = mediaErrors;
        player->SetURL(relay.Url(stream));
        bool received = false;
        std::thread other([&, receive = receive] { received = receive(); });
        const bool ended = ProcessEventsUntil(
            [&] { return player->playState() == wmppsPlaying || mediaErrors > errors; }, 30000);
        other.join();
        EXPECT_TRUE(received) << what;
        ASSERT_TRUE(ended) << what << ": " << player->status().toStdString();
        EXPECT_EQ(mediaErrors, errors) << what << ": " << player->status().toStdString();
        EXPECT_EQ(player->playState(), wmppsPlaying) << what;
    }
}

TEST_F(PlayerTest, AStreamWhoseTimeStampsStartAgainIsNotCut) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, FlvClip(u"lime"_s, 4), "video/x-flv", 20000);
    relay.SetRestarts(stream, 2);
    ASSERT_TRUE(player->SetEngineProperty(u"network-timeout"_s, u"2"_s));
    player->SetURL(relay.Url(stream));
    int restarts = 0;
    double last = -1;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            const double at = player->EngineProperty(u"time-pos"_s).toDouble();
            if (at < last - 1) ++restarts;
            last = at;
            return restarts == 2 || mediaErrors > 0;
        },
        40000))
        << player->status().toStdString();
    EXPECT_EQ(mediaErrors, 0) << player->status().toStdString();
    EXPECT_EQ(restarts, 2);
}

TEST_F(PlayerTest, APlaylistFromTheNetworkNamesNoLocalFile) {
    const QString clip = ColourClip(u"red"_s);
    const QByteArray local = QUrl::fromLocalFile(clip).toEncoded();
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, FlvClip(u"lime"_s, 4), "video/x-flv", 200000);
    const QByteArray network = relay.Url(stream).toUtf8();
    const auto pls = [&](const QList<QByteArray>& entries) {
        QByteArray body = "[playlist]\r\n";
        for (int i = 0; i < entries.size(); ++i)
            body += "File" + QByteArray::number(i + 1) + "=" + entries[i] + "\r\n";
        relay.SetReply(u"/pls/"_s + kId, {200, "audio/x-mpegurl", body, {}});
        return body;
    };
    // Only local entries: nothing is played, and the status line says so.
    pls({local, "file:" + clip.toUtf8(), "FILE://localhost" + clip.toUtf8()});
    player->SetURL(relay.Url(u"/pls/"_s + kId));
    ASSERT_TRUE(ProcessEventsUntil([&] { return player->playState() == wmppsStopped; }))
        << player->status().toStdString();
    EXPECT_EQ(player->status(), u"エラー: プレイリストに再生できる項目がありません"_s);
    EXPECT_TRUE(player->currentPlaylist().isEmpty());
    EXPECT_FALSE(states.contains(wmppsPlaying));
    EXPECT_EQ(mediaErrors, 0);
    // Mixed: the network entry alone is played.
    pls({local, network});
    player->SetURL(relay.Url(u"/pls/"_s + kId));
    ASSERT_TRUE(WaitPlaying()) << player->status().toStdString();
    EXPECT_EQ(player->currentPlaylist(), QStringList{QString::fromUtf8(network)});
    EXPECT_TRUE(WaitCentre(qRgb(0, 255, 0)));
    // The same list from a file the user opened keeps its local entries.
    const QString file = clip + u".pls"_s;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pls({local, network}));
    f.close();
    player->SetURL(file);
    EXPECT_EQ(player->currentPlaylist(), (QStringList{clip, QString::fromUtf8(network)}));
    EXPECT_TRUE(WaitCentre(qRgb(255, 0, 0)));
    QFile::remove(file);
}

// A list at an ordinary URL, known by its path's extension or by its content
// type, is read as a relay's list is: its network entries play, local ones never.
TEST_F(PlayerTest, AListAtAnOrdinaryUrlPlaysItsNetworkEntries) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, FlvClip(u"lime"_s, 4), "video/x-flv", 200000);
    const QByteArray network = relay.Url(stream).toUtf8();
    const QByteArray local = QUrl::fromLocalFile(ColourClip(u"red"_s)).toEncoded();
    const QByteArray m3u = local + "\n" + network + "\n";
    const QByteArray pls =
        "[playlist]\r\nFile1=" + local + "\r\nFile2=" + network + "\r\nNumberOfEntries=2\r\n";
    const QByteArray asx = "<ASX version=\"3.0\"><Entry><Ref href=\"" + local +
                           "\"/></Entry><Entry><Ref href=\"" + network + "\"/></Entry></ASX>";
    const QByteArray wpl = "<?wpl version=\"1.0\"?>\r\n<smil><body><seq><media src=\"" + local +
                           "\"/><media src=\"" + network + "\"/></seq></body></smil>\r\n";
    const struct Row {
        QString target;
        QByteArray type, body;
    } rows[] = {
        {u"/raw/good.m3u"_s, "text/plain", m3u},
        {u"/raw/good.PLS"_s, "text/plain", pls},
        {u"/raw/good.asx"_s, "application/octet-stream", asx},
        {u"/raw/good.wpl?v=1"_s, "text/plain", wpl},
        {u"/list?m3u"_s, "audio/x-mpegurl; charset=utf-8", m3u},
        {u"/list?pls"_s, "audio/x-scpls", pls},
        {u"/list?asx"_s, "video/x-ms-asf", asx},
        {u"/list?wpl"_s, "application/vnd.ms-wpl", wpl},
    };
    for (const Row& r : rows) {
        relay.SetReply(r.target, {200, r.type, r.body, {}});
        player->SetURL(relay.Url(r.target));
        EXPECT_TRUE(WaitPlaying())
            << r.target.toStdString() << ": " << player->status().toStdString();
        EXPECT_EQ(player->currentPlaylist(), QStringList{QString::fromUtf8(network)})
            << r.target.toStdString();
    }
    EXPECT_TRUE(WaitCentre(qRgb(0, 255, 0)));
    EXPECT_EQ(mediaErrors, 0);
}

// HLS is not played: neither a .m3u8 nor #EXT-X- lines under a list's
// extension or content type make its segments entries, and it is refused for
// what it is, no media error to play again.
TEST_F(PlayerTest, HlsIsRefused) {
    relay.SetStream(u"/hls/seg0.ts"_s, FlvClip(u"lime"_s, 4), "video/mp2t", 200000);
    const QByteArray hls =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nseg0.ts\n"
        "#EXT-X-ENDLIST\n";
    const std::pair<QString, QByteArray> rows[] = {
        {u"/hls/live.m3u8"_s, "application/vnd.apple.mpegurl"},
        {u"/hls/live.m3u"_s, "audio/x-mpegurl"},
        {u"/hls/live"_s, "audio/x-mpegurl"},
    };
    int refusals = 0;
    player->OnRefused = [&] { ++refusals; };
    for (const auto& [target, type] : rows) {
        relay.SetReply(target, {200, type, hls, {}});
        const int before = refusals;
        player->SetURL(relay.Url(target));
        EXPECT_TRUE(ProcessEventsUntil([&] { return refusals > before; }, 20000))
            << target.toStdString() << ": " << player->status().toStdString();
        EXPECT_EQ(player->status(), u"エラー: 対応していない形式です"_s) << target.toStdString();
        EXPECT_EQ(player->playState(), wmppsStopped) << target.toStdString();
    }
    EXPECT_EQ(mediaErrors, 0);
    EXPECT_EQ(relay.CountRequests(u"/hls/seg"_s), 0);
}

// The fetch worker's reading of an answer: what it is, judged as its head
// comes, and a list's bounded entries, never its bytes.
TEST(ListAnswer, AnAnswerIsJudgedByWhatItIs) {
    using V = TMediaVerdict;
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    const QString flv = FlvClip(u"lime"_s, 4);
    ASSERT_FALSE(flv.isEmpty());
    QFile clip(flv);
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray flvBytes = clip.read(64 * 1024);
    // Served without end: read whole, it would hold the fetch to its time-out.
    relay.SetStream(u"/live.m3u"_s, flv, "video/x-flv", 20000);
    relay.SetStream(u"/typeless.m3u"_s, flv, "text/plain", 20000);
    const QByteArray m3u = "#EXTM3U\nhttp://h/a\n";
    const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n";
    // A length past the limit is refused before the list is read.
    const QByteArray huge = "Content-Length: " + QByteArray::number(kMaxPlaylistBytes + 1) + "\r\n";
    const struct Row {
        QString target;
        FakeRelay::Reply reply;  // unused for a stream set above
        V::Kind kind;
        QStringList entries;
    } rows[] = {
        {u"/live.m3u"_s, {}, V::Media, {}},
        {u"/typeless.m3u"_s, {}, V::Media, {}},
        {u"/flv.pls"_s, {200, "audio/x-scpls", flvBytes, {}}, V::Media, {}},
        {u"/nul.m3u"_s, {200, "text/plain", QByteArray("http://h/a\0\n", 12), {}}, V::Media, {}},
        {u"/hls.m3u"_s, {200, "audio/x-mpegurl", hls, {}}, V::Refused, {}},
        {u"/list.m3u"_s, {200, "audio/x-mpegurl", m3u, {}}, V::List, {u"http://h/a"_s}},
        {u"/plain.m3u"_s, {200, "text/plain", m3u, {}}, V::List, {u"http://h/a"_s}},
        {u"/gz.m3u"_s,
         {200, "audio/x-mpegurl", Gzip(m3u), "Content-Encoding: gzip\r\n"},
         V::List,
         {u"http://h/a"_s}},
        {u"/typed-flv"_s, {200, "video/x-flv", m3u, {}}, V::List, {u"http://h/a"_s}},
        {u"/typed"_s, {200, "audio/x-mpegurl", "http://h/a\n", {}}, V::List, {u"http://h/a"_s}},
        {u"/page"_s, {200, "text/html", "<html>a page</html>", {}}, V::Refused, {}},
    };
    for (const Row& r : rows) {
        if (!r.reply.body.isEmpty()) relay.SetReply(r.target, r.reply);
        const TListAnswer a = FetchListAnswer(relay.Url(r.target));
        EXPECT_EQ(a.error, HttpError::None)
            << r.target.toStdString() << ": " << a.reason.toStdString();
        EXPECT_EQ(a.verdict.kind, r.kind) << r.target.toStdString();
        EXPECT_EQ(PlaylistUrlsOf(a.list.Items), r.entries) << r.target.toStdString();
    }
    const TListAnswer gone = FetchListAnswer(relay.Url(u"/gone.m3u"_s));
    EXPECT_EQ(gone.error, HttpError::Status);
    EXPECT_EQ(gone.status, 404);
}

// A list of 16 MB of short lines is read where the fetch runs, into its
// first 10,000 entries; the window's step only takes them over.
TEST(ListAnswer, ALargeListIsReadOnTheFetchWorkerIntoItsBoundedEntries) {
    FakeRelay relay;
    ASSERT_TRUE(relay.Start());
    for (const bool pls : {false, true}) {
        const QString target = pls ? u"/big.pls"_s : u"/big.m3u"_s;
        relay.SetReply(target, {200, "text/plain", LargeList(pls, "http://h/first"), {}});
        TListAnswer answer;
        std::thread worker([&] { answer = FetchListAnswer(relay.Url(target)); });
        worker.join();
        ASSERT_EQ(answer.verdict.kind, TMediaVerdict::List) << answer.reason.toStdString();
        EXPECT_EQ(answer.list.Items.size(), kMaxPlaylistEntries) << pls;
        EXPECT_TRUE(answer.list.Cut) << pls;
        EXPECT_EQ(answer.list.Items.value(0).Url, u"http://h/first"_s) << pls;
        // Stopped, it reads nothing.
        const std::atomic<bool> stop{true};
        EXPECT_EQ(FetchListAnswer(relay.Url(target), &stop).error, HttpError::Cancelled);
    }
}

// As the user meets them: a stream under a list's name plays, a compressed
// list plays its entry, an entry's scheme in upper case connects, and a text
// that reads as a list, or one typed as a list at a plain URL, is read as a
// list at once, the engine never asked for it.
TEST_F(PlayerTest, AnAnswerPlaysAsWhatItIs) {
    const QString clip = FlvClip(u"lime"_s, 4);
    ASSERT_FALSE(clip.isEmpty());
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, clip, "video/x-flv", 200000);
    relay.SetStream(u"/live.m3u"_s, clip, "video/x-flv", 200000);
    QString upper = relay.Url(stream);
    upper.replace(0, 4, u"HTTP"_s);
    relay.SetReply(u"/gz.m3u"_s, {200, "audio/x-mpegurl", Gzip(relay.Url(stream).toUtf8() + "\n"),
                                  "Content-Encoding: gzip\r\n"});
    relay.SetReply(u"/upper.pls"_s,
                   {200, "audio/x-scpls", "[playlist]\r\nFile1=" + upper.toUtf8() + "\r\n", {}});
    const QByteArray m3u = "#EXTM3U\n" + relay.Url(stream).toUtf8() + "\n";
    relay.SetReply(u"/typed-flv"_s, {200, "video/x-flv", m3u, {}});
    relay.SetReply(u"/plain"_s, {200, "text/plain", m3u, {}});
    relay.SetReply(u"/as-list"_s, {200, "audio/x-mpegurl", relay.Url(stream).toUtf8() + "\n", {}});
    const std::pair<QString, QString> rows[] = {
        {u"/live.m3u"_s, relay.Url(u"/live.m3u"_s)},
        {u"/gz.m3u"_s, relay.Url(stream)},
        {u"/upper.pls"_s, relay.Url(stream)},
        {u"/typed-flv"_s, relay.Url(stream)},
        {u"/plain"_s, relay.Url(stream)},
        {u"/as-list"_s, relay.Url(stream)},
    };
    for (const auto& [target, plays] : rows) {
        player->SetURL(relay.Url(target));
        EXPECT_TRUE(WaitPlaying()) << target.toStdString() << ": " << player->status().toStdString();
        EXPECT_EQ(player->currentPlaylist(), QStringList{plays}) << target.toStdString();
        player->controls().stop();
    }
    EXPECT_EQ(relay.CountRequests(u"/live.m3u"_s), 2);  // the look, then the engine
    for (const QString& list : {u"/typed-flv"_s, u"/plain"_s, u"/as-list"_s})
        EXPECT_EQ(relay.CountRequests(list), 1) << list.toStdString();
    EXPECT_EQ(mediaErrors, 0);
}

// A list of 16 MB plays its first entry and tells the cut.
TEST_F(PlayerTest, ALargeListPlaysItsFirstEntryAndTellsTheCut) {
    const QString stream = u"/stream/"_s + kId + u".flv"_s;
    relay.SetStream(stream, FlvClip(u"lime"_s, 4), "video/x-flv", 200000);
    relay.SetReply(u"/big.m3u"_s,
                   {200, "text/plain", LargeList(false, relay.Url(stream).toUtf8()), {}});
    int cuts = 0;
    player->OnPlaylistCut = [&] { ++cuts; };
    player->SetURL(relay.Url(u"/big.m3u"_s));
    ASSERT_TRUE(WaitPlaying()) << player->status().toStdString();
    EXPECT_EQ(cuts, 1);
    EXPECT_EQ(player->currentPlaylist().size(), kMaxPlaylistEntries);
    EXPECT_EQ(player->currentPlaylist().value(0), relay.Url(stream));
}

// A large list file is read beside the window too: the open returns before
// its entries are there, and its local entries play.
TEST_F(PlayerTest, ALargeListFileIsReadBesideTheWindow) {
    const QString clip = ColourClip(u"red"_s);
    ASSERT_FALSE(clip.isEmpty());
    int cuts = 0;
    player->OnPlaylistCut = [&] { ++cuts; };
    // By its extension, and by its text under another name.
    for (const QString& name : {u"big.m3u"_s, u"big.txt"_s}) {
        const QString file = QFileInfo(clip).dir().filePath(name);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(LargeList(false, clip.toUtf8()));
        f.close();
        const int before = cuts;
        player->SetURL(file);
        EXPECT_TRUE(player->currentPlaylist().isEmpty()) << name.toStdString();
        EXPECT_EQ(player->status(), u"メディアを開いています..."_s) << name.toStdString();
        ASSERT_TRUE(WaitPlaying()) << name.toStdString() << ": " << player->status().toStdString();
        EXPECT_EQ(player->currentPlaylist().size(), kMaxPlaylistEntries) << name.toStdString();
        EXPECT_EQ(player->currentPlaylist().value(0), clip) << name.toStdString();
        EXPECT_EQ(cuts, before + 1) << name.toStdString();
        player->controls().stop();
        QFile::remove(file);
    }
    EXPECT_EQ(mediaErrors, 0);
}

TEST_F(PlayerTest, APressOnTheVideoRaisesAnInactiveOwner) {
    const QString clip = ColourClip(u"red"_s);
    player->SetURL(clip);
    ASSERT_TRUE(WaitPlaying());
    int downs = 0;
    player->OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { ++downs; };
    QWidget* video = player->FindVideoWindow();
    ASSERT_NE(video, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(video, &press);
    EXPECT_EQ(downs, 1);
}
