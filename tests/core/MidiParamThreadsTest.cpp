// A parameter used by the host (or the audio thread) while a state load runs on
// another thread. Build these with ThreadSanitizer too: besides the checks below
// it reports any unsynchronised access.
#include "core/DeliveredParamState.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using namespace testing_support;
using Range = juce::NormalisableRange<float>;

constexpr int rounds = 3000;

juce::ValueTree stateWith (const juce::String& identifier, float start, float end, float value)
{
    juce::ValueTree parent ("state");
    juce::ValueTree child (identifier);
    child.setProperty ("UnQ_Prop_CurrentRange_min", start, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", end, nullptr);
    child.setProperty ("value", value, nullptr);
    parent.appendChild (child, nullptr);
    return parent;
}

TEST (MidiParamThreads, ValuesSetOffTheMessageThreadReachTheStateTreeWithoutAllocating)
{
    MidiParam p ("Gain", Range (0.0f, 1.0f));

    {
        // The first value ever would add the tree's property: an allocation.
        ScopedAllocationCounter counter;
        p.setNormalisedValue (0.3f, false, 0.0);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    const auto state = deliveredParamState (p);
    EXPECT_DOUBLE_EQ ((double) state["value"], (double) p.getValue());

    // On the message thread the tree follows at once.
    runOnMessageThread ([&]
                        {
                            p.setNormalisedValue (0.7f, false, 0.0);
                            EXPECT_DOUBLE_EQ ((double) p.paramState["value"], (double) p.getValue());
                        });
}

TEST (MidiParamThreads, StateLoadsAndValueChangesOnOtherThreadsLeaveTheTreeWithTheLatestValue)
{
    MidiParam p ("Gain", Range (0.0f, 1.0f));
    const auto saved = stateWith ("Gain", 0.0f, 1.0f, 0.25f);
    std::atomic<bool> loading { true };

    std::thread loader ([&]
                        {
                            for (int i = 0; i < rounds; ++i)
                            {
                                auto copy = saved.createCopy();
                                p.loadState (copy);
                            }

                            loading = false;
                        });

    // The host's thread; the message thread meanwhile delivers both to the tree.
    for (int i = 0; loading.load() || i < 100; ++i)
        p.setValue ((float) (i % 10) / 10.0f);

    loader.join();

    // Whichever came last, the tree is the loaded one and holds the value now.
    const auto state = deliveredParamState (p);
    EXPECT_TRUE (state.hasType ("Gain"));
    EXPECT_DOUBLE_EQ ((double) state["value"], (double) p.getValue());
    EXPECT_EQ ((double) state["UnQ_Prop_CurrentRange_max"], 1.0);
}

TEST (MidiParamThreads, TheHostNeverSeesAHalfLoadedCurrentRange)
{
    // Two stored current ranges far apart: a value set from a range with one
    // bound of each would land in the gap between them.
    MidiParam p ("Gain", Range (0.0f, 1.0f));
    const auto low = stateWith ("Gain", 0.2f, 0.4f, 0.3f);
    const auto high = stateWith ("Gain", 0.6f, 0.8f, 0.7f);
    auto first = low.createCopy();
    p.loadState (first);
    std::atomic<bool> loading { true };

    std::thread loader ([&]
                        {
                            for (int i = 0; i < rounds; ++i)
                            {
                                auto copy = ((i & 1) != 0 ? high : low).createCopy();
                                p.loadState (copy);
                            }

                            loading = false;
                        });

    const auto inALoadedRange = [] (float v)
    {
        return (v >= 0.2f && v <= 0.4f) || (v >= 0.6f && v <= 0.8f);
    };

    int outside = 0, sets = 0;

    for (int i = 0; loading.load(); ++i, ++sets)
    {
        p.setValue ((i & 1) != 0 ? 0.5f : 0.05f);
        const auto v = p.getPlainValue();
        outside += inALoadedRange (v) ? 0 : 1;

        const auto current = p.copyCurrentRange();
        outside += (current.start == 0.2f && current.end == 0.4f) || (current.start == 0.6f && current.end == 0.8f) ? 0 : 1;
    }

    loader.join();
    EXPECT_EQ (outside, 0) << "of " << sets;

    juce::ValueTree again ("state");
    p.saveState (again);
    const auto end = (float) (double) again.getChildWithName ("Gain")["UnQ_Prop_CurrentRange_max"];
    EXPECT_EQ (end, 0.8f); // the last load
}

TEST (MidiParamThreads, SavesAndLoadsEndAModulationWhileTheAudioThreadRunsIt)
{
    // A modulating effect drives the parameter block by block while the state
    // code saves (a fade-out) and loads (an end at once, depth 0) on its thread.
    MidiParam p ("Depth", Range (0.0f, 1.0f));
    p.setNormalisedValue (0.4f, false, 0.0);
    const auto saved = stateWith ("Depth", 0.0f, 1.0f, 0.4f);
    std::atomic<bool> loading { true };

    std::thread loader ([&]
                        {
                            for (int i = 0; i < rounds; ++i)
                            {
                                juce::ValueTree parent ("state");
                                p.saveState (parent);
                                auto copy = saved.createCopy();
                                p.loadState (copy);
                            }

                            loading = false;
                        });

    for (int i = 0; loading.load(); ++i)
    {
        p.modulationDepth = 0.5f;
        p.setModulatedValue ((float) (i % 5) / 5.0f);
        p.advanceModulation (64);
    }

    loader.join();

    // The last load ended the modulation; the next blocks leave the stored value alone.
    auto last = saved.createCopy();
    p.loadState (last);
    EXPECT_FALSE (p.isModulated());
    EXPECT_EQ (p.modulationDepth.load(), 0.0f);

    for (int i = 0; i < 100; ++i)
        p.advanceModulation (64);

    EXPECT_FALSE (p.isModulated());
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);
}
} // namespace
