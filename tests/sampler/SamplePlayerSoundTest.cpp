// What a pad sounds like: at its natural speed, with default settings, a pad
// started from the clip's beginning returns the clip itself.
#include "sampler/SamplePlayerFixture.h"

#include <cmath>
#include <ostream>
#include <thread>

namespace
{
// Stereo white noise, the channels independent: any filter in the read shows.
juce::AudioBuffer<float> makeNoise (int length)
{
    juce::Random random (1234);
    juce::AudioBuffer<float> noise (2, length);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            noise.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    return noise;
}

struct Case
{
    int blockSize;
    int offset;

    friend std::ostream& operator<< (std::ostream& os, const Case& c)
    {
        return os << c.blockSize << "-sample blocks, start at " << c.offset;
    }
};
} // namespace

class PadSound : public SamplePlayerTest,
                 public ::testing::WithParamInterface<Case>
{
protected:
    // Plays the clip from a start at `offset` in the first block until it has
    // all come out; the node's output from the start's sample on.
    juce::AudioBuffer<float> playFromStart (const juce::AudioBuffer<float>& clip, int n, int offset)
    {
        fillClip (clip.getNumSamples(), [&clip] (int ch, int i) { return clip.getSample (ch, i); });
        runBlock (*player, n);

        std::thread ([this, offset] { player->startNoteAt (offset, 1.0f); }).join();

        const int total = offset + clip.getNumSamples();
        juce::AudioBuffer<float> out (2, (total + n - 1) / n * n);

        for (int done = 0; done < out.getNumSamples(); done += n)
        {
            const auto block = runBlock (*player, n);

            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, done, block, ch, 0, n);
        }

        juce::AudioBuffer<float> heard (2, clip.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
            heard.copyFrom (ch, 0, out, ch, offset, clip.getNumSamples());

        return heard;
    }
};

TEST_P (PadSound, NoiseAtNaturalSpeedComesBackSampleForSample)
{
    const auto [n, offset] = GetParam();
    const auto clip = makeNoise (44100);
    const auto heard = playFromStart (clip, n, offset);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + juce::String (ch));

        // The pad's gain (velocity and node), then the difference against the
        // clip so scaled: nothing but rounding may remain.
        double cross = 0.0, squares = 0.0, heardSquares = 0.0;

        for (int i = 0; i < clip.getNumSamples(); ++i)
        {
            cross += (double) heard.getSample (ch, i) * clip.getSample (ch, i);
            squares += (double) clip.getSample (ch, i) * clip.getSample (ch, i);
            heardSquares += (double) heard.getSample (ch, i) * heard.getSample (ch, i);
        }

        const auto gain = cross / squares;
        ASSERT_GT (gain, 0.1);
        EXPECT_GT (cross / std::sqrt (squares * heardSquares), 0.99999);

        double worst = 0.0;
        int worstAt = 0;

        for (int i = 0; i < clip.getNumSamples(); ++i)
        {
            const auto error = std::abs (heard.getSample (ch, i) - gain * clip.getSample (ch, i));

            if (error > worst)
            {
                worst = error;
                worstAt = i;
            }
        }

        // Within -100 dB of the clip's peak, sample for sample.
        EXPECT_LT (worst, 0.5 * gain * 1.0e-5) << "at sample " << worstAt;
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizesAndOffsets,
                          PadSound,
                          ::testing::Values (Case { 512, 0 }, Case { 512, 300 }, Case { 64, 17 }, Case { 441, 440 }),
                          [] (const auto& info)
                          { return "block" + std::to_string (info.param.blockSize) + "_offset" + std::to_string (info.param.offset); });
