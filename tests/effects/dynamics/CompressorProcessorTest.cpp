/*
 * Checks a stereo compressor effect by its audio output, parameters, saved state and drawn curve.
 * A test builds the effect through FactoryEffect, reaches the concrete type with comp(), changes
 * parameters on the message thread with setPlain(), and feeds generated buffers through run().
 * Effect state carries over between runs on one instance, so several tests spend a first run, or
 * the first second of a long one, on letting gains and fades settle before they measure. Expected
 * levels come from simple dB arithmetic on the threshold and ratio, compared with rmsDb() or
 * sample by sample.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/SoftClip.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;

constexpr int compCode = Comp::compressorTypeCode;

// Tests need the concrete class for fields such as envelope or detectorFilter. The pointer is
// dereferenced with no null check, so the effect must have been made with compCode.
Comp& comp (FactoryEffect& e)
{
    return *dynamic_cast<Comp*> (e.get());
}

void setPlain (Comp& c, int index, float v)
{
    // The lambda captures locals by reference, which works because runOnMessageThread returns
    // after the call has finished; the latency reader further down depends on the same.
    runOnMessageThread ([&] { c.param (index).setPlainValue (v); });
}

juce::AudioBuffer<float> sine (int channels, int length, double hz, double rate, float amplitude)
{
    // Phase step per sample in radians. Every channel gets the same samples, so a stereo sine is
    // pure mid with no side.
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    return makeBuffer (channels, length, [=] (int, int i) { return amplitude * (float) std::sin (w * i); });
}

juce::AudioBuffer<float> noise (int channels, int length, int seed, float amplitude = 0.5f)
{
    // A fixed seed makes the noise repeatable. One generator serves all the channels through the
    // reference capture, so the channels differ from each other. nextFloat gives 0 up to 1, which
    // becomes -amplitude up to +amplitude.
    juce::Random random (seed);
    return makeBuffer (channels, length, [&] (int, int) { return amplitude * (random.nextFloat() * 2.0f - 1.0f); });
}

// Covers from up to but not including to, and needs from below to. A full-scale sine over whole
// cycles reads about -3.01 dB; pure silence reads minus infinity.
double rmsDb (const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

    // The sum holds squares, so 10 * log10 of their mean equals 20 * log10 of the RMS with no
    // square root.
    return 10.0 * std::log10 (sum / (to - from));
}

// One channel through a runInBlocks that keeps every channel (the sidechain too).
juce::AudioBuffer<float> run (Comp& c, const juce::AudioBuffer<float>& in, int block = 512)
{
    // The input is taken as const and the result is a new buffer, so callers can compare the two.
    // Ramps, envelopes and delay lines in the effect continue from the previous call.
    return runInBlocks (c, in, { block });
}

//==============================================================================
TEST (CompressorProcessor, IdentityBusesAndLayouts)
{
    FactoryEffect e (compCode);
    ASSERT_NE (e.get(), nullptr);
    auto& c = comp (e);

    EXPECT_EQ (c.getName(), "Compressor");
    EXPECT_EQ (c.typeCode, 37);
    // An ASSERT, since the lines below dereference both input buses.
    ASSERT_EQ (c.getBusCount (true), 2);
    EXPECT_EQ (c.getBus (true, 0)->getName(), "In");
    EXPECT_EQ (c.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (c.getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (c.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // Main input and output share one channel count while the sidechain stays stereo: 2, 3 and 4
    // are accepted, 1 and 5 refused.
    for (int channels : { 1, 2, 3, 4, 5 })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (channels));
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (channels));
        EXPECT_EQ (c.isBusesLayoutSupported (layout), channels >= 2 && channels <= 4) << channels << " channels";
    }
}

TEST (CompressorProcessor, ParametersInOrderWithTheirStartValues)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);

    // The displayed name "Auto" occurs twice, for makeup and for release, so names alone can't
    // tell parameters apart. The identifiers below are unique, and a row's position in both lists
    // must equal the parameter's index.
    const juce::StringArray shown { "Pre", "Threshold", "Ratio", "Attack", "Release", "Knee", "Lookahead", "Window",
                                    "Post", "Auto", "Sidechain", "Mid Side Mode", "Stereo Link", "Auto", "Feedback",
                                    "Peak", "Soft Clip", "Saturation", "TanH Saturation", "Enabled", "Freq", "Res", "Mix" };
    const juce::StringArray ids { "PreGain", "Threshold", "Ratio", "Attack", "Release", "Knee", "Lookahead", "Window",
                                  "PostGain", "AutoMakeup", "Sidechain", "MidSideMode", "StereoLink", "AutoRelease",
                                  "FeedbackMode", "UsePeak", "SoftClip", "Saturation", "TanHSaturation", "FilterEnabled",
                                  "Freq", "Res", "Mix" };

    // Stops the test before the loop would ask for a parameter that does not exist.
    ASSERT_EQ (c.getParameterCount(), Comp::numParameters);
    ASSERT_EQ (c.getParameters().size(), Comp::numParameters);

    for (int i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (c.param (i).getName (100), shown[i]) << i;
        EXPECT_EQ (c.param (i).getIdentifier().toString(), ids[i]) << i;
    }

    // Plain values are in the parameter's own unit: the threshold in dB, the window in samples,
    // the mix in percent. Other tests build on these numbers, the curve test for instance on -15
    // dB with ratio 0.5 and knee 0.5.
    const struct
    {
        int index;
        float plain;
    } starts[] = {
        { Comp::thresholdIndex, -15.0f }, { Comp::ratioIndex, 0.5f },   { Comp::attackIndex, 1.0f },
        { Comp::releaseIndex, 10.0f },    { Comp::kneeIndex, 0.5f },    { Comp::windowIndex, 256.0f },
        { Comp::lookaheadIndex, 0.0f },   { Comp::preGainIndex, 0.0f }, { Comp::postGainIndex, 0.0f },
        { Comp::filterEnabledIndex, 1.0f }, { Comp::mixIndex, 100.0f },
    };

    for (const auto& s : starts)
        EXPECT_NEAR (c.param (s.index).getPlainValue(), s.plain, 1.0e-3f) << c.param (s.index).getName (100);

    for (int i : { Comp::autoMakeupIndex, Comp::sidechainIndex, Comp::autoReleaseIndex, Comp::feedbackModeIndex,
                   Comp::usePeakIndex, Comp::softClipIndex, Comp::saturationIndex, Comp::tanhSaturationIndex,
                   Comp::stereoLinkIndex, Comp::midSideModeIndex })
        EXPECT_EQ (c.param (i).getPlainValue(), 0.0f) << c.param (i).getName (100);

    // The held flag is what switches a shaper on, so a new effect must start with it clear as well
    // as with a zero amount.
    for (int i : { Comp::softClipIndex, Comp::saturationIndex, Comp::tanhSaturationIndex })
        EXPECT_FALSE (c.param (i).isHeldOrGesturing()) << c.param (i).getName (100);

    // The routing starts with the mid at 0 and the side at 2, the value that leaves a signal
    // uncompressed. The settings test relies on that 2 when a key is missing.
    EXPECT_EQ (c.compressorMode.load(), 0);
    EXPECT_EQ (c.midCompBy.load(), 0);
    EXPECT_EQ (c.sideCompBy.load(), 2);
    EXPECT_FALSE (c.useMidSideMode.load());
    EXPECT_EQ (c.detectorFilter.getParameterById (5)->getPlainValue(), 0.0f); // "LFO Amp": a still filter
    EXPECT_FALSE (c.detectorFilter.autoLoadDefaultPreset);
    // Both handles must refer to the same value object. Otherwise the effect's "Enabled" parameter
    // and the filter's own switch could drift apart, and setting one would not change the other.
    EXPECT_EQ (c.param (Comp::filterEnabledIndex).getValueObject(), c.detectorFilter.enabledParam.getValueObject());
    EXPECT_EQ (c.param (Comp::mixIndex).getValueObject(), c.mixParam.getValueObject());

    const struct
    {
        int index;
        juce::uint32 argb;
    } colours[] = { { Comp::autoReleaseIndex, 0xff800080 }, { Comp::feedbackModeIndex, 0xff008000 },
                    { Comp::usePeakIndex, 0xfff5f5f5 },     { Comp::softClipIndex, 0xffffff00 } };

    for (const auto& col : colours)
        EXPECT_EQ (c.param (col.index).getValueObject()->getColour().getARGB(), col.argb);

    for (int i : { Comp::autoMakeupIndex, Comp::sidechainIndex, Comp::autoReleaseIndex, Comp::feedbackModeIndex, Comp::usePeakIndex })
        EXPECT_EQ (c.param (i).buttonMode.load(), 1) << c.param (i).getName (100);
}

//==============================================================================
// The gain a steady 1 kHz sine settles at, the detector filter off.
double settledGainDb (int mode, float knee, float thresholdDb, float ratio, double inputRmsDb, int window = 256)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    // With the detector filter off, the detector sees the sine at its real level, so the expected
    // gain follows from the threshold and ratio alone.
    setPlain (c, Comp::filterEnabledIndex, 0.0f);
    setPlain (c, Comp::kneeIndex, knee);
    setPlain (c, Comp::thresholdIndex, thresholdDb);
    setPlain (c, Comp::ratioIndex, ratio);
    setPlain (c, Comp::windowIndex, (float) window);
    c.setCompressorMode (mode);

    const double rate = 44100.0;
    // A sine's RMS is its peak divided by the square root of 2, so the peak is scaled up to hit
    // the wanted RMS: -10 dB gives 1.4142 * 0.3162 = 0.447.
    const float amplitude = (float) (std::sqrt (2.0) * std::pow (10.0, inputRmsDb / 20.0));
    const int length = (int) (1.5 * rate);
    const auto in = sine (2, length, 1000.0, rate, amplitude);
    const auto out = run (c, in);
    // Measures the last 0.3 s, after 1.2 s for the fade in and the envelope. That is 13230
    // samples, exactly 300 cycles of 1 kHz, so no partial cycle biases the RMS.
    const int from = length - (int) (0.3 * rate);
    return rmsDb (out, 0, from, length) - rmsDb (in, 0, from, length);
}

TEST (CompressorProcessor, StaticGainsSettle)
{
    // The threshold is -20 dB, so the inputs lie 10 dB above or below it, and ratio 0.5 moves the
    // level by half of that, 5 dB. Mode 0 lowers what is above, 1 raises what is below, 2 lowers
    // what is below and 3 raises what is above. Ratio 0 must give unity gain in all four modes,
    // which later tests use to take the compression out.
    const struct
    {
        int mode;
        float ratio;
        double input, gain;
    } cases[] = {
        { 0, 0.0f, -10.0, 0.0 }, { 1, 0.0f, -10.0, 0.0 }, { 2, 0.0f, -10.0, 0.0 }, { 3, 0.0f, -10.0, 0.0 },
        { 0, 0.0f, -30.0, 0.0 }, { 1, 0.0f, -30.0, 0.0 }, { 2, 0.0f, -30.0, 0.0 }, { 3, 0.0f, -30.0, 0.0 },
        { 0, 0.5f, -10.0, -5.0 }, { 1, 0.5f, -30.0, 5.0 }, { 2, 0.5f, -30.0, -5.0 }, { 3, 0.5f, -10.0, 5.0 },
    };

    for (const auto& k : cases)
        EXPECT_NEAR (settledGainDb (k.mode, 0.0f, -20.0f, k.ratio, k.input), k.gain, 0.1)
            << "mode " << k.mode << " ratio " << k.ratio << " input " << k.input;
}

TEST (CompressorProcessor, KneeBendsTheCurveSmoothly)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    // Writes the cached fields directly and calls the gain computer itself, so no audio, smoothing
    // or detector takes part.
    c.threshold = -20.0f;
    c.ratio = 0.5f;
    c.kneeAmount = 0.5f;
    c.setCompressorMode (0);

    // gainReduction takes a linear level and returns dB of reduction as a positive number, hence
    // the conversion here and the positive results below.
    auto at = [&] (float db) { return c.gainReduction (std::pow (10.0f, db / 20.0f)); };

    // The numbers fit a quadratic knee 24 dB wide, 12 dB to each side. At the threshold it gives
    // 0.5 * 12 * 12 / 48 = 1.5 dB, where a hard corner would give 0.
    EXPECT_NEAR (at (-20.0f), 1.5f, 1.0e-3f);
    // Just inside the upper edge: 0.5 * 23.85 * 23.85 / 48 = 5.925. The next check, 0.1 dB higher,
    // must also lie on the straight slope, 0.5 * 11.95 = 5.975, so the curve has no jump where
    // knee and line meet.
    EXPECT_NEAR (at (-20.0f + 11.85f), 5.9252f, 2.0e-3f);
    EXPECT_NEAR (at (-20.0f + 11.95f), 5.975f, 1.0e-3f);
    EXPECT_NEAR (at (-40.0f), 0.0f, 1.0e-6f);
    // Well past the knee the plain rule holds: 20 dB over the threshold times 0.5.
    EXPECT_NEAR (at (0.0f), 10.0f, 1.0e-3f);
    EXPECT_EQ (c.gainReduction (0.0f), 0.0f); // silence lies at the floor, below the threshold
}

// With a window of one sample the RMS is |x|: a steady level well above the
// threshold takes the plain slope, and the envelope is that level.
TEST (CompressorProcessor, WindowOfOneFollowsTheSample)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    setPlain (c, Comp::filterEnabledIndex, 0.0f);
    setPlain (c, Comp::kneeIndex, 0.0f);
    setPlain (c, Comp::thresholdIndex, -20.0f);
    setPlain (c, Comp::ratioIndex, 0.5f);
    setPlain (c, Comp::windowIndex, 1.0f);

    const float level = std::pow (10.0f, -10.0f / 20.0f);
    // The sign flips on every sample while the magnitude stays the same. A detector that averaged
    // the signed samples would read about 0 here, one that squares them reads the level.
    const auto in = makeBuffer (2, 44100, [&] (int, int i) { return i % 2 == 0 ? level : -level; });
    const auto out = run (c, in);

    EXPECT_NEAR (c.envelope[0].load(), level, 1.0e-5f);
    // The level is 10 dB over the threshold, so ratio 0.5 takes off 5 dB. Sample 44000 is late
    // enough for attack and release to have settled.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (std::abs (out.getSample (0, 44000)) / level), -5.0f, 0.01f);
}

//==============================================================================
TEST (CompressorProcessor, LookaheadDelaysTheOutputExactly)
{
    const double rate = 48000.0;
    FactoryEffect e (compCode, rate, 512);
    auto& c = comp (e);
    // Ratio 0 keeps the gain at exactly 1, so the delayed output can be compared bit for bit.
    setPlain (c, Comp::ratioIndex, 0.0f);
    setPlain (c, Comp::lookaheadIndex, 10.0f);

    // The latency is the framework's plain field: read it where it is written.
    auto latency = [&c]
    {
        int samples = -1;
        runOnMessageThread ([&] { samples = c.getLatencySamples(); });
        return samples;
    };

    // 10 ms at 48 kHz is 480 samples. The test polls because the new latency need not be in place
    // as soon as the parameter is set.
    ASSERT_TRUE (waitFor ([&] { return latency() == 480; }));

    const auto in = noise (2, (int) (2 * rate), 4);
    // 480 is not a multiple of 333, so the delay has to carry across block borders at changing
    // offsets.
    const auto out = run (c, in, 333);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = (int) rate; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i - 480)) << "channel " << ch << " sample " << i << " ratio " << out.getSample (ch, i) / in.getSample (ch, i - 480) - 1.0f;

    // Preparing again with another block size must keep the latency that follows from the
    // lookahead, not fall back to 0.
    runOnMessageThread ([&] { c.prepareToPlay (rate, 256); });
    EXPECT_EQ (latency(), 480);
}

TEST (CompressorProcessor, PostGainRampsLinearlyOnBothChannels)
{
    const double rate = 44100.0;
    FactoryEffect e (compCode, rate, 512);
    auto& c = comp (e);
    setPlain (c, Comp::ratioIndex, 0.0f);

    const auto in = makeBuffer (2, (int) rate, [] (int, int) { return 0.25f; });
    run (c, in); // the start-up fade in from 0 is over

    setPlain (c, Comp::postGainIndex, 6.0f);
    // Blocks of 441 put the half way point after 25 blocks and the end after 50, so a check falls
    // on a block start.
    const auto out = run (c, in, 441); // 22050 is a multiple of the block
    const float target = juce::Decibels::decibelsToGain (6.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (out.getSample (ch, 22050 + 100) / 0.25f, target, 1.0e-4f);
        // The ramp takes half a second and is linear in amplitude, not in dB. 6 dB is a factor of
        // 1.995, so half way the gain is 1 + 0.5 * 0.995 = 1.498; a ramp in dB would stand at
        // 1.413 there.
        EXPECT_NEAR (out.getSample (ch, 11025) / 0.25f, 1.0f + 0.5f * (target - 1.0f), 2.0e-3f); // half way
    }
}

TEST (CompressorProcessor, AutoMakeupRestoresTheInputLevel)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    setPlain (c, Comp::ratioIndex, 0.0f);
    setPlain (c, Comp::autoMakeupIndex, 1.0f);
    // Ratio 0 leaves the pre gain as the sole level change, so the makeup has to take back 6 dB on
    // its own.
    setPlain (c, Comp::preGainIndex, 6.0f);

    const auto in = sine (2, 44100, 1000.0, 44100.0, 0.3f);
    const auto out = run (c, in);
    // Compared over the last third of a second, when the makeup gain has had time to settle.
    EXPECT_NEAR (rmsDb (out, 0, 30000, 44100), rmsDb (in, 0, 30000, 44100), 0.05);
    EXPECT_NEAR (rmsDb (out, 1, 30000, 44100), rmsDb (in, 1, 30000, 44100), 0.05);
}

//==============================================================================
// Shapers run on the settled, unity-gain signal.
juce::AudioBuffer<float> shaped (int index, bool held, float input)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    setPlain (c, Comp::ratioIndex, 0.0f);
    setPlain (c, index, 100.0f);
    // Set after the amount, so the requested flag has the last word even if setting a value
    // touches it.
    runOnMessageThread ([&] { c.param (index).setHeld (held); });

    // One second of the same constant gets the start-up fade out of the way; the result of this
    // run is dropped and the short second run is the one measured.
    run (c, makeBuffer (2, 44100, [&] (int, int) { return input; }));
    return run (c, makeBuffer (2, 512, [&] (int, int) { return input; }));
}

TEST (CompressorProcessor, ShapersRunOnlyWithTheirHeldFlag)
{
    for (float x : { 0.5f, 0.7f, -0.9f })
    {
        float expected = x;
        // The expected value comes from the shared softClip function, applied in place to a single
        // sample.
        softClip (&expected, 1);
        EXPECT_NEAR (shaped (Comp::softClipIndex, true, x).getSample (0, 100), expected, 1.0e-5f);
        EXPECT_NEAR (shaped (Comp::softClipIndex, false, x).getSample (1, 100), x, 1.0e-5f);
        // Dividing by tanh (1) keeps an input of 1 at 1 and lifts what is below: 0.5 becomes 0.462
        // / 0.762 = 0.607. The other stage has no such scaling and gives tanh (1) = 0.762 for the
        // same input.
        EXPECT_NEAR (shaped (Comp::saturationIndex, true, x).getSample (0, 100), std::tanh (x) / std::tanh (1.0f), 1.0e-5f);
        EXPECT_NEAR (shaped (Comp::tanhSaturationIndex, true, x).getSample (1, 100), std::tanh (2.0f * x), 1.0e-5f);
    }

    FactoryEffect e (compCode);
    auto& c = comp (e);
    setPlain (c, Comp::ratioIndex, 0.0f);
    setPlain (c, Comp::saturationIndex, 100.0f);
    runOnMessageThread ([&] { c.param (Comp::saturationIndex).setHeld (true); });
    run (c, sine (2, 44100, 500.0, 44100.0, 2.0f)); // tanh (2) / tanh (1) is 1.27: lower
    // The meter must show a positive amount when the stage lowers the peaks. The input goes up to
    // 2 because this shaper raises levels under 1.
    EXPECT_GT (c.saturationAmount.load(), 0.0f);
}

//==============================================================================
TEST (CompressorProcessor, MidSideWithoutRoutingOutputsTheDelayedInput)
{
    for (float lookahead : { 0.0f, 5.0f })
    {
        FactoryEffect e (compCode);
        auto& c = comp (e);
        setPlain (c, Comp::lookaheadIndex, lookahead);
        // The noise has an RMS near -11 dB, far above this threshold, so any compression that
        // slipped through would show up clearly in the comparison.
        setPlain (c, Comp::thresholdIndex, -40.0f);
        c.useMidSideMode = true;
        // 2 means that nothing compresses this part. With both at 2 the mid and side are left
        // alone and must recombine into the input.
        c.midCompBy = 2;
        c.sideCompBy = 2;

        // The cast truncates: 5 ms at 44.1 kHz is 220.5 samples and counts as 220. Rounding up
        // would compare against the wrong sample.
        const int d = (int) (lookahead * 44.1f);
        const auto in = noise (2, 88200, 9);
        const auto out = run (c, in);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 44100; i < 88200; i += 7)
                ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i - d), 1.0e-5f) << ch << " " << i;
    }
}

// A loud sidechain, a quiet main: the main comes out lowered, never replaced.
TEST (CompressorProcessor, SidechainLowersTheMainAndNeverReplacesIt)
{
    for (bool midSide : { false, true })
    {
        SCOPED_TRACE (midSide ? "mid/side" : "left/right");
        FactoryEffect e (compCode);
        auto& c = comp (e);
        setPlain (c, Comp::sidechainIndex, 1.0f);
        setPlain (c, Comp::thresholdIndex, -30.0f);
        setPlain (c, Comp::ratioIndex, 1.0f);
        c.useMidSideMode = midSide;

        const auto main = sine (2, 88200, 300.0, 44100.0, 0.05f);
        // Channels 0 and 1 are the main bus, 2 and 3 the sidechain. The main sits near -29 dB RMS,
        // within 1 dB of the threshold, while the sidechain is near -4 dB, about 26 dB over it. A
        // drop of more than 6 dB therefore has to come from the sidechain.
        auto in = makeBuffer (4, 88200, [&] (int ch, int i) { return ch < 2 ? main.getSample (ch, i) : 0.9f * (float) std::sin (0.2 * i); });
        const auto out = run (c, in);

        const double lowered = rmsDb (out, 0, 44100, 88200) - rmsDb (in, 0, 44100, 88200);
        EXPECT_LT (lowered, -6.0);

        // What comes out is the main's sine, only quieter: its shape correlates fully.
        double dot = 0.0, a = 0.0, b = 0.0;

        for (int i = 44100; i < 88200; ++i)
        {
            dot += (double) out.getSample (0, i) * main.getSample (0, i);
            a += (double) out.getSample (0, i) * out.getSample (0, i);
            b += (double) main.getSample (0, i) * main.getSample (0, i);
        }

        // Normalised correlation: 1 means the same shape at any positive gain. The sidechain is a
        // sine of another frequency, so if it reached the output in place of the main, the result
        // would be near 0.
        EXPECT_GT (dot / std::sqrt (a * b), 0.99);
    }
}

TEST (CompressorProcessor, AuditionOutputsTheLinkedDetectorSignal)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    setPlain (c, Comp::filterEnabledIndex, 0.0f);
    // At 100 percent link both channels share one detector signal, the mean of left and right.
    // When the left sine peaks at 0.4 and the right is 0.1, both outputs are 0.25.
    setPlain (c, Comp::stereoLinkIndex, 100.0f);
    c.audition = true;

    const auto in = makeBuffer (2, 2048, [] (int ch, int i) { return ch == 0 ? 0.4f * (float) std::sin (0.01 * i) : 0.1f; });
    const auto out = run (c, in);

    // Starts past the first block of 512 samples, so the opening of the signal is not judged.
    for (int i = 600; i < 2048; i += 11)
    {
        const float mid = 0.5f * (in.getSample (0, i) + in.getSample (1, i));
        ASSERT_NEAR (out.getSample (0, i), mid, 1.0e-5f);
        ASSERT_NEAR (out.getSample (1, i), mid, 1.0e-5f);
    }
}

//==============================================================================
TEST (CompressorProcessor, NaNGivesASilentBlockAndTheNextBlockIsProcessed)
{
    for (bool sidechain : { false, true })
    {
        SCOPED_TRACE (sidechain ? "sidechain on" : "sidechain off");
        FactoryEffect e (compCode);
        auto& c = comp (e);
        setPlain (c, Comp::sidechainIndex, sidechain ? 1.0f : 0.0f);

        // Fills the effect's state with real signal first, so the poisoned block meets a running
        // effect and not a fresh one.
        run (c, noise (4, 44100, 1));

        auto poisoned = noise (4, 512, 2);
        // The buffer is exactly one block long. A single NaN at sample 100 must silence the whole
        // block, including the 100 good samples before it.
        poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        const auto silent = run (c, poisoned);
        EXPECT_EQ (silent.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_EQ (silent.getMagnitude (1, 0, 512), 0.0f);

        const auto after = run (c, noise (4, 4096, 3));
        // Checks the two main channels only; 2 and 3 carry the sidechain. A NaN left behind in an
        // envelope, filter or delay would surface in these blocks.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                ASSERT_TRUE (std::isfinite (after.getSample (ch, i)));

        // Finite output could still be stuck at zero, so sound must also return, at the latest
        // after the first block.
        EXPECT_GT (after.getMagnitude (0, 512, 4096 - 512), 0.0f);
    }
}

TEST (CompressorProcessor, OutOfRangeStateValuesAndRatesStayFinite)
{
    FactoryEffect e (compCode, 1000.0, 64);
    auto& c = comp (e);

    juce::ValueTree state (c.getStateIdentifier());
    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < c.getParameterCount(); ++i)
                                c.param (i).saveState (state);
                        });
    // The edits go into the saved tree, because that path brings in numbers a user could not dial
    // in: a window of no samples and a lookahead of a million ms.
    state.getChildWithName ("Window").setProperty ("value", 0.0, nullptr);
    state.getChildWithName ("Lookahead").setProperty ("value", 1.0e6, nullptr);
    restoreEffectState (c, state);
    // Twice the sample rate of 1000 Hz that this effect runs at.
    c.historyRate = 2000.0f;
    // Stored values outside the range may also reach the cache directly.
    c.window = 0.0f;

    const auto out = run (c, noise (2, 4000, 5), 64);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
}

TEST (CompressorProcessor, LongBlocksAtALowRateAndMonoBlocks)
{
    // A block of 4096 samples lasts over half a second at 8 kHz, while the 10 ms lookahead is just
    // 80 samples, so one block is many times longer than the delay.
    FactoryEffect e (compCode, 8000.0, 4096);
    auto& c = comp (e);
    setPlain (c, Comp::lookaheadIndex, 10.0f);
    setPlain (c, Comp::thresholdIndex, -30.0f);

    const auto out = run (c, noise (2, 4 * 4096, 6), 4096);
    EXPECT_GT (out.getMagnitude (0, 8192, 8192), 0.0f);

    // One channel is not an accepted bus layout, yet processBlock must cope with such a buffer.
    // The blocks of 1000 also differ from the prepared size and don't divide the length evenly.
    const auto mono = run (c, noise (1, 4 * 4096, 7), 1000);
    EXPECT_GT (mono.getMagnitude (0, 8192, 8192), 0.0f);

    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (mono.getSample (0, i)));
}

//==============================================================================
TEST (CompressorProcessor, SettingsRoundTripAndMissingOnesKeepTheirValues)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    // All four values differ from the ones a new effect starts with, so a load that did nothing
    // would be noticed.
    c.setCompressorMode (3);
    c.midCompBy = 1;
    c.sideCompBy = 0;
    c.useMidSideMode = true;

    juce::ValueTree state ("Compressor");
    c.saveExtraState (state);
    EXPECT_EQ ((int) state["compressorMode"], 3);
    EXPECT_EQ ((int) state["midCompBy"], 1);
    EXPECT_EQ ((int) state["sideCompBy"], 0);
    EXPECT_TRUE ((bool) state["useMidSideMode"]);

    FactoryEffect other (compCode);
    auto& d = comp (other);
    d.loadExtraState (state);
    EXPECT_EQ (d.compressorMode.load(), 3);
    EXPECT_EQ (d.midCompBy.load(), 1);
    EXPECT_EQ (d.sideCompBy.load(), 0);
    EXPECT_TRUE (d.useMidSideMode.load());

    FactoryEffect fresh (compCode);
    auto& f = comp (fresh);
    // With the key gone, the new effect must keep its starting value 2 and not read the absent
    // property as 0.
    state.removeProperty ("sideCompBy", nullptr);
    f.loadExtraState (state);
    EXPECT_EQ (f.sideCompBy.load(), 2);
}

// A stage's switch is its held flag, which a loaded value sets: a stage saved
// off with its amount up must not come back on.
TEST (CompressorProcessor, ShaperSwitchesSurviveARestore)
{
    for (bool on : { false, true })
    {
        FactoryEffect e (compCode), other (compCode);
        auto& c = comp (e);
        auto& d = comp (other);

        runOnMessageThread ([&]
                            {
                                for (int i : { Comp::softClipIndex, Comp::saturationIndex, Comp::tanhSaturationIndex })
                                {
                                    c.param (i).setPlainValue (100.0f);
                                    // Follows the amount on purpose: the off case then saves an
                                    // amount of 100 with a clear flag, the pair that a restore
                                    // could turn back on.
                                    c.param (i).setHeld (on);
                                }
                            });

        restoreEffectState (d, saveEffectState (c));

        for (int i : { Comp::softClipIndex, Comp::saturationIndex, Comp::tanhSaturationIndex })
        {
            EXPECT_EQ (d.param (i).isHeldOrGesturing(), on) << d.param (i).getName (100);
            EXPECT_EQ (d.param (i).getPlainValue(), 100.0f);
        }
    }
}

// The effect's own switch and its detector filter's are saved under two keys,
// so a restore gives each its own value; an older state that kept the filter's
// switch under "intPlugEnabled" still turns it off.
TEST (CompressorProcessor, OwnSwitchAndDetectorFilterSwitchRoundTripApart)
{
    // The two low bits run through all four on/off pairs: combination 2, for example, is own off
    // and filter on.
    for (int combination = 0; combination < 4; ++combination)
    {
        const float own = (combination & 1) != 0 ? 1.0f : 0.0f;
        const float filter = (combination & 2) != 0 ? 1.0f : 0.0f;
        SCOPED_TRACE ("own " + std::to_string (own) + ", filter " + std::to_string (filter));

        FactoryEffect e (compCode);
        auto& c = comp (e);
        juce::MemoryBlock block;

        runOnMessageThread ([&]
                            {
                                c.enabledParam.setPlainValue (own);
                                c.param (Comp::filterEnabledIndex).setPlainValue (filter);
                                c.getStateInformation (block);
                            });

        FactoryEffect other (compCode);
        auto& d = comp (other);
        // The target starts with the opposite of both saved values, so a switch that is skipped or
        // swapped during the restore fails the checks.
        runOnMessageThread ([&] { d.enabledParam.setPlainValue (1.0f - own); d.param (Comp::filterEnabledIndex).setPlainValue (1.0f - filter); });
        runOnMessageThread ([&] { d.setStateInformation (block.getData(), (int) block.getSize()); });
        // Restoring finishes later than the call. The test waits for the loading flag and then
        // empties the message queue, so that no pending update can change the values after they
        // are read.
        ASSERT_TRUE (waitFor ([&] { return ! d.isLoadingState(); }));
        drainMessageQueue();

        EXPECT_EQ (d.enabledParam.getPlainValue(), own);
        EXPECT_EQ (d.detectorFilter.enabledParam.getPlainValue(), filter);

        // Through a slot: the state saved into and loaded from a parent tree.
        juce::ValueTree parent ("slot");
        c.saveStateInto (parent);
        FactoryEffect third (compCode);
        auto& t = comp (third);
        runOnMessageThread ([&] { t.enabledParam.setPlainValue (1.0f - own); t.param (Comp::filterEnabledIndex).setPlainValue (1.0f - filter); });
        // The slot path gets a third effect of its own, again preset to the opposite values, so
        // that it can't pass on what the first restore left behind.
        t.loadStateFrom (parent);
        ASSERT_TRUE (waitFor ([&] { return ! t.isLoadingState(); }));
        drainMessageQueue();

        EXPECT_EQ (t.enabledParam.getPlainValue(), own);
        EXPECT_EQ (t.detectorFilter.enabledParam.getPlainValue(), filter);
    }

    // An older state: the filter's switch lived under "intPlugEnabled" alone.
    FactoryEffect e (compCode);
    auto& c = comp (e);
    auto state = saveEffectState (c);
    // Removing the newer key leaves "intPlugEnabled" as the only source for the filter's switch.
    // The effect's own switch reads that key too, so both are expected to end up off.
    state.removeChild (state.getChildWithName ("FilterEnabled"), nullptr);
    auto old = state.getOrCreateChildWithName ("intPlugEnabled", nullptr);
    old.setProperty ("value", 0.0, nullptr);
    runOnMessageThread ([&]
                        {
                            // The pieces are loaded by hand in this order: own switch, parameters,
                            // then the extra settings.
                            c.enabledParam.loadState (state);
                            for (int i = 0; i < c.getParameterCount(); ++i)
                                c.param (i).loadState (state);
                            c.loadExtraState (state);
                        });

    EXPECT_EQ (c.enabledParam.getPlainValue(), 0.0f);
    EXPECT_EQ (c.detectorFilter.enabledParam.getPlainValue(), 0.0f);
}

//==============================================================================
TEST (CompressorProcessor, HistoriesStartHalfFullAndFillOnlyWhilePlaying)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);

    for (int j = 0; j < 2; ++j)
    {
        // Each channel has three histories that start with 500 values: the two level histories at
        // the -100 dB floor and the gain history at 0 dB, meaning no change.
        for (auto* fifo : { &c.levelHistory[(size_t) j], &c.reducedLevelHistory[(size_t) j], &c.gainHistory[(size_t) j] })
        {
            ASSERT_EQ (fifo->getNumReady(), 500);
            float first = 1.0f;
            // Reading takes the value out of the fifo, which is why the counts below start from
            // 499.
            fifo->read (&first, 1);
            EXPECT_EQ (first, fifo == &c.gainHistory[(size_t) j] ? 0.0f : -100.0f);
        }
    }

    auto& shared = c.sharedData->playHead;
    // Starts from the stored position and changes only the playing flag, so the other transport
    // data stays as it was.
    auto position = shared.getStoredPosition();
    position.setIsPlaying (true);
    shared.setPosition (position);

    run (c, noise (2, 220 * 10, 1), 220);
    // Ten blocks of 220 samples add ten values to each history.
    EXPECT_EQ (c.levelHistory[0].getNumReady(), 499 + 10);
    EXPECT_EQ (c.gainHistory[1].getNumReady(), 499 + 10);
    EXPECT_EQ (c.reducedLevelHistory[1].getNumReady(), 499 + 10);

    position.setIsPlaying (false);
    shared.setPosition (position);
    run (c, noise (2, 220 * 10, 1), 220);
    // The same amount of audio with the transport stopped adds nothing.
    EXPECT_EQ (c.levelHistory[0].getNumReady(), 499 + 10);
}

TEST (CompressorProcessor, CurveOfTheConstructionValues)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    runOnMessageThread ([&] { c.updateCurve(); });

    std::vector<juce::Point<float>> points;

    // Only move and line elements carry a point in x1 and y1, so other path elements are skipped.
    for (juce::Path::Iterator it (c.transferCurve); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
            points.push_back ({ it.x1, it.y1 });

    ASSERT_EQ (points.size(), 2u + 100u); // the two bounds anchors, then the curve
    EXPECT_EQ (points[0], juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (points[1], juce::Point<float> (100.0f, 60.0f));

    // 100 steps cover -60 to 0 dB, 60 / 99 = 0.606 dB apart. The path stores y pointing down, so
    // the output level is the negated y, found two places further on because of the anchors.
    auto inputDb = [] (int x) { return (float) x * 0.6060606f - 60.0f; };
    auto outputDb = [&] (int x) { return -points[(size_t) x + 2].y; };

    for (int x = 1; x < 100; ++x)
    {
        const float slope = (outputDb (x) - outputDb (x - 1)) / (inputDb (x) - inputDb (x - 1));

        // With the threshold at -15 dB the knee reaches from -27 to -3 dB. Below it output follows
        // input one to one, above it the slope is the ratio 0.5; steps that touch the knee are not
        // checked.
        if (inputDb (x) <= -27.0f)
            EXPECT_NEAR (slope, 1.0f, 1.0e-3f) << x;
        else if (inputDb (x - 1) >= -3.0f)
            EXPECT_NEAR (slope, 0.5f, 1.0e-3f) << x;
    }

    // The last point is 0 dB in: 15 dB over the threshold, halved, leaves -15 + 7.5 = -7.5 dB.
    EXPECT_NEAR (outputDb (99), -7.5f, 1.0e-3f);
    EXPECT_FALSE (c.curveDirty.load());
}

TEST (CompressorProcessor, ProcessAllocatesNothingAfterPrepare)
{
    FactoryEffect e (compCode);
    auto& c = comp (e);
    setPlain (c, Comp::autoMakeupIndex, 1.0f);
    setPlain (c, Comp::lookaheadIndex, 5.0f);
    runOnMessageThread ([&] { c.param (Comp::softClipIndex).setHeld (true); });
    setPlain (c, Comp::softClipIndex, 50.0f);

    auto in = noise (2, 512, 8);
    juce::MidiBuffer midi;
    // A warm-up block, so that one-time work on the first call stays out of the count.
    c.processBlock (in, midi);

    for (bool midSide : { false, true })
    {
        c.useMidSideMode = midSide;
        // The window changes in both passes, up to 900 and down to 17, so the counted blocks also
        // cover the switch to a new window size.
        setPlain (c, Comp::windowIndex, midSide ? 17.0f : 900.0f);
        auto block = noise (2, 512, 9);
        // Created after the parameter change and the noise buffer, which may allocate themselves;
        // from here on only processBlock runs.
        const ScopedAllocationCounter counter;
        c.processBlock (block, midi);
        c.processBlock (block, midi);
        EXPECT_EQ (counter.allocations(), 0u);
    }
}

TEST (CompressorProcessor, MeasuresToMilliseconds)
{
    // One measure of 4 beats at 120 beats per minute: 4 * 60000 / 120 = 2000 ms.
    EXPECT_DOUBLE_EQ (Comp::measuresToMs (1.0, 120.0, 4.0), 2000.0);
    // Zero tempo and zero beats must not divide by zero or give 0. The result equals that of 120
    // beats per minute in 4: 0.5 * 4 * 500 = 1000 ms.
    EXPECT_DOUBLE_EQ (Comp::measuresToMs (0.5, 0.0, 0.0), 1000.0);
    EXPECT_DOUBLE_EQ (Comp::measuresToMs (1.0, 60.0, 3.0), 3000.0);
}
} // namespace
