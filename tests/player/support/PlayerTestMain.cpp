// Test entry of the player: a QApplication (widgets, offscreen or on Xvfb) and
// the numeric locale the media engine requires.
#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Without an X server the tests that need one skip themselves.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((!platform || std::strcmp(platform, "xcb") == 0) && !std::getenv("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
