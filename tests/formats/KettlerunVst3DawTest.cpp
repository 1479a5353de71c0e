// The built VST3 driven the way a DAW drives it beyond a plain play: a reset
// of every parameter to the default the host reads, a bounce of a loaded
// project with and without the host's offline mode and with a latency
// pre-roll before the start, and cycles the host splits into short blocks.
#include "formats/HostedKettlerun.h"
#include "support/ThreadNames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;


// White noise in -0.5..0.5, one generator per channel, drawn in time order.
struct Noise
{
    float operator() (int channel, juce::int64) { return random[(size_t) channel].nextFloat() - 0.5f; }
    std::array<juce::Random, 2> random { juce::Random (17), juce::Random (29) };
};

// A kick-like hit: a decaying 60 Hz burst from time `at`, silence elsewhere.
struct KickHit
{
    float operator() (int, juce::int64 t) const
    {
        const auto i = t - at;

        if (i < 0 || i >= length)
            return 0.0f;

        return 0.5f * std::exp (-(float) i / 800.0f) * std::sin (juce::MathConstants<float>::twoPi * 60.0f * (float) i / 44100.0f);
    }

    juce::int64 at = 0;
    static constexpr int length = 4000;
};

// Each value the plug-in keeps for its parameters, by the key its tree saves them under.
std::map<juce::String, juce::var> storedValues (const HostedKettlerun& k)
{
    std::map<juce::String, juce::var> values;
    const auto tree = HostedKettlerun::pluginTreeOf (k.getState());

    for (const auto& child : tree)
        if (child.hasProperty ("value"))
            values[child.getType().toString()] = child["value"];

    return values;
}

//==============================================================================
// A host shows each parameter's default and sets it on "reset to default"
// (a double-click on a knob in most hosts). In a fresh instance that is the
// value the parameter already has: the reset changes no value and no sound.
TEST (KettlerunVst3Defaults, EveryDefaultTheHostReadsIsTheFreshValueAndAResetChangesNothing)
{
    HostedKettlerun reset, untouched;
    ASSERT_TRUE (reset.isValid()) << reset.error;
    ASSERT_TRUE (untouched.isValid()) << untouched.error;
    ASSERT_TRUE (reset.waitForLatency (latency));
    ASSERT_TRUE (untouched.waitForLatency (latency));

    const auto& params = reset.instance->getParameters();
    ASSERT_GE (params.size(), 15);

    for (auto* p : params)
    {
        SCOPED_TRACE (p->getName (100));
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), p->getText (p->getValue(), 100));
        EXPECT_NEAR (p->getDefaultValue(), p->getValue(), 1.0e-4f);
    }

    for (auto* p : params)
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
    }

    Noise a, b;
    reset.play (2 * reset.samplesPerBar(), std::ref (a));
    untouched.play (2 * untouched.samplesPerBar(), std::ref (b));

    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (juce::int64 t = 0; t < reset.played; ++t)
            worst = juce::jmax (worst, std::abs (reset.out (c, t) - untouched.out (c, t)));

    EXPECT_LT (worst, 1.0e-6f);

    // Loud enough that a gain change would show.
    float peak = 0.0f;

    for (juce::int64 t = latency; t < reset.played; ++t)
        peak = juce::jmax (peak, std::abs (untouched.out (0, t)));

    EXPECT_GT (peak, 0.1f);
    EXPECT_EQ (storedValues (reset), storedValues (untouched));
}

//==============================================================================
// A bounce from the first block the plug-in ever runs. The input's first hit
// comes out at the latency, at the thru path's gain, however the host starts:
// right at the song start, or one latency before it, as a host compensating
// the latency does; in real time once the new instance has loaded, or in
// offline mode right after it handed over a project, when the plug-in waits
// for the project (and its own first load) instead of bouncing the load's
// silence.
struct BounceCase
{
    const char* name;
    bool offline; // the host's offline (non-realtime) processing mode, with a project handed over just before
    bool preRoll; // the host rolls one latency before the start
    bool heardBefore = false; // the instance played other audio, and the host stopped, before the bounce
};

class KettlerunVst3Bounce : public ::testing::TestWithParam<BounceCase>
{
};

TEST_P (KettlerunVst3Bounce, KeepsTheFirstHitAtTheLatency)
{
    const auto& c = GetParam();

    // The project is saved before the bouncing instance exists: the module
    // tells this host of its parameters from its own message thread, which
    // must not meet the host making another instance.
    juce::MemoryBlock project;

    if (c.offline)
    {
        HostedKettlerun saved;
        ASSERT_TRUE (saved.isValid()) << saved.error;
        Noise noise;
        saved.play (saved.samplesPerBar(), std::ref (noise));
        project = saved.getState();
    }

    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;

    if (c.offline)
    {
        k.instance->setNonRealtime (true);
        k.prepare (k.sampleRate, k.blockSize);
    }

    ASSERT_TRUE (k.waitForLatency (latency));

    if (c.offline)
        k.setState (project);
    else
        // In real time the plug-in never waits: while a new instance reads its
        // settings on its load-save thread its blocks are silent, and on a busy
        // machine that read outlasts the host's setup above. A real-time bounce
        // starts once the instance has loaded, as a user starts one; offline,
        // the plug-in waits for that load itself.
        ASSERT_TRUE (waitForSettled ([&] { return k.instance->getLatencySamples(); }, 30000));

    juce::int64 bounceStart = 0;

    if (c.heardBefore)
    {
        Noise noise;
        k.play (2 * k.samplesPerBar(), std::ref (noise));
        k.transport.playing = false;
        k.play (8 * k.blockSize, [] (int, juce::int64) { return 0.0f; });
        k.transport.playing = true;
        bounceStart = k.played;
    }

    // With a pre-roll the host's clock reads the song start one latency after
    // the first block, and the input there is the song's start.
    const int preRoll = c.preRoll ? latency : 0;
    k.transport.samples = -preRoll;
    k.transport.ppq = -preRoll / k.sampleRate * k.transport.bpm / 60.0;

    const KickHit hit { bounceStart };
    k.play (preRoll + 2 * latency + 8 * 512, hit);

    // The thru node and the root's own node, each at 0 dB and centre pan (-3 dB).
    const double gain = 0.70795 * 0.70795;
    double cross = 0.0, power = 0.0, early = 0.0, first = 0.0, residual = 0.0;

    for (int i = 0; i < KickHit::length; ++i)
    {
        const auto t = bounceStart + i;
        const double in = k.in (0, t);
        cross += in * k.out (0, latency + t);
        power += in * in;
        residual = juce::jmax (residual, std::abs (k.out (0, latency + t) - gain * in));
    }

    // Nothing comes before it but what the very first block's mix starts
    // with: the dry input. A block rendered while loading would be silent.
    for (int t = 0; t < k.blockSize; ++t)
        first = juce::jmax (first, (double) std::abs (k.out (0, t)));

    for (auto t = bounceStart + juce::jmax ((juce::int64) k.blockSize, (juce::int64) preRoll); t < bounceStart + latency; ++t)
        early = juce::jmax (early, (double) std::abs (k.out (0, t)));

    EXPECT_NEAR (cross / power, gain, 0.005);
    // Only the hit: nothing the instance heard before the bounce.
    EXPECT_LT (residual, 1.0e-3);
    EXPECT_LT (early, 1.0e-6);
    EXPECT_GT (first, 0.01);
}

INSTANTIATE_TEST_SUITE_P (HostStarts, KettlerunVst3Bounce,
                          ::testing::Values (BounceCase { "AtTheSongStart", false, false },
                                             BounceCase { "PreRolled", false, true },
                                             BounceCase { "OfflineRightAfterAProject", true, false },
                                             BounceCase { "OfflinePreRolledRightAfterAProject", true, true },
                                             BounceCase { "PreRolledAfterPlayingOtherAudio", false, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A host that keeps its positions in ticks hands each block's position rounded
// to one: up to half a tick (6 samples at 1920 to the quarter note, 120 BPM)
// from where the block starts, differently in every block. Taken as it came,
// each block landed that far off the last in the plug-in's history, and the
// thru path stepped at block starts (by up to a quarter of full scale for a
// loud tone). It stays the input delayed by the latency, with or without the
// host's sample clock to go by.
struct TicksCase
{
    const char* name;
    int ticksPerQuarter;
    double bpm;
    bool givesSamples;
    int blockSize;
};

class KettlerunVst3Ticks : public ::testing::TestWithParam<TicksCase>
{
};

TEST_P (KettlerunVst3Ticks, ThruStaysTheInputDelayedByTheLatency)
{
    const auto& c = GetParam();
    HostedKettlerun k (44100.0, c.blockSize, c.bpm);
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (latency));
    // In real time the plug-in never waits for its first load: its blocks are silent until then.
    ASSERT_TRUE (waitForSettled ([&] { return k.instance->getLatencySamples(); }, 30000));

    k.transport.ticksPerQuarter = c.ticksPerQuarter;
    k.transport.givesSamples = c.givesSamples;
    // From inside the song, off the host's ticks.
    k.transport.samples = 1000;
    k.transport.ppq = 1000.0 / k.sampleRate * c.bpm / 60.0;

    const auto tone = [] (int, juce::int64 t) { return 0.5f * std::sin (0.0627f * (float) t); };
    k.play (4 * k.samplesPerBar(), tone);

    // The thru node and the root's own node, each at 0 dB and centre pan (-3 dB).
    const double gain = 0.70795 * 0.70795;
    double worst = 0.0;

    for (juce::int64 t = 2 * latency; t < k.played; ++t)
        worst = juce::jmax (worst, std::abs (k.out (0, t) - gain * k.in (0, t - latency)));

    EXPECT_LT (worst, 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (HostTicks, KettlerunVst3Ticks,
                          ::testing::Values (TicksCase { "Of1920WithItsSampleClock", 1920, 120.0, true, 512 },
                                             TicksCase { "Of1920Only", 1920, 120.0, false, 512 },
                                             TicksCase { "Of960At98BpmInBlocksOf441", 960, 98.0, false, 441 }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
