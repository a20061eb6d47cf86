#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <functional>

#include "browser/uzelkYpLike.h"
#include "core/uLibHTTP.h"
#include "core/uzelkCommonService.h"
#include "core/uzelkNet.h"
#include "platform/VBRegExp.h"
#include "tests/support/ZelkCommonFixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {

struct Ch {
    int listeners = 5;
    TzelkRank rank = rkNone;
    bool found = false;
    bool ypLike = false;
};

QList<Ch> Ordinary(int n, int listeners = 5) {
    return QList<Ch>(n, Ch{listeners});
}

// The positions of the admitted channels.
QList<int> Admitted(const TzelkLiteMode& mode, const QList<Ch>& channels) {
    TzelkLiteFilter filter(mode);
    QList<int> admitted;
    for (int i = 0; i < channels.size(); ++i) {
        TzelkChItem c;
        c.Listeners = channels[i].listeners;
        c.Rank = channels[i].rank;
        c.Found = channels[i].found;
        c.YpLike = channels[i].ypLike;
        if (filter.Admit(c)) admitted << i;
    }
    return admitted;
}

TzelkLiteMode Lite(int filter, int rank2 = 0) {
    TzelkLiteMode mode;
    mode.On = true;
    mode.Filter[filter] = true;
    mode.Rank2 = rank2;
    return mode;
}

QList<int> Range(int from, int to) {
    QList<int> r;
    for (int i = from; i < to; ++i)
        r << i;
    return r;
}

TEST(LiteFilterTest, Table) {
    TzelkLiteMode off = Lite(4);
    off.On = false;
    TzelkLiteMode count1 = Lite(10);
    count1.CustomCount = 1;
    TzelkLiteMode range20to5 = Lite(5);
    range20to5.CustomMin = 20;
    range20to5.CustomMax = 5;
    TzelkLiteMode range2to6 = Lite(5);
    range2to6.CustomMin = 2;
    range2to6.CustomMax = 6;
    TzelkLiteMode none;
    none.On = true;

    const QList<Ch> thirtyAndTwoNew =
        Ordinary(10) + QList<Ch>{Ch{5, rkNew}} + Ordinary(20) + QList<Ch>{Ch{0, rkNew}};
    const QList<Ch> listeners = {{-1}, {0}, {1}, {4}, {5}, {9}, {10}, {2}, {6}, {7}};
    const QList<Ch> marked = {
        {0, rkPreNew}, {0, rkNew},        {0, rkRelaying},          {0, rkPlaying},
        {0, rkUp},     {0, rkNone, true}, {0, rkNone, false, true}, {0}};

    const struct {
        const char* name;
        TzelkLiteMode mode;
        QList<Ch> channels;
        QList<int> admitted;
    } cases[] = {
        {"light mode off", off, listeners, Range(0, 10)},
        {"no filter chosen", none, listeners, Range(0, 10)},
        {"top 10 of 30 and 2 new", Lite(6), thirtyAndTwoNew, Range(0, 9) + QList<int>{10, 31}},
        {"top 20", Lite(7), Ordinary(30), Range(0, 19)},
        {"top 40 of fewer", Lite(9), Ordinary(5), Range(0, 5)},
        {"custom count 1", count1, thirtyAndTwoNew, {10, 31}},
        {"range 20,5 leaves nothing out", range20to5, listeners, Range(0, 10)},
        {"range 2,6 bounds included", range2to6, listeners, {0, 1, 2, 5, 6, 9}},
        {"=0", Lite(4), listeners, {0, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"<=0", Lite(1), listeners, {2, 3, 4, 5, 6, 7, 8, 9}},
        {"<5", Lite(2), listeners, {4, 5, 6, 8, 9}},
        {"<10", Lite(3), listeners, {6}},
        {"always admitted, Rank2 3", Lite(4, 3), marked, {0, 2, 3, 5, 6}},
        {"always admitted, Rank2 4", Lite(4, 4), marked, {1, 2, 3, 5, 6}},
        {"always admitted under a top filter", count1, marked, {1, 2, 3, 5, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Admitted(c.mode, c.channels), c.admitted) << c.name;
}

TEST(LiteFilterTest, CustomAnswers) {
    VBRegExp re;
    using Pair = std::pair<int, int>;
    EXPECT_EQ(ParseLiteRange(u"3,9"_s, re), TzelkLiteRangeAnswer(Pair{3, 9}));
    EXPECT_EQ(ParseLiteRange(u" -4,-1 "_s, re), TzelkLiteRangeAnswer(Pair{-4, -1}));
    EXPECT_EQ(ParseLiteRange(u"20,5"_s, re), TzelkLiteRangeAnswer(Pair{20, 5}));
    EXPECT_EQ(ParseLiteRange(u"3"_s, re), TzelkLiteRangeAnswer());
    EXPECT_EQ(ParseLiteRange(u"1,2 3,4"_s, re), TzelkLiteRangeAnswer()) << "two matches";
    // One number out of 32 bits: the message names it, nothing is applied.
    EXPECT_EQ(ParseLiteRange(u"1,99999999999"_s, re),
              TzelkLiteRangeAnswer(u"'99999999999' は有効な整数値ではありません"_s));
    EXPECT_EQ(ParseLiteRange(u"-2147483649,0"_s, re),
              TzelkLiteRangeAnswer(u"'-2147483649' は有効な整数値ではありません"_s));

    EXPECT_EQ(ParseLiteCount(u"25"_s), 25);
    EXPECT_EQ(ParseLiteCount(u"-3"_s), -3);
    EXPECT_EQ(ParseLiteCount(u"ten"_s), 15);
    EXPECT_EQ(ParseLiteCount(QString()), 15);
}

class FakeLinkHost : public TzelkYpLikeLinkHost {
public:
    explicit FakeLinkHost(TzelkCommon& common) : common_(common) {}
    void PlayLink(TzelkChItem& channel, const QString& url) override {
        calls << u"play "_s + channel.Name + u' ' + url;
    }
    void ChannelMenu(TzelkChItem& channel) override { calls << u"menu "_s + channel.Name; }
    void RunAction(const QString& name) override { calls << u"action "_s + name; }
    void SortBy(const QString& key) override { calls << u"sort "_s + key; }
    void OpenURL(const QString& url) override {
        calls << u"open "_s + url;
        common_.OpenURL(url);
    }
    QStringList calls;

private:
    TzelkCommon& common_;
};

// A channel of the list with the URLs the list writes for it.
TzelkChItem* AddChannel(TzelkChList& list, const QString& name, const QString& id,
                        const QString& relay, const QString& tip = QString()) {
    auto c = std::make_unique<TzelkChItem>();
    c->Name = name;
    c->Hash = id;
    c->StreamURL = (relay.isEmpty() ? u"peercast://pls/"_s : u"http://"_s + relay + u"/pls/"_s) +
                   id + (tip.isEmpty() ? QString() : u"?tip="_s + tip);
    if (!tip.isEmpty()) c->DirectStreamURL = u"http://"_s + tip + u"/pls/"_s + id;
    return list.GetItem(list.Add(std::move(c)));
}

TEST(YpLikeLinkTest, Table) {
    ZelkCommonFixture fixture;
    fixture.setting->Browser = QString();
    auto common = fixture.make();
    const QString id = u"0123456789ABCDEF0123456789ABCDEF"_s;
    const QString other = u"00112233445566778899AABBCCDDEEFF"_s;
    const QString blank = u"FEDCBA9876543210FEDCBA9876543210"_s;
    TzelkChList channels;
    AddChannel(channels, u"Ch"_s, id, u"localhost:7144"_s, u"1.2.3.4:7144"_s);
    // The same channel from a second directory, under another name and tip.
    AddChannel(channels, u"Twin"_s, id, u"localhost:7144"_s, u"127.0.0.1:7202"_s);
    AddChannel(channels, u"Other"_s, other, QString());
    // A tracker with a blank, which the list writes encoded.
    AddChannel(channels, u"Blank"_s, blank, u"LocalHost:80"_s, u"1.2.3.4%20x"_s);
    // An older page showed two of them with tips since changed; the page
    // shown last, all of them.
    TzelkChList older;
    AddChannel(older, u"Ch"_s, id, u"localhost:7144"_s, u"1.2.3.4:7000"_s);
    AddChannel(older, u"Other"_s, other, u"localhost:7144"_s, u"5.5.5.5:7144"_s);
    TzelkYpLikePlayLinks written;
    for (const TzelkChList* page : {&older, &channels}) {
        QList<const TzelkChItem*> shown;
        for (const TzelkChItem* c : page->Items())
            shown << c;
        written.Delivered(shown);
    }

    const QString stream = u"http://localhost:7144/pls/"_s + id + u"?tip=1.2.3.4:7144"_s;
    const QString twin = u"http://localhost:7144/pls/"_s + id + u"?tip=127.0.0.1:7202"_s;
    const QString unknown = u"http://localhost:7144/pls/FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"_s;
    const QString exitAll = u"zelk://actn/?ActionFileExitAll"_s;
    const QString startRelay = u"zelk://actn/?ActionMainHelpStartPeerCast"_s;
    const auto open = [](const QString& url) { return QStringList{u"open "_s + url}; };
    const TzelkYpLikeLinkSource click{true, true}, script{false, true}, foreign{true, false},
        between{true, true, true};
    const struct {
        QString url;
        TzelkYpLikeLinkSource source;
        QStringList calls;
    } cases[] = {
        // The forms the templates and the list write.
        {stream, click, {u"play Ch "_s + stream}},
        {stream.toLower(), click, {u"play Ch "_s + stream.toLower()}},
        {u"http://1.2.3.4:7144/pls/"_s + id, click, {u"play Ch http://1.2.3.4:7144/pls/"_s + id}},
        {u"peercast://pls/"_s + other, click, {u"play Other peercast://pls/"_s + other}},
        // A channel listed twice: each row's own stream URLs play that row;
        // its menu is the first row's.
        {twin, click, {u"play Twin "_s + twin}},
        {u"http://127.0.0.1:7202/pls/"_s + id,
         click,
         {u"play Twin http://127.0.0.1:7202/pls/"_s + id}},
        {unknown, click, {}},
        {u"zelk://menu/?"_s + id.toLower(), click, {u"menu Ch"_s}},
        {u"zelk://menu/?FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"_s, click, {}},
        {u"zelk://actn/?ActionMainRefresh"_s, click, {u"action ActionMainRefresh"_s}},
        {u"zelk://sort/?Listener"_s, click, {u"sort Listener"_s}},
        {u"http://example.org/contact"_s, click, open(u"http://example.org/contact"_s)},
        {u"https://example.org/"_s, click, open(u"https://example.org/"_s)},
        // What was written is what is routed and opened: encoded.
        {u"http://host/a%20b"_s, click, open(u"http://host/a%20b"_s)},
        {u"http://host/%E3%81%82?q=a%26b%3Dc"_s, click,
         open(u"http://host/%E3%81%82?q=a%26b%3Dc"_s)},
        {u"http://localhost/pls/"_s + blank + u"?tip=1.2.3.4%20x"_s,
         click,
         {u"play Blank http://localhost/pls/"_s + blank + u"?tip=1.2.3.4%20x"_s}},
        {u"http://1.2.3.4%20x/pls/"_s + blank, click, {}},
        // A route is the whole URL: a web address that holds one is a web address.
        {u"http://host/k#"_s + exitAll, click, open(u"http://host/k#"_s + exitAll)},
        {u"http://host/j?"_s + startRelay, click, open(u"http://host/j?"_s + startRelay)},
        {u"http://host/m?zelk://menu/?"_s + id, click, open(u"http://host/m?zelk://menu/?"_s + id)},
        {u"http://host/s#zelk://sort/?Listener"_s, click,
         open(u"http://host/s#zelk://sort/?Listener"_s)},
        {exitAll + u"#"_s, click, {}},
        {exitAll + u"&x"_s, click, {}},
        {u"xzelk://actn/?ActionFileExitAll"_s, click, {}},
        {u"zelk://menu/?"_s + id + u"zelk://actn/?ActionFileExitAll"_s, click, {}},
        {u"zelk://menu/?"_s + id + u"0"_s, click, {}},
        {u"zelk://menu/?short"_s, click, {}},
        {u"zelk://sort/?"_s, click, {}},
        {u"zelk://sort/?Listener/x"_s, click, {}},
        {u"zelk://actn/"_s, click, {}},
        // A play link of an older page (a tip has changed since) plays the
        // channel of its id as listed now, never as written.
        {u"http://localhost:7144/pls/"_s + id + u"?tip=1.2.3.4:7000"_s,
         click,
         {u"play Ch "_s + stream}},
        {u"HTTP://LOCALHOST:7144/pls/"_s + id.toLower() + u"?tip=1.2.3.4:7000"_s,
         click,
         {u"play Ch "_s + stream}},
        {u"http://5.5.5.5:7144/pls/"_s + other, click, {u"play Other peercast://pls/"_s + other}},
        {u"http://localhost:7144/pls/"_s + other + u"?tip=5.5.5.5:7144"_s,
         click,
         {u"play Other peercast://pls/"_s + other}},
        // Any other link in their form, one no page held as a play link (a
        // contact naming a channel through a tip of its directory's choice,
        // another host), plays nothing and never goes to the browser.
        {u"http://localhost:7144/pls/"_s + id, click, {}},
        {u"http://localhost:7144/pls/"_s + id + u"?tip=6.6.6.6:7144"_s, click, {}},
        {u"http://localhost:7144/pls/"_s + id + u"?tip=1.2.3.4"_s, click, {}},
        {u"http://localhost:7144/pls/"_s + other + u"?tip=6.6.6.6:7144"_s, click, {}},
        {u"peercast://pls/"_s + other + u"?tip=6.6.6.6:7144"_s, click, {}},
        {u"peercast://pls/"_s + id + u"?tip=1.2.3.4:7144"_s, click, {}},
        {u"http://localhost/pls/"_s + blank + u"?tip=1.2.3.4"_s, click, {}},
        {u"http://evil.example:7144/pls/"_s + id, click, {}},
        {u"http://6.6.6.6:7144/pls/"_s + id, click, {}},
        {u"peercast://pls/"_s + id, click, {}},
        {unknown + u"?tip=1.2.3.4:7144"_s, click, {}},
        {u"peercast://pls/FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"_s, click, {}},
        // Not in their form: an ordinary link.
        {u"http://host/c/pls/"_s + id + u"?tip=6.6.6.6:7144"_s, click,
         open(u"http://host/c/pls/"_s + id + u"?tip=6.6.6.6:7144"_s)},
        {u"http://localhost:7144@evil.example/pls/"_s + id, click,
         open(u"http://localhost:7144@evil.example/pls/"_s + id)},
        {u"http://localhost:7144/x/pls/"_s + id, click,
         open(u"http://localhost:7144/x/pls/"_s + id)},
        {u"http://localhost:7144/pls/"_s + id + u"/x"_s, click,
         open(u"http://localhost:7144/pls/"_s + id + u"/x"_s)},
        {stream + u"#"_s + exitAll, click, open(stream + u"#"_s + exitAll)},
        {stream + u"&x=1"_s, click, open(stream + u"&x=1"_s)},
        {u"http://localhost:7144/pls/"_s + id + u"?x=1"_s, click,
         open(u"http://localhost:7144/pls/"_s + id + u"?x=1"_s)},
        {u"https://localhost:7144/pls/"_s + id + u"?tip=1.2.3.4:7144"_s, click,
         open(u"https://localhost:7144/pls/"_s + id + u"?tip=1.2.3.4:7144"_s)},
        {u"mms://host/peercast://pls/"_s + id, click, {}},
        {u"peercast://pls/"_s + other + u"#zelk://actn/?ActionMainRefresh"_s, click, {}},
        // Other schemes do nothing.
        {QString(), click, {}},
        {u"javascript:alert(1)"_s, click, {}},
        {u"file:///etc/passwd"_s, click, {}},
        {u"ftp://example.org/"_s, click, {}},
        {u"-x"_s, click, {}},
        // A page's script opening windows by itself commands nothing.
        {stream, script, {}},
        {u"zelk://actn/?ActionMainRefresh"_s, script, {}},
        {u"http://example.org/"_s, script, {}},
        // A page the view was taken to runs, sorts, opens and plays nothing
        // through the program; its web links are web pages.
        {startRelay, foreign, {}},
        {u"zelk://menu/?"_s + id, foreign, {}},
        {u"zelk://sort/?Listener"_s, foreign, {}},
        {u"peercast://pls/"_s + other, foreign, {}},
        {stream, foreign, open(stream)},
        {u"http://host/a%20b"_s, foreign, open(u"http://host/a%20b"_s)},
        {u"javascript:alert(1)"_s, foreign, {}},
        {startRelay, {false, false}, {}},
        // A click while the view went from one page to another does nothing.
        {stream, between, {}},
        {u"zelk://sort/?Listener"_s, between, {}},
        {u"http://example.org/"_s, {true, false, true}, {}},
    };
    for (const auto& c : cases) {
        FakeLinkHost host(*common);
        fixture.opener.opened.clear();
        const std::string name = c.url.toStdString() + (!c.source.UserInitiated ? " (script)"
                                                        : c.source.BetweenPages ? " (between pages)"
                                                        : !c.source.OwnPage     ? " (foreign page)"
                                                                                : "");
        RouteYpLikeLink(QUrl(c.url), c.source, channels, written, common->RegExp, host);
        EXPECT_EQ(host.calls, c.calls) << name;
        QStringList opened;
        for (const QString& call : c.calls)
            if (call.startsWith(u"open "_s)) opened << call.mid(5);
        EXPECT_EQ(fixture.opener.opened, opened) << name;
    }
}

// The view may still show a page older than the last, not one of long ago.
TEST(YpLikeLinkTest, ThePlayLinksOfTheLastPagesAreKept) {
    TzelkChList list;
    TzelkChItem* c = AddChannel(list, u"Ch"_s, u"0123456789ABCDEF0123456789ABCDEF"_s,
                                u"localhost:7144"_s, u"1.2.3.4:7000"_s);
    const QString first = c->StreamURL;
    TzelkYpLikePlayLinks written;
    EXPECT_FALSE(written.Holds(first));
    written.Delivered({c});
    EXPECT_TRUE(written.Holds(first));
    c->StreamURL = u"http://localhost:7144/pls/"_s + c->Hash + u"?tip=9.9.9.9:7144"_s;
    for (quint32 page = 1; page < TzelkYpLikePlayLinks::kPagesKept; ++page) {
        written.Delivered({c});
        EXPECT_TRUE(written.Holds(first)) << page;
    }
    written.Delivered({c});
    EXPECT_FALSE(written.Holds(first));
    EXPECT_TRUE(written.Holds(c->StreamURL));
    EXPECT_TRUE(written.Holds(c->DirectStreamURL));
    EXPECT_FALSE(written.Holds(QString()));
    EXPECT_FALSE(written.Holds(u"http://[x/pls/"_s + c->Hash));
}

TEST(YpLikePageTest, TemplatesOverTheRowsWithNamesAsText) {
    ZelkCommonFixture fixture;
    auto common = fixture.make();
    common->IeHeaderTemplate = u"<h><totalresults/></h>\r\n"_s;
    common->IeChannelTemplate = u"<p><channelname/></p>\r\n"_s;
    common->IeFooterTemplate = u"<f/>"_s;
    TzelkChList list;
    QList<TzelkChItem*> rows;
    for (const QString& name : {u"<script>alert(1)</script>"_s, u"b"_s, u"c"_s}) {
        auto c = std::make_unique<TzelkChItem>();
        c->Name = name;
        c->Listeners = name == u"b"_s ? 0 : 3;
        rows << c.get();
        list.Add(std::move(c));
    }
    TzelkLiteFilter filter(Lite(4));
    const QString page = BuildYpLikePage(*common, list, rows, filter);
    EXPECT_TRUE(page.startsWith(u"<h>"_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"_s))
        << page.toStdString();
    EXPECT_FALSE(page.contains(u"<p>b</p>"_s)) << "left out by the filter";
    EXPECT_TRUE(page.contains(u"<p>c</p>\r\n<f/>"_s));
}

// A hostile directory's index: values shaped like the program's own links.
TEST(YpLikePageTest, ADirectorysValuesBecomeNoneOfTheProgramsLinks) {
    ZelkCommonFixture fixture;
    for (const QString& name : {u"ie_header.html"_s, u"ie_channel.html"_s, u"ie_footer.html"_s}) {
        QFile shipped(QStringLiteral(ZELK_TEST_DATA_DIR "/../../templates/") + name);
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << name.toStdString();
        fixture.dir.write(u"templates/"_s + name, shipped.readAll());
    }
    for (const QString& name : {u"notify.txt"_s, u"popup.txt"_s, u"clipboard.txt"_s})
        fixture.dir.write(u"templates/"_s + name, "<channelname/>");
    fixture.setting->SetLocalChInfoAddr(u"http://relay.lan:8144/admin?cmd=viewxml"_s);
    auto common = fixture.make();
    ASSERT_EQ(common->LoadTemplates(), std::nullopt);

    // Each channel its own id; one in lower case.
    const auto id = [](int n) { return u"%1"_s.arg(n, 32, 16, QChar(u'0')).toUpper(); };
    const QString a = id(1);
    const QString exitAll = u"zelk://actn/?ActionFileExitAll"_s;
    const struct {
        QString name, id, contact;
    } lines[] = {
        {u"plain"_s, a, u"http://bbs.example/1/"_s},
        {u"fragment"_s, id(0xb2), u"http://host/k#"_s + exitAll},
        {u"own scheme"_s, id(0xb3).toLower(), exitAll},
        {u"upper case"_s, id(0xb4), u"ZELK://menu/?"_s + a},
        {u"entity"_s, id(0xb5), u"&#122;elk://actn/?ActionFileExitAll"_s},
        {u"blank first"_s, id(0xb6), u" zelk://sort/?Listener"_s},
        {u"other channel"_s, id(0xb7), u"http://host/c/pls/"_s + a + u"?tip=6.6.6.6:7144"_s},
        {u"other tip"_s, id(0xba), u"http://localhost:7144/pls/"_s + a + u"?tip=6.6.6.6:7144"_s},
        {u"encoded"_s, id(0xbb), u"http://bbs.example/a%20b"_s},
        {u"relay scheme"_s, id(0xb8), u"mms://host/peercast://pls/"_s + a},
        {u"script"_s, id(0xb9), u"javascript:alert(1)"_s},
        {u"relay stop"_s, id(0xbc), u"http://localhost:7144/admin?cmd=stop&id="_s + a},
        {u"relay bump"_s, id(0xbd), u"http://127.1:7144/admin?cmd=bump&id="_s + a},
        {u"relay status host"_s, id(0xbe), u"http://relay.lan:8144/admin?cmd=stop&id="_s + a},
        {u"bad id"_s, exitAll, u"https://bbs.example/2/"_s},
        {u"short id"_s, u"0123"_s, QString()},
        {u"not hex"_s, u"0123456789ABCDEF0123456789ABCDEG"_s, QString()},
    };
    QStringList index;
    for (const auto& l : lines)
        index
            << QStringList{l.name, l.id,      u"1.2.3.4:7144"_s, l.contact, u"g"_s, u"d"_s, u"3"_s,
                           u"1"_s, u"300"_s,  u"WMV"_s,          {},        {},     {},     {},
                           l.name, u"0:10"_s, u"click"_s,        {},        u"1"_s}
                   .join(u"<>"_s);
    TzelkYpItem yp;
    yp.Url = u"http://yp.example/"_s;
    yp.Host = u"localhost:7144"_s;
    yp.ChType = u".*"_s;
    VBRegExp parser;
    ASSERT_EQ(TzelkNet::ParseIndexTxt(yp, index.join(u'\n'), parser, 45000.0), QString());
    ASSERT_EQ(yp.ChList.GetCount(), static_cast<int>(std::size(lines)));
    QList<TzelkChItem*> rows;
    for (TzelkChItem* c : yp.ChList.Items())
        rows << c;
    TzelkLiteFilter all(TzelkLiteMode{});
    QList<const TzelkChItem*> shown;
    const QString page = BuildYpLikePage(*common, yp.ChList, rows, all, &shown);
    TzelkYpLikePlayLinks written;
    written.Delivered(shown);

    // Every link as the user's click hands it to the program.
    FakeLinkHost host(*common);
    static const QRegularExpression href(u"href=\"([^\"]*)\""_s);
    for (const QRegularExpressionMatch& m : href.globalMatch(page)) {
        const QString target = HtmlDecode(m.captured(1));
        EXPECT_TRUE(target.isEmpty() || target.startsWith(u"http://"_s) ||
                    target.startsWith(u"https://"_s) || target.startsWith(u"peercast://"_s) ||
                    target.startsWith(u"zelk://"_s))
            << target.toStdString();
        RouteYpLikeLink(QUrl(target), {true, true}, yp.ChList, written, common->RegExp, host);
    }
    QStringList expected = {u"action ActionMainRefresh"_s};
    for (const QString& key : {u"Diff"_s, u"ChannelName"_s, u"Description"_s, u"Listener"_s,
                               u"Bitrate"_s, u"BroadcastTime"_s})
        expected << u"sort "_s + key;
    for (const auto& l : lines) {
        const bool validId =
            l.id.size() == 32 && l.id.toUpper() != u"0123456789ABCDEF0123456789ABCDEG"_s;
        if (validId)
            expected << u"play "_s + l.name + u" http://localhost:7144/pls/"_s + l.id +
                            u"?tip=1.2.3.4:7144"_s;
        // A contact in the play form of another listed channel plays
        // nothing: the page held it as a contact.
        if (l.contact.startsWith(u"http"_s) && !l.name.startsWith(u"relay"_s) &&
            l.name != u"other tip"_s)
            expected << u"open "_s + l.contact;
        if (validId) expected << u"menu "_s + l.name;
    }
    EXPECT_EQ(host.calls, expected) << page.toStdString();
    EXPECT_FALSE(page.contains(u"/admin"_s)) << "no command to the relay is a link";
    // The rows are all there.
    for (const auto& l : lines)
        EXPECT_TRUE(page.contains(u">"_s + l.name + u"</a>"_s)) << l.name.toStdString();
}

}  // namespace
