// Zero-latency stereo convolution whose cost per block stays flat however long
// the response: the first samples of the response are convolved directly, the
// rest in frequency-domain partitions that grow with their distance from the
// start. The transforms and products of a partition of N samples are done
// one slice per 64-sample tick over the N samples before their result is due,
// so no block pays for a whole long partition. The work is tied to the stream's sample positions, not to
// the calls, so the output does not depend on how the host cuts its blocks.
//
// Threads: built (and freed) off the audio thread, where everything it needs
// is sized; reset and process on the audio thread, allocation-free.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

class PartitionedConvolution
{
public:
    // Samples between two slices of the partitions' work.
    static constexpr int tickSamples = 64;

    // A response of one channel (heard on both) or two.
    explicit PartitionedConvolution (const juce::AudioBuffer<float>& response);
    ~PartitionedConvolution();

    int getResponseLength() const noexcept { return responseLength; }

    // Forgets every input heard so far. Audio thread.
    void reset() noexcept;

    // Convolves numSamples of two channels; in and out may be the same
    // buffers. Audio thread.
    void process (const float* const* in, float* const* out, int numSamples) noexcept;

private:
    struct Level;

    void runTick() noexcept;
    void runDirect (int channel, const float* in, float* out, int numSamples) noexcept;

    int responseLength = 0;

    // The head, convolved sample by sample: its taps and, per channel, the
    // last taps - 1 inputs followed by the current piece.
    std::vector<float> directTaps;
    std::vector<float> directHistory[2];
    std::vector<float> directSum;

    std::vector<std::unique_ptr<Level>> levels;

    // The input the partitions read, and the output they have computed ahead.
    std::vector<float> inputRing[2], outputRing[2];
    int inputMask = 0, outputMask = 0;

    juce::int64 position = 0; // samples since the last reset

    JUCE_DECLARE_NON_COPYABLE (PartitionedConvolution)
};
