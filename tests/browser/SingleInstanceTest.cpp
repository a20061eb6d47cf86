#include <gtest/gtest.h>

#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

#include "browser/SingleInstance.h"

TEST(SingleInstance, ALaterStartAsksTheFirstForward) {
    TestTempDir dir;
    TzelkSingleInstance first(dir.path());
    ASSERT_TRUE(first.Acquire());
    int activations = 0;
    first.OnActivate = [&] { ++activations; };

    TzelkSingleInstance second(dir.path());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(ProcessEventsUntil([&] { return activations == 1; }));

    // Another program folder is another browser.
    TestTempDir other;
    TzelkSingleInstance elsewhere(other.path());
    EXPECT_TRUE(elsewhere.Acquire());
    EXPECT_NE(elsewhere.ServerName(), first.ServerName());
}
