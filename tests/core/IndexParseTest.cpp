/*
 * Tests TzelkNet's handling of a directory index. SplitIndexLines splits the text at CR, LF and
 * CRLF, DecodeIndexText picks UTF-8 or CP932 by the directory's Utf2Sjis flag, and ParseIndexTxt
 * turns "<>"-separated lines into TzelkChItem entries in the directory's ChList. The IndexParse
 * fixture owns one directory item and one VBRegExp matcher, clears the list before each parse and
 * expects an empty error string back. Most tests start from a 19-field line, change single fields
 * or directory settings such as Host, ChatURLFix, Bitrate and ChType, and then check which
 * channels are kept and which fields and URLs they get.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QUrl>

#include "core/uzelkNet.h"
#include "platform/TextEncoding.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kId = u"0123456789ABCDEF0123456789abcdef"_s;
const QString kTip = u"192.168.1.2:7144"_s;
const QString kYpUrl = u"http://yp.example/"_s;
// Passed as the parse time; the first test expects it copied into each channel's TimeStamp
// unchanged.
constexpr TDateTime kParseTime = 45000.5;

// The 19 fields of a usual line; tests change single fields.
QStringList GoldenFields() {
    // Field 14 holds the name already percent-encoded, and the chat and statistics URLs take it
    // unchanged when ChatURLFix is off.
    return {
        u"テスト&amp;ch"_s,          // 0 name
        kId,                         // 1 id
        kTip,                        // 2 tip
        u"http://bbs.example/1/"_s,  // 3 contact
        u"ゲーム"_s,                 // 4 genre
        u"説明"_s,                   // 5 description
        u"5"_s,                      // 6 listeners
        u"2"_s,                      // 7 relays
        u"300"_s,                    // 8 bitrate
        u"WMV"_s,                    // 9 type
        u"x"_s,                      // 10..13 tracks
        u""_s,
        u"z"_s,
        u""_s,
        u"%E3%83%86ch"_s,  // 14 name in URLs
        u"1:23"_s,         // 15 broadcast time
        u"click"_s,        // 16 status
        u"hi"_s,           // 17 comment
        u"1"_s,            // 18 direct
    };
}

QString Line(const QStringList& fields) {
    // Fields are joined by the two-character separator, so an empty last field leaves the line
    // ending in "<>".
    return fields.join(u"<>"_s);
}

class IndexParse : public ::testing::Test {
protected:
    TzelkYpItem yp;
    VBRegExp matcher;

    void SetUp() override {
        yp.Url = kYpUrl;
        yp.Host = u"localhost:7144"_s;
    }
    // Clearing first keeps channels from an earlier parse in the same test out of the result. The
    // returned reference points into the fixture's list, so its items change with the next Parse
    // or Clear.
    const TzelkChList& Parse(const QString& text) {
        yp.ChList.Clear();
        EXPECT_EQ(TzelkNet::ParseIndexTxt(yp, text, matcher, kParseTime), QString());
        return yp.ChList;
    }
    const TzelkChList& Parse(const QStringList& lines) { return Parse(lines.join(u'\n')); }
    // The one channel a single line gives, or null when it was dropped.
    const TzelkChItem* ParseOne(const QString& line) {
        // A single line can give at most one channel.
        const TzelkChList& list = Parse({line});
        EXPECT_LE(list.GetCount(), 1);
        return list.GetCount() ? list.GetItem(0) : nullptr;
    }
};

}  // namespace

TEST_F(IndexParse, GoldenLineGivesEveryField) {
    const TzelkChItem* ch = ParseOne(Line(GoldenFields()));
    ASSERT_NE(ch, nullptr);
    // No is the 1-based line number in the index text.
    EXPECT_EQ(ch->No, 1);
    EXPECT_EQ(ch->Name, u"テスト&amp;ch"_s);  // entities stay as sent
    EXPECT_EQ(ch->Hash, kId);
    EXPECT_EQ(ch->ContactURL, u"http://bbs.example/1/"_s);
    EXPECT_EQ(ch->Genre, u"ゲーム"_s);
    EXPECT_EQ(ch->Description, u"説明"_s);
    EXPECT_EQ(ch->Listeners, 5);
    EXPECT_EQ(ch->Relays, 2);
    EXPECT_EQ(ch->Bitrate, 300);
    // BitrateText is the parsed number followed by " kb/s".
    EXPECT_EQ(ch->BitrateText, u"300 kb/s"_s);
    EXPECT_EQ(ch->ChType, u"WMV"_s);
    // Tracks x, empty, z, empty: the empty tracks are left out and the rest are joined with " - ".
    EXPECT_EQ(ch->Playing, u"Playing: x - z"_s);
    EXPECT_EQ(ch->BroadcastTime, u"1:23"_s);
    EXPECT_EQ(ch->Status, u"click"_s);
    // The comment is wrapped in 「」, while the status is copied as sent.
    EXPECT_EQ(ch->Comment, u"「hi」"_s);
    EXPECT_EQ(ch->TimeStamp, kParseTime);
    EXPECT_EQ(ch->YpAddr, kYpUrl);
    EXPECT_EQ(ch->Rank, rkNone);
    EXPECT_FALSE(ch->Favorite || ch->ColorEnabled || ch->ListDisable || ch->Visited);
    EXPECT_TRUE(ch->LocalStatus.isEmpty());
    EXPECT_TRUE(ch->PrevPlaying.isEmpty());
}

TEST_F(IndexParse, DerivedUrlsByDirectorySettings) {
    struct Case {
        const char* name;
        QString host;
        bool chatUrlFix;
        QString stream, chat, statistics;
    };
    // The direct URL uses the tip as its host, so it is the same in every case, whatever Host and
    // ChatURLFix are.
    const QString direct = u"http://"_s + kTip + u"/pls/"_s + kId;
    // ChatURLFix switches chat and statistics from the .php pages, keyed by the encoded name from
    // field 14, to getchat and getgmt keyed by the id.
    const Case cases[] = {
        {"fix off", u"localhost:7144"_s, false,
         u"http://localhost:7144/pls/"_s + kId + u"?tip="_s + kTip,
         kYpUrl + u"chat.php?cn=%E3%83%86ch"_s, kYpUrl + u"getgmt.php?cn=%E3%83%86ch"_s},
        {"fix on", u"localhost:7144"_s, true,
         u"http://localhost:7144/pls/"_s + kId + u"?tip="_s + kTip, kYpUrl + u"getchat?id="_s + kId,
         kYpUrl + u"getgmt?id="_s + kId},
        {"host empty", u""_s, false, u"peercast://pls/"_s + kId + u"?tip="_s + kTip,
         kYpUrl + u"chat.php?cn=%E3%83%86ch"_s, kYpUrl + u"getgmt.php?cn=%E3%83%86ch"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        yp.Host = c.host;
        yp.ChatURLFix = c.chatUrlFix;
        const TzelkChItem* ch = ParseOne(Line(GoldenFields()));
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->StreamURL, c.stream);
        EXPECT_EQ(ch->ChatURL, c.chat);
        EXPECT_EQ(ch->StatisticsURL, c.statistics);
        EXPECT_EQ(ch->DirectStreamURL, direct);
    }
}

// A channel's texts share one block: each must behave as a string of its own.
TEST_F(IndexParse, TextsOutliveTheirChannelAndChangeAlone) {
    const TzelkChItem* ch = ParseOne(Line(GoldenFields()));
    ASSERT_NE(ch, nullptr);
    // Zero-terminated, as code handing utf16() to C expects.
    EXPECT_EQ(ch->Name.utf16()[ch->Name.size()], u'\0');
    EXPECT_EQ(ch->BroadcastTime.utf16()[ch->BroadcastTime.size()], u'\0');

    // The copy is made before the list is cleared, so its texts must stay valid after the channel
    // they came from is gone.
    auto copy = std::make_unique<TzelkChItem>();
    copy->Assign(*ch);
    QString name = ch->Name;
    const QString stream = ch->StreamURL;
    yp.ChList.Clear();
    // Appending to a text writes nothing into the others.
    name += u"-more"_s;
    copy->Hash += u"!"_s;
    copy->Description.replace(u"説"_s, u"解"_s);
    EXPECT_EQ(name, u"テスト&amp;ch-more"_s);
    EXPECT_EQ(stream, u"http://localhost:7144/pls/"_s + kId + u"?tip="_s + kTip);
    EXPECT_EQ(copy->Name, u"テスト&amp;ch"_s);
    EXPECT_EQ(copy->Hash, kId + u"!"_s);
    EXPECT_EQ(copy->ContactURL, u"http://bbs.example/1/"_s);
    EXPECT_EQ(copy->Description, u"解明"_s);
    EXPECT_EQ(copy->BroadcastTime, u"1:23"_s);

    // The last holder of a block may grow its text in place, over the others.
    QString alone = ParseOne(Line(GoldenFields()))->Name;
    yp.ChList.Clear();
    alone += u"!"_s;
    alone += QString(400, u'x');
    EXPECT_EQ(alone, u"テスト&amp;ch!"_s + QString(400, u'x'));
}

TEST_F(IndexParse, EmptyTipAndNonDirectFlag) {
    QStringList f = GoldenFields();
    // With no tip the stream URL has no "?tip=" query, and a direct flag of 0 leaves
    // DirectStreamURL empty.
    f[2].clear();
    f[18] = u"0"_s;
    const TzelkChItem* ch = ParseOne(Line(f));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->StreamURL, u"http://localhost:7144/pls/"_s + kId);
    EXPECT_TRUE(ch->DirectStreamURL.isEmpty());
}

TEST_F(IndexParse, FieldCounts) {
    const QStringList f = GoldenFields();
    // Fields 0 to 17, that is 18 fields.
    const QString upTo17 = Line(f.mid(0, 18));
    struct Case {
        const char* name;
        QString line;
        bool kept;
        QString direct;
    };
    QStringList wide = f;
    // Each extra field ends in "<", right before the next separator, and the first 19 fields must
    // still come out intact.
    for (int i = 0; i < 6; ++i)
        wide << u"extra<"_s;
    // A trailing separator adds no empty field, so an empty direct flag only counts when another
    // separator follows it. That line is kept but gives no direct URL.
    const Case cases[] = {
        {"19 fields", Line(f), true, u"http://"_s + kTip + u"/pls/"_s + kId},
        {"empty direct flag: ends in the separator, 18 fields", upTo17 + u"<>"_s, false, {}},
        {"one more separator: 19 fields", upTo17 + u"<><>"_s, true, {}},
        {"25 fields: the rest ignored", Line(wide), true, u"http://"_s + kTip + u"/pls/"_s + kId},
        {"18 fields", upTo17, false, {}},
        {"empty line", u""_s, false, {}},
        {"no separator at all", u"just text"_s, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TzelkChItem* ch = ParseOne(c.line);
        ASSERT_EQ(ch != nullptr, c.kept);
        if (ch) {
            EXPECT_EQ(ch->DirectStreamURL, c.direct);
        }
    }
}

TEST_F(IndexParse, NumbersCountSkippedLinesAndDuplicatesStay) {
    const QString good = Line(GoldenFields());
    // The empty line, the 18-field line and the line without a separator are dropped, yet they
    // still count, so the kept channels carry numbers 1, 4 and 6.
    const TzelkChList& list =
        Parse({good, u""_s, Line(GoldenFields().mid(0, 18)), good, u"garbage"_s, good});
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetItem(0)->No, 1);
    EXPECT_EQ(list.GetItem(1)->No, 4);
    EXPECT_EQ(list.GetItem(2)->No, 6);
    // Same id and name twice: no admission filter in the directory's own list.
    EXPECT_EQ(list.GetItem(1)->Hash, list.GetItem(2)->Hash);
}

TEST_F(IndexParse, TextFields) {
    struct Case {
        const char* name;
        int field;
        QString value;
        // A pointer to the member that is checked, so one loop can test different fields.
        QString TzelkChItem::*member;
        QString expected;
    };
    const Case cases[] = {
        {"tracks a, -, c, -", 10, u"a"_s, &TzelkChItem::Playing, u"Playing: a - z"_s},
        {"empty comment stays empty", 17, u""_s, &TzelkChItem::Comment, u""_s},
        {"empty status stays empty", 16, u""_s, &TzelkChItem::Status, u""_s},
        {"bad bitrate gives 0", 8, u"abc"_s, &TzelkChItem::BitrateText, u"0 kb/s"_s},
        {"spaces are not trimmed", 0, u" a "_s, &TzelkChItem::Name, u" a "_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList f = GoldenFields();
        f[c.field] = c.value;
        const TzelkChItem* ch = ParseOne(Line(f));
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->*c.member, c.expected);
    }
}

TEST_F(IndexParse, PlayingText) {
    struct Case {
        QStringList tracks;
        QString expected;
    };
    const Case cases[] = {
        {{u"a"_s, u""_s, u"c"_s, u""_s}, u"Playing: a - c"_s},
        {{u""_s, u""_s, u""_s, u""_s}, u""_s},
        {{u""_s, u""_s, u""_s, u"d"_s}, u"Playing: d"_s},
        {{u"a"_s, u"b"_s, u"c"_s, u"d"_s}, u"Playing: a - b - c - d"_s},
    };
    for (const Case& c : cases) {
        QStringList f = GoldenFields();
        for (int i = 0; i < 4; ++i)
            f[10 + i] = c.tracks[i];
        const TzelkChItem* ch = ParseOne(Line(f));
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->Playing, c.expected) << c.tracks.join(u'|').toStdString();
    }
}

TEST_F(IndexParse, CountsThatAreNoNumbers) {
    QStringList f = GoldenFields();
    // Counts that fail to parse become -1, and a bitrate too large to parse becomes 0. The window
    // "0,*" lets a bitrate of 0 through, so the channel is still kept.
    f[6] = u"-"_s;
    f[7] = u"12x"_s;
    f[8] = u"99999999999"_s;
    yp.Bitrate = u"0,*"_s;
    const TzelkChItem* ch = ParseOne(Line(f));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->Listeners, -1);
    EXPECT_EQ(ch->Relays, -1);
    EXPECT_EQ(ch->Bitrate, 0);
}

TEST_F(IndexParse, BitrateWindow) {
    struct Case {
        QString window;
        QString bitrate;
        bool wanted;
    };
    // Window rules shown by these cases: "*", an empty window or a single piece set no bounds.
    // "lo,hi" keeps lo <= bitrate < hi, so "56,128" keeps 56 and 127 but drops 55 and 128. A "*"
    // or an empty piece leaves that side open, and pieces after the second are ignored. A bitrate
    // that is no number is checked as 0.
    const Case cases[] = {
        {u"*"_s, u"0"_s, true},          {u"*"_s, u"5000"_s, true},
        {u"100"_s, u"50"_s, true},       {u""_s, u"50"_s, true},
        {u"0,*"_s, u"0"_s, true},        {u"0,*"_s, u"abc"_s, true},
        {u"*,512"_s, u"511"_s, true},    {u"*,512"_s, u"512"_s, false},
        {u"56,128"_s, u"56"_s, true},    {u"56,128"_s, u"127"_s, true},
        {u"56,128"_s, u"128"_s, false},  {u"56,128"_s, u"55"_s, false},
        {u"56,128"_s, u"abc"_s, false},  {u"56,"_s, u"10"_s, true},  // one piece: no bounds
        {u",128"_s, u"0"_s, true},       {u",128"_s, u"128"_s, false},
        {u"-1,128"_s, u"0"_s, true},     {u"-1,128"_s, u"200"_s, false},
        {u"56,128,9"_s, u"100"_s, true}, {u"56,128,9"_s, u"130"_s, false},
    };
    for (const Case& c : cases) {
        yp.Bitrate = c.window;
        QStringList f = GoldenFields();
        f[8] = c.bitrate;
        EXPECT_EQ(ParseOne(Line(f)) != nullptr, c.wanted)
            << c.window.toStdString() << " / " << c.bitrate.toStdString();
    }
}

TEST_F(IndexParse, TypeFilter) {
    struct Case {
        QString pattern;
        QString type;
        bool wanted;
    };
    // The pattern is matched against field 9 regardless of letter case and without anchors. An
    // empty pattern keeps every type, even an empty one.
    const Case cases[] = {
        {u"wmv|raw"_s, u"WMV"_s, true},
        {u"wmv|raw"_s, u"raw"_s, true},
        {u"wmv|raw"_s, u"FLV"_s, false},
        {u"wmv|raw"_s, u"xWMVx"_s, true},  // not anchored
        {u"^wmv$"_s, u"WMV2"_s, false},
        {u""_s, u"anything"_s, true},
        {u""_s, u""_s, true},
    };
    for (const Case& c : cases) {
        yp.ChType = c.pattern;
        QStringList f = GoldenFields();
        f[9] = c.type;
        EXPECT_EQ(ParseOne(Line(f)) != nullptr, c.wanted)
            << c.pattern.toStdString() << " / " << c.type.toStdString();
    }
}

TEST_F(IndexParse, InvalidTypePatternIsReportedAndAddsNothing) {
    // The unbalanced parenthesis makes the pattern invalid. The returned error names the pattern,
    // and no channel is added.
    yp.ChType = u"wmv|(raw"_s;
    const QString error = TzelkNet::ParseIndexTxt(yp, Line(GoldenFields()), matcher, kParseTime);
    EXPECT_TRUE(error.contains(u"wmv|(raw"_s)) << error.toStdString();
    EXPECT_EQ(yp.ChList.GetCount(), 0);
    // The matcher is fine for the next directory.
    yp.ChType = u"wmv"_s;
    // A later parse with a valid pattern must work with the same matcher object.
    EXPECT_EQ(Parse(QStringList{Line(GoldenFields())}).GetCount(), 1);
}

TEST_F(IndexParse, HostileIdAndTipCannotMoveTheUrl) {
    struct Case {
        QString id, tip;
        QString stream, direct;
    };
    // Id and tip are percent-encoded where they enter the path, query or host, so "/", "?", "&",
    // "#", "@" and spaces in them cannot add path segments, query items or fragments. Colons and
    // IPv6 brackets are kept as they are.
    const Case cases[] = {
        {u"../admin?cmd=stop&id=X#"_s, u"1.2.3.4:7144"_s,
         u"http://localhost:7144/pls/%2E%2E%2Fadmin%3Fcmd%3Dstop%26id%3DX%23?tip=1.2.3.4:7144"_s,
         u"http://1.2.3.4:7144/pls/%2E%2E%2Fadmin%3Fcmd%3Dstop%26id%3DX%23"_s},
        {kId, u"evil.example/x@good.example:80"_s,
         u"http://localhost:7144/pls/"_s + kId + u"?tip=evil.example%2Fx%40good.example:80"_s,
         u"http://evil.example%2Fx%40good.example:80/pls/"_s + kId},
        {u"ｉｄ 1"_s, u"h:1&cmd=stop#"_s,
         u"http://localhost:7144/pls/%EF%BD%89%EF%BD%84%201?tip=h:1%26cmd%3Dstop%23"_s,
         u"http://h:1%26cmd%3Dstop%23/pls/%EF%BD%89%EF%BD%84%201"_s},
        // Usual values stay byte for byte, IPv6 literals included.
        {kId, u"[2001:db8::1]:7144"_s,
         u"http://localhost:7144/pls/"_s + kId + u"?tip=[2001:db8::1]:7144"_s,
         u"http://[2001:db8::1]:7144/pls/"_s + kId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " " + c.tip.toStdString());
        yp.ChatURLFix = true;
        QStringList f = GoldenFields();
        f[1] = c.id;
        f[2] = c.tip;
        const TzelkChItem* ch = ParseOne(Line(f));
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->Hash, c.id);  // the model keeps the id as sent
        EXPECT_EQ(ch->StreamURL, c.stream);
        EXPECT_EQ(ch->DirectStreamURL, c.direct);

        const QUrl stream(ch->StreamURL);
        EXPECT_EQ(stream.host(), u"localhost"_s);
        // Exactly two slashes in the encoded path means the path is /pls/ followed by the id
        // alone.
        EXPECT_EQ(stream.path(QUrl::FullyEncoded).count(u'/'), 2);
        EXPECT_FALSE(stream.hasFragment());
        EXPECT_FALSE(stream.query().contains(u'&'));
        const QUrl chat(ch->ChatURL);
        EXPECT_EQ(chat.host(), u"yp.example"_s);
        EXPECT_EQ(chat.path(), u"/getchat"_s);
        EXPECT_FALSE(chat.query().contains(u'&'));
        EXPECT_FALSE(chat.hasFragment());
        const QUrl direct(ch->DirectStreamURL);
        // The tip's "@" is encoded, so it can never make good.example the host. An invalid direct
        // URL passes as long as its host is not good.example.
        EXPECT_NE(direct.host(), u"good.example"_s);
        if (direct.isValid()) {
            EXPECT_EQ(direct.path(QUrl::FullyEncoded).count(u'/'), 2);
        }
    }
}

TEST(IndexText, SplitLines) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // CRLF, CR and LF each end a line, and a lone CR right after an LF is a second break. A break
    // at the very end adds no empty line, but blank lines before it stay.
    const Case cases[] = {
        {u""_s, {}},
        {u"a"_s, {u"a"_s}},
        {u"a\r\nb"_s, {u"a"_s, u"b"_s}},
        {u"a\rb"_s, {u"a"_s, u"b"_s}},
        {u"a\nb"_s, {u"a"_s, u"b"_s}},
        {u"a\r\n"_s, {u"a"_s}},
        {u"a\n"_s, {u"a"_s}},
        {u"a\r"_s, {u"a"_s}},
        {u"\n"_s, {u""_s}},
        {u"a\n\n"_s, {u"a"_s, u""_s}},
        {u"a\n\rb"_s, {u"a"_s, u""_s, u"b"_s}},  // LF then a lone CR: two breaks
        {u"a\r\r\nb"_s, {u"a"_s, u""_s, u"b"_s}},
        {u"a\r\n\r\nb\rc\nd\r\n"_s, {u"a"_s, u""_s, u"b"_s, u"c"_s, u"d"_s}},
    };
    // The parser reads the same lines: every letter stands for an index line
    // of that name, numbered by its line.
    TzelkYpItem yp;
    VBRegExp matcher;
    QStringList golden = GoldenFields();
    for (const Case& c : cases) {
        const std::string shown =
            QString(c.text).replace(u'\r', u"\\r"_s).replace(u'\n', u"\\n"_s).toStdString();
        EXPECT_EQ(TzelkNet::SplitIndexLines(c.text), c.lines) << shown;
        QString text;
        // Each letter becomes a full index line with that letter as its name, and breaks are
        // copied as they are, so the parser sees the same line layout as the splitter.
        for (const QChar ch : c.text) {
            golden[0] = ch;
            text += ch.isLetter() ? Line(golden) : QString(ch);
        }
        QStringList expected;
        // The expected numbers are 1-based positions in the split list: empty lines give no
        // channel but are still counted.
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            if (!c.lines[i].isEmpty()) expected << c.lines[i] + QString::number(i + 1);
        yp.ChList.Clear();
        int indexLines = 0;
        // The optional last argument reports a count of index lines, which must equal the number
        // of non-empty lines, since each of them gives a channel here.
        EXPECT_EQ(TzelkNet::ParseIndexTxt(yp, text, matcher, kParseTime, &indexLines), QString());
        QStringList got;
        for (const TzelkChItem* ch : yp.ChList.Items())
            got << ch->Name + QString::number(ch->No);
        EXPECT_EQ(got, expected) << shown;
        EXPECT_EQ(indexLines, expected.size()) << shown;
    }
}

TEST(IndexText, DecodesByUtf2SjisFlag) {
    TzelkYpItem yp;
    // "テスト" in UTF-8 with a BOM, one byte that is no UTF-8.
    const QByteArray utf8 = "\xEF\xBB\xBF\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88<>\xFF";
    yp.Utf2Sjis = true;
    // The BOM is dropped, and the byte that is not valid UTF-8 becomes U+FFFD.
    EXPECT_EQ(TzelkNet::DecodeIndexText(yp, utf8), u"テスト<>\uFFFD"_s);
    // The same word in CP932, with the two characters CP932 maps its own way.
    const QByteArray cp932 = "\x83\x65\x83\x58\x83\x67\\\x81\x60";
    yp.Utf2Sjis = false;
    EXPECT_EQ(TzelkNet::DecodeIndexText(yp, cp932), u"テスト\\～"_s);
}

TEST_F(IndexParse, BodyToChannelsInBothEncodings) {
    QStringList f = GoldenFields();
    // The name mixes Japanese text with a full-width tilde, which has to survive both the UTF-8
    // path and the CP932 path.
    f[0] = u"日本語～チャンネル"_s;
    // One body with both CRLF and LF line endings.
    const QString text = Line(f) + u"\r\n"_s + Line(f) + u"\n"_s;
    struct Case {
        bool utf2sjis;
        QByteArray body;
    };
    // Both bodies come from the same text, so both decodings must give the same two channels with
    // the same name and numbers.
    for (const Case& c : {Case{true, text.toUtf8()}, Case{false, EncodeCp932(text)}}) {
        yp.Utf2Sjis = c.utf2sjis;
        const TzelkChList& list = Parse(TzelkNet::DecodeIndexText(yp, c.body));
        ASSERT_EQ(list.GetCount(), 2) << c.utf2sjis;
        EXPECT_EQ(list.GetItem(1)->Name, f[0]);
        EXPECT_EQ(list.GetItem(1)->No, 2);
    }
}
