#include "effects/host/EffectMenu.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"

#include "support/TestHelpers.h"
#include "support/TreeNoticeThreads.h"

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

// A load-save thread that loads a chain from a tree of its own, keeps that tree
// until told, then lets go of it, as a run does when it ends.
struct HoldingLoadThread : juce::Thread
{
    HoldingLoadThread (EffectsHost& h, juce::ValueTree s) : juce::Thread ("load-save"), host (h), state (s) {}

    void run() override
    {
        host.loadState (state);
        loaded.signal();
        letGo.wait (10000);
        state = {};
    }

    EffectsHost& host;
    juce::ValueTree state;
    juce::WaitableEvent loaded, letGo;
};

// The slots keep the trees they load (the chosen effect takes its state from
// them later, on the message thread, which also listens to them). The loading
// thread's tree goes when its run ends, on that thread: a slot's tree must be
// no part of it, or that thread would reach the slot's tree and its listeners.
TEST (EffectsHostLoad, ASlotsTreeIsNoPartOfTheLoadingThreadsTree)
{
    std::unique_ptr<EffectsHost> source, target;
    juce::ValueTree saved ("player");

    runOnMessageThread ([&]
    {
        source = std::make_unique<EffectsHost>();
        target = std::make_unique<EffectsHost>();
        const auto list = source->sharedData->getEffectPluginList();

        for (int i = 0; i < list.size(); ++i)
            if (list[i].name == "Gain")
                EffectMenu::handleResult (PluginReferencer::firstMenuItemId + i, source->getSlot (1).get());
    });
    drainMessageQueue();
    runOnMessageThread ([&] { source->saveState (saved); });

    HoldingLoadThread loader (*target, saved.createCopy());
    loader.startThread();
    ASSERT_TRUE (loader.loaded.wait (10000));

    std::unique_ptr<TreeNoticeThreads> slotTree;
    runOnMessageThread ([&]
    {
        ASSERT_TRUE (target->getEffect (1)->nodeTree.isValid());
        EXPECT_FALSE (target->getEffect (1)->nodeTree.getParent().isValid());
        slotTree = std::make_unique<TreeNoticeThreads> (target->getEffect (1)->nodeTree);
    });

    loader.letGo.signal();
    ASSERT_TRUE (loader.waitForThreadToExit (10000));
    drainMessageQueue();

    ASSERT_NE (slotTree, nullptr);
    EXPECT_EQ (slotTree->elsewhere(), 0);

    runOnMessageThread ([&]
    {
        slotTree.reset();
        source.reset();
        target.reset();
    });
    drainMessageQueue();
}
} // namespace
