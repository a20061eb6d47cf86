#include <gtest/gtest.h>

#include <QDir>

#include "player/uMediaUrl.h"
#include "tests/support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

TEST(MediaUrl, OnlyAllowedKindsReachTheEngine) {
    const QString cwd = QDir::currentPath();
    struct Row {
        QString in;
        std::optional<QString> out;
    } rows[] = {
        {u"http://127.0.0.1:7144/pls/ABC"_s, u"http://127.0.0.1:7144/pls/ABC"_s},
        // The engine connects only for a lower-case scheme; the rest stays as given.
        {u"HTTPS://example.org/A"_s, u"https://example.org/A"_s},
        {u"HTTP://host/x"_s, u"http://host/x"_s},
        {u"Mms://192.0.2.1/Live"_s, u"mms://192.0.2.1/Live"_s},
        {u"RTSP://192.0.2.1/live"_s, u"rtsp://192.0.2.1/live"_s},
        {u"FILE:///tmp/a.wmv"_s, u"/tmp/a.wmv"_s},
        {u"FD://0"_s, std::nullopt},
        {u"mms://192.0.2.1/live"_s, u"mms://192.0.2.1/live"_s},
        {u"mmsh://192.0.2.1/live"_s, u"mmsh://192.0.2.1/live"_s},
        {u"rtsp://192.0.2.1/live"_s, u"rtsp://192.0.2.1/live"_s},
        {u"/tmp/a b.wmv"_s, u"/tmp/a b.wmv"_s},
        {u"file:///tmp/a.wmv"_s, u"/tmp/a.wmv"_s},
        {u"-reverse"_s, cwd + u"/-reverse"_s},
        {u"clip.mp4"_s, cwd + u"/clip.mp4"_s},
        {u"fd://0"_s, std::nullopt},
        {u"edl://%3%a.mp4"_s, std::nullopt},
        {u"av://lavfi:testsrc"_s, std::nullopt},
        {u"lavf://http://x/"_s, std::nullopt},
        {u"memory://abc"_s, std::nullopt},
        {u"ytdl://x"_s, std::nullopt},
        {u"file://remote/share/a.wmv"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"http://x/a\nb"_s, std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(NormalizeMediaUrl(r.in), r.out) << r.in.toStdString();
}

TEST(MediaUrl, PlaylistsAreRecognisedByPathAndExtension) {
    EXPECT_TRUE(IsPlaylistUrl(u"http://127.0.0.1:7144/pls/0123?tip=a"_s));
    EXPECT_FALSE(IsPlaylistUrl(u"http://127.0.0.1:7144/stream/0123.flv"_s));
    EXPECT_FALSE(IsPlaylistUrl(u"mms://host/pls/x"_s));
    EXPECT_FALSE(IsPlaylistUrl(u"http://host/a?x=/pls/"_s));
    const std::pair<QString, bool> byExtension[] = {
        {u"http://host/raw/good.m3u"_s, true}, {u"https://host/a/list.PLS?x=1"_s, true},
        {u"http://host/b.asx"_s, true},        {u"http://host/b.wax"_s, true},
        {u"http://host/b.wvx"_s, true},        {u"http://host/b.wpl#top"_s, true},
        {u"http://host/live.m3u8"_s, false},   {u"http://host/a?list.m3u"_s, false},
        {u"http://host/list.m3u/"_s, false},   {u"mms://host/list.asx"_s, false},
        {u"http://host/stream.flv"_s, false},
    };
    for (const auto& [url, list] : byExtension)
        EXPECT_EQ(IsPlaylistUrl(url), list) << url.toStdString();
    EXPECT_TRUE(IsPlaylistFile(u"/tmp/list.WPL"_s));
    EXPECT_TRUE(IsPlaylistFile(u"/tmp/list.m3u"_s));
    EXPECT_FALSE(IsPlaylistFile(u"/tmp/clip.wmv"_s));
    EXPECT_FALSE(IsPlaylistFile(u"http://host/list.m3u"_s));
}

// What an answer is, by its content type: a list the player reads, media for
// the engine, or neither (then its bytes tell).
TEST(MediaUrl, ContentTypesTellListsFromMedia) {
    const struct Row {
        QString type;
        bool list, media;
    } rows[] = {
        {u"audio/x-mpegurl"_s, true, false},
        {u"Audio/X-SCPLS; charset=utf-8"_s, true, false},
        {u"video/x-ms-asf"_s, true, false},
        {u"application/vnd.ms-wpl"_s, true, false},
        {u"video/x-flv"_s, false, true},
        {u"VIDEO/MP4"_s, false, true},
        {u"audio/mpeg"_s, false, true},
        {u"audio/aac ; rate=44100"_s, false, true},
        {u"application/ogg"_s, false, true},
        {u"application/vnd.apple.mpegurl"_s, false, true},
        {u"text/plain"_s, false, false},
        {u"application/octet-stream"_s, false, false},
        {u"text/html"_s, false, false},
        {u""_s, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsPlaylistContentType(r.type), r.list) << r.type.toStdString();
        EXPECT_EQ(IsMediaContentType(r.type), r.media) << r.type.toStdString();
    }
}

TEST(MediaUrl, BinaryBytesAreNoText) {
    const std::pair<QByteArray, bool> rows[] = {
        {"", true},
        {"#EXTM3U\r\nhttp://h/a\tb\n", true},
        {"http://h/\xE6\x9B\xB2.mp3\n", true},  // UTF-8
        {"http://h/\x8B\xC8.mp3\n", true},      // CP932
        {QByteArray("\xFF\xFEh\0t\0\n\0", 8), true},
        {QByteArray("\xFE\xFF\0h\0\n", 6), true},
        {QByteArray("FLV\x01\x05\0\0\0\x09", 9), false},
        {QByteArray("http://h/a\0\n", 13), false},
        {"\x30\x26\xB2\x75\x8E\x66\xCF\x11", false},  // an ASF header
        {QByteArray("\xFF\xFEh\0\x01\0", 6), false},
        {"a\x7F", false},
    };
    for (const auto& [bytes, text] : rows)
        EXPECT_EQ(IsTextHead(bytes), text) << bytes.toHex().toStdString();
}

TEST(MediaUrl, PlaylistReaderReadsEachFormatInOrder) {
    struct Row {
        QByteArray text;
        QString base;
        QStringList entries;
    } rows[] = {
        {"[playlist]\r\nNumberOfEntries=2\r\nFile2=http://h/b\r\nFile1=http://h/a\r\n",
         u"http://h/pls/x"_s,
         {u"http://h/a"_s, u"http://h/b"_s}},
        {"\xEF\xBB\xBF[Playlist]\nfile1 = http://h/s.flv \n", u""_s, {u"http://h/s.flv"_s}},
        // A key's number has one to six digits; other lines are no entries.
        {"[playlist]\r\n \tFILE000002\t= http://h/2\r\nFile1234567=http://h/7\r\nFile=http://h/0\r"
         "\nFileA=http://h/a\r\nxFile3=http://h/3\r\nFile4 http://h/4\r\nFile999999=http://h/9\r\n",
         u""_s,
         {u"http://h/2"_s, u"http://h/9"_s}},
        {"<ASX version=\"3.0\"><Entry><Ref href=\"mms://h:7144/stream/ID.wmv?a=1&amp;b=2\"/>"
         "</Entry></ASX>",
         u"http://h:7144/pls/ID"_s,
         {u"mms://h:7144/stream/ID.wmv?a=1&b=2"_s}},
        {"<?wpl version=\"1.0\"?>\r\n<smil>\r\n    <body>\r\n        <seq>\r\n"
         "            <media src=\"a.wmv\"/>\r\n            <media src=\"/x/b.mp3\"/>\r\n",
         u"/music/list.wpl"_s,
         {u"/music/a.wmv"_s, u"/x/b.mp3"_s}},
        {"#EXTM3U\n#EXTINF:1,x\nhttp://h/a\n\nsub/b.mp3\r\n",
         u"/m/list.m3u"_s,
         {u"http://h/a"_s, u"/m/sub/b.mp3"_s}},
        {"", u""_s, {}},
        {"<html>not a list</html>\n", u""_s, {u"<html>not a list</html>"_s}},
        // Markup words inside an M3U entry do not make it markup.
        {"/v/<smil>.mp3\n/v/<asx>.mp3\n", u""_s, {u"/v/<smil>.mp3"_s, u"/v/<asx>.mp3"_s}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ReadPlaylistEntries(r.text, r.base), r.entries) << r.text.toStdString();
}

TEST(MediaUrl, PlaylistReaderBoundsItsEntries) {
    QByteArray many;
    for (int i = 0; i < kMaxPlaylistEntries + 5000; ++i)
        many += "http://h/" + QByteArray::number(i) + "\n";
    EXPECT_EQ(ReadPlaylistEntries(many, {}).size(), kMaxPlaylistEntries);
    const QByteArray longEntry = "http://h/" + QByteArray(10000, 'a') + "\nhttp://h/b\n";
    EXPECT_EQ(ReadPlaylistEntries(longEntry, {}), QStringList{u"http://h/b"_s});
}
