/*
 * Feeds a factory-built tremolo constant input, so that each output sample is the input times the
 * gain at that moment, and reads depth, rate, phase and recovery from the result. The usual order
 * is to hold the shared data, build the effect, set wave and depth, then call tremoloRun twice:
 * once to let the ramps settle and once to measure. The position lives in a ppq variable owned by
 * the test; tremoloRun publishes it through the shared play head before each block and moves it
 * on, so consecutive calls form one unbroken transport run.
 */
#include "effects/EffectHarness.h"
#include "effects/modulation/TremoloProcessor.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace testing_support;

constexpr double tremoloTestRate = 48000.0;
constexpr int tremoloTestBlock = 512;
// Two quarter notes pass per second, so one sample is 2/48000 of a quarter note and a block of 512
// moves the position on by about 0.02133.
constexpr double tremoloTestPpqPerSample = 2.0 / tremoloTestRate; // 120 BPM

// The shared data, held for the whole test and let go on the message thread.
struct TremoloSharedHold
{
    // Tests declare the hold before the effect: locals are destroyed in reverse order, so the
    // effect goes while the shared data is still held.
    TremoloSharedHold()
    {
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = tremoloTestRate;
                            });
    }

    ~TremoloSharedHold() { runOnMessageThread ([this] { shared.reset(); }); }

    // Call this before the block that is meant to see the position. The tempo has to agree with
    // tremoloTestPpqPerSample, or positions and samples would advance at different speeds.
    void setPosition (double ppq)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    std::shared_ptr<MySharedData> shared;
};

// Expects an effect built with type code 34, as all callers here do. The reference is borrowed and
// ends with e.
TremoloProcessor& tremoloOf (FactoryEffect& e)
{
    return *dynamic_cast<TremoloProcessor*> (e.get());
}

// Runs numBlocks blocks of the input, moving the shared position on by each
// block from ppq; returns the output, one block after another.
juce::AudioBuffer<float> tremoloRun (TremoloSharedHold& hold, InternalPlugin& effect, double& ppq, int numBlocks,
                                     float inputValue, int channels = 2)
{
    // The effect overwrites its input, so one block is refilled each time round and its result
    // copied to its own place in out: block 3 lands at sample 1536.
    juce::AudioBuffer<float> out (channels, numBlocks * tremoloTestBlock);
    juce::AudioBuffer<float> block (channels, tremoloTestBlock);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        hold.setPosition (ppq);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), inputValue, tremoloTestBlock);

        effect.processBlock (block, midi);

        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, b * tremoloTestBlock, block, ch, 0, tremoloTestBlock);

        // Moved on after the block, so the caller's ppq ends at the first position not yet played
        // and can go straight into the next run.
        ppq += tremoloTestBlock * tremoloTestPpqPerSample;
    }

    return out;
}

// The value is on the parameter's 0 to 100 scale: half depth is 50, not 0.5.
void tremoloSetDepth (TremoloProcessor& t, float percent)
{
    t.getParameterById (TremoloProcessor::depthIndex)->setPlainValue (percent);
}

//==============================================================================
TEST (TremoloProcessor, IdentityAndParameters)
{
    TremoloSharedHold hold;
    FactoryEffect e (34, tremoloTestRate, tremoloTestBlock);
    ASSERT_NE (e.get(), nullptr);
    auto& t = tremoloOf (e);

    EXPECT_EQ (t.getName(), "Tremolo");
    EXPECT_EQ (t.typeCode, 34);
    ASSERT_EQ (t.getParameterCount(), 4);

    const char* names[] = { "Mix", "Depth", "Freq", "Skew" };
    // Identifiers and shown names part ways twice: Depth is identified as Amp, and Skew as Warp.
    const char* ids[] = { "Mix", "Amp", "Freq", "Warp" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (t.getParameterById (i)->getName (100), names[i]) << i;
        EXPECT_EQ (t.getParameterById (i)->getIdentifier().toString(), ids[i]) << i;
    }

    auto* depth = t.getParameterById (TremoloProcessor::depthIndex);
    EXPECT_EQ (depth->getUnits(), "%");
    EXPECT_FLOAT_EQ (depth->getRangeStart(), 0.0f);
    EXPECT_FLOAT_EQ (depth->getRangeEnd(), 100.0f);
    EXPECT_FLOAT_EQ (depth->getPlainValue(), 8.0f);

    auto* freq = t.getParameterById (TremoloProcessor::freqIndex);
    EXPECT_EQ (freq->getUnits(), "meas");
    EXPECT_EQ (freq->getValueObject()->getBeatQuantisation(), 5);
    EXPECT_FLOAT_EQ (freq->getRangeStart(), 1.0f / 256.0f);
    EXPECT_FLOAT_EQ (freq->getRangeEnd(), 0.5f);
    // A linear range would put 0.252 in the middle, outside the tolerance, so this pins the skewed
    // mapping that centres on a quarter of a measure.
    EXPECT_NEAR (freq->copyRange().convertFrom0to1 (0.5f), 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ (freq->getPlainValue(), 0.125f);
}

TEST (TremoloProcessor, DepthZeroPassesTheInput)
{
    TremoloSharedHold hold;
    FactoryEffect e (34, tremoloTestRate, tremoloTestBlock);
    auto& t = tremoloOf (e);
    // A square makes the check strict: depth left over by mistake would show as a step between its
    // two levels.
    t.lfo.generator.setWaveType (WaveGenerator::square);
    tremoloSetDepth (t, 0.0f);
    double ppq = 0.0;
    tremoloRun (hold, t, ppq, 1, 0.5f);

    // The default rate gives 12000 samples per cycle, so these 20480 samples take in both halves
    // of the square.
    const auto out = tremoloRun (hold, t, ppq, 40, 0.5f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), 0.5f, 1e-6f) << ch << " " << i;
}

// The gain's extremes and how much of the time it sits near them, over a whole bar.
struct TremoloGainSpan
{
    // The starting values lie far outside any expected gain, so the first sample replaces both.
    float low = 1e9f, high = -1e9f;
    int nearLow = 0, nearHigh = 0;
};

// Reads channels 0 and 1, so out needs at least two, and counts both: compare the near counts with
// twice the number of samples. The output equals the gain only where the input was 1.
TremoloGainSpan tremoloMeasure (const juce::AudioBuffer<float>& out, float lowTarget, float highTarget)
{
    TremoloGainSpan s;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float g = out.getSample (ch, i);
            s.low = juce::jmin (s.low, g);
            s.high = juce::jmax (s.high, g);
            s.nearLow += std::abs (g - lowTarget) < 0.01f ? 1 : 0;
            s.nearHigh += std::abs (g - highTarget) < 0.01f ? 1 : 0;
        }
    }

    return s;
}

TEST (TremoloProcessor, FullDepthSquareSwingsBetweenUnityAndSilence)
{
    TremoloSharedHold hold;
    FactoryEffect e (34, tremoloTestRate, tremoloTestBlock);
    auto& t = tremoloOf (e);
    t.lfo.generator.setWaveType (WaveGenerator::square);
    tremoloSetDepth (t, 100.0f);
    double ppq = 0.0;
    tremoloRun (hold, t, ppq, 4, 1.0f);

    // 200 blocks are 102400 samples, about 8.5 cycles, so a cycle cut off at the end weighs
    // little. Over two channels total is 204800, and each plateau must hold more than 81920
    // samples.
    const auto out = tremoloRun (hold, t, ppq, 200, 1.0f);
    const auto s = tremoloMeasure (out, 0.0f, 1.0f);
    const int total = out.getNumSamples() * 2;

    // Each plateau holds nearly half the time; the band-limited edges take the
    // rest, with the generator's ringing of up to 0.16 for some 60 samples after each.
    EXPECT_GT (s.nearLow, total * 4 / 10);
    EXPECT_GT (s.nearHigh, total * 4 / 10);
    EXPECT_GT (s.low, -0.16f);
    EXPECT_LT (s.high, 1.16f);
}

TEST (TremoloProcessor, HalfDepthSineSpansHalfToUnityAtFourHertz)
{
    TremoloSharedHold hold;
    FactoryEffect e (34, tremoloTestRate, tremoloTestBlock);
    auto& t = tremoloOf (e);
    // Depth pulls the gain down from unity rather than swinging around it, so 50% gives 0.5 to 1.0
    // with its middle at 0.75.
    tremoloSetDepth (t, 50.0f);
    double ppq = 0.0;
    tremoloRun (hold, t, ppq, 4, 1.0f);

    const auto out = tremoloRun (hold, t, ppq, 200, 1.0f);
    const auto s = tremoloMeasure (out, 0.5f, 1.0f);

    EXPECT_NEAR (s.low, 0.5f, 0.01f);
    EXPECT_NEAR (s.high, 1.0f, 0.01f);
    EXPECT_GE (s.low, 0.0f);

    // 0.125 meas at 120 BPM in 4/4: a quarter of a second per cycle.
    std::vector<double> crossings;
    const auto* g = out.getReadPointer (0);

    // Collects upward passes through that middle level, placed between samples by linear
    // interpolation: values of 0.7499 and 0.7501 put the crossing halfway. Whole sample positions
    // would make the period coarser.
    for (int i = 1; i < out.getNumSamples(); ++i)
        if (g[i - 1] < 0.75f && g[i] >= 0.75f)
            crossings.push_back (i - 1 + (0.75 - g[i - 1]) / (double) (g[i] - g[i - 1]));

    // About eight cycles fit, so four crossings are a modest demand; the check also keeps the
    // division below from meeting zero intervals.
    ASSERT_GE (crossings.size(), 4u);
    // The number of periods is one less than the number of crossings. At 12000 samples per period
    // the rate comes out as 48000 / 12000 = 4 Hz.
    const double period = (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
    EXPECT_NEAR (tremoloTestRate / period, 4.0, 0.01);
}

TEST (TremoloProcessor, DifferentPastsGiveTheSameBlocksAtTheSamePosition)
{
    TremoloSharedHold hold;
    FactoryEffect a (34, tremoloTestRate, tremoloTestBlock), b (34, tremoloTestRate, tremoloTestBlock);
    auto& ta = tremoloOf (a);
    auto& tb = tremoloOf (b);
    tremoloSetDepth (ta, 100.0f);
    tremoloSetDepth (tb, 100.0f);

    // a runs from an odd place for a while; b only warms up.
    double ppqA = 3.37, ppqB = 0.0;
    // 57 blocks take a from 3.37 to about 4.59, so the common start at 0.25 is a jump backwards
    // for a and a jump forwards for b.
    tremoloRun (hold, ta, ppqA, 57, 1.0f);
    tremoloRun (hold, tb, ppqB, 1, 1.0f);

    // Both at ppq 0.25 onwards, block by block with the same positions.
    juce::AudioBuffer<float> blockA (2, tremoloTestBlock), blockB (2, tremoloTestBlock);
    juce::MidiBuffer midi;
    double ppq = 0.25;

    for (int n = 0; n < 40; ++n)
    {
        // One call serves both effects, as they read the same shared play head.
        hold.setPosition (ppq);
        // Both blocks hold the previous output by now and must be filled again.
        for (auto* block : { &blockA, &blockB })
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block->getWritePointer (ch), 1.0f, tremoloTestBlock);

        ta.processBlock (blockA, midi);
        tb.processBlock (blockB, midi);

        // The first block still ramps a's settled depth against b's. The phase
        // is single precision, so a long past leaves its last bits apart.
        if (n > 0)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < tremoloTestBlock; ++i)
                    ASSERT_NEAR (blockA.getSample (ch, i), blockB.getSample (ch, i), 1e-3f) << n << " " << i;

        ppq += tremoloTestBlock * tremoloTestPpqPerSample;
    }
}

TEST (TremoloProcessor, ChannelsBeyondTheSecondAreUntouched)
{
    TremoloSharedHold hold;
    FactoryEffect e (34, tremoloTestRate, tremoloTestBlock);
    auto& t = tremoloOf (e);
    tremoloSetDepth (t, 100.0f);
    double ppq = 0.0;
    // 30 blocks are 15360 samples, more than one cycle of 12000, so the gain is sure to pass its
    // lowest point within the run.
    const auto out = tremoloRun (hold, t, ppq, 30, 0.25f, 4);

    float lowest = 1.0f;

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        lowest = juce::jmin (lowest, out.getSample (0, i));
        ASSERT_EQ (out.getSample (2, i), 0.25f);
        ASSERT_EQ (out.getSample (3, i), 0.25f);
    }

    // Shows that the tremolo was really working on channel 0; without this, an effect that did
    // nothing would pass the equality checks above.
    EXPECT_LT (lowest, 0.05f);
}
} // namespace

namespace
{
// Runs a and b alike, gives a one block with a NaN and an infinity, and then expects both to agree
// again at equal positions. The two must have advanced by the same number of blocks before they
// are compared.
TEST (TremoloProcessor, ANonFiniteBlockResetsTheOscillatorAndTheNextBlocksMatchAFreshOne)
{
    TremoloSharedHold hold;
    FactoryEffect a (34, tremoloTestRate, tremoloTestBlock), b (34, tremoloTestRate, tremoloTestBlock);
    auto& ta = tremoloOf (a);
    auto& tb = tremoloOf (b);

    for (auto* t : { &ta, &tb })
    {
        // The square's edges leave corrections that can reach into later blocks, the state a reset
        // has to drop along with the phase.
        t->lfo.generator.setWaveType (WaveGenerator::square);
        tremoloSetDepth (*t, 100.0f);
    }

    double ppqA = 0.3, ppqB = 0.3;
    tremoloRun (hold, ta, ppqA, 3, 0.5f);
    tremoloRun (hold, tb, ppqB, 3, 0.5f);

    juce::AudioBuffer<float> bad (2, tremoloTestBlock);
    bad.clear();
    // One kind of bad value per channel, each in the middle of an otherwise silent block.
    bad.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 200, std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;
    hold.setPosition (ppqA);
    ta.process (bad, midi);
    // The bad block bypasses tremoloRun, so its time has to be added by hand.
    ppqA += tremoloTestBlock * tremoloTestPpqPerSample;
    // Checked at once, before another block moves the phase to the transport's position again.
    EXPECT_EQ (ta.lfo.generator.getPhase(), 0.0f);
    EXPECT_EQ (ta.lfo.generator.getNumEvents(), 0);

    // One block for corrections b still carries from before to run out.
    tremoloRun (hold, tb, ppqB, 2, 0.5f);
    // a has now run 3 + 1 + 1 blocks and b 3 + 2, so both stand five blocks past 0.3, at about
    // 0.407, when the compared runs begin.
    tremoloRun (hold, ta, ppqA, 1, 0.5f);
    const auto afterA = tremoloRun (hold, ta, ppqA, 4, 0.5f);
    const auto afterB = tremoloRun (hold, tb, ppqB, 4, 0.5f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < afterA.getNumSamples(); ++i)
            ASSERT_NEAR (afterA.getSample (ch, i), afterB.getSample (ch, i), 1e-6f) << ch << " " << i;
}
} // namespace
