// The variable-speed read and the grain write against plain per-sample
// references written straight from their definitions: the fast paths must not
// change what the voice sounds like.  Differences are judged in dB below full
// scale (the sources peak at 1).
#include "effects/time/BufferResampler.h"
#include "effects/time/GrainRingBuffer.h"

#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using testing_support::makeBuffer;

constexpr int sampleRate = 44100;

// Noise changes sign at random, which exercises every branch of the interpolation.
juce::AudioBuffer<float> noise (int length, int seed)
{
    juce::Random random (seed);
    return makeBuffer (2, length, [&random] (int, int) { return random.nextFloat() * 2.0f - 1.0f; });
}

// Finds the largest absolute difference over the samples of a, so b must be at least as large. A
// difference of 0.001 gives -60 dB; equal buffers get -400 instead of the logarithm of 0.
double worstDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double worst = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return worst > 0.0 ? 20.0 * std::log10 (worst) : -400.0;
}

//==============================================================================
// The variable-speed read one output sample and one channel at a time.
struct PlainReader
{
    float ratio = 1.0f;
    bool antiAlias = true;
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    // The filter memory and the sample pair, one per channel, persist between calls to read, as do
    // lastEnd and lastReadIndex: one reader serves one continuous stream.
    float state[2] = {};
    float previous[2] = {}, next[2] = {};
    float lastEnd = -1.0f;
    int lastReadIndex = 0;

    static float lerp (float a, float b, float t)
    {
        if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f))
            return t * b + (1.0f - t) * a;

        if (t == 1.0f)
            return b;

        const float x = a + t * (b - a);
        // Rounding can carry x past b when t is near 1, so x is held at b. With t below 1 a rising
        // pair takes the smaller of the two, a falling pair the larger.
        return (t > 1.0f) == (b > a) ? (b < x ? x : b) : (b > x ? x : b);
    }

    void setRatio (float r)
    {
        if (r == ratio)
            return;

        ratio = r;

        // Ratio 1: the cut-off is half the rate, where the low-pass is a pass-through.
        if (r == 1.0f)
        {
            b0 = 1.0f;
            b1 = a1 = 0.0f;
            return;
        }

        // Speeds 2 and 0.5 both give 44100 * 0.25 = 11025 Hz, where k = tan (pi / 4) = 1, so b0 =
        // b1 = 0.5 and a1 = 0. Ratio 1 cannot come this way, as the tangent has a pole at pi / 2.
        const float cutoff = (float) ((double) sampleRate * (r > 1.0f ? 0.5 / r : 0.5 * r));
        const float k = std::tan (juce::MathConstants<float>::pi * cutoff / (float) sampleRate);
        b0 = b1 = k / (k + 1.0f);
        a1 = (k - 1.0f) / (k + 1.0f);
    }

    float filter (int c, float x)
    {
        const float y = b0 * x + state[c];
        // A change of ratio does not clear this memory, so even the pass-through still adds what
        // was left, once.
        state[c] = b1 * x - a1 * y;

        if (std::abs (state[c]) <= 1.0e-8f)
            state[c] = 0.0f;

        return y;
    }

    void push (int c, float x)
    {
        previous[c] = next[c];
        next[c] = x;
    }

    // Adds n samples to dest and returns the position after the last one. Above ratio 1 the
    // low-pass runs on the source samples, before any are skipped; otherwise it runs on the
    // interpolated output. With n of zero or less the reader's state is untouched.
    float read (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest, const float* speeds, int n,
                float start)
    {
        const juce::ScopedNoDenormals noDenormals;
        const int length = source.getNumSamples();

        if (n <= 0)
            return start;

        double pos = start;
        // A block starting where the last one ended goes on from the next unread source sample, so
        // the filter does not see one twice. Any other start takes the first whole sample in the
        // reading direction: from 50.5 that is 51 forwards, 50 backwards.
        int readIndex = start == lastEnd ? lastReadIndex : (speeds[0] >= 0.0f ? (int) std::ceil (pos) : (int) std::floor (pos));

        for (int i = 0; i < n; ++i)
        {
            const float s = speeds[i];
            const bool forward = s >= 0.0f;

            // Small changes keep the old coefficients: at ratio 1 a speed of 1.004 changes
            // nothing. Because s keeps its sign here, a backward speed of 0.01 or more always gets
            // through, and setRatio drops repeated values.
            if (std::abs (ratio - s) >= 0.005f && std::abs (s) >= 0.01f)
                setRatio (std::abs (s));

            float fraction = (float) std::fmod (pos, 1.0);

            if (fraction < 0.0f)
                fraction += 1.0f;

            // Backwards the pair is swapped, so the weight is too: at 10.25, a is sample 11, b is
            // sample 10 and the fraction 0.75.
            if (! forward)
                fraction = 1.0f - fraction;

            const int below = (int) std::floor (pos);
            const int above = (int) std::ceil (pos);
            const int a = forward ? below : above;
            const int b = forward ? above : below;
            const int step = forward ? 1 : -1;
            const bool filterBefore = ratio > 1.0001f;

            if (! filterBefore)
                readIndex = b;

            int k = readIndex;

            for (int c = 0; c < 2; ++c)
            {
                if (filterBefore)
                {
                    // Source samples the output skips must still pass the filter. At speed 3.7
                    // from 10, the second output, at 13.7, reads 11 to 14 and interpolates between
                    // 13 and 14. If the index is already one step past b, nothing is read and the
                    // pair stays.
                    for (k = readIndex; k != b + step; k += step)
                    {
                        // Past either end of the source the pair keeps its last values.
                        if (k < 0 || k >= length)
                            break;

                        const float x = source.getSample (c, k);
                        push (c, antiAlias ? filter (c, x) : x);
                    }
                }
                else
                {
                    previous[c] = source.getSample (c, juce::jlimit (0, length - 1, a));
                    next[c] = source.getSample (c, juce::jlimit (0, length - 1, b));
                }

                float y = lerp (previous[c], next[c], fraction);

                // In the slower mode this comes before the filter, so a dropped value does not
                // enter its memory.
                if (y < -100.0f || y > 100.0f)
                    y = 0.0f;

                if (! filterBefore && antiAlias)
                {
                    y = filter (c, y);
                    // The next output sample reloads the pair from the source in this mode, so the
                    // pushed value counts only if ratio then rises above 1.0001.
                    push (c, y);
                }

                dest.setSample (c, i, dest.getSample (c, i) + y);
            }

            if (filterBefore)
                readIndex = k;

            pos += s;
        }

        // Kept as the same float that is returned, so the comparison with start is exact when the
        // caller passes it back.
        lastEnd = (float) pos;
        lastReadIndex = readIndex;
        return (float) pos;
    }
};

struct SpeedCase
{
    const char* name;
    float start;
    std::function<float (int)> speed; // of the output index
};

// Fills `out` (cleared first) in blocks of `blockSize`, each block starting at the previous end.
template <typename Reader>
float readInBlocks (Reader&& read, const SpeedCase& sc, int blockSize, juce::AudioBuffer<float>& out)
{
    const int total = out.getNumSamples();
    out.clear();
    // Worked out for the whole output first, so the block size cannot change which speed a sample
    // gets.
    std::vector<float> speeds ((size_t) total);

    for (int i = 0; i < total; ++i)
        speeds[(size_t) i] = sc.speed (i);

    float position = sc.start;

    for (int done = 0; done < total; done += blockSize)
    {
        const int n = std::min (blockSize, total - done);
        // Refers to out's own memory from sample done onwards, so the reader adds straight into
        // out.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, done, n);
        position = read (block, speeds.data() + done, n, position);
    }

    return position;
}
} // namespace

TEST (VariableSpeedReference, MatchesThePlainReadForwardBackwardAndAcrossBlocks)
{
    const int total = 1536;
    // Long enough for each case: the fastest, 3.7 from 10, ends near 5693.
    const auto source = noise (8192, 11);

    // The wobble stays within 0.005 of 1, so ratio remains 1. The slow stretches at 0.005 are
    // under the 0.01 limit and keep the ratio of 1.2 once it has been reached.
    const SpeedCase cases[] = {
        { "unity", 100.0f, [] (int) { return 1.0f; } },
        { "unity from a fraction", 100.25f, [] (int) { return 1.0f; } },
        { "steady 1.5", 50.5f, [] (int) { return 1.5f; } },
        { "steady 0.5", 300.3f, [] (int) { return 0.5f; } },
        { "ramp 1 to 1.5", 20.0f, [] (int i) { return 1.0f + 0.5f * (float) (i % 512) / 512.0f; } },
        { "ramp 0.5 to 2", 10.0f, [] (int i) { return 0.5f + 1.5f * (float) i / 1536.0f; } },
        { "steady 3.7", 10.0f, [] (int) { return 3.7f; } },
        { "backward unity", 7000.0f, [] (int) { return -1.0f; } },
        { "backward 1.5 from a fraction", 7000.75f, [] (int) { return -1.5f; } },
        { "backward ramp 1 to 1.5", 7500.0f, [] (int i) { return -1.0f - 0.5f * (float) i / 1536.0f; } },
        { "backward 0.7", 6000.5f, [] (int) { return -0.7f; } },
        { "turning around", 3000.0f, [] (int i) { return 1.8f * std::cos ((float) i * 0.01f); } },
        { "still", 500.5f, [] (int) { return 0.0f; } },
        { "wobble round 1", 500.0f, [] (int i) { return 1.0f + 0.004f * std::sin ((float) i * 0.3f); } },
        { "slow and still", 800.0f, [] (int i) { return (i / 64) % 2 == 0 ? 0.005f : 1.2f; } },
    };

    for (const auto& sc : cases)
    {
        for (bool antiAlias : { true, false })
        {
            // Both read in the same blocks, each block starting where the last one ended.
            for (int blockSize : { total, 512, 100, 1 })
            {
                juce::AudioBuffer<float> expected (2, total), actual (2, total);
                PlainReader plain;
                plain.antiAlias = antiAlias;
                BufferResampler r;
                r.prepare (sampleRate);
                r.antiAliasEnabled = antiAlias;

                const float endExpected = readInBlocks (
                    [&] (auto& b, auto* s, int n, float p) { return plain.read (source, b, s, n, p); }, sc, blockSize, expected);
                const float end = readInBlocks (
                    [&] (auto& b, auto* s, int n, float p) { return r.resampleWithSpeeds (source, b, s, n, p); }, sc, blockSize, actual);

                const auto label = std::string (sc.name) + (antiAlias ? " filtered" : " unfiltered") + ", blocks of "
                                   + std::to_string (blockSize);
                // End position and ratio must match exactly, since they steer the blocks that
                // follow; the audio may differ by less than a millionth of full scale.
                EXPECT_EQ (end, endExpected) << label;
                EXPECT_LT (worstDifferenceDb (actual, expected), -120.0) << label;
                EXPECT_EQ (r.ratio, plain.ratio) << label;
            }
        }
    }
}

TEST (VariableSpeedReference, AddsIntoWhatIsThereAndDropsOutOfRangeValues)
{
    // Loud material and a destination that already holds audio.
    auto source = noise (4096, 5);
    // Both spikes exceed the limit of 100, and each speed passes them: forwards from 400 the reads
    // reach at least 783, backwards from 800 they get down to 289 or lower.
    source.setSample (0, 600, 400.0f);
    source.setSample (1, 601, -400.0f);

    juce::Random random (3);
    const auto start = makeBuffer (2, 512, [&random] (int, int) { return random.nextFloat() - 0.5f; });

    for (float speed : { 1.0f, 0.75f, 1.25f, -1.0f, -1.25f })
    {
        const std::vector<float> speeds (512, speed);
        const float from = speed > 0.0f ? 400.0f : 800.0f;

        juce::AudioBuffer<float> expected (start), actual (start);
        PlainReader plain;
        plain.read (source, expected, speeds.data(), 512, from);

        BufferResampler r;
        r.prepare (sampleRate);
        r.resampleWithSpeeds (source, actual, speeds.data(), 512, from);

        EXPECT_LT (worstDifferenceDb (actual, expected), -120.0) << speed;
    }
}

//==============================================================================
// A grain written from its definition: one power of ten per sample.
void plainGrain (juce::AudioBuffer<float>& ring, int readPosition, int grainLength, double start,
                 const juce::AudioBuffer<float>& source, float startGain, float speed, int offset)
{
    const int length = source.getNumSamples();
    const int ringLength = ring.getNumSamples();

    if (start <= 0.0 || start >= (double) length)
        return;

    // Near the source end the fade shrinks with the grain: 19000 + 2205 passes 20000, so the whole
    // fade fits into the 1000 samples left.
    const int count = start + grainLength >= (double) length ? (int) ((double) length - start) : grainLength;
    // A gain of 1.0e-6 is -120 dB, raised to -100. The fade then stays at -100 throughout, and the
    // gain below is 0 for the whole grain.
    const float startDb = startGain > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (startGain)) : -100.0f;
    float pos = (float) start;

    for (int i = 0; i < count; ++i)
    {
        // Moved before the read, so the first sample comes from start + speed.
        pos += speed;

        // A skipped sample still uses up its ring slot and its step of the fade. From 3.5 at speed
        // -1 only 2.5 and 1.5 are read.
        if (pos <= 1.0f || pos + 1.0f >= (float) (length - 1))
            continue;

        const double db = startDb + (-100.0 - startDb) * i / count;
        const float gain = db > -100.0 ? (float) std::pow (10.0, db / 20.0) : 0.0f;
        const float t = pos - std::trunc (pos);

        for (int c = 0; c < 2; ++c)
        {
            const float value = PlainReader::lerp (source.getSample (c, (int) std::floor (pos)),
                                                   source.getSample (c, (int) std::ceil (pos)),
                                                   t);
            // Sets the slot instead of adding to it; the second modulo brings a negative index
            // back into the ring.
            ring.setSample (c, (((ringLength + i + offset + readPosition) % ringLength) + ringLength) % ringLength, gain * value);
        }
    }
}

TEST (VariableSpeedReference, GrainsMatchThePlainFadeAtEverySpeedAndAcrossTheRingEnd)
{
    const int grainLength = 2205; // 50 ms at 44.1 kHz
    const auto source = noise (20000, 17);

    struct GrainCase
    {
        double start;
        float gain, speed;
        int offset;
        int readPosition; // moved there by mixing silent blocks first
    };

    const GrainCase cases[] = {
        { 1000.0, 1.0f, 1.0f, 0, 0 },
        { 1000.5, 0.7f, 1.5f, 255, 0 },
        { 5000.25, 0.3f, 1.2207f, 0, 21000 },  // runs over the ring's end
        { 9000.0, 1.0f, -1.0f, 100, 21950 },   // backwards, offset past the end
        { 9000.75, 0.9f, -1.5f, 0, 512 },
        { 19000.0, 1.0f, 1.0f, 0, 0 },         // shortened at the source end
        { 900.0, 1.0f, -0.5f, 0, 0 },
        { 3.5, 1.0f, -1.0f, 0, 0 },            // skips reads near the start
        { 7000.0, 0.0f, 1.0f, 0, 0 },          // silent start
        { 7000.0, 1.0e-6f, 0.8f, 0, 0 },       // start below -100 dB
        { 7000.0, 1.0f, 0.0f, 3, 0 },          // one position held
    };

    for (const auto& gc : cases)
    {
        GrainRingBuffer grains;
        grains.prepare (grainLength);

        // Each mixInto moves the read position by the block's length: 21000 takes five blocks of
        // 4096 and one of 520.
        for (int moved = 0; moved < gc.readPosition;)
        {
            juce::AudioBuffer<float> silence (2, std::min (4096, gc.readPosition - moved));
            silence.clear();
            grains.mixInto (silence);
            moved += silence.getNumSamples();
        }

        ASSERT_EQ (grains.getReadPosition(), gc.readPosition);

        // As long as the whole ring, so slots the grain must not touch are compared too, against
        // zero.
        juce::AudioBuffer<float> expected (2, grains.getRing().getNumSamples());
        expected.clear();
        plainGrain (expected, gc.readPosition, grainLength, gc.start, source, gc.gain, gc.speed, gc.offset);

        grains.writeGrain (gc.start, source, gc.gain, gc.speed, gc.offset);

        // The fade itself may differ by rounding: within 0.001 dB of the sample's own level.
        const auto& ring = grains.getRing();
        int mismatches = 0;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < ring.getNumSamples(); ++i)
            {
                const auto want = expected.getSample (c, i), got = ring.getSample (c, i);

                // A relative 1.2e-4 is about 0.001 dB; the small constant leaves room where the
                // expected sample is 0.
                if (std::abs (got - want) > 1.2e-4f * std::abs (want) + 1.0e-9f)
                    ++mismatches;
            }
        }

        EXPECT_EQ (mismatches, 0) << gc.start << " at speed " << gc.speed;
    }
}
