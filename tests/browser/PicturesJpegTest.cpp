// JPEGs as cameras, editors and print shops write them: CMYK and YCCK.
#include "browser/Pictures.h"

#include "support/JpegFiles.h"

#include <gtest/gtest.h>

namespace
{
juce::Image picturesJpegDecode (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return pictures::decode (in);
}

// Eight patches, four across, each a whole number of the coder's blocks.
const juce::Colour picturesJpegPatches[] = { juce::Colour (0xffd02020), juce::Colour (0xff20a040), juce::Colour (0xff2040c0),
                                             juce::Colour (0xfff0d020), juce::Colour (0xffe0a080), juce::Colour (0xff808080),
                                             juce::Colour (0xff202020), juce::Colour (0xffffffff) };

juce::Image picturesJpegPatchwork (int width, int height)
{
    juce::Image picture (juce::Image::RGB, 4 * width, 2 * height, false);

    for (int i = 0; i < 8; ++i)
        picture.clear ({ (i % 4) * width, (i / 4) * height, width, height }, picturesJpegPatches[i]);

    return picture;
}

// Each patch's middle against its colour, within what the coding loses.
void picturesJpegExpectPatches (const juce::Image& picture, int width, int height)
{
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (4 * width, 2 * height));

    for (int i = 0; i < 8; ++i)
    {
        const auto got = picture.getPixelAt ((i % 4) * width + width / 2, (i / 4) * height + height / 2);
        const auto want = picturesJpegPatches[i];
        const auto off = juce::jmax (std::abs (got.getRed() - want.getRed()), std::abs (got.getGreen() - want.getGreen()),
                                     std::abs (got.getBlue() - want.getBlue()));
        EXPECT_LE (off, 6) << "patch " << i << ": " << got.toDisplayString (false) << " for " << want.toDisplayString (false);
    }
}
} // namespace

// A print-ready photo holds ink, not light: ImageMagick writes CMYK as YCCK with
// Adobe's marker (the file kept beside the reader's fuzz seeds), libjpeg as CMYK with
// or without it. Each reads with the colours it was made of.
TEST (PicturesJpeg, CmykAndYcckPicturesReadInTheirColours)
{
    juce::MemoryBlock convert;
    ASSERT_TRUE (juce::File (KETTLERUN_FUZZ_INPUTS).getChildFile ("corpus/jpeg/ycck-adobe-imagemagick-64x48.jpg").loadFileAsData (convert));

    {
        SCOPED_TRACE ("convert -colorspace CMYK");
        picturesJpegExpectPatches (picturesJpegDecode (convert), 16, 24);
    }

    for (const auto& [name, ink] : { std::pair ("cmyk", jpeg_files::Ink::cmyk), std::pair ("cmyk-adobe-inverted", jpeg_files::Ink::adobeCmyk),
                                     std::pair ("ycck-adobe", jpeg_files::Ink::ycck) })
    {
        SCOPED_TRACE (name);
        const auto picture = picturesJpegDecode (jpeg_files::encodeInk (picturesJpegPatchwork (32, 16), ink));
        picturesJpegExpectPatches (picture, 32, 16);
        EXPECT_EQ (picture.getFormat(), juce::Image::RGB);
    }
}
