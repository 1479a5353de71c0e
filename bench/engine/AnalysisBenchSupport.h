// What the engine benchmarks share.
#pragma once

#include "engine/KettlerunProc.h"

// Returns once the analysis thread has rebuilt the frames it was asked to.
inline void waitForRebuild (KettlerunProc& proc)
{
    while (proc.analysisThread.rebuildRequested.load())
        juce::Thread::sleep (1);
}
