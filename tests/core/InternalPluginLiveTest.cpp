#include "core/StateProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

using Owned = MessageThreadOwned<StateProcessor>;

constexpr juce::uint32 liveColour = 0xffadd8e6;
constexpr juce::uint32 notLiveColour = 0xffffd700;
} // namespace

TEST (InternalPluginLive, SetLiveColoursEnabledAndMakesItMomentary)
{
    Owned proc;

    runOnMessageThread ([&] { proc->setLive (true); });
    EXPECT_EQ (proc->liveParam.getPlainValue(), 1.0f);
    EXPECT_EQ (proc->enabledParam.getValueObject()->getColour().getARGB(), liveColour);
    EXPECT_EQ (proc->enabledParam.buttonMode.load(), 2);

    runOnMessageThread ([&] { proc->setLive (false); });
    EXPECT_EQ (proc->liveParam.getPlainValue(), 0.0f);
    EXPECT_EQ (proc->enabledParam.getValueObject()->getColour().getARGB(), notLiveColour);
    EXPECT_EQ (proc->enabledParam.buttonMode.load(), 1);
}

TEST (InternalPluginLive, LeavingLiveTurnsEnabledBackOnButOnlyFromLive)
{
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
        float enabled;
    } steps[] = { { 0, true, 1.0f }, { 2, true, 1.0f }, { 0, true, 1.0f }, { 0, false, 1.0f }, { 2, false, 0.0f } };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.index) + (s.starting ? " begins" : " ends"));
        runOnMessageThread ([&] { proc->parameterGestureChanged (s.index, s.starting); });
        EXPECT_EQ (proc->enabledParam.getPlainValue(), s.enabled);
    }

    EXPECT_TRUE (proc->gestureIndices.isEmpty());

    // Not live: only the list of gestures moves.
    runOnMessageThread ([&]
                        {
                            proc->setLive (false);
                            proc->enabledParam.setPlainValue (0.0f);
                            proc->parameterGestureChanged (1, true);
                        });

    EXPECT_EQ (proc->gestureIndices, juce::Array<int> (1));
    EXPECT_EQ (proc->enabledParam.getPlainValue(), 0.0f);
}
