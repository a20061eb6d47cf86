#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/WholeFile.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

}  // namespace

TEST(SaveWholeFile, RemovesItsOwnLeftoversAndNothingElse) {
    TestTempDir dir;
    const QString path = dir.write(u"zelk2.ini"_s, "old");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QFile::Permissions before = QFile::permissions(path);
    // What killed saves leave, and names that only look alike.
    const QStringList ours = {u"zelk2.ini.saving-Ab12Cd"_s, u"zelk2.ini.saving-zzzzzz"_s};
    const QStringList others = {u"zelk2.ini.backup"_s, u"zelk2.ini.saving-Ab12Cd7"_s,
                                u"zelk2.ini.saving-Ab-2Cd"_s, u"tovan.ini.saving-Ab12Cd"_s};
    for (const QString& name : ours + others)
        dir.write(name, "x");

    EXPECT_EQ(SaveWholeFile(path, "new"), std::nullopt);
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(QFile::permissions(path), before);
    QStringList left = QDir(dir.file({})).entryList(QDir::Files);
    left.sort();
    QStringList expected = others + QStringList{u"zelk2.ini"_s};
    expected.sort();
    EXPECT_EQ(left, expected);

    // A new file; a link is kept and its target written.
    const QString fresh = dir.file(u"fresh.ini"_s);
    EXPECT_EQ(SaveWholeFile(fresh, "a"), std::nullopt);
    EXPECT_EQ(QFile::permissions(fresh) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString link = dir.file(u"link.ini"_s);
    ASSERT_TRUE(QFile::link(fresh, link));
    EXPECT_EQ(SaveWholeFile(link, "b"), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(fresh), "b");
}

TEST(SaveWholeFile, AFailedWriteGivesTheSystemsReasonAndKeepsTheFile) {
    TestTempDir dir;
    const QString path = dir.write(u"tovan.ini"_s, "old");
    // A file size limit fails the write as a full disk does, without root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto reason = SaveWholeFile(path, QByteArray(64 * 1024, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(QDir(dir.file({})).entryList(QDir::Files), QStringList{u"tovan.ini"_s});
}

TEST(SaveWholeFile, AFileWhoseModeDeniesWritingIsAFailedWrite) {
    // Judged by the mode, so root (who may write anything) is refused too.
    TestTempDir dir;
    const QString path = dir.write(u"zelk2.ini"_s, "old");
    const QString link = dir.file(u"link.ini"_s);
    ASSERT_TRUE(QFile::link(path, link));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(path, readOnly));
    for (const QString& name : {path, link}) {
        const auto reason = SaveWholeFile(name, "new");
        ASSERT_TRUE(reason) << name.toStdString();
        EXPECT_EQ(*reason, QString::fromLocal8Bit(std::strerror(EACCES)));
        EXPECT_EQ(Read(path), "old");
        EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser), readOnly);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    QStringList left = QDir(dir.file({})).entryList(QDir::Files | QDir::System);
    left.sort();
    EXPECT_EQ(left, (QStringList{u"link.ini"_s, u"zelk2.ini"_s}));

    // Writable again, it saves.
    ASSERT_TRUE(QFile::setPermissions(path, readOnly | QFile::WriteOwner));
    EXPECT_EQ(SaveWholeFile(path, "new"), std::nullopt);
    EXPECT_EQ(Read(path), "new");
}
