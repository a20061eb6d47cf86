// The end of the desktop session as a session manager inside the test
// tells it: each program writes what its close would write when the
// session asks it to save, goes on running while the session goes on, and
// closes cleanly when the session ends.
#include <gtest/gtest.h>

#include "tests/programs/Program.h"
#include "tests/programs/TestSessionManager.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RankIcons.h"
#include "tests/support/TempDir.h"

#include <ostream>

namespace {

struct ProgramCase {
    const char* name;
    const char* executable;
    const char* settingsFile;  // where the place is written
    const char* section;
    QByteArray playerIni;  // tovan.ini before the start
};

const ProgramCase kPrograms[] = {
    {"Browser", ZELK_TEST_BROWSER, "dfm.ini", "zelkMain", {}},
    {"Player", ZELK_TEST_PLAYER, "tovan.ini", "Window", "[Config]\nSavePosition=1\n"},
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionEndTest : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override {
        if (const auto missing = MissingForWindowTests()) GTEST_SKIP() << *missing;
        ASSERT_FALSE(manager.Address().isEmpty()) << "the session manager does not listen";
        if (GetParam().playerIni.isEmpty())
            PrepareBrowserFolder(dir);
        else
            dir.write(u"tovan.ini"_s, GetParam().playerIni);
        program = std::make_unique<Program>(QString::fromUtf8(GetParam().executable), dir.path());
        ASSERT_NO_FATAL_FAILURE(program->StartMoved(manager.Address()));
        ASSERT_TRUE(manager.WaitRegistered(15000)) << "the program did not join the session";
    }
    void ExpectPlaceWritten() const {
        ExpectPlace(dir.file(QString::fromUtf8(GetParam().settingsFile)),
                    QString::fromUtf8(GetParam().section));
    }

    TestSessionManager manager;
    TestTempDir dir;
    std::unique_ptr<Program> program;
};

// The session may yet be cancelled: the program saves and goes on.
TEST_P(SessionEndTest, SavesWhenAskedAndGoesOn) {
    ASSERT_TRUE(manager.SaveYourself(false, 15000));
    ExpectPlaceWritten();
    EXPECT_FALSE(program->Process().waitForFinished(500)) << "the program ended";
    program->Send(SIGTERM);
    program->ExpectEndsCleanly();
}

TEST_P(SessionEndTest, TheSessionsEndClosesIt) {
    ASSERT_TRUE(manager.SaveYourself(true, 15000));
    ExpectPlaceWritten();
    program->ExpectEndsCleanly();
}

// Settings that cannot be written: the save request and the session's end
// wait for no box; the program says what it could not write on the
// standard error and ends with its own status.
TEST(BrowserSessionEndTest, WithUnwritableSettingsNothingWaitsForABox) {
    if (const auto missing = MissingForWindowTests()) GTEST_SKIP() << *missing;
    TestSessionManager manager;
    ASSERT_FALSE(manager.Address().isEmpty()) << "the session manager does not listen";
    TestTempDir dir;
    PrepareBrowserFolder(dir);
    Program browser(QStringLiteral(ZELK_TEST_BROWSER), dir.path());
    browser.SetErrorFile(dir.file(u"stderr.txt"_s));
    ASSERT_NO_FATAL_FAILURE(browser.StartMoved(manager.Address()));
    ASSERT_TRUE(manager.WaitRegistered(15000)) << "the program did not join the session";
    for (const QString& name : {u"zelk2.ini"_s, u"dfm.ini"_s}) {
        dir.write(name, "[Window]\n");
        ASSERT_TRUE(QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::ReadOther));
    }
    ASSERT_TRUE(manager.SaveYourself(true, 15000)) << "the save waited";
    browser.ExpectEndsCleanly(2);
    const QString errors = QString::fromUtf8(dir.read(u"stderr.txt"_s));
    EXPECT_TRUE(errors.contains(dir.file(u"zelk2.ini"_s) + u" に書き込めません"_s))
        << errors.toStdString();
    EXPECT_EQ(dir.read(u"zelk2.ini"_s), "[Window]\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, SessionEndTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
