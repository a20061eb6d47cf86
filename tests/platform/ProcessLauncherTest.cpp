#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "platform/ProcessLauncher.h"
#include "tests/support/EventLoop.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A program that records, NUL-separated, its working folder, its nice
// value and its arguments into a file beside itself.
class FakeProgram {
public:
    explicit FakeProgram(const TestTempDir& dir, const QString& name = u"fakerelay"_s)
        : path_(dir.file(name)), record_(dir.file(name + u".record"_s)) {
        const QByteArray out = QFile::encodeName(record_);
        dir.write(name,
                  "#!/bin/sh\n"
                  "{ pwd -P | tr -d '\\n'; printf '\\0'\n"
                  "  cut -d' ' -f19 /proc/$$/stat | tr -d '\\n'; printf '\\0'\n"
                  "  printf '%s\\0' \"$@\"; } > '" +
                      out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString& path() const { return path_; }

    struct Record {
        QString folder;
        int nice = 0;
        QStringList arguments;
    };
    // Waits for the program to have run; a generous bound only catches a hang.
    std::optional<Record> Wait() const {
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(record_) && !deadline.hasExpired())
            QThread::msleep(10);
        QFile f(record_);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        const QList<QByteArray> fields = f.readAll().split('\0');
        if (fields.size() < 3) return std::nullopt;
        Record r;
        r.folder = QString::fromUtf8(fields[0]);
        r.nice = fields[1].toInt();
        for (qsizetype i = 2; i + 1 < fields.size(); ++i)
            r.arguments << QString::fromUtf8(fields[i]);
        return r;
    }

private:
    QString path_;
    QString record_;
};

int OwnNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, 0);
}

}  // namespace

TEST(ProcessLauncher, ArgumentsFolderAndNiceReachTheProgramUnchanged) {
    TestTempDir dir;
    const FakeProgram program(dir);
    const QString folder = dir.file(u"work dir"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList args = {
        u"-url"_s,
        u"peercast://pls/0123?tip=a b \"c\" 'd' $(touch pwned) `touch pwned`; ls * | cat"_s,
        u""_s,
        u"日本語"_s,
    };
    // Lowering the priority is always allowed.
    const int nice = std::min(OwnNice() + 3, 19);
    SystemProcessLauncher launcher;
    ASSERT_EQ(launcher.StartDetached({program.path(), args, folder, nice}), std::nullopt);
    const auto record = program.Wait();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments, args);
    EXPECT_EQ(record->folder, folder);
    EXPECT_EQ(record->nice, nice);
    EXPECT_FALSE(QFile::exists(folder + u"/pwned"_s));
}

TEST(ProcessLauncher, RefusedPriorityRaiseStillStartsTheProgram) {
    TestTempDir dir;
    const FakeProgram program(dir);
    const int inherited = OwnNice();
    SystemProcessLauncher launcher;
    ASSERT_EQ(launcher.StartDetached({program.path(), {u"x"_s}, dir.path(), -20}), std::nullopt);
    const auto record = program.Wait();
    ASSERT_TRUE(record);
    // Only a privileged user may raise it.
    EXPECT_EQ(record->nice, ::geteuid() == 0 ? -20 : inherited);
    EXPECT_EQ(record->arguments, QStringList{u"x"_s});
}

TEST(ProcessLauncher, BareNameIsLookedUpInPath) {
    TestTempDir dir;
    const FakeProgram program(dir, u"zelk-fake-tool"_s);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
    SystemProcessLauncher launcher;
    const auto error = launcher.StartDetached({u"zelk-fake-tool"_s, {u"a"_s}, {}, {}});
    qputenv("PATH", oldPath);
    ASSERT_EQ(error, std::nullopt);
    const auto record = program.Wait();
    ASSERT_TRUE(record);
    // No working folder given: the caller's own.
    EXPECT_EQ(record->folder, QDir::current().canonicalPath());
}

TEST(ProcessLauncher, FailedStartsAreReportedWithTheReason) {
    TestTempDir dir;
    const FakeProgram program(dir);
    const QString plainFile = dir.write(u"not-executable"_s, "#!/bin/sh\n");
    const QString nowhere = dir.file(u"nowhere"_s);
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    struct Case {
        const char* what;
        ProcessLaunch launch;
        QString reason;
    };
    const Case cases[] = {
        {"no program", {QString(), {}, {}, {}}, reason(ENOENT)},
        {"missing file", {dir.file(u"missing"_s), {}, {}, {}}, reason(ENOENT)},
        {"name not in PATH", {u"zelk-no-such-program-anywhere"_s, {}, {}, {}}, reason(ENOENT)},
        {"not executable", {plainFile, {}, {}, {}}, reason(EACCES)},
        {"a folder", {dir.path(), {}, {}, {}}, reason(EACCES)},
        // The folder is named, so that it is not taken for the program.
        {"missing working folder",
         {program.path(), {}, nowhere, {}},
         nowhere + u": "_s + reason(ENOENT)},
    };
    SystemProcessLauncher launcher;
    for (const Case& c : cases)
        EXPECT_EQ(launcher.StartDetached(c.launch), c.reason) << c.what;
    // A started program has nothing to report.
    EXPECT_EQ(launcher.StartDetached({program.path(), {}, {}, {}}), std::nullopt);
    EXPECT_TRUE(program.Wait());
}

// Whatever the browser holds open (a fetch's connection, a pipe) stays its
// own: the program gets its standard input, output and error and nothing else.
TEST(ProcessLauncher, TheProgramGetsOnlyTheStandardDescriptors) {
    TestTempDir dir;
    // Made without close-on-exec, as a library might make them.
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(tcp, 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // A high number too, past any first free one.
    const int high = ::fcntl(tcp, F_DUPFD, 900);
    ASSERT_GE(high, 900);

    const QString out = dir.file(u"fds"_s);
    // The shell lists its own descriptors from a child, so that the
    // listing's own one is not among them; its output goes to the file
    // through exec, which keeps no copy of the old one.
    const QString script = u"exec > '%1.tmp' && ls /proc/$$/fd && mv '%1.tmp' '%1'"_s.arg(out);
    SystemProcessLauncher launcher;
    // Watched or not.
    for (const bool watched : {false, true}) {
        QFile::remove(out);
        const ProcessLaunch launch{u"/bin/sh"_s, {u"-c"_s, script}, {}, {}};
        const auto error = watched ? launcher.StartWatched(launch, [](int) {})
                                   : launcher.StartDetached(launch);
        ASSERT_EQ(error, std::nullopt);

        QDeadlineTimer deadline(10000);
        while (!QFile::exists(out) && !deadline.hasExpired())
            QThread::msleep(10);
        QStringList fds =
            QString::fromLatin1(dir.read(u"fds"_s)).split(u'\n', Qt::SkipEmptyParts);
        std::sort(fds.begin(), fds.end());
        EXPECT_EQ(fds, (QStringList{u"0"_s, u"1"_s, u"2"_s})) << watched;
    }
    for (int fd : {tcp, pair[0], pair[1], pipeFds[0], pipeFds[1], high})
        ::close(fd);
}

// Watched, a program tells how it ended: its status, or 128 + the signal
// that ended it. One that could not start says so at once and never ends.
TEST(ProcessLauncher, AWatchedProgramTellsHowItEnded) {
    const struct {
        const char16_t* script;
        int status;
    } cases[] = {{u"exit 0", 0}, {u"exit 3", 3}, {u"kill -TERM $$", 128 + SIGTERM}};
    SystemProcessLauncher launcher;
    bool missingEnded = false;
    EXPECT_EQ(launcher.StartWatched({u"/nonexistent/program"_s, {}, {}, {}},
                                    [&](int) { missingEnded = true; }),
              QString::fromLocal8Bit(std::strerror(ENOENT)));
    std::vector<std::optional<int>> ended(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_EQ(launcher.StartWatched(
                      {u"/bin/sh"_s, {u"-c"_s, QString::fromUtf16(cases[i].script)}, {}, {}},
                      [&ended, i](int status) { ended[i] = status; }),
                  std::nullopt);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return std::all_of(ended.begin(), ended.end(), [](auto& e) { return e.has_value(); });
    }));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ended[i], cases[i].status) << QString::fromUtf16(cases[i].script).toStdString();
    EXPECT_FALSE(missingEnded);
}
