/*
 * Feeds seeded noise and sines through the four-band equaliser and compares what comes out with
 * the input, with a second equaliser set up as a reference, or with the amplitude of a fitted
 * sine. Parameters are set first, and runInBlocks then carries the change into the audio. An
 * effect keeps its filter and ramp state from one run to the next, so the order of runs within a
 * test matters. A gain change takes 441 samples, 10 ms at 44.1 kHz, which is why comparisons with
 * the plain input start at sample 441.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/filterdesign/FilterMeasure.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

constexpr int eqCode = MultiBandEQProcessor::eqTypeCode;

// The same length and seed give the same samples, so several equalisers can be fed identical input
// and fixed sample positions can be checked. The generator draws afresh for each sample, so the
// two channels differ; values lie from -0.5 up to just under 0.5.
juce::AudioBuffer<float> noise (int length, int seed = 1)
{
    juce::Random random (seed);
    return makeBuffer (2, length, [&] (int, int) { return random.nextFloat() - 0.5f; });
}

// b counts from 0 ("Low") to 3 ("Hi"). A value outside that names another parameter or none at
// all, and the result is dereferenced at once.
MidiParam& band (InternalPlugin& eq, int b)
{
    return *eq.getParameterById (MultiBandEQProcessor::firstBandIndex + b);
}

void setAllBands (InternalPlugin& eq, float db)
{
    for (int b = 0; b < MultiBandEQProcessor::numBands; ++b)
        band (eq, b).setPlainValue (db);
}

// The gain of a settled sine through the equaliser, both channels, in dB.
std::array<double, 2> settledGainDb (InternalPlugin& eq, double hz, double rate)
{
    // At 44.1 kHz about 6615 samples are skipped, well past the 441-sample ramp, and the fit
    // covers the 8820 after them. Those 0.2 s hold four whole cycles even at 20 Hz, the lowest
    // frequency tested. Dividing by the input's amplitude of 0.5 makes an unchanged sine read 0
    // dB.
    const int settle = (int) (0.15 * rate);
    const int total = settle + (int) (0.2 * rate);
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    const auto out = runInBlocks (eq, makeBuffer (2, total, [=] (int, int i) { return 0.5f * (float) std::sin (w * i); }),
                                  { 512 });

    return { filter_test::toDb (filter_test::fitSineAmplitude (out.getReadPointer (0), settle, total, w) / 0.5),
             filter_test::toDb (filter_test::fitSineAmplitude (out.getReadPointer (1), settle, total, w) / 0.5) };
}

// The loops take their limits from a, so b needs at least as many channels and samples.
// ASSERT_NEAR leaves this helper at the first mismatch, which keeps the log short, but the calling
// test carries on.
void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance, int from = 0)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), tolerance) << "channel " << ch << " sample " << i;
}

//==============================================================================
TEST (MultiBandEQProcessor, ParametersInOrderWithTheirRangesAndStartValues)
{
    FactoryEffect eq (eqCode);
    ASSERT_NE (eq.get(), nullptr);

    EXPECT_EQ (eq->getName(), "MultiBand EQ");
    EXPECT_EQ (eq->typeCode, 5);
    EXPECT_FALSE (eq->autoLoadDefaultPreset);

    const juce::StringArray names { "Mix", "Low", "Mid", "Mid Hi", "Hi", "Freq Lo", "Freq Hi" };
    const juce::StringArray keys { "Mix", "Low", "Mid", "MidHi", "Hi", "FreqLo", "FreqHi" };

    ASSERT_EQ (eq->getParameterCount(), names.size());
    EXPECT_EQ (eq->getParameters().size(), names.size());

    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (eq->getParameterById (i)->getName (100), names[i]);
        EXPECT_EQ (eq->getParameterById (i)->getIdentifier().toString(), keys[i]);
    }

    EXPECT_EQ (eq->getParameterById (0)->getValueObject(), eq->mixParam.getValueObject());
    EXPECT_FLOAT_EQ (eq->getParameterById (0)->getPlainValue(), 100.0f);

    for (int b = 0; b < 4; ++b)
    {
        auto& p = band (*eq, b);
        EXPECT_FLOAT_EQ (p.getRangeStart(), -80.0f);
        EXPECT_FLOAT_EQ (p.getRangeEnd(), 6.0f);
        EXPECT_EQ (p.getUnits(), "dB");
        // The default proportion is linear: 0 dB lies 80 dB above the start of an 86 dB span, so
        // 80 / 86, about 0.93. The range's own mapping is skewed and puts the same 0 dB at 0.5,
        // the middle of the control.
        EXPECT_NEAR (p.getDefaultProportion(), 80.0f / 86.0f, 1.0e-6f);
        EXPECT_NEAR (p.getRange().convertTo0to1 (0.0f), 0.5f, 1.0e-6f);
        EXPECT_FLOAT_EQ (p.getPlainValue(), 0.0f);
    }

    EXPECT_NEAR (eq->getParameterById (5)->getPlainValue(), 200.0f, 0.5f);
    EXPECT_NEAR (eq->getParameterById (6)->getPlainValue(), 8000.0f, 5.0f);
    EXPECT_EQ (eq->getParameterById (5)->getUnits(), "Hz");
}

TEST (MultiBandEQProcessor, FrequencyControlsChangeNothing)
{
    // Low is lowered in both so that the bands are uneven. With equal bands the output is just the
    // scaled input, and a crossover that moved would go unnoticed.
    FactoryEffect a (eqCode), b (eqCode);
    band (*a, 0).setPlainValue (-20.0f);
    band (*b, 0).setPlainValue (-20.0f);
    b->getParameterById (5)->setPlainValue (1000.0f);
    b->getParameterById (6)->setPlainValue (300.0f);

    const auto input = noise (8192);
    const auto outA = runInBlocks (*a, input, { 512 });
    const auto outB = runInBlocks (*b, input, { 512 });
    expectSameSamples (outA, outB, 0.0f);

    for (int j = 0; j < MultiBandEQProcessor::numCurvePoints; ++j)
        EXPECT_EQ (dynamic_cast<MultiBandEQProcessor*> (a.get())->getResponseAt (j),
                   dynamic_cast<MultiBandEQProcessor*> (b.get())->getResponseAt (j));
}

// With every band at the same gain the bands add up to the input at that
// gain: no dip or bump at the crossovers, at any of the usual rates.
TEST (MultiBandEQProcessor, EqualBandsSumFlat)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (float db : { 0.0f, -12.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, bands at " + juce::String (db) + " dB");
            FactoryEffect eq (eqCode, rate);
            setAllBands (*eq, db);

            // Semitone steps from 20 Hz give 120 frequencies up to 20 kHz, below half of even the
            // lowest rate. One effect serves them all; the settling time in settledGainDb lets the
            // previous sine die away. worst keeps the largest deviation in either direction on
            // either channel.
            double worst = 0.0;

            for (double hz = 20.0; hz <= 20000.0; hz *= std::pow (2.0, 1.0 / 12.0))
                for (double measured : settledGainDb (*eq, hz, rate))
                    worst = std::max (worst, std::abs (measured - db));

            EXPECT_LE (worst, 0.05);
        }
    }
}

// Equal bands are the input itself, phase included: a drum's attack keeps its
// shape. After one band went its own way and came back, the input returns once
// the ramps have settled.
TEST (MultiBandEQProcessor, EqualBandsGiveTheInputSampleForSample)
{
    for (float db : { 0.0f, -12.0f })
    {
        SCOPED_TRACE ("bands at " + juce::String (db) + " dB");
        FactoryEffect eq (eqCode);
        setAllBands (*eq, db);
        const float g = juce::Decibels::decibelsToGain (db);

        const auto input = noise (8192, 21);
        const auto y = runInBlocks (*eq, input, { 512, 100 });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 441; i < 8192; ++i) // past the first fade-in
                ASSERT_NEAR (y.getSample (ch, i), g * input.getSample (ch, i), 2.0e-6f) << "sample " << i;

        // With Hi 20 dB below the others the output has to differ from the scaled input. Without
        // this check the last comparison would also pass if the band change had no effect.
        band (*eq, 3).setPlainValue (db - 20.0f);
        const auto apart = runInBlocks (*eq, input, { 512 });
        EXPECT_GT (std::abs (apart.getSample (0, 4000) - g * input.getSample (0, 4000)), 1.0e-4f);

        band (*eq, 3).setPlainValue (db);
        const auto back = runInBlocks (*eq, input, { 512 });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 441; i < 8192; ++i)
                ASSERT_NEAR (back.getSample (ch, i), g * input.getSample (ch, i), 2.0e-6f) << "sample " << i;
    }
}

// A band value far beyond its range (set on the value object, past any
// restore) is heard as the range's end: the output stays finite, and at 0 dB
// again the equaliser gives the input back.
TEST (MultiBandEQProcessor, ABandValueOutOfAllProportionActsAsItsRangesEnd)
{
    for (float db : { 1.0e30f, -1.0e30f })
    {
        SCOPED_TRACE (db);
        FactoryEffect eq (eqCode), reference (eqCode);
        band (*eq, 0).getValueObject()->setValue (db);
        band (*reference, 0).setPlainValue (db > 0.0f ? 6.0f : -80.0f);

        const auto input = noise (8192, 7);
        const auto y = runInBlocks (*eq, input, { 512 });
        expectSameSamples (y, runInBlocks (*reference, input, { 512 }), 1.0e-6f);

        // An infinity or NaN in the filters would stay there and spoil this second run too, since
        // ASSERT_NEAR fails on NaN.
        band (*eq, 0).setPlainValue (0.0f);
        const auto back = runInBlocks (*eq, input, { 512 });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 441; i < 8192; ++i)
                ASSERT_NEAR (back.getSample (ch, i), input.getSample (ch, i), 2.0e-6f) << "sample " << i;
    }
}

TEST (MultiBandEQProcessor, LowAtMinus80CutsTheLowBand)
{
    FactoryEffect eq (eqCode);
    band (*eq, 0).setPlainValue (-80.0f);

    EXPECT_LE (settledGainDb (*eq, 100.0, 44100.0)[0], -30.0);
    EXPECT_NEAR (settledGainDb (*eq, 5000.0, 44100.0)[0], 0.0, 0.05);
}

// The curve is the equaliser's real magnitude: flat at 1 with all bands at
// 0 dB, and what a sine measures with uneven bands.
TEST (MultiBandEQProcessor, ResponseCurveIsTheMeasuredMagnitude)
{
    FactoryEffect eq (eqCode);
    auto& curve = dynamic_cast<MultiBandEQProcessor&> (*eq);

    for (int j = 0; j < MultiBandEQProcessor::numCurvePoints; ++j)
        EXPECT_NEAR (curve.getResponseAt (j), 1.0f, 0.01f) << "point " << j;

    EXPECT_NEAR (MultiBandEQProcessor::curvePointHz (0), 20.0, 0.01);

    band (*eq, 0).setPlainValue (-12.0f);
    band (*eq, 1).setPlainValue (6.0f);
    band (*eq, 2).setPlainValue (-80.0f);
    runInBlocks (*eq, noise (512), { 512 }); // the curve follows the change

    for (int j : { 0, 10, 20, 25, 30, 35, 40, 50, 63 })
    {
        const double hz = MultiBandEQProcessor::curvePointHz (j);
        EXPECT_NEAR (filter_test::toDb (curve.getResponseAt (j)), settledGainDb (*eq, hz, 44100.0)[0], 0.1)
            << "point " << j << " at " << hz << " Hz";
    }
}

// "Hi" stepped from 0 to -80 dB: the output is the unchanged output less the
// high band scaled by a gain falling linearly over 441 samples, here measured
// against two equalisers that hold either gain.
TEST (MultiBandEQProcessor, BandStepRampsLinearlyOver10ms)
{
    FactoryEffect stepped (eqCode), full (eqCode), cut (eqCode);

    const int settle = 1024;
    // The head lasts longer than the 441-sample ramp, so all three equalisers have settled gains
    // before rest begins. As each has seen the same head, their outputs over rest differ only
    // through Hi's gain.
    const auto input = noise (settle + 2048, 4);
    juce::AudioBuffer<float> head (2, settle), rest (2, 2048);

    for (int ch = 0; ch < 2; ++ch)
    {
        head.copyFrom (ch, 0, input, ch, 0, settle);
        rest.copyFrom (ch, 0, input, ch, settle, 2048);
    }

    runInBlocks (*stepped, head, { 64 });
    runInBlocks (*full, head, { 64 });
    band (*cut, 3).setPlainValue (-80.0f);
    runInBlocks (*cut, head, { 64 });

    // Set between the two runs, so the ramp starts at the first sample of rest. In blocks of 64 it
    // spans seven blocks and has to continue across their edges.
    band (*stepped, 3).setPlainValue (-80.0f);
    const auto y = runInBlocks (*stepped, rest, { 64 });
    const auto yFull = runInBlocks (*full, rest, { 64 });
    const auto yCut = runInBlocks (*cut, rest, { 64 });

    const float floor = 1.0e-4f; // -80 dB
    const float rampLength = 441.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 2048; ++i)
        {
            // The gain is 1 at sample 0, about 0.501 at 220 and the floor of 0.0001 from 441 on.
            const float g = i < 441 ? 1.0f - (1.0f - floor) * (float) i / rampLength : floor;
            // full and cut differ by the high band times (1 - floor), so the division yields that
            // band at unit gain. yCut already contains floor times the band, hence only g - floor
            // is added to it.
            const float high = (yFull.getSample (ch, i) - yCut.getSample (ch, i)) / (1.0f - floor);
            ASSERT_NEAR (y.getSample (ch, i), yCut.getSample (ch, i) + (g - floor) * high, 2.0e-6f) << "sample " << i;
        }
    }
}

// After the first prepare the bands fade in from silence over 441 samples.
TEST (MultiBandEQProcessor, FirstBlocksRiseFromSilence)
{
    FactoryEffect fresh (eqCode), running (eqCode);
    runInBlocks (*running, silence (1024), { 512 }); // filters stay clear

    const auto input = noise (1024, 9);
    const auto y = runInBlocks (*fresh, input, { 64 });
    const auto reference = runInBlocks (*running, input, { 64 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_NEAR (y.getSample (ch, i), reference.getSample (ch, i) * juce::jmin (1.0f, (float) i / 441.0f), 2.0e-6f)
                << "sample " << i;
}

TEST (MultiBandEQProcessor, BlockSizesAndMonoDoNotChangeTheSound)
{
    const auto input = noise (6000, 12);
    auto setUp = [] (InternalPlugin& eq)
    {
        band (eq, 0).setPlainValue (-6.0f);
        band (eq, 2).setPlainValue (4.0f);
        band (eq, 3).setPlainValue (-30.0f);
    };

    // One effect takes all 6000 samples at once. The other gets them in pieces of mixed size, one
    // of them 1000 samples and so larger than the 512 it was set up with.
    FactoryEffect onePass (eqCode, 44100.0, 6000), cut (eqCode, 44100.0, 512);
    setUp (*onePass);
    setUp (*cut);

    const auto whole = runInBlocks (*onePass, input, { 6000 });
    const auto pieces = runInBlocks (*cut, input, { 32, 1000, 512 });
    expectSameSamples (whole, pieces, 2.0e-6f);

    FactoryEffect mono (eqCode);
    setUp (*mono);
    const auto monoOut = runInBlocks (*mono, makeBuffer (1, 6000, [&] (int, int i) { return input.getSample (0, i); }), { 512 });

    for (int i = 0; i < 6000; ++i)
        ASSERT_NEAR (monoOut.getSample (0, i), whole.getSample (0, i), 2.0e-6f) << "sample " << i;
}

// The analyser sees what leaves the equaliser: of two equal sines, the one in
// the two lower bands, both cut by 40 dB, shows 40 dB lower, each at its own
// frequency.
TEST (MultiBandEQProcessor, AnalyserSeesTheEqualisedOutput)
{
    constexpr double rate = 44100.0;
    constexpr double lowHz = 100.0, highHz = 5000.0;
    FactoryEffect eq (eqCode, rate);
    auto& eqProc = dynamic_cast<MultiBandEQProcessor&> (*eq);
    band (*eq, 0).setPlainValue (-40.0f);
    band (*eq, 1).setPlainValue (-40.0f);

    // Each sine has amplitude 0.25, so their sum stays within 0.5 and the 40 dB between them comes
    // from the bands alone.
    const auto input = makeBuffer (2, (int) (0.5 * rate), [=] (int, int i)
                                   {
                                       const double t = i / rate;
                                       return 0.25f * (float) (std::sin (juce::MathConstants<double>::twoPi * lowHz * t)
                                                               + std::sin (juce::MathConstants<double>::twoPi * highHz * t));
                                   });
    runInBlocks (*eq, input, { 512 });

    std::vector<float> magnitudes;
    int fftSize = 0;
    runOnMessageThread ([&]
                        {
                            fftSize = eqProc.getAnalyser().getFFTSize();
                            magnitudes = eqProc.getAnalyser().getMagnitudes();
                        });
    ASSERT_GT (fftSize, 0);
    ASSERT_TRUE (eqProc.getAnalyser().hasSignal());

    const double binHz = rate / fftSize;

    // The strongest bin within three bins of hz.
    const auto peakNear = [&] (double hz)
    {
        // A sine seldom falls exactly on a bin, so the neighbours are searched too. The centre
        // must be at least 3 to keep the index from going negative, which for 100 Hz means bins no
        // wider than 40 Hz.
        const int centre = (int) std::lround (hz / binHz);
        float peak = 0.0f;

        for (int i = centre - 3; i <= centre + 3; ++i)
            peak = std::max (peak, magnitudes[(size_t) i]);

        return peak;
    };

    // The strongest bin of all is the uncut sine's.
    const auto strongest = (int) std::distance (magnitudes.begin(),
                                                std::max_element (magnitudes.begin(), magnitudes.begin() + fftSize / 2 + 1));
    EXPECT_NEAR (strongest * binHz, highHz, 2.0 * binHz);

    // Taking the ratio of the two peaks cancels the analyser's own scaling. The 2 dB allow for the
    // sines lying differently between their bins.
    const double cutDb = filter_test::toDb (peakNear (lowHz) / peakNear (highHz));
    EXPECT_NEAR (cutDb, -40.0, 2.0);
}
} // namespace
