// A two-channel ring into which an effect writes short grains that fade out over
// `grainLength` samples, ahead of the ring's read position, and from which it adds
// the next block's worth into its output every block.  Lets the sound that was
// playing fade out when playback jumps instead of cutting it.
//
// Audio thread of the owning effect; allocates only in prepare.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class GrainRingBuffer
{
public:
    static constexpr int grainsPerRing = 10;

    GrainRingBuffer() = default;

    // Sizes the ring to 10 grains of `newGrainLength` samples (users pass rate / 20,
    // 50 ms) and clears it.  The read position stays where it was.
    void prepare (int newGrainLength);

    // Writes one grain read from `source` from `start` on at `speed`, fading linearly in
    // decibels from `startGain` to -100 dB, so that it is heard from sample
    // `writeOffset` of the next mixInto.  Overwrites the ring; nothing for a start at
    // or before 0 or at or past the source's end.
    void writeGrain (double start, const juce::AudioBuffer<float>& source, float startGain, float speed,
                     int writeOffset) noexcept;

    // Adds the next buffer-length ring region into the buffer, clears it and moves on.
    void mixInto (juce::AudioBuffer<float>& buffer) noexcept;

    // Clears `count` ring samples from `start`, wrapping at the ring's end.
    void clearRegion (int start, int count) noexcept;

    int getGrainLength() const noexcept { return grainLength; }
    int getReadPosition() const noexcept { return readPosition; }
    const juce::AudioBuffer<float>& getRing() const noexcept { return ring; }

private:
    juce::AudioBuffer<float> ring { 2, 0 };
    int readPosition = 0;
    int grainLength = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrainRingBuffer)
};
