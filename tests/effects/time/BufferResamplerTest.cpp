/*
 * Tests BufferResampler through its public state and through the audio it produces. Fixed-ratio
 * conversion, Lagrange conversion and reading at a speed per sample each get a known signal, and
 * the result is compared with a formula, a reference filter or a measured level. The first-order
 * anti-alias filter links most tests: the ratio sets its cut-off, and its state carries over from
 * one call to the next. A resampler is prepared with a sample rate before it is used, and prepare
 * also resets what earlier use left behind.
 */
#include "effects/time/BufferResampler.h"
#include "support/AllocationCounter.h"

#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using testing_support::makeBuffer;

// A distinct, slowly varying value per channel and index.
float testSignal (int c, int i)
{
    // One period is about 126 samples (2 pi / 0.05). The phase and offset depend on the channel,
    // so swapped channels show up, and the peak stays near 0.5.
    return 0.5f * std::sin (0.05f * (float) i + (float) c) + 0.01f * (float) c;
}

// Gain in dB of a first-order filter at a frequency, measured with a steady sine.
double gainDbAt (BufferResampler::FirstOrderFilter f, double frequency, double sampleRate)
{
    // The filter arrives by value, so measuring leaves the caller's state alone. The reset clears
    // the state but keeps the tuning under test.
    f.reset();
    const int settle = 20000, measure = 20000;
    double in = 0, out = 0;

    for (int i = 0; i < settle + measure; ++i)
    {
        const double x = std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        const double y = f.process ((float) x);

        // The first 20000 samples are left out so that the start-up transient does not count
        // towards the gain.
        if (i >= settle)
        {
            in += x * x;
            out += y * y;
        }
    }

    // in and out are sums of squares, hence 10 and not 20 times the logarithm: half the power
    // gives -3.01 dB.
    return 10.0 * std::log10 (out / in);
}

TEST (BufferResampler, PrepareWithZeroRateOnlyClearsFraction)
{
    BufferResampler r;
    r.prepare (44100);
    r.setRatio (2.0f);

    // Give every piece of state a non-trivial value.
    auto source = makeBuffer (2, 64, testSignal);
    juce::AudioBuffer<float> dest (2, 8);
    dest.clear();
    const float speeds[] = { 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f };
    // Eight steps of 2 from 3.25 end at 19.25, leaving filter state and neighbours behind. Speed 2
    // matches the ratio already set.
    r.resampleWithSpeeds (source, dest, speeds, 8, 3.25f);
    r.fraction = 0.75f;

    // These are copies, so they keep the old values whatever prepare does to the members.
    const auto before = r.antiAlias[1];
    const auto neighboursBefore = r.neighbours[0];

    r.prepare (0);

    EXPECT_EQ (r.fraction, 0.0f);
    EXPECT_EQ (r.sampleRate, 44100.0f);
    EXPECT_EQ (r.ratio, 2.0f);
    EXPECT_EQ (r.antiAlias[1].b0, before.b0);
    EXPECT_EQ (r.antiAlias[1].a1, before.a1);
    EXPECT_EQ (r.antiAlias[1].state, before.state);
    // Guards the comparison above: with a state of zero, a prepare that cleared the filter would
    // pass as well.
    EXPECT_NE (before.state, 0.0f);
    EXPECT_EQ (r.neighbours[0].previous, neighboursBefore.previous);
    EXPECT_EQ (r.neighbours[0].next, neighboursBefore.next);
}

TEST (BufferResampler, PrepareAgainResetsStateAndReturnsToRatioOne)
{
    BufferResampler r;
    r.prepare (44100);
    // Moves the tuning away from ratio 1, so that prepare has something to undo.
    r.setRatio (3.0f);
    r.antiAlias[0].state = 0.5f;
    r.neighbours[1] = { 0.25f, 0.5f };

    // The same rate again still resets everything, unlike the rate of zero in the test above.
    r.prepare (44100);

    EXPECT_EQ (r.ratio, 1.0f);
    EXPECT_EQ (r.antiAlias[0].state, 0.0f);
    EXPECT_EQ (r.neighbours[1].previous, 0.0f);
    EXPECT_EQ (r.neighbours[1].next, 0.0f);
    // Cut-off at half the rate: passes the audio band unchanged.
    EXPECT_NEAR (gainDbAt (r.antiAlias[0], 1000.0, 44100.0), 0.0, 0.01);
    // The telling frequency: a filter still tuned for ratio 3 has its cut-off at 7350 Hz and would
    // lose about 10 dB here.
    EXPECT_NEAR (gainDbAt (r.antiAlias[0], 15000.0, 44100.0), 0.0, 0.01);
}

// Back at ratio 1 after another ratio, the filter passes the signal exactly: a
// state left by the last tuning is heard once, then nothing rings on.
TEST (BufferResampler, BackAtRatioOneTheFilterPassesTheSignalExactly)
{
    BufferResampler r;
    r.prepare (44100);
    // Ratio 1 is already current after prepare, and setting the current ratio does nothing, so the
    // test has to leave it first.
    r.setRatio (0.5f);
    r.antiAlias[0].state = 0.3f;
    r.setRatio (1.0f);

    // A first-order low-pass tuned towards half the rate tends to b0 = b1 = a1 = 1. With a1 = 1 a
    // leftover state would flip sign on each sample without decay, so ratio 1 needs these exact
    // pass-through values.
    EXPECT_EQ (r.antiAlias[0].b0, 1.0f);
    EXPECT_EQ (r.antiAlias[0].b1, 0.0f);
    EXPECT_EQ (r.antiAlias[0].a1, 0.0f);

    // With silence as input the output is the stored state, 0.3, and b1 = a1 = 0 then leaves a new
    // state of zero.
    EXPECT_FLOAT_EQ (r.antiAlias[0].process (0.0f), 0.3f);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (r.antiAlias[0].process (0.0f), 0.0f) << "sample " << i;

    // The variable-speed read at speed 1 then returns the source unchanged.
    const auto source = makeBuffer (2, 64, testSignal);
    juce::AudioBuffer<float> dest (2, 32);
    dest.clear();
    std::vector<float> speeds (32, 1.0f);
    r.reset();
    // Start 10 and speed 1 give whole positions, so interpolation adds no rounding and the samples
    // can be compared exactly.
    r.resampleWithSpeeds (source, dest, speeds.data(), 32, 10.0f);

    for (int i = 0; i < 32; ++i)
        ASSERT_EQ (dest.getSample (0, i), source.getSample (0, 10 + i)) << "sample " << i;
}

TEST (BufferResampler, RatioTunesTheLowPassCutOff)
{
    BufferResampler r;
    r.prepare (44100);

    // Reading twice as fast or half as fast both put the cut-off at a quarter of the rate.
    for (float ratio : { 2.0f, 0.5f })
    {
        r.setRatio (ratio);
        // The cut-off is 22050 Hz divided by the ratio or by its inverse, whichever is larger,
        // here 11025 Hz. There tan (pi / 4) = 1, which gives b0 = b1 = 1 / 2 and a1 = 0.
        EXPECT_NEAR (r.antiAlias[0].b0, 0.5f, 1e-6f) << ratio;
        EXPECT_NEAR (r.antiAlias[0].b1, 0.5f, 1e-6f) << ratio;
        EXPECT_NEAR (r.antiAlias[0].a1, 0.0f, 1e-6f) << ratio;
        // Both channels have their own filter and must get the same tuning.
        EXPECT_EQ (r.antiAlias[1].b0, r.antiAlias[0].b0);
    }

    struct Case
    {
        float ratio;
        double cutoff;
    };

    // Ratios above 1 divide 22050 Hz and those below 1 multiply it: 22050 / 1.5 = 14700 and 22050
    // * 0.8 = 17640.
    for (auto c : { Case { 4.0f, 5512.5 }, Case { 0.25f, 5512.5 }, Case { 1.5f, 14700.0 }, Case { 0.8f, 17640.0 } })
    {
        r.setRatio (c.ratio);
        EXPECT_NEAR (gainDbAt (r.antiAlias[0], c.cutoff, 44100.0), -3.01, 0.05) << c.ratio;
        // A tenth of the cut-off loses a few hundredths of a dB at most, so the pair of bounds
        // tells a gentle first-order slope from no filter at all.
        EXPECT_LT (gainDbAt (r.antiAlias[0], c.cutoff * 0.1, 44100.0), 0.0) << c.ratio;
        EXPECT_GT (gainDbAt (r.antiAlias[0], c.cutoff * 0.1, 44100.0), -0.1) << c.ratio;
    }

    // Setting the current ratio again touches nothing, retuning keeps the states.
    r.antiAlias[0].state = 0.125f;
    const float b0 = r.antiAlias[0].b0;
    // 0.8 is the ratio the loop ended on, so this call has to return without retuning.
    r.setRatio (0.8f);
    EXPECT_EQ (r.antiAlias[0].b0, b0);
    r.setRatio (3.0f);
    // Variable-speed reading retunes in the middle of a signal; clearing the state there would put
    // a jump into the output.
    EXPECT_EQ (r.antiAlias[0].state, 0.125f);
}

TEST (BufferResampler, DownsamplingFiltersTheSourceThenPicksEverySecondSample)
{
    BufferResampler r;
    r.prepare (44100);

    // Not const, because the filter runs on the source in place; original keeps the values from
    // before.
    auto source = makeBuffer (2, 101, testSignal);
    const auto original = makeBuffer (2, 101, testSignal);
    juce::AudioBuffer<float> dest (2, 50);
    dest.clear();

    r.resampleBuffer (source, dest);

    // The ratio is (source length - 1) / destination length, here 100 / 50. The last read, at 49 *
    // 2 = 98, stays inside the source.
    EXPECT_EQ (r.ratio, 2.0f);

    for (int c = 0; c < 2; ++c)
    {
        // b0 = b1 = 0.5, a1 = 0: y[i] = (x[i] + x[i-1]) / 2.
        for (int i = 0; i < 101; ++i)
        {
            // The sample before the first counts as zero, since prepare has cleared the filter
            // state.
            const float expected = 0.5f * (original.getSample (c, i) + (i > 0 ? original.getSample (c, i - 1) : 0.0f));
            ASSERT_NEAR (source.getSample (c, i), expected, 1e-6f) << c << " " << i;
        }

        for (int j = 0; j < 50; ++j)
            ASSERT_EQ (dest.getSample (c, j), source.getSample (c, 2 * j)) << c << " " << j;
    }
}

TEST (BufferResampler, UpsamplingInterpolatesThenFiltersTheResult)
{
    BufferResampler r;
    r.prepare (44100);

    auto source = makeBuffer (2, 50, testSignal);
    const auto original = makeBuffer (2, 50, testSignal);
    juce::AudioBuffer<float> dest (2, 100);
    dest.clear();

    r.resampleBuffer (source, dest);

    // (50 - 1) / 100 = 0.49. The last position is 99 * 0.49 = 48.51, so its upper neighbour is
    // index 49, the last one in the source.
    EXPECT_FLOAT_EQ (r.ratio, 0.49f);

    // Reference: interpolate at j * 0.49, then the tuned first-order low-pass.
    BufferResampler::FirstOrderFilter reference = r.antiAlias[0];

    for (int c = 0; c < 2; ++c)
    {
        // One reference serves both channels, so what the first left in its state must go before
        // the second starts.
        reference.reset();

        for (int j = 0; j < 100; ++j)
        {
            // Multiplied out for each sample instead of summed, so the reference gathers no
            // rounding error along the way.
            const float p = (float) j * 0.49f;
            const float x0 = original.getSample (c, (int) std::floor (p));
            // On a whole position such as 0 both indices are equal, the difference is zero and x0
            // passes through.
            const float x1 = original.getSample (c, (int) std::ceil (p));
            const float expected = reference.process (x0 + std::fmod (p, 1.0f) * (x1 - x0));
            ASSERT_NEAR (dest.getSample (c, j), expected, 1e-5f) << c << " " << j;
        }

        // The source is left as it was.
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ (source.getSample (c, i), original.getSample (c, i));
    }
}

TEST (BufferResampler, WithoutAntiAliasTheSourceStaysUnchanged)
{
    BufferResampler r;
    r.prepare (44100);
    r.antiAliasEnabled = false;

    auto source = makeBuffer (2, 101, testSignal);
    // Left uncleared because resampleBuffer replaces the contents, whereas resampleWithSpeeds adds
    // to them.
    juce::AudioBuffer<float> dest (2, 50);

    r.resampleBuffer (source, dest);

    for (int j = 0; j < 50; ++j)
    {
        EXPECT_EQ (source.getSample (0, 2 * j), testSignal (0, 2 * j));
        EXPECT_EQ (dest.getSample (1, j), testSignal (1, 2 * j));
    }
}

TEST (BufferResampler, ResampleStopsWhenItsThreadIsAskedToExit)
{
    // A juce::Thread asked to exit leaves the destination as it was.
    struct Worker : juce::Thread
    {
        Worker() : juce::Thread ("resample worker") {}

        void run() override
        {
            // The thread raises its own exit flag before any work, so the outcome does not depend
            // on timing. The resampler is not handed the thread and has to ask for the one it is
            // running on.
            signalThreadShouldExit();
            BufferResampler r;
            r.prepare (44100);
            auto source = makeBuffer (2, 1000, testSignal);
            dest.setSize (2, 400);
            dest.clear();
            // clear marks the buffer as empty, and getMagnitude answers 0 from that mark alone.
            // Dropping it makes the check below look at the samples.
            dest.setNotClear();
            r.resampleBuffer (source, dest);
        }

        juce::AudioBuffer<float> dest;
    };

    Worker w;
    w.startThread();
    // dest is read from this thread, so the worker must have finished first.
    ASSERT_TRUE (w.waitForThreadToExit (10000));
    EXPECT_EQ (w.dest.getMagnitude (0, 400), 0.0f);
}

TEST (BufferResampler, LagrangeConvertsASineToTheNewRate)
{
    // A 1 kHz sine at 44.1 kHz converted to 48 kHz stays a 1 kHz sine at 48 kHz.
    const int sourceLength = 44100 / 10;
    // Both lengths are a tenth of a second: 4410 samples at 44.1 kHz and 4800 at 48 kHz.
    const int destLength = 4800;
    auto source = makeBuffer (2, sourceLength, [] (int, int i)
                              { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 44100.0); });
    juce::AudioBuffer<float> dest (2, destLength);

    BufferResampler r;
    // This is the rate of the destination, not of the source.
    r.prepare (48000);
    r.resampleBufferLagrange (source, dest);

    // Against the ideal sine at the best-fitting delay (the interpolator's latency),
    // past its start-up and the filter's settling.
    double bestErrorDb = 0.0;

    // The latency may be a fraction of a sample, so delays up to four output samples are tried in
    // steps of a hundredth.
    for (double delay = 0.0; delay < 4.0; delay += 0.01)
    {
        double errorEnergy = 0, signalEnergy = 0;

        // Skips 200 samples at both ends, where the interpolator starts up or runs short of input.
        for (int j = 200; j < destLength - 200; ++j)
        {
            const double ideal = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (j - delay) / 48000.0);
            const double y = dest.getSample (0, j);
            errorEnergy += (y - ideal) * (y - ideal);
            signalEnergy += ideal * ideal;
        }

        bestErrorDb = juce::jmin (bestErrorDb, 10.0 * std::log10 (errorEnergy / signalEnergy));
    }

    // -50 dB is an error of about 0.3 percent of the sine's amplitude.
    EXPECT_LT (bestErrorDb, -50.0);

    // Both channels carry the same input, so any difference would mean that one channel's state
    // had affected the other.
    for (int j = 0; j < destLength; ++j)
        ASSERT_EQ (dest.getSample (1, j), dest.getSample (0, j));
}

TEST (BufferResampler, LagrangeNeverReadsPastTheSourceEnd)
{
    // The source is a view on the front of a longer block whose tail is loud: ratios
    // that round towards one more input sample must not pull any of it in.
    const int sourceLength = 44100;

    for (int destLength : { 44099, 44101, 47999, 48000, 48001, 96001 })
    {
        // The 64 loud samples are a guard zone: even a small weight on one of them would lift the
        // output far above 0.25.
        std::vector<float> memory ((size_t) sourceLength + 64, 1000.0f);
        std::fill (memory.begin(), memory.begin() + sourceLength, 0.25f);
        float* channels[] = { memory.data() };
        // This buffer only refers to memory and sees its first 44100 samples. It has one channel
        // while the destination has two.
        juce::AudioBuffer<float> source (channels, 1, sourceLength);
        juce::AudioBuffer<float> dest (2, destLength);

        BufferResampler r;
        r.prepare (48000);
        // Without the filter nothing smooths a stray sample before it is measured.
        r.antiAliasEnabled = false;
        r.resampleBufferLagrange (source, dest);

        // The limit leaves room for the interpolator to overshoot 0.25 slightly at the start.
        EXPECT_LE (dest.getMagnitude (0, destLength), 0.3f) << destLength;
        // Reads the second channel, so it also shows that a mono source fills both. Ten samples
        // from the end the constant has to be settled still.
        EXPECT_NEAR (dest.getSample (1, destLength - 10), 0.25f, 1e-5f) << destLength;
    }
}

TEST (BufferResampler, SpeedsReadTheSourceForwardAndBackward)
{
    auto source = makeBuffer (2, 64, testSignal);

    {
        BufferResampler r;
        r.prepare (44100);
        juce::AudioBuffer<float> dest (2, 4);
        dest.clear();
        // With a count of zero the null speeds are acceptable: the start position comes back and
        // nothing is added.
        EXPECT_EQ (r.resampleWithSpeeds (source, dest, nullptr, 0, 10.0f), 10.0f);
        EXPECT_EQ (dest.getMagnitude (0, 0, 4), 0.0f);
    }

    {
        // Unit speed on a fresh resampler adds the source unchanged.
        BufferResampler r;
        r.prepare (44100);
        const int n = 16;
        juce::AudioBuffer<float> dest (2, n);
        dest.clear();
        dest.setSample (0, 0, 1.0f); // the result is added, not written
        const std::vector<float> speeds (n, 1.0f);

        // The result is the position after the last step, 10 + 16 = 26, which a following call can
        // start from.
        EXPECT_EQ (r.resampleWithSpeeds (source, dest, speeds.data(), n, 10.0f), 10.0f + n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                EXPECT_EQ (dest.getSample (c, i), testSignal (c, 10 + i) + (c == 0 && i == 0 ? 1.0f : 0.0f)) << c << " " << i;
    }

    {
        BufferResampler r;
        r.prepare (44100);
        juce::AudioBuffer<float> dest (2, 4);
        dest.clear();
        const float speeds[] = { -1.0f, -1.0f, -1.0f, -1.0f };

        // The reads fall at 10.5, 9.5, 8.5 and 7.5, halfway between samples 10 - i and 11 - i. The
        // speed is applied after each read, hence the end at 6.5.
        EXPECT_EQ (r.resampleWithSpeeds (source, dest, speeds, 4, 10.5f), 6.5f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR (dest.getSample (c, i), 0.5f * (testSignal (c, 11 - i) + testSignal (c, 10 - i)), 1e-6f);
    }

    {
        // Speed 0 holds the position and never retunes.
        BufferResampler r;
        r.prepare (44100);
        juce::AudioBuffer<float> dest (2, 3);
        dest.clear();
        const float speeds[] = { 0.0f, 0.0f, 0.0f };
        EXPECT_EQ (r.resampleWithSpeeds (source, dest, speeds, 3, 20.25f), 20.25f);
        // A speed of zero gives no usable cut-off, so the tuning from before stays.
        EXPECT_EQ (r.ratio, 1.0f);
        // Position 20.25 takes three quarters of sample 20 and one quarter of sample 21.
        const float expected = testSignal (0, 20) + 0.25f * (testSignal (0, 21) - testSignal (0, 20));
        EXPECT_NEAR (dest.getSample (0, 2), expected, 1e-6f);
    }
}

TEST (BufferResampler, ValuesOutsideTheSafeRangeBecomeSilence)
{
    auto source = makeBuffer (2, 32, [] (int, int i) { return i < 16 ? 150.0f : -150.0f; });
    juce::AudioBuffer<float> dest (2, 2);
    dest.clear();

    BufferResampler r;
    r.prepare (44100);
    const float speeds[] = { 1.0f, 1.0f };
    r.resampleWithSpeeds (source, dest, speeds, 2, 4.0f);
    r.resampleWithSpeeds (source, dest, speeds, 2, 20.0f);

    EXPECT_EQ (dest.getMagnitude (0, 0, 2), 0.0f);
    EXPECT_EQ (dest.getMagnitude (1, 0, 2), 0.0f);
}

TEST (BufferResampler, SplittingASpeedRampOverCallsChangesNothing)
{
    // 0.5 to 2.0 crosses from the filter-after path to the filter-before path.
    // Speeds are multiples of 1/512 so every position is exact in single precision.
    const int n = 256;
    // The speed is 0.5 + 3 * i / 512 and passes 1 between i = 85 and i = 86.
    std::vector<float> speeds (n);

    for (int i = 0; i < n; ++i)
        speeds[(size_t) i] = 0.5f + 1.5f * (float) i / (float) n;

    // The speeds add up to 319.25, so the forward read ends at 324.25, and the backward one from
    // 900 ends at 580.75. Both stay inside 1024 samples.
    auto source = makeBuffer (2, 1024, testSignal);

    juce::AudioBuffer<float> whole (2, n);
    whole.clear();
    BufferResampler one;
    one.prepare (44100);
    const float endWhole = one.resampleWithSpeeds (source, whole, speeds.data(), n, 5.0f);

    // 1 and 37 split the ramp below speed 1, the others above it, so a carried-over state is
    // tested on both filter paths.
    for (int split : { 1, 37, 128, 200, 255 })
    {
        juce::AudioBuffer<float> first (2, split), second (2, n - split);
        first.clear();
        second.clear();

        BufferResampler two;
        two.prepare (44100);
        const float middle = two.resampleWithSpeeds (source, first, speeds.data(), split, 5.0f);
        // Continuity needs two things: the returned position, passed in here, and the filter and
        // neighbour state, kept inside the same resampler.
        const float end = two.resampleWithSpeeds (source, second, speeds.data() + split, n - split, middle);

        // Exact equality is possible because the sums of these speeds involve no rounding.
        EXPECT_EQ (end, endWhole);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (i < split ? first.getSample (c, i) : second.getSample (c, i - split),
                             whole.getSample (c, i),
                             1e-6f)
                    << "split " << split << " channel " << c << " sample " << i;
    }

    // The same holds reading backwards through the source.
    for (auto& s : speeds)
        s = -s;

    juce::AudioBuffer<float> back (2, n);
    back.clear();
    BufferResampler three;
    three.prepare (44100);
    three.resampleWithSpeeds (source, back, speeds.data(), n, 900.0f);

    juce::AudioBuffer<float> backA (2, 100), backB (2, n - 100);
    backA.clear();
    backB.clear();
    BufferResampler four;
    four.prepare (44100);
    // Sample 100 lies above the crossing at 86, so this split falls on the filter-before path.
    const float mid = four.resampleWithSpeeds (source, backA, speeds.data(), 100, 900.0f);
    four.resampleWithSpeeds (source, backB, speeds.data() + 100, n - 100, mid);

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (i < 100 ? backA.getSample (0, i) : backB.getSample (0, i - 100), back.getSample (0, i), 1e-6f) << i;
}

TEST (BufferResampler, FastReadingAttenuatesWhatWouldAlias)
{
    // A tone at 15 kHz read at speed 3 would fold to 45 kHz - 44.1 kHz = 900 Hz;
    // the filter before interpolation keeps it well down compared with a 500 Hz tone.
    const auto levelDb = [] (double frequency)
    {
        // The read covers 8192 * 3 = 24576 samples from 100 on, well within one second of source.
        const int length = 44100;
        auto source = makeBuffer (2, length, [frequency] (int, int i)
                                  { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 44100.0); });
        BufferResampler r;
        r.prepare (44100);
        const int n = 8192;
        juce::AudioBuffer<float> dest (2, n);
        dest.clear();
        const std::vector<float> speeds (n, 3.0f);
        r.resampleWithSpeeds (source, dest, speeds.data(), n, 100.0f);
        // The first 1000 output samples are left out because the filter is still settling there.
        return juce::Decibels::gainToDecibels (dest.getRMSLevel (0, 1000, n - 1000));
    };

    const float passed = levelDb (500.0);
    const float folded = levelDb (15000.0);
    // A sine of amplitude 0.5 has an RMS level of about -9 dB. 500 Hz is far below the 7350 Hz
    // cut-off and passes almost unchanged.
    EXPECT_NEAR (passed, juce::Decibels::gainToDecibels (0.5f / std::sqrt (2.0f)), 0.5f);
    // The first-order filter takes about 10.4 dB off 15 kHz at this ratio, so 9 dB leaves a small
    // margin.
    EXPECT_LT (folded, passed - 9.0f);
}

TEST (BufferResampler, ToneFiltersAreOffByDefaultAndTiltWhenOn)
{
    BufferResampler r;
    r.prepare (44100);

    auto b = makeBuffer (2, 256, testSignal);
    // Both calls must leave every sample bit for bit as it was while the filters are off.
    r.applyToneFilters (b);
    r.applyInverseToneFilters (b);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (b.getSample (1, i), testSignal (1, i));

    // Switched on: the pre-emphasis tilts +9 dB at the top and -9 dB at the bottom,
    // the inverse the other way round.
    const auto gainDb = [&r] (double frequency, bool inverse)
    {
        // The measurements share one resampler, so the state left by the previous tone has to go
        // first.
        r.reset();
        const int length = 44100;
        auto s = makeBuffer (2, length, [frequency] (int, int i)
                             { return (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 44100.0); });
        inverse ? r.applyInverseToneFilters (s) : r.applyToneFilters (s);
        // The second half alone is measured, after settling. The factor sqrt (2) turns the RMS of
        // a sine into its peak, so unchanged gain reads 0 dB.
        return juce::Decibels::gainToDecibels (s.getRMSLevel (0, length / 2, length / 2) * std::sqrt (2.0f));
    };

    // gainDb holds r by reference, so the calls below see this switch.
    r.toneFiltersEnabled = true;
    EXPECT_NEAR (gainDb (10000.0, false), 9.0f, 0.5f);
    EXPECT_NEAR (gainDb (20.0, false), -9.0f, 0.5f);
    EXPECT_NEAR (gainDb (10000.0, true), -9.0f, 0.5f);
    EXPECT_NEAR (gainDb (20.0, true), 9.0f, 0.5f);
}
TEST (BufferResampler, VariableSpeedReadingAllocatesNothing)
{
    auto source = makeBuffer (2, 20000, testSignal);
    juce::AudioBuffer<float> block (2, 512);
    std::vector<float> speeds (512);
    BufferResampler r;
    r.prepare (44100);
    float position = 100.0f;

    // Starts after the buffers have been allocated, so that the count covers the loop alone.
    testing_support::ScopedAllocationCounter counter;

    // Ramps up and down retune the filter on almost every sample.
    for (int n = 0; n < 16; ++n)
    {
        // Even blocks rise from 0.5 towards 1.5 and odd ones fall back, so each block passes speed
        // 1 halfway. Two blocks advance 1024 samples, and the sixteen end at 8292 of 20000.
        for (int i = 0; i < 512; ++i)
            speeds[(size_t) i] = (n % 2 == 0 ? 0.5f + (float) i / 512.0f : 1.5f - (float) i / 512.0f);

        block.clear();
        position = r.resampleWithSpeeds (source, block, speeds.data(), 512, position);
    }

    EXPECT_EQ (counter.allocations(), 0u);
}
} // namespace
