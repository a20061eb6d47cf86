#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

#include "platform/DebugLog.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

TEST(DebugLogTest, WritesCaughtExceptionsWithABackTraceOnlyWhileOn) {
    TestTempDir dir;
    DebugLog::SetFileName(dir.file(u"zelk2-debug.log"_s));
    DebugLog::SetEnabled(false);
    DebugLog::Exception(u"ActionLVPlay"_s, u"off"_s);
    EXPECT_TRUE(dir.read(u"zelk2-debug.log"_s).isEmpty());

    DebugLog::SetEnabled(true);
    DebugLog::Exception(u"ActionLVPlay"_s, u"two\nlines"_s);
    DebugLog::Exception(u"TimerRefresh"_s, u"second"_s);
    DebugLog::SetEnabled(false);
    const QList<QByteArray> lines = dir.read(u"zelk2-debug.log"_s).split('\n');
    ASSERT_GT(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("ActionLVPlay: two lines")) << lines[0].constData();
    EXPECT_TRUE(lines[1].startsWith("    "));  // the back-trace follows
    EXPECT_EQ(dir.read(u"zelk2-debug.log"_s).count("TimerRefresh: second"), 1);
    DebugLog::SetFileName(QString());
}

TEST(DebugLogTest, AGuardedHandlerThrowsNoFurtherAndItsExceptionIsLogged) {
    TestTempDir dir;
    DebugLog::SetFileName(dir.file(u"zelk2-debug.log"_s));
    DebugLog::SetEnabled(true);
    bool ran = false;
    DebugLog::Guarded(u"ActionLVCopy"_s, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_NO_THROW(DebugLog::Guarded(u"ActionLVCopy"_s, [] { throw std::runtime_error("bad"); }));
    DebugLog::SetEnabled(false);
    EXPECT_TRUE(dir.read(u"zelk2-debug.log"_s).contains("ActionLVCopy: bad\n"));
    DebugLog::SetFileName(QString());
}

TEST(DebugLogTest, MessagesAreOneLineWithoutATraceOnlyWhileOn) {
    TestTempDir dir;
    DebugLog::SetFileName(dir.file(u"zelk2-debug.log"_s));
    DebugLog::SetEnabled(false);
    DebugLog::Message(u"FormClose"_s, u"off"_s);
    EXPECT_TRUE(dir.read(u"zelk2-debug.log"_s).isEmpty());
    DebugLog::SetEnabled(true);
    DebugLog::Message(u"FormClose"_s, u"a\nb"_s);
    DebugLog::Message(u"FormClose"_s, u"c"_s);
    DebugLog::SetEnabled(false);
    const QList<QByteArray> lines = dir.read(u"zelk2-debug.log"_s).split('\n');
    ASSERT_EQ(lines.size(), 3);  // the last one empty
    EXPECT_TRUE(lines[0].endsWith("FormClose: a b")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("FormClose: c")) << lines[1].constData();
    DebugLog::SetFileName(QString());
}
