/*
 * Tests how TzelkCommon expands templates: path tags, the pattern-based ReplaceTag, channel tags
 * for a filled and a null channel, list tags, HTML escaping, the web page's filtering of contact
 * addresses and ids, the output cap, and loading template files from disk. Most tests use the
 * Templates fixture, whose SetUp builds `common` over ZelkCommonFixture's temporary folder and
 * settings, so every expansion runs after SetUp. The loading tests first write files under the
 * fixture's folder, then call InitColumns or LoadTemplates. The last test loads the shipped
 * templates from the source tree and checks that HTML output escapes raw channel values while the
 * text outputs keep them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <thread>

#include "tests/support/QtPrinters.h"
#include "tests/support/ZelkCommonFixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// Combines gtest with ZelkCommonFixture, which supplies make(), `setting`, `dir` and programDir()
// used below.
class Templates : public ::testing::Test, public ZelkCommonFixture {
protected:
    void SetUp() override {
        // The settings below are set after make() and still show up in expansions, as the path-tag
        // test checks, so they are read when tags expand.
        common = make();
        // Gives <peercastpath/> "/opt/peercast/" and <peercastname/> "peercast"; the browser has
        // no folder, so <browserpath/> is empty and <browsername/> is "firefox".
        setting->SetPeerCast(u"/opt/peercast/peercast"_s);
        setting->SetBrowser(u"firefox"_s);
    }
    // Expands with no escaping; a null `ch` yields the empty-channel values checked in the tests.
    QString channel(const TzelkChItem* ch, const QString& text) {
        return common->ExpandChannelTags(ch, text);
    }
    // Each file holds `text`, a space and its own name, so "old" written as notify.txt loads as
    // "old notify.txt" and a test can tell which folder each loaded text came from.
    void writeTemplates(const QString& folder, const QStringList& files, const QByteArray& text) {
        QDir(dir.path()).mkpath(u"templates/"_s + folder);
        for (const QString& f : files)
            dir.write(u"templates/"_s + folder + u'/' + f, text + ' ' + f.toUtf8());
    }
    std::unique_ptr<TzelkCommon> common;
};

// The six files a load reads; the failed-load test leaves clipboard.txt out of its theme folder.
const QStringList kAllFiles = {u"notify.txt"_s,     u"popup.txt"_s,       u"clipboard.txt"_s,
                               u"ie_header.html"_s, u"ie_channel.html"_s, u"ie_footer.html"_s};

// Fills every field a channel tag reads with a distinct value, so each tag's output can be traced
// to one field.
std::unique_ptr<TzelkChItem> SampleChannel() {
    auto ch = std::make_unique<TzelkChItem>();
    ch->Name = u"テスト局"_s;
    ch->Genre = u"ゲーム"_s;
    ch->Description = u"まったり"_s;
    ch->Playing = u"曲"_s;
    ch->ContactURL = u"http://example.jp/bbs/"_s;
    ch->Listeners = 12;
    ch->Relays = 3;
    ch->ChType = u"WMV"_s;
    ch->StreamURL = u"http://localhost:7144/pls/ABC?tip=1.2.3.4:7144"_s;
    ch->No = 7;
    // rkNew renders as 新着 for both <diff/> and <rank/>.
    ch->Rank = rkNew;
    ch->Hash = u"ABC"_s;
    ch->Color = 0x3080FF;  // red FF, green 80, blue 30
    ch->ColorEnabled = true;
    ch->Found = true;
    ch->Status = u"on"_s;
    return ch;
}
}  // namespace

// Tag names match in any case, and <skinpath/> and <templatepath/> both give the templates folder
// with a trailing slash.
TEST_F(Templates, PathTagsEndInSlashAndTakeEitherName) {
    const QString tmpl = programDir() + u"templates/"_s;
    EXPECT_EQ(common->ExpandPathTags(u"<SkinPath/>|<templatepath/>|<EXEPATH/>|<exename/>"_s),
              tmpl + u'|' + tmpl + u'|' + programDir() + u"|zelk2"_s);
    EXPECT_EQ(
        common->ExpandPathTags(u"<peercastpath/>,<peercastname/>,<browserpath/>,<browsername/>"_s),
        u"/opt/peercast/,peercast,,firefox"_s);
    // A theme becomes a subfolder of the skin path, so "dark" makes <skinpath/> end in
    // "templates/dark/".
    common->SetTheme(u"dark"_s);
    common->SetFindValue2(u"検索"_s);
    EXPECT_EQ(common->ExpandPathTags(u"<skinpath/><findvalue2/>"_s), tmpl + u"dark/検索"_s);
}

// ReplaceTag takes the tag as a case-insensitive pattern and the value as replacement syntax: "$1"
// gives the capture, so "<NUM/>" becomes "NUM"; "$$" gives one "$"; "$&" gives the whole match.
// "$ee{...}" turns backslashes into slashes and "$ES{...}" doubles them.
TEST_F(Templates, ReplaceTagKeepsTheReplacementSyntax) {
    struct Case {
        QString text, tag, value, expected;
    };
    const Case cases[] = {
        {u"[<NUM/>][<no/>]"_s, u"<(no|num)/>"_s, u"$1"_s, u"[NUM][no]"_s},
        {u"<ChannelName/>"_s, u"<channelname/>"_s, u"a$$b"_s, u"a$b"_s},
        {u"x<channelname/>"_s, u"<channelname/>"_s, u"[$&]"_s, u"x[<channelname/>]"_s},
        // One form a call: the escaped one wins and the plain one stays.
        {u"$ee{<exepath/>} <exepath/>"_s, u"<exepath/>"_s, u"C:\\z\\"_s, u"C:/z/ <exepath/>"_s},
        {u"$ES{<exepath/>}"_s, u"<exepath/>"_s, u"C:\\z\\"_s, u"C:\\\\z\\\\"_s},
        {u"none"_s, u"<exepath/>"_s, u"v"_s, u"none"_s},
    };
    // Streams the text on a failure to name the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(common->ReplaceTag(c.text, c.tag, c.value), c.expected) << c.text.toStdString();
}

// Each tag is checked for the sample channel and for a null channel; the null case gives defaults
// such as "0 / 0", "#FFECC4", "click" and "False".
TEST_F(Templates, ChannelTagsOfAFilledAndOfAnEmptyChannel) {
    const auto ch = SampleChannel();
    common->SetFindValue(u"テスト"_s);
    struct Case {
        QString tag, filled, empty;
    };
    const Case cases[] = {
        {u"<CHANNELNAME/>"_s, u"テスト局"_s, u""_s},
        {u"<description/>"_s, ch->GetDescriptionText(), u""_s},
        {u"<listener/>"_s, u"12 / 3"_s, u"0 / 0"_s},
        {u"<num/>|<No/>"_s, u"7|7"_s, u"0|0"_s},
        {u"<diff/>|<rank/>"_s, u"新着|新着"_s, u"変化なし|変化なし"_s},
        {u"<timestamp/>"_s, u"12/30 00:00"_s, u"12/30 00:00"_s},
        {u"<color/>"_s, u"#FF8030"_s, u"#FFECC4"_s},
        {u"<colortext/>"_s, u"#000000"_s, u"#000000"_s},
        {u"<kyasukostatus/>"_s, u"on"_s, u"click"_s},
        {u"<find/>"_s, u"True"_s, u"False"_s},
        {u"<findvalue/>"_s, u"テスト"_s, u""_s},
        // Only a channel of a list has a <results/> to remove.
        {u"<results/>"_s, u"<results/>"_s, u"<results/>"_s},
    };
    // Listeners and relays print as "12 / 3"; colour 0x3080FF prints as "#FF8030", low byte first.
    for (const Case& c : cases) {
        EXPECT_EQ(channel(ch.get(), c.tag), c.filled) << c.tag.toStdString();
        EXPECT_EQ(channel(nullptr, c.tag), c.empty) << c.tag.toStdString();
    }
    // Adding the channel to a list gives it a <results/> to remove, so "[<results/>]" becomes
    // "[]".
    TzelkChList list;
    // Add takes ownership of the unique_ptr; GetItem returns a pointer that the list still owns.
    TzelkChItem* owned = list.GetItem(list.Add(SampleChannel()));
    EXPECT_EQ(channel(owned, u"[<results/>]"_s), u"[]"_s);
}

// The notify texts of a refresh are made on the fetch worker from such a
// template: it expands there as the service expands it here.
TEST_F(Templates, AChannelTemplateExpandsOnAnyThreadAsTheServiceDoes) {
    const auto ch = SampleChannel();
    common->SetFindValue(u"テスト"_s);
    common->SetFindValue2(u"二"_s);
    const QString text =
        u"<channelname/> [<diff/>] <listener/> $ee{<peercastpath/>} <exename/> <find/>"
        u"<findvalue/> <findvalue2/> <color/> <results/> <templatePath/>\r\n<description/>"_s;
    // ChannelTemplate captures the text together with the service values it reads, so Expand needs
    // only the channel and can run on another thread.
    const TzelkChannelTemplate made = common->ChannelTemplate(text);
    QString there, thereEmpty;
    std::thread worker([&] {
        there = made.Expand(*ch);
        // A default-built channel on the worker must match a null channel on the service.
        thereEmpty = made.Expand(TzelkChItem());
    });
    // The lambda writes `there` and `thereEmpty` by reference, so both are read only after join.
    worker.join();
    EXPECT_EQ(there, channel(ch.get(), text));
    EXPECT_EQ(thereEmpty, channel(nullptr, text));

    // Equal while the text and the values it reads are the same.
    EXPECT_TRUE(made == common->ChannelTemplate(text));
    EXPECT_FALSE(made == common->ChannelTemplate(text + u' '));
    common->SetFindValue(u"other"_s);
    EXPECT_FALSE(made == common->ChannelTemplate(text));
    // Restored so that only the relay path differs in the last check.
    common->SetFindValue(u"テスト"_s);
    setting->SetPeerCast(u"/usr/bin/peercast"_s);
    EXPECT_FALSE(made == common->ChannelTemplate(text));
}

// <color/> prints the low byte first, so 0x0000FF gives "#FF0000".
TEST_F(Templates, ColourDigitsAreRedGreenBlue) {
    TzelkChItem ch;
    ch.ColorEnabled = true;
    ch.ColorTextEnabled = true;
    ch.Color = 0x0000FF;
    ch.ColorText = clWindowText;  // a system colour is not looked up
    EXPECT_EQ(channel(&ch, u"<color/> <colortext/>"_s), u"#FF0000 #080000"_s);
    // With colour disabled the output falls back to "#FFECC4", the same as for a null channel.
    ch.ColorEnabled = false;
    EXPECT_EQ(channel(&ch, u"<color/>"_s), u"#FFECC4"_s);
}

// A value inserted into a template is literal: its "$" sequences are not replacement syntax, and
// tags or "$ee{...}" inside it are not expanded again.
TEST_F(Templates, InsertedValuesAreTakenAsTheyAre) {
    TzelkChItem ch;
    ch.StreamURL = u"http://s/pls/X"_s;
    ch.ContactURL = u"C:\\bbs\\"_s;
    struct Case {
        QString name, tmpl, expected;
    };
    const Case cases[] = {
        {u"a$&b$$c$`d$'e$1"_s, u"<channelname/>"_s, u"a$&b$$c$`d$'e$1"_s},
        {u"<stream/>"_s, u"<channelname/>|<stream/>"_s, u"<stream/>|http://s/pls/X"_s},
        {u"$ee{<stream/>}"_s, u"<channelname/> <stream/>"_s, u"$ee{<stream/>} http://s/pls/X"_s},
        {u"<exepath/>"_s, u"<channelname/>"_s, u"<exepath/>"_s},
        // A value cannot complete a tag the template only began.
        {u"name/>"_s, u"<channel<channelname/>"_s, u"<channelname/>"_s},
        {u"n"_s, u"$ee{<contact/>} $es{<contact/>} <contact/>"_s,
         u"C:/bbs/ $es{<contact/>} <contact/>"_s},
        {u"n"_s, u"$es{<contact/>}|<contact/>"_s, u"C:\\\\bbs\\\\|<contact/>"_s},
    };
    // Each contact form is handled once: with both escaped forms present, "$ee{}" is expanded and
    // "$es{}" and the plain tag stay; "$es{}" alone doubles the backslashes and the plain tag
    // stays.
    for (const Case& c : cases) {
        ch.Name = c.name;
        EXPECT_EQ(channel(&ch, c.tmpl), c.expected) << c.tmpl.toStdString();
    }
}

// HTML escaping encodes <, >, " and ' but leaves &, so an existing "&amp;" is not doubled.
TEST_F(Templates, HtmlEscapingLeavesAmpersands) {
    TzelkChItem ch;
    ch.Name = u"<b>\"太字\"</b> & 'x' &amp;"_s;
    common->SetFindValue2(u"<i>"_s);
    EXPECT_EQ(
        common->ExpandChannelTags(&ch, u"<p title=\"<channelname/>\"><findvalue2/></p>"_s,
                                  TzelkTagEscape::Html),
        u"<p title=\"&lt;b&gt;&quot;太字&quot;&lt;/b&gt; & &#039;x&#039; &amp;\">&lt;i&gt;</p>"_s);
}

// With HTML escaping, a contact is kept only as an http or https address with a host, rewritten
// with a lower-case scheme and host, slashes for backslashes, surrounding spaces trimmed, and
// quotes and angle brackets percent-encoded; local relay addresses however spelled, other schemes
// and text with no scheme become empty. In the cases shown, a hash that is not exactly 32 hex
// digits empties all four fields.
TEST_F(Templates, TheWebPageTakesAContactOnlyAsAWebPageAndAnIdOnlyAsAnId) {
    TzelkChItem ch;
    const QString tmpl = u"<contact/>|<hash/>|<stream/>|<directstream/>"_s;
    const QString id = u"0123456789abcdef0123456789ABCDEF"_s;
    const struct {
        QString contact, hash, page;
    } cases[] = {
        {u"http://bbs.example/1/"_s, id, u"http://bbs.example/1/|"_s + id + u"|s|d"_s},
        // Written as the view reads it, so the page holds what was judged.
        {u"HTTPS://bbs.example/#zelk://actn/?X"_s, id,
         u"https://bbs.example/#zelk://actn/?X|"_s + id + u"|s|d"_s},
        {u"http:\\\\BBS.example\\1\\"_s, id, u"http://bbs.example/1/|"_s + id + u"|s|d"_s},
        {u"http://bbs.example/a\"><b>"_s, id,
         u"http://bbs.example/a%22%3E%3Cb%3E|"_s + id + u"|s|d"_s},
        // The relay's commands, however spelled.
        {u"http://localhost:7144/admin?cmd=stop"_s, id, u"|"_s + id + u"|s|d"_s},
        {u"HTTP:///LOCALHOST:7144/admin?cmd=stop"_s, id, u"|"_s + id + u"|s|d"_s},
        {u"http:////127.1:7144/admin?cmd=bump"_s, id, u"|"_s + id + u"|s|d"_s},
        {u"http://[::1]:7144/%2561dmin?cmd=stop"_s, id, u"|"_s + id + u"|s|d"_s},
        {u" http://bbs.example/1/ "_s, id, u"http://bbs.example/1/|"_s + id + u"|s|d"_s},
        {u"zelk://actn/?ActionFileExitAll"_s, id, u"|"_s + id + u"|s|d"_s},
        {u"&#122;elk://actn/?ActionFileExitAll"_s, id, u"|"_s + id + u"|s|d"_s},
        {u"javascript:alert(1)"_s, id, u"|"_s + id + u"|s|d"_s},
        {u"peercast://pls/"_s + id, id, u"|"_s + id + u"|s|d"_s},
        {u"bbs.example/1/"_s, id, u"|"_s + id + u"|s|d"_s},
        {QString(), u"zelk://actn/?ActionFileExitAll"_s, u"|||"_s},
        {QString(), id + u"0"_s, u"|||"_s},
        {QString(), u"0123456789abcdef0123456789ABCDEG"_s, u"|||"_s},
        {QString(), QString(), u"|||"_s},
    };
    for (const auto& c : cases) {
        ch.ContactURL = c.contact;
        ch.Hash = c.hash;
        // Stream fields are fixed so that only the contact and hash vary between cases.
        ch.StreamURL = u"s"_s;
        ch.DirectStreamURL = u"d"_s;
        EXPECT_EQ(common->ExpandChannelTags(&ch, tmpl, TzelkTagEscape::Html), c.page)
            << c.contact.toStdString() << ' ' << c.hash.toStdString();
        // The other outputs show the channel as it is.
        EXPECT_EQ(channel(&ch, tmpl), c.contact + u'|' + c.hash + u"|s|d"_s);
    }
}

// <results/> is removed from a list template, and <lastupdate/> of 0 prints "12/30 00:00", the
// same text as a channel's timestamp in these tests.
TEST_F(Templates, ListTags) {
    TzelkChList list;
    auto ch = SampleChannel();
    list.Add(std::move(ch));
    list.SetLastUpdate(0);
    EXPECT_EQ(common->ExpandListTags(list, u"[<results/>]<totalresults/>|<lastupdate/>"_s),
              u"[]"_s + list.GetTotalResults() + u"|12/30 00:00"_s);
    EXPECT_EQ(common->ExpandListTags(list, u"<totalconnectbitrate/>/<totalconnectcount/>"_s),
              u"%1/%2"_s.arg(list.TotalConnectBitrate(false)).arg(list.TotalConnectCount(false)));
    // A list template knows no channel tags, a channel template no list tags.
    EXPECT_EQ(common->ExpandListTags(list, u"<channelname/>"_s), u"<channelname/>"_s);
    EXPECT_EQ(channel(nullptr, u"<totalresults/>"_s), u"<totalresults/>"_s);
}

// Twenty copies of a 1 MiB name would give 20 MiB; the expansion stops at exactly 8 MiB
// characters.
TEST_F(Templates, OutputIsCapped) {
    TzelkChItem ch;
    ch.Name = QString(1024 * 1024, u'x');
    QString tmpl;
    for (int i = 0; i < 20; ++i)
        tmpl += u"<channelname/>"_s;
    EXPECT_EQ(channel(&ch, tmpl).size(), 8 * 1024 * 1024);
}

// All six files hold mixed line ends, then notify.txt is replaced by CP932 bytes. The loader
// decodes it as "あ", turns "\n", "\r\n" and "\r" into "\r\n", and drops the trailing line end.
// InitColumns also fills 18 column entries, each a "caption=value" string.
TEST_F(Templates, LoadReadsEveryEncodingAndNormalisesLineEnds) {
    writeTemplates({}, kAllFiles, "a\nb\r\nc\rd");
    dir.write(u"templates/notify.txt"_s, QByteArray("\x82\xa0\n<channelname/>\n"));  // CP932
    ASSERT_EQ(common->InitColumns(), std::nullopt);
    EXPECT_EQ(common->NotifyTemplate, u"あ\r\n<channelname/>"_s);
    EXPECT_EQ(common->IeFooterTemplate, u"a\r\nb\r\nc\r\nd ie_footer.html"_s);
    EXPECT_EQ(common->ColumnCaptions.size(), 18);
    EXPECT_EQ(common->ColumnCaptions.first(), u"Diff=!"_s);
    EXPECT_EQ(common->ColumnKeys.at(2), u"チャンネル名=ChannelName"_s);
    EXPECT_EQ(common->ColumnWidths.at(7), u"取得時刻=100"_s);
}

// Loading reads the files in order and stops at the first failure: the theme's notify and popup
// replace the old texts, clipboard.txt is missing, so it and every later file keep the old text,
// even ie_header.html, which the theme folder does hold.
TEST_F(Templates, AFailedLoadKeepsThePreviousTextsFromTheFailingFileOn) {
    writeTemplates({}, kAllFiles, "old");
    ASSERT_EQ(common->LoadTemplates(), std::nullopt);
    writeTemplates(u"theme"_s, {u"notify.txt"_s, u"popup.txt"_s, u"ie_header.html"_s}, "new");
    common->SetTheme(u"theme"_s);
    const auto error = common->LoadTemplates();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(u"templatesの初期化に失敗しました\r\n"_s))
        << error->toStdString();
    EXPECT_TRUE(error->contains(u"clipboard.txt"_s));
    EXPECT_EQ(common->NotifyTemplate, u"new notify.txt"_s);
    EXPECT_EQ(common->PopupTemplate, u"new popup.txt"_s);
    EXPECT_EQ(common->ClipboardTemplate, u"old clipboard.txt"_s);
    EXPECT_EQ(common->IeHeaderTemplate, u"old ie_header.html"_s);
    EXPECT_EQ(common->IeFooterTemplate, u"old ie_footer.html"_s);
    // A theme folder that does not exist fails at the first file.
    common->SetTheme(u"missing"_s);
    // value_or makes a successful load fail the check instead of throwing.
    EXPECT_TRUE(common->LoadTemplates().value_or(QString()).contains(u"notify.txt"_s));
    EXPECT_EQ(common->NotifyTemplate, u"new notify.txt"_s);
}

// The source tree is laid out like the program folder.
TEST(DefaultTemplates, ShippedFilesLoadAndRenderChannelTextsAsText) {
    // Points the program file into the source tree so the shipped templates load; `launcher` is
    // declared before `common`, so it is destroyed after it.
    TzelkCommonServices svc;
    svc.ProgramFile = QStringLiteral(ZELK_TEST_DATA_DIR "/../../zelk2");
    FakeProcessLauncher launcher;
    svc.Launcher = &launcher;
    TzelkCommon common(svc);
    ASSERT_EQ(common.StartupError(), QString());
    ASSERT_EQ(common.InitColumns(), std::nullopt);
    // Raw values as a relay's index carries them.
    TzelkChList list;
    auto ch = std::make_unique<TzelkChItem>();
    ch->Name = u"<b>太字</b>局"_s;
    ch->Description = u"\"引用\" & 'single' &lt;ok&gt;"_s;
    ch->StreamURL = u"http://localhost:7144/pls/X\" onclick=\"alert(1)"_s;
    ch->Hash = u"0123456789ABCDEF0123456789ABCDEF"_s;
    TzelkChItem* item = list.GetItem(list.Add(std::move(ch)));
    const QString page =
        common.ExpandListTags(list, common.IeHeaderTemplate, TzelkTagEscape::Html) +
        common.ExpandChannelTags(item, common.IeChannelTemplate, TzelkTagEscape::Html) +
        common.ExpandListTags(list, common.IeFooterTemplate, TzelkTagEscape::Html);
    EXPECT_TRUE(page.contains(u"&lt;b&gt;太字&lt;/b&gt;局"_s));
    EXPECT_TRUE(page.contains(u"&quot;引用&quot; & &#039;single&#039; &lt;ok&gt;"_s));
    EXPECT_TRUE(
        page.contains(u"href=\"http://localhost:7144/pls/X&quot; onclick=&quot;alert(1)\""_s));
    EXPECT_TRUE(page.contains(u"zelk://menu/?0123456789ABCDEF0123456789ABCDEF"_s));
    EXPECT_FALSE(page.contains(u"<b>"_s));
    EXPECT_FALSE(page.contains(QRegularExpression(u"<[a-z]+/>"_s))) << page.toStdString();
    // The text outputs show the raw name, markup included, yet must still leave no tag unexpanded.
    for (const QString* text :
         {&common.NotifyTemplate, &common.PopupTemplate, &common.ClipboardTemplate}) {
        const QString out = common.ExpandChannelTags(item, *text);
        EXPECT_TRUE(out.contains(u"<b>太字</b>局"_s)) << out.toStdString();
        EXPECT_FALSE(out.contains(QRegularExpression(u"<[a-z]+/>"_s))) << out.toStdString();
    }
}
