/*
 * Maps anonymous private memory for samples and lays the channels of an AudioBuffer over it.
 * Pointer, float count and mapped length pass between objects only by swapping, so a block has one
 * owner to unmap it. Allocation builds the new block, points the buffer at it and swaps last, so
 * the old block goes only after the buffer has left it.
 */
#include "core/SamplePages.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr int maxReferredChannels = 31; // what an AudioBuffer points at without allocating

size_t pageSize() noexcept
{
    static const auto size = (size_t) ::sysconf (_SC_PAGESIZE);
    return size;
}
} // namespace

SamplePages::SamplePages (size_t floats)
{
    if (floats == 0)
        return;

    const auto page = pageSize();
    // Rounded up to whole pages: with 4096-byte pages, 1025 floats are 4100 bytes and map 8192.
    const auto bytes = (floats * sizeof (float) + page - 1) / page * page;
    void* mapped = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapped == MAP_FAILED)
        throw std::bad_alloc();

    data = static_cast<float*> (mapped);
    numFloats = floats;
    mappedBytes = bytes;
}

SamplePages::~SamplePages()
{
    release();
}

SamplePages::SamplePages (SamplePages&& other) noexcept
{
    swapWith (other);
}

SamplePages& SamplePages::operator= (SamplePages&& other) noexcept
{
    SamplePages gone (std::move (*this));
    swapWith (other);
    return *this;
}

void SamplePages::swapWith (SamplePages& other) noexcept
{
    std::swap (data, other.data);
    std::swap (numFloats, other.numFloats);
    std::swap (mappedBytes, other.mappedBytes);
}

void SamplePages::release() noexcept
{
    if (data != nullptr)
        ::munmap (data, mappedBytes);

    data = nullptr;
    numFloats = mappedBytes = 0;
}

void allocateSamplePages (juce::AudioBuffer<float>& buffer, SamplePages& pages, int channels, int samples)
{
    jassert (channels > 0 && channels <= maxReferredChannels && samples >= 0);
    // Each channel starts on a 16-byte boundary, as AudioBuffer's own do.
    const auto stride = ((size_t) samples + 3) & ~(size_t) 3;
    // Five samples give a stride of 8, so two channels take 16 floats. The minimum of one float
    // keeps the channel pointers non-null when samples is 0.
    SamplePages fresh (juce::jmax ((size_t) 1, stride * (size_t) channels));
    referToPages (buffer, fresh, channels, samples);
    pages.swapWith (fresh);
}

void referToPages (juce::AudioBuffer<float>& buffer, const SamplePages& pages, int channels, int samples) noexcept
{
    jassert (channels > 0 && channels <= maxReferredChannels);
    // Recovered from the total, so channels must be the count used at allocation.
    const auto stride = pages.size() / (size_t) channels;
    jassert ((size_t) samples <= stride);

    float* pointers[maxReferredChannels] {};

    for (int c = 0; c < channels; ++c)
        pointers[c] = pages.get() + (size_t) c * stride;

    buffer.setDataToReferTo (pointers, channels, samples);
}
