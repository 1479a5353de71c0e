/*
 * Checks the Zestvane effect from the outside: its parameter table, its sound, its saved state and
 * its memory use. Each test builds fresh effects through FactoryEffect, sets switches and bands on
 * the message thread, then renders known signals and compares the result with closed-form values
 * or with a second instance. The helpers at the top are shared by these tests. Rendering goes
 * through runInBlocks, except in the allocation test, which calls processBlock itself so that it
 * controls what happens while the counter is alive.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/SoftClip.h"
#include "effects/time/ZestvaneProcessor.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace
{
using namespace testing_support;

// Used both to build the effects and to generate and measure the sines, so a frequency in hertz
// means the same on both sides.
constexpr double zestvaneTestRate = 48000.0;

// Casting to a reference means a wrong type throws std::bad_cast instead of giving a null pointer.
// The effect must exist, because it is dereferenced first.
ZestvaneProcessor& zestvaneOf (FactoryEffect& e)
{
    return dynamic_cast<ZestvaneProcessor&> (*e);
}

// Parameter writes go to the message thread. The lambda holds references to this call's arguments,
// so it has to finish before the function returns.
void zestvaneSetPlain (ZestvaneProcessor& zv, int index, float value)
{
    runOnMessageThread ([&] { zv.param (index).setPlainValue (value); });
}

// Both switches are written each time, so a test never depends on their defaults (Limit starts at
// 0, Filter at 1).
void zestvaneSetSwitches (ZestvaneProcessor& zv, bool limit, bool filter)
{
    zestvaneSetPlain (zv, ZestvaneProcessor::limitIndex, limit ? 1.0f : 0.0f);
    zestvaneSetPlain (zv, ZestvaneProcessor::filterIndex, filter ? 1.0f : 0.0f);
}

// x is a by-value copy that softClip overwrites in place as a buffer of one sample. Expected
// values therefore come from the same clipper function rather than from a second formula.
float zestvaneSoftClipped (float x)
{
    softClip (&x, 1);
    return x;
}

// The phase is computed from the sample index, so each buffer starts at phase zero and both
// channels are identical.
juce::AudioBuffer<float> zestvaneSine (double hz, int length, float amplitude = 0.5f)
{
    return makeBuffer (2, length, [=] (int, int i)
                       { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / zestvaneTestRate); });
}

// The amplitude at hz over the last window samples of channel ch (whole periods).
double zestvaneAmplitudeAt (const juce::AudioBuffer<float>& b, int ch, double hz, int window)
{
    // Correlates the signal with a complex exponential at hz. A sine of amplitude A sums to a
    // magnitude of A * window / 2, which the return line scales back to A, and taking the
    // magnitude makes the phase irrelevant. With a partial period the sum would also pick up
    // leakage. The window must not be longer than the buffer.
    std::complex<double> sum;
    const int end = b.getNumSamples();

    for (int i = end - window; i < end; ++i)
        sum += (double) b.getSample (ch, i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * i / zestvaneTestRate);

    return 2.0 * std::abs (sum) / window;
}

// Pins identifiers, indices, ranges and defaults together, as the other tests and saved states
// address parameters by them.
TEST (ZestvaneProcessor, HasItsThirtySixParametersInOrderAndItsCompressorSetUp)
{
    FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
    ASSERT_NE (effect.get(), nullptr);
    auto& zv = zestvaneOf (effect);

    EXPECT_EQ (zv.getName(), "Zestvane");
    EXPECT_EQ (zv.typeCode, 38);
    ASSERT_EQ (zv.getParameterCount(), 36);

    // One expected row for a parameter outside the equaliser bands. A negative value or
    // defaultProportion means that the field is not checked, as with the value of Mix, whose range
    // starts at 0 and so could never be -1.
    struct Expected
    {
        int index;
        const char* id;
        const char* shown;
        float start, end, value, defaultProportion;
        int buttonMode;
    };

    // The button mode of Enabled is read from enabledParam, so that row only demands that the two
    // agree, while the other rows state fixed numbers.
    const Expected own[] = {
        { ZestvaneProcessor::enabledIndex, "intPlugEnabled", "Enabled", 0.0f, 1.0f, 0.0f, -1.0f, zv.enabledParam.buttonMode.load() },
        { ZestvaneProcessor::mixIndex, "Mix", "Mix", 0.0f, 100.0f, -1.0f, 1.0f, 0 },
        { ZestvaneProcessor::limitIndex, "UseLimiter", "Limit", 0.0f, 1.0f, 0.0f, 0.0f, 1 },
        { ZestvaneProcessor::qIndex, "Q", "Q", 0.1f, 20.0f, GraphicEQProcessor::defaultQ, -1.0f, 0 },
        { ZestvaneProcessor::filterIndex, "FilterMix", "Filter", 0.0f, 1.0f, 1.0f, 1.0f, 1 },
    };

    for (const auto& e : own)
    {
        auto& p = zv.param (e.index);
        SCOPED_TRACE (e.shown);
        EXPECT_EQ (p.getIdentifier().toString(), e.id);
        EXPECT_EQ (p.getName (100), e.shown);
        EXPECT_FLOAT_EQ (p.getCurrentRangeStart(), e.start);
        EXPECT_FLOAT_EQ (p.getCurrentRangeEnd(), e.end);
        EXPECT_EQ (p.buttonMode.load(), e.buttonMode);

        // Skips the rows whose value is marked -1.
        if (e.value >= 0.0f)
            EXPECT_NEAR (p.getPlainValue(), e.value, 1.0e-6f);

        if (e.defaultProportion >= 0.0f)
            EXPECT_FLOAT_EQ (p.getDefaultProportion(), e.defaultProportion);
    }

    // The mirrors share their sources' values.
    EXPECT_EQ (zv.param (ZestvaneProcessor::enabledIndex).getValueObject(), zv.enabledParam.getValueObject());
    // Comparing the value objects, not the numbers, proves the sharing: two separate parameters
    // could hold equal values by chance and drift apart after the first change.
    EXPECT_EQ (zv.param (ZestvaneProcessor::mixIndex).getValueObject(), zv.mixParam.getValueObject());
    EXPECT_EQ (zv.param (ZestvaneProcessor::qIndex).getValueObject(), zv.equaliser.getQParameter()->getValueObject());

    EXPECT_EQ (zv.param (ZestvaneProcessor::limitIndex).getValueObject()->getColour(),
               juce::Colour (0xff008080).withBrightness (0.5f));
    EXPECT_EQ (zv.param (ZestvaneProcessor::filterIndex).getValueObject()->getColour(),
               juce::Colour (0xff800080).withBrightness (0.3f));

    // Bands occupy consecutive indices from firstBandIndex, so band 12 is parameter firstBandIndex
    // + 12. Each one is compared with the equaliser's own parameter for the same band.
    for (int band = 0; band < GraphicEQProcessor::bandCount; ++band)
    {
        auto& mirror = zv.param (ZestvaneProcessor::firstBandIndex + band);
        auto& source = *zv.equaliser.getBandParameter (band);
        SCOPED_TRACE (band);
        EXPECT_EQ (mirror.getValueObject(), source.getValueObject());
        EXPECT_EQ (mirror.getIdentifier(), source.getIdentifier());
        EXPECT_EQ (mirror.getName (100), source.getName (10));
        // The range is lopsided, so the flat setting of 0 lies far above its middle, which is -40.
        EXPECT_FLOAT_EQ (mirror.getCurrentRangeStart(), -100.0f);
        EXPECT_FLOAT_EQ (mirror.getCurrentRangeEnd(), 20.0f);
        EXPECT_FLOAT_EQ (mirror.getPlainValue(), 0.0f);
    }

    // The compressor as Zestvane sets it up; neither member loads presets.
    auto& c = zv.compressor;
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::autoReleaseIndex).getPlainValue(), 1.0f);
    EXPECT_NEAR (c.param (CompressorProcessor::attackIndex).getPlainValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (c.param (CompressorProcessor::windowIndex).getPlainValue(), 128.0f, 1.0e-3f);
    EXPECT_NEAR (c.param (CompressorProcessor::softClipIndex).getPlainValue(), 1.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::autoMakeupIndex).getPlainValue(), 1.0f);
    EXPECT_FALSE (c.autoLoadDefaultPreset);
    EXPECT_FALSE (zv.equaliser.autoLoadDefaultPreset);
}

// "Limit" with "Filter" off, after a flat equaliser has faded in: tanh
// normalised to 1 at 1, then the soft clipper.
TEST (ZestvaneProcessor, LimitSaturatesIntoTheSoftClipper)
{
    // A constant input level, the settled output level and the allowed error.
    struct Case
    {
        float input, expected, tolerance;
    };

    // For 0.5 this is tanh (0.5) / tanh (1) = 0.4621 / 0.7616 = 0.6068, which the soft clipper
    // then lifts to about 0.799.
    const float saturatedHalf = zestvaneSoftClipped (std::tanh (0.5f) / std::tanh (1.0f));
    // From a magnitude of 1 upwards the tolerance is zero. An input of 1.5 gives 0.9051 / 0.7616 =
    // 1.19 after the tanh stage, and the clipper must return exactly 1. The negative rows check
    // that the curve is symmetrical.
    const Case cases[] = {
        { 0.5f, saturatedHalf, 1.0e-4f },
        { -0.5f, -saturatedHalf, 1.0e-4f },
        { 1.0f, 1.0f, 0.0f },
        { 1.5f, 1.0f, 0.0f },
        { 40.0f, 1.0f, 0.0f },
        { -1.0f, -1.0f, 0.0f },
        { -3.0f, -1.0f, 0.0f },
    };

    // Guards the expected value itself, since it is built with the same softClip and would
    // otherwise follow any change in that function unnoticed.
    EXPECT_NEAR (saturatedHalf, 0.7993f, 1.0e-3f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        // A new effect for each level keeps the settled state of the previous one out of the
        // result.
        FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
        auto& zv = zestvaneOf (effect);
        zestvaneSetSwitches (zv, true, false);

        const auto out = runInBlocks (zv, makeBuffer (2, 4800, [&] (int, int) { return c.input; }), { 512 });

        // The first 2400 samples, 50 ms, are left out because the fade-in is still possible there.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2400; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), c.expected, c.tolerance) << "sample " << i;
    }
}

TEST (ZestvaneProcessor, FilterIsAnEightKilohertzButterworthLowPass)
{
    struct Case
    {
        double hz, expectedDb, toleranceDb;
    };

    // These fit a second-order Butterworth made with the bilinear transform. At 16 kHz the warped
    // ratio is tan (60°) / tan (30°) = 3, so the power gain is 1 / (1 + 3^4) = 1 / 82, or -19.14
    // dB. At the 8 kHz cutoff the ratio is 1, giving 1 / 2 or -3.01 dB.
    const Case cases[] = {
        { 1000.0, -0.0007, 0.001 },
        { 8000.0, -3.0103, 0.01 },
        { 16000.0, -19.14, 0.05 },
    };

    // 4800 samples are 0.1 s, which holds 100, 800 and 1600 periods of the three tones. Measuring
    // at the end of one second leaves the start-up transient out.
    constexpr int length = 48000, window = 4800; // whole periods of each
    auto render = [&] (double hz, bool filter)
    {
        FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
        auto& zv = zestvaneOf (effect);
        // Limit stays off because saturation would add harmonics and change the level of the tone.
        zestvaneSetSwitches (zv, false, filter);
        return runInBlocks (zv, zestvaneSine (hz, length), { 512 });
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        const auto on = render (c.hz, true), off = render (c.hz, false);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Dividing by the render with the filter off cancels whatever gain the rest of the
            // chain has, leaving the response of the filter alone.
            const double db = 20.0 * std::log10 (zestvaneAmplitudeAt (on, ch, c.hz, window) / zestvaneAmplitudeAt (off, ch, c.hz, window));
            EXPECT_NEAR (db, c.expectedDb, c.toleranceDb) << "channel " << ch;
        }
    }
}

// The compressor is saved and restored, never run: another compressor
// setting in the state changes nothing in the sound.
TEST (ZestvaneProcessor, CompressorSettingsFromAStateLeaveTheOutputBitIdentical)
{
    FactoryEffect original (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
    FactoryEffect changed (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
    auto& a = zestvaneOf (original);
    auto& b = zestvaneOf (changed);

    // Taken before any change, so it holds the defaults, and it is later edited for the second
    // effect only.
    const auto state = saveEffectState (a);
    const auto compressorId = a.compressor.getStateIdentifier();
    const auto equaliserId = a.equaliser.getStateIdentifier();
    ASSERT_TRUE (state.getChildWithName (compressorId).isValid()) << state.toXmlString();
    ASSERT_TRUE (state.getChildWithName (equaliserId).isValid()) << state.toXmlString();
    EXPECT_EQ (state.getChild (0).getType(), compressorId) << "the compressor's child comes first";
    EXPECT_EQ (state.getChild (1).getType(), equaliserId) << "then the equaliser's";

    // Threshold to -40 dB, ratio to its top and make-up off, in a copy of the state.
    FactoryEffect editor (CompressorProcessor::compressorTypeCode, zestvaneTestRate);
    auto& c = dynamic_cast<CompressorProcessor&> (*editor);
    runOnMessageThread ([&]
                        {
                            c.param (CompressorProcessor::thresholdIndex).setPlainValue (-40.0f);
                            c.param (CompressorProcessor::ratioIndex).setPlainValue (1.0f);
                            c.param (CompressorProcessor::autoMakeupIndex).setPlainValue (0.0f);
                        });
    // saveStateInto adds its tree as a child of the one it is given, so a throwaway parent is
    // needed to receive it.
    juce::ValueTree holder ("Holder");
    c.saveStateInto (holder);

    // ValueTree copies share their data, so without createCopy the edits below would also alter
    // state.
    auto edited = state.createCopy();
    // The position is remembered so that the replacement goes back to the same place and the order
    // of the children is kept. The new child is copied because a ValueTree node can have only one
    // parent and this one still belongs to holder.
    const int at = edited.indexOf (edited.getChildWithName (compressorId));
    edited.removeChild (at, nullptr);
    edited.addChild (holder.getChild (0).createCopy(), at, nullptr);

    restoreEffectState (b, edited);
    drainMessageQueue();

    // Confirms that the two compressors really differ, -40 against -15. Without this, identical
    // output would prove nothing.
    runOnMessageThread ([&]
                        {
                            EXPECT_NEAR (b.compressor.param (CompressorProcessor::thresholdIndex).getPlainValue(), -40.0f, 1.0e-3f);
                            EXPECT_FLOAT_EQ (b.compressor.param (CompressorProcessor::autoMakeupIndex).getPlainValue(), 0.0f);
                            EXPECT_NEAR (a.compressor.param (CompressorProcessor::thresholdIndex).getPlainValue(), -15.0f, 1.0e-3f);
                        });

    // Set after the restore, which could otherwise overwrite them. With both switches on and a
    // band raised, the comparison covers more than a flat signal path.
    for (auto* zv : { &a, &b })
    {
        zestvaneSetSwitches (*zv, true, true);
        zestvaneSetPlain (*zv, ZestvaneProcessor::firstBandIndex + 12, 9.0f);
    }

    // The fixed seed makes the noise, which lies between -1 and 1, the same on every run.
    juce::Random random (5);
    const auto input = makeBuffer (2, 16 * 512, [&] (int, int) { return 2.0f * random.nextFloat() - 1.0f; });
    const auto outA = runInBlocks (a, input, { 512 });
    const auto outB = runInBlocks (b, input, { 512 });

    // memcmp compares bit patterns, which is stricter than float equality: 0.0 and -0.0 would
    // count as different.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (outA.getReadPointer (ch), outB.getReadPointer (ch), sizeof (float) * (size_t) input.getNumSamples()), 0)
            << "channel " << ch;
}

TEST (ZestvaneProcessor, AMonoBlockIsChannelZeroOfTheStereoResult)
{
    FactoryEffect mono (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
    FactoryEffect stereo (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);

    for (auto* e : { &mono, &stereo })
    {
        auto& zv = zestvaneOf (*e);
        zestvaneSetSwitches (zv, true, true);
        zestvaneSetPlain (zv, ZestvaneProcessor::firstBandIndex + 20, -6.0f);
    }

    const auto left = makeBuffer (1, 4096, [] (int, int i) { return 0.9f * std::sin (0.03f * (float) i); });
    // The right channel is a constant 0.3, unlike the left, so any leak between channels would
    // break the exact comparison.
    const auto both = makeBuffer (2, 4096, [&] (int ch, int i) { return ch == 0 ? left.getSample (0, i) : 0.3f; });

    const auto monoOut = runInBlocks (*mono, left, { 512 });
    const auto stereoOut = runInBlocks (*stereo, both, { 512 });

    ASSERT_EQ (monoOut.getNumChannels(), 1);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (monoOut.getSample (0, i), stereoOut.getSample (0, i)) << i;
}

// A NaN that reached the low-passes would stay in their histories for good:
// after the block, silence comes out as exact silence again.
TEST (ZestvaneProcessor, ANonFiniteBlockLeavesNothingInTheFilters)
{
    // reset() empties the histories: silence right after a sine is exact silence.
    {
        // Checked first on its own, with the default switches, as a baseline without NaN.
        FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
        auto& zv = zestvaneOf (effect);
        runInBlocks (zv, zestvaneSine (7000.0, 4096), { 512 });
        zv.reset();
        const auto after = runInBlocks (zv, silence (512), { 512 });

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (after.getMagnitude (ch, 0, 512), 0.0f) << "channel " << ch;
    }

    for (const bool limit : { false, true })
    {
        SCOPED_TRACE (limit ? "Limit on" : "Limit off");
        FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate);
        auto& zv = zestvaneOf (effect);
        zestvaneSetSwitches (zv, limit, true);

        runInBlocks (zv, zestvaneSine (440.0, 4096), { 512 });

        // Each channel gets its own NaN at a different position, so both histories are put to the
        // test independently.
        auto poisoned = zestvaneSine (440.0, 512);
        poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        poisoned.setSample (1, 200, std::numeric_limits<float>::quiet_NaN());
        runInBlocks (zv, poisoned, { 512 });

        // Exact zero is demanded from the first sample on. A filter that merely decayed would
        // still give small values there, and a leftover NaN fails too, since NaN equals nothing.
        const auto after = runInBlocks (zv, silence (2048), { 512 });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < after.getNumSamples(); ++i)
                ASSERT_EQ (after.getSample (ch, i), 0.0f) << "channel " << ch << ", sample " << i;
    }
}

// The suite's steady-block check runs Zestvane as built ("Limit" off): here
// the saturation runs too, over moved bands.
TEST (ZestvaneProcessor, LimitAndFilterRunWithoutAllocatingAfterTheLargestBlock)
{
    constexpr int largest = 1024;
    FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode, zestvaneTestRate, largest);
    auto& zv = zestvaneOf (effect);
    zestvaneSetSwitches (zv, true, true);

    // Alternating signs give neighbouring bands opposite gains, so none of them is left flat.
    for (int band = 0; band < GraphicEQProcessor::bandCount; ++band)
        zestvaneSetPlain (zv, ZestvaneProcessor::firstBandIndex + band, band % 2 == 0 ? 4.0f : -4.0f);

    juce::Random random (3);
    const auto input = makeBuffer (2, largest, [&] (int, int) { return random.nextFloat() - 0.5f; });
    juce::AudioBuffer<float> block;
    block.setSize (2, largest);
    juce::MidiBuffer midi;

    // This first block at full size runs before the counter exists, so buffers that are set up on
    // first use are not counted.
    block.makeCopyOf (input, true);
    zv.processBlock (block, midi);

    ScopedAllocationCounter counter (true);

    // The sizes go up and down, from a single sample to the full 1024, and include odd lengths.
    for (int n : { 512, 1, 333, 1024, 64, 512, 7 })
    {
        // The last argument keeps the memory already allocated. Without it, the test's own
        // resizing could allocate and be counted against the effect.
        block.setSize (2, n, false, false, true);

        // processBlock works in place, so the input has to be copied in again for each block.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, 0, n);

        zv.processBlock (block, midi);
    }

    EXPECT_EQ (counter.allocations(), 0u);
}
} // namespace
