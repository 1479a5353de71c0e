// Deleting a player while its effect chain loads: from the message thread and
// from a host's own thread, at each stage of the load; and while the message
// thread delivers one of its clip's notices.
#include "sampler/SamplePlayerFixture.h"

#include "core/InternalPlugin.h"
#include "effects/host/EffectsHost.h"

#include <iterator>
#include <thread>

namespace
{
// The ring modulator and Driftlatch, whose state loads wait for
// jobs on the message thread (the ring modulator's members load on threads of their
// own), then effects whose loads fill members of their own.
constexpr int chainCodes[] = { 32, 36, 8, 15, 2, 34, 35, 20, 49 };
constexpr int numChainSlots = (int) std::size (chainCodes);

constexpr int deletionWaitMs = 20000;
} // namespace

class SamplePlayerChainLoad : public SamplePlayerTest
{
protected:
    // A saved player whose chain holds the three effects, each with its state.
    juce::ValueTree savedWithChain()
    {
        const auto known = shared->getEffectPluginList();

        testing_support::runOnMessageThread ([&]
                                             {
                                                 auto* host = player->getEffectsHost();

                                                 for (int i = 0; i < numChainSlots; ++i)
                                                     for (const auto& d : known)
                                                         if (d.uniqueId == chainCodes[i])
                                                             host->getSlot (i)->selectPlugin (d, true);
                                             });

        EXPECT_TRUE (testing_support::waitFor ([&] { return countLoading (*player, true) == numChainSlots; }, 20000));
        EXPECT_TRUE (testing_support::waitFor ([&] { return countLoading (*player, false) == 0; }, 20000));
        settleNotifications();

        juce::ValueTree parent ("Sampler0");
        testing_support::runOnMessageThread ([&] { player->saveStateInto (parent); });
        return parent;
    }

    // Slots hosting an effect (all), or slots whose effect is loading a state.
    static int countLoading (SamplePlayer& p, bool hosting)
    {
        int count = 0;
        testing_support::runOnMessageThread ([&]
                                             {
                                                 auto* host = p.getEffectsHost();

                                                 for (int i = 0; i < host->getNumSlots(); ++i)
                                                     if (auto* node = host->getEffect (i))
                                                         if (auto* effect = node->getInternalPlugin())
                                                             count += hosting || effect->isLoadingState() ? 1 : 0;
                                             });
        return count;
    }

    // Deletes p on a thread of the host's own, as a host tearing down a project does.
    static bool deleteOnHostThread (std::unique_ptr<SamplePlayer>& p)
    {
        auto done = std::make_shared<juce::WaitableEvent>();
        std::thread host ([&p, done]
                          {
                              p.reset();
                              done->signal();
                          });

        if (! done->wait (deletionWaitMs))
        {
            host.detach();
            return false;
        }

        host.join();
        return true;
    }
};

TEST_F (SamplePlayerChainLoad, DeletingThePlayerWhileItsChainLoadsEndsAndLeavesNothingBehind)
{
    const auto saved = savedWithChain();
    const auto chain = saved.getChild (0).getChildWithName ("samplePlayer").getChildWithName ("effectsChain");
    ASSERT_EQ ((int) chain["numOfEffects"], numChainSlots);

    enum Stage
    {
        playersOwnLoad,   // the player's run, handing its chain to the message thread
        effectsLoading,   // the chain's effects loading their own states
        effectsWaiting    // and waiting on jobs for the message thread that deletes them
    };

    for (int round = 0; round < 24; ++round)
    {
        const auto stage = (Stage) (round % 3);
        const bool fromHostThread = (round / 3) % 2 == 1;
        SCOPED_TRACE ("round " + juce::String (round) + (fromHostThread ? ", host thread" : ", message thread"));

        auto p = makePlayer (44100.0);
        p->loadStateFrom (saved.createCopy());

        if (stage != playersOwnLoad)
        {
            // Once the chain's first effect loads (a round whose load slipped past
            // every check deletes it after the load, which must end as well).
            testing_support::waitFor ([&] { return countLoading (*p, false) > 0; }, 10000);
        }

        bool deleted = false;

        if (fromHostThread)
        {
            deleted = deleteOnHostThread (p);
        }
        else
        {
            const bool returned = testing_support::runOnMessageThread ([&]
                                                                       {
                                                                           if (stage == effectsWaiting)
                                                                               juce::Thread::sleep (20); // the loads block on this thread

                                                                           p.reset();
                                                                           deleted = true;
                                                                       },
                                                                       deletionWaitMs);
            deleted = returned && deleted;
        }

        ASSERT_TRUE (deleted) << "deleting the player waits for a load that waits for the deleting thread";

        // Whatever the loads posted to the message thread finds nothing deleted.
        testing_support::drainMessageQueue();
        settleNotifications();
    }
}

class SamplePlayerDeletion : public SamplePlayerTest
{
};

// A view of the clip hears its notice before the player does (the newest listener
// is called first) and holds the message thread inside that delivery while a host
// thread deletes the player: the clip, which that delivery walks, and the player,
// which it reaches next, are still there when the view returns.
TEST_F (SamplePlayerDeletion, OnAHostThreadWaitsForTheClipsNoticeBeingDelivered)
{
    constexpr int holdMs = 2000;

    struct HoldingView : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            entered.signal();
            juce::Thread::sleep (holdMs); // the deletion has its chance meanwhile
            pathAfterHold = static_cast<AudioClip*> (source)->getPath();
            returned.signal();
        }

        juce::WaitableEvent entered, returned;
        juce::String pathAfterHold;
    } view;

    auto p = makePlayer (44100.0);
    auto* clip = p->clip.get();
    testing_support::runOnMessageThread ([&] { clip->addChangeListener (&view); });
    clip->sendChangeMessage();
    ASSERT_TRUE (view.entered.wait (10000));

    auto deleted = std::make_shared<juce::WaitableEvent>();
    std::thread host ([&p, deleted]
                      {
                          p.reset();
                          deleted->signal();
                      });

    ASSERT_TRUE (view.returned.wait (deletionWaitMs));
    ASSERT_TRUE (deleted->wait (deletionWaitMs)) << "the deletion waits for the message thread for ever";
    host.join();
    testing_support::drainMessageQueue();
}
