// Widget tests need a QApplication (offscreen unless the runner gives a display).
#include <gtest/gtest.h>
#include <QApplication>
#include <QLocale>

#include <unistd.h>

#include "browser/uzelkYpLikeView.h"

int main(int argc, char** argv) {
    // Offscreen unless a runner chose a platform (test discovery sets none).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses its sandbox as root.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // On a loaded machine Chromium's GPU process may get no command buffer
    // for long, and the page then draws no frame, nor tells its scroll
    // place: the tests draw with Chromium's software path.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterYpLikeSchemes();
    QApplication app(argc, argv);
    // Text sorts follow the locale; the tests fix one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
