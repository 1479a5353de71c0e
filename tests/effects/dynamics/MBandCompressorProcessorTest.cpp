/*
 * Checks the multiband compressor as a whole: parameter order, band split, compression of one
 * band, lookahead latency, mix, level meters and saved state. Most audio tests push generated
 * noise or a tone through runInBlocks and compare the result with the input, with a second
 * instance or with throughCrossover, which gives what the effect should produce when no band is
 * compressed. Parameters are set on the message thread by their shown names. Latency is found
 * during processing but reported later on the message thread, so tests wait for it instead of
 * reading it straight after a block.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;
using MBand = MBandCompressorProcessor;

constexpr int mbandCode = MBand::mbandTypeCode;

// The reference is into the effect that the harness object holds, so it must not outlive that
// object.
MBand& mband (FactoryEffect& e)
{
    return *dynamic_cast<MBand*> (e.get());
}

// Looks a parameter up by the name the user sees. A name that is not found is recorded as a
// failure and parameter 0 is returned, so callers get a valid reference and the test goes on.
MidiParam& mbandParam (MBand& m, const juce::String& shown)
{
    for (int i = 0; i < m.getParameterCount(); ++i)
        if (m.getParameterById (i)->getName (100) == shown)
            return *m.getParameterById (i);

    ADD_FAILURE() << "no parameter " << shown;
    return *m.getParameterById (0);
}

// Takes the value in the parameter's own units, such as dB or milliseconds; normalised values go
// through setNormalisedValue instead.
void setMBandPlain (MBand& m, const juce::String& shown, float v)
{
    runOnMessageThread ([&] { mbandParam (m, shown).setPlainValue (v); });
}

// The latency as the owner hears of it: reported on the message thread.
int reportedLatency (InternalPlugin& e)
{
    // No real latency is negative, so -1 cannot be taken for a reading.
    int samples = -1;
    runOnMessageThread ([&] { samples = e.getLatencySamples(); });
    return samples;
}

// Records what a processor's owner or host wrapper hears of latency changes,
// and whether any came from a thread other than the message thread.
struct MBandLatencyListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        // Other kinds of change come through the same callback and must not count as latency
        // reports.
        if (! details.latencyChanged)
            return;

        // Only ever set, never cleared, so one call from the wrong thread stays visible until the
        // end of the test.
        if (! juce::MessageManager::existsAndIsCurrentThread())
            offMessageThread = true;

        lastHeard = p->getLatencySamples();
        ++reports;
    }

    // Atomic because the callback may run on another thread than the test that polls these values.
    // A lastHeard of -1 means nothing has been reported yet.
    std::atomic<bool> offMessageThread { false };
    std::atomic<int> lastHeard { -1 };
    std::atomic<int> reports { 0 };
};

// Stereo pink noise at an RMS level (Kellet's filter on white noise).
juce::AudioBuffer<float> pinkNoise (int length, float rmsDb, int seed)
{
    // A fixed seed gives the same noise on each run, so the tolerances are tried on the same
    // signal every time.
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, length);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The filter starts from zero for each channel while the random sequence runs on, so left
        // and right carry different noise.
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        for (int i = 0; i < length; ++i)
        {
            const double white = random.nextFloat() * 2.0 - 1.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            b.setSample (ch, i, (float) (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362));
            // Updated after the sum above has used it, so this term acts one sample late. Moving
            // the line up would change the filter.
            b6 = white * 0.115926;
        }

        // Each channel is measured and then scaled, so it meets the level whatever the filter's
        // own gain is: -20 dB gives an RMS of 0.1. A length of zero would leave nothing to
        // measure.
        const float rms = b.getRMSLevel (ch, 0, length);
        b.applyGain (ch, 0, length, juce::Decibels::decibelsToGain (rmsDb) / rms);
    }

    return b;
}

juce::AudioBuffer<float> whiteNoise (int length, float rmsDb, int seed)
{
    juce::Random random (seed);
    // Evenly spread noise between -a and a has an RMS of a / sqrt (3), so the peak is raised by
    // sqrt (3). For -10 dB that is 0.316 * 1.732, about 0.55. Unlike pinkNoise, the result is not
    // measured, so the level is met only closely.
    const float amplitude = juce::Decibels::decibelsToGain (rmsDb) * std::sqrt (3.0f);
    return makeBuffer (2, length, [&] (int, int) { return amplitude * (random.nextFloat() * 2.0f - 1.0f); });
}

// The input through a fresh crossover's bands, summed: the all-pass the bands make.
juce::AudioBuffer<float> throughCrossover (const juce::AudioBuffer<float>& in, double rate, int delay = 0)
{
    // A new crossover for each call, so its filters start at rest, like those of a newly made
    // effect.
    MultiBandEQProcessor crossover;
    crossover.prepareToPlay (rate, 512);
    const int n = in.getNumSamples();
    // The four band rows are scratch space that the second channel overwrites, so each channel
    // must be summed before the next is split.
    juce::AudioBuffer<float> out (2, n), bands (4, n);
    out.clear();

    for (int ch = 0; ch < 2; ++ch)
    {
        crossover.splitBands (ch, in.getReadPointer (ch),
                              { bands.getWritePointer (0), bands.getWritePointer (1), bands.getWritePointer (2), bands.getWritePointer (3) }, n);

        // Shifts the sum later by the delay: the first samples stay at the cleared zero and the
        // last ones that would not fit are dropped. The delay must lie between 0 and n.
        for (int b = 0; b < 4; ++b)
            out.addFrom (ch, delay, bands, b, 0, n - delay);
    }

    return out;
}

// The largest error at a single sample over both channels, counted from the given index so that a
// test can leave out a settling period. The second buffer must be at least as long as the first.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    float m = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            m = juce::jmax (m, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return m;
}

// The power near hz, averaged over Hann-windowed frames of channel 0.
double bandPower (const juce::AudioBuffer<float>& b, int from, double hz, double rate)
{
    // Frames overlap by half. Frequencies are stepped by one bin, rate / 8192: at 48000 Hz that is
    // about 5.9 Hz, so the range from 90 to 110 Hz is probed at four points.
    constexpr int frame = 8192;
    double total = 0.0;

    for (int start = from; start + frame <= b.getNumSamples(); start += frame / 2)
    {
        for (double f = hz * 0.9; f <= hz * 1.1; f += rate / frame)
        {
            std::complex<double> sum;
            const double w = juce::MathConstants<double>::twoPi * f / rate;

            for (int i = 0; i < frame; ++i)
            {
                const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / frame);
                sum += std::polar (hann * b.getSample (0, start + i), -w * i);
            }

            total += std::norm (sum);
        }
    }

    // A sum over frames and frequencies with no scaling, so it has meaning only as a ratio between
    // buffers of the same length, taken with the same start, frequency and rate. Audio shorter
    // than one frame gives zero.
    return total;
}

//==============================================================================
TEST (MBandCompressorProcessor, IdentityParametersAndSharedMix)
{
    FactoryEffect e (mbandCode);
    ASSERT_NE (e.get(), nullptr);
    auto& m = mband (e);

    EXPECT_EQ (m.getName(), "Multiband Compressor");
    EXPECT_EQ (m.typeCode, 3);
    ASSERT_EQ (m.getParameterCount(), MBand::numParameters);

    // The expected order: three mixes at 0 to 2, then eight parameters for each band. Band k's
    // entry j has id 3 + 8k + j, so "Hi Ratio" is 3 + 16 + 1 = 20, and there are 27 in all.
    juce::StringArray shown { "Lo Mix", "Mid Mix", "Hi Mix" };

    for (const auto* band : { "Lo", "Mid", "Hi" })
        for (const auto* name : { "Threshold", "Ratio", "Attack", "Release", "Lookahead", "Window", "Gain", "Knee" })
            shown.add (juce::String (band) + " " + name);

    juce::StringArray ids;

    for (int i = 0; i < shown.size(); ++i)
    {
        auto& p = *m.getParameterById (i);
        EXPECT_EQ (p.getName (100), shown[i]) << i;
        EXPECT_EQ (p.getIdentifier().toString(), shown[i].removeCharacters (" ")) << i;
        // Repeated identifiers are dropped here, so two parameters with the same key would make
        // the count below fall short.
        ids.addIfNotAlreadyThere (p.getIdentifier().toString());
    }

    EXPECT_EQ (ids.size(), MBand::numParameters) << "every proxy is saved under its own key";

    // The band positions the meters rely on: 8k + 3 threshold, 8k + 4 ratio.
    const std::array<Comp*, 3> byBand { &m.loCompressor, &m.midCompressor, &m.hiCompressor };

    for (int k = 0; k < 3; ++k)
    {
        runOnMessageThread ([&]
                            {
                                // Each band gets its own values, so a proxy wired to the wrong
                                // compressor shows up. For k = 1, ids 11 and 12 get 0.2 and 0.4,
                                // which must arrive in the middle compressor.
                                m.getParameterById (8 * k + 3)->setNormalisedValue (0.1f * (float) (k + 1), true, 0.0);
                                m.getParameterById (8 * k + 4)->setNormalisedValue (0.2f * (float) (k + 1), true, 0.0);
                            });
        EXPECT_NEAR (byBand[(size_t) k]->param (Comp::thresholdIndex).getValue(), 0.1f * (float) (k + 1), 1.0e-6f);
        EXPECT_NEAR (byBand[(size_t) k]->param (Comp::ratioIndex).getValue(), 0.2f * (float) (k + 1), 1.0e-6f);
    }

    // The three mix parameters show one shared value: setting the low one must move the other two.
    setMBandPlain (m, "Lo Mix", 30.0f);
    EXPECT_NEAR (mbandParam (m, "Mid Mix").getPlainValue(), 30.0f, 1.0e-3f);
    EXPECT_NEAR (mbandParam (m, "Hi Mix").getPlainValue(), 30.0f, 1.0e-3f);

    // Gain, unlike mix, belongs to one band, so the low band must stay at 0 dB.
    setMBandPlain (m, "Hi Gain", 6.0f);
    EXPECT_NEAR (m.hiCompressor.param (Comp::postGainIndex).getPlainValue(), 6.0f, 1.0e-3f);
    EXPECT_NEAR (m.loCompressor.param (Comp::postGainIndex).getPlainValue(), 0.0f, 1.0e-3f);
}

// The bands sum to the crossover's all-pass: flat in magnitude at every rate.
TEST (MBandCompressorProcessor, CrossoverBandsSumFlatInMagnitude)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // 131072 samples, more than a second even at 96000 Hz, leave the low crossover filters
        // time to ring out. Cutting their tail short would show as ripple in the response.
        const int n = 1 << 17;
        juce::AudioBuffer<float> impulse (2, n);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        const auto response = throughCrossover (impulse, rate);

        for (double hz = 20.0; hz <= 20000.0; hz *= 1.05)
        {
            std::complex<double> sum;
            const double w = juce::MathConstants<double>::twoPi * hz / rate;

            // A direct Fourier sum at one frequency, which allows the 5 percent steps from 20 Hz
            // upwards that FFT bins would not match. Samples of exactly zero add nothing and are
            // skipped.
            for (int i = 0; i < n; ++i)
                if (const float v = response.getSample (0, i); v != 0.0f)
                    sum += std::polar ((double) v, -w * i);

            // A flat sum has magnitude 1, which is 0 dB. Phase is left out on purpose, since an
            // all-pass changes it.
            EXPECT_NEAR (20.0 * std::log10 (std::abs (sum)), 0.0, 0.05) << hz << " Hz at " << rate;
        }
    }
}

// Below every threshold the compressors pass their bands untouched, so the
// effect is the crossover's all-pass: flat.
TEST (MBandCompressorProcessor, QuietPinkNoiseComesOutAsTheCrossoversAllPass)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        FactoryEffect e (mbandCode, rate);
        const int length = (int) (rate * 1.5);
        const auto in = pinkNoise (length, -40.0f, 3);
        // The uneven block sizes show that filter state carries over from one block to the next
        // without a seam.
        const auto out = runInBlocks (*e, in, { 512, 77 });
        const auto expected = throughCrossover (in, rate);

        EXPECT_EQ (e->getLatencySamples(), 0);
        // Compared from one second in, which leaves the last half second and keeps the start of
        // the signal out of the result.
        EXPECT_LT (largestDifference (out, expected, (int) rate), 1.0e-5f) << rate;
    }
}

// Only the low band is given a low threshold, and power is then compared at 100 Hz, inside that
// band, and at 5000 Hz, far above it.
TEST (MBandCompressorProcessor, LowBandCompressionLowersTheLowsAndLeavesTheHighs)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        FactoryEffect e (mbandCode, rate);
        auto& m = mband (e);
        setMBandPlain (m, "Lo Threshold", -48.0f);
        setMBandPlain (m, "Lo Ratio", 1.0f);

        const int length = (int) (rate * 3.0);
        const auto in = pinkNoise (length, -20.0f, 8);
        const auto out = runInBlocks (*e, in, { 512 });
        const int from = (int) rate;

        // Dividing by the input's power cancels the noise's own spectrum and bandPower's missing
        // scale. These are powers, hence the factor 10: -10 dB means a tenth of the power is left.
        const double low = 10.0 * std::log10 (bandPower (out, from, 100.0, rate) / bandPower (in, from, 100.0, rate));
        const double high = 10.0 * std::log10 (bandPower (out, from, 5000.0, rate) / bandPower (in, from, 5000.0, rate));

        EXPECT_LE (low, -10.0) << rate;
        EXPECT_NEAR (high, 0.0, 0.5) << rate;
    }
}

// Lookahead in one band delays the whole output, since the other bands must wait for it or the sum
// would no longer be flat. 10 ms at 48000 Hz is 480 samples.
TEST (MBandCompressorProcessor, LookaheadIsReportedAndTheOtherBandsAreAlignedToIt)
{
    const double rate = 48000.0;
    const int length = (int) (rate * 1.5);
    const auto in = pinkNoise (length, -40.0f, 4);

    FactoryEffect plain (mbandCode, rate), ahead (mbandCode, rate);
    setMBandPlain (mband (ahead), "Hi Lookahead", 10.0f);

    const auto reference = runInBlocks (*plain, in, { 512 });
    const auto out = runInBlocks (*ahead, in, { 512, 300 });

    EXPECT_TRUE (waitFor ([&] { return reportedLatency (*ahead) == 480; }));

    float worst = 0.0f;

    // Starting at sample 48000 keeps i - 480 inside the reference and skips the start of both
    // runs.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = (int) rate; i < length; ++i)
            worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i - 480)));

    EXPECT_LT (worst, 1.0e-5f);
}

TEST (MBandCompressorProcessor, MixOfZeroGivesTheDelayedAllPassWhateverTheThresholds)
{
    const double rate = 44100.0;
    FactoryEffect e (mbandCode, rate);
    auto& m = mband (e);

    for (const auto* band : { "Lo", "Mid", "Hi" })
    {
        setMBandPlain (m, juce::String (band) + " Threshold", -48.0f);
        setMBandPlain (m, juce::String (band) + " Ratio", 1.0f);
    }

    setMBandPlain (m, "Mid Lookahead", 5.0f);
    // Set through the high band's parameter alone: the mix is shared, so all three bands go dry.
    runOnMessageThread ([&] { mbandParam (m, "Hi Mix").setNormalisedValue (0.0f, true, 0.0); });

    const int length = 44100;
    const auto in = whiteNoise (length, -10.0f, 9);
    const auto out = runInBlocks (*e, in, { 512, 1000 });
    // The cast drops the fraction: 5 ms at 44100 Hz is 220.5 samples, which gives 220.
    const int latency = (int) (5.0f * rate * 0.001);

    EXPECT_TRUE (waitFor ([&] { return reportedLatency (*e) == latency; }));
    const auto expected = throughCrossover (in, rate, latency);
    // Compared from the first sample, as there is nothing to settle at a mix of zero. The first
    // 220 samples of the expected buffer are silence, so the delay itself is checked too.
    EXPECT_LT (largestDifference (out, expected, 0), 1.0e-5f);
}

// A lookahead moved between blocks changes the latency in the next block; the
// owner and the host hear of it on the message thread, and that block neither
// calls them nor allocates.
TEST (MBandCompressorProcessor, LatencyChangedBetweenBlocksIsReportedOnTheMessageThread)
{
    const double rate = 48000.0;
    FactoryEffect e (mbandCode, rate);
    auto& m = mband (e);
    MBandLatencyListener listener;
    // The listener is declared after the effect and so is destroyed before it. It has to be
    // removed at the end of the test, or the processor would keep a pointer to a dead object.
    runOnMessageThread ([&] { m.addListener (&listener); });

    auto block = silence (512);
    juce::MidiBuffer midi;

    // A few blocks are run first, so that work done only at the start does not count as an
    // allocation in the measured blocks.
    for (int i = 0; i < 4; ++i)
        m.processBlock (block, midi);

    ASSERT_EQ (reportedLatency (m), 0);

    // Changes add up from step to step, and the latency is the longest lookahead of the bands.
    // With the high band at 10 ms, 5 ms in the low band leaves 480; with the high band back at 0,
    // the low band's 5 ms gives 240.
    const struct
    {
        const char* parameter;
        float ms;
        int samples;
    } steps[] = { { "Hi Lookahead", 10.0f, 480 }, { "Lo Lookahead", 5.0f, 480 }, { "Hi Lookahead", 0.0f, 240 }, { "Lo Lookahead", 0.0f, 0 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.parameter) + " " + juce::String (step.ms));
        setMBandPlain (m, step.parameter, step.ms);
        // Handles the messages the parameter change has posted before the measured block, so they
        // do not run during it.
        drainMessageQueue();

        std::size_t allocations = 0;
        {
            // The inner scope limits counting to the one processBlock call, and the count is
            // copied out before the counter is destroyed.
            ScopedAllocationCounter counter (true);
            m.processBlock (block, midi);
            allocations = counter.allocations();
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_FALSE (listener.offMessageThread.load());
        // In the second step the latency stays at 480, so the value heard before already satisfies
        // this and no new report is needed.
        EXPECT_TRUE (waitFor ([&] { return listener.lastHeard.load() == step.samples; }));
        EXPECT_EQ (reportedLatency (m), step.samples);
    }

    EXPECT_FALSE (listener.offMessageThread.load());
    runOnMessageThread ([&] { m.removeListener (&listener); });
}

TEST (MBandCompressorProcessor, EachFinalLevelFollowsItsBand)
{
    const double rate = 44100.0;

    const struct
    {
        double hz;
        int loudest; // 0 low, 1 middle, 2 high
    } cases[] = { { 80.0, 0 }, { 1000.0, 1 }, { 8000.0, 2 } };

    for (const auto& c : cases)
    {
        FactoryEffect e (mbandCode, rate);
        auto& m = mband (e);
        const double w = juce::MathConstants<double>::twoPi * c.hz / rate;
        // A sine with a peak of 0.1, about -23 dB RMS, over forty blocks of 512, so the level of
        // the last block is read long after the start.
        const auto in = makeBuffer (2, 512 * 40, [=] (int, int i) { return 0.1f * (float) std::sin (w * i); });
        const auto out = runInBlocks (*e, in, { 512 });

        const std::array<float, 3> levels { m.loCompressor.finalLevel.load(), m.midCompressor.finalLevel.load(),
                                            m.hiCompressor.finalLevel.load() };

        // The tone lies in one band: its meter reads the last block's output, the others next to nothing.
        EXPECT_NEAR (levels[(size_t) c.loudest], out.getRMSLevel (0, out.getNumSamples() - 512, 512), 0.05f * levels[(size_t) c.loudest]) << c.hz;

        // The filters overlap a little, so the other bands are held to less than a fifth of the
        // loudest level and not to silence.
        for (int k = 0; k < 3; ++k)
            if (k != c.loudest)
                EXPECT_LT (levels[(size_t) k], 0.2f * levels[(size_t) c.loudest]) << c.hz << " band " << k;
    }
}

TEST (MBandCompressorProcessor, BandThresholdsComeBackApartThroughTheStateAndASlot)
{
    FactoryEffect e (mbandCode), other (mbandCode);
    auto& m = mband (e);
    setMBandPlain (m, "Lo Threshold", -10.0f);
    setMBandPlain (m, "Mid Threshold", -20.0f);
    setMBandPlain (m, "Hi Threshold", -30.0f);

    // Three different values, so bands swapped or merged while being restored would be noticed.
    auto expectBands = [] (MBand& d)
    {
        EXPECT_NEAR (d.loCompressor.param (Comp::thresholdIndex).getPlainValue(), -10.0f, 1.0e-3f);
        EXPECT_NEAR (d.midCompressor.param (Comp::thresholdIndex).getPlainValue(), -20.0f, 1.0e-3f);
        EXPECT_NEAR (d.hiCompressor.param (Comp::thresholdIndex).getPlainValue(), -30.0f, 1.0e-3f);
    };

    restoreEffectState (mband (other), saveEffectState (m));
    expectBands (mband (other));

    // Outside the known-effects list: a slot reaches it through an entry of its code.
    juce::PluginDescription entry;

    // The description is made once, while its uniqueId is still 0, and reused after that. Each
    // call adds it to the shared list again, so it is there for whichever chain is used next.
    auto addEntry = [&]
    {
        runOnMessageThread ([&]
                            {
                                if (entry.uniqueId == 0)
                                {
                                    MBand made;
                                    entry = made.getPluginDescription();
                                }

                                MySharedData::getInstance()->knownPluginList.addType (entry);
                            });
    };

    SlotChain saved;
    addEntry();
    saved.choose (0, entry);
    auto* original = dynamic_cast<MBand*> (saved.effectIn (0));
    ASSERT_NE (original, nullptr);
    setMBandPlain (*original, "Lo Threshold", -10.0f);
    setMBandPlain (*original, "Mid Threshold", -20.0f);
    setMBandPlain (*original, "Hi Threshold", -30.0f);

    SlotChain loaded;
    addEntry();
    loaded.load (saved.saved());
    auto* back = dynamic_cast<MBand*> (loaded.effectIn (0));
    ASSERT_NE (back, nullptr);
    // Restoring may still be going on when load returns, so the thresholds are read only after the
    // effect says it has finished.
    EXPECT_TRUE (waitFor ([&] { return ! back->isLoadingState(); }, 10000));
    expectBands (*back);
}
} // namespace
