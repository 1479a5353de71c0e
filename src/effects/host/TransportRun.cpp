/*
 * Compares each block's timeline position with the one predicted from the block before, to tell a
 * run's start, missed samples and plain continuation apart. The prediction and a running sample
 * count are kept between calls to next; reset clears both.
 */
#include "effects/host/TransportRun.h"

TransportRun::Block TransportRun::next (const juce::AudioPlayHead::PositionInfo& position, int numSamples,
                                        double sampleRate) noexcept
{
    Block block;
    const bool playing = position.getIsPlaying();
    const auto time = position.getTimeInSamples();

    if (playing)
    {
        const auto longestGap = (juce::int64) (longestGapSeconds * juce::jmax (1.0, sampleRate));
        const auto gap = time.hasValue() && hasNextTime ? *time - nextTime : 0;

        if (! wasPlaying || gap > longestGap)
        {
            block.started = true;
            counted = 0;
        }
        else if (gap > 0)
        {
            // A timeline that stands still or goes back (a loop, a host that
            // moves no position) continues the run as it is.
            block.skipped = gap;
            // With 512 samples counted, a block expected at 1512 that arrives at 2536 has a gap of
            // 1024, below the limit at 48 kHz: skipped is 1024 and index becomes 1536.
            counted += gap;
        }
    }

    block.index = counted;
    counted += juce::jmax (0, numSamples);
    wasPlaying = playing;
    hasNextTime = time.hasValue();
    nextTime = time.orFallback (0) + juce::jmax (0, numSamples);
    return block;
}

void TransportRun::reset() noexcept
{
    wasPlaying = false;
    hasNextTime = false;
    nextTime = 0;
    counted = 0;
}

juce::AudioPlayHead::PositionInfo TransportRun::positionFor (juce::AudioPlayHead* own, juce::AudioPlayHead& shared)
{
    if (own != nullptr)
        if (const auto position = own->getPosition())
            return *position;

    return shared.getPosition().orFallback (juce::AudioPlayHead::PositionInfo {});
}
