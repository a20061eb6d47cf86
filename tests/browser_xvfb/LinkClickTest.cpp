// The web view on a real X server: a click on a page link reaches the
// program as a request of the user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>

#include <unistd.h>
#include <cstdlib>
#include <cstring>

#include "browser/uzelkYpLikeView.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(YpLikeViewOnX, AClickOnALinkIsAUserRequest) {
    if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
    TestTempDir dir;
    TzelkYpLikeView view(dir.path());
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bool loaded = false;
    view.OnDocumentComplete = [&loaded](bool) { loaded = true; };
    QList<std::pair<QUrl, bool>> requests;
    view.Page().OnNewWindow = [&](const QUrl& url, bool user) { requests.append({url, user}); };
    view.LoadFromStream(
        u"<a href=\"zelk://sort/?Listener\" target=\"_blank\" "
        "style=\"position:absolute;left:0;top:0;width:640px;height:480px\">sort</a>"_s);
    ASSERT_TRUE(ProcessEventsUntil([&] { return loaded; }, 30000));
    QTest::qWait(300);
    QWidget* input = view.focusProxy() ? view.focusProxy() : &view;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !requests.isEmpty(); }, 10000));
    EXPECT_EQ(requests.first().first, QUrl(u"zelk://sort/?Listener"_s));
    EXPECT_TRUE(requests.first().second);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Without an X server the test skips itself.
    if (!std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterYpLikeSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
