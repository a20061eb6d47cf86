// Test entry: a QCoreApplication exists for every test, so code that posts
// to the main thread or uses Qt's file and text classes works as in the programs.
#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
