// Makes a test process that dies say so in its own output: a fatal signal
// prints its name, the test that was running, the crashing thread's stack and
// (through gdb, where installed) every thread's stack on stderr before the
// process ends by that signal; an exit while a test runs
// prints which test it cut short; a test still running shortly before ctest's
// time-out prints every thread's stack (KETTLERUN_TEST_HANG_REPORT_SECONDS sets
// how soon). ctest otherwise shows only the last line the test printed.
#pragma once

namespace testing_support
{
// Call first thing in main, before anything installs its own handlers: a
// handler installed later (the plug-in's crash log) hands the signal on to
// this one.
void reportCrashesOnStderr();

// A crash from here on reports the crashing thread's stack alone, without
// attaching gdb for the others (which takes seconds, far more on a busy machine).
void leaveOutOtherStacksOnCrash();

// Whether the hang report of a running test has been written in full.
bool hangReportWritten();

// Writes the report for signal to stderr, as the handler does. For tests.
void writeCrashReport (int signal);
} // namespace testing_support
