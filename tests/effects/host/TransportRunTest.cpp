// Where a block stands in the host's run: the transport's start begins a run,
// blocks the effect missed while it plays are counted from the timeline, and a
// timeline that stands still or goes back continues the run as it is.
#include "effects/host/TransportRun.h"

#include <gtest/gtest.h>

namespace
{
constexpr double runTestRate = 44100.0;

juce::AudioPlayHead::PositionInfo at (juce::int64 time, bool playing, bool withTime = true)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setIsPlaying (playing);

    if (withTime)
        p.setTimeInSamples (time);

    return p;
}

struct Step
{
    const char* what;
    juce::int64 time;
    bool playing;
    bool started;
    juce::int64 skipped, index;
    bool withTime = true;
};

void runSteps (TransportRun& run, std::initializer_list<Step> steps, int blockSize = 512)
{
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        const auto block = run.next (at (s.time, s.playing, s.withTime), blockSize, runTestRate);
        EXPECT_EQ (block.started, s.started);
        EXPECT_EQ (block.skipped, s.skipped);
        EXPECT_EQ (block.index, s.index);
    }
}
} // namespace

TEST (TransportRun, StartsAtTheTransportsStartAndCountsTheBlocksItMissed)
{
    TransportRun run;
    runSteps (run, {
                       { "stopped", 1000, false, false, 0, 0 },
                       { "still stopped: counted since the reset", 1000, false, false, 0, 512 },
                       { "the transport starts", 1000, true, true, 0, 0 },
                       { "the next block", 1512, true, false, 0, 512 },
                       { "a block missed", 2536, true, false, 512, 1536 },
                       { "a loop back continues the run", 0, true, false, 0, 2048 },
                       { "so does a timeline standing still", 0, true, false, 0, 2560 },
                       { "a jump of more than a second begins a run", 60000, true, true, 0, 0 },
                       { "stopped again", 60512, false, false, 0, 512 },
                       { "and started again", 60512, true, true, 0, 0 },
                   });

    // A prepare: the next playing block begins a run wherever the timeline stands.
    run.reset();
    runSteps (run, { { "after a reset", 61024, true, true, 0, 0 }, { "on", 61536, true, false, 0, 512 } });
}

TEST (TransportRun, WithoutTimeInSamplesOnlyTheStartIsSeen)
{
    TransportRun run;
    runSteps (run, {
                       { "stopped", 0, false, false, 0, 0, false },
                       { "started", 0, true, true, 0, 0, false },
                       { "on", 0, true, false, 0, 512, false },
                       { "on again", 0, true, false, 0, 1024, false },
                   });
}
