// Storage for large sample buffers (delay lines, history rings, analysis
// input) taken straight from the system's pages and given back to it when
// freed. An effect takes such buffers, megabytes each, on every load and frees
// them when it goes; from the C library's heap they would come back as free
// space the heap keeps for itself (its threshold for giving large blocks
// their own pages rises with the first one freed), so a session that loads
// projects again and again would grow in resident memory while the heap in
// use stayed flat. Pages read as zero until written, and are only mapped in
// once touched.
// Threads: allocate and free off the audio thread; the samples themselves are
// the owner's to share.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

class SamplePages
{
public:
    SamplePages() = default;
    // Zeroed room for numFloats samples; throws std::bad_alloc when the system refuses.
    explicit SamplePages (size_t numFloats);
    ~SamplePages();

    SamplePages (SamplePages&& other) noexcept;
    SamplePages& operator= (SamplePages&& other) noexcept;

    float* get() const noexcept { return data; }
    size_t size() const noexcept { return numFloats; }
    void swapWith (SamplePages& other) noexcept;

private:
    void release() noexcept;

    float* data = nullptr;
    size_t numFloats = 0, mappedBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (SamplePages)
};

// Points buffer at fresh zeroed pages of channels x samples that pages then
// holds; what pages held before is freed once buffer no longer refers to it.
// Later lengths up to the capacity are set with referToPages. Not real-time.
void allocateSamplePages (juce::AudioBuffer<float>& buffer, SamplePages& pages, int channels, int samples);

// Points buffer at the first samples of each channel of pages laid out by
// allocateSamplePages for that many channels: no allocation (up to 31 channels).
void referToPages (juce::AudioBuffer<float>& buffer, const SamplePages& pages, int channels, int samples) noexcept;
