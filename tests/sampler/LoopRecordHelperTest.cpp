#include "sampler/LoopRecordHelper.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> constantBuffer (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}
} // namespace

TEST (LoopRecordHelperFold, FadesBothEndsAndFoldsTheTailOntoTheStart)
{
    // A bar of 3200 samples: fades of 100. Recorded from a quarter bar to five quarters.
    constexpr int bar = 3200, start = bar / 4, end = 5 * bar / 4;
    auto buffer = constantBuffer (end + 100, 1.0f);

    LoopRecordHelper::foldLoop (buffer, start, end, bar, bar);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        EXPECT_FLOAT_EQ (data[start], 0.0f);            // the fade-in starts from silence
        EXPECT_FLOAT_EQ (data[start + 50], 0.5f);
        EXPECT_FLOAT_EQ (data[start + 100], 1.0f);      // past the fade
        EXPECT_FLOAT_EQ (data[end - 100], 1.0f);        // the fade-out's first sample keeps its level
        EXPECT_NEAR (data[end - 1], 0.01f, 1e-6f);         // its last is scaled by 1/100
        EXPECT_FLOAT_EQ (data[0], 2.0f);                // sample bar - 1 added onto 0
        EXPECT_NEAR (data[start - 1], 1.0f + 0.02f, 1e-6f); // sample end - 2 (faded to 2/100) onto start - 1
    }
}

TEST (LoopRecordHelperFold, ARecordingEndingAtTheLoopLengthIsOnlyFaded)
{
    constexpr int bar = 3200;
    auto buffer = constantBuffer (bar, 1.0f);

    LoopRecordHelper::foldLoop (buffer, 0, bar, bar, bar);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.0f);    // nothing folded onto the faded start
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 0.1f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, bar / 2), 1.0f);
    EXPECT_NEAR (buffer.getSample (0, bar - 1), 0.01f, 1e-6f);
}

TEST (LoopRecordHelperFold, FadeLengthIsAThirtySecondOfTheBarRoundedDown)
{
    // 120 BPM, 4/4, 44.1 kHz: 88200 samples a bar, 2756 fade samples.
    constexpr int bar = 88200;
    auto buffer = constantBuffer (bar, 1.0f);

    LoopRecordHelper::foldLoop (buffer, 0, bar, bar, bar);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 2755), 2755.0f / 2756.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 2756), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, bar - 2757), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, bar - 2756), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, bar - 2755), 1.0f - 1.0f / 2756.0f);
}

TEST (LoopRecordHelperFold, OutOfRangePositionsStayInsideTheBuffer)
{
    auto buffer = constantBuffer (1000, 1.0f);

    // An end past the buffer and a zero length must neither read nor write outside it.
    LoopRecordHelper::foldLoop (buffer, 990, 5000, 0, 3200);
    LoopRecordHelper::foldLoop (buffer, -50, 500, 2000, 3200);
    EXPECT_TRUE (std::isfinite (buffer.getSample (0, 0)));
}
