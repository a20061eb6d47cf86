// Test entry of the main window on the X server the runner gives
// (scripts/test.sh starts Xvfb and openbox); without one the tests skip.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include <unistd.h>

#include "browser/uzelkYpLikeView.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web view's tab: Chromium refuses its sandbox as root.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterYpLikeSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
