/*
 * Checks the column table. Each of its 18 entries maps key to caption and back, with a positive
 * default width. An empty or unknown input maps to an empty string, and the ten default captions
 * come in a fixed order.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "core/uzelkColumns.h"

using namespace Qt::Literals::StringLiterals;

TEST(Columns, KeysAndCaptionsMapBothWays) {
    ASSERT_EQ(ColumnTable().size(), 18u);
    for (const TzelkColumn& c : ColumnTable()) {
        EXPECT_EQ(ColumnKeyOfCaption(c.Caption), c.Key);
        EXPECT_EQ(ColumnCaptionOfKey(c.Key), c.Caption);
        EXPECT_GT(c.DefaultWidth, 0);
    }
    EXPECT_EQ(ColumnCaptionOfKey(u"channelname"_s), u"チャンネル名"_s);
    EXPECT_EQ(ColumnKeyOfCaption(u"playing"_s), u"Playing"_s);
    EXPECT_EQ(ColumnCaptionOfKey(QString()), QString());
    EXPECT_EQ(ColumnKeyOfCaption(u"nothing"_s), QString());
    EXPECT_EQ(FindColumnByKey(u"ChannelName"_s)->DefaultWidth, 240);
}

TEST(Columns, TheTenShownByDefault) {
    EXPECT_EQ(
        DefaultColumnCaptions(),
        (QStringList{u"!"_s, u"No"_s, u"チャンネル名"_s, u"詳細"_s, u"リスナー/リレー"_s,
                     u"ビットレート"_s, u"種別"_s, u"取得時刻"_s, u"ハッシュ"_s, u"YpAddr"_s}));
}
