/*
 * Tests how favourite rules mark a channel, first with MatchFavoriteWord on a single text and then
 * with TzelkChItem::ApplyFavorites over a TzelkFavoriteList. Each enabled rule matches a word or
 * pattern against the selected channel fields, joined by commas in a fixed order. Every fixture
 * case runs two ways: straight from the rule list with the fixture's matcher, and through a
 * TzelkFavoritePlan with a fresh matcher; both sets of marks must agree. Other cases cover how the
 * marks of several hits combine, that applying again resets them, the bulletin-board URL pattern
 * and how often patterns are compiled. A last test compares the plan exhaustively with matching
 * the joined text.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/QtPrinters.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

#include "core/uzelkCommon.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The name and contact URL hold entity-encoded ampersands, so cases can tell whether the raw or
// the decoded text was matched; Listeners is negative, so that target shows as "-1".
TzelkChItem SampleChannel() {
    TzelkChItem ch;
    ch.Name = u"Alpha&amp;Beta"_s;
    ch.Genre = u"ゲーム"_s;
    ch.Description = u"雑談"_s;
    ch.Playing = u"Playing: song"_s;
    ch.Comment = u"「hi」"_s;
    ch.ContactURL = u"http://bbs.example/read.cgi?a=1&amp;b=2"_s;
    ch.YpAddr = u"http://yp.example/"_s;
    ch.StreamURL = u"http://localhost:7144/pls/ID?tip=1.2.3.4:7144"_s;
    ch.ChType = u"WMV"_s;
    ch.Listeners = -1;
    ch.Bitrate = 300;
    return ch;
}

// A rule that searches the channel name, enabled; tests change the rest.
std::unique_ptr<TzelkFavoriteItem> Rule(const QString& word, bool regExp = false) {
    // Only the name target is switched on here; the other target flags keep TzelkFavoriteItem's
    // defaults, and tests that need more set them on the returned rule.
    auto r = std::make_unique<TzelkFavoriteItem>();
    r->Word = word;
    r->RegExp = regExp;
    r->Enabled = true;
    r->Channel = true;
    return r;
}

class Favorites : public ::testing::Test {
protected:
    TzelkFavoriteList rules;
    VBRegExp matcher;
    TzelkChItem ch = SampleChannel();

    TzelkFavoriteItem& AddRule(const QString& word, bool regExp = false) {
        // The list takes ownership, so the returned reference stays usable only until that rule is
        // deleted or the list is cleared.
        rules.Add(Rule(word, regExp));
        return *rules.GetItem(rules.GetCount() - 1);
    }
    // Every case also through the engine's way, a plan whose patterns have
    // matchers of their own: the marks must be the same.
    bool Hits(const QString& ptn2ch = {}) {
        // The copy is taken before either application, so both paths start from the same marks;
        // the plan gets a matcher of its own so neither path can reuse a pattern the other
        // compiled.
        TzelkChItem planned = ch;
        VBRegExp other;
        planned.ApplyFavorites(TzelkFavoritePlan(rules), other, ptn2ch);
        ch.ApplyFavorites(rules, matcher, ptn2ch);
        EXPECT_EQ(
            std::tuple(planned.Favorite, planned.Is2chURL, planned.ColorEnabled, planned.Color,
                       planned.ColorTextEnabled, planned.ColorText, planned.ListDisable,
                       planned.YpLike, planned.NotNotify, planned.SoundFile),
            std::tuple(ch.Favorite, ch.Is2chURL, ch.ColorEnabled, ch.Color, ch.ColorTextEnabled,
                       ch.ColorText, ch.ListDisable, ch.YpLike, ch.NotNotify, ch.SoundFile));
        // Only the direct path's Favorite is returned; the tuple check has already failed the test
        // if the plan disagreed on any mark.
        return ch.Favorite;
    }
};

}  // namespace

TEST(MatchFavoriteWord, PlainWordsAndExpressions) {
    struct Case {
        QString target, word;
        bool regExp, hit;
    };
    // The cases show that the target is entity-decoded and compared case-insensitively while the
    // word is not decoded, that only ASCII letters fold, and that an empty or invalid pattern
    // never hits.
    const Case cases[] = {
        {u"Alpha"_s, u""_s, false, false},
        {u"Alpha"_s, u""_s, true, false},  // an empty pattern would match anything
        {u"ABC"_s, u"abc"_s, false, true},
        {u"abc"_s, u"ABC"_s, false, true},
        {u"ａｂｃ"_s, u"ＡＢＣ"_s, false, false},  // only ASCII letters fold
        {u"Äb"_s, u"äb"_s, false, false},
        {u"テスト"_s, u"デスト"_s, false, false},
        {u"xテスト"_s, u"テス"_s, false, true},
        {u"A&amp;B"_s, u"&"_s, false, true},
        {u"A&amp;B"_s, u"a&b"_s, false, true},
        {u"A&amp;B"_s, u"&amp;"_s, false, false},  // the word is not decoded
        {u"&LT;x&gt;"_s, u"<x>"_s, false, true},
        {u"A&amp;B"_s, u"^a&b$"_s, true, true},
        {u"abc"_s, u"^ABC$"_s, true, true},
        {u"abc"_s, u"(ab"_s, true, false},  // invalid pattern
        {u"abc"_s, u"b.d"_s, true, false},
    };
    VBRegExp matcher;
    // Starting case-sensitive proves MatchFavoriteWord sets case folding itself, since "abc"
    // against "^ABC$" must still hit.
    matcher.IgnoreCase = false;  // set by the call itself
    for (const Case& c : cases)
        EXPECT_EQ(MatchFavoriteWord(c.target, c.word, c.regExp, matcher), c.hit)
            << c.target.toStdString() << " / " << c.word.toStdString() << " / " << c.regExp;
}

TEST_F(Favorites, TargetsInTheirFixedOrder) {
    // An empty expression; every target is switched on next, so the joined text covers all nine
    // fields.
    auto& r = AddRule({}, true);
    r.Description = r.Comment = r.ContactURL = r.YpAddr = r.StreamURL = r.ChType = r.Listeners =
        r.Bitrate = true;
    // The expected joined text: fields in fixed order separated by commas, entities decoded, genre
    // and description shown as "[genre - description]", and the playing text appended with no
    // separator.
    const QString whole =
        u"Alpha&Beta,[ゲーム - 雑談]Playing: song,「hi」,http://bbs.example/read.cgi?a=1&b=2,"
        u"http://yp.example/,http://localhost:7144/pls/ID?tip=1.2.3.4:7144,WMV,-1,300"_s;
    // Escaping the whole text and anchoring both ends makes the rule hit only if the joined text
    // is exactly this, order and separators included.
    r.Word = u'^' + QRegularExpression::escape(whole) + u'$';
    EXPECT_TRUE(Hits());
    r.Word = u"^alpha"_s;  // anchored at the first selected target
    EXPECT_TRUE(Hits());
    // With only Listeners and Bitrate left, the text is "-1,300", so both anchors now fall on
    // those two numbers.
    r.Word = u"^-1,300$"_s;
    r.Channel = r.Description = r.Comment = r.ContactURL = r.YpAddr = r.StreamURL = r.ChType =
        false;
    EXPECT_TRUE(Hits());
}

TEST_F(Favorites, WordsAcrossTheNameAndDescription) {
    auto& r = AddRule({});
    r.Description = true;
    struct Case {
        QString word;
        bool hit;
    };
    // The name and the description text are separated by a single comma, so a word spanning them
    // must include that comma and the bracket that opens the description text.
    const Case cases[] = {
        {u"beta,[ゲーム"_s, true},
        {u"betaゲーム"_s, false},  // end of the name + start of the description
        {u"beta[ゲーム"_s, false},
        {u"雑談]playing: SONG"_s, true},  // description and playing text join directly
    };
    for (const Case& c : cases) {
        r.Word = c.word;
        EXPECT_EQ(Hits(), c.hit) << c.word.toStdString();
    }
}

TEST_F(Favorites, RulesThatNeverOrAlwaysHit) {
    struct Case {
        const char* name;
        QString word;
        bool regExp, enabled, anyTarget, hit;
    };
    // With no target the joined text is empty, so only a pattern that matches the empty string
    // hits and a plain word never does.
    const Case cases[] = {
        {"no target, pattern matches the empty text", u"^$"_s, true, true, false, true},
        {"no target, pattern needs a character", u"."_s, true, true, false, false},
        {"no target, plain word", u"a"_s, false, true, false, false},
        {"disabled", u"alpha"_s, false, false, true, false},
        {"disabled expression", u".*"_s, true, false, true, false},
        {"empty word", u""_s, false, true, true, false},
        {"empty pattern", u""_s, true, true, true, false},
        {"invalid pattern", u"alpha("_s, true, true, true, false},
    };
    for (const Case& c : cases) {
        rules.Clear();
        auto& r = AddRule(c.word, c.regExp);
        r.Enabled = c.enabled;
        r.Channel = c.anyTarget;
        // The colour mark follows the hit, so checking ColorEnabled also shows that a miss leaves
        // no mark.
        r.ColorEnabled = true;
        r.Color = clBlue;
        EXPECT_EQ(Hits(), c.hit) << c.name;
        EXPECT_EQ(ch.ColorEnabled, c.hit) << c.name;
    }
}

TEST_F(Favorites, CompetingHits) {
    // An empty word would never hit; "-" occurs in no target of the sample channel, so a rule with
    // it always misses.
    struct RuleSpec {
        QString word = {};  // "-" never hits
        std::optional<TColor> color = {}, text = {};
        QString sound = {};
        bool hide = false, light = false, quiet = false;
    };
    struct Expected {
        std::optional<TColor> color = {}, text = {};
        QString sound = {};
        bool hide = false, light = false, quiet = false;
    };
    struct Case {
        const char* name;
        std::vector<RuleSpec> rules;
        Expected marks;
    };
    // A later hitting rule overrides colours only where it enables them, always replaces the sound
    // (even with none), and the three flags accumulate by OR across hits.
    const Case cases[] = {
        {"the lower rule's colours win",
         {{.word = u"alpha"_s, .color = clBlue, .text = clWhite, .sound = u"a.wav"_s},
          {.word = u"beta"_s, .color = clBlack, .text = clBlack, .sound = u"b.wav"_s}},
         {.color = clBlack, .text = clBlack, .sound = u"b.wav"_s}},
        {"a lower rule without colours keeps the upper ones",
         {{.word = u"alpha"_s, .color = clBlue, .text = clWhite, .sound = u"a.wav"_s},
          {.word = u"beta"_s, .sound = u"b.wav"_s}},
         {.color = clBlue, .text = clWhite, .sound = u"b.wav"_s}},
        {"a later hit without a sound removes the sound",
         {{.word = u"alpha"_s, .sound = u"a.wav"_s}, {.word = u"beta"_s}},
         {}},
        {"a rule that misses changes nothing",
         {{.word = u"alpha"_s, .color = clBlue, .sound = u"a.wav"_s},
          {.word = u"-"_s,
           .color = clPurple,
           .text = clBlack,
           .hide = true,
           .light = true,
           .quiet = true}},
         {.color = clBlue, .sound = u"a.wav"_s}},
        {"flags accumulate",
         {{.word = u"alpha"_s, .hide = true},
          {.word = u"beta"_s, .light = true},
          {.word = u"&"_s, .quiet = true},
          {.word = u"alpha"_s}},
         {.hide = true, .light = true, .quiet = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules.Clear();
        for (const RuleSpec& s : c.rules) {
            auto& r = AddRule(s.word);
            r.ColorEnabled = s.color.has_value();
            // Colours that are not enabled are set to the window defaults, which is what the
            // channel holds when no rule sets a colour.
            r.Color = s.color.value_or(clWindow);
            r.ColorTextEnabled = s.text.has_value();
            r.ColorText = s.text.value_or(clWindowText);
            r.FileName = s.sound;
            r.ListDisable = s.hide;
            r.YpLike = s.light;
            r.NotNotify = s.quiet;
        }
        EXPECT_TRUE(Hits());
        EXPECT_EQ(ch.ColorEnabled, c.marks.color.has_value());
        EXPECT_EQ(ch.Color, c.marks.color.value_or(clWindow));
        EXPECT_EQ(ch.ColorTextEnabled, c.marks.text.has_value());
        EXPECT_EQ(ch.ColorText, c.marks.text.value_or(clWindowText));
        EXPECT_EQ(ch.SoundFile, c.marks.sound);
        EXPECT_EQ(ch.ListDisable, c.marks.hide);
        EXPECT_EQ(ch.YpLike, c.marks.light);
        EXPECT_EQ(ch.NotNotify, c.marks.quiet);
    }
}

TEST_F(Favorites, ApplyingAgainClearsMarksOfARemovedRule) {
    AddRule(u"alpha"_s);
    auto& r = AddRule(u"beta"_s);
    r.ColorTextEnabled = true;
    r.ColorText = clBlue;
    r.NotNotify = true;
    r.FileName = u"b.wav"_s;
    // A rank set before applying must survive, because applying favourites resets only the marks
    // it owns.
    ch.Rank = rkNew;
    EXPECT_TRUE(Hits());
    EXPECT_TRUE(ch.NotNotify);
    // Removing the second rule and applying again must clear its text colour, quiet flag and sound
    // rather than keep them from the earlier pass.
    rules.Delete(1);
    EXPECT_TRUE(Hits());
    EXPECT_FALSE(ch.ColorTextEnabled || ch.NotNotify);
    EXPECT_EQ(ch.ColorText, clWindowText);
    EXPECT_TRUE(ch.SoundFile.isEmpty());
    EXPECT_EQ(ch.Rank, rkNew);
    rules.Clear();
    EXPECT_FALSE(Hits());
}

TEST_F(Favorites, BulletinBoardPattern) {
    AddRule(u"alpha"_s);
    struct Case {
        QString ptn2ch;
        bool is2ch;
    };
    // The pattern is matched against the contact URL as stored, so "&amp;b" hits; an empty pattern
    // marks nothing.
    const Case cases[] = {
        {u"read\\.cgi"_s, true},   {u"&amp;b"_s, true},  // the contact URL as stored, not decoded
        {u"jbbs"_s, false},        {u""_s, false},
        {u"read(\\.cgi"_s, false},  // invalid: no hit, and the rules still apply
    };
    for (const Case& c : cases) {
        // Presetting the opposite value shows the flag is written on every application, not only
        // on a hit.
        ch.Is2chURL = !c.is2ch;
        EXPECT_TRUE(Hits(c.ptn2ch)) << c.ptn2ch.toStdString();
        EXPECT_EQ(ch.Is2chURL, c.is2ch) << c.ptn2ch.toStdString();
    }
}

TEST_F(Favorites, EachPatternIsCompiledOncePerMatcher) {
    for (int i = 0; i < 20; ++i) {
        // Even indices are expressions, so 10 of the 20 rules need compiling.
        auto& r = AddRule(u"^alpha|x%1"_s.arg(i), i % 2 == 0);
        r.Description = true;
    }
    for (int n = 0; n < 500; ++n) {
        ch.Name = u"ch %1"_s.arg(n);
        ch.ApplyFavorites(rules, matcher, u"read\\.cgi"_s);
    }
    // After 500 applications each expression and the bulletin-board pattern has been compiled
    // once, so the matcher keeps compiled patterns between calls.
    EXPECT_EQ(matcher.CompileCount(), 10u + 1u);  // the expression rules and ptn2ch
}

TEST_F(Favorites, MoreExpressionRulesThanTheCacheHolds) {
    constexpr int kRules = 300;
    for (int i = 0; i < kRules; ++i)
        AddRule(u"^zz%1$"_s.arg(i), true);
    // The bound is 300 + 20 × 60 = 1500: one compile of every rule plus up to 60 recompiles per
    // channel, well under the 6000 that recompiling everything each time would need.
    constexpr int kChannels = 20;
    for (int n = 0; n < kChannels; ++n)
        ch.ApplyFavorites(rules, matcher, {});
    // Every channel recompiling every rule would be 6000.
    EXPECT_LT(matcher.CompileCount(), quint64(kRules + kChannels * 60));
}

// The rule as written: the raw target texts joined, then decoded and matched
// as a whole. The plan matches target by target; both must agree for every
// target set, also where a word or pattern spans two targets.
TEST(FavoritePlan, AgreesWithMatchingTheJoinedText) {
    // Rebuilds the rule text independently: the nine targets in the same bit order as the rule
    // flags below, raw and undecoded, with commas only between selected targets; MatchFavoriteWord
    // then decodes it.
    auto joined = [](const TzelkChItem& c, unsigned parts) {
        const QString texts[] = {c.Name,
                                 c.GetDescriptionText() + c.Playing,
                                 c.Comment,
                                 c.ContactURL,
                                 c.YpAddr,
                                 c.StreamURL,
                                 c.ChType,
                                 QString::number(c.Listeners),
                                 QString::number(c.Bitrate)};
        QString t;
        for (unsigned p = 0; p < 9; ++p) {
            if (!(parts & (1u << p))) continue;
            if (!t.isEmpty()) t += u',';
            t += texts[p];
        }
        return t;
    };
    // Channels 1 to 3 start from default values; each sets fields that put a comma or entity
    // inside a target, or leave the genre, description or name empty.
    std::vector<TzelkChItem> channels(4);
    channels[0] = SampleChannel();
    channels[1].Name = u"A,B &LT;x&GT;"_s;  // a comma inside a target
    channels[1].Genre = u"Ｇａｍｅ"_s;
    channels[1].Playing = u"&amp;lt; Song"_s;
    channels[1].ChType = u"FLV"_s;
    channels[2].Description = u"x &quot;y&quot;"_s;  // a description without a genre
    channels[2].Comment = u"&amp;"_s;
    channels[3].Genre = u"Talk"_s;  // a genre without a description, no name
    channels[3].StreamURL = u"http://h/pls/AB?tip=x"_s;
    channels[3].Listeners = 123;
    // Each pair is a word and whether it is an expression; several words span a target boundary or
    // depend on entity decoding.
    const std::pair<QString, bool> words[] = {
        {u"b,[ゲーム"_s, false}, {u"a,b"_s, false},        {u"]pla"_s, false},
        {u"k - "_s, false},      {u"&lt;"_s, false},       {u"<x>"_s, false},
        {u",,"_s, false},        {u"song,"_s, false},      {u"&"_s, false},
        {u"ｇａｍｅ"_s, false},  {u"flv"_s, false},        {u"ab?tip"_s, false},
        {u"^a,b"_s, true},       {u",$"_s, true},          {u"^$"_s, true},
        {u"\\]&lt; s"_s, true},  {u"x \"y\"\\]"_s, true},  {u"^-?\\d+$"_s, true},
        {u"talk\\],"_s, true},   {u"^\\d+,\\d+$"_s, true},
    };
    // Separate matchers keep the plan's compiled patterns apart from the reference's.
    VBRegExp matcher, reference;
    // Every one of the 512 subsets of the nine targets is tried for every word and channel.
    for (unsigned parts = 0; parts < 512; ++parts) {
        for (const auto& [word, regExp] : words) {
            TzelkFavoriteList rules;
            rules.Add(Rule(word, regExp));
            TzelkFavoriteItem& r = *rules.GetItem(0);
            bool* targets[] = {&r.Channel,   &r.Description, &r.Comment,   &r.ContactURL, &r.YpAddr,
                               &r.StreamURL, &r.ChType,      &r.Listeners, &r.Bitrate};
            for (unsigned p = 0; p < 9; ++p)
                *targets[p] = parts & (1u << p);
            // The plan is built only after the target flags are set, from the finished rule.
            const TzelkFavoritePlan plan(rules);
            for (TzelkChItem& c : channels) {
                c.ApplyFavorites(plan, matcher, {});
                ASSERT_EQ(c.Favorite, MatchFavoriteWord(joined(c, parts), word, regExp, reference))
                    << word.toStdString() << " in " << joined(c, parts).toStdString();
            }
        }
    }
}
