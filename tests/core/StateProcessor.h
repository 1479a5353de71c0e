// A test processor with the state hooks filled in: it records what its
// load-save runs hand to the session and extra hooks, and can hold a run
// inside its extra-state hook until released or told to stop.
#pragma once

#include "core/TestProcessor.h"

#include <atomic>
#include <memory>

namespace testing_support
{
class StateProcessor : public TestProcessor
{
public:
    explicit StateProcessor (const juce::String& nameToUse = "State Processor")
        : TestProcessor (nameToUse)
    {
        alpha = addTestParameter ("Alpha", 0.0f, 10.0f);
        beta = addTestParameter ("Beta", 0.0f, 10.0f);
        beta->saveMode = 1;
        gamma = addTestParameter ("Gamma", 0.0f, 10.0f);
        gamma->saveMode = 2;
    }

    // A run still inside one of our hooks ends before our members go.
    ~StateProcessor() override { stopLoadSaveThread(); }

    void saveSessionState (juce::ValueTree& session) override { session.setProperty ("recMidi", sessionMark, nullptr); }

    void loadSessionState (juce::ValueTree session) override
    {
        loadedSession = session.createCopy();
        ++sessionLoads;
    }

    void saveExtraState (juce::ValueTree& tree) override { tree.appendChild (juce::ValueTree ("Extra"), nullptr); }

    void loadExtraState (juce::ValueTree) override
    {
        extraThread = juce::Thread::getCurrentThread();
        runsHeld += holdRuns ? 1 : 0;

        while (holdRuns && ! release->load() && (ignoreStop || ! juce::Thread::currentThreadShouldExit()))
            juce::Thread::sleep (1);

        ++extraLoads;
        runEnded->store (true);
    }

    // Waits until a run has passed the extra hook since count, and the thread is idle.
    bool waitForRun (int count, int timeoutMs = 5000)
    {
        return waitFor ([this, count] { return extraLoads.load() > count && ! InternalPlugin::isBusy(); }, timeoutMs);
    }

    MidiParam *alpha, *beta, *gamma;
    int sessionMark = 7;
    juce::ValueTree loadedSession;
    std::atomic<int> sessionLoads { 0 }, extraLoads { 0 }, runsHeld { 0 };
    std::atomic<bool> holdRuns { false }, ignoreStop { false };
    // Shared, so a test can release or watch a run past the processor's life.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> runEnded = std::make_shared<std::atomic<bool>> (false);
    std::atomic<juce::Thread*> extraThread { nullptr };
};
} // namespace testing_support
