#include "effects/host/CustomPlayHead.h"

CustomPlayHead::CustomPlayHead()
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30));
    position.setBpm (120.0);
    position.setPpqPosition (0.0);
    position.setPpqPositionOfLastBarStart (0.0);
    position.setIsPlaying (true);
}

int CustomPlayHead::getTimeSigNumerator() const noexcept
{
    if (const auto signature = position.getTimeSignature())
        return signature->numerator;

    return 4;
}
