/*
 * Stops threads by signal, wake-up and join, and creates JUCE's thread record early.
 */
#include "core/ThreadStops.h"

void ThreadStops::stopAndJoin (juce::Thread& thread, int firstWaitMs)
{
    thread.signalThreadShouldExit();
    thread.notify();

    // A negative timeout would wait forever without logging; zero would spin.
    const auto stepMs = juce::jmax (1, firstWaitMs);

    while (! thread.waitForThreadToExit (stepMs))
        juce::Logger::writeToLog ("\"" + thread.getThreadName() + "\" has not stopped yet");
}

void ThreadStops::makeThreadRecordFirst()
{
    juce::ignoreUnused (juce::Thread::getCurrentThread());
}
