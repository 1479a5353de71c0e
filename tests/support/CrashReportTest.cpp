// A test process that dies says how in its own output, also with the plug-in's
// crash log installed in front of the report.
#include "plugin/SharedDataFixture.h"
#include "support/CrashReport.h"

#include <csignal>
#include <cstdlib>
#include <thread>

// Exported, so the stack names it. The statement after raise keeps it on the stack.
[[gnu::noinline, gnu::visibility ("default")]] void crashReportCrashingFunction (int signal)
{
    std::raise (signal);
    static volatile int afterwards = 0;
    afterwards = afterwards + 1;
}

namespace
{
struct CrashCase
{
    int signal;
    const char* reported;
    bool withCrashLog;
};

TEST_F (SharedDataTest, ACrashPrintsTheSignalAndTheStack)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const CrashCase cases[] = { { SIGSEGV, "SIGSEGV", false },
                                { SIGSEGV, "SIGSEGV", true },
                                { SIGABRT, "SIGABRT", true },
                                { SIGFPE, "SIGFPE", false },
                                { SIGPIPE, "SIGPIPE", false } };

    for (const auto& c : cases)
    {
        // The test's name is left out in a death test's child, whose test events go nowhere.
        const auto expected = juce::String ("Test process crashed: ") + c.reported
                              + " \\([a-z ]+\\) on thread \"[^\"]*\"[^\n]*\\. Stack:(.|\n)*crashReportCrashingFunction";

        EXPECT_EXIT ({
                         std::shared_ptr<MySharedData> shared;

                         if (c.withCrashLog)
                             shared = MySharedData::getInstance();

                         // The first case shows the other threads' stacks; one gdb run is enough.
                         if (&c != &cases[0])
                             testing_support::leaveOutOtherStacksOnCrash();

                         crashReportCrashingFunction (c.signal);
                     },
                     ::testing::KilledBySignal (c.signal), expected.toRawUTF8())
            << c.reported << (c.withCrashLog ? " behind the crash log" : "");
    }
}

TEST (CrashReport, AnExitDuringATestNamesTheTest)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (std::exit (3), ::testing::ExitedWithCode (3),
                 "exited while CrashReport\\.AnExitDuringATestNamesTheTest was running");
}

// A hung test shows where each thread waits before ctest's time-out kills it.
TEST (CrashReport, AHungTestPrintsEveryThreadsStack)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    ::setenv ("KETTLERUN_TEST_HANG_REPORT_SECONDS", "1", 1);

    EXPECT_EXIT ({
                     // Hangs until the report is out, however long a busy machine takes to write it.
                     for (int i = 0; i < 6000 && ! testing_support::hangReportWritten(); ++i)
                         std::this_thread::sleep_for (std::chrono::milliseconds (10));

                     std::_Exit (0);
                 },
                 ::testing::ExitedWithCode (0),
                 "CrashReport\\.AHungTestPrintsEveryThreadsStack still running after 1 s\\. Stacks of all threads:"
                 "(.|\n)*(AHungTestPrintsEveryThreadsStack|gdb is not installed)");

    ::unsetenv ("KETTLERUN_TEST_HANG_REPORT_SECONDS");
}
} // namespace
