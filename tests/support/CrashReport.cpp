#include "support/CrashReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <iterator>
#include <mutex>
#include <climits>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
                                        { SIGABRT, "SIGABRT (abort)" },
                                        // Raised on the thread that wrote: its stack names the writer.
                                        { SIGPIPE, "SIGPIPE (write to a closed pipe or socket)" } };

constexpr int maxFrames = 128;
constexpr size_t testNameCapacity = 512;
constexpr size_t altStackSize = 64 * 1024; // a stack overflow still gets its report

// gdb gets this long; it holds the process stopped while attached, so the
// bound is kept by a process outside it (timeout), with the handler's own wait
// as a looser backstop where timeout is missing.
constexpr int stacksTimeLimitSeconds = 60;
constexpr int stacksBackstopMs = (stacksTimeLimitSeconds + 30) * 1000;

// Everything the handler reads is prepared beforehand: the heap may be broken.
void* frames[maxFrames];
char currentTest[testNameCapacity] = {};
char altStack[altStackSize];
char gdbPath[PATH_MAX] = {};
char pidText[24] = {};
// gdb runs under a shell that bounds it with timeout and then continues this
// process: a gdb ended halfway through its attach may leave the SIGSTOP it
// sent pending on a thread, which would stop the process with nobody to wake
// it. $0 is gdb, $1 the process id.
char shellPath[] = "/bin/sh", shellCommand[] = "-c";
char gdbScript[256] = {};
char* gdbArguments[] = { shellPath, shellCommand, gdbScript, gdbPath, pidText, nullptr };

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

void findGdb()
{
    const char* path = std::getenv ("PATH");

    for (const char* folder = path; folder != nullptr && *folder != 0;)
    {
        const char* end = std::strchr (folder, ':');
        const auto length = end != nullptr ? (size_t) (end - folder) : std::strlen (folder);

        if (length > 0 && length + 5 < sizeof (gdbPath))
        {
            std::memcpy (gdbPath, folder, length);
            std::memcpy (gdbPath + length, "/gdb", 5);

            if (::access (gdbPath, X_OK) == 0)
                return;
        }

        folder = end != nullptr ? end + 1 : nullptr;
    }

    gdbPath[0] = 0;
}

void prepareGdbScript()
{
    std::snprintf (gdbScript, sizeof (gdbScript),
                   "if command -v timeout >/dev/null; then run='timeout -k 5 %d'; else run=; fi; "
                   "$run \"$0\" -nx -batch -p \"$1\" -ex 'thread apply all bt'; kill -CONT \"$1\"",
                   stacksTimeLimitSeconds);
}

// Every thread's stack, printed by gdb attached to this process. Safe in a
// signal handler: only system calls and prepared storage.
void printAllStacks()
{
    if (gdbPath[0] == 0)
    {
        writeText ("(gdb is not installed: no stacks of the other threads)\n");
        return;
    }

    // The process id, written without the library: a forked death test has its own.
    char digits[sizeof (pidText)];
    int count = 0;

    for (auto pid = (unsigned long) ::getpid(); count == 0 || pid != 0; pid /= 10)
        digits[count++] = (char) ('0' + pid % 10);

    for (int i = 0; i < count; ++i)
        pidText[i] = digits[count - 1 - i];

    pidText[count] = 0;

    // Lets a child attach where the kernel restricts ptrace to ancestors.
    ::prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

    const pid_t child = ::fork();

    if (child == 0)
    {
        // The handler's mask would pass to gdb through exec; under ThreadSanitizer
        // it blocks every signal, and gdb blocked from SIGCHLD may wait for ever
        // for a stop it has already caused.
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        ::dup2 (STDERR_FILENO, STDOUT_FILENO);
        ::execve (shellPath, gdbArguments, environ);
        ::_exit (127);
    }

    if (child < 0)
        return;

    // Counts only the time this thread runs, which stops while gdb is attached.
    for (int waited = 0; ::waitpid (child, nullptr, WNOHANG) == 0; waited += 10)
    {
        if (waited >= stacksBackstopMs)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
            return;
        }

        const timespec tenMs { 0, 10 * 1000 * 1000 };
        ::nanosleep (&tenMs, nullptr);
    }
}

const char* nameOf (int signal)
{
    for (const auto& s : fatalSignals)
        if (s.signal == signal)
            return s.name;

    return "a fatal signal";
}

bool stacksOfAllThreadsOnCrash = true;

void handleFatalSignal (int signal)
{
    writeCrashReport (signal);

    if (stacksOfAllThreadsOnCrash)
    {
        writeText ("\n*** Stacks of all threads:\n");
        printAllStacks();
    }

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

// The watchdog asks the framework only while this is clear, under the lock:
// the framework's own objects go once the process exits.
std::mutex watchdogLock;
bool processExiting = false;

// Not a signal handler: the framework may be asked. A death test's child runs
// its test without telling the listeners.
void reportExitDuringATest()
{
    {
        const std::lock_guard<std::mutex> lock (watchdogLock);
        processExiting = true;
    }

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
// ctest ends a test that outlives its time-out without a word; shortly before,
// the watchdog prints every thread's stack through gdb, where it is installed.
constexpr int defaultHangReportSeconds = 570; // ctest's time-out per test is 600 s
std::atomic<bool> hangReported { false };


// Looks at the running test a few times a second; a death test's child runs
// its test without telling the listeners, so this asks the framework.
void watchForHangs (int limitSeconds)
{
    using Clock = std::chrono::steady_clock;
    const testing::TestInfo* watched = nullptr;
    auto since = Clock::now();
    bool reported = false;

    for (;;)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        std::string message;

        {
            const std::lock_guard<std::mutex> lock (watchdogLock);

            if (processExiting)
                return;

            const auto* running = testing::UnitTest::GetInstance()->current_test_info();

            if (running != watched)
            {
                watched = running;
                since = Clock::now();
                reported = false;
                continue;
            }

            if (running == nullptr || reported || Clock::now() - since < std::chrono::seconds (limitSeconds))
                continue;

            reported = true;
            message = "\n*** " + std::string (running->test_suite_name()) + "." + running->name()
                      + " still running after " + std::to_string (limitSeconds) + " s. Stacks of all threads:\n";
        }

        writeText (message.c_str());
        printAllStacks();
        hangReported = true;
    }
}
} // namespace

void leaveOutOtherStacksOnCrash()
{
    stacksOfAllThreadsOnCrash = false;
}

bool hangReportWritten()
{
    return hangReported.load();
}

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
    findGdb();
    prepareGdbScript();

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

    int limit = defaultHangReportSeconds;

    if (const char* setting = std::getenv ("KETTLERUN_TEST_HANG_REPORT_SECONDS"))
        limit = std::max (1, std::atoi (setting));

    std::thread (watchForHangs, limit).detach();
}
} // namespace testing_support
