// JPEGs as cameras, editors and print shops write them (CMYK and YCCK, arithmetic
// coding), and arithmetic-coded data built to cost the decoder the most work for
// its bytes: the reader decodes the first and refuses the second once the work
// it counts passes its budget, whatever the bytes.
#include "browser/Pictures.h"

#include "formats/JpegReaderWork.h"
#include "support/JpegFiles.h"

#include <gtest/gtest.h>

namespace
{
juce::Image picturesJpegDecode (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return pictures::decode (in);
}

// The framework's reader alone, on this thread, and the blocks it decoded.
juce::int64 picturesJpegBlocksDecoded (const juce::MemoryBlock& bytes, juce::Image& picture)
{
    juce::MemoryInputStream in (bytes, false);
    picture = juce::JPEGImageFormat().decodeImage (in);
    juce::int64 blocks = 0, work = 0;
    juce::getLastJpegReadWork (blocks, work);
    return blocks;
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

int picturesJpegPixelsDiffering (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += pa.getPixelColour (x, y) != pb.getPixelColour (x, y) ? 1 : 0;

    return differing;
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

// Arithmetic-coded pictures as cjpeg writes them, of the largest size each coding
// allows (a progressive one keeps its coefficients whole, within the decoder's memory),
// read: the same pixels as libjpeg gives them, with the counting in between (which
// shifts the values of a progressive picture's first scans itself), and with restart
// markers.
TEST (PicturesJpeg, ArithmeticCodedPicturesAsEncodersWriteThemRead)
{
    struct Case
    {
        const char* name;
        juce::Image picture;
        jpeg_files::Coding coding;
    };

    const Case cases[] = {
        { "4-2-0-4096-square", jpeg_files::photo (pictures::maxSide, pictures::maxSide, 7, 0.0f), { true, false, true, 88, 0 } },
        { "progressive-4-2-0-4080-square", jpeg_files::photo (4080, 4080, 7, 0.0f), { true, true, true, 75, 0 } },
        { "progressive-4-4-4-restarts-640x480", jpeg_files::photo (640, 480, 3, 0.2f), { true, true, false, 95, 7 } },
        { "4-4-4-restarts-640x480", jpeg_files::photo (640, 480, 4, 0.2f), { true, false, false, 95, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = jpeg_files::encode (c.picture, c.coding);
        const auto picture = picturesJpegDecode (bytes);
        juce::int64 blocks = 0, work = 0;
        juce::getLastJpegReadWork (blocks, work);
        std::cout << c.name << ": " << bytes.getSize() << " bytes, " << work / 1000000 << " ms of work counted\n";

        EXPECT_EQ (picture.getBounds(), c.picture.getBounds());

        if (picture.isValid())
            EXPECT_EQ (picturesJpegPixelsDiffering (picture, jpeg_files::decodeWithLibjpeg (bytes)), 0);
    }
}

// Blocks whose AC coefficients are all at the maximum cost the arithmetic decoder
// about 2,000 decisions each, in 8 bytes: a grey picture of 3200 a side of them is
// 1.26 MB and took 1.5 s to read. Such pictures are refused within 60,000 of those
// blocks (120 million decisions), whatever their size or how much of them is built
// so: the decoder's decisions are counted as it goes. So are values a progressive
// picture's first scan shifts out of the 16 bits libjpeg keeps them in (which read
// as 0, decoded at full cost).
TEST (PicturesJpeg, ArithmeticCodedBlocksAtTheMaximumAreRefusedEarly)
{
    constexpr juce::int64 mostAtTheMaximum = 60000;

    struct Case
    {
        const char* name;
        jpeg_files::Blocks blocks;
        juce::int64 cheapBlocksFirst = 0; // read before any at the maximum
        int blocksEach = 1;               // read with each at the maximum
    };

    const auto side = pictures::maxSide;
    const Case cases[] = {
        // Within what a count of blocks and bytes allows, and just past it.
        { "grey-3200-square", { 3200, 3200, 1, true, false, 0, -1, 16385 } },
        { "grey-3264-square", { 3264, 3264, 1, true, false, 0, -1, 16385 } },
        { "grey-4096-square", { side, side, 1, true, false, 0, -1, 16385 } },
        { "grey-4096-square-first-100000-blocks", { side, side, 1, true, false, 0, 100000, 16385 } },
        // Each MCU holds a luma block at the maximum and two chroma blocks of 0.
        { "full-colour-2400-square", { 2400, 2400, 3, true, false, 0, -1, 16385 }, 0, 3 },
        // The DC scan is read whole first.
        { "progressive-grey-2048-square-shifted-out", { 2048, 2048, 1, true, true, 2, -1, 16384 }, 256 * 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = jpeg_files::encodeBlocks (c.blocks);
        ASSERT_GT (bytes.getSize(), 0u);

        EXPECT_TRUE (picturesJpegDecode (bytes).isNull());

        juce::Image picture;
        const auto read = picturesJpegBlocksDecoded (bytes, picture);
        std::cout << c.name << ": " << bytes.getSize() << " bytes, refused after " << read << " blocks\n";
        EXPECT_TRUE (picture.isNull());
        EXPECT_GT (read, c.cheapBlocksFirst);
        EXPECT_LE (read, c.cheapBlocksFirst + c.blocksEach * mostAtTheMaximum);
    }
}
