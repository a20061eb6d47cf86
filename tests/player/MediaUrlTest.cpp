/*
 * These tests check how the player decides what may be opened and what it opens. NormalizeMediaUrl
 * turns a given string into the URL or absolute path for the engine, or into nothing when the
 * string is refused. JudgeMedia takes the facts known about an open and gives a verdict: Media,
 * List with a playlist kind, Look when more bytes are needed, or Refused with a status text.
 * IsPlaylistContentType, IsMediaContentType and IsTextHead are the separate checks on content type
 * and first bytes. ReadPlaylistEntries then turns a list's text into entries resolved against a
 * base, bounded in number and length.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "player/uMediaUrl.h"
#include "tests/support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

TEST(MediaUrl, OnlyAllowedKindsReachTheEngine) {
    // Relative names are made absolute against the current folder, so -reverse becomes a path and
    // no longer starts with a dash.
    const QString cwd = QDir::currentPath();
    struct Row {
        QString in;
        // nullopt means the string is refused.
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
    // Accepted are http, https, mms, mmsh and rtsp with a lower-cased scheme, local paths, and
    // file URLs without a host, which become plain paths. Refused are other schemes, file URLs
    // with a host, the empty string and anything containing a newline.
    for (const Row& r : rows)
        EXPECT_EQ(NormalizeMediaUrl(r.in), r.out) << r.in.toStdString();
}

// The one judgement of an open: by its URL, then by its answer's content
// type, name and first bytes (a local file has no type).
TEST(MediaUrl, AnOpenIsJudgedOnceByWhatIsKnownOfIt) {
    using V = TMediaVerdict;
    using K = TPlaylistKind;
    // The status expected for every refusal that is not an unusable URL or an oversized list.
    const QString unsupported = u"エラー: 対応していない形式です"_s;
    const QByteArray flv("FLV\x01\x05\0\0\0\x09\0\0\0\0\x12", 14);
    // m3u starts with the M3U header; plain is a bare URL line without one.
    const QByteArray m3u = "#EXTM3U\nhttp://h/a\n", plain = "http://h/a\n";
    const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n";
    // A row without bytes gives JudgeMedia only the URL.
    const std::optional<QByteArray> none;  // the URL alone
    const struct Row {
        QString url;
        QByteArray type;
        std::optional<QByteArray> head;
        // Whether the answer had ended, so the bytes shown are all there is.
        bool ended;
        V::Kind kind;
        // Checked only when the verdict is List.
        K list = K::M3u;   // of a List
        QString status{};  // of a Refused
        // Stays -1 unless a row tests the playlist size limit.
        qint64 size = -1;
    } rows[] = {
        // By the URL alone.
        {u"fd://0"_s,
         {},
         none,
         false,
         V::Refused,
         K::M3u,
         u"開くことのできない URL です: fd://0"_s},
        {u"mms://h/live"_s, {}, none, false, V::Media},
        {u"RTSP://h/live"_s, {}, none, false, V::Media},
        {u"http://h/live.m3u8"_s, {}, none, false, V::Refused, K::M3u, unsupported},
        {u"http://h/stream/0123.flv"_s, {}, none, false, V::Media},
        {u"HTTPS://h/a.MP3?x=1"_s, {}, none, false, V::Media},
        {u"http://h/a.asf"_s, {}, none, false, V::Look},
        {u"http://h/live"_s, {}, none, false, V::Look},
        {u"http://h/pls/0123?tip=a"_s, {}, none, false, V::Look},
        {u"/tmp/list.m3u"_s, {}, none, false, V::Look},
        // Media bytes are media, whatever the name or type says.
        {u"http://h/live.m3u"_s, "video/x-flv", flv, false, V::Media},
        {u"http://h/typeless.m3u"_s, "text/plain", flv, false, V::Media},
        {u"http://h/flv.pls"_s, "audio/x-scpls", flv, false, V::Media},
        {u"http://h/nul.m3u"_s, "text/plain", QByteArray("http://h/a\0\n", 12), false, V::Media},
        // A text that reads as a list is one, whatever its type says.
        {u"http://h/live"_s, "video/x-flv", m3u, false, V::List},
        {u"http://h/list"_s, "text/plain", m3u, false, V::List},
        {u"http://h/x"_s, "text/html", "\r\n [Playlist]\r\nFile1=http://h/a\r\n", false, V::List,
         K::Pls},
        {u"http://h/x"_s, "application/octet-stream", "<ASX version=\"3.0\"><Entry>", false,
         V::List, K::Asx},
        {u"http://h/x"_s,
         {},
         "\xEF\xBB\xBF<?wpl version=\"1.0\"?>\r\n<smil>",
         false,
         V::List,
         K::Wpl},
        {u"http://h/x"_s, {}, "<?xml version=\"1.0\"?><smil><body>", true, V::List, K::Wpl},
        // Other text: a list by its type or its name, media by its type.
        {u"http://h/list"_s, "audio/x-mpegurl; charset=utf-8", plain, false, V::List},
        {u"http://h/list"_s, "Audio/X-SCPLS", plain, true, V::List},
        {u"http://h/pls/0123?tip=a"_s, "text/plain", plain, true, V::List},
        {u"http://h/raw/good.m3u"_s, "text/plain", plain, true, V::List},
        {u"https://h/a/list.PLS?x=1"_s, "text/plain", plain, true, V::List},
        {u"http://h/b.asx"_s, {}, plain, true, V::List},
        {u"http://h/b.wax"_s, {}, plain, true, V::List},
        {u"http://h/b.wvx"_s, {}, plain, true, V::List},
        {u"http://h/b.wpl#top"_s, {}, plain, true, V::List},
        {u"http://h/list"_s, "audio/x-mpegurl", "", true, V::List},
        {u"http://h/raw/good.m3u"_s, "video/mp4", plain, true, V::Media},
        {u"http://h/a?list.m3u"_s, "text/plain", plain, true, V::Refused, K::M3u, unsupported},
        {u"http://h/list.m3u/"_s, "text/plain", plain, true, V::Refused, K::M3u, unsupported},
        {u"http://h/a?x=/pls/"_s, "text/plain", plain, true, V::Refused, K::M3u, unsupported},
        {u"http://h/page"_s, "text/html", "<html>gone</html>", true, V::Refused, K::M3u,
         unsupported},
        {u"http://h/empty"_s, {}, "", true, V::Refused, K::M3u, unsupported},
        // HLS is refused, and so is a list past the size limit.
        {u"http://h/hls.m3u"_s, "audio/x-mpegurl", hls, false, V::Refused, K::M3u, unsupported},
        {u"http://h/live"_s, "application/vnd.apple.mpegurl", "#EXT-X-VERSION:3\n", false,
         V::Refused, K::M3u, unsupported},
        {u"http://h/big.m3u"_s, "audio/x-mpegurl", m3u, false, V::Refused, K::M3u,
         u"エラー: プレイリストが大きすぎます"_s, kMaxPlaylistBytes + 1},
        {u"http://h/big"_s, "video/x-flv", flv, false, V::Media, K::M3u, {}, kMaxPlaylistBytes + 1},
        // Too short to tell yet.
        {u"http://h/x"_s, "text/plain", "#EXT", false, V::Look},
        {u"http://h/x"_s, "text/plain", "", false, V::Look},
        {u"http://h/x"_s, "text/plain", plain, false, V::Look},
        {u"http://h/x"_s, "text/plain", "<?xml version=\"1.0\"?>", false, V::Look},
        // A local file's text is a list, whatever its name; its bytes tell media.
        {u"/tmp/list.txt"_s, {}, plain, true, V::List},
        {u"/tmp/list.m3u8"_s, {}, plain, true, V::List},
        {u"/tmp/clip.txt"_s, {}, flv, true, V::Media},
        {u"/tmp/clip.m3u"_s, {}, flv, true, V::Media},
        {u"/tmp/gone.m3u"_s, {}, "", true, V::List},
        {u"/tmp/gone.avi"_s, {}, "", true, V::Media},
        {u"/tmp/live.m3u8"_s, {}, hls, true, V::Refused, K::M3u, unsupported},
    };
    for (const Row& r : rows) {
        TMediaFacts facts{r.url};
        // With bytes, the facts also carry the content type, the first bytes, whether the answer
        // ended and its size.
        if (r.head) facts = {r.url, true, QString::fromUtf8(r.type), *r.head, r.ended, r.size};
        const TMediaVerdict v = JudgeMedia(facts);
        const std::string row = r.url.toStdString() + " | " + r.type.toStdString() + " | " +
                                r.head.value_or("-").left(16).toHex(' ').toStdString();
        EXPECT_EQ(v.kind, r.kind) << row;
        if (r.kind == V::List) {
            EXPECT_EQ(v.list, r.list) << row;
        }
        EXPECT_EQ(v.status, r.status) << row;
        // Each verdict other than Refused carries the normalized URL, and counts as network unless
        // the path starts with a slash.
        if (r.kind != V::Refused) {
            EXPECT_EQ(v.url, NormalizeMediaUrl(r.url)) << row;
            EXPECT_EQ(v.network, !r.url.startsWith(u'/')) << row;
        }
    }
}

// What an answer is, by its content type: a list the player reads, media for
// the engine, or neither (then its bytes tell).
TEST(MediaUrl, ContentTypesTellListsFromMedia) {
    const struct Row {
        QString type;
        // The two checks are independent: a type may be a list, media, or neither.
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
    // Matching ignores case, and ignores parameters after a semicolon even with spaces before it.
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
    // Empty input, tab, CR and LF, UTF-8 and CP932 bytes, and UTF-16 with a byte-order mark all
    // count as text. A NUL without a byte-order mark, a control byte inside UTF-16, and DEL do
    // not.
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
    // Entries past kMaxPlaylistEntries are dropped, and the first ones are kept.
    EXPECT_EQ(ReadPlaylistEntries(many, {}).size(), kMaxPlaylistEntries);
    const QByteArray longEntry = "http://h/" + QByteArray(10000, 'a') + "\nhttp://h/b\n";
    // An overlong entry is skipped on its own, and the next line is still read.
    EXPECT_EQ(ReadPlaylistEntries(longEntry, {}), QStringList{u"http://h/b"_s});
}
