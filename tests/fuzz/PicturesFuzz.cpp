// Pictures as a download or a pack brings them, through the decoding every picture
// view uses: whatever the bytes, no picture or one within the views' limit.
#include "browser/Pictures.h"
#include "fuzz/FuzzTarget.h"

#include <cstdlib>

namespace
{
int fuzzPicture (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    const auto picture = pictures::decode (in);

    // A picture past the limit is a finding, even where it did not crash.
    if (picture.isValid() && (picture.getWidth() > pictures::maxSide || picture.getHeight() > pictures::maxSide))
        std::abort();

    return 0;
}
} // namespace

// One target per format, each with its own seeds: the bytes are not told apart
// by the target, so a mutant may well reach another format's decoder.
KETTLERUN_FUZZ_TARGET (pictures, png) { return fuzzPicture (data, size); }
KETTLERUN_FUZZ_TARGET (pictures, jpeg) { return fuzzPicture (data, size); }
KETTLERUN_FUZZ_TARGET (pictures, gif) { return fuzzPicture (data, size); }
