// The process-wide transport clock held by the shared data. The root processor
// writes it once per block on the audio thread; everything else only reads it,
// without a lock.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    // 4/4 at 120 bpm, 30 frames per second, positions 0, playing.
    CustomPlayHead();

    // A copy of the stored position; never empty. Any thread, no allocation.
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // The stored numerator, 4 when the position has no time signature.
    int getTimeSigNumerator() const noexcept;

    PositionInfo position;
    double lastPpq = 0.0; // ppq position at the start of the current block

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
