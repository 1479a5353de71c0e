#include "effects/host/CustomPlayHead.h"

#include <gtest/gtest.h>

TEST (CustomPlayHead, StartsAt120BpmInFourFourPlaying)
{
    CustomPlayHead head;
    const auto position = head.getPosition();
    ASSERT_TRUE (position.hasValue());

    EXPECT_EQ (position->getBpm().orFallback (0.0), 120.0);
    ASSERT_TRUE (position->getTimeSignature().hasValue());
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    EXPECT_EQ (position->getFrameRate().orFallback (juce::AudioPlayHead::FrameRate()).getEffectiveRate(), 30.0);
    EXPECT_EQ (position->getPpqPosition().orFallback (-1.0), 0.0);
    EXPECT_EQ (position->getPpqPositionOfLastBarStart().orFallback (-1.0), 0.0);
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getIsRecording());
    EXPECT_FALSE (position->getTimeInSamples().hasValue());
    EXPECT_EQ (head.getTimeSigNumerator(), 4);

    head.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    EXPECT_EQ (head.getTimeSigNumerator(), 7);
    head.position.setTimeSignature (juce::nullopt);
    EXPECT_EQ (head.getTimeSigNumerator(), 4);
}
