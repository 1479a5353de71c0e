// The machinery of the modulated delays (flanger, chorus, vibrato): a read of
// a two-channel ring at a per-sample speed, the speeds derived in place from
// the oscillator's scaled block, and the hand-off of the oscillator's steps to
// one corrector per channel. The ring copy and add are RingBufferOps'.
//
// Threads: audio (the owning effect's process). Nothing here allocates once
// the step correction has been constructed.
#pragma once

#include "core/SamplePages.h"
#include "effects/modulation/BlepCorrector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

class SampleFifo;

// Reads n samples per channel of out from the same channel of ring, starting
// at starts[c] and moving by speeds[c][i] per sample, linearly interpolated
// towards the neighbour in the direction of travel. A position still outside
// the ring after one wrap stops the whole read: what is left keeps what the
// caller cleared. speeds and starts hold at least out's channels.
void readRingAtSpeeds (const juce::AudioBuffer<float>& ring, juce::AudioBuffer<float>& out,
                       const juce::AudioBuffer<float>& speeds, const float* starts, int n) noexcept;

namespace ModulatedDelay
{
enum class StartWrap
{
    once,               // subtract or add the ring length once
    repeated,           // into [0, N) however far out
    repeatedThenClamped // as repeated, then kept within [0, N]
};

// How the three effects compute their speeds: the arithmetic of the speed
// step and how the start is brought into the ring.
struct SpeedRule
{
    bool doublePrecision = false;
    StartWrap wrap = StartWrap::once;
};

// Turns one channel's scaled oscillator values (delay offsets in samples) into
// read speeds in place and returns the channel's start position. The read of
// sample i then lies delay(i) - L[i-1] samples behind the write, delay(i)
// moving linearly from previousDelay to delay over the block; previousLfo
// becomes the channel's last scaled value.
float computeSpeeds (float* values, int n, double& previousLfo, double previousDelay, double delay,
                     double writePosition, int ringLength, SpeedRule rule) noexcept;

// One corrector per work channel, fed with the oscillator's steps once per
// block: the generator's events are taken once and a copy goes to each
// channel, which measures the jump the step caused in its read output and
// smooths it.
class StepCorrection
{
public:
    StepCorrection();

    // bandwidth = clamp (2 fLfo / fs × factor, 0.001, 1) on both correctors.
    void setBandwidth (float lfoHz, double sampleRate, float factor) noexcept;

    // Audio thread. Corrects the first n samples of up to two channels of work.
    void process (BlepCorrector& generator, juce::AudioBuffer<float>& work, int n) noexcept;

    // Drops every pending event and each corrector's memory of the last block.
    void reset() noexcept;

    const BlepCorrector& getCorrector (int channel) const noexcept { return correctors[(size_t) channel]; }

private:
    std::array<BlepCorrector, 2> correctors;
    // Reserved at the correctors' capacity, so taking and copying never allocate.
    std::vector<BlepEvent> taken, copy;

    JUCE_DECLARE_NON_COPYABLE (StepCorrection)
};

// Stereo width of the first n samples of a two-channel buffer: the side
// (R - L) / 2 scaled by width (0 mono, 1 unchanged, 2 doubled), in double precision.
void applySpread (juce::AudioBuffer<float>& work, int n, double width) noexcept;

// Every tenth sample from `phase` on, of channel 0 into fifos[0] and of
// channel 1 (when there is one) into fifos[1]; a full FIFO drops the rest.
// Returns the phase of the next block.
int feedDisplay (SampleFifo* left, SampleFifo* right, const juce::AudioBuffer<float>& source, int n, int phase) noexcept;

// True when no sample of the first n of any channel is infinite or NaN.
bool isFinite (const juce::AudioBuffer<float>& buffer, int n) noexcept;

// A two-channel ring whose length changes without giving up its storage: a
// shorter ring keeps the samples it still holds, a longer one gets silence
// added, and only a length beyond everything reserved so far allocates.
// (AudioBuffer::setSize reallocates whenever it grows while keeping content.)
// Reserved storage is not written until the ring's length reaches it, so a
// large reserve is address space only (the kernel maps pages on first touch).
class Ring
{
public:
    static constexpr int numChannels = 2;

    explicit Ring (int length);

    // Room for this many samples per channel without allocating. Not on the audio thread.
    void reserve (int capacity);
    // Keeps the content of the first min (old, new) samples and clears the rest.
    void setLength (int length);
    void clear() noexcept;

    int getLength() const noexcept { return buffer.getNumSamples(); }
    int getCapacity() const noexcept { return capacity; }

    juce::AudioBuffer<float>& get() noexcept { return buffer; }
    const juce::AudioBuffer<float>& get() const noexcept { return buffer; }

private:
    void referToStorage (int length);

    std::array<SamplePages, numChannels> storage; // megabytes a line: given back when freed
    int capacity = 0;
    juce::AudioBuffer<float> buffer;

    JUCE_DECLARE_NON_COPYABLE (Ring)
};
} // namespace ModulatedDelay
