// The host's transport as the main processor's blocks see it: a position the
// host rounds to its ticks is followed on from the last block while the host
// plays on; a jump, a stop or a start is taken as the host gives it.
#include "core/FollowedPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double hostRate = 44100.0, hostBpm = 120.0;
constexpr double quartersPerSample = hostBpm / (60.0 * hostRate);

// A host at a sample position of its timeline, handing it over in quarter
// notes rounded to `ticks` (0: exact) and, by `clock`, in samples.
struct RoundingHost : juce::AudioPlayHead
{
    enum Clock { noClock, songClock, zeroBeforeTheStart };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        const double exact = (double) at * quartersPerSample;
        const double ppq = ticks > 0 ? std::round (exact * ticks) / ticks : exact;
        p.setBpm (hostBpm);
        p.setTimeSignature (TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        p.setIsPlaying (playing);

        if (clock == songClock)
            p.setTimeInSamples (at);
        else if (clock == zeroBeforeTheStart)
            p.setTimeInSamples (juce::jmax ((juce::int64) 0, at));

        return p;
    }

    juce::int64 at = 0;
    bool playing = true;
    int ticks = 0;
    Clock clock = noClock;
};

struct Block
{
    juce::int64 at;
    int length;
    bool playing = true;
};

// Blocks of `length` from `from` up to `to`, playing.
std::vector<Block> blocksOf (juce::int64 from, juce::int64 to, int length)
{
    std::vector<Block> blocks;

    for (auto at = from; at < to; at += length)
        blocks.push_back ({ at, length });

    return blocks;
}

std::vector<Block> operator+ (std::vector<Block> a, const std::vector<Block>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

enum class Expect
{
    exact,      // where the block really starts
    hostsOwn,   // what the host gave
    atASample,  // what the host gave, at the nearest whole sample
    continuing, // the first block's position at the nearest whole sample, then on by each block's length
};

struct FollowCase
{
    const char* name;
    int ticks;
    RoundingHost::Clock clock;
    std::vector<Block> blocks;
    // What each block's position should be, by the block's index and start.
    std::function<Expect (size_t index, juce::int64 at)> expect;
};

class FollowedPlayHeads : public ::testing::TestWithParam<FollowCase>
{
};

TEST_P (FollowedPlayHeads, GiveEachBlockWhereItStarts)
{
    const auto& c = GetParam();
    RoundingHost host;
    host.ticks = c.ticks;
    host.clock = c.clock;
    FollowedPlayHead followed;
    followed.setSource (&host);
    double continued = 0.0;

    for (size_t i = 0; i < c.blocks.size(); ++i)
    {
        const auto& block = c.blocks[i];
        host.at = block.at;
        host.playing = block.playing;
        const auto given = *host.getPosition()->getPpqPosition();

        followed.follow (block.length, hostRate);
        const auto position = followed.getPosition();
        ASSERT_TRUE (position.hasValue());
        const double ppq = *position->getPpqPosition();

        const double atASample = std::round (given / quartersPerSample) * quartersPerSample;

        if (i == 0)
            continued = atASample;

        double expected = given;

        switch (c.expect (i, block.at))
        {
            case Expect::exact: expected = (double) block.at * quartersPerSample; break;
            case Expect::hostsOwn: expected = given; break;
            case Expect::atASample: expected = atASample; break;
            case Expect::continuing: expected = continued; break;
        }

        SCOPED_TRACE ("block " + std::to_string (i) + " at sample " + std::to_string (block.at));
        EXPECT_NEAR (ppq, expected, 1.0e-9);
        EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), std::floor (ppq / 4.0) * 4.0);
        EXPECT_EQ (position->getIsPlaying(), block.playing);

        continued = ppq + block.length * quartersPerSample;
    }
}

const auto always = [] (Expect e) { return [e] (size_t, juce::int64) { return e; }; };

INSTANTIATE_TEST_SUITE_P (
    Hosts, FollowedPlayHeads,
    ::testing::Values (
        // The rounding is a tick of 1920 to the quarter note, 11.5 samples here.
        FollowCase { "TicksWithoutASampleClock", 1920, RoundingHost::noClock, blocksOf (1000, 200000, 1024), always (Expect::continuing) },
        FollowCase { "TicksOfAnotherHost", 960, RoundingHost::noClock, blocksOf (333, 100000, 441), always (Expect::continuing) },
        // Split cycles: parts of any length, on the same grid.
        FollowCase { "TicksInSplitCycles", 1920, RoundingHost::noClock,
                     std::vector<Block> { { 272, 752 }, { 1024, 1 }, { 1025, 271 }, { 1296, 1024 } } + blocksOf (2320, 50000, 1024),
                     always (Expect::continuing) },
        // A sample clock that runs along and tells the same position: exact from the first block.
        FollowCase { "TicksWithTheSongsSampleClock", 1920, RoundingHost::songClock, blocksOf (1000, 200000, 1024), always (Expect::exact) },
        // A clock at 0 before the song's start (a host's pre-roll), even a block
        // that ends just short of it: followed on until the clock runs.
        FollowCase { "APreRollWithTheClockAtZero", 1920, RoundingHost::zeroBeforeTheStart,
                     std::vector<Block> { { -3090, 1024 }, { -2066, 1024 }, { -1042, 1024 }, { -18, 18 } } + blocksOf (0, 20000, 1024),
                     [] (size_t i, juce::int64) { return i <= 4 ? Expect::continuing : Expect::exact; } },
        // A host's own clock before the song's start, negative, in a pre-roll
        // of split cycles as a DAW's export hands it: exact from the first block.
        FollowCase { "APreRollWithTheHostsClock", 1920, RoundingHost::songClock,
                     std::vector<Block> { { -2816, 768 }, { -2048, 256 }, { -1792, 1024 }, { -768, 768 }, { 0, 256 } }
                         + blocksOf (256, 20000, 1024),
                     always (Expect::exact) },
        // Exact positions come through as they are, jumps too (a loop back a bar).
        FollowCase { "ExactWithALoopBack", 0, RoundingHost::noClock, blocksOf (0, 88200, 1024) + blocksOf (0, 88200, 1024), always (Expect::exact) },
        // A jump: taken as given (at a whole sample), then followed on from there.
        FollowCase { "TicksWithALocate", 1920, RoundingHost::noClock, blocksOf (1000, 20000, 1024) + blocksOf (500000, 520000, 1024),
                     [] (size_t, juce::int64 at) { return at == 500000 ? Expect::atASample : Expect::continuing; } },
        // Stopped: the host's own, whatever it was before.
        FollowCase { "StoppedAfterPlaying", 1920, RoundingHost::noClock,
                     blocksOf (1000, 20000, 1024) + std::vector<Block> { { 20456, 1024, false }, { 20456, 1024, false } },
                     [] (size_t, juce::int64 at) { return at == 20456 ? Expect::hostsOwn : Expect::continuing; } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
