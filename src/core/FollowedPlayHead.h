// The host's transport as the root processor and everything inside it see it
// for one block. A host that keeps its position in ticks (some hundreds or
// thousands to the quarter note) hands each block's position cut to a tick:
// at 1920 ticks, 120 BPM and 44.1 kHz, up to 11 samples from where the block
// really starts, differently in every block. Taken as it comes, every block
// would land a few samples off the last one in the history and the analysis
// ring (a click at each block's start in the thru path, false onsets), and
// the pads' notes would move with the host's rounding. So while the host
// plays on, a block starts where the last one ended as long as the host's own
// position lies within such a rounding of it; a larger move (a locate, a
// loop, a start) is taken as the host gives it.
//
// Threads: setSource on the message thread (a host sets its play head before
// it processes); follow on the audio thread at the start of each block, before
// anything reads the block's position; getPosition on the audio thread during
// the block.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class FollowedPlayHead : public juce::AudioPlayHead
{
public:
    // The most a host's rounding moves a block's position, in quarter notes:
    // two ticks of 960 to the quarter note (one of 480), 46 samples at 120 BPM
    // and 44.1 kHz. A move of the host's that is no larger passes unseen.
    static constexpr double roundingTolerance = 1.0 / 480.0;

    // The host's play head, read once per block by follow. Null: no position.
    void setSource (juce::AudioPlayHead* host) noexcept { source.store (host); }
    juce::AudioPlayHead* getSource() const noexcept { return source.load(); }

    // Reads the host's position for a block of numSamples at sampleRate and
    // makes it the block's, moved to where the last block ended when the
    // transport plays on within the host's rounding.
    void follow (int numSamples, double sampleRate) noexcept;

    // Drops the block followed on from: the next is taken as the host gives it.
    void reset() noexcept { following = false; }

    // The block's position (the host's when it gave none: empty).
    juce::Optional<PositionInfo> getPosition() const override { return position; }

private:
    std::atomic<juce::AudioPlayHead*> source { nullptr }; // set on the message thread
    juce::Optional<PositionInfo> position;
    bool following = false;
    double endPpq = 0.0;                  // where the last block ended, in quarter notes
    juce::Optional<juce::int64> endSamples; // and by the host's sample clock
};
