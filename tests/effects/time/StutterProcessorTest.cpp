/*
 * Feeds the stutter effect noise, constants and sines on a simulated shared clock, and checks the
 * grain it captures, where that grain starts and how it loops. A typical test builds the clock,
 * then the effect, changes parameters on the message thread and waits for their notices, runs
 * blocks and reads back the history, the grain buffer and the start. The clock's position has to
 * move on with the samples, because the effect writes its history at the place in the bar that the
 * clock names. Later tests turn to allocation, odd settings and two threads at work together.
 */
#include "effects/EffectHarness.h"
#include "core/ParameterNotifier.h"
#include "effects/time/StutterProcessor.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/BusyMessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace testing_support;

constexpr double stutterTestRate = 48000.0;
constexpr int stutterTestBlock = 512;
constexpr int stutterTestBar = 96000;     // 120 BPM 4/4 at 48 kHz
// A quarter note at 120 BPM lasts 0.5 s, so 24000 samples at 48 kHz; four of them make the bar.
constexpr double stutterTestSamplesPerPpq = 24000.0;
// 2.5 s: a full history, and a write position (24320) outside the first grain [0, 12000].
constexpr int stutterTestWarmBlocks = 235;

// The shared clock the effect reads, moved on block by block.
struct StutterTestClock
{
    // Sets the shared sample rate before the effect is built. A rate other than 48 kHz needs
    // samplesPerPpq changed to match, or the position would drift from the samples.
    explicit StutterTestClock (double rate = stutterTestRate)
    {
        runOnMessageThread ([this, rate]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = rate;
                            });
        set (0.0);
    }

    ~StutterTestClock()
    {
        set (0.0);
        runOnMessageThread ([this]
                            {
                                shared->sampleRate = 44100.0;
                                shared.reset();
                            });
    }

    // Publishes the given position and nothing else: the argument hides the member of the same
    // name, which stutterTestRun() moves on. With withPpq off the position has no ppq at all,
    // which differs from a ppq of 0.
    void set (double ppq, double bpm = 120.0, bool withPpq = true)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });

        if (withPpq)
            p.setPpqPosition (ppq);

        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    std::shared_ptr<MySharedData> shared;
    double ppq = 0.0;
    double samplesPerPpq = stutterTestSamplesPerPpq;
};

StutterProcessor& stutterTestOf (FactoryEffect& e)
{
    return *dynamic_cast<StutterProcessor*> (e.get());
}

// Runs the input through in blocks, each at the clock's position, the clock
// moving on by the block. Returns the output.
juce::AudioBuffer<float> stutterTestRun (StutterTestClock& clock, InternalPlugin& effect, const juce::AudioBuffer<float>& input,
                                     int block = stutterTestBlock)
{
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    juce::AudioBuffer<float> b (input.getNumChannels(), block);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, input.getNumSamples() - start);
        // The last block may be short: 72006 samples are 140 blocks of 512 and one of 326. The
        // last argument keeps the storage already held, so shrinking doesn't allocate.
        b.setSize (input.getNumChannels(), n, false, false, true);

        for (int c = 0; c < input.getNumChannels(); ++c)
            b.copyFrom (c, 0, input, c, start, n);

        // The position is published before the block and moved on after it, so the effect sees
        // where the block begins. As ppq is kept in the clock, a second call carries on where the
        // first one stopped.
        clock.set (clock.ppq);
        effect.processBlock (b, midi);
        clock.ppq += n / clock.samplesPerPpq;

        for (int c = 0; c < input.getNumChannels(); ++c)
            out.copyFrom (c, start, b, c, 0, n);
    }

    return out;
}

juce::AudioBuffer<float> stutterTestNoise (int length, int seed, float level = 0.5f, int channels = 2)
{
    // The same seed gives the same noise. Samples lie from -level up to level, and the second
    // channel takes the draws after the first one's, so the two differ.
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));

    return b;
}

juce::AudioBuffer<float> stutterTestConstant (int length, float value)
{
    // With a constant as input, whatever departs from that value in the output or the grain is
    // gain, which is how the fades are measured.
    juce::AudioBuffer<float> b (2, length);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);

    return b;
}

juce::AudioBuffer<float> stutterTestSine (int length, double hz, double rate = stutterTestRate)
{
    juce::AudioBuffer<float> b (2, length);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    return b;
}

// Lets the parameters' notices reach the effect (the notifier sends them on its timer).
void stutterTestDeliver()
{
    // The order matters: the notifier first has to send what it holds, for which it gets up to 5
    // s, and draining then lets the message thread work through what was sent.
    waitFor ([] { return ! ParameterNotifier::isPending(); }, 5000);
    drainMessageQueue();
}

// Sets a parameter's plain value on the message thread and lets the effect hear of it.
void stutterTestSet (InternalPlugin& effect, int index, float plain)
{
    runOnMessageThread ([&] { effect.getParameterById (index)->setPlainValue (plain); });
    stutterTestDeliver();
}

// A window free of the beat grid, set to a plain length.
void stutterTestFreeWindow (StutterProcessor& s, float plain)
{
    // The grid goes off first, which puts the length into its plain mode, where the value is in
    // milliseconds. At 48 kHz 0.01 ms is 0.48 of a sample, so a window of that length has no
    // snapping effect.
    runOnMessageThread ([&] { s.getParameterById (StutterProcessor::grainWindowIndex)->setBeatQuantisation (0); });
    stutterTestSet (s, StutterProcessor::grainWindowIndex, plain);
}

// "Live" on, then "Enabled" 0 -> 1: a grain at the write position.
void stutterTestTrigger (StutterProcessor& s)
{
    // Enabled starts out at 1, so it is taken to 0 first and that change is delivered on its own;
    // set together, the two changes might reach the effect as no change at all. The grain is there
    // to read after the next processed block.
    runOnMessageThread ([&]
                        {
                            s.liveParam.setPlainValue (1.0f);
                            s.getParameterById (StutterProcessor::enabledIndex)->setPlainValue (0.0f);
                        });
    stutterTestDeliver();
    stutterTestSet (s, StutterProcessor::enabledIndex, 1.0f);
}

// Starts of the dips a looping constant-input grain leaves at each grain edge.
std::vector<int> stutterTestDips (const juce::AudioBuffer<float>& out, int from)
{
    // Two thresholds keep one dip from counting twice: after a fall below 0.05 the signal must
    // climb past 0.4 before the next counts. They suit a constant of 0.5, and a signal that starts
    // out low isn't counted.
    std::vector<int> dips;
    bool high = false;

    for (int i = from; i < out.getNumSamples(); ++i)
    {
        const float v = out.getSample (0, i);

        if (v > 0.4f)
            high = true;
        else if (v < 0.05f && high)
        {
            dips.push_back (i);
            high = false;
        }
    }

    return dips;
}

//==============================================================================
TEST (StutterProcessor, IdentityAndParameters)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    ASSERT_NE (e.get(), nullptr);
    auto& s = stutterTestOf (e);

    EXPECT_EQ (s.getName(), "Stutter");
    EXPECT_EQ (s.typeCode, 49);
    ASSERT_EQ (s.getParameterCount(), StutterProcessor::numParameters);

    struct Expected
    {
        const char* identifier;
        const char* name;
        const char* units;
        float value;
    };

    const Expected expected[] = {
        { "intPlugEnabled", "Enabled", "", 1.0f }, { "Mix", "Mix", "%", 100.0f },
        { "GrainLength", "Size", "meas", 0.125f }, { "GrainWindow", "Window", "meas", 0.125f },
        { "GrainFreq", "Freq", "semis", 0.0f },    { "GrainMove", "Move", "meas", 0.0f },
        { "GrainPosition", "Position", "%", 0.0f }, { "FadeLength", "Fade", "%", 0.0f },
    };

    for (int i = 0; i < StutterProcessor::numParameters; ++i)
    {
        auto& p = *s.getParameterById (i);
        SCOPED_TRACE (expected[i].identifier);
        EXPECT_EQ (p.getIdentifier().toString(), expected[i].identifier);
        EXPECT_EQ (p.getName (100), expected[i].name);

        if (i > 0)
            EXPECT_EQ (p.getUnits(), expected[i].units);

        EXPECT_NEAR (p.getPlainValue(), expected[i].value, 1.0e-6f);
    }

    auto& enabled = *s.getParameterById (StutterProcessor::enabledIndex);
    EXPECT_EQ (enabled.buttonMode.load(), 1);
    EXPECT_TRUE (enabled.getValueObject()->usesWholeNumbers());
    EXPECT_TRUE (enabled.isBoolean());

    // The skew that puts the middle of the knob at 1/16 bar: (1/16 - 1/256) / (1/2 - 1/256) =
    // 0.1181, and 0.1181 to the power of this skew is 0.5.
    const double beatSkew = std::log (0.5) / std::log (0.11811024);

    for (int index : { (int) StutterProcessor::grainLengthIndex, (int) StutterProcessor::grainWindowIndex })
    {
        auto& vo = *s.getParameterById (index)->getValueObject();
        const auto beat = vo.getSettingsForMode (ParameterValueObject::tempoMode).copyRange();
        EXPECT_FLOAT_EQ (beat.start, 1.0f / 256.0f);
        EXPECT_FLOAT_EQ (beat.end, 0.5f);
        EXPECT_NEAR (beat.skew, beatSkew, 1.0e-5);

        const auto& plain = vo.getSettingsForMode (ParameterValueObject::plainMode);
        EXPECT_EQ (plain.getUnits(), "ms");
        EXPECT_FLOAT_EQ (plain.copyRange().start, 0.01f);
        EXPECT_FLOAT_EQ (plain.copyRange().end, 500.0f);
        EXPECT_NEAR (plain.copyRange().convertFrom0to1 (0.5f), 50.0f, 0.01f);
    }

    EXPECT_EQ (s.getParameterById (StutterProcessor::grainLengthIndex)->getValueObject()->getBeatQuantisation(), 5);
    EXPECT_EQ (s.getParameterById (StutterProcessor::grainWindowIndex)->getValueObject()->getBeatQuantisation(), 3);

    // The two modes reach different speeds: 24 semitones are two octaves, so 0.25 to 4 times,
    // while the percent mode stops at 0.5 and 2 times.
    auto& freq = *s.getParameterById (StutterProcessor::grainFreqIndex)->getValueObject();
    EXPECT_EQ (freq.getPitchQuantisation(), 4095);
    EXPECT_FLOAT_EQ (freq.getSettingsForMode (ParameterValueObject::pitchMode).copyRange().start, -24.0f);
    EXPECT_FLOAT_EQ (freq.getSettingsForMode (ParameterValueObject::pitchMode).copyRange().end, 24.0f);
    EXPECT_EQ (freq.getSettingsForMode (ParameterValueObject::plainMode).getUnits(), "%");
    EXPECT_FLOAT_EQ (freq.getSettingsForMode (ParameterValueObject::plainMode).copyRange().start, 50.0f);
    EXPECT_FLOAT_EQ (freq.getSettingsForMode (ParameterValueObject::plainMode).copyRange().end, 200.0f);

    auto& move = *s.getParameterById (StutterProcessor::grainMoveIndex)->getValueObject();
    const auto moveRange = move.getSettingsForMode (ParameterValueObject::tempoMode).copyRange();
    EXPECT_EQ (move.getBeatQuantisation(), 5);
    EXPECT_FLOAT_EQ (moveRange.start, -4.0f);
    EXPECT_FLOAT_EQ (moveRange.end, 4.0f);
    // The skew works outwards from 0 on both sides: at 0.75 of the travel the half-way distance
    // 0.5 becomes 0.5 ^ 4 = 0.0625, and 4 * 0.0625 = 0.25 bar.
    EXPECT_FLOAT_EQ (moveRange.skew, 0.25f);
    EXPECT_TRUE (moveRange.symmetricSkew);

    for (int index : { (int) StutterProcessor::grainPositionIndex, (int) StutterProcessor::fadeLengthIndex })
    {
        EXPECT_FLOAT_EQ (s.getParameterById (index)->getCurrentRangeStart(), 0.0f);
        EXPECT_FLOAT_EQ (s.getParameterById (index)->getCurrentRangeEnd(), 100.0f);
    }
}

TEST (StutterProcessor, SwitchedOffWithNoTailPassesTheInputBitForBit)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);
    // Enabled is on by default, so it goes off before the first block; otherwise a first grain
    // would sound.
    stutterTestSet (s, StutterProcessor::enabledIndex, 0.0f);

    const auto input = stutterTestNoise (40 * stutterTestBlock, 3);
    const auto out = stutterTestRun (clock, s, input);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

// With "Live" on, "Enabled" 0 -> 1 takes a grain at the (snapped) write
// position from the history; "Gate" then plays it alone, looping every
// ceil(12000) + 1 samples whatever comes in.
TEST (StutterProcessor, LiveCaptureTakesTheGrainAtTheWritePositionAndTheGateLoopsItAlone)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);

    stutterTestRun (clock, s, stutterTestNoise (stutterTestWarmBlocks * stutterTestBlock, 5));
    const int wp = s.getWritePosition();
    ASSERT_EQ (wp, (stutterTestWarmBlocks * stutterTestBlock) % stutterTestBar);

    juce::AudioBuffer<float> history;
    // A copy, because the blocks that follow write over the history while the grain is compared
    // with how it was at the capture.
    history.makeCopyOf (s.getHistory());

    s.setGate (true);
    // The dry level is asked for in full, so the loop check below also proves that the gate holds
    // the incoming noise back.
    s.setDryTarget (1.0f);
    stutterTestTrigger (s);

    const auto out = stutterTestRun (clock, s, stutterTestNoise (6 * 12001, 6));
    const int start = s.getGrainStart();
    EXPECT_EQ (start, wp - wp % 12000); // the window grid of 1/8 bar

    const auto& grain = s.getGrainBuffer();
    ASSERT_EQ (grain.getNumSamples(), 12001);

    for (int i = 0; i < 12001; ++i)
    {
        const float h = history.getSample (0, (start + i) % stutterTestBar);
        // 1 ms of fade is 48 samples: sample 24 has gain 0.5, sample 11953 still has 1, and the
        // last one, 12000, ends on 1 / 48 and not on 0.
        const float gain = i < 48 ? (float) i / 48.0f : (i >= 12001 - 48 ? 1.0f - (float) (i - (12001 - 48)) / 48.0f : 1.0f);
        ASSERT_NEAR (grain.getSample (0, i), h * gain, 1.0e-5f) << i;
    }

    // Leaves the first 2000 samples for the new grain to take over, then compares each sample with
    // the one a loop later. The last index read is 60004, inside the 72006 rendered.
    for (int i = 2000; i < 4 * 12001; ++i)
        ASSERT_NEAR (out.getSample (0, i + 12001), out.getSample (0, i), 1.0e-4f) << i;
}

// The block that takes a new start writes it to "Grain Position"; that
// change's notice, back on the message thread, must not capture the grain
// again (a float round trip can land a sample before the start).
TEST (StutterProcessor, TheBlocksOwnPositionWriteCapturesNothing)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);

    // No window grid, and starts whose fraction of the bar comes back a sample short.
    stutterTestFreeWindow (s, 0.01f);

    for (int start : { 24002, 48007, 84013 })
    {
        SCOPED_TRACE (start);
        stutterTestRun (clock, s, stutterTestNoise (8 * stutterTestBlock, 40));
        s.setGrainStart (start);
        stutterTestRun (clock, s, stutterTestNoise (4 * stutterTestBlock, 41));
        ASSERT_EQ (s.getGrainStart(), start);

        const float before = s.getReadPosition();
        stutterTestDeliver();
        stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 42));
        EXPECT_EQ (s.getGrainStart(), start);
        // Reading simply went on by 512 samples, wrapped at the loop length of 12001. A second
        // capture at the same start would be missed by the check above but not by this one.
        EXPECT_NEAR (s.getReadPosition(), std::fmod (before + stutterTestBlock, 12001.0f), 0.01f);
    }
}

// With "Grain Move" on, the grain moves on at each of its ends while the
// notice of the block's own position write is still on its way: when it
// arrives must not matter, or a bounce would depend on the message thread.
TEST (StutterProcessor, ALateNoticeOfTheBlocksOwnWriteLeavesAMovedGrainWhereItIs)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);

    stutterTestFreeWindow (s, 0.01f);
    stutterTestSet (s, StutterProcessor::grainMoveIndex, 0.25f);
    stutterTestRun (clock, s, stutterTestNoise (8 * stutterTestBlock, 50));

    constexpr int start = 24002;
    int moved = 0;

    {
        // The notices wait behind this job.
        BusyMessageThread busy;
        s.setGrainStart (start);
        stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 51));
        ASSERT_EQ (s.getGrainStart(), start);

        // Past the grain's end (12001 samples): it has moved.
        stutterTestRun (clock, s, stutterTestNoise (30 * stutterTestBlock, 52));
        // 31 blocks since the request are 15872 samples, so one end of the 12001-sample grain has
        // passed. moved is read while the message thread is still held up, which makes it the
        // position before the notices of these blocks arrive.
        moved = s.getGrainStart();
        ASSERT_NE (moved, start);
    }

    // The end of the scope above has released the message thread, so the late notices now come in;
    // the next block must leave the grain where it has moved to.
    stutterTestDeliver();
    stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 53));
    EXPECT_EQ (s.getGrainStart(), moved);
}

// A state load or a host sets "Grain Position" and "Fade Length" off the
// message thread: the next block takes them, however late their notices come.
TEST (StutterProcessor, PositionAndFadeMovesAreTakenByTheNextBlockWhileTheMessageThreadIsBusy)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);

    stutterTestFreeWindow (s, 0.01f);
    stutterTestSet (s, StutterProcessor::enabledIndex, 1.0f);
    stutterTestRun (clock, s, stutterTestConstant (stutterTestWarmBlocks * stutterTestBlock, 0.5f));
    ASSERT_EQ (s.getGrainStart(), 0);

    // From here on the values are set on this thread: stutterTestSet() would wait for the message
    // thread that is being kept busy.
    BusyMessageThread busy;
    s.getParameterById (StutterProcessor::grainPositionIndex)->setPlainValue (25.0f);
    stutterTestRun (clock, s, stutterTestConstant (stutterTestBlock, 0.5f));
    EXPECT_NEAR (s.getGrainStart(), stutterTestBar / 4, 1);

    // From a millisecond of fade to a triangle (as FadesAreAMillisecondOrATriangle).
    ASSERT_NEAR (s.getGrainBuffer().getSample (0, 100), 0.5f, 1.0e-4f);
    // Sample 100 lies past a 48-sample fade and so has full level, but it is just a sixtieth of
    // the way up a ramp of 6000: 0.5 / 60 = 0.0083. The input is constant, so the grain's start
    // has no part in it.
    s.getParameterById (StutterProcessor::fadeLengthIndex)->setPlainValue (100.0f);
    stutterTestRun (clock, s, stutterTestConstant (stutterTestBlock, 0.5f));
    EXPECT_NEAR (s.getGrainBuffer().getSample (0, 100), 0.5f * 100.0f / 6000.0f, 1.0e-4f);
}

TEST (StutterProcessor, FadesAreAMillisecondOrATriangle)
{
    struct Case
    {
        float fade;
        int rampLength;
    };

    for (const auto& c : { Case { 0.0f, 48 }, Case { 100.0f, 6000 } })
    {
        SCOPED_TRACE (c.fade);
        StutterTestClock clock;
        FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
        auto& s = stutterTestOf (e);
        stutterTestSet (s, StutterProcessor::fadeLengthIndex, c.fade);

        stutterTestRun (clock, s, stutterTestConstant (stutterTestWarmBlocks * stutterTestBlock, 0.5f));
        stutterTestTrigger (s);
        stutterTestRun (clock, s, stutterTestConstant (stutterTestBlock, 0.5f));

        const auto& grain = s.getGrainBuffer();
        const int n = grain.getNumSamples();
        ASSERT_EQ (n, 12001);

        // With ramps of 6000 the gain is full at samples 6000 and 6001 alone and falls to 1 / 6000
        // at the last sample, 12000. This looks at channel 1, the capture test at channel 0.
        for (int i = 0; i < n; ++i)
        {
            float gain = 1.0f;

            if (i < c.rampLength)
                gain = (float) i / (float) c.rampLength;
            else if (i >= n - c.rampLength)
                gain = 1.0f - (float) (i - (n - c.rampLength)) / (float) c.rampLength;

            ASSERT_NEAR (grain.getSample (1, i), 0.5f * gain, 1.0e-4f) << i; // a float ramp of 6000 steps
        }
    }
}

TEST (StutterProcessor, WithoutLiveSwitchingOnCapturesNothing)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);
    s.setGate (true);

    stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 7)); // the first grain, from the empty history
    stutterTestSet (s, StutterProcessor::enabledIndex, 0.0f);
    // About half a bar of noise goes into the history while the effect is off, so a capture on
    // switching on could not stay silent.
    stutterTestRun (clock, s, stutterTestNoise (96 * stutterTestBlock, 8));
    stutterTestSet (s, StutterProcessor::enabledIndex, 1.0f);

    const auto out = stutterTestRun (clock, s, stutterTestNoise (40 * stutterTestBlock, 9));
    // Exact silence: the gate shuts out the input and the grain still holds the empty history.
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    EXPECT_EQ (s.getGrainBuffer().getMagnitude (0, s.getGrainBuffer().getNumSamples()), 0.0f);
}

// "Freq" +-12 semitones: the tone an octave up or down, the loop's period the
// grain buffer's length over the speed.
TEST (StutterProcessor, FreqShiftsTheToneAndTheLoopPeriod)
{
    struct Case
    {
        float semitones;
        double toneRatio, period;
    };

    // A fresh stutter at that speed, warmed up and triggered with "Gate" on; the output that follows.
    const auto capture = [] (float semitones, const juce::AudioBuffer<float>& warm, const juce::AudioBuffer<float>& play)
    {
        // Clock and effect are made anew for each capture, so two calls with the same lengths line
        // up sample for sample. The tone part relies on that.
        StutterTestClock clock;
        FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
        auto& s = stutterTestOf (e);
        stutterTestSet (s, StutterProcessor::grainFreqIndex, semitones);
        s.setGate (true);
        stutterTestRun (clock, s, warm);
        stutterTestTrigger (s);
        return stutterTestRun (clock, s, play);
    };

    // The period is the buffer length over the speed: 12 semitones up give 24001 / 2 = 12000.5, 12
    // down give 6001 / 0.5 = 12002.
    for (const auto& c : { Case { 12.0f, 2.0, 12000.5 }, Case { -12.0f, 0.5, 12002.0 } })
    {
        SCOPED_TRACE (c.semitones);

        // The period from a constant's dips at each grain edge.
        auto out = capture (c.semitones, stutterTestConstant (stutterTestWarmBlocks * stutterTestBlock, 0.5f),
                            stutterTestConstant (10 * 12002, 0.5f));
        const auto dips = stutterTestDips (out, 2000);
        ASSERT_GE (dips.size(), 6u);
        // The mean over the gaps after dips[1]; the first dip is left out, so 6 dips give 4 gaps.
        // Averaging brings the result below whole samples, which single dips can't show.
        const double period = (double) (dips.back() - dips[1]) / (double) (dips.size() - 2);
        EXPECT_NEAR (period, c.period, 1.0);

        // The tone, from the zero crossings inside one loop.
        const double hz = 960.0;
        out = capture (c.semitones, stutterTestSine (stutterTestWarmBlocks * stutterTestBlock, hz), stutterTestSine (3 * 12002, hz));
        // A sine falls below the dip threshold in each cycle and so hides the loop edges. They are
        // found in a second capture with a constant and used as marks in the sine's output.
        const auto loopDips = stutterTestDips (capture (c.semitones, stutterTestConstant (stutterTestWarmBlocks * stutterTestBlock, 0.5f),
                                                    stutterTestConstant (3 * 12002, 0.5f)), 0);
        ASSERT_GE (loopDips.size(), 2u);

        int first = -1, last = -1, crossings = 0;

        // 300 samples on either side keep the count clear of the fades, whose low levels and jump
        // in phase would spoil it.
        for (int i = loopDips[0] + 300; i < loopDips[1] - 300; ++i)
        {
            if ((out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f))
            {
                if (first < 0)
                    first = i;

                last = i;
                ++crossings;
            }
        }

        ASSERT_GT (crossings, 10);
        // n crossings span n - 1 half cycles. An octave up from 960 Hz they lie 12.5 samples
        // apart, and 0.5 / (12.5 / 48000) = 1920 Hz, a ratio of 2.
        const double measured = (crossings - 1) * 0.5 / ((last - first) / stutterTestRate);
        EXPECT_NEAR (measured / hz, c.toneRatio, 0.01 * c.toneRatio);
    }
}

TEST (StutterProcessor, PercentFreqIsTheSpeedItself)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);

    runOnMessageThread ([&] { s.getParameterById (StutterProcessor::grainFreqIndex)->setPitchQuantisation (1); });
    ASSERT_EQ (s.getParameterById (StutterProcessor::grainFreqIndex)->getUnits(), "%");

    for (float percent : { 100.0f, 200.0f, 50.0f })
    {
        stutterTestSet (s, StutterProcessor::grainFreqIndex, percent);
        stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 10));
        EXPECT_FLOAT_EQ (s.getSpeedTarget(), percent / 100.0f);
        // The buffer grows with the speed, plus one sample: 12001, 24001 and 6001 for the three
        // values.
        EXPECT_EQ (s.getGrainBufferLength(), (int) std::ceil (12000.0 * percent / 100.0) + 1);
    }
}

// At 40 kHz (bar 80000), "Window" 25 ms = 1000 samples, "Size" 10 ms.
TEST (StutterProcessor, StartsSnapToTheWindowGrid)
{
    StutterTestClock clock (40000.0);
    clock.samplesPerPpq = 20000.0;
    FactoryEffect e (StutterProcessor::stutterTypeCode, 40000.0, stutterTestBlock);
    auto& s = stutterTestOf (e);

    runOnMessageThread ([&]
                        {
                            s.getParameterById (StutterProcessor::grainWindowIndex)->setBeatQuantisation (0);
                            s.getParameterById (StutterProcessor::grainLengthIndex)->setBeatQuantisation (0);
                        });
    stutterTestSet (s, StutterProcessor::grainWindowIndex, 25.0f);
    stutterTestSet (s, StutterProcessor::grainLengthIndex, 10.0f);
    stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 11));
    ASSERT_EQ (s.getHistoryLength(), 80000);
    ASSERT_FLOAT_EQ (s.getWindowLengthSamples(), 1000.0f);

    struct Case
    {
        int request, expected;
    };

    const Case cases[] = {
        { 2850, 3000 },  // 850 into a window: the next line
        { 2750, 2000 },  // 750: the line before
        { 79900, 0 },    // past the bar's end: its start
        { 200, 0 },      // inside the grain: ignored
    };

    for (const auto& c : cases)
    {
        // The order of the cases counts: the third puts the grain back at 0, and 200 is ignored
        // because it falls within the 400 samples that start there.
        s.setGrainStart (c.request);
        stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 12));
        EXPECT_EQ (s.getGrainStart(), c.expected) << c.request;
    }

    // A window below one sample counts as one: no snap, and a start inside the grain stays ignored.
    stutterTestSet (s, StutterProcessor::grainWindowIndex, 0.01f);

    // Here too the cases build on each other: 5300 lies in the grain from 5000 to 5400, 5500 lies
    // beyond it.
    for (const auto& c : { Case { 5000, 5000 }, Case { 5300, 5000 }, Case { 5500, 5500 } })
    {
        s.setGrainStart (c.request);
        stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 13));
        EXPECT_EQ (s.getGrainStart(), c.expected) << c.request;
    }

    // A grain of at most 1/256 bar (312 samples) never moves.
    stutterTestSet (s, StutterProcessor::grainLengthIndex, 7.0f);
    s.setGrainStart (20000);
    stutterTestRun (clock, s, stutterTestNoise (stutterTestBlock, 14));
    // 7 ms are 280 samples, below the limit of 312, so the start stays where the last case left
    // it.
    EXPECT_EQ (s.getGrainStart(), 5500);
}

TEST (StutterProcessor, DynamicsBringsTheOutputToTheInputLevel)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);

    stutterTestRun (clock, s, stutterTestNoise (stutterTestWarmBlocks * stutterTestBlock, 15));
    stutterTestTrigger (s);
    s.setDynamics (true);

    // The input now peaks at 0.2 where the captured noise peaked at 0.5, about 8 dB lower, so a
    // grain played at its own level would miss the limit of 1 dB.
    const auto input = stutterTestNoise (40 * stutterTestBlock, 16, 0.2f);
    const auto out = stutterTestRun (clock, s, input);
    const int from = (int) (0.01 * stutterTestRate);

    // 480 / 512 + 1 = 1, so the check leaves out the first block, which contains the first 10 ms.
    for (int b = from / stutterTestBlock + 1; b < 40; ++b)
    {
        const float in = 0.5f * (input.getRMSLevel (0, b * stutterTestBlock, stutterTestBlock)
                                 + input.getRMSLevel (1, b * stutterTestBlock, stutterTestBlock));
        const float o = 0.5f * (out.getRMSLevel (0, b * stutterTestBlock, stutterTestBlock)
                                + out.getRMSLevel (1, b * stutterTestBlock, stutterTestBlock));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (o / in), 0.0f, 1.0f) << b;
    }
}

TEST (StutterProcessor, TheHistoryIsWrittenAtTheBarPosition)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);
    juce::MidiBuffer midi;

    // ppq 1.0 of 4/4: a quarter of the bar.
    clock.set (1.0);
    auto block = stutterTestNoise (stutterTestBlock, 17);
    const auto written = block;
    s.processBlock (block, midi);
    EXPECT_EQ (s.getWritePosition(), 24000 + stutterTestBlock);

    for (int i = 0; i < stutterTestBlock; ++i)
        ASSERT_EQ (s.getHistory().getSample (0, 24000 + i), written.getSample (0, i)) << i;

    // Tempo 0, or no ppq at all: every block at 0.
    for (bool withPpq : { true, false })
    {
        for (int k = 0; k < 3; ++k)
        {
            // Tempo 0 comes with a ppq that changes each time, the missing ppq with a normal
            // tempo; both must fall back to the start of the bar, so the write position is 512
            // after each block and doesn't add up.
            clock.set (1.5 + k, withPpq ? 0.0 : 120.0, withPpq);
            block = stutterTestNoise (stutterTestBlock, 18 + k);
            s.processBlock (block, midi);
            EXPECT_EQ (s.getWritePosition(), stutterTestBlock) << withPpq << " " << k;
        }
    }
}

// 1 BPM in 4/4 would be a four-minute bar (and a near-0 tempo gigabytes):
// bars stop at one minute, the grain still plays, and the longer bar takes
// storage reserved at prepare, so the audio thread allocates nothing for it.
TEST (StutterProcessor, AVerySlowTempoKeepsTheBarToAMinute)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);
    juce::MidiBuffer midi;
    const int minute = 60 * (int) stutterTestRate;

    for (int k = 0; k < 4; ++k)
    {
        clock.set (0.01 * k, 1.0);
        auto block = stutterTestNoise (stutterTestBlock, 30 + k);

        {
            ScopedAllocationCounter counter (true);
            s.processBlock (block, midi);
            EXPECT_EQ (counter.allocations(), 0u) << k;
        }

        ASSERT_EQ (s.getHistoryLength(), minute) << k;
        ASSERT_LE (s.getHistory().getNumSamples(), minute) << k;
        ASSERT_LE (s.getGrainBuffer().getNumSamples(), minute / 2 + 1) << k;
        EXPECT_FALSE (std::isnan (block.getRMSLevel (0, 0, stutterTestBlock))) << k;
    }
}

// 400 blocks whose ppq moves on by the block: every history sample holds the
// newest input sample of its place in the bar, none left over from before.
TEST (StutterProcessor, AdvancingBlocksWriteEveryHistorySampleOnce)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);
    // The history is written even with the effect off, which is what this test reads.
    stutterTestSet (s, StutterProcessor::enabledIndex, 0.0f);

    constexpr int blocks = 400;
    juce::AudioBuffer<float> input (2, blocks * stutterTestBlock);

    // Each sample carries its own index plus 1, so a history sample names the input it came from,
    // and a 0 left from the start gives t = -1 and fails.
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, (float) (i + 1)); // exact in float up to 2^24

    clock.ppq = 3.7; // a phase that is no whole sample of the block grid
    stutterTestRun (clock, s, input);

    const int total = input.getNumSamples();
    const int offset = (int) std::floor (3.7 * stutterTestSamplesPerPpq + 0.5);
    const auto& h = s.getHistory();

    for (int i = 0; i < stutterTestBar; ++i)
    {
        const auto t = (int) h.getSample (0, i) - 1;
        // t must lie in the last 96000 of the 204800 samples. For i = 0 the candidates are 7200,
        // 103200 and 199200, of which just 199200 reaches the limit of 108800.
        ASSERT_GE (t, total - stutterTestBar) << i;
        ASSERT_EQ ((t + offset) % stutterTestBar, i) << i;
    }
}

// No allocation in steady blocks, nor in a rebuild within the reserved bar:
// a speed ramp, a tail from stepping grains, "Dynamics" on.
TEST (StutterProcessor, SteadyBlocksAndRebuildsAllocateNothing)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);
    s.setDynamics (true);
    stutterTestSet (s, StutterProcessor::grainMoveIndex, 0.25f);
    // A grain of 96000 / 64 = 1500 samples ends about every third block, so that grains keep
    // stepping on and leave tails.
    stutterTestSet (s, StutterProcessor::grainLengthIndex, 1.0f / 64.0f);

    const auto input = stutterTestNoise (stutterTestBlock, 19);
    juce::AudioBuffer<float> block (2, stutterTestBlock);
    juce::MidiBuffer midi;

    stutterTestRun (clock, s, stutterTestNoise (stutterTestWarmBlocks * stutterTestBlock, 20));
    stutterTestTrigger (s);

    for (int k = 0; k < 200; ++k)
    {
        // Every 20 blocks the speed goes on through -2 to 2 semitones, the fade changes and Size
        // swaps between 1500 and 3000 samples, to have the grain built again.
        if (k % 20 == 0)
        {
            stutterTestSet (s, StutterProcessor::grainFreqIndex, (float) ((k / 20) % 5 - 2));
            stutterTestSet (s, StutterProcessor::fadeLengthIndex, (float) (k % 100));
            stutterTestSet (s, StutterProcessor::grainLengthIndex, k % 40 == 0 ? 1.0f / 64.0f : 1.0f / 32.0f);
        }

        // Ten blocks away from the parameter changes; the product modulo the bar scatters the
        // starts, for example 79190 at k = 10 and 45570 at k = 30.
        if (k % 20 == 10)
            s.setGrainStart ((k * 7919) % stutterTestBar); // a new start, told to "Grain Position" too

        // Refills the block that was processed in place, reusing its storage. stutterTestRun()
        // isn't used because its own buffers would be counted.
        block.makeCopyOf (input, true);
        clock.set (clock.ppq);
        clock.ppq += stutterTestBlock / stutterTestSamplesPerPpq;

        ScopedAllocationCounter counter (true);
        s.processBlock (block, midi);
        ASSERT_EQ (counter.allocations(), 0u) << k;
    }
}

// Unusual settings run clean (and, in the sanitizer builds, without a bad access).
TEST (StutterProcessor, EdgeSettingsRunClean)
{
    struct Case
    {
        const char* name;
        std::function<void (StutterProcessor&)> set;
        int channels;
    };

    const Case cases[] = {
        { "window below a sample", [] (StutterProcessor& s)
          {
              stutterTestFreeWindow (s, 0.01f);
          }, 2 },
        { "1 ms grains", [] (StutterProcessor& s)
          {
              runOnMessageThread ([&] { s.getParameterById (StutterProcessor::grainLengthIndex)->setBeatQuantisation (0); });
              stutterTestSet (s, StutterProcessor::grainLengthIndex, 1.0f);
              stutterTestSet (s, StutterProcessor::fadeLengthIndex, 100.0f);
          }, 2 },
        { "speed 4 on a half-bar grain", [] (StutterProcessor& s)
          {
              // 24 semitones are 4 times the speed, so the buffer for half a bar has 48000 * 4 + 1
              // = 192001 samples, twice the bar that the history holds.
              stutterTestSet (s, StutterProcessor::grainLengthIndex, 0.5f);
              stutterTestSet (s, StutterProcessor::grainFreqIndex, 24.0f);
              stutterTestSet (s, StutterProcessor::grainMoveIndex, -1.0f);
          }, 2 },
        { "mono blocks", [] (StutterProcessor& s)
          {
              stutterTestSet (s, StutterProcessor::grainMoveIndex, 0.5f);
              s.setGate (true);
          }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StutterTestClock clock;
        FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
        auto& s = stutterTestOf (e);
        c.set (s);

        stutterTestRun (clock, s, stutterTestNoise (100 * stutterTestBlock, 21, 0.5f, c.channels));
        stutterTestTrigger (s);
        const auto out = stutterTestRun (clock, s, stutterTestNoise (400 * stutterTestBlock, 22, 0.5f, c.channels));

        for (int ch = 0; ch < c.channels; ++ch)
        {
            // A loose ceiling: the input peaks at 0.5, so this catches a level that runs away and
            // not a small error in gain.
            EXPECT_LT (out.getMagnitude (ch, 0, out.getNumSamples()), 8.0f);
            EXPECT_FALSE (std::isnan (out.getRMSLevel (ch, 0, out.getNumSamples())));
        }
    }
}

// The message thread moves "Grain Position" and "Fade Length" about every
// millisecond while another thread renders for 10 s.
TEST (StutterProcessor, MessageThreadEditsWhileBlocksRun)
{
    StutterTestClock clock;
    FactoryEffect e (StutterProcessor::stutterTypeCode, stutterTestRate, stutterTestBlock);
    auto& s = stutterTestOf (e);
    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };

    // This thread keeps its own ppq and is the one that publishes positions until the join;
    // clock.ppq isn't touched. Its references to the locals above are why it must be joined before
    // the test returns.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, stutterTestBlock);
                           juce::MidiBuffer midi;
                           juce::Random random (23);
                           double ppq = 0.0;

                           while (! stop)
                           {
                               for (int c = 0; c < 2; ++c)
                                   for (int i = 0; i < stutterTestBlock; ++i)
                                       block.setSample (c, i, random.nextFloat() - 0.5f);

                               clock.set (ppq);
                               s.processBlock (block, midi);
                               ppq += stutterTestBlock / stutterTestSamplesPerPpq;

                               if (std::isnan (block.getRMSLevel (0, 0, stutterTestBlock)))
                                   finite = false;

                               // A block stands for 10.7 ms of sound but is followed by a pause of
                               // 0.5 ms, so that far more blocks can meet the edits than in real
                               // time.
                               std::this_thread::sleep_for (std::chrono::microseconds (500));
                           }
                       });

    juce::Random random (24);
    const auto end = juce::Time::getMillisecondCounter() + 10000;

    while (juce::Time::getMillisecondCounter() < end)
    {
        runOnMessageThread ([&]
                            {
                                s.getParameterById (StutterProcessor::grainPositionIndex)->setNormalisedValue (random.nextFloat(), true, 0.0);
                                s.getParameterById (StutterProcessor::fadeLengthIndex)->setNormalisedValue (random.nextFloat(), true, 0.0);
                            });
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Joining first ends the last block before finite is read and before clock and effect are
    // destroyed.
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}
} // namespace
