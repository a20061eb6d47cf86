#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/FakeDesktopOpener.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/QtPrinters.h"

#include <optional>

#include "platform/ProcessLauncher.h"
#include "platform/UrlOpener.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps what it was asked to start, and how to tell it ended.
class WatchingLauncher : public ProcessLauncher {
public:
    std::optional<QString> StartDetached(const ProcessLaunch& launch) override {
        return StartWatched(launch, {});
    }
    std::optional<QString> StartWatched(const ProcessLaunch& launch, ProcessEnded ended) override {
        launches.push_back(launch);
        this->ended = std::move(ended);
        return failure;
    }
    std::vector<ProcessLaunch> launches;
    ProcessEnded ended;
    std::optional<QString> failure;
};

}  // namespace

// The desktop's opener may start and then find nothing to open the URL
// with: a failure status is told with the URL and what xdg-open means by
// it; a success tells nothing, and neither does an opener that ends after
// this object is gone.
TEST(DesktopUrlOpener, HowTheOpenerEndedIsToldWithTheUrl) {
    const QString url = u"peercast://pls/0123456789ABCDEF0123456789ABCDEF"_s;
    const struct {
        int status;
        const char16_t* reason;
    } cases[] = {
        {0, nullptr},
        {3, u"xdg-open ended with status 3: no program to open it was found"},
        {4, u"xdg-open ended with status 4: the program that opens it failed"},
        {9, u"xdg-open ended with status 9"},
        {128 + 15, u"xdg-open was ended by signal 15"},
    };
    WatchingLauncher launcher;
    for (const auto& c : cases) {
        DesktopUrlOpener opener(&launcher);
        QStringList told;
        opener.OnFailed = [&](const QString& u, const QString& reason) { told << u + u'|' + reason; };
        ASSERT_EQ(opener.OpenUrl(url), std::nullopt);
        ASSERT_TRUE(launcher.ended);
        EXPECT_EQ(launcher.launches.back(), (ProcessLaunch{u"xdg-open"_s, {url}, {}, {}}));
        launcher.ended(c.status);
        EXPECT_EQ(told, c.reason ? QStringList{url + u'|' + QString::fromUtf16(c.reason)}
                                 : QStringList{})
            << c.status;
    }
    const ProcessEnded late = launcher.ended;
    late(4);  // its opener is gone

    // One that cannot start at all says so at once.
    launcher.failure = u"No such file or directory"_s;
    DesktopUrlOpener opener(&launcher);
    EXPECT_EQ(opener.OpenUrl(url), u"xdg-open: No such file or directory"_s);
}

// An opener that a signal ends once it has run a while ran the program that
// opened the URL in its place (xdg-open runs a browser it starts in the
// foreground), closed at the session's end: no failed open. A signal soon
// after the start, or a failure status at any time, is one.
TEST(DesktopUrlOpener, ASignalLongAfterTheStartIsNoFailedOpen) {
    const QString url = u"http://127.0.0.1/page"_s;
    const qint64 ran = DesktopUrlOpener::kOpenerRanMs;
    const struct {
        qint64 afterMs;
        int status;
        bool told;
    } cases[] = {
        {0, 128 + 15, true},          {ran - 1, 128 + 1, true}, {ran, 128 + 15, false},
        {10 * ran, 128 + 1, false},   {10 * ran, 128 + 9, false}, {10 * ran, 4, true},
    };
    WatchingLauncher launcher;
    qint64 now = 1000;
    for (const auto& c : cases) {
        DesktopUrlOpener opener(&launcher, [&] { return now; });
        bool told = false;
        opener.OnFailed = [&](const QString&, const QString&) { told = true; };
        ASSERT_EQ(opener.OpenUrl(url), std::nullopt);
        now += c.afterMs;
        launcher.ended(c.status);
        EXPECT_EQ(told, c.told) << c.status << " after " << c.afterMs << " ms";
    }
}

// The real thing: xdg-open as the desktop has it, ending with a failure.
TEST(DesktopUrlOpener, ARealOpenersFailureStatusArrivesByTheEventLoop) {
    const FakeDesktopOpener desktop(true, 4);
    DesktopUrlOpener opener;
    std::optional<QString> failed;
    opener.OnFailed = [&](const QString& u, const QString&) { failed = u; };
    ASSERT_EQ(opener.OpenUrl(u"http://127.0.0.1/page"_s), std::nullopt);
    ASSERT_TRUE(desktop.Wait());
    ASSERT_TRUE(ProcessEventsUntil([&] { return failed.has_value(); }));
    EXPECT_EQ(*failed, u"http://127.0.0.1/page"_s);
}

// Whatever a caller lets through: what xdg-open would read as an option,
// and a relative reference (a file of whatever folder it runs in), never
// reach it.
TEST(DesktopUrlOpener, RefusesAnOptionAndARelativeReference) {
    FakeProcessLauncher launcher;
    DesktopUrlOpener opener(&launcher);
    for (const char16_t* url :
         {u"--help", u"-x", u"-http://host/", u"page.html", u"//host/x", u"/etc/passwd", u""})
        EXPECT_NE(opener.OpenUrl(QString::fromUtf16(url)), std::nullopt)
            << QString::fromUtf16(url).toStdString();
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_EQ(opener.OpenUrl(u"file:///tmp/a%20b"_s), std::nullopt);
    EXPECT_EQ(opener.OpenUrl(u"http://host/-x"_s), std::nullopt);
    ASSERT_EQ(launcher.launches.size(), 2u);
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{u"/tmp/a b"_s});
}
