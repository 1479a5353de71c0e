// The audio thread's feed of the analysis input never waits for the analysis:
// a block that finds the frame-ring lock taken is kept, and the next block
// writes it into the ring at its own bar position, unless the input was reset
// in between.
#include "engine/AnalysisRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using namespace testing_support;

juce::AudioBuffer<float> rampBlock (int n, float first)
{
    juce::AudioBuffer<float> block (2, n);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            block.setSample (c, i, first + 0.001f * (float) i);

    return block;
}

// Holds the frame-ring lock on its own thread, as the analysis does while it copies a frame.
struct RingHolder
{
    explicit RingHolder (KettlerunProc& p)
        : thread ([this, &p]
                  {
                      const juce::ScopedLock fl (p.frames.getLock());
                      held = true;

                      while (! release.load())
                          std::this_thread::yield();
                  })
    {
        while (! held.load())
            std::this_thread::yield();
    }

    void letGo()
    {
        release = true;
        thread.join();
    }

    std::atomic<bool> held { false }, release { false };
    std::thread thread;
};

struct InputCase
{
    const char* name;
    bool resetBetween;
};

TEST (KettlerunAnalysisInput, ABlockThatFindsTheRingBusyIsKeptForTheNextUnlessTheInputStartsOver)
{
    for (const auto c : { InputCase { "kept", false }, InputCase { "reset between", true } })
    {
        SCOPED_TRACE (c.name);
        AnalysisRig rig;
        rig.prepare();
        auto& proc = *rig.proc;
        const int L = rig.barLength();
        const int n = AnalysisRig::blockSize;
        const auto first = rampBlock (n, 0.25f), second = rampBlock (n, -0.5f);
        const auto p0 = rig.positionAt (0, true), p1 = rig.positionAt (n, true);
        const int at0 = barSampleAt (barPositionFraction (p0), L), at1 = barSampleAt (barPositionFraction (p1), L);

        auto feed = [&] (const juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& p)
        {
            proc.sharedData->playHead.setPosition (p);
            const juce::ScopedLock sl (proc.getCallbackLock());
            proc.processAnalysisInput (block, p);
        };

        {
            RingHolder holder (proc);
            auto fed = std::async (std::launch::async, [&] { feed (first, p0); });
            EXPECT_EQ (fed.wait_for (std::chrono::seconds (5)), std::future_status::ready) << "the feed waited for the lock";
            holder.letGo();
            fed.wait();
        }

        // Not in the ring yet: it waits for the next block.
        EXPECT_EQ (proc.analysisEngine.getInputRing().getSample (0, at0), 0.0f);

        if (c.resetBetween)
        {
            runOnMessageThread ([&] { proc.setBeatSize (1.0f / 64.0f); });
            rig.waitForRebuild();
        }

        // The analysis may hold the lock just then too: empty blocks carry
        // whatever is kept into the ring once the lock is free.
        feed (second, p1);
        const auto& ring = proc.analysisEngine.getInputRing();
        const juce::AudioBuffer<float> empty (2, 0);
        ASSERT_TRUE (waitFor ([&]
                              {
                                  feed (empty, p1);
                                  return ring.getSample (1, at1) == second.getSample (1, 0);
                              }));

        for (int i = 0; i < n; i += 97)
        {
            EXPECT_EQ (ring.getSample (0, at0 + i), c.resetBetween ? 0.0f : first.getSample (0, i)) << i;
            EXPECT_EQ (ring.getSample (1, at1 + i), second.getSample (1, i)) << i;
        }

        EXPECT_EQ (proc.analysisEngine.getWriteIndex(), (at1 + n) % L);
    }
}
} // namespace
