#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

TEST(VBRegExp, ReplaceReferences) {
    VBRegExp re;
    re.Pattern = u"(b+)"_s;
    re.IgnoreCase = true;
    re.Global = true;
    struct Case {
        QString replacement;
        QString expected;
    };
    const Case cases[] = {
        {u"<$1>"_s, u"a<B>c<bb>d"_s},  {u"[$&]"_s, u"a[B]c[bb]d"_s},
        {u"{$`}"_s, u"a{a}c{aBc}d"_s}, {u"{$'}"_s, u"a{cbbd}c{d}d"_s},
        {u"$$"_s, u"a$c$d"_s},         {u"$9"_s, u"a$9c$9d"_s},  // no such group: kept as written
        {u"$0"_s, u"a$0c$0d"_s},       {u"$01x"_s, u"aBxcbbxd"_s},  // two-digit form
        {u"$12"_s, u"aB2cbb2d"_s},                                  // $1 then a literal 2
        {u"end$"_s, u"aend$cend$d"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(re.Replace(u"aBcbbd"_s, c.replacement), c.expected)
            << c.replacement.toStdString();

    re.Global = false;
    EXPECT_EQ(re.Replace(u"aBcbbd"_s, u"-"_s), u"a-cbbd"_s);
    re.IgnoreCase = false;
    re.Global = true;
    EXPECT_EQ(re.Replace(u"aBcbbd"_s, u"-"_s), u"aBc-d"_s);
}

TEST(VBRegExp, EmptyMatchesAdvance) {
    VBRegExp re;
    re.Global = true;
    re.Pattern = u"x*"_s;
    EXPECT_EQ(re.Replace(u"abc"_s, u"-"_s), u"-a-b-c-"_s);
    re.Pattern = u"a*"_s;
    EXPECT_EQ(re.Replace(u"aaa"_s, u"X"_s), u"XX"_s);
    EXPECT_EQ(re.Execute(u"😀"_s).size(), 2);  // before and after the pair, never inside it
}

TEST(VBRegExp, AsciiClassesAndDollar) {
    VBRegExp re;
    re.Pattern = u"^\\w+$"_s;
    EXPECT_TRUE(re.Test(u"abc_09"_s));
    EXPECT_FALSE(re.Test(u"日本"_s));
    re.Pattern = u"\\s"_s;
    EXPECT_TRUE(re.Test(u"a b"_s));
    EXPECT_FALSE(re.Test(u"a\u3000b"_s));  // ideographic space is no \s
    re.Pattern = u"\\d"_s;
    EXPECT_FALSE(re.Test(u"１"_s));

    re.Pattern = u"c$"_s;  // only at the very end without MultiLine
    EXPECT_TRUE(re.Test(u"abc"_s));
    EXPECT_FALSE(re.Test(u"abc\n"_s));
    EXPECT_FALSE(re.Test(u"abc\r\nx"_s));
    re.MultiLine = true;
    EXPECT_TRUE(re.Test(u"abc\r\nx"_s));

    re.MultiLine = false;
    re.Pattern = u"\\u65e5\\x41"_s;  // the script engine's escapes
    EXPECT_TRUE(re.Test(u"日A"_s));
}

TEST(VBRegExp, ExecuteWithSubMatches) {
    VBRegExp re;
    re.Pattern = u"(\\w)=(\\d)?"_s;
    re.Global = true;
    const QList<VBMatch> m = re.Execute(u"a=1 b= c=3"_s);
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[0].FirstIndex, 0);
    EXPECT_EQ(m[0].Value, u"a=1"_s);
    EXPECT_EQ(m[0].SubMatches, (QStringList{u"a"_s, u"1"_s}));
    EXPECT_EQ(m[1].SubMatches, (QStringList{u"b"_s, u""_s}));  // a group that took no part
    EXPECT_EQ(m[2].FirstIndex, 7);

    re.Global = false;
    EXPECT_EQ(re.Execute(u"a=1 b= c=3"_s).size(), 1);
    EXPECT_TRUE(re.ExecuteOnce(u"x a=1 y"_s).has_value());
    EXPECT_FALSE(re.ExecuteOnce(u"a=1 b=2"_s).has_value());  // twice is not once
    EXPECT_FALSE(re.ExecuteOnce(u"none"_s).has_value());
}

TEST(VBRegExp, InvalidPatternIsReportedAndMatchesNothing) {
    VBRegExp re;
    re.Pattern = u"(unclosed"_s;
    EXPECT_FALSE(re.IsValid());
    EXPECT_FALSE(re.Test(u"(unclosed"_s));
    EXPECT_EQ(re.LastStatus(), VBRegExp::Status::InvalidPattern);
    EXPECT_FALSE(re.LastError().isEmpty());
    EXPECT_TRUE(re.Execute(u"x"_s).isEmpty());
    EXPECT_EQ(re.Replace(u"keep"_s, u"-"_s), u"keep"_s);

    re.Pattern = u"ok"_s;
    EXPECT_TRUE(re.Test(u"ok"_s));
    EXPECT_EQ(re.LastStatus(), VBRegExp::Status::Ok);
}

TEST(VBRegExp, CatastrophicPatternHitsTheLimit) {
    VBRegExp re;
    re.SetMatchLimit(100'000);
    re.Pattern = u"^(a+)+$"_s;
    const QString text = QString(40, u'a') + u'!';
    EXPECT_FALSE(re.Test(text));
    EXPECT_EQ(re.LastStatus(), VBRegExp::Status::LimitHit);
    EXPECT_TRUE(re.Test(u"aaa"_s));
}
