#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace testing_support;

// A launched thread deletes itself when its function returns. With a function that
// returns at once (a web client handed to a thread only to be deleted there) it could
// go, its start lock with it, while the launching thread still held that lock; a
// sanitizer build reports the unlock of the freed lock.
TEST (ThreadLaunch, ThreadsThatEndAtOnceAllRunAndOutliveTheirStart)
{
    constexpr int launches = 300;
    std::atomic<int> ran { 0 };

    for (int i = 0; i < launches; ++i)
        ASSERT_TRUE (juce::Thread::launch ([&ran] { ran.fetch_add (1); }));

    EXPECT_TRUE (waitFor ([&ran] { return ran.load() == launches; }, 30000));
}
