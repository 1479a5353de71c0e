/*
 * Exercises live mode on a StateProcessor: how it recolours the "Enabled" parameter and changes
 * its button mode, and how host gestures then drive that parameter. Live mode is entered through
 * setLive or through the live parameter itself. Gesture starts and ends go in through
 * parameterGestureChanged, which keeps a list of the parameters being held; while live, "Enabled"
 * is on as long as that list is not empty. The last test calls it from two threads at once and
 * then looks for a gesture left behind.
 */
#include "core/StateProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

using Owned = MessageThreadOwned<StateProcessor>;

// Both colours are ARGB with full alpha, to match what getARGB returns.
constexpr juce::uint32 liveColour = 0xffadd8e6;
constexpr juce::uint32 notLiveColour = 0xffffd700;
} // namespace

TEST (InternalPluginLive, SetLiveColoursEnabledAndMakesItMomentary)
{
    Owned proc;

    runOnMessageThread ([&] { proc->setLive (true); });
    EXPECT_EQ (proc->liveParam.getPlainValue(), 1.0f);
    EXPECT_EQ (proc->enabledParam.getValueObject()->getColour().getARGB(), liveColour);
    // Button mode 2 goes with live and 1 with not live; the checks after setLive (false) expect
    // the way back.
    EXPECT_EQ (proc->enabledParam.buttonMode.load(), 2);

    runOnMessageThread ([&] { proc->setLive (false); });
    EXPECT_EQ (proc->liveParam.getPlainValue(), 0.0f);
    EXPECT_EQ (proc->enabledParam.getValueObject()->getColour().getARGB(), notLiveColour);
    EXPECT_EQ (proc->enabledParam.buttonMode.load(), 1);
}

TEST (InternalPluginLive, LeavingLiveTurnsEnabledBackOnButOnlyFromLive)
{
    // "Enabled" is set to 0 before live mode is left in both rows. Coming from live, setLive
    // (false) raises it to 1; when live was already off, the same call must leave the 0 alone.
    struct Case
    {
        const char* name;
        bool liveBefore;
        float enabledAfter;
    };

    const Case cases[] = { { "from live", true, 1.0f }, { "while not live", false, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Owned proc;
        // All three steps share one lambda, so no other message can run between them and touch
        // "Enabled".
        runOnMessageThread ([&]
                            {
                                proc->setLive (c.liveBefore);
                                proc->enabledParam.setPlainValue (0.0f);
                                proc->setLive (false);
                            });
        EXPECT_EQ (proc->enabledParam.getPlainValue(), c.enabledAfter);
    }
}

TEST (InternalPluginLive, LiveParameterChangesSwitchLiveMode)
{
    Owned proc;
    runOnMessageThread ([&] { proc->liveParam.setPlainValue (1.0f); });

    // Here only the parameter is set, not setLive, so the switch may arrive after the lambda has
    // returned; polling allows for that.
    EXPECT_TRUE (waitFor ([&] { return proc->enabledParam.buttonMode == 2; }));
    EXPECT_EQ (proc->enabledParam.getValueObject()->getColour().getARGB(), liveColour);
}

TEST (InternalPluginLive, EnabledFollowsHostGesturesOnlyWhileLive)
{
    Owned proc;
    runOnMessageThread ([&] { proc->registerParameters(); });

    // While live: on exactly while at least one gesture is in progress.
    runOnMessageThread ([&]
                        {
                            proc->setLive (true);
                            proc->enabledParam.setPlainValue (0.0f);
                        });

    const struct Step
    {
        int index;
        bool starting;
        // Parameter 0 begins twice but ends once. After that end "Enabled" is still 1 because 2 is
        // held, and it drops to 0 when 2 ends. A repeated begin must therefore not need a second
        // end.
        float enabled;
    } steps[] = { { 0, true, 1.0f }, { 2, true, 1.0f }, { 0, true, 1.0f }, { 0, false, 1.0f }, { 2, false, 0.0f } };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.index) + (s.starting ? " begins" : " ends"));
        runOnMessageThread ([&] { proc->parameterGestureChanged (s.index, s.starting); });
        EXPECT_EQ (proc->enabledParam.getPlainValue(), s.enabled);
    }

    // Had the second begin of parameter 0 been stored as its own entry, one would remain here.
    EXPECT_EQ (proc->getNumGestures(), 0);

    // Not live: only the list of gestures moves.
    runOnMessageThread ([&]
                        {
                            // Leaving live turns "Enabled" on, so it has to be zeroed after this
                            // call and not before; otherwise the final check could not tell
                            // whether the gesture had changed it.
                            proc->setLive (false);
                            proc->enabledParam.setPlainValue (0.0f);
                            proc->parameterGestureChanged (1, true);
                        });

    EXPECT_TRUE (proc->isInGesture (1));
    EXPECT_EQ (proc->getNumGestures(), 1);
    EXPECT_EQ (proc->enabledParam.getPlainValue(), 0.0f);
}

// A MIDI-learned control begins and ends its gestures inside the block, on the
// audio thread, while the user may hold another parameter in a view.
TEST (InternalPluginLive, GesturesOfTheAudioThreadAndOfTheViewsMeetWithoutAllocatingOrLosingOne)
{
    Owned proc;
    runOnMessageThread ([&]
                        {
                            proc->registerParameters();
                            proc->setLive (true);
                            proc->enabledParam.setPlainValue (0.0f);
                        });

    // The first gesture ever, off the message thread (this test's thread).
    {
        // The counter's scope holds only the two gesture calls, so the setup above is not counted.
        // A failure prints the stack of the first allocation.
        ScopedAllocationCounter counter;
        proc->parameterGestureChanged (0, true);
        proc->parameterGestureChanged (0, false);
        EXPECT_EQ (counter.allocations(), 0u) << counter.firstAllocationStack();
    }

    EXPECT_EQ (proc->enabledParam.getPlainValue(), 0.0f);

    // Both threads at once, each on parameters of its own; every gesture ends.
    std::atomic<bool> running { true };
    // This thread touches parameter 0 only, and the message thread 1 and 2 only, so neither can
    // end a gesture that the other began.
    std::thread audio ([&]
                       {
                           while (running.load())
                           {
                               proc->parameterGestureChanged (0, true);
                               proc->parameterGestureChanged (0, false);
                           }
                       });

    for (int i = 0; i < 2000; ++i)
        runOnMessageThread ([&]
                            {
                                // The two gestures overlap: 1 ends while 2 is still held, so
                                // entries are removed in the order they were added, with parameter
                                // 0 coming and going in between.
                                proc->parameterGestureChanged (1, true);
                                proc->parameterGestureChanged (2, true);
                                proc->parameterGestureChanged (1, false);
                                proc->parameterGestureChanged (2, false);
                            });

    // The flag must fall before the join, or the loop would never finish. It is read only between
    // pairs, so the thread's last gesture on parameter 0 has ended by the time join returns.
    running = false;
    audio.join();

    // None was lost: with nothing held, the next gesture's end leaves "Enabled" off.
    runOnMessageThread ([&]
                        {
                            // One more pair, with no other thread running, makes the processor
                            // settle "Enabled" again. A begin left over from the loops would keep
                            // the list filled and "Enabled" at 1.
                            proc->parameterGestureChanged (1, true);
                            proc->parameterGestureChanged (1, false);
                        });
    EXPECT_EQ (proc->enabledParam.getPlainValue(), 0.0f);
}
