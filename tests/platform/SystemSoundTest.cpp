/*
 * Checks that SystemNotificationSound searches a list of data folders under
 * sounds/freedesktop/stereo and returns the first file found. Sound names rank ahead of folder
 * order: message.oga in a later folder beats bell.oga in an earlier one.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QDir>

#include "platform/SystemSound.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

TEST(SystemSound, FirstNameWinsOverFolderOrder) {
    TestTempDir user, system;
    // Empty when no folder holds any candidate.
    EXPECT_EQ(SystemNotificationSound({user.path(), system.path()}), QString());

    QDir(system.path()).mkpath(u"sounds/freedesktop/stereo"_s);
    QDir(user.path()).mkpath(u"sounds/freedesktop/stereo"_s);
    const QString bell = user.write(u"sounds/freedesktop/stereo/bell.oga"_s, "OggS");
    EXPECT_EQ(SystemNotificationSound({user.path(), system.path()}), bell);
    const QString message = system.write(u"sounds/freedesktop/stereo/message.oga"_s, "OggS");
    EXPECT_EQ(SystemNotificationSound({user.path(), system.path()}), message);
    // A folder with that name is no sound.
    QDir(user.path()).mkpath(u"sounds/freedesktop/stereo/message.wav"_s);
    EXPECT_EQ(SystemNotificationSound({user.path(), system.path()}), message);
}
