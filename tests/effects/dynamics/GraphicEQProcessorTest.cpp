/*
 * Tests the graphic equaliser from outside, mostly through its impulse response: the bands are
 * set, the ramps are left to finish, an impulse is rendered, and its spectrum is compared with the
 * band gains. Other tests render the same input through two or three instances that differ in one
 * respect and compare the samples. Band gains act through short ramps, while a new "Q" needs a
 * filter design that the message loop makes and the next audio block picks up, so helpers wait for
 * that design before rendering. The rest covers threads, destruction, non-finite input and block
 * sizes.
 */
#include "core/ParameterNotifier.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/filterdesign/FilterMeasure.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;

constexpr int geqCode = GraphicEQProcessor::graphicEQTypeCode;
constexpr int numBands = GraphicEQProcessor::bandCount;

// The cast to a reference throws std::bad_cast if the effect is of another type, so a wrong effect
// cannot pass unnoticed.
GraphicEQProcessor& asGraphicEQ (InternalPlugin& effect)
{
    return dynamic_cast<GraphicEQProcessor&> (effect);
}

// b counts from 0 to numBands - 1. The bands follow "Mix" and "Q" in the parameter list, hence the
// offset.
MidiParam& band (InternalPlugin& eq, int b)
{
    return *eq.getParameterById (GraphicEQProcessor::firstBandIndex + b);
}

// db needs an entry for each band, as the index is not checked. All bands are written within one
// call on the message thread.
void setBands (InternalPlugin& eq, const std::vector<float>& db)
{
    runOnMessageThread ([&]
                        {
                            for (int b = 0; b < numBands; ++b)
                                band (eq, b).setPlainValue (db[(size_t) b]);
                        });
}

// Values lie between -0.5 and 0.5. The same seed, length and channel count give the same samples
// again, which lets separate instances be fed identical input.
juce::AudioBuffer<float> noise (int length, int seed = 1, int channels = 2)
{
    juce::Random random (seed);
    return makeBuffer (channels, length, [&] (int, int) { return random.nextFloat() - 0.5f; });
}

// Sets "Q" on the message thread and waits until the message loop has made
// the new design; the next block takes it.
void setQ (InternalPlugin& eq, float q)
{
    runOnMessageThread ([&] { eq.getParameterById (GraphicEQProcessor::qIndex)->setPlainValue (q); });

    // FAIL and ASSERT_TRUE return from the function they stand in, so this helper must return
    // void. The calling test carries on after a failure here.
    if (std::abs (asGraphicEQ (eq).getQParameter()->getPlainValue() - q) > 1.0e-6f * q)
        FAIL() << "Q did not take " << q;

    // Setting "Q" to the value it already has by default produces no new design, and waiting for
    // one would run into the timeout.
    if (std::abs (q - GraphicEQProcessor::defaultQ) > 1.0e-6f)
        ASSERT_TRUE (waitFor ([&] { return asGraphicEQ (eq).hasDesignWaiting(); }));
}

// The equaliser's settled impulse response: the ramps have ended and the
// filters are quiet before the impulse.
std::vector<float> impulseResponse (InternalPlugin& eq, double rate)
{
    runInBlocks (eq, silence (4096), { 512 });
    // Both lengths are powers of two, as the FFT in loudestDb needs. The longer one keeps the time
    // span similar at 96 kHz: 65536 samples last 1.49 s at 44.1 kHz, 131072 last 1.37 s at 96 kHz.
    const int length = rate > 50000.0 ? 1 << 17 : 1 << 16;
    auto impulse = silence (length);
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto out = runInBlocks (eq, impulse, { 512 });
    // Copies channel 0 into the vector, since the buffer ends with this function.
    return { out.getReadPointer (0), out.getReadPointer (0) + length };
}

// The response in dB at hz, from the impulse response.
double levelDb (const std::vector<float>& ir, double hz, double rate)
{
    // Radians per sample, for example 0.394 for 2762.9 Hz at 44.1 kHz. The sum below is one term
    // of a Fourier transform, taken at exactly this frequency and not at the nearest FFT bin,
    // which matters for the narrow low bands.
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    std::complex<double> sum;

    for (size_t i = 0; i < ir.size(); ++i)
        sum += (double) ir[i] * std::polar (1.0, -w * (double) i);

    return filter_test::toDb (std::abs (sum));
}

// The loudest point of the response from 20 Hz to 20 kHz, in dB.
double loudestDb (const std::vector<float>& ir, double rate)
{
    // The rounding only removes floating-point error; a response whose length is not a power of
    // two would get an FFT of the wrong size.
    const int order = juce::roundToInt (std::log2 ((double) ir.size()));
    juce::dsp::FFT fft (order);
    // The transform works in place and needs twice its size as room, although only the first half
    // holds input.
    std::vector<float> data (2 * ir.size(), 0.0f);
    std::copy (ir.begin(), ir.end(), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    const double binHz = rate / (double) ir.size();
    float loudest = 0.0f;

    // The limits turn into bins: at 44.1 kHz a bin is 0.673 Hz wide, so the search runs from bin
    // 29 to bin 29721. The last condition keeps it at or below half the sample rate.
    for (int i = (int) (20.0 / binHz); i <= (int) (20000.0 / binHz) && i <= (int) ir.size() / 2; ++i)
        loudest = std::max (loudest, data[(size_t) i]);

    return filter_test::toDb (loudest);
}

struct CentreCheck
{
    double worst = 0.0;
    int worstBand = 0;
};

// The largest distance of a band-pass centre's level from its band's gain.
CentreCheck centreErrors (const std::vector<float>& ir, const std::vector<float>& db, double rate, int skip = -1)
{
    CentreCheck c;

    // The first and last band are left out because they are shelves and not band-passes. A caller
    // can exclude one more band through skip; the default of -1 matches none.
    for (int b = 1; b < numBands - 1; ++b)
    {
        if (b == skip)
            continue;

        const double error = std::abs (levelDb (ir, GraphicEQProcessor::centreHz (b), rate) - db[(size_t) b]);

        if (error > c.worst)
        {
            c.worst = error;
            c.worstBand = b;
        }
    }

    return c;
}

const std::vector<double> allRates { 44100.0, 48000.0, 96000.0 };

//==============================================================================
TEST (GraphicEQProcessor, IdentityAndParameters)
{
    FactoryEffect eq (geqCode);
    ASSERT_NE (eq.get(), nullptr);

    EXPECT_EQ (eq->getName(), "Graphic Equalizer");
    EXPECT_EQ (eq->typeCode, 39);
    EXPECT_TRUE (eq->autoLoadDefaultPreset);
    ASSERT_EQ (eq->getParameterCount(), 33);
    EXPECT_EQ (eq->getParameters().size(), 33);

    auto* mix = eq->getParameterById (0);
    EXPECT_EQ (mix->getName (100), "Mix");
    EXPECT_EQ (mix->getValueObject(), eq->mixParam.getValueObject());
    EXPECT_FLOAT_EQ (mix->getNormalisedValue(), 1.0f);

    auto* q = eq->getParameterById (1);
    EXPECT_EQ (q->getName (100), "Q");
    EXPECT_EQ (q->getIdentifier().toString(), "Q");
    EXPECT_FLOAT_EQ (q->getRangeStart(), 0.1f);
    EXPECT_FLOAT_EQ (q->getRangeEnd(), 20.0f);
    EXPECT_NEAR (q->getRange().convertTo0to1 (5.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (q->getPlainValue(), 0.70710677f, 1.0e-6f);
    // The linear position again: (0.7071 - 0.1) / 19.9 = 0.0305, although the control itself is
    // skewed to have 5 in its middle.
    EXPECT_NEAR (q->getDefaultProportion(), 0.0305, 1.0e-4);

    runOnMessageThread ([&]
                        {
                            // Moves "Q" away first, so that the reset has something to undo. The
                            // value from getDefaultValue goes through the skewed range and lands
                            // on 0.7071, unlike the linear figure from getDefaultProportion.
                            q->setPlainValue (12.0f);
                            q->setNormalisedValue (q->getDefaultValue(), true, 0.0); // what a reset sets
                        });
    EXPECT_NEAR (q->getPlainValue(), 0.70710677f, 1.0e-5f);

    EXPECT_NEAR (GraphicEQProcessor::edgeHz (0), 20.0f, 1.0e-3f);

    const std::map<int, juce::String> namedBands { { 0, "Freq 20" }, { 1, "Freq 102" }, { 23, "Freq 8000" }, { 30, "Freq 17874" } };

    for (int k = 0; k < numBands; ++k)
    {
        auto& p = band (*eq, k);
        EXPECT_EQ (p.getIdentifier().toString(), "test" + juce::String (k));
        // The cast cuts off the fraction of the edge frequency, so names never round up.
        EXPECT_EQ (p.getName (100), "Freq " + juce::String ((int) GraphicEQProcessor::edgeHz (k)));

        if (auto it = namedBands.find (k); it != namedBands.end())
            EXPECT_EQ (p.getName (100), it->second);

        EXPECT_FLOAT_EQ (p.getRangeStart(), -100.0f);
        EXPECT_FLOAT_EQ (p.getRangeEnd(), 20.0f);
        EXPECT_EQ (p.getUnits(), "dB");
        EXPECT_NEAR (p.getRange().convertTo0to1 (0.0f), 0.5f, 1.0e-5f);
        // 0 dB lies 100 dB above the bottom of a range of 120 dB.
        EXPECT_NEAR (p.getDefaultProportion(), 100.0f / 120.0f, 1.0e-6f);
        EXPECT_FLOAT_EQ (p.getPlainValue(), 0.0f);
    }

    EXPECT_NEAR (GraphicEQProcessor::centreHz (15), 2762.9, 0.5);
}

// Equal bands are the input at their gain, at any "Q": at 0 dB bit for bit.
TEST (GraphicEQProcessor, EqualBandsGiveTheInputAtTheirGain)
{
    const auto input = noise (4096, 3);

    for (double rate : allRates)
    {
        for (float q : { 0.1f, 0.70710677f, 5.0f, 20.0f })
        {
            // A fresh instance for each "Q"; the band levels below then follow one another on that
            // same instance, so each level also starts from the state the last one left.
            FactoryEffect eq (geqCode, rate);
            setQ (*eq, q);

            for (float db : { 0.0f, -100.0f, -40.0f, -12.0f, 6.0f, 20.0f })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, Q " + juce::String (q) + ", bands at " + juce::String (db) + " dB");
                setBands (*eq, std::vector<float> (numBands, db));
                // 10 ms are 960 samples at the highest rate, so 2048 are enough at all three.
                runInBlocks (*eq, noise (2048, 5), { 512 }); // past the 10 ms ramps

                const auto y = runInBlocks (*eq, input, { 512, 64, 100 });
                // -100 dB stands for silence, with a gain of exactly 0. The tolerance below is
                // then 0 too, so the output must be exactly zero.
                const float g = db > -100.0f ? juce::Decibels::decibelsToGain (db) : 0.0f;

                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < input.getNumSamples(); ++i)
                    {
                        const float x = input.getSample (ch, i);

                        if (db == 0.0f)
                            ASSERT_EQ (y.getSample (ch, i), x) << "sample " << i;
                        else
                            ASSERT_NEAR (y.getSample (ch, i), g * x, 1.0e-6f * std::abs (g * x)) << "sample " << i;
                    }
                }
            }
        }
    }
}

// One band moved: it reaches its gain at its centre and leaves the others'.
TEST (GraphicEQProcessor, BandsReachTheirGainsAtTheirCentres)
{
    struct Case
    {
        // The setting is a function that builds the band gains, and the tolerance is the largest
        // error in dB accepted at a centre.
        const char* name;
        std::function<std::vector<float>()> setting;
        double tolerance;
    };

    const std::vector<Case> cases {
        { "band 15 at +12", [] { auto d = std::vector<float> (numBands, 0.0f); d[15] = 12.0f; return d; }, 0.5 },
        { "band 15 at -12", [] { auto d = std::vector<float> (numBands, 0.0f); d[15] = -12.0f; return d; }, 0.5 },
        { "all at -12, band 7 at -11", [] { auto d = std::vector<float> (numBands, -12.0f); d[7] = -11.0f; return d; }, 0.5 },
        { "seeded random within 12 dB", []
          {
              juce::Random r (77);
              std::vector<float> d;

              // Gains from -12 dB to just below +12 dB. Neighbouring bands can pull in opposite
              // directions here, and the tolerance is 1 dB instead of 0.5.
              for (int b = 0; b < numBands; ++b)
                  d.push_back (r.nextFloat() * 24.0f - 12.0f);

              return d;
          },
          1.0 },
    };

    for (double rate : allRates)
    {
        for (float q : { 0.70710677f, 5.0f })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, Q " + juce::String (q) + ", " + c.name);
                FactoryEffect eq (geqCode, rate);
                setQ (*eq, q);
                const auto db = c.setting();
                setBands (*eq, db);

                const auto ir = impulseResponse (*eq, rate);
                const auto check = centreErrors (ir, db, rate);
                EXPECT_LE (check.worst, c.tolerance) << "worst at band " << check.worstBand;
            }
        }
    }
}

TEST (GraphicEQProcessor, SilentBandIsDeepAtItsCentre)
{
    for (double rate : allRates)
    {
        for (float q : { 0.70710677f, 5.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, Q " + juce::String (q));
            FactoryEffect eq (geqCode, rate);
            setQ (*eq, q);
            auto db = std::vector<float> (numBands, 0.0f);
            db[15] = -100.0f;
            setBands (*eq, db);

            const auto ir = impulseResponse (*eq, rate);
            // The band's gain is 0, but the filter is only asked for a drop of 60 dB at the
            // centre.
            EXPECT_LE (levelDb (ir, 2762.9, rate), -60.0);
            // Band 15 is skipped because its level would be measured against -100 dB. The others
            // must stay within 0.5 dB of 0 even next to the silent one.
            EXPECT_LE (centreErrors (ir, db, rate, 15).worst, 0.5);
        }
    }
}

// The shelves reach below 20 Hz and above the last edge.
TEST (GraphicEQProcessor, ShelvesCutTheOuterBands)
{
    struct Case
    {
        int band;
        double hz, rate;
    };

    // Both frequencies lie outside the band-passes: 10 Hz is below the first edge at 20 Hz, and 20
    // kHz is above the last at 17874 Hz.
    for (const auto& c : { Case { 0, 10.0, 44100.0 }, Case { 0, 10.0, 48000.0 }, Case { 0, 10.0, 96000.0 }, Case { 30, 20000.0, 48000.0 } })
    {
        SCOPED_TRACE ("band " + juce::String (c.band) + " at " + juce::String (c.rate) + " Hz");
        FactoryEffect eq (geqCode, c.rate);
        auto db = std::vector<float> (numBands, 0.0f);
        db[(size_t) c.band] = -20.0f;
        setBands (*eq, db);

        const auto ir = impulseResponse (*eq, c.rate);
        // A quarter of the 20 dB cut is enough here; the point is that the shelf acts this far out
        // at all.
        EXPECT_LE (levelDb (ir, c.hz, c.rate), -5.0);
        EXPECT_LE (centreErrors (ir, db, c.rate).worst, 0.5);
    }
}

// Whatever the setting and "Q": finite, and never louder than the largest band.
TEST (GraphicEQProcessor, NothingLouderThanTheLargestBand)
{
    // One generator runs through all the loops, so each trial gets another setting, yet every run
    // of the test repeats the same ones.
    juce::Random random (2024);

    for (double rate : allRates)
    {
        for (float q : { 0.1f, 0.70710677f, 5.0f, 20.0f })
        {
            for (int trial = 0; trial < 3; ++trial)
            {
                std::vector<float> db;

                for (int b = 0; b < numBands; ++b)
                    db.push_back (random.nextFloat() * 120.0f - 100.0f);

                SCOPED_TRACE (juce::String (rate) + " Hz, Q " + juce::String (q) + ", trial " + juce::String (trial));
                FactoryEffect eq (geqCode, rate);
                setQ (*eq, q);
                setBands (*eq, db);

                const auto ir = impulseResponse (*eq, rate);

                for (float v : ir)
                    ASSERT_TRUE (std::isfinite (v));

                const float largest = *std::max_element (db.begin(), db.end());
                // The filters may overshoot between centres by at most 1 dB above the largest
                // band.
                EXPECT_LE (loudestDb (ir, rate), largest + 1.0);
            }
        }
    }
}

// The envelope of a sine through a band whose gain steps: a straight line over
// 441 samples at 44.1 kHz, across 64-sample blocks.
TEST (GraphicEQProcessor, BandStepsRampOver10ms)
{
    struct Case
    {
        int band;
        double hz;
        float fromDb, toDb;
    };

    constexpr double rate = 44100.0;
    // 10 ms at 44.1 kHz.
    constexpr int rampLength = 441;

    // One step down, one step up and one on the upper shelf, which is measured at 21 kHz because
    // it has no centre.
    for (const auto& c : { Case { 15, GraphicEQProcessor::centreHz (15), 0.0f, -12.0f },
                           Case { 5, GraphicEQProcessor::centreHz (5), -20.0f, 0.0f },
                           Case { 30, 21000.0, 0.0f, -20.0f } })
    {
        SCOPED_TRACE ("band " + juce::String (c.band) + " from " + juce::String (c.fromDb) + " to " + juce::String (c.toDb) + " dB");
        FactoryEffect eq (geqCode, rate);
        auto db = std::vector<float> (numBands, 0.0f);
        db[(size_t) c.band] = c.fromDb;
        setBands (*eq, db);

        const double w = juce::MathConstants<double>::twoPi * c.hz / rate;
        const int settle = (int) rate; // whole 64-sample blocks
        const int total = settle + 2048;
        // One continuous sine is cut into the part before the step and the part after it, so its
        // phase runs on across the step and one fit formula serves both.
        const auto sine = makeBuffer (2, total, [=] (int, int i) { return 0.5f * (float) std::sin (w * i); });
        juce::AudioBuffer<float> head (2, settle), tail (2, total - settle);

        for (int ch = 0; ch < 2; ++ch)
        {
            head.copyFrom (ch, 0, sine, ch, 0, settle);
            tail.copyFrom (ch, 0, sine, ch, settle, total - settle);
        }

        const auto settled = runInBlocks (*eq, head, { 64 });
        db[(size_t) c.band] = c.toDb;
        // The step falls between two calls, so the ramp begins at the first sample of the tail.
        setBands (*eq, db);
        const auto stepped = runInBlocks (*eq, tail, { 64 });

        // Index 0 is the first sample after the step.
        juce::AudioBuffer<float> y (1, total);
        y.copyFrom (0, 0, settled, 0, 0, settle);
        y.copyFrom (0, settle, stepped, 0, 0, total - settle);

        // The envelope from a least-squares sine fit over two periods, or 32 samples.
        const int window = juce::jmax (32, (int) std::ceil (2.0 * rate / c.hz));
        // Takes a position relative to the step and fits a sine plus a cosine of the known
        // frequency to the samples around it. The length of the two coefficients is the amplitude
        // whatever the phase, and dividing by the input's 0.5 turns it into a linear gain.
        const auto envelope = [&] (int centre)
        {
            const int from = settle + centre - window / 2;
            double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;

            for (int i = from; i < from + window; ++i)
            {
                const double s = std::sin (w * i), co = std::cos (w * i);
                ss += s * s;
                sc += s * co;
                cc += co * co;
                ys += y.getSample (0, i) * s;
                yc += y.getSample (0, i) * co;
            }

            // The determinant of the two normal equations, whose solutions are the sine and cosine
            // coefficients on the next line.
            const double det = ss * cc - sc * sc;
            return std::hypot ((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det) / 0.5;
        };

        // Centred so that the whole window ends before the step; the one for the final level ends
        // just before the last sample rendered.
        const double before = envelope (-window / 2 - 1);
        const double after = envelope (2048 - window / 2 - 1);

        // The shelf at 21 kHz need not have the exact band gain, so for band 30 only the shape of
        // the ramp is checked.
        if (c.band != 30)
        {
            EXPECT_NEAR (filter_test::toDb (after), c.toDb, 0.5);
            EXPECT_NEAR (filter_test::toDb (envelope (rampLength + window)), c.toDb, 0.5);
        }

        // Linear between its two ends, at points whose windows lie inside the
        // ramp. A section that was skipped resumes from its old state, so its
        // band-pass's own rise (about 35 samples at band 15) bends the start.
        for (int i = window / 2 + 8; i <= rampLength - window / 2 - 8; i += 16)
        {
            // For band 15 going from 1 to 0.251, sample 216 should be near 1 - 0.749 * 216 / 441 =
            // 0.63. The tolerance is 6 percent of the step.
            const double expected = before + (after - before) * (double) i / rampLength;
            EXPECT_NEAR (envelope (i), expected, 0.06 * std::abs (after - before)) << "sample " << i;
        }

        // Done at 441 samples, not before.
        EXPECT_NEAR (envelope (rampLength + window), after, 0.01 * std::max (before, after));
        // With a window of 32 this looks at sample 417, where 24 of 441 samples, about 5 percent
        // of the step, are still to come. A ramp that ended early would fall under the 2 percent
        // asked for.
        EXPECT_GT (std::abs (envelope (rampLength - window / 2 - 8) - after), 0.02 * std::abs (after - before));
    }
}

// After the first prepare the output rises from silence over 441 samples; the
// sections start where they belong.
TEST (GraphicEQProcessor, FirstBlocksRiseFromSilence)
{
    auto db = std::vector<float> (numBands, 0.0f);
    db[10] = -9.0f;
    db[20] = 4.0f;

    FactoryEffect fresh (geqCode), running (geqCode);
    setBands (*fresh, db);
    setBands (*running, db);
    // Silence moves this instance past its own fade-in without leaving anything in its filters, so
    // it differs from the fresh one only in the output ramp.
    runInBlocks (*running, silence (2048), { 512 }); // past the fade-in, filters clear

    const auto input = noise (2048, 9);
    const auto y = runInBlocks (*fresh, input, { 64 });
    const auto reference = runInBlocks (*running, input, { 64 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (y.getSample (ch, i), reference.getSample (ch, i) * juce::jmin (1.0f, (float) i / 441.0f), 2.0e-6f)
                << "sample " << i;
}

// A "Q" change from the message thread or from another thread reaches the
// filters at the first block after the message loop made the design, keeping
// the filters' states and allocating nothing on the audio thread. A write that
// tells no listener reaches them at the next block all the same.
TEST (GraphicEQProcessor, QReachesTheFiltersAfterTheMessageLoop)
{
    enum class Writer
    {
        messageThread,
        otherThread,
        silent
    };

    for (auto writer : { Writer::messageThread, Writer::otherThread, Writer::silent })
    {
        SCOPED_TRACE (writer == Writer::messageThread ? "set from the message thread"
                      : writer == Writer::otherThread ? "set from another thread"
                                                      : "set without telling listeners");
        auto db = std::vector<float> (numBands, 0.0f);
        db[12] = -12.0f;
        db[13] = 6.0f;

        // The first takes the new "Q" while running, the second stays at the old one to show what
        // would have come without the change, and the third is prepared at the new "Q" to show
        // where the first must end up.
        FactoryEffect changed (geqCode), kept (geqCode), reference (geqCode);

        for (auto* eq : { &changed, &kept, &reference })
            setBands (**eq, db);

        const auto input = noise (4096, 17);
        const auto before = runInBlocks (*changed, input, { 512 });
        const auto keptBefore = runInBlocks (*kept, input, { 512 });

        // Proves that the two are in the same state before the change, so that a later difference
        // can only come from "Q".
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (before.getSample (0, i), keptBefore.getSample (0, i));

        auto* q = changed->getParameterById (GraphicEQProcessor::qIndex);
        const float x = q->getRange().convertTo0to1 (4.0f);

        if (writer == Writer::otherThread)
            std::thread ([&] { q->setNormalisedValue (x, true, 0.0); }).join();
        else
            runOnMessageThread ([&] { q->setNormalisedValue (x, writer == Writer::messageThread, 0.0); });

        // The silent write notifies nobody, so no design is announced and there is nothing to wait
        // for; the next block has to notice the value itself.
        if (writer != Writer::silent)
            ASSERT_TRUE (waitFor ([&] { return asGraphicEQ (*changed).hasDesignWaiting(); }));

        // The block that takes the design allocates nothing and already differs.
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        block.setSample (0, 0, 1.0f);
        juce::AudioBuffer<float> keptBlock (block);
        juce::MidiBuffer midi;
        {
            // The buffers are made before the counter, and its scope holds just the one
            // processBlock call, so only the equaliser's allocations count.
            ScopedAllocationCounter counter;
            changed->processBlock (block, midi);
            EXPECT_EQ (counter.allocations(), 0u);
        }
        kept->processBlock (keptBlock, midi);

        if (writer != Writer::silent)
            EXPECT_FALSE (asGraphicEQ (*changed).isRebuildPending());

        double difference = 0.0;

        for (int i = 0; i < 512; ++i)
            difference = std::max (difference, (double) std::abs (block.getSample (0, i) - keptBlock.getSample (0, i)));

        // The change must be audible within this very block, which rules out a design that is
        // taken only one block later.
        EXPECT_GT (difference, 1.0e-4);

        // Settled, it is the equaliser designed at that "Q" from the start.
        runOnMessageThread ([&]
                            {
                                reference->getParameterById (GraphicEQProcessor::qIndex)->setNormalisedValue (x, true, 0.0);
                                // Prepared again after "Q" was set, so the reference starts out
                                // with the design for it.
                                reference->prepareToPlay (44100.0, 512);
                            });
        // One second of silence lets the filter states and the correction settle before the
        // responses are compared.
        runInBlocks (*changed, silence (44100), { 512 });
        const auto irChanged = impulseResponse (*changed, 44100.0);
        const auto irReference = impulseResponse (*reference, 44100.0);

        // The correction settles within 0.001 dB, from wherever it started.
        for (size_t i = 0; i < irChanged.size(); ++i)
            ASSERT_NEAR (irChanged[i], irReference[i], 1.0e-4f) << "sample " << i;
    }
}

// "Q" automated from one thread at 20 Hz while another renders: the audio
// thread never waits and never takes a half-written design.
TEST (GraphicEQProcessor, QAutomationWhileAudioRuns)
{
    FactoryEffect eq (geqCode);
    auto db = std::vector<float> (numBands, 0.0f);
    db[8] = -20.0f;
    db[21] = 10.0f;
    setBands (*eq, db);

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };

    // Captures the locals by reference, which holds because the thread is joined before they go.
    // The flags it shares with the test thread are atomic.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, 256);
                           juce::MidiBuffer midi;
                           juce::Random random (5);
                           auto* q = eq->getParameterById (GraphicEQProcessor::qIndex);
                           auto nextAutomation = juce::Time::getMillisecondCounterHiRes();

                           while (! stop.load())
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < 256; ++i)
                                       block.setSample (ch, i, random.nextFloat() - 0.5f);

                               // The rendering thread changes "Q" as well, telling the listeners,
                               // so requests for a new design come from two threads at once.
                               // Adding 50 ms to the planned time, not to the current one, keeps
                               // the rate at 20 Hz even when a block comes late.
                               if (juce::Time::getMillisecondCounterHiRes() >= nextAutomation)
                               {
                                   q->setNormalisedValue (random.nextFloat(), true, 0.0);
                                   nextAutomation += 50.0;
                               }

                               eq->processBlock (block, midi);

                               for (int i = 0; i < 256; ++i)
                                   if (! std::isfinite (block.getSample (0, i)))
                                       finite = false;

                               ++blocks;
                               std::this_thread::sleep_for (std::chrono::microseconds (500));
                           }
                       });

    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    juce::Random random (6);

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        // Covers the whole range of "Q", from 0.1 to 20, for ten seconds.
        runOnMessageThread ([&] { eq->getParameterById (GraphicEQProcessor::qIndex)->setPlainValue (0.1f + random.nextFloat() * 19.9f); });
        juce::Thread::sleep (50);
    }

    // Must come before the join, as the audio loop ends only on this flag.
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    // Without this the test would also pass if the audio thread had hardly run.
    EXPECT_GT (blocks.load(), 100);
}

// Destroyed while a "Q" rebuild waits for the message loop: the rebuild never runs.
TEST (GraphicEQProcessor, DestroyedWhileARebuildIsPending)
{
    // Held by pointer so that the effect can be destroyed in the middle of the test, inside a call
    // on the message thread.
    auto eq = std::make_unique<FactoryEffect> (geqCode);
    runInBlocks (**eq, noise (1024), { 512 });

    bool pending = false;
    runOnMessageThread ([&]
                        {
                            auto* q = (*eq)->getParameterById (GraphicEQProcessor::qIndex);
                            q->setPlainValue (3.0f);
                            // Calls the listeners directly, so the rebuild is requested within
                            // this call. As the message loop cannot run before the call returns,
                            // the effect is destroyed with the rebuild still pending.
                            q->sendValueChangedMessageToListeners (q->getValue());
                            pending = asGraphicEQ (**eq).isRebuildPending();
                            eq.reset();
                        });

    // Confirms that the situation arose at all; otherwise the test would prove nothing.
    EXPECT_TRUE (pending);
    // Runs whatever is still queued. A rebuild that outlived its equaliser would work on a
    // destroyed object here.
    drainMessageQueue();
}

// NaN or infinity in the input does not stay in the sections.
TEST (GraphicEQProcessor, NonFiniteInputLeavesNoTrace)
{
    auto db = std::vector<float> (numBands, -6.0f);
    db[3] = 3.0f;
    db[17] = -40.0f;

    FactoryEffect hit (geqCode), clean (geqCode);
    setBands (*hit, db);
    setBands (*clean, db);

    auto bad = noise (512, 2);
    // Each channel gets its own bad value, as the filters of both have to recover.
    bad.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 200, std::numeric_limits<float>::infinity());
    runInBlocks (*hit, bad, { 512 });
    // The second instance gets silence of the same length, so both have processed equally many
    // samples before the comparison.
    runInBlocks (*clean, silence (512), { 512 });

    runInBlocks (*hit, silence (8192), { 512 });
    runInBlocks (*clean, silence (8192), { 512 });

    const auto input = noise (4096, 8);
    const auto a = runInBlocks (*hit, input, { 512 });
    const auto b = runInBlocks (*clean, input, { 512 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-4f) << "sample " << i;
}

TEST (GraphicEQProcessor, BlockSizesAndMonoDoNotChangeTheSound)
{
    const auto input = noise (6000, 12);
    auto db = std::vector<float> (numBands, 0.0f);
    db[2] = -6.0f;
    db[9] = 5.0f;
    db[25] = -30.0f;

    // The first is made for the whole input in one block, the second for blocks of 512.
    FactoryEffect onePass (geqCode, 44100.0, 6000), cut (geqCode, 44100.0, 512), mono (geqCode);

    for (auto* eq : { &onePass, &cut, &mono })
        setBands (**eq, db);

    const auto whole = runInBlocks (*onePass, input, { 6000 });
    // The sizes include a single sample and, with 1000, a block larger than the 512 given above.
    // They add up to 1545, so the pattern repeats over the 6000 samples and band updates fall at
    // changing places.
    const auto pieces = runInBlocks (*cut, input, { 32, 1000, 1, 512 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 6000; ++i)
            ASSERT_NEAR (whole.getSample (ch, i), pieces.getSample (ch, i), 2.0e-6f) << "sample " << i;

    // The mono input is the left channel of the stereo noise, so its output must match the left
    // channel of the one-pass run.
    const auto monoOut = runInBlocks (*mono, makeBuffer (1, 6000, [&] (int, int i) { return input.getSample (0, i); }), { 512 });

    for (int i = 0; i < 6000; ++i)
        ASSERT_NEAR (monoOut.getSample (0, i), whole.getSample (0, i), 2.0e-6f) << "sample " << i;
}
} // namespace
