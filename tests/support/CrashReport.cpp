#include "support/CrashReport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <iterator>
#include <sys/prctl.h>
#include <unistd.h>

namespace testing_support
{
namespace
{
struct SignalName
{
    int signal;
    const char* name;
};

constexpr SignalName fatalSignals[] = { { SIGSEGV, "SIGSEGV (segmentation fault)" },
                                        { SIGBUS, "SIGBUS (bus error)" },
                                        { SIGFPE, "SIGFPE (arithmetic fault)" },
                                        { SIGILL, "SIGILL (illegal instruction)" },
                                        { SIGABRT, "SIGABRT (abort)" } };

constexpr int maxFrames = 128;
constexpr size_t testNameCapacity = 512;
constexpr size_t altStackSize = 64 * 1024; // a stack overflow still gets its report

// Everything the handler reads is prepared beforehand: the heap may be broken.
void* frames[maxFrames];
char currentTest[testNameCapacity] = {};
char altStack[altStackSize];

void writeText (const char* text)
{
    for (size_t length = std::strlen (text); length > 0;)
    {
        const auto n = ::write (STDERR_FILENO, text, length);

        if (n <= 0)
            return;

        text += n;
        length -= (size_t) n;
    }
}

const char* nameOf (int signal)
{
    for (const auto& s : fatalSignals)
        if (s.signal == signal)
            return s.name;

    return "a fatal signal";
}

void handleFatalSignal (int signal)
{
    writeCrashReport (signal);

    // Ends the process by the same signal, so ctest and the shell see how it died.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signal, &defaultAction, nullptr);
    ::raise (signal);
}

// Keeps the running test's name where the handlers can read it without allocating.
struct CurrentTestRecorder : testing::EmptyTestEventListener
{
    void OnTestStart (const testing::TestInfo& info) override
    {
        std::snprintf (currentTest, sizeof (currentTest), "%s.%s", info.test_suite_name(), info.name());
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        currentTest[0] = 0;
    }
};

// Not a signal handler: the framework may be asked. A death test's child runs
// its test without telling the listeners.
void reportExitDuringATest()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();

    if (info == nullptr)
        return;

    writeText ("\n*** The test process exited while ");
    writeText (info->test_suite_name());
    writeText (".");
    writeText (info->name());
    writeText (" was running. Stack of the exiting thread:\n");
    ::backtrace_symbols_fd (frames, ::backtrace (frames, maxFrames), STDERR_FILENO);
}
} // namespace

void writeCrashReport (int signal)
{
    char threadName[17] = {};
    ::prctl (PR_GET_NAME, threadName, 0, 0, 0);

    writeText ("\n*** Test process crashed: ");
    writeText (nameOf (signal));
    writeText (" on thread \"");
    writeText (threadName);
    writeText ("\"");

    if (currentTest[0] != 0)
    {
        writeText (" during ");
        writeText (currentTest);
    }

    writeText (". Stack:\n");
    ::backtrace_symbols_fd (frames, ::backtrace (frames, maxFrames), STDERR_FILENO);
}

void reportCrashesOnStderr()
{
    // The first backtrace loads the unwinder, which allocates: do it now.
    ::backtrace (frames, maxFrames);

    stack_t stack {};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof (altStack);
    ::sigaltstack (&stack, nullptr);

    for (const auto& s : fatalSignals)
    {
        struct sigaction action {};
        action.sa_handler = handleFatalSignal;
        action.sa_flags = SA_ONSTACK;
        sigemptyset (&action.sa_mask);
        ::sigaction (s.signal, &action, nullptr);
    }

    testing::UnitTest::GetInstance()->listeners().Append (new CurrentTestRecorder());
    std::atexit (reportExitDuringATest);
}
} // namespace testing_support
