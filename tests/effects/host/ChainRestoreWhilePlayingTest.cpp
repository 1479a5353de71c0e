// Player chains holding every internal effect type, played at 64-sample blocks
// on their own audio thread while the message thread restores their states or
// the host changes its tempo, as a host does: the audio thread allocates
// nothing and never finds a lock it blocks on held by another thread (counted
// on its own side), and no other thread holds a lock that the audio thread takes for
// more than 100 us of its own CPU time, again and again (time a holder spends
// preempted on a busy machine does not count; one outlier can, see below).
// Run them under ThreadSanitizer too (scripts/sanitize.sh thread).
#include "sampler/SamplePlayerFixture.h"

#include "core/InternalPlugin.h"
#include "effects/EffectHarness.h"
#include "effects/host/EffectsHost.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "support/AllocationCounter.h"
#include "support/LockTrace.h"

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
constexpr int chainBlock = 64;
constexpr int numChains = 3; // a chain holds at most 12 slots
// Holds over 100 us of CPU time (the trace's bound) a run may have: work that
// long under a lock comes back at every restore (three rounds of three chains
// here), while on a loaded machine the same short work now and then measures
// far longer in CPU time (3 to 76 us over 20 runs beside other builds: cache
// misses, page faults, a busy sibling core).
constexpr std::uint64_t occasionalLongHolds = 2;

class ChainRestoreWhilePlaying : public SamplePlayerTest
{
protected:
    void SetUp() override
    {
        SamplePlayerTest::SetUp();

        if (IsSkipped())
            return;

        shared->blockSize = chainBlock;
        const auto file = writeTestAudio (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                              .getChildFile ("loop.wav"),
                                          2, 20000, 44100.0);

        for (int i = 0; i < numChains; ++i)
        {
            auto p = makePlayer (44100.0);
            p->prepareToPlay (44100.0, chainBlock);
            loadAndWait (*p, file);
            players.push_back (std::move (p));
        }

        // Fresh players: the empty chains.
        for (auto& p : players)
            emptyStates.push_back (stateOf (*p));

        // Every factory type, spread over the chains, each chosen as the menu does.
        const auto codes = testing_support::factoryTypeCodes();
        ASSERT_EQ (codes.size(), 27u);

        for (size_t k = 0; k < codes.size(); ++k)
        {
            auto& p = *players[k % players.size()];
            const int slot = (int) (k / players.size());
            const auto type = testing_support::knownDescriptionFor (codes[k]);
            testing_support::runOnMessageThread ([&] { p.getEffectsHost()->getSlot (slot)->selectPlugin (type, true); });
        }

        settleNotifications();
        ASSERT_TRUE (waitUntilRestored (codes.size()));

        // Every parameter somewhere in its range, so the states switch on what
        // defaults leave off (the overdrive's harmonics, say).
        juce::Random random (61);

        testing_support::runOnMessageThread ([&]
                                             {
                                                 for (auto& p : players)
                                                     for (int i = 0; i < p->getEffectsHost()->getNumSlots(); ++i)
                                                         if (auto* effect = p->getEffectsHost()->getEffect (i)->getInternalPlugin())
                                                             for (int k = 0; k < effect->getParameterCount(); ++k)
                                                                 effect->getParameterById (k)->setNormalisedValue (random.nextFloat(), false, 0.0);
                                             });
        settleNotifications();

        for (auto& p : players)
            fullStates.push_back (stateOf (*p));
    }

    void TearDown() override
    {
        for (auto& p : players)
            destroy (p);

        SamplePlayerTest::TearDown();
    }

    static juce::MemoryBlock stateOf (SamplePlayer& p)
    {
        juce::MemoryBlock data;
        testing_support::runOnMessageThread ([&] { p.getStateInformation (data); });
        return data;
    }

    int hostedEffects() const
    {
        int count = 0;

        for (auto& p : players)
            for (int i = 0; i < p->getEffectsHost()->getNumSlots(); ++i)
                if (p->getEffectsHost()->getEffect (i)->hostsProcessor())
                    ++count;

        return count;
    }

    // Every player and effect loaded and every slot refreshed.
    bool waitUntilRestored (size_t expectedEffects)
    {
        return testing_support::waitFor ([&]
                                         {
                                             bool settled = true;

                                             testing_support::runOnMessageThread ([&]
                                             {
                                                 settled = hostedEffects() == (int) expectedEffects;

                                                 for (auto& p : players)
                                                 {
                                                     settled = settled && ! p->isLoadingState() && ! p->clip->loading.load()
                                                               && ! p->clip->isThreadRunning();
                                                     auto* host = p->getEffectsHost();

                                                     for (int i = 0; i < host->getNumSlots(); ++i)
                                                     {
                                                         auto* slot = host->getExistingSlot (i);
                                                         settled = settled && ! slot->isRefreshPending();

                                                         if (auto* effect = slot->effect->getInternalPlugin())
                                                             settled = settled && ! effect->isLoadingState();
                                                     }
                                                 }
                                             });

                                             return settled;
                                         },
                                         30000);
    }

    // Plays every chain on a thread of its own at real-time pace until told to stop.
    struct AudioLoop
    {
        explicit AudioLoop (std::vector<std::unique_ptr<SamplePlayer>>& toPlay) : players (toPlay)
        {
            thread = std::thread ([this] { run(); });
        }

        ~AudioLoop() { stop(); }

        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

        void waitForBlocks (int count)
        {
            const auto target = blocks.load() + count;
            testing_support::waitFor ([&] { return blocks.load() >= target; }, 30000);
        }

        void run()
        {
            bench_support::markAudioThread();
            juce::AudioBuffer<float> block (2, chainBlock);
            juce::MidiBuffer midi;
            double phase = 0.0;

            while (running.load())
            {
                for (auto& p : players)
                {
                    for (int i = 0; i < chainBlock; ++i, phase += 0.0627)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, 0.25f * (float) std::sin (phase));

                    {
                        const testing_support::ScopedAllocationCounter counter;
                        p->processBlock (block, midi);
                        allocations += counter.allocations();

                        if (counter.allocations() > 0 && firstAllocation.empty())
                            firstAllocation = counter.firstAllocationStack(); // after the figure was taken
                    }

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < chainBlock; ++i)
                            if (! std::isfinite (p->node.getBuffer().getSample (ch, i)))
                                finite = false;
                }

                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (1000));
            }
        }

        std::vector<std::unique_ptr<SamplePlayer>>& players;
        std::atomic<bool> running { true }, finite { true };
        std::atomic<int> blocks { 0 };
        std::atomic<std::size_t> allocations { 0 };
        std::string firstAllocation; // read once the loop has stopped
        std::thread thread;
    };

    void expectNoLongHolds (const bench_support::LockTraceResult& trace)
    {
        if (! bench_support::isLockTraceAvailable())
            return; // a sanitizer owns the mutex calls

        std::cout << "[ MEASURE  ] audio locks taken " << trace.audioLocks << ", found held " << trace.audioContendedLocks
                  << ", longest wait " << trace.longestAudioWaitUs << " us, tries found held " << trace.audioFailedTries
                  << "; longest hold by another thread " << trace.longestOtherHoldCpuUs << " us of CPU time" << std::endl;

        EXPECT_GT (trace.audioLocks, 0u);
        // The audio thread's own side: it never finds a lock it blocks on held, so it never waits.
        EXPECT_EQ (trace.audioContendedLocks, 0u) << "longest wait " << trace.longestAudioWaitUs << " us, lock "
                                                  << trace.longestWaitLock << "; the first:\n"
                                                  << bench_support::firstAudioWaitStack();
        EXPECT_LE (trace.otherHoldsOver100UsCpu, occasionalLongHolds)
            << "longest " << trace.longestOtherHoldCpuUs << " us of CPU time, lock " << trace.longestOtherHoldLock;
    }

    std::vector<std::unique_ptr<SamplePlayer>> players;
    std::vector<juce::MemoryBlock> emptyStates, fullStates;
};

TEST_F (ChainRestoreWhilePlaying, RestoringEveryEffectThenNoneThenEveryEffectAgain)
{
    // Played empty first, so each effect's first block is one after a restore.
    for (size_t i = 0; i < players.size(); ++i)
        players[i]->setStateInformation (emptyStates[i].getData(), (int) emptyStates[i].getSize());

    ASSERT_TRUE (waitUntilRestored (0));

    bench_support::startLockTrace();
    AudioLoop audio (players);
    audio.waitForBlocks (20);

    const std::pair<const std::vector<juce::MemoryBlock>*, size_t> phases[] = { { &fullStates, 27 }, { &emptyStates, 0 }, { &fullStates, 27 } };

    for (const auto& [states, expected] : phases)
    {
        // The states go in on the message thread, as hosts hand them over.
        testing_support::runOnMessageThread ([&]
                                             {
                                                 for (size_t i = 0; i < players.size(); ++i)
                                                     players[i]->setStateInformation ((*states)[i].getData(), (int) (*states)[i].getSize());
                                             });

        EXPECT_TRUE (waitUntilRestored (expected));
        audio.waitForBlocks (100);
    }

    audio.stop();
    const auto trace = bench_support::stopLockTrace();

    EXPECT_EQ (audio.allocations.load(), 0u) << "the first:\n" << audio.firstAllocation;
    EXPECT_TRUE (audio.finite.load());
    expectNoLongHolds (trace);
}

TEST_F (ChainRestoreWhilePlaying, MovingTheTempoFrom200To40Bpm)
{
    for (size_t i = 0; i < players.size(); ++i)
        players[i]->setStateInformation (fullStates[i].getData(), (int) fullStates[i].getSize());

    ASSERT_TRUE (waitUntilRestored (27));
    setHost (44100.0, 200.0, true);

    bench_support::startLockTrace();
    AudioLoop audio (players);
    audio.waitForBlocks (20);

    for (double bpm = 200.0; bpm >= 40.0; bpm -= 10.0)
    {
        setHost (44100.0, bpm, true, 0.0);
        audio.waitForBlocks (10);
    }

    // The histories follow the slowest bar: a minute at most, 6 s here.
    constexpr int barAt40 = 4 * 44100 * 60 / 40;
    StutterProcessor* stutter = nullptr;
    GlitchProcessor* glitch = nullptr;

    for (auto& p : players)
    {
        for (int i = 0; i < p->getEffectsHost()->getNumSlots(); ++i)
        {
            auto* effect = p->getEffectsHost()->getEffect (i)->getInternalPlugin();

            if (auto* s = dynamic_cast<StutterProcessor*> (effect))
                stutter = s;

            if (auto* g = dynamic_cast<GlitchProcessor*> (effect))
                glitch = g;
        }
    }

    ASSERT_NE (stutter, nullptr);
    ASSERT_NE (glitch, nullptr);
    EXPECT_TRUE (testing_support::waitFor ([&] { return stutter->getHistoryLength() == barAt40; }, 10000))
        << stutter->getHistoryLength();
    EXPECT_TRUE (testing_support::waitFor ([&] { return glitch->getHistoryLength() == 2 * barAt40; }, 10000))
        << glitch->getHistoryLength();

    audio.waitForBlocks (20);
    audio.stop();
    const auto trace = bench_support::stopLockTrace();

    EXPECT_EQ (audio.allocations.load(), 0u) << "the first:\n" << audio.firstAllocation;
    EXPECT_TRUE (audio.finite.load());
    expectNoLongHolds (trace);
}
} // namespace
