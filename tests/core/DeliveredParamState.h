// A parameter's state tree belongs to the message thread: changes made on other
// threads reach it at the notifier's next tick.
#pragma once

#include "core/MidiParam.h"
#include "core/ParameterNotifier.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

// Lets every parameter change made so far reach its listeners: the notifier sends
// them on its tick, and what the tick posted is handled here too.
inline void deliverParameterNotices()
{
    EXPECT_TRUE (testing_support::waitFor ([] { return ! ParameterNotifier::isPending(); }));
    testing_support::drainMessageQueue();
}

// A copy of paramState once every change made so far has reached it.
inline juce::ValueTree deliveredParamState (MidiParam& p)
{
    EXPECT_TRUE (testing_support::waitFor ([] { return ! ParameterNotifier::isPending(); }));
    juce::ValueTree copy;
    testing_support::runOnMessageThread ([&] { copy = p.paramState.createCopy(); });
    return copy;
}
