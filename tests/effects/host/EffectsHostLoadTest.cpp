#include "effects/host/EffectMenu.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

struct EffectsHostLoadThread : juce::Thread
{
    EffectsHostLoadThread (EffectsHost& h, juce::ValueTree s, bool stopFirst)
        : juce::Thread ("load-save"), host (h), state (s), stopBeforeLoading (stopFirst) {}

    void run() override
    {
        if (stopBeforeLoading)
            signalThreadShouldExit();

        host.loadState (state);
    }

    EffectsHost& host;
    juce::ValueTree state;
    const bool stopBeforeLoading;
};

TEST (EffectsHostLoad, AChainLoadedFromALoadSaveThreadRunsOnTheMessageThread)
{
    std::unique_ptr<EffectsHost> source, target;
    juce::ValueTree saved ("player");

    runOnMessageThread ([&]
    {
        source = std::make_unique<EffectsHost>();
        target = std::make_unique<EffectsHost>();
        auto slot = source->getSlot (5);
        const auto list = source->sharedData->getEffectPluginList();

        for (int i = 0; i < list.size(); ++i)
            if (list[i].name == "Gain")
                EffectMenu::handleResult (PluginReferencer::firstMenuItemId + i, source->getSlot (2).get());
    });
    drainMessageQueue();

    runOnMessageThread ([&]
    {
        ASSERT_TRUE (source->getEffect (2)->hostsProcessor());
        source->saveState (saved);
    });

    // Told to stop before it begins, the thread leaves the chain as it was.
    {
        EffectsHostLoadThread stopped (*target, saved, true);
        stopped.startThread();
        ASSERT_TRUE (stopped.waitForThreadToExit (10000));
    }

    drainMessageQueue();
    EXPECT_EQ (target->getNumSlots(), 1);

    {
        EffectsHostLoadThread loader (*target, saved, false);
        loader.startThread();
        // The message thread keeps running its loop meanwhile; the load waits for it.
        for (int i = 0; i < 200 && loader.isThreadRunning(); ++i)
            drainMessageQueue();

        ASSERT_TRUE (loader.waitForThreadToExit (10000));
    }

    drainMessageQueue();
    drainMessageQueue();
    EXPECT_EQ (target->getNumSlots(), 6);
    ASSERT_TRUE (target->getEffect (2)->hostsProcessor());
    EXPECT_EQ (target->getEffect (2)->getProcessor()->getName(), "Gain");

    runOnMessageThread ([&]
    {
        source.reset();
        target.reset();
    });
    drainMessageQueue();
}
} // namespace
