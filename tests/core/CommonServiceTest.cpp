#include <gtest/gtest.h>

#include <QFile>

#include "platform/ProfileIniFile.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ZelkCommonFixture.h"

using namespace Qt::Literals::StringLiterals;

namespace {
class CommonService : public ::testing::Test, public ZelkCommonFixture {};
}  // namespace

TEST_F(CommonService, FoldersAndTheThemeKey) {
    dir.write(u"zelk2.ini"_s, "[Theme]\r\nTemplates=dark\r\n");
    {
        auto common = make();
        EXPECT_EQ(common->objectName(), u"zelkCommon"_s);
        EXPECT_EQ(common->GetIniFileName(), programDir() + u"zelk2.ini"_s);
        EXPECT_EQ(common->GetIconsDir(), programDir() + u"icons/"_s);
        EXPECT_EQ(common->Theme, u"dark"_s);
        EXPECT_EQ(common->GetTemplatesDir(), programDir() + u"templates/dark/"_s);
        common->SetTheme(QString());
        EXPECT_EQ(common->GetTemplatesDir(), programDir() + u"templates/"_s);
        common->SetTheme(u"light"_s);
    }
    EXPECT_EQ(TProfileIniFile(dir.file(u"zelk2.ini"_s)).ReadString(u"Theme"_s, u"Templates"_s, {}),
              u"light"_s);
}

TEST_F(CommonService, RankIconsAreRequired) {
    {
        auto common = make();
        EXPECT_TRUE(common->StartupError().isEmpty());
        ASSERT_EQ(ui.icons.size(), 9);
        EXPECT_EQ(ui.icons.first(), programDir() + u"icons/None.ico"_s);
        EXPECT_EQ(ui.icons.last(), programDir() + u"icons/Playing.ico"_s);
    }
    ui.iconsLoad = false;
    EXPECT_TRUE(make()->StartupError().contains(u"None.ico"_s));
    ui.iconsLoad = true;
    QFile::remove(dir.file(u"icons/Change.ico"_s));
    EXPECT_TRUE(make()->StartupError().contains(programDir() + u"icons/Change.ico"_s));
}
