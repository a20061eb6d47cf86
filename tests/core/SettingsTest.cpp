/*
 * Checks how TzelkSetting loads and saves its ini file: every default when the file is missing, a
 * Windows file in the Japanese code page, keeping other writers' keys on save, and a
 * field-by-field round trip in which FillWithNonDefaults sets every value and ExpectedKeys lists
 * the section, key and text each one must produce. Further tests cover Reload keeping per-URL
 * channel state and streams, parsing of columns and numbers, a failed save leaving the file
 * intact, the priority index tables and the default bulletin-board URL pattern. Saved files are
 * read back with TProfileIniFile, independently of TzelkSetting.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include "core/uzelkColumns.h"
#include "core/uzelkConfig.h"
#include "platform/ProfileIniFile.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Font returned by the font source; TextFont and AllFont fall back to it when the file gives no
// font, and the tests compare against it.
const TzelkFont kIconFont{u"Noto Sans CJK JP"_s, 9};

TzelkSetting::FontSource IconFont() {
    return [] { return kIconFont; };
}

// Reads the fixture from the test data directory; if the file cannot be opened it returns an empty
// array, so the comparisons later fail instead of the test crashing.
QByteArray FixtureBytes() {
    QFile f(QStringLiteral(ZELK_TEST_DATA_DIR "/zelk2-cp932.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Titles of the directory entries in list order.
QStringList DirectoryTitles(const TzelkSetting& s) {
    QStringList titles;
    for (const TzelkYpItem* d : s.YpList.Items())
        titles << d->Title;
    return titles;
}

// Makes a channel with only its hash and name set.
std::unique_ptr<TzelkChItem> Channel(const QString& hash, const QString& name) {
    auto c = std::make_unique<TzelkChItem>();
    c->Hash = hash;
    c->Name = name;
    return c;
}

// Stream stub that reports no error and returns no data; the Reload test tracks only its lifetime,
// through weak pointers.
class FakeStream : public TzelkPCRawStream {
public:
    int GetLastError() override { return 0; }
    int GetUpdateTime() override { return 0; }
    std::optional<QByteArray> GetData() override { return {}; }
};

// Every field away from its default, every text one that only quoting
// brings back unchanged.
void FillWithNonDefaults(TzelkSetting& s) {
    s.SetClickActive(false);
    s.SetLogRankUp(false);
    s.SetKeyF5Refresh(true);
    s.SetMouseDClickChOpen(false);
    s.SetGridLine(true);
    s.SetCutLongString(false);
    s.SetKeyEnterChOpen(true);
    s.SetAutoDownLoad(true);
    s.SetPlayer(true);
    s.SetMinimized(true);
    s.SetProtocol(1);
    s.SetLogRangeHour(0);
    s.SetRank2(3);
    s.SetProxy(u"proxy.example.jp:8080"_s);
    s.SetApplicationTitle(u" ぜるく "_s);
    s.SetBallonTimer(u"7"_s);
    s.SetTimeout(u"45"_s);
    s.SetNotifyTitle(u"\"通知\""_s);
    s.SetPlayerType(u"flv|wmv"_s);
    s.SetBrowser(u"/usr/bin/firefox"_s);
    s.SetPlayerFileName(u"tovan2"_s);
    s.SetCutLongStringRange(u"80"_s);
    s.SetPeerCast(u"/opt/peercast/peercast"_s);
    // 0x00FF00 is saved as 65280 and 0x123456 (below) as 1193046; the named colours are saved as
    // negative numbers, as ExpectedKeys lists them.
    s.SetTextLinkColor(0x00FF00);
    s.SetTextFontColor(clBlack);
    s.SetBackColor(clWhite);
    // Fonts and lists are assigned directly; they have no setters.
    s.TextFont = {u"IPAGothic"_s, 11};
    s.Columns = {u"チャンネル名"_s, u"Playing"_s, u"配信時間"_s};
    // Tools are name=command texts: two share a name and one has an empty command, so the file
    // must keep them apart as key and cmd under each index.
    s.Tools = {u"検索=xdg-open \"https://example.jp/?q=<channelname/>\""_s, u"検索=other ～"_s,
               u"空="_s};
    auto rule = std::make_unique<TzelkFavoriteItem>();
    rule->SetEnabled(true);
    rule->SetTitle(u"好き"_s);
    rule->SetWord(u"^アニメ$"_s);
    rule->SetChannel(true);
    rule->SetDescription(true);
    rule->SetStreamURL(true);
    rule->SetYpAddr(true);
    rule->SetComment(true);
    rule->SetContactURL(true);
    rule->SetChType(true);
    rule->SetListeners(true);
    rule->SetBitrate(true);
    rule->SetRegExp(true);
    rule->SetFileName(u"/snd/好き.wav"_s);
    rule->SetColorEnabled(true);
    rule->SetColor(0x0000FF);
    rule->SetColorTextEnabled(true);
    rule->SetColorText(clHighlightText);
    rule->SetListDisable(true);
    rule->SetYpLike(true);
    rule->SetNotNotify(true);
    s.FavoriteList.Add(std::move(rule));
    // Two directories whose fields depend on the index, so the numbered keys 0 and 1 can be told
    // apart.
    for (int i = 0; i < 2; ++i) {
        auto d = std::make_unique<TzelkYpItem>();
        const QString n = QString::number(i);
        d->SetEnabled(true);
        d->SetTitle(u"YP "_s + n);
        d->SetUrl(u"http://yp"_s + n + u".example.jp/"_s);
        d->SetHost(u"127.0.0.1:714"_s + n);
        d->SetBitrate(u"300-"_s);
        d->SetChType(u"flv"_s);
        d->SetScript(u"yp"_s + n + u".dms"_s);
        d->SetUtf2Sjis(false);
        d->SetChatURLFix(true);
        d->SetPCRawChName(u"^index\\.txt$"_s);
        d->SetPCRawChIP(u"10.0.0."_s + n);
        d->SetNoNotify2(true);
        s.YpList.Add(std::move(d));
    }
    s.SetTaskTray(false);
    s.SetTTS(true);
    s.SetUnique(false);
    s.SetCommandProcess(1);
    s.SetZELKProcess(2);
    s.SetZELKThread(3);
    s.SetPeerCastProcess(1);
    s.SetTTSSpeed(u"200"_s);
    s.SetPositionLeftTop(true);
    s.SetPositionRightBottom(false);
    s.SetPositionLeftBottom(true);
    s.SetPositionRightTop(true);
    s.SetPosition(true);
    s.SetSoundCustom(true);
    s.SetSound(false);
    s.SetSoundFile(u"/snd/通知.wav"_s);
    s.SetBrowser2ch(u"/usr/bin/bbs"_s);
    s.SetPtn2ch(u"example\\.jp"_s);
    s.SetUpdate2(5);
    s.SetDirectChOpen(false);
    s.SetLocalChInfo(true);
    s.SetLocalChInfoAddr(u"http://127.0.0.1:7145/admin?cmd=viewxml"_s);
    s.SetRankUpOrDown2None(false);
    s.SetTextLinkSelColor(0x123456);
    s.AllFont = {u"Sans"_s, 12};
    s.SetEventOnCreate(u"in.dms"_s);
    s.SetEventOnDestroy(u"out.dms"_s);
    s.SetTextVisitColor(clHighlight);
    s.SetVisit(false);
    s.SetNotifyFavoriteOnly(true);
}

struct KeyValue {
    QString section;
    QString key;
    QString value;
};

// What FillWithNonDefaults must leave in the file, key by key, spelt as the
// Windows build spelt them.
std::vector<KeyValue> ExpectedKeys() {
    // Booleans are written as 1 or 0, column captions under their English key names (チャンネル名 as
    // ChannelName, 配信時間 as BroadcastTime), and each favourite and directory field under its name
    // plus the entry's index.
    std::vector<KeyValue> rows = {
        {u"URL"_s, u"Protocol"_s, u"1"_s},
        {u"URL"_s, u"Proxy"_s, u"proxy.example.jp:8080"_s},
        {u"URL"_s, u"Timeout"_s, u"45"_s},
        {u"URL"_s, u"LocalChInfo"_s, u"1"_s},
        {u"URL"_s, u"LocalChInfoAddr"_s, u"http://127.0.0.1:7145/admin?cmd=viewxml"_s},
        {u"Notify"_s, u"Rank2"_s, u"3"_s},
        {u"Notify"_s, u"Update2"_s, u"5"_s},
        {u"Notify"_s, u"Title"_s, u"\"通知\""_s},
        {u"Notify"_s, u"LogRankUp"_s, u"0"_s},
        {u"Notify"_s, u"BallonTimer"_s, u"7"_s},
        {u"Notify"_s, u"LogRangeHour"_s, u"0"_s},
        {u"Notify"_s, u"CutLongString"_s, u"0"_s},
        {u"Notify"_s, u"CutLongStringRange"_s, u"80"_s},
        {u"Notify"_s, u"ClickActive"_s, u"0"_s},
        {u"Notify"_s, u"TTS"_s, u"1"_s},
        {u"Notify"_s, u"TTSSpeed"_s, u"200"_s},
        {u"Notify"_s, u"Unique"_s, u"0"_s},
        {u"Notify"_s, u"Position"_s, u"1"_s},
        {u"Notify"_s, u"PositionLeftTop"_s, u"1"_s},
        {u"Notify"_s, u"PositionRightTop"_s, u"1"_s},
        {u"Notify"_s, u"PositionLeftBottom"_s, u"1"_s},
        {u"Notify"_s, u"PositionRightBottom"_s, u"0"_s},
        {u"Notify"_s, u"Sound"_s, u"0"_s},
        {u"Notify"_s, u"SoundCustom"_s, u"1"_s},
        {u"Notify"_s, u"SoundFile"_s, u"/snd/通知.wav"_s},
        {u"Notify"_s, u"RankUpOrDown2None"_s, u"0"_s},
        {u"Notify"_s, u"notifyCheckBoxFavorite"_s, u"1"_s},
        {u"Etc"_s, u"Browser"_s, u"/usr/bin/firefox"_s},
        {u"Etc"_s, u"Minimized"_s, u"1"_s},
        {u"Etc"_s, u"ApplicationTitle"_s, u" ぜるく "_s},
        {u"Etc"_s, u"PeerCast"_s, u"/opt/peercast/peercast"_s},
        {u"Etc"_s, u"AutoDownLoad"_s, u"1"_s},
        {u"Etc"_s, u"Player"_s, u"1"_s},
        {u"Etc"_s, u"PlayerType"_s, u"flv|wmv"_s},
        {u"Etc"_s, u"PlayerFileName"_s, u"tovan2"_s},
        {u"Etc"_s, u"TaskTray"_s, u"0"_s},
        {u"Etc"_s, u"2ch"_s, u"/usr/bin/bbs"_s},
        {u"Etc"_s, u"2chPtn"_s, u"example\\.jp"_s},
        {u"Etc"_s, u"DirectChOpen"_s, u"0"_s},
        {u"ColumnVisible"_s, u"Column0"_s, u"ChannelName"_s},
        {u"ColumnVisible"_s, u"Column1"_s, u"Playing"_s},
        {u"ColumnVisible"_s, u"Column2"_s, u"BroadcastTime"_s},
        {u"Operation"_s, u"MouseDClickChOpen"_s, u"0"_s},
        {u"Operation"_s, u"KeyEnterChOpen"_s, u"1"_s},
        {u"Operation"_s, u"KeyF5Refresh"_s, u"1"_s},
        {u"Tool"_s, u"key0"_s, u"検索"_s},
        {u"Tool"_s, u"cmd0"_s, u"xdg-open \"https://example.jp/?q=<channelname/>\""_s},
        {u"Tool"_s, u"key1"_s, u"検索"_s},
        {u"Tool"_s, u"cmd1"_s, u"other ～"_s},
        {u"Tool"_s, u"key2"_s, u"空"_s},
        {u"Tool"_s, u"cmd2"_s, u""_s},
        {u"Favorite"_s, u"Enabled0"_s, u"1"_s},
        {u"Favorite"_s, u"Title0"_s, u"好き"_s},
        {u"Favorite"_s, u"Word0"_s, u"^アニメ$"_s},
        {u"Favorite"_s, u"FileName0"_s, u"/snd/好き.wav"_s},
        {u"Favorite"_s, u"Color0"_s, u"255"_s},
        {u"Favorite"_s, u"ColorText0"_s, u"-16777202"_s},
        {u"ColorFont"_s, u"TextFontName"_s, u"IPAGothic"_s},
        {u"ColorFont"_s, u"TextFontSize"_s, u"11"_s},
        {u"ColorFont"_s, u"AllFontName"_s, u"Sans"_s},
        {u"ColorFont"_s, u"AllFontSize"_s, u"12"_s},
        {u"ColorFont"_s, u"TextFontColor"_s, u"0"_s},
        {u"ColorFont"_s, u"TextLinkColor"_s, u"65280"_s},
        {u"ColorFont"_s, u"BackColor"_s, u"16777215"_s},
        {u"ColorFont"_s, u"GridLine"_s, u"1"_s},
        {u"ColorFont"_s, u"TextLinkSelColor"_s, u"1193046"_s},
        {u"ColorFont"_s, u"TextVisitColor"_s, u"-16777203"_s},
        {u"ColorFont"_s, u"Visit"_s, u"0"_s},
        {u"Priority"_s, u"ZELKProcess"_s, u"2"_s},
        {u"Priority"_s, u"ZELKThread"_s, u"3"_s},
        {u"Priority"_s, u"PeerCastProcess"_s, u"1"_s},
        {u"Priority"_s, u"CommandProcess"_s, u"1"_s},
        {u"Event"_s, u"OnCreate"_s, u"in.dms"_s},
        {u"Event"_s, u"OnDestroy"_s, u"out.dms"_s},
    };
    // Each favourite flag set to true in FillWithNonDefaults is saved as its name plus 0, with
    // value 1.
    for (const char16_t* flag :
         {u"Channel", u"Description", u"StreamURL", u"YpAddr", u"Comment", u"ContactURL", u"ChType",
          u"Listeners", u"Bitrate", u"RegExp", u"ColorEnabled", u"ColorTextEnabled", u"ListDisable",
          u"YpLike", u"NotNotify"})
        rows.push_back({u"Favorite"_s, QString::fromUtf16(flag) + u'0', u"1"_s});
    for (int i = 0; i < 2; ++i) {
        const QString n = QString::number(i);
        const std::pair<const char16_t*, QString> keys[] = {
            {u"Enabled", u"1"_s},
            {u"Title", u"YP "_s + n},
            {u"Url", u"http://yp"_s + n + u".example.jp/"_s},
            {u"Host", u"127.0.0.1:714"_s + n},
            {u"Bitrate", u"300-"_s},
            {u"ChType", u"flv"_s},
            {u"Script", u"yp"_s + n + u".dms"_s},
            {u"UTF2SJIS", u"0"_s},
            {u"ChatURLFix", u"1"_s},
            {u"PCRawChName2", u"^index\\.txt$"_s},
            {u"PCRawChIP", u"10.0.0."_s + n},
            {u"NoNotify2", u"1"_s},
        };
        for (const auto& [stem, value] : keys)
            rows.push_back({u"YP"_s, QString::fromUtf16(stem) + n, value});
    }
    return rows;
}

// Checks that each key exists and holds its text; the <missing> default makes an absent key show
// up clearly in the failure. Extra keys in the file are not checked here.
void ExpectFileHolds(const QString& path, const std::vector<KeyValue>& rows) {
    const TProfileIniFile ini(path);
    for (const KeyValue& r : rows) {
        const std::string where = QString(r.section + u'/' + r.key).toStdString();
        EXPECT_TRUE(ini.KeyExists(r.section, r.key)) << where;
        EXPECT_EQ(ini.ReadString(r.section, r.key, u"<missing>"_s), r.value) << where;
    }
}

}  // namespace

// Every field after loading a file that does not exist, against the values the setting uses as
// defaults.
TEST(Settings, MissingFileGivesEveryDefault) {
    TestTempDir dir;
    TzelkSetting s(dir.file(u"zelk2.ini"_s), IconFont());
    s.Load();
    EXPECT_TRUE(s.ClickActive);
    EXPECT_TRUE(s.LogRankUp);
    EXPECT_FALSE(s.KeyF5Refresh);
    EXPECT_TRUE(s.MouseDClickChOpen);
    EXPECT_FALSE(s.GridLine);
    EXPECT_TRUE(s.CutLongString);
    EXPECT_FALSE(s.KeyEnterChOpen);
    EXPECT_FALSE(s.AutoDownLoad);
    EXPECT_FALSE(s.Player);
    EXPECT_FALSE(s.Minimized);
    EXPECT_EQ(s.Protocol, 0);
    EXPECT_EQ(s.LogRangeHour, 1);
    EXPECT_EQ(s.Rank2, 4);
    EXPECT_EQ(s.Proxy, QString());
    EXPECT_EQ(s.ApplicationTitle, u"zelk"_s);
    EXPECT_EQ(s.BallonTimer, u"10"_s);
    EXPECT_EQ(s.Timeout, u"30"_s);
    EXPECT_EQ(s.NotifyTitle, u"zelk 通知"_s);
    EXPECT_EQ(s.PlayerType, u"wmv"_s);
    EXPECT_EQ(s.Browser, QString());
    EXPECT_EQ(s.PlayerFileName, u"tovan"_s);
    EXPECT_EQ(s.CutLongStringRange, u"50"_s);
    EXPECT_EQ(s.PeerCast, u"/usr/local/bin/peercast"_s);
    EXPECT_EQ(s.TextLinkColor, clBlue);
    EXPECT_EQ(s.TextFontColor, clWindowText);
    EXPECT_EQ(s.BackColor, clWindow);
    // Both fonts come from the font source when the file gives none.
    EXPECT_EQ(s.TextFont, kIconFont);
    EXPECT_EQ(s.Columns, DefaultColumnCaptions());
    EXPECT_EQ(s.Columns.size(), 10);
    EXPECT_TRUE(s.Tools.isEmpty());
    EXPECT_EQ(s.FavoriteList.GetCount(), 0);
    EXPECT_EQ(s.YpList.GetCount(), 0);
    EXPECT_TRUE(s.TaskTray);
    EXPECT_FALSE(s.TTS);
    EXPECT_TRUE(s.Unique);
    EXPECT_EQ(s.CommandProcess, 0);
    EXPECT_EQ(s.ZELKProcess, 0);
    EXPECT_EQ(s.ZELKThread, 0);
    EXPECT_EQ(s.PeerCastProcess, 0);
    EXPECT_EQ(s.TTSSpeed, u"140"_s);
    EXPECT_FALSE(s.PositionLeftTop);
    EXPECT_TRUE(s.PositionRightBottom);
    EXPECT_FALSE(s.PositionLeftBottom);
    EXPECT_FALSE(s.PositionRightTop);
    EXPECT_FALSE(s.Position);
    EXPECT_FALSE(s.SoundCustom);
    EXPECT_TRUE(s.Sound);
    EXPECT_EQ(s.SoundFile, QString());
    EXPECT_EQ(s.Browser2ch, QString());
    // Only checked here for being non-empty; what the pattern matches is tested at the end of this
    // file.
    EXPECT_FALSE(s.Ptn2ch.isEmpty());
    EXPECT_EQ(s.Update2, 10);
    EXPECT_TRUE(s.DirectChOpen);
    EXPECT_FALSE(s.LocalChInfo);
    EXPECT_EQ(s.LocalChInfoAddr, u"http://localhost:7144/admin?cmd=viewxml"_s);
    EXPECT_TRUE(s.RankUpOrDown2None);
    EXPECT_EQ(s.TextLinkSelColor, clHighlightText);
    EXPECT_EQ(s.AllFont, kIconFont);
    EXPECT_EQ(s.EventOnCreate, QString());
    EXPECT_EQ(s.EventOnDestroy, QString());
    EXPECT_EQ(s.TextVisitColor, clPurple);
    EXPECT_TRUE(s.Visit);
    EXPECT_FALSE(s.NotifyFavoriteOnly);
    // Loading creates no file.
    EXPECT_FALSE(QFile::exists(dir.file(u"zelk2.ini"_s)));
}

// The fixture holds two valid directory entries plus one that repeats entry 0's Url and one that
// follows a gap in the numbering; only the first two are loaded.
TEST(Settings, LoadsAWindowsFileInTheJapaneseCodePage) {
    TestTempDir dir;
    TzelkSetting s(dir.write(u"zelk2.ini"_s, FixtureBytes()), IconFont());
    s.Load();

    // Entries 0 and 1; entry 2 repeats the Url of 0, entry 4 follows a gap.
    ASSERT_EQ(DirectoryTitles(s), (QStringList{u"テストYP"_s, u"最小のYP"_s}));
    const TzelkYpItem& full = *s.YpList.GetItem(0);
    EXPECT_TRUE(full.Enabled);
    EXPECT_EQ(full.Url, u"http://yp.example.jp/"_s);
    EXPECT_EQ(full.Host, u"localhost:7145"_s);
    EXPECT_EQ(full.Bitrate, u"300-"_s);
    EXPECT_EQ(full.ChType, u"wmv|flv"_s);
    EXPECT_EQ(full.Script, u"yp.dms"_s);
    EXPECT_FALSE(full.Utf2Sjis);
    EXPECT_TRUE(full.ChatURLFix);
    EXPECT_EQ(full.PCRawChName, u"^index\\.txt$"_s);
    EXPECT_EQ(full.PCRawChIP, u"192.168.0.2:7144"_s);
    EXPECT_TRUE(full.NoNotify2);
    const TzelkYpItem& bare = *s.YpList.GetItem(1);
    EXPECT_FALSE(bare.Enabled);
    EXPECT_EQ(bare.Host, u"localhost:7144"_s);
    EXPECT_EQ(bare.Bitrate, u"*"_s);
    EXPECT_EQ(bare.ChType, u"wmv"_s);
    EXPECT_EQ(bare.Script, QString());
    EXPECT_TRUE(bare.Utf2Sjis);
    EXPECT_FALSE(bare.ChatURLFix);
    EXPECT_EQ(bare.PCRawChName, u"^index(_[a-z]+)?\\.txt$"_s);
    EXPECT_FALSE(bare.NoNotify2);

    // Unreadable values fall back to the default, numbers may be written in hex, and a boolean key
    // counts any non-zero number as true, as the notes beside the checks show.
    EXPECT_EQ(s.Protocol, 1);
    EXPECT_EQ(s.Proxy, u"proxy.example.jp:8080"_s);
    EXPECT_EQ(s.Timeout, u"30"_s);  // missing
    EXPECT_TRUE(s.LocalChInfo);
    EXPECT_EQ(s.Rank2, 3);
    EXPECT_EQ(s.Update2, 10);  // 0 in the file
    EXPECT_EQ(s.NotifyTitle, u"通知のタイトル"_s);
    EXPECT_EQ(s.LogRangeHour, 31);  // "0x1F"
    EXPECT_TRUE(s.TTS);             // "2"
    EXPECT_TRUE(s.Sound);           // "abc": the default
    EXPECT_FALSE(s.Unique);
    EXPECT_TRUE(s.NotifyFavoriteOnly);
    EXPECT_TRUE(s.Player);      // "2"
    EXPECT_FALSE(s.Minimized);  // "abc": the default
    EXPECT_EQ(s.Browser, u"C:\\Program Files\\Browser\\browser.exe"_s);
    EXPECT_EQ(s.Browser2ch, u"C:\\Tools\\掲示板\\bbs.exe"_s);
    EXPECT_EQ(s.Ptn2ch, u"2ch\\.net"_s);
    EXPECT_EQ(s.Columns,
              (QStringList{u"チャンネル名"_s, u"リスナー/リレー"_s, QString(), u"Playing"_s}));
    EXPECT_EQ(s.Tools,
              (QStringList{u"検索=C:\\tool.exe \"<channelname/>\""_s, u"検索=other.exe ～"_s}));
    ASSERT_EQ(s.FavoriteList.GetCount(), 1);
    const TzelkFavoriteItem& rule = *s.FavoriteList.GetItem(0);
    EXPECT_TRUE(rule.Enabled);
    EXPECT_EQ(rule.Title, u"お気に入り表示"_s);
    EXPECT_EQ(rule.Word, u"アニメ"_s);
    EXPECT_TRUE(rule.Channel);
    EXPECT_FALSE(rule.Description);
    // A colour written with $ is read as hex, so $1F gives 31.
    EXPECT_EQ(rule.Color, 31);  // "$1F"
    EXPECT_EQ(rule.ColorText, clWindowText);
    EXPECT_EQ(s.TextFont, (TzelkFont{u"ＭＳ Ｐゴシック"_s, 31}));
    EXPECT_EQ(s.AllFont, kIconFont);
    EXPECT_EQ(s.BackColor, clWindow);
    EXPECT_EQ(s.TextLinkColor, clBlue);
    EXPECT_EQ(s.PeerCastProcess, 3);
    EXPECT_EQ(s.EventOnCreate, u"start.dms"_s);
}

// Saving rewrites only the keys the setting owns: keys of other writers, in known and unknown
// sections, must keep their values.
TEST(Settings, SaveKeepsTheKeysOfOtherWriters) {
    TestTempDir dir;
    const QString path = dir.write(u"zelk2.ini"_s, FixtureBytes());
    TzelkSetting s(path, IconFont());
    s.Load();
    ASSERT_TRUE(s.Save());

    const TProfileIniFile ini(path);
    const KeyValue foreign[] = {
        {u"Notify"_s, u"Channel"_s, u"1"_s},
        {u"Notify"_s, u"Refresh"_s, u"0"_s},
        {u"Notify"_s, u"Error"_s, u"1"_s},
        {u"Theme"_s, u"Templates"_s, u"黒"_s},
        {u"PCRAW"_s, u"CreateTimer"_s, u"2000"_s},
        {u"Window"_s, u"Max"_s, u"1"_s},
        {u"Window"_s, u"StatusBar"_s, u"0"_s},
        {u"CoolBar"_s, u"Width0"_s, u"300"_s},
        {u"ColumnSize"_s, u"ChannelName"_s, u"200"_s},
    };
    for (const KeyValue& k : foreign)
        EXPECT_EQ(ini.ReadString(k.section, k.key, {}), k.value) << k.key.toStdString();
    const QString saved = QString::fromUtf8(dir.read(u"zelk2.ini"_s));
    // The comment line at the top of the loaded file is still at the top after saving.
    EXPECT_TRUE(saved.startsWith(u"; settings of a Windows user"_s));
    // Directories renumbered from 0, the duplicate and the entry after the gap gone.
    EXPECT_EQ(ini.SectionKeys(u"YP"_s).filter(u"Title"_s), (QStringList{u"Title0"_s, u"Title1"_s}));
    // The entry that was numbered 1 in the fixture is still numbered 1 after renumbering.
    EXPECT_EQ(ini.ReadString(u"YP"_s, u"Title1"_s, {}), u"最小のYP"_s);
    EXPECT_FALSE(saved.contains(u"欠番の後"_s));
    // Two tools of one name keep their own commands.
    EXPECT_EQ(ini.ReadString(u"Tool"_s, u"cmd0"_s, {}), u"C:\\tool.exe \"<channelname/>\""_s);
    EXPECT_EQ(ini.ReadString(u"Tool"_s, u"cmd1"_s, {}), u"other.exe ～"_s);
    // An unknown column is saved with an empty key; the order stays.
    EXPECT_EQ(ini.ReadString(u"ColumnVisible"_s, u"Column2"_s, u"<missing>"_s), QString());
    // The caption リスナー/リレー is saved under its key name Listener.
    EXPECT_EQ(ini.ReadString(u"ColumnVisible"_s, u"Column1"_s, {}), u"Listener"_s);
    // Colours are written signed.
    EXPECT_EQ(ini.ReadString(u"ColorFont"_s, u"BackColor"_s, {}), u"-16777211"_s);
    EXPECT_EQ(ini.ReadString(u"ColorFont"_s, u"TextLinkSelColor"_s, {}), u"-16777202"_s);
    // A value that was missing from the file is saved as its default.
    EXPECT_EQ(ini.ReadString(u"URL"_s, u"Timeout"_s, {}), u"30"_s);

    // What was saved loads as what was loaded.
    TzelkSetting again(path, IconFont());
    // Loading the saved file must give the same directories, tools and font, so the save lost
    // nothing that Load uses.
    again.Load();
    EXPECT_EQ(DirectoryTitles(again), DirectoryTitles(s));
    EXPECT_EQ(again.Tools, s.Tools);
    EXPECT_EQ(again.TextFont, s.TextFont);
}

TEST(Settings, EveryFieldSurvivesSaveAndLoad) {
    TestTempDir dir;
    const QString first = dir.file(u"first.ini"_s);
    TzelkSetting s(first, IconFont());
    FillWithNonDefaults(s);
    ASSERT_TRUE(s.Save());
    ExpectFileHolds(first, ExpectedKeys());

    // Loaded into a new object and saved again, every key comes out the
    // same, so Load read back what Save wrote, field by field.
    QFile::copy(first, dir.file(u"second.ini"_s));
    // Loads a copy of the first save and saves it again: identical bytes show that Load read back
    // each field Save wrote.
    TzelkSetting loaded(dir.file(u"second.ini"_s), IconFont());
    loaded.Load();
    ASSERT_TRUE(loaded.Save());
    ExpectFileHolds(dir.file(u"second.ini"_s), ExpectedKeys());
    // Byte equality also covers the order of the keys and anything outside ExpectedKeys.
    EXPECT_EQ(dir.read(u"second.ini"_s), dir.read(u"first.ini"_s));
    EXPECT_EQ(loaded.ApplicationTitle, u" ぜるく "_s);
    EXPECT_EQ(loaded.NotifyTitle, u"\"通知\""_s);
    EXPECT_EQ(loaded.Tools, s.Tools);
    EXPECT_EQ(loaded.Columns, s.Columns);
}

// Reload matches directories by Url: a surviving entry keeps its channel list, Loaded flag, list
// time, stream and stream update time, but its log and previous lists are emptied and UpdateCount
// reset to 0; a new entry starts empty; a dropped entry's stream is released. Unique=0 from the
// file applies to all three lists of every entry.
TEST(Settings, ReloadKeepsCurrentChannelsAndStreamPerUrl) {
    TestTempDir dir;
    const QString path = dir.write(u"zelk2.ini"_s,
                                   "[YP]\nTitle0=kept\nUrl0=http://kept/\n"
                                   "Title1=dropped\nUrl1=http://dropped/\n"
                                   "[Notify]\nUnique=0\n");
    TzelkSetting s(path, IconFont());
    s.Load();
    ASSERT_EQ(s.YpList.GetCount(), 2);
    std::weak_ptr<TzelkPCRawStream> keptStream, droppedStream;
    for (TzelkYpItem* d : s.YpList.Items()) {
        auto stream = std::make_shared<FakeStream>();
        (d->Url == u"http://kept/"_s ? keptStream : droppedStream) = stream;
        // The directory becomes the only owner of its stream once the local stream goes out of
        // scope at the end of this iteration, so the weak pointers expire only when Reload
        // releases the directory.
        d->PCRawHandle = stream;
        d->PCRawUpdateTime = 42;
        d->LastUpdate = 1234.5;
        d->UpdateCount = 7;
        d->ChList.Add(Channel(u"A"_s, u"same"_s));
        d->ChList.Add(Channel(u"A"_s, u"same"_s));  // a duplicate, allowed with Unique off
        d->ChList.Loaded = true;
        d->ChList.LastUpdate = 99;
        d->ChListLog.Add(Channel(u"B"_s, u"ended"_s));
        d->ChListPrev.Add(Channel(u"C"_s, u"previous"_s));
    }

    // The dialog saves a new directory in place of the second one.
    {
        // Scoped, so the edited file is committed and the ini object destroyed before Reload reads
        // it.
        TProfileIniFile ini(path);
        ini.EraseSection(u"YP"_s);
        ini.WriteString(u"YP"_s, u"Title0"_s, u"new"_s);
        ini.WriteString(u"YP"_s, u"Url0"_s, u"http://new/"_s);
        ini.WriteString(u"YP"_s, u"Title1"_s, u"kept, renamed"_s);
        ini.WriteString(u"YP"_s, u"Url1"_s, u"http://kept/"_s);
        ASSERT_TRUE(ini.Commit());
    }
    // The new file lists a new entry first and the kept Url second, under a new title.
    s.Reload();

    ASSERT_EQ(DirectoryTitles(s), (QStringList{u"new"_s, u"kept, renamed"_s}));
    const TzelkYpItem& kept = *s.YpList.GetItem(1);
    EXPECT_EQ(kept.ChList.GetCount(), 2);
    EXPECT_TRUE(kept.ChList.Loaded);
    EXPECT_EQ(kept.ChList.LastUpdate, 99);
    EXPECT_EQ(kept.PCRawHandle, keptStream.lock());
    EXPECT_EQ(kept.PCRawUpdateTime, 42);
    EXPECT_EQ(kept.LastUpdate, 1234.5);
    // Log and previous lists start over even for the kept entry.
    EXPECT_EQ(kept.ChListLog.GetCount(), 0);
    EXPECT_EQ(kept.ChListPrev.GetCount(), 0);
    EXPECT_FALSE(kept.ChListPrev.Loaded);
    EXPECT_EQ(kept.UpdateCount, 0);
    const TzelkYpItem& added = *s.YpList.GetItem(0);
    EXPECT_EQ(added.ChList.GetCount(), 0);
    EXPECT_FALSE(added.PCRawHandle);
    // The setting reaches every list of every directory.
    for (const TzelkYpItem* d : s.YpList.Items()) {
        EXPECT_FALSE(d->ChList.Unique);
        EXPECT_FALSE(d->ChListLog.Unique);
        EXPECT_FALSE(d->ChListPrev.Unique);
    }
    // Nobody holds the dropped directory's stream any more: it is closed.
    EXPECT_TRUE(droppedStream.expired());
}

// A missing ColumnVisible section, or one without keys, gives the default columns; keys without
// Column0 give an empty list; column names are matched ignoring case; and an unknown name gives an
// empty caption in its position.
TEST(Settings, ShownColumns) {
    struct Case {
        const char* what;
        QByteArray file;
        QStringList expected;
    };
    const Case cases[] = {
        {"no section", "[Etc]\n", DefaultColumnCaptions()},
        {"section without keys", "[ColumnVisible]\n; nothing\n", DefaultColumnCaptions()},
        {"keys but no Column0", "[ColumnVisible]\nColumn1=No\n", {}},
        {"keys ignore case",
         "[ColumnVisible]\nColumn0=hash\nColumn1=DIFF\n",
         {u"ハッシュ"_s, u"!"_s}},
        {"an unknown key gives an empty caption",
         "[ColumnVisible]\nColumn0=X\nColumn1=No\n",
         {QString(), u"No"_s}},
    };
    TestTempDir dir;
    for (const Case& c : cases) {
        TzelkSetting s(dir.write(u"c.ini"_s, c.file), IconFont());
        s.Load();
        EXPECT_EQ(s.Columns, c.expected) << c.what;
    }
    // An empty list leaves no key behind and so loads as the defaults.
    TzelkSetting s(dir.write(u"c.ini"_s, "[ColumnVisible]\nColumn0=No\n"), IconFont());
    // The file's single column is loaded and then cleared, so the empty list is what gets saved.
    s.Load();
    s.Columns.clear();
    ASSERT_TRUE(s.Save());
    // An empty column list removes the whole section, so a later load sees no section and falls
    // back to the defaults.
    EXPECT_FALSE(TProfileIniFile(dir.file(u"c.ini"_s)).SectionExists(u"ColumnVisible"_s));
    s.Load();
    EXPECT_EQ(s.Columns, DefaultColumnCaptions());
}

// Timeout stays text but must read as a number: abc gives the default 30 and $1F gives 31. An
// Update2 of zero or less, whether loaded or set, becomes 10.
TEST(Settings, NumbersKeptAsTextAndTheRefreshInterval) {
    struct Case {
        QByteArray file;
        QString timeout;
        int update2;
    };
    const Case cases[] = {
        {"", u"30"_s, 10},
        {"[URL]\nTimeout=abc\n[Notify]\nUpdate2=-5\n", u"30"_s, 10},
        {"[URL]\nTimeout=$1F\n[Notify]\nUpdate2=0\n", u"31"_s, 10},
        {"[URL]\nTimeout=5\n[Notify]\nUpdate2=5\n", u"5"_s, 5},
    };
    TestTempDir dir;
    for (const Case& c : cases) {
        TzelkSetting s(dir.write(u"n.ini"_s, c.file), IconFont());
        s.Load();
        EXPECT_EQ(s.Timeout, c.timeout) << c.file.toStdString();
        EXPECT_EQ(s.Update2, c.update2) << c.file.toStdString();
    }

    TzelkSetting s(dir.file(u"n.ini"_s), IconFont());
    // The setter applies the same rule as loading: -1 and 0 both become 10.
    s.SetUpdate2(-1);
    EXPECT_EQ(s.Update2, 10);
    s.SetUpdate2(0);
    EXPECT_EQ(s.Update2, 10);
    // The text of the dialog: a whole number is written as such, else 60.
    for (const auto& [text, written] : {std::pair(u"45"_s, u"45"_s), std::pair(u"4.5"_s, u"60"_s),
                                        std::pair(u""_s, u"60"_s), std::pair(u" 7 "_s, u"7"_s)}) {
        // On save, the dialog text is trimmed and written if it is a whole number, so " 7 " gives
        // 7; 4.5 and the empty text are written as 60.
        s.SetTimeout(text);
        ASSERT_TRUE(s.Save());
        EXPECT_EQ(TProfileIniFile(dir.file(u"n.ini"_s)).ReadString(u"URL"_s, u"Timeout"_s, {}),
                  written)
            << text.toStdString();
    }
}

TEST(Settings, FailedSaveKeepsTheOldFile) {
    TestTempDir dir;
    // No temporary file can be made beside so long a name, even for root.
    const QString name = QString(250, u's');
    // The fixture is written under the long name, so the test can check below that a failed save
    // left the file unchanged.
    const QString path = dir.write(name, FixtureBytes());
    TzelkSetting s(path, IconFont());
    s.Load();
    s.YpList.Clear();
    QString error;
    // Save reports failure through its return value and writes its message into error.
    EXPECT_FALSE(s.Save(&error));
    // The message is the file's path followed by a fixed text.
    EXPECT_EQ(error, path + u" に書き込めません"_s);
    EXPECT_EQ(dir.read(name), FixtureBytes());
}

TEST(Settings, PriorityIndexes) {
    struct Case {
        int index;
        int priorityClass;
        int threadPriority;
        std::optional<int> nice;
    };
    // Indexes 1, 2 and 3 map to a priority class, a thread priority and a nice value, in this
    // order: (0x8000, 1, -5), (0x20, 0, 0) and (0x4000, -1, 5); 0, negative indexes and indexes
    // above 3 give 0, 0 and no nice value.
    const Case cases[] = {
        {-1, 0, 0, std::nullopt},   {0, 0, 0, std::nullopt},
        {1, 0x8000, 1, -5},         {2, 0x20, 0, 0},
        {3, 0x4000, -1, 5},         {4, 0, 0, std::nullopt},
        {1000, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TzelkSetting::PriorityClassOf(c.index), c.priorityClass) << c.index;
        EXPECT_EQ(TzelkSetting::ThreadPriorityOf(c.index), c.threadPriority) << c.index;
        EXPECT_EQ(TzelkSetting::NiceValueOf(c.index), c.nice) << c.index;
    }
}

TEST(Settings, DefaultBulletinBoardPatternMatchesItsHosts) {
    TestTempDir dir;
    TzelkSetting s(dir.file(u"none.ini"_s), IconFont());
    s.Load();
    // Uses the default pattern with the same flags as the program: ignore case and global.
    VBRegExp re;
    re.Pattern = s.Ptn2ch;
    re.IgnoreCase = true;
    re.Global = true;
    ASSERT_TRUE(re.IsValid());
    // The pattern must match http and https URLs for the listed board hosts and their subdomains,
    // in any case and with or without a path; it must not match such a host inside a query string,
    // a longer host that only starts with the name, a name with extra letters before it, or
    // another scheme.
    const std::pair<QString, bool> cases[] = {
        {u"http://egg.5ch.net/test/read.cgi/software/1234567890/"_s, true},
        {u"https://kohada.2ch.net/test/read.cgi/x/1/"_s, true},
        {u"http://mercury.bbspink.com/test/read.cgi/y/2/"_s, true},
        {u"HTTP://2CH.NET/"_s, true},
        {u"http://5ch.net"_s, true},
        {u"http://example.com/?u=http://5ch.net/"_s, false},
        {u"http://5ch.network.example/"_s, false},
        {u"http://not2ch.net/"_s, false},
        {u"ftp://egg.5ch.net/"_s, false},
    };
    for (const auto& [url, matches] : cases)
        EXPECT_EQ(re.Test(url), matches) << url.toStdString();
}
