// What the mended JPEG reader (JpegReaderPatch.cmake) counted in the last decode on
// the calling thread: the 8 x 8 blocks its entropy decoder gave back, over all the
// picture's scans, and the work counted against its budget, in nanoseconds of a
// current x86 core at worst; both 0 before any decode. For tests and benchmarks.
#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
void getLastJpegReadWork (int64& blocks, int64& work) noexcept;
}
