#include "core/StateProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

using Owned = MessageThreadOwned<StateProcessor>;

juce::MemoryBlock stateWithAlpha (float value)
{
    Owned src;
    src->alpha->setPlainValue (value);
    juce::MemoryBlock block;
    runOnMessageThread ([&] { src->getStateInformation (block); });
    return block;
}

void restore (InternalPlugin& proc, const juce::MemoryBlock& block)
{
    proc.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (PlugLoadSave, ThreadCarriesItsName)
{
    Owned proc;
    juce::String seen;
    proc->holdRuns = true;

    restore (*proc, stateWithAlpha (3.0f));
    ASSERT_TRUE (waitFor ([&] { return proc->runsHeld.load() > 0; }));
    seen = proc->extraThread.load()->getThreadName();
    proc->release->store (true);
    ASSERT_TRUE (proc->waitForRun (0));

    EXPECT_EQ (seen, "Plug Load-Save Thread");
    EXPECT_EQ (proc->loadSaveThread->getThreadName(), "Plug Load-Save Thread");
}

TEST (PlugLoadSave, BlocksAreSilentWithoutMidiWhileARunIsHeld)
{
    Owned proc;
    StaticPlayHead head;
    proc->setPlayHead (&head);
    runOnMessageThread ([&] { proc->prepareToPlay (44100.0, 128); });

    auto block = [&]
    {
        juce::AudioBuffer<float> buffer (2, 128);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                buffer.setSample (ch, i, 0.5f);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 3);
        proc->processBlock (buffer, midi);
        return std::make_pair (buffer.getMagnitude (0, 128), midi.getNumEvents());
    };

    {
        // The run waits for the lock, as it would behind another holder.
        const juce::ScopedLock held (proc->pluginLock);
        restore (*proc, stateWithAlpha (3.0f));
        ASSERT_TRUE (waitFor ([&] { return proc->isBusyOrRestoring(); }));

        const auto [level, events] = block();
        EXPECT_EQ (level, 0.0f);
        EXPECT_EQ (events, 0);
        EXPECT_EQ (proc->processCalls.load(), 0);
    }

    ASSERT_TRUE (proc->waitForRun (0));
    EXPECT_EQ (proc->alpha->getPlainValue(), 3.0f);
    EXPECT_GT (block().first, 0.0f);
}

TEST (PlugLoadSave, RestoreDuringARunStopsItAndAppliesTheNewTree)
{
    Owned proc;
    proc->holdRuns = true;

    restore (*proc, stateWithAlpha (3.0f));
    ASSERT_TRUE (waitFor ([&] { return proc->runsHeld.load() == 1; }));

    // The held run honours the stop; the new tree then gets a run of its own.
    const auto newer = stateWithAlpha (8.0f);
    proc->holdRuns = false;
    restore (*proc, newer);
    // The restore returned once the held run had ended, not on its wait's time-out.
    const bool heldRunEnded = proc->runEnded->load();

    ASSERT_TRUE (proc->waitForRun (1));
    EXPECT_TRUE (heldRunEnded);
    EXPECT_EQ (proc->alpha->getPlainValue(), 8.0f);
}

// A host reads the restored values as soon as its restore call returns, and the
// run applies the same tree later: a value the host wrote in between is newer, and
// the host would not hear of the restored one loaded over it.
TEST (PlugLoadSave, AHostWriteBeforeTheRunAppliesTheRestoredTreeStays)
{
    Owned proc;
    runOnMessageThread ([&]
                        {
                            proc->isRoot = true;
                            proc->registerParameters();
                        });
    ASSERT_TRUE (proc->alpha->isHosted());

    const auto saved = stateWithAlpha (3.0f);
    const auto hostWrites = [&] (float normalised)
    {
        std::thread host ([&] { proc->alpha->setValue (normalised); });
        host.join();
    };

    {
        // The run waits for the lock, as it would behind another holder.
        const juce::ScopedLock held (proc->pluginLock);
        restore (*proc, saved);
        EXPECT_FLOAT_EQ (proc->alpha->getPlainValue(), 3.0f) << "read at once";
        hostWrites (0.8f);
    }

    ASSERT_TRUE (proc->waitForRun (0));
    EXPECT_FLOAT_EQ (proc->alpha->getPlainValue(), 8.0f);

    // Each restore hands its tree over anew: the next one is applied whole.
    restore (*proc, saved);
    ASSERT_TRUE (proc->waitForRun (1));
    EXPECT_FLOAT_EQ (proc->alpha->getPlainValue(), 3.0f);
}

TEST (PlugLoadSave, RestoreWhoseWaitRunsOutIsAppliedWhenTheRunEnds)
{
    Owned proc;
    proc->holdRuns = true;

    // A run that ignores the stop for longer than the hand-over waits: hold the
    // lock so that the stopped run cannot even begin to end.
    std::unique_ptr<juce::ScopedLock> held;
    held = std::make_unique<juce::ScopedLock> (proc->pluginLock);
    restore (*proc, stateWithAlpha (3.0f));
    ASSERT_TRUE (waitFor ([&] { return proc->isBusy(); }));

    proc->holdRuns = false;
    std::atomic<bool> returned { false };
    std::thread host ([&]
                      {
                          restore (*proc, stateWithAlpha (8.0f));
                          returned = true;
                      });
    // The run cannot end while the lock is held, so the restore returns only once
    // its wait has run out: let go then, however long a busy machine took.
    EXPECT_TRUE (waitFor ([&] { return returned.load(); }, 60000));
    held.reset();
    host.join();

    ASSERT_TRUE (waitFor ([&] { return proc->alpha->getPlainValue() == 8.0f && ! proc->isBusy(); }));
}

TEST (PlugLoadSave, DestroyingDuringARunWaitsForItsEnd)
{
    auto proc = std::make_unique<Owned>();
    auto& p = **proc;
    // The hook ignores the stop until released: teardown must wait for it.
    p.holdRuns = true;
    p.ignoreStop = true;
    auto release = p.release;
    auto ended = p.runEnded;

    restore (p, stateWithAlpha (3.0f));
    ASSERT_TRUE (waitFor ([&] { return p.runsHeld.load() == 1; }));

    std::atomic<bool> destroyed { false };
    std::thread releaser ([&]
                          {
                              juce::Thread::sleep (200);
                              EXPECT_FALSE (destroyed.load());
                              release->store (true);
                          });

    proc.reset();
    destroyed = true;
    releaser.join();

    EXPECT_TRUE (ended->load()) << "the run was cut short";
}
