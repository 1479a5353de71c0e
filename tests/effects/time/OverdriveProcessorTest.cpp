/*
 * Runs the overdrive as a whole effect: FactoryEffect creates it, overdriveOf gives access to its
 * own type, and parameters are set on the message thread before any audio goes through. Audio
 * tests then send buffers through in blocks and compare the output with the input, with the soft
 * clip curve or with a second instance. Filters, interpolators and the scope phase carry over
 * between blocks, so block sizes and the number of blocks matter. A new instance is switched off,
 * which is why the tests of the sound call switchOnFlat or switchOnEveryStage first.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/SoftClip.h"
#include "effects/time/OverdriveProcessor.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using namespace testing_support;

constexpr double overdriveTestRate = 48000.0;

OverdriveProcessor& overdriveOf (FactoryEffect& e)
{
    // The cast is to a reference, so an effect of another type throws std::bad_cast here instead
    // of giving a null pointer to check.
    return dynamic_cast<OverdriveProcessor&> (*e);
}

// Switched on, with the compressor's "Ratio" 0; bands, "Gain" and every "Dist" stay as built.
void switchOnFlat (OverdriveProcessor& od)
{
    runOnMessageThread ([&]
                        {
                            // "Ratio" starts at 0.5, so without the second call the compressor
                            // would shape the level and the output could not be compared with the
                            // bare soft clip curve.
                            od.param (OverdriveProcessor::enabledIndex).setPlainValue (1.0f);
                            od.param (OverdriveProcessor::ratioIndex).setPlainValue (0.0f);
                        });
}

// value is in the parameter's own unit, dB or percent, not the normalised 0 to 1. The lambda
// captures by reference, so it has to finish before this function returns.
void setPlain (OverdriveProcessor& od, int index, float value)
{
    runOnMessageThread ([&] { od.param (index).setPlainValue (value); });
}

juce::AudioBuffer<float> overdriveDc (float value, int length)
{
    return makeBuffer (2, length, [=] (int, int) { return value; });
}

float softClipped (float x)
{
    // softClip works in place on an array. x is this function's own copy, so the caller's value
    // stays as it was.
    softClip (&x, 1);
    return x;
}

TEST (OverdriveProcessor, HasItsFifteenParametersInOrder)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
    ASSERT_NE (effect.get(), nullptr);
    auto& od = overdriveOf (effect);

    EXPECT_EQ (od.getName(), "Overdrive 5");
    ASSERT_EQ (od.getParameterCount(), 15);

    // Identifiers and shown names are separate lists because they differ in places, such as "Low"
    // and "Lo". Their order is the index order by which the other tests address parameters.
    const char* ids[] = { "intPlugEnabled", "Mix", "PreGain", "Fatten", "DistB", "DistC", "DistD", "DistE",
                          "Low", "Mid", "MidHi", "Hi", "Threshold", "Ratio", "Gain" };
    const char* shown[] = { "Enabled", "Mix", "Pre Gain", "Fatten", "Dist B", "Dist C", "Dist D", "Dist E",
                            "Lo", "Mid", "Mid-Hi", "Hi", "Threshold", "Ratio", "Gain" };

    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (od.param (i).getIdentifier().toString(), ids[i]) << i;
        EXPECT_EQ (od.param (i).getName (100), shown[i]) << i;
    }

    EXPECT_EQ (od.enabledParam.getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (od.param (OverdriveProcessor::mixIndex).getDefaultProportion(), 1.0f);

    auto& pre = od.param (OverdriveProcessor::preGainIndex);
    EXPECT_EQ (pre.getUnits(), "dB");
    EXPECT_FLOAT_EQ (pre.getCurrentRangeStart(), -100.0f);
    EXPECT_FLOAT_EQ (pre.getCurrentRangeEnd(), 24.0f);
    EXPECT_NEAR (pre.getNormalisedValue(), 0.5f, 1.0e-6f); // 0 dB in the middle
    // The default proportion is linear in the range, (0 + 100) / 124 = 0.8064516, while the
    // normalised value is skewed to put the same 0 dB at 0.5.
    EXPECT_NEAR (pre.getDefaultProportion(), 0.8064516f, 1.0e-6f);
    EXPECT_FLOAT_EQ (pre.getPlainValue(), 0.0f);

    auto& fatten = od.param (OverdriveProcessor::fattenIndex);
    EXPECT_EQ (fatten.getUnits(), "%");
    EXPECT_FLOAT_EQ (fatten.getCurrentRangeEnd(), 100.0f);
    // 25 of 100 is 0.25, and 0.25 to the power 0.5 is 0.5. The value goes back to 0 afterwards.
    fatten.setPlainValue (25.0f);
    EXPECT_NEAR (fatten.getNormalisedValue(), 0.5f, 1.0e-6f); // skew 0.5
    fatten.setPlainValue (0.0f);

    // Relies on the four "Dist" parameters having consecutive indices, as does switchOnEveryStage.
    for (int i = OverdriveProcessor::distBIndex; i < OverdriveProcessor::distBIndex + 4; ++i)
    {
        EXPECT_EQ (od.param (i).getUnits(), "%");
        EXPECT_FLOAT_EQ (od.param (i).getCurrentRangeStart(), 0.0f);
        EXPECT_FLOAT_EQ (od.param (i).getCurrentRangeEnd(), 100.0f);
        EXPECT_FLOAT_EQ (od.param (i).getPlainValue(), 0.0f);
    }

    auto& gain = od.param (OverdriveProcessor::gainIndex);
    EXPECT_EQ (gain.getUnits(), "dB");
    EXPECT_FLOAT_EQ (gain.getCurrentRangeStart(), 0.0f);
    EXPECT_FLOAT_EQ (gain.getCurrentRangeEnd(), 24.0f);
    EXPECT_FLOAT_EQ (gain.getPlainValue(), 0.0f);

    // The compressor as the overdrive sets it up, and neither member loads presets.
    auto& c = od.compressor;
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::autoReleaseIndex).getPlainValue(), 1.0f);
    EXPECT_NEAR (c.param (CompressorProcessor::attackIndex).getPlainValue(), 0.25f, 1.0e-6f);
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::windowIndex).getPlainValue(), 128.0f);
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::softClipIndex).getPlainValue(), 1.0f);
    EXPECT_FALSE (c.autoLoadDefaultPreset);
    EXPECT_FALSE (od.equaliser.autoLoadDefaultPreset);
    EXPECT_FLOAT_EQ (od.param (OverdriveProcessor::ratioIndex).getPlainValue(), 0.5f);
}

TEST (OverdriveProcessor, ANewInstancePassesItsInputBitIdentically)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
    const auto input = makeBuffer (2, 2048, [] (int ch, int i) { return 0.9f * std::sin (0.01f * (float) i + (float) ch); });
    // Nothing has been switched on, so even the compressor's starting ratio of 0.5 must not touch
    // a single bit.
    const auto out = runInBlocks (*effect, input, { 512 });

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (out.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * 2048), 0);
}

TEST (OverdriveProcessor, PreGainAndFattenFeedTheSoftClip)
{
    struct Case
    {
        const char* what;
        float preGainDb, fattenPercent, input, expected;
    };

    // Each fattened input is chosen to reach 0.5 before the clip: 0.25 to the power 1/2 and 0.125
    // to the power 1/3. The root goes 1, 2, 3 as the normalised "Fatten" goes 0, 0.5, 1. At -100
    // dB a plain gain would leave 0.5 * 0.00001, far below the tolerance.
    const Case cases[] = {
        { "Pre Gain -100 gives silence", -100.0f, 0.0f, 0.5f, 0.0f },
        { "DC 0.5", 0.0f, 0.0f, 0.5f, softClipped (0.5f) },
        { "Fatten 25 % is a square root", 0.0f, 25.0f, 0.25f, softClipped (0.5f) },
        { "Fatten 100 % is a cube root", 0.0f, 100.0f, 0.125f, softClipped (0.5f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FactoryEffect effect (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
        auto& od = overdriveOf (effect);
        switchOnFlat (od);
        setPlain (od, OverdriveProcessor::preGainIndex, c.preGainDb);
        setPlain (od, OverdriveProcessor::fattenIndex, c.fattenPercent);

        // A second of constant input lets every filter settle, so only the last sample is
        // compared.
        const auto out = runInBlocks (od, overdriveDc (c.input, 48000), { 512 });

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (out.getSample (ch, out.getNumSamples() - 1), c.expected, 1.0e-3f);
    }
}

TEST (OverdriveProcessor, TheHarmonicSumLosesItsDC)
{
    // Returns the level at which a constant 0.5 settles for a given "Dist B". If the harmonic path
    // let its own constant part through, the results for 100 % and 0 % would lie apart.
    auto settled = [] (float distB)
    {
        FactoryEffect effect (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
        auto& od = overdriveOf (effect);
        switchOnFlat (od);
        setPlain (od, OverdriveProcessor::distBIndex, distB);
        // Whole blocks only: a shorter last block would restart the stage's interpolators.
        const auto out = runInBlocks (od, overdriveDc (0.5f, 188 * 512), { 512 });
        return out.getSample (0, out.getNumSamples() - 1);
    };

    EXPECT_NEAR (settled (100.0f), settled (0.0f), 1.0e-3f);

    // The DC filter's response at 44.1 kHz, measured with sines through it.
    auto gainDb = [] (double hz)
    {
        OverdriveProcessor::DcBlocker f;
        f.setDesign (OverdriveProcessor::dcBlockerDesign (44100.0));
        // The start-up is given 12 periods and the measurement uses the last 4. At 5 Hz that makes
        // 105840 + 176400 samples with a window of 35280, exactly 4 periods of 8820. Another
        // frequency must also divide evenly, or the window no longer holds whole periods.
        const int length = (int) (44100.0 * 12.0 / hz) + 44100 * 4; // settle, then whole periods
        std::vector<float> x ((size_t) length);

        for (int i = 0; i < length; ++i)
            x[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0);

        f.process (x.data(), length);
        const int window = (int) (44100.0 * 4.0 / hz);
        std::complex<double> sum;

        for (int i = length - window; i < length; ++i)
            sum += (double) x[(size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * i / 44100.0);

        // A real sine correlates to half its amplitude, hence the factor 2. The floor of -300 dB
        // replaces JUCE's default of -100, so strong attenuation would still be shown as measured.
        return juce::Decibels::gainToDecibels (2.0 * std::abs (sum) / window, -300.0);
    };

    // Both figures fit a second-order Butterworth high-pass at 5 Hz, whose gain is 1 / sqrt (1 +
    // (5 / f)^4). At 5 Hz that is 1 / sqrt (2), or -3.01 dB; at 1 Hz it is 1 / sqrt (626), or
    // -27.97 dB.
    EXPECT_NEAR (gainDb (5.0), -3.01, 0.01);
    EXPECT_NEAR (gainDb (1.0), -27.97, 0.01);
}

TEST (OverdriveProcessor, ScopeGetsOneSampleInTenWithThePhaseCarriedOn)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
    auto& od = overdriveOf (effect);
    switchOnFlat (od);

    // A ramp, so neighbouring samples differ and a wrong step would show. Channel 1 has half the
    // slope, so the mean of both differs from either one.
    const auto input = makeBuffer (2, 512, [] (int ch, int i) { return 0.001f * (float) i * (ch == 0 ? 1.0f : 0.5f); });
    auto block = input;
    juce::MidiBuffer midi;
    ASSERT_EQ (od.getScopePhase(), 0);
    od.processBlock (block, midi);

    ASSERT_EQ (od.scopeFifo.getNumReady(), 51);
    // The phase is the running sample count modulo ten: 512 leaves 2, and two more samples make 4.
    EXPECT_EQ (od.getScopePhase(), 2);
    std::vector<float> values (51);
    // Empties the queue, so the counts checked after the later blocks are theirs alone.
    od.scopeFifo.read (values.data(), 51);

    // block was processed in place, so the scope values are compared with the mean of the two
    // output channels, not of the input.
    for (int i = 0; i < 51; ++i)
        EXPECT_FLOAT_EQ (values[(size_t) i], 0.5f * (block.getSample (0, 10 * i) + block.getSample (1, 10 * i))) << i;

    // At phase 2 a block of 2 samples writes nothing; at phase 4 a 7-sample block writes sample 6.
    juce::AudioBuffer<float> shortBlock (2, 2);
    shortBlock.clear();
    od.processBlock (shortBlock, midi);
    EXPECT_EQ (od.scopeFifo.getNumReady(), 0);
    EXPECT_EQ (od.getScopePhase(), 4);

    juce::AudioBuffer<float> seven (2, 7);
    seven.clear();
    od.processBlock (seven, midi);
    EXPECT_EQ (od.scopeFifo.getNumReady(), 0); // (7 - 4) / 10 = 0
    // 4 + 7 = 11, which leaves 1.
    EXPECT_EQ (od.getScopePhase(), 1);
}

TEST (OverdriveProcessor, SavesItsMembersAndKeepsPreGainsRangeAfterALoad)
{
    FactoryEffect original (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
    auto& od = overdriveOf (original);

    runOnMessageThread ([&]
                        {
                            // One value in the overdrive itself and one in each member, so a part
                            // left out of the saved state would show.
                            od.param (OverdriveProcessor::preGainIndex).setPlainValue (-12.0f);
                            od.compressor.param (CompressorProcessor::kneeIndex).setPlainValue (0.8f);
                            od.equaliser.getParameterById (MultiBandEQProcessor::freqLoIndex)->setPlainValue (450.0f);
                        });

    const auto state = saveEffectState (od);
    EXPECT_TRUE (state.getChildWithName (od.compressor.getStateIdentifier()).isValid()) << state.toXmlString();
    EXPECT_TRUE (state.getChildWithName (od.equaliser.getStateIdentifier()).isValid()) << state.toXmlString();

    FactoryEffect restored (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
    auto& copy = overdriveOf (restored);
    restoreEffectState (copy, state);
    // The members restore their state asynchronously, and values read before both have finished
    // could still be the old ones. The queue is then drained so that messages posted during
    // loading are handled before the checks.
    waitFor ([&] { return ! copy.compressor.isLoadingState() && ! copy.equaliser.isLoadingState(); }, 10000);
    drainMessageQueue();

    runOnMessageThread ([&]
                        {
                            // The fixed and the current range are both checked, because a load
                            // could bring back the value and still lose the range, the unit or the
                            // default position. The latter is again 100 / 124.
                            auto& pre = copy.param (OverdriveProcessor::preGainIndex);
                            EXPECT_EQ (pre.getUnits(), "dB");
                            EXPECT_FLOAT_EQ (pre.getRangeStart(), -100.0f);
                            EXPECT_FLOAT_EQ (pre.getRangeEnd(), 24.0f);
                            EXPECT_FLOAT_EQ (pre.getCurrentRangeStart(), -100.0f);
                            EXPECT_FLOAT_EQ (pre.getCurrentRangeEnd(), 24.0f);
                            EXPECT_NEAR (pre.getPlainValue(), -12.0f, 1.0e-3f);
                            EXPECT_NEAR (pre.getDefaultProportion(), 0.8064516f, 1.0e-6f);
                            EXPECT_NEAR (copy.compressor.param (CompressorProcessor::kneeIndex).getPlainValue(), 0.8f, 1.0e-4f);
                            EXPECT_NEAR (copy.equaliser.getParameterById (MultiBandEQProcessor::freqLoIndex)->getPlainValue(), 450.0f, 0.5f);
                        });
}

TEST (OverdriveProcessor, AMonoBlockIsProcessedAsBothChannelsAndOnlyChannelZeroWritten)
{
    FactoryEffect mono (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
    FactoryEffect stereo (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);

    // Both instances get the same settings, with "Dist C" and "Fatten" up so that more than the
    // plain clip is compared.
    for (auto* e : { &mono, &stereo })
    {
        auto& od = overdriveOf (*e);
        switchOnFlat (od);
        setPlain (od, OverdriveProcessor::distCIndex, 60.0f);
        setPlain (od, OverdriveProcessor::fattenIndex, 30.0f);
    }

    const auto left = makeBuffer (1, 4096, [] (int, int i) { return 0.7f * std::sin (0.03f * (float) i); });
    // Both channels carry the mono signal, so the stereo instance does the work that the mono one
    // is expected to do internally.
    const auto both = makeBuffer (2, 4096, [&] (int, int i) { return left.getSample (0, i); });

    const auto monoOut = runInBlocks (*mono, left, { 512 });
    const auto stereoOut = runInBlocks (*stereo, both, { 512 });

    ASSERT_EQ (monoOut.getNumChannels(), 1);

    // Exact equality is right here: the same values go through the same arithmetic in the same
    // block sizes, so rounding cannot differ.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (monoOut.getSample (0, i), stereoOut.getSample (0, i)) << i;
}

// The suite runs the overdrive with its harmonics off: here every stage runs.
void switchOnEveryStage (OverdriveProcessor& od)
{
    // Must come first: it switches the effect on, and without that none of the settings below
    // would be heard. It leaves "Fatten" and the "Dist" parameters alone, so the order of the rest
    // is free.
    switchOnFlat (od);
    setPlain (od, OverdriveProcessor::fattenIndex, 40.0f);

    for (int i = OverdriveProcessor::distBIndex; i <= OverdriveProcessor::distEIndex; ++i)
        setPlain (od, i, 100.0f);
}

// Prepared for its largest block, every stage is ready: from the first block
// on (the first after a restore included) nothing allocates.
TEST (OverdriveProcessor, EveryStageRunsWithoutAllocatingFromItsFirstBlock)
{
    constexpr int largest = 4096;
    // The third argument is the largest block the effect is prepared for; the blocks sent below
    // never exceed it.
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode, overdriveTestRate, largest);
    auto& od = overdriveOf (effect);
    switchOnEveryStage (od);

    const auto input = makeBuffer (2, largest, [] (int ch, int i) { return 0.6f * std::sin (0.02f * (float) i + (float) ch); });
    // Sized by setSize, as the blocks below are: a constructed buffer counts its
    // storage a few bytes short, and growing back to it would allocate.
    juce::AudioBuffer<float> stereo, mono;
    stereo.setSize (2, largest);
    mono.setSize (1, largest);
    juce::MidiBuffer midi;

    auto run = [&] (juce::AudioBuffer<float>& block, int n)
    {
        // Changes the length within the storage reserved above, so the test's own buffers add
        // nothing to the count.
        block.setSize (block.getNumChannels(), n, false, false, true);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, 0, n);

        od.processBlock (block, midi);
    };

    const int sizes[] = { 1, 2, 17, 64, 511, 512, 1000, 4096, 333, 2048 };

    // The framework's buffers take their storage from malloc: count it too.
    ScopedAllocationCounter counter (true);
    // There is no warm-up: the counter is already running, so storage that a stage only reserved
    // on its first block would be counted.
    run (stereo, largest);

    // Stereo and mono blocks alternate on one instance, so changes of channel count are covered
    // along with changes of length.
    for (int n : sizes)
    {
        run (stereo, n);
        run (mono, n);
    }

    EXPECT_EQ (counter.allocations(), 0u);
}

TEST (OverdriveProcessor, ANonFiniteBlockLeavesNothingBehindInTheStages)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);
    FactoryEffect twin (OverdriveProcessor::overdriveTypeCode, overdriveTestRate);

    // The twin has the same settings and gets the same number of blocks, so the two differ only in
    // the two bad samples.
    for (auto* e : { &effect, &twin })
        switchOnEveryStage (overdriveOf (*e));

    const auto clean = makeBuffer (2, 512, [] (int ch, int i) { return 0.5f * std::sin (0.05f * (float) i + (float) ch); });
    auto poisoned = clean;
    // A NaN on one channel and an infinity on the other. In a recursive filter either would feed
    // back into each later output, so a stage that kept it would never recover.
    poisoned.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 20, std::numeric_limits<float>::infinity());

    runInBlocks (*effect, poisoned, { 512 });
    runInBlocks (*twin, clean, { 512 });

    const auto input = makeBuffer (2, 48000, [] (int ch, int i) { return 0.5f * std::sin (0.05f * (float) i + (float) ch); });
    const auto after = runInBlocks (*effect, input, { 512 });
    const auto twinAfter = runInBlocks (*twin, input, { 512 });

    // Finite from the very first sample: the block right after the bad one must already be usable.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < after.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (after.getSample (ch, i))) << ch << " " << i;

    // A second on, it sounds as the twin that got the clean block.
    EXPECT_NEAR (after.getRMSLevel (0, 24000, 24000), twinAfter.getRMSLevel (0, 24000, 24000), 0.01f);
}
} // namespace
