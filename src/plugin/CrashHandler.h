// Writes the crashing thread's stack to a crash log when the process receives
// SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, then hands the signal on to the
// handler that was there before, so the host's own crash handling and the
// default action still happen.
//
// Log format: one line per resolved frame, "N: module: symbol + 0xoffset",
// innermost first, N counting all captured frames, CR LF between lines and none
// after the last. Each crash replaces the previous log.
#pragma once

#include <juce_core/juce_core.h>

// Installs the handlers, keeping the ones they replace. The log's path is fixed
// here. Installing again while installed only updates the path.
void installCrashHandler (const juce::File& logFile);

// Puts the replaced handlers back, except for a signal whose handler someone
// else has set since.
void removeCrashHandler();
