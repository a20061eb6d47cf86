#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QStringList>

#include <functional>

#include "browser/uzelkYpLike.h"
#include "core/uzelkCommonService.h"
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

TEST(YpLikeLinkTest, Table) {
    ZelkCommonFixture fixture;
    fixture.setting->Browser = QString();
    auto common = fixture.make();
    const QString id = u"0123456789ABCDEF0123456789ABCDEF"_s;
    TzelkChList channels;
    auto channel = std::make_unique<TzelkChItem>();
    channel->Name = u"Ch"_s;
    channel->Hash = id;
    channels.Add(std::move(channel));

    const QString stream = u"http://localhost:7144/pls/"_s + id.toLower() + u"?tip=1.2.3.4"_s;
    const QString unknown = u"http://localhost:7144/pls/FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"_s;
    const struct {
        QString url;
        bool user;
        QStringList calls;
        QStringList opened;
    } cases[] = {
        {stream, true, {u"play Ch "_s + stream}, {}},
        {u"peercast://pls/"_s + id, true, {u"play Ch peercast://pls/"_s + id}, {}},
        {unknown, true, {}, {}},
        {u"zelk://menu/?"_s + id.toLower(), true, {u"menu Ch"_s}, {}},
        {u"zelk://menu/?FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"_s, true, {}, {}},
        {u"zelk://menu/?short"_s, true, {u"open zelk://menu/?short"_s}, {}},
        {u"zelk://actn/?ActionMainRefresh"_s, true, {u"action ActionMainRefresh"_s}, {}},
        {u"zelk://sort/?Listener"_s, true, {u"sort Listener"_s}, {}},
        {u"zelk://sort/?"_s, true, {u"open zelk://sort/?"_s}, {}},
        {u"http://example.org/contact"_s,
         true,
         {u"open http://example.org/contact"_s},
         {u"http://example.org/contact"_s}},
        {QString(), true, {u"open "_s}, {}},
        {u"javascript:alert(1)"_s, true, {u"open javascript:alert(1)"_s}, {}},
        {u"file:///etc/passwd"_s, true, {u"open file:///etc/passwd"_s}, {}},
        {u"-x"_s, true, {u"open -x"_s}, {}},
        {stream, false, {}, {}},
        {u"zelk://actn/?ActionMainRefresh"_s, false, {}, {}},
        {u"http://example.org/"_s, false, {}, {}},
    };
    for (const auto& c : cases) {
        FakeLinkHost host(*common);
        fixture.opener.opened.clear();
        RouteYpLikeLink(c.url, c.user, channels, common->RegExp, host);
        EXPECT_EQ(host.calls, c.calls) << c.url.toStdString() << (c.user ? "" : " (script)");
        EXPECT_EQ(fixture.opener.opened, c.opened) << c.url.toStdString();
    }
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

}  // namespace
