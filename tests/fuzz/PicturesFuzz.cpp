// Pictures as a download or a pack brings them, through the decoding every picture
// view uses: whatever the bytes, no picture or one within the views' limit. PNG, JPEG
// and GIF bytes also go to the framework's readers alone, which hold the frame they
// allocate to that limit themselves.
//
// In the libFuzzer binary the bytes are decoded here, by the function the decoder
// program runs, so that the fuzzer sees inside the readers and its per-input time-out
// measures their work; a fault or a slow input there is what the decoder program
// contains, and a finding all the same. In the test binary every input goes through
// the decoder program, as the picture views decode files.
#include "browser/PictureDecoder.h"
#include "browser/Pictures.h"
#include "fuzz/FuzzTarget.h"

#include <cstdlib>
#include <cstring>

namespace
{
// A picture past the limit is a finding, even where it did not crash.
void fuzzCheckWithinLimit (const juce::Image& picture)
{
    if (picture.isValid() && (picture.getWidth() > pictures::maxSide || picture.getHeight() > pictures::maxSide))
        std::abort();
}

int fuzzPicture (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream in (data, size, false);

#if KETTLERUN_FUZZ_BINARY
    bool refused = false;
    fuzzCheckWithinLimit (picture_decoder::decodeHere (in, refused));
#else
    fuzzCheckWithinLimit (pictures::decode (in));
#endif

    // The readers with no header check before them.
    juce::MemoryInputStream again (data, size, false);

    if (size >= 4 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        fuzzCheckWithinLimit (juce::PNGImageFormat().decodeImage (again));
    else if (size >= 2 && data[0] == 0xff && data[1] == 0xd8)
        fuzzCheckWithinLimit (juce::JPEGImageFormat().decodeImage (again));
    else if (size >= 3 && std::memcmp (data, "GIF", 3) == 0)
        fuzzCheckWithinLimit (juce::GIFImageFormat().decodeImage (again));

    return 0;
}
} // namespace

// One target per format, each with its own seeds: the bytes are not told apart
// by the target, so a mutant may well reach another format's decoder.
KETTLERUN_FUZZ_TARGET (pictures, png) { return fuzzPicture (data, size); }
KETTLERUN_FUZZ_TARGET (pictures, jpeg) { return fuzzPicture (data, size); }
KETTLERUN_FUZZ_TARGET (pictures, gif) { return fuzzPicture (data, size); }
