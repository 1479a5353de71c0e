// The pictures shared by the picture views: decoded once per version of a file,
// rescaled once per size, bounded, and never read from anything but a regular file.
#include "browser/Pictures.h"

#include "core/DecoderProcess.h"
#include "plugin/Defaults.h"
#include "support/HostileFiles.h"
#include "support/HostilePictures.h"
#include "support/SanitizerBuild.h"
#include "support/ThreadNames.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <map>

#include <png.h>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace
{
juce::MemoryBlock picturesPng (juce::Colour colour, int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, false);
    picture.clear (picture.getBounds(), colour);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);
    return png.getMemoryBlock();
}

// Written beside the file and moved over it, as downloads and saves do.
juce::File picturesWrite (const juce::File& file, juce::Colour colour, int width = 30, int height = 20)
{
    const auto png = picturesPng (colour, width, height);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (png.getData(), png.getSize());
    return file;
}

// The same file, its bytes overwritten.
void picturesOverwrite (const juce::File& file, juce::Colour colour, int width, int height)
{
    const auto png = picturesPng (colour, width, height);
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    out.setPosition (0);
    out.truncate();
    out.write (png.getData(), png.getSize());
}

int picturesDecodesSince (const pictures::Counts& before)
{
    return pictures::getCounts().decodes - before.decodes;
}

int picturesRescalesSince (const pictures::Counts& before)
{
    return pictures::getCounts().rescales - before.rescales;
}

// A function: userRoot is a global of another file, not yet made while this file's are.
juce::File picturesFolder()
{
    return userRoot.getChildFile ("picture-store");
}
} // namespace

TEST (Pictures, AFileIsDecodedOnceUntilItChangesOnDisk)
{
    const auto file = picturesWrite (picturesFolder().getChildFile ("a.png"), juce::Colours::red);
    const auto before = pictures::getCounts();

    const auto first = pictures::load (file);
    const auto second = pictures::load (file);
    ASSERT_TRUE (first.isValid());
    EXPECT_TRUE (first == second); // the same pixels, not a copy
    EXPECT_EQ (first.getPixelAt (5, 5), juce::Colours::red);
    EXPECT_EQ (picturesDecodesSince (before), 1);

    // Overwritten (to a different length), then replaced by a move: each version is
    // read once and shows at its first load.
    const auto length = file.getSize();
    picturesOverwrite (file, juce::Colours::blue, 40, 20);
    ASSERT_NE (file.getSize(), length); // told apart even within the clock's tick
    const auto rewritten = pictures::load (file);
    EXPECT_EQ (rewritten.getWidth(), 40);
    EXPECT_EQ (rewritten.getPixelAt (5, 5), juce::Colours::blue);
    EXPECT_EQ (picturesDecodesSince (before), 2);

    const auto replacement = picturesWrite (picturesFolder().getChildFile ("a-new.png"), juce::Colours::lime, 40, 20);
    ASSERT_TRUE (replacement.moveFileTo (file));
    EXPECT_EQ (pictures::load (file).getPixelAt (5, 5), juce::Colours::lime);
    EXPECT_TRUE (pictures::load (file).isValid());
    EXPECT_EQ (picturesDecodesSince (before), 3);

    // A picture handed out before stays as it was.
    EXPECT_EQ (first.getPixelAt (5, 5), juce::Colours::red);
}

TEST (Pictures, WhatIsNotARegularPictureFileGivesNone)
{
    picturesFolder().getChildFile ("folder.png").createDirectory();
    picturesFolder().getChildFile ("garbage.png").replaceWithText ("not a picture at all, just text");
    picturesFolder().getChildFile ("empty.png").create();

    const juce::StringArray names { "missing.png", "folder.png", "garbage.png", "empty.png" };

    for (const auto& name : names)
        EXPECT_TRUE (pictures::load (picturesFolder().getChildFile (name)).isNull()) << name;

    EXPECT_TRUE (pictures::load (juce::File()).isNull());

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // Opening a FIFO for reading would wait for a writer that never comes.
    const auto fifo = picturesFolder().getChildFile ("fifo.png");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (pictures::load (fifo).isNull());
#endif

    // Bytes that do not decode are not read again while they stay the same.
    const auto before = pictures::getCounts();
    pictures::load (picturesFolder().getChildFile ("garbage.png"));
    EXPECT_EQ (picturesDecodesSince (before), 0);
}

TEST (Pictures, APictureIsRescaledOncePerSize)
{
    const auto picture = pictures::load (picturesWrite (picturesFolder().getChildFile ("s.png"), juce::Colours::teal, 100, 50));
    ASSERT_TRUE (picture.isValid());
    const auto before = pictures::getCounts();

    const auto small = pictures::rescaled (picture, 20, 10);
    EXPECT_EQ (small.getWidth(), 20);
    EXPECT_EQ (small.getHeight(), 10);
    EXPECT_TRUE (pictures::rescaled (picture, 20, 10) == small);
    EXPECT_EQ (picturesRescalesSince (before), 1);

    EXPECT_EQ (pictures::rescaled (picture, 60, 30).getWidth(), 60);
    EXPECT_TRUE (pictures::rescaled (picture, 20, 10) == small);
    EXPECT_EQ (picturesRescalesSince (before), 2);

    // A picture the store did not give is rescaled each time; none and no size give none.
    const auto own = picture.createCopy();
    EXPECT_FALSE (pictures::rescaled (own, 20, 10) == pictures::rescaled (own, 20, 10));
    EXPECT_TRUE (pictures::rescaled ({}, 20, 10).isNull());
    EXPECT_TRUE (pictures::rescaled (picture, 0, 10).isNull());
    EXPECT_EQ (picturesRescalesSince (before), 4);
}

TEST (Pictures, TheStoreIsBoundedAndKeepsThePicturesInUse)
{
    // More files than the store keeps; the first is used again between the others.
    constexpr int files = 100;
    const auto kept = picturesWrite (picturesFolder().getChildFile ("bound/kept.png"), juce::Colours::red, 4, 4);
    juce::Array<juce::File> others;

    for (int i = 0; i < files; ++i)
        others.add (picturesWrite (picturesFolder().getChildFile ("bound/" + juce::String (i) + ".png"), juce::Colours::blue, 4, 4));

    pictures::load (kept);
    const auto before = pictures::getCounts();

    for (const auto& file : others)
    {
        pictures::load (file);
        pictures::load (kept);
    }

    EXPECT_EQ (picturesDecodesSince (before), files);

    // The one in use was kept; the first of the others gave way.
    pictures::load (kept);
    EXPECT_EQ (picturesDecodesSince (before), files);
    pictures::load (others.getFirst());
    EXPECT_EQ (picturesDecodesSince (before), files + 1);
}

TEST (Pictures, APathNamesAPictureByItsExtensionAfterTheLastSeparator)
{
    const std::pair<const char*, bool> cases[] = {
        { "/a/b.png", true },   { "/a/b.PNG", true },     { "/a/b.jpeg", true }, { "/a/b.JpG", true },
        { "/a/b.gif", false },  { "/a/b", false },        { "", false },         { "/a.png/b", false },
        { "C:\\a.png\\b", false }, { "C:\\a\\b.jpg", true }, { "/a/b.png.txt", false },
    };

    for (const auto& [path, picture] : cases)
        EXPECT_EQ (pictures::hasPictureExtension (path), picture) << path;
}

TEST (Pictures, FilesThatDoNotDecodeGiveNoPicture)
{
    for (const auto& [name, bytes] : hostile_pictures::malformed())
    {
        SCOPED_TRACE (name);
        const auto file = hostile_pictures::write (picturesFolder().getChildFile ("malformed").getChildFile (name).withFileExtension ("png"), bytes);

        EXPECT_TRUE (pictures::load (file).isNull());
        juce::MemoryInputStream in (bytes, false);
        EXPECT_TRUE (pictures::decode (in).isNull());
    }

    // The mended reader still reads what is whole, up to the limit on either side.
    for (const auto& [width, height] : { std::pair (3, 2), std::pair (pictures::maxSide, 2), std::pair (2, pictures::maxSide) })
    {
        const auto whole = hostile_pictures::png ((juce::uint32) width, (juce::uint32) height, -1);
        juce::MemoryInputStream in (whole, false);
        const auto picture = pictures::decode (in);
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (width, height));
    }

    const auto jpeg = hostile_pictures::encoded (juce::JPEGImageFormat(), 30, 20);
    juce::MemoryInputStream jpegIn (jpeg, false);
    EXPECT_EQ (pictures::decode (jpegIn).getBounds(), juce::Rectangle<int> (30, 20));

    // The framework writes no GIF: one white pixel, by hand.
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                '!', 0xf9, 4, 0, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';' };
    juce::MemoryInputStream gifIn (gif, sizeof (gif), false);
    EXPECT_EQ (pictures::decode (gifIn).getBounds(), juce::Rectangle<int> (1, 1));
}

TEST (Pictures, APictureLargerThanTheViewsShowIsRefusedFromItsHeader)
{
    const std::map<juce::String, juce::Rectangle<int>> declared {
        { "png-30000-square", { 30000, 30000 } },
        { "png-one-past-wide", { 4097, 1 } },
        { "png-beyond-int", { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() } },
        { "jpeg-30000-square", { 30000, 30000 } },
        { "gif-frame-65535-square", { 65535, 65535 } },
        { "gif-screen-one-past-tall", { 10, 4097 } },
    };

    const auto bombs = hostile_pictures::bombs();
    const auto before = pictures::getCounts();
    hostile_files::resetPeakResident();
    const auto residentBefore = hostile_files::statusKb ("VmRSS");

    for (const auto& [name, bytes] : bombs)
    {
        SCOPED_TRACE (name);
        juce::MemoryInputStream in (bytes, false);
        EXPECT_EQ (pictures::declaredSize (in), declared.at (name));
        const auto file = hostile_pictures::write (picturesFolder().getChildFile ("bombs").getChildFile (name).withFileExtension ("png"), bytes);
        EXPECT_TRUE (pictures::load (file).isNull());
    }

    // Turned away from the header alone: not one given to a decoder.
    const auto after = pictures::getCounts();
    EXPECT_EQ (after.decodes, before.decodes);
    EXPECT_EQ (after.refusals - before.refusals, (int) bombs.size());
    EXPECT_LT (hostile_files::statusKb ("VmHWM") - residentBefore, 50 * 1024);
}

TEST (Pictures, LoadAsyncDecodesOffTheMessageThreadAndGivesAHeldPictureAtOnce)
{
    const auto file = picturesWrite (picturesFolder().getChildFile ("async.png"), juce::Colours::olive, 30, 20);
    const auto before = pictures::getCounts();
    std::vector<juce::Image> given;

    runOnMessageThread ([&]
                        {
                            pictures::loadAsync (file, [&] (const juce::Image& picture) { given.push_back (picture); });
                            EXPECT_TRUE (given.empty());

                            // Read while the message thread is held here.
                            EXPECT_TRUE (waitFor ([&] { return picturesDecodesSince (before) == 1; }));
                            EXPECT_TRUE (given.empty());
                        });

    drainMessageQueue();

    runOnMessageThread ([&]
                        {
                            ASSERT_EQ (given.size(), 1u);
                            EXPECT_EQ (given[0].getPixelAt (3, 3), juce::Colours::olive);

                            // Held by the store now: at once, the same pixels.
                            pictures::loadAsync (file, [&] (const juce::Image& picture) { given.push_back (picture); });
                            ASSERT_EQ (given.size(), 2u);
                            EXPECT_TRUE (given[1] == given[0]);

                            // No regular file: none, at once.
                            pictures::loadAsync (picturesFolder(), [&] (const juce::Image& picture) { given.push_back (picture); });
                            ASSERT_EQ (given.size(), 3u);
                            EXPECT_TRUE (given[2].isNull());

                            // None of it was read here; a caller that decodes here is counted.
                            EXPECT_EQ (pictures::getCounts().messageThreadReads, before.messageThreadReads);
                            juce::FileInputStream in (file);
                            EXPECT_TRUE (pictures::decode (in).isValid());
                            EXPECT_EQ (pictures::getCounts().messageThreadReads, before.messageThreadReads + 1);
                        });

    EXPECT_EQ (picturesDecodesSince (before), 1);
}

namespace
{
bool picturesWithinLimit (const juce::Image& picture)
{
    return picture.isNull() || (picture.getWidth() <= pictures::maxSide && picture.getHeight() <= pictures::maxSide);
}

struct PicturesRead
{
    juce::Image picture;
    pictures::DecodeReport report;
};

// Reads bytes through pictures::decode, or through the store from a file holding them
// (not read before), on this thread: the picture, and the decode's report of what it
// cost the decoder program.
PicturesRead picturesReadWithCost (const juce::MemoryBlock& bytes, const juce::File& file, bool throughStore)
{
    PicturesRead read;
    pictures::watchDecodes ([&read] (const pictures::DecodeReport& report) { read.report = report; });

    juce::MemoryInputStream in (bytes, false);
    read.picture = throughStore ? pictures::load (file) : pictures::decode (in);
    pictures::watchDecodes ({});
    return read;
}

void picturesPrint (const juce::String& name, const PicturesRead& read)
{
    std::cout << name << ": " << juce::String (read.report.processorMs, 1) << " ms, " << read.report.peakKb / 1024 << " MB at peak, "
              << read.report.bytesRead << " bytes in " << read.report.reads << " reads, " << read.picture.getWidth() << " x "
              << read.picture.getHeight() << (read.report.endedByBound ? ", ended by its bound" : "") << "\n";
}

// Reads a table's case both ways, printing what each cost and checking that the decoder
// program answered by itself (neither a fault nor its bound of processor time ended
// it), within its memory: the picture's pixels and the reader's slack beyond what the
// program holds for the smallest picture.
std::vector<juce::Image> picturesReadWithinBounds (const juce::String& name, const juce::MemoryBlock& bytes, const juce::File& file)
{
    std::vector<juce::Image> pictures;

    for (const bool throughStore : { false, true })
    {
        SCOPED_TRACE (throughStore ? "store" : "decode");
        const auto read = picturesReadWithCost (bytes, file, throughStore);

        picturesPrint (name + (throughStore ? " (store)" : " (decode)"), read);
        EXPECT_TRUE (read.report.answered);
        EXPECT_FALSE (read.report.endedByBound);
        EXPECT_LT (read.report.peakKb, hostile_pictures::allowedPeakKb (read.picture, bytes));
        EXPECT_TRUE (picturesWithinLimit (read.picture)) << read.picture.getWidth() << " x " << read.picture.getHeight();
        pictures.push_back (read.picture);
    }

    return pictures;
}
} // namespace

// Files whose header passes the check, which only the decoder can turn away: JPEGs that
// libjpeg refuses part-way (undefined tables, an unknown marker, a scan of no component),
// a JPEG of 20,000 scans, GIFs whose decoded frame is not the one their header shows.
// Through the decoder and through the store each gives no picture or one within the
// limit, within its bounds of time and memory.
TEST (Pictures, FilesOnlyTheDecoderCanTurnAwayGiveNoPictureOrOneWithinTheLimit)
{
    for (const auto& [name, bytes] : hostile_pictures::decoderTraps())
    {
        SCOPED_TRACE (name);
        const auto file = hostile_pictures::write (picturesFolder().getChildFile ("traps").getChildFile (name).withFileExtension ("jpg"), bytes);
        picturesReadWithinBounds (name, bytes, file);
    }
}

// A PNG of under 100 bytes whose text, pCAL, sCAL or sPLT chunk declares 2 GiB or
// 300 MB, before or after the image data: libpng would make room for the whole
// declared length before reading it. Before the data, the reader refuses the chunk
// where it reads its header, as more than the file has left; after it, the reader,
// done with the last row, never reads it, and the picture is whole. Either way within
// the bounds of memory.
TEST (Pictures, APngChunkDeclaringMoreThanItsFileHoldsIsRefusedUnread)
{
    for (const auto* type : hostile_pictures::pngTextLikeChunks)
        for (const bool afterData : { false, true })
            for (const juce::uint32 declared : { 0x7fffffffu, 300000000u })
            {
                const auto name = juce::String ("png-") + type + "-declaring-" + juce::String (declared) + (afterData ? "-after-the-data" : "-before-the-data");
                SCOPED_TRACE (name);
                const auto bytes = hostile_pictures::pngChunkDeclaring (type, declared, afterData);
                const auto file = hostile_pictures::write (picturesFolder().getChildFile ("declaring").getChildFile (name).withFileExtension ("png"), bytes);

                for (const auto& picture : picturesReadWithinBounds (name, bytes, file))
                    EXPECT_EQ (picture.getBounds(), afterData ? juce::Rectangle<int> (16, 16) : juce::Rectangle<int>());
            }
}

// The chunks the reader has no use for are skipped, not read into memory: a PNG honest
// about a text chunk of 16 MB gives its picture, at no memory to speak of.
TEST (Pictures, APngsLargeTextChunkIsSkippedUnread)
{
    for (const auto* type : { "tEXt", "zTXt", "iTXt" })
    {
        SCOPED_TRACE (type);
        const auto bytes = hostile_pictures::pngWithLargeChunk (type, 16 * 1024 * 1024);
        const auto read = picturesReadWithCost (bytes, {}, false);
        picturesPrint (juce::String (type) + " of 16 MB", read);
        EXPECT_EQ (read.picture.getBounds(), juce::Rectangle<int> (16, 16));
        EXPECT_LT (read.report.peakKb - hostile_pictures::decoderBaselineKb(), 4 * 1024);
    }
}

// Those chunks are skipped by their position in the file, not read through: a PNG
// holding a private chunk of 1 GiB, or four of 2 GiB (sparse files), gives its picture
// with a buffer of its file read for each chunk, whatever their length. So does a grey
// picture's palette or transparency longer than any valid one, which libpng ignores
// there only once it has read it through. (Read through, each took the decoder program
// to its bound of processor time on this machine.)
TEST (Pictures, APngsHugeAncillaryChunksAreSkippedByPosition)
{
    constexpr juce::int64 bufferBytes = 64 * 1024;
    const std::tuple<const char*, juce::uint32, int, const char*> cases[] = {
        { "png-with-a-chunk-of-1-gib", 1u << 30, 1, "prVt" },
        { "png-with-four-chunks-of-2-gib", 0x7fffffffu, 4, "prVt" },
        { "png-with-a-transparency-of-1-gib", 1u << 30, 1, "tRNS" },
        { "png-with-a-palette-of-1-gib", 1u << 30, 1, "PLTE" },
    };

    for (const auto& [name, chunkBytes, chunks, kind] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = hostile_pictures::writePngWithHugeChunks (picturesFolder().getChildFile ("huge-chunks").getChildFile (name).withFileExtension ("png"),
                                                                    chunkBytes, chunks, kind);
        ASSERT_EQ (file.getSize(), (juce::int64) chunkBytes * chunks + 12 * chunks + 8 + 25 + 12 + hostile_pictures::pngRows (16, 16).getSize() + 12);

        PicturesRead read;
        pictures::watchDecodes ([&read] (const pictures::DecodeReport& report) { read.report = report; });
        read.picture = pictures::load (file);
        pictures::watchDecodes ({});
        picturesPrint (name, read);

        EXPECT_EQ (read.picture.getBounds(), juce::Rectangle<int> (16, 16));
        EXPECT_TRUE (read.report.answered);
        EXPECT_FALSE (read.report.endedByBound);
        // The decoder's buffer is filled where the file resumes after each chunk passed.
        EXPECT_LE (read.report.bytesRead, (chunks + 1) * bufferBytes);
        EXPECT_LE (read.report.reads, chunks + 4);
        file.deleteFile();
    }
}

// A PNG's work goes with the image data libpng inflates, unfilters and converts: it is
// held to what the largest 8-bit picture with alpha holds, so a 16-bit picture of 4096
// a side (a second of work from a file of 400 KB) is refused from its header, before
// its picture is made, while one of 2896 a side reads. Read into the picture itself,
// the largest picture with alpha takes its own pixels' memory, not twice that. (What
// these take on the processor is measured in bench/browser/PicturesBench.cpp.)
TEST (Pictures, APngsImageDataIsHeldToWhatTheLargestPictureHolds)
{
    const auto side = (juce::uint32) pictures::maxSide;
    const auto large = hostile_pictures::pngRgbaOfZeros (side, side, 16);
    const auto refused = picturesReadWithCost (large, {}, false);
    picturesPrint ("png-16-bit-4096-square", refused);
    EXPECT_TRUE (refused.picture.isNull());
    EXPECT_TRUE (refused.report.answered);
    EXPECT_LT (refused.report.peakKb - hostile_pictures::decoderBaselineKb(), 8 * 1024);

    const std::tuple<const char*, juce::MemoryBlock, juce::uint32> read[] = {
        { "png-16-bit-2896-square", hostile_pictures::pngRgbaOfZeros (2896, 2896, 16), 2896 },
        { "png-8-bit-4096-square", hostile_pictures::pngRgbaOfZeros (side, side, 8), side },
    };

    for (const auto& [name, bytes, size] : read)
    {
        SCOPED_TRACE (name);
        const auto file = hostile_pictures::write (picturesFolder().getChildFile ("png-data").getChildFile (name).withFileExtension ("png"), bytes);

        for (const auto& picture : picturesReadWithinBounds (name, bytes, file))
            EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> ((int) size, (int) size));
    }
}

namespace
{
struct PicturesPngLayout
{
    const char* name;
    int colourType;
    int bitDepth;
    bool transparentEntry; // a tRNS chunk: palette alphas, or a grey or RGB value
};

// A PNG written by libpng itself: `side` x `side` pixels of colourOf (x, y) (grey takes
// the red, a palette the pixel's index into the palette `palette`), interlaced or not.
juce::MemoryBlock picturesPngWritten (const PicturesPngLayout& layout, bool interlaced, int side,
                                      const std::function<juce::Colour (int, int)>& colourOf,
                                      const std::vector<juce::Colour>& palette)
{
    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (png, &out, [] (png_structp p, png_bytep data, size_t length) { static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, length); }, nullptr);
    png_set_IHDR (png, info, (png_uint_32) side, (png_uint_32) side, layout.bitDepth, layout.colourType,
                  interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);

    std::vector<png_color> entries;
    std::vector<png_byte> alphas;

    for (const auto& c : palette)
    {
        entries.push_back ({ c.getRed(), c.getGreen(), c.getBlue() });
        alphas.push_back (c.getAlpha());
    }

    if (layout.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE (png, info, entries.data(), (int) entries.size());

    png_color_16 transparent {};
    transparent.gray = (png_uint_16) (0x40 >> (8 - juce::jmin (8, layout.bitDepth)));
    transparent.red = 0x40;
    transparent.green = 0x80;
    transparent.blue = 0xc0;

    if (layout.transparentEntry)
        png_set_tRNS (png, info, layout.colourType == PNG_COLOR_TYPE_PALETTE ? alphas.data() : nullptr,
                      layout.colourType == PNG_COLOR_TYPE_PALETTE ? (int) alphas.size() : 0, &transparent);

    png_write_info (png, info);

    const int channels = layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : layout.colourType == PNG_COLOR_TYPE_RGB ? 3
                                                                       : layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    std::vector<png_byte> row ((size_t) (side * channels * 2 + 8));

    for (int pass = png_set_interlace_handling (png); --pass >= 0;)
        for (int y = 0; y < side; ++y)
        {
            std::fill (row.begin(), row.end(), 0);

            for (int x = 0; x < side; ++x)
            {
                const auto c = colourOf (x, y);
                const auto index = (int) (std::find (palette.begin(), palette.end(), c) - palette.begin());
                const int values[] = { c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha() };
                const int samples = layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : channels;

                for (int k = 0; k < samples; ++k)
                {
                    auto value = layout.colourType == PNG_COLOR_TYPE_PALETTE ? index
                                 : layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA && k == 1 ? values[3]
                                                                                           : values[k];

                    if (layout.bitDepth == 16)
                    {
                        row[(size_t) ((x * samples + k) * 2)] = (png_byte) value;
                        row[(size_t) ((x * samples + k) * 2 + 1)] = (png_byte) value;
                    }
                    else if (layout.bitDepth == 8)
                    {
                        row[(size_t) (x * samples + k)] = (png_byte) value;
                    }
                    else
                    {
                        // Packed, the first pixel in the high bits; grey keeps its top bits.
                        const auto bits = layout.bitDepth;
                        const auto packed = layout.colourType == PNG_COLOR_TYPE_PALETTE ? value : value >> (8 - bits);
                        const auto at = x * bits;
                        row[(size_t) (at / 8)] |= (png_byte) (packed << (8 - bits - at % 8));
                    }
                }
            }

            png_write_row (png, row.data());
        }

    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

// What a picture shows of a colour: its alpha premultiplied into it as stored, and
// taken out again as read.
juce::Colour picturesAsStored (juce::Colour c)
{
    juce::PixelARGB p (c.getAlpha(), c.getRed(), c.getGreen(), c.getBlue());
    p.premultiply();
    return juce::Colour (p.getUnpremultiplied());
}
} // namespace

// The reader has libpng write the rows in the picture's own pixel order into the picture
// itself. Every PNG layout reads to the colours written: grey of 1 to 16 bits, grey with
// alpha, RGB and RGBA of 8 and 16 bits, palettes of 1 to 8 bits, and transparency chunks
// for a palette, a grey and an RGB value; interlaced or not. A picture with alpha is
// ARGB, one without RGB.
TEST (Pictures, EveryPngLayoutReadsToTheColoursWritten)
{
    constexpr int side = 19; // not a multiple of a byte's pixels, nor of an interlace block
    const std::vector<juce::Colour> palette { juce::Colour (0xff000000), juce::Colour (0x80ff4020), juce::Colour (0x00ffffff), juce::Colour (0xff20c040) };
    const auto rgbaOf = [] (int x, int y) { return juce::Colour ((juce::uint8) (x * 13), (juce::uint8) (y * 11), (juce::uint8) (x * y), (juce::uint8) (255 - x * 7 - y)); };
    const auto greyOf = [] (int x, int y) { const auto v = (juce::uint8) (((x + y) % 4) * 0x40 + (x == 3 ? 0x3f : 0)); return juce::Colour (v, v, v); };

    const PicturesPngLayout layouts[] = {
        { "grey-1", PNG_COLOR_TYPE_GRAY, 1, false },      { "grey-2", PNG_COLOR_TYPE_GRAY, 2, false },
        { "grey-4", PNG_COLOR_TYPE_GRAY, 4, false },      { "grey-8", PNG_COLOR_TYPE_GRAY, 8, false },
        { "grey-16", PNG_COLOR_TYPE_GRAY, 16, false },    { "grey-8-transparent", PNG_COLOR_TYPE_GRAY, 8, true },
        { "grey-alpha-8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false }, { "grey-alpha-16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false },
        { "rgb-8", PNG_COLOR_TYPE_RGB, 8, false },        { "rgb-16", PNG_COLOR_TYPE_RGB, 16, false },
        { "rgb-8-transparent", PNG_COLOR_TYPE_RGB, 8, true },
        { "rgba-8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false }, { "rgba-16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false },
        { "palette-2", PNG_COLOR_TYPE_PALETTE, 2, false }, { "palette-8", PNG_COLOR_TYPE_PALETTE, 8, false },
        { "palette-2-transparent", PNG_COLOR_TYPE_PALETTE, 2, true }, { "palette-8-transparent", PNG_COLOR_TYPE_PALETTE, 8, true },
    };

    for (const auto& layout : layouts)
        for (const bool interlaced : { false, true })
        {
            SCOPED_TRACE (juce::String (layout.name) + (interlaced ? " interlaced" : ""));
            const auto palettised = layout.colourType == PNG_COLOR_TYPE_PALETTE;
            const auto grey = (layout.colourType & PNG_COLOR_MASK_COLOR) == 0;
            const auto withAlpha = (layout.colourType & PNG_COLOR_MASK_ALPHA) != 0;

            // What each pixel is written as, and what it should read as.
            const auto written = [&] (int x, int y)
            {
                if (palettised)
                    return palette[(size_t) ((x + 2 * y) % 4)];

                if (grey && layout.bitDepth < 8)
                {
                    // Values a depth of that many bits holds exactly, spread to 8 bits.
                    const auto levels = (1 << layout.bitDepth) - 1;
                    const auto v = (juce::uint8) (((x + y) % (levels + 1)) * 255 / levels);
                    return juce::Colour (v, v, v);
                }

                auto c = grey ? greyOf (x, y) : rgbaOf (x, y);

                if (! withAlpha)
                    c = c.withAlpha ((juce::uint8) 255);

                return grey && withAlpha ? greyOf (x, y).withAlpha (rgbaOf (x, y).getAlpha()) : c;
            };

            const auto expected = [&] (int x, int y)
            {
                auto c = written (x, y);

                if (! palettised && layout.transparentEntry)
                {
                    const auto isKey = grey ? c.getRed() == 0x40 : (c.getRed() == 0x40 && c.getGreen() == 0x80 && c.getBlue() == 0xc0);
                    c = c.withAlpha ((juce::uint8) (isKey ? 0 : 255));
                }
                else if (palettised && ! layout.transparentEntry)
                {
                    c = c.withAlpha ((juce::uint8) 255);
                }

                return c;
            };

            // The transparent key appears in the picture for the layouts that have one.
            const auto colourOf = [&] (int x, int y)
            {
                if (! palettised && layout.transparentEntry && x == 5)
                    return grey ? juce::Colour (0x40, 0x40, 0x40) : juce::Colour (0x40, 0x80, 0xc0);

                return written (x, y);
            };

            const auto expectedAt = [&] (int x, int y) { return ! palettised && layout.transparentEntry && x == 5 ? juce::Colour (0x00000000) : expected (x, y); };
            const auto bytes = picturesPngWritten (layout, interlaced, side, colourOf, palette);
            juce::MemoryInputStream in (bytes, false);
            const auto picture = pictures::decode (in);

            ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (side, side));
            const auto alpha = withAlpha || layout.transparentEntry;
            EXPECT_EQ (picture.getFormat(), alpha ? juce::Image::ARGB : juce::Image::RGB);

            int wrong = 0;

            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                {
                    const auto want = alpha ? picturesAsStored (expectedAt (x, y)) : expectedAt (x, y);
                    const auto got = picture.getPixelAt (x, y);

                    // A fully transparent pixel keeps no colour.
                    if (want.getAlpha() == 0 ? got.getAlpha() != 0 : got != want)
                        if (++wrong <= 3)
                            ADD_FAILURE() << x << ", " << y << ": " << got.toDisplayString (true) << " for " << want.toDisplayString (true);
                }

            EXPECT_EQ (wrong, 0);
        }
}

// A progressive JPEG keeps its coefficients whole until its last scan, 128 bytes a
// block of each component: libjpeg's memory is held to 48 MiB, so a picture needing
// more is refused before any scan is read, at no cost, and one within it (4:2:0 up to
// nearly 4096 a side, grey up to 4096) still reads. Each scan is a pass over every
// block, for as little as a few bytes: the reader counts its work as it goes and
// refuses a picture past its budget (the decoder traps' repeated scans, data as dense
// as Huffman codes go in a progressive picture), while pictures of the scans encoders
// write read, within the bounds of memory and work.
TEST (Pictures, AJpegIsReadWithinItsBoundsOfMemoryAndWork)
{
    using hostile_pictures::jpegRepeatedScans;
    const auto side = pictures::maxSide;

    const std::tuple<const char*, juce::MemoryBlock, juce::Rectangle<int>> cases[] = {
        { "baseline-4096-square", hostile_pictures::encoded (juce::JPEGImageFormat(), side, side), { side, side } },
        { "progressive-grey-4096-square", jpegRepeatedScans (side, 1, false, false, 2, 8), { side, side } },
        { "progressive-4-2-0-3968-square", jpegRepeatedScans (3968, 3, true, false, 2, 3), { 3968, 3968 } },
        { "progressive-arithmetic-4-2-0-2048-square", jpegRepeatedScans (2048, 3, true, true, 2, 3), { 2048, 2048 } },
        { "progressive-full-colour-4096-square", jpegRepeatedScans (side, 3, false, false, 1, 0), {} },
        { "progressive-4-2-0-4096-square", jpegRepeatedScans (side, 3, true, false, 1, 0), {} },
        { "dense-baseline-2896-square", hostile_pictures::jpegDense (2896, false), { 2896, 2896 } },
        { "dense-baseline-4096-square", hostile_pictures::jpegDense (side, false), {} },
        { "dense-progressive-2800-square", hostile_pictures::jpegDense (2800, true, 3), {} },
    };

    for (const auto& [name, bytes, size] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = hostile_pictures::write (picturesFolder().getChildFile ("jpeg-bounds").getChildFile (name).withFileExtension ("jpg"), bytes);

        for (const auto& picture : picturesReadWithinBounds (name, bytes, file))
            EXPECT_EQ (picture.getBounds(), size);
    }

    // Refused for its memory before a scan is read: neither coefficients nor a picture
    // were made.
    const auto read = picturesReadWithCost (jpegRepeatedScans (side, 3, false, false, 1, 0), {}, false);
    EXPECT_TRUE (read.picture.isNull());
    EXPECT_TRUE (read.report.answered);
    EXPECT_LT (read.report.peakKb - hostile_pictures::decoderBaselineKb(), 8 * 1024);
}

// The PNG, JPEG and GIF readers hold the frame they allocate to the limit themselves,
// with no header check before them: one pixel past it on either side gives none, and
// costs nothing; the limit itself still reads.
TEST (Pictures, TheReadersThemselvesRefuseAFrameBeyondTheLimit)
{
    const auto side = pictures::maxSide;
    const auto decodeWith = [] (juce::ImageFileFormat&& format, const juce::MemoryBlock& bytes)
    {
        juce::MemoryInputStream in (bytes, false);
        return format.decodeImage (in);
    };

    hostile_files::resetPeakResident();
    const auto residentBefore = hostile_files::statusKb ("VmRSS");

    for (const auto& [width, height] : { std::pair (side + 1, 16), std::pair (16, side + 1), std::pair (65535, 65535) })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        EXPECT_TRUE (decodeWith (juce::JPEGImageFormat(), hostile_pictures::jpegDeclaring (width, height)).isNull());
        EXPECT_TRUE (decodeWith (juce::GIFImageFormat(), hostile_pictures::gif ("GIF89a", 1, 1, width, height)).isNull());

        // Whole image data, which an unbounded reader would read.
        if (width < 65535)
            EXPECT_TRUE (decodeWith (juce::PNGImageFormat(), hostile_pictures::png ((juce::uint32) width, (juce::uint32) height, -1)).isNull());
    }

    EXPECT_LT (hostile_files::statusKb ("VmHWM") - residentBefore, hostile_pictures::readSlackKb);

    EXPECT_EQ (decodeWith (juce::JPEGImageFormat(), hostile_pictures::jpegDeclaring (side, 16)).getBounds(), juce::Rectangle<int> (side, 16));
    EXPECT_EQ (decodeWith (juce::GIFImageFormat(), hostile_pictures::gif ("GIF89a", 1, 1, 16, side)).getBounds(), juce::Rectangle<int> (16, side));
    EXPECT_EQ (decodeWith (juce::PNGImageFormat(), hostile_pictures::png ((juce::uint32) side, 16, -1)).getBounds(), juce::Rectangle<int> (side, 16));
}

// A PNG that ends before its data does: the reader stops at the file's end, rather than
// asking for the 2 GiB its image data chunk declares, and gives no picture.
TEST (Pictures, APngThatEndsBeforeItsDataIsReadNoFurther)
{
    struct CountingStream : juce::MemoryInputStream
    {
        using juce::MemoryInputStream::MemoryInputStream;

        int read (void* destBuffer, int maxBytesToRead) override
        {
            asked += maxBytesToRead;
            return juce::MemoryInputStream::read (destBuffer, maxBytesToRead);
        }

        juce::int64 asked = 0;
    };

    const auto bytes = hostile_pictures::pngDataPastTheEnd();
    CountingStream in (bytes, false);
    EXPECT_TRUE (juce::PNGImageFormat().decodeImage (in).isNull());
    EXPECT_LT (in.asked, 64 * 1024);
}

// A progressive JPEG is read up to 100 scans, many more than encoders write; a file
// with one more is refused rather than read on.
TEST (Pictures, AProgressiveJpegIsReadUpToAHundredScans)
{
    const auto read = [] (int acScans)
    {
        const auto bytes = hostile_pictures::jpegProgressive (64, acScans);
        juce::MemoryInputStream in (bytes, false);
        return pictures::decode (in);
    };

    const auto hundred = read (99); // and the DC scan
    ASSERT_EQ (hundred.getBounds(), juce::Rectangle<int> (64, 64));
    EXPECT_EQ (hundred.getPixelAt (10, 50), juce::Colour (0xff808080)); // every coefficient 0: mid grey

    EXPECT_TRUE (read (100).isNull());
}

namespace
{
// The processes this one has started and not yet reaped: the decoder programs.
int picturesChildren()
{
    int count = 0;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        juce::StringArray children;
        children.addTokens (task.getChildFile ("children").loadFileAsString(), " \n", {});
        children.removeEmptyStrings();
        count += children.size();
    }

    return count;
}

// A stand-in decoder program: a shell script that does what `body` says, with the
// file as descriptor 0 and the store's socket as descriptor 3.
juce::File picturesFakeDecoder (const juce::String& name, const juce::String& body)
{
    const auto script = picturesFolder().getChildFile ("programs").getChildFile (name);
    script.getParentDirectory().createDirectory();
    script.replaceWithText ("#!/bin/bash\n" + body + "\n", false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

struct PicturesScopedDecoderProgram
{
    explicit PicturesScopedDecoderProgram (const juce::File& program) { useDecoderProgram (program); }
    ~PicturesScopedDecoderProgram() { useDecoderProgram ({}); }
};

struct PicturesEnd
{
    double waitedMs = -1.0;  // how long the end took
    bool wasDecoding = false; // a decoder program ran when the store was told to go
    std::vector<pictures::DecodeReport> reports; // of the decodes begun
};

// Has the store's thread read files and ends the store once a decoder program runs
// (or the first decode has ended). It ends the program, so that neither the store's
// thread nor any decoder process is left; every decode begun answered or was ended by
// the store, none by its bounds or a fault.
PicturesEnd picturesEndWhileDecoding (const juce::Array<juce::File>& files)
{
    PicturesEnd end;
    std::mutex lock;
    pictures::watchDecodes ([&] (const pictures::DecodeReport& report)
                            {
                                const std::lock_guard<std::mutex> hold (lock);
                                end.reports.push_back (report);
                            });

    const auto decoded = [&]
    {
        const std::lock_guard<std::mutex> hold (lock);
        return ! end.reports.empty();
    };

    EXPECT_TRUE (runOnMessageThread ([&]
                                     {
                                         const auto before = picturesChildren();

                                         for (const auto& file : files)
                                             pictures::loadAsync (file, [] (const juce::Image&) {});

                                         EXPECT_TRUE (waitFor ([&] { return picturesChildren() > before || decoded(); }, 20000));
                                         end.wasDecoding = picturesChildren() > before;

                                         const auto start = juce::Time::getMillisecondCounterHiRes();
                                         juce::DeletedAtShutdown::deleteAll();
                                         end.waitedMs = juce::Time::getMillisecondCounterHiRes() - start;

                                         EXPECT_TRUE (testing_support::noThreadNamedOnceJoined ({ "Picture Decoder" }));
                                         EXPECT_EQ (picturesChildren(), before);
                                     }));

    pictures::watchDecodes ({});
    std::cout << "the store went " << juce::String (end.waitedMs, 1) << " ms after it was told"
              << (end.wasDecoding ? ", while its decoder ran" : ", its decoder done") << "\n";

    for (const auto& report : end.reports)
    {
        EXPECT_TRUE (report.answered || report.stopped);
        EXPECT_FALSE (report.endedByBound);
        EXPECT_EQ (report.signal, 0);
    }

    return end;
}
} // namespace

// Pictures made to work the readers far beyond what their pixels cost: a 4096 x 4096
// GIF with a clear code before every pixel (its reader reset both its tables at each),
// a PNG of a million empty chunks and a GIF of five million one-byte sub-blocks (each
// a few reads of the file, which were system calls), and a 16 x 16 PNG whose image data
// runs on to 4 GiB of zeros (its reader inflated it all after the last row). Read
// through the store from their files, each decoder program answers by itself, neither
// a fault nor its bound of processor time ending it; at a peak of memory its pixels
// account for; in a few reads of its file for each buffer's worth (the whole file,
// but for the PNG whose data runs on, of which no more than a buffer's worth is read).
// And the store's end while one is decoded ends its program rather than wait for it.
TEST (Pictures, PicturesMadeToOutworkTheReadersCostWhatTheirPixelsCost)
{
    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
        juce::Rectangle<int> size;
        juce::Colour colour; // of every pixel
        bool readWhole;      // every byte of the file is read
    };

    const auto white = juce::Colours::white, black = juce::Colours::black;
    const Case cases[] = {
        { "gif-4096-square-a-clear-before-every-pixel", [] { return hostile_pictures::gifOfClearCodes (4096); }, { 4096, 4096 }, white, true },
        { "png-of-1000000-empty-chunks", [] { return hostile_pictures::pngOfEmptyChunks (16, 1000000); }, { 16, 16 }, black, true },
        { "gif-of-5000000-one-byte-sub-blocks", [] { return hostile_pictures::gifOfOneByteBlocks (5000000); }, { 1, 1 }, white, true },
        { "png-16-square-whose-data-runs-on-to-4-gib", [] { return hostile_pictures::pngWhoseDataRunsOn ((juce::uint64) 4 << 30); }, { 16, 16 }, black, false },
    };

    // Reads from the file fill the decoder's buffer of 64 KiB; the header check reads
    // through its own buffers too.
    constexpr juce::int64 bufferBytes = 64 * 1024;
    constexpr juce::int64 maxPeakKb = 300 * 1024;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.make();
        const auto file = hostile_pictures::write (picturesFolder().getChildFile ("outworking").getChildFile (c.name), bytes);
        const auto fileSize = (juce::int64) bytes.getSize();

        const auto read = picturesReadWithCost (bytes, file, true);
        picturesPrint (juce::String (c.name) + " (" + juce::String (fileSize) + " bytes)", read);

        EXPECT_EQ (read.picture.getBounds(), c.size);

        if (read.picture.getBounds() == c.size)
            for (const auto& at : { c.size.getTopLeft(), c.size.getBottomRight() - juce::Point<int> (1, 1) })
                EXPECT_EQ (read.picture.getPixelAt (at.x, at.y), c.colour) << at.toString();
        EXPECT_TRUE (read.report.answered);
        EXPECT_FALSE (read.report.endedByBound);
        EXPECT_LT (read.report.peakKb, maxPeakKb);
        EXPECT_LT (read.report.peakKb, hostile_pictures::allowedPeakKb (read.picture, bytes));

        if (c.readWhole)
            EXPECT_GE (read.report.bytesRead, fileSize);
        else
            EXPECT_LE (read.report.bytesRead, 4 * bufferBytes);

        // Each read fills a buffer, but for the last of the file and the few reads where
        // the readers go back to where the header check started.
        EXPECT_LE (read.report.reads, read.report.bytesRead / bufferBytes + 16);

        // The store's end while its decoder program reads the file.
        std::cout << c.name << ": ";
        picturesEndWhileDecoding ({ hostile_pictures::write (picturesFolder().getChildFile ("outworking-ended").getChildFile (c.name), bytes) });
    }
}

// The process's pictures go at shutdown while the decoder program works on a file
// (here one that never ends: a busy loop) with more queued: the store ends the program
// rather than wait for it, drops the queued files, and reaps it, so that neither its
// thread nor any decoder process is left. (How long the end takes is printed: a few
// ms on this machine; its wait is for the program's exit and its own thread's, which a
// machine loaded many times over its cores may stretch to a few hundred ms.) Likewise while the real program reads the hostile JPEGs
// that take it longest (the repeated scans that took seconds before the reader's work
// was bounded, and the dense data it reads longest before it refuses it).
TEST (Pictures, TheStoresEndEndsTheDecodeUnderWayAtOnce)
{
    const auto folder = picturesFolder().getChildFile ("end");
    const juce::Array<juce::File> files { hostile_pictures::write (folder.getChildFile ("before.jpg"), hostile_pictures::slowestBeforeTheBounds()),
                                          hostile_pictures::write (folder.getChildFile ("dense-1.jpg"), hostile_pictures::slowestToRefuse()),
                                          hostile_pictures::write (folder.getChildFile ("dense-2.jpg"), hostile_pictures::slowestToRefuse()) };

    for (const bool spinning : { true, false })
    {
        SCOPED_TRACE (spinning ? "a decoder that never ends" : "the slowest hostile JPEGs");
        std::unique_ptr<PicturesScopedDecoderProgram> program;

        if (spinning)
            program = std::make_unique<PicturesScopedDecoderProgram> (picturesFakeDecoder ("spin", "while :; do :; done"));

        const auto end = picturesEndWhileDecoding (files);

        // The program that never ends was ended by the store, not waited for; the files
        // queued after it were dropped.
        if (spinning)
        {
            EXPECT_TRUE (end.wasDecoding);
            ASSERT_EQ (end.reports.size(), 1u);
            EXPECT_TRUE (end.reports[0].started);
            EXPECT_TRUE (end.reports[0].stopped);
            EXPECT_FALSE (end.reports[0].answered);
        }
    }
}

// A decode on a thread asked to exit, as the store's is when it goes, ends at the
// reader's first read or row and gives none; the store keeps nothing of it, so the same
// file read again, by a thread that goes on, gives its picture.
TEST (Pictures, ADecodeOnAThreadAskedToExitEndsAndIsNotKept)
{
    const auto png = hostile_pictures::encoded (juce::PNGImageFormat(), 64, 48);
    const auto file = hostile_pictures::write (picturesFolder().getChildFile ("stopped/a.png"), png);

    struct Stopping : juce::Thread
    {
        Stopping() : juce::Thread ("Stopping Reader") {}

        void run() override
        {
            while (! threadShouldExit())
                wait (-1);

            for (const auto& bytes : read)
            {
                juce::MemoryInputStream in (bytes, false);
                decoded.push_back (pictures::decode (in));
            }

            loaded = pictures::load (file);
        }

        std::vector<juce::MemoryBlock> read;
        juce::File file;
        std::vector<juce::Image> decoded;
        juce::Image loaded;
    } reader;

    reader.read = { png, hostile_pictures::encoded (juce::JPEGImageFormat(), 64, 48), hostile_pictures::jpegRepeatedScans (64, 1, false, false, 1, 2) };
    reader.file = file;
    const auto before = pictures::getCounts();

    ASSERT_TRUE (reader.startThread());
    reader.signalThreadShouldExit();
    reader.notify();
    ASSERT_TRUE (reader.waitForThreadToExit (10000));

    ASSERT_EQ (reader.decoded.size(), 3u);

    for (const auto& picture : reader.decoded)
        EXPECT_TRUE (picture.isNull());

    EXPECT_TRUE (reader.loaded.isNull());
    EXPECT_EQ (pictures::load (file).getBounds(), juce::Rectangle<int> (64, 48));
    EXPECT_EQ (pictures::getCounts().decodes - before.decodes, 1);
}

// A GIF whose data ends after its first pixel: the rest of the frame is black, not
// what the memory it was given held before.
TEST (Pictures, AGifWhoseDataEndsEarlyLeavesTheRestOfItsFrameBlack)
{
    constexpr int side = 64;
    // Two colours, black and white; the data is a clear code, a white pixel and the end.
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', side, 0, side, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
                                ',', 0, 0, 0, 0, side, 0, side, 0, 0, 2, 2, 0x4c, 1, 0, ';' };

    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // A picture of the frame's size, made as the reader makes it and filled: its
        // memory is handed back for the frame to take.
        juce::Image (juce::Image::RGB, side, side, false).clear ({ side, side }, juce::Colour (0xff5a5a5a));

        juce::MemoryInputStream in (gif, sizeof (gif), false);
        const auto picture = pictures::decode (in);
        ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (side, side));
        EXPECT_EQ (picture.getPixelAt (0, 0), juce::Colours::white);

        for (const auto p : { juce::Point<int> (10, 0), juce::Point<int> (side - 1, 3), juce::Point<int> (side / 2, side / 2), juce::Point<int> (side - 1, side - 1) })
            EXPECT_EQ (picture.getPixelAt (p.x, p.y), juce::Colours::black) << p.toString();
    }
}

// The decoder program's answer is read as carefully as the file it came from: a
// program that ends without one, faults, is ended at its bound of processor time, or
// answers with a picture beyond the limit, rows of other lengths than its size takes, a
// format of no picture or an end out of place gives none, and only a whole answer
// within the limit becomes a picture, the pixels as sent.
TEST (Pictures, OnlyAWholeAnswerWithinTheLimitBecomesAPicture)
{
    // Answers as a program writes them, in printf's escapes: the head, the rows, and the
    // end (the bytes read, the reads and the peak memory, then the end's mark).
    const juce::String head = "KPC1\\x01", end = "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
                                                "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00KCPD";
    const juce::String twoByOne = "\\x02\\x00\\x00\\x00\\x01\\x00\\x00\\x00\\x04";
    const juce::String bluePixel = "\\xff\\x00\\x00\\xff", greenPixel = "\\x00\\xff\\x00\\xff";
    const auto answer = [] (const juce::String& bytes) { return "printf '" + bytes + "' >&3"; };

    struct Case
    {
        const char* name;
        juce::String body;
        bool picture;
        int signal; // that ended the program before it answered
    };

    const Case cases[] = {
        { "whole", answer (head + twoByOne + bluePixel + greenPixel + end), true, 0 },
        { "no-answer", "exit 0", false, 0 },
        { "faults", "kill -SEGV $$", false, SIGSEGV },
        { "past-its-processor-time", "ulimit -S -t 1; while :; do :; done", false, SIGXCPU },
        { "one-past-the-limit-wide", answer (head + "\\x01\\x10\\x00\\x00\\x01\\x00\\x00\\x00\\x04") + "; exec sleep 5", false, 0 },
        { "beyond-any-size", answer (head + "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x04") + "; exec sleep 5", false, 0 },
        { "no-pixel-format", answer (head + "\\x02\\x00\\x00\\x00\\x01\\x00\\x00\\x00\\x02" + bluePixel + end), false, 0 },
        { "rows-short", answer (head + twoByOne + bluePixel), false, 0 },
        { "rows-long", answer (head + twoByOne + bluePixel + greenPixel + greenPixel + end), false, 0 },
        { "end-out-of-place", answer (head + twoByOne + bluePixel + greenPixel + "\\x00\\x00\\x00\\x00KCPD"), false, 0 },
        { "another-protocol", answer ("KDC1\\x01" + twoByOne + bluePixel + greenPixel + end), false, 0 },
    };

    const auto bytes = hostile_pictures::encoded (juce::PNGImageFormat(), 2, 1);
    hostile_files::resetPeakResident();
    const auto residentBefore = hostile_files::statusKb ("VmRSS");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const PicturesScopedDecoderProgram program (picturesFakeDecoder (c.name, c.body));
        const auto read = picturesReadWithCost (bytes, {}, false);

        EXPECT_TRUE (read.report.started);
        EXPECT_EQ (read.report.answered, c.picture);
        EXPECT_EQ (read.report.signal, c.signal);
        EXPECT_EQ (read.report.endedByBound, c.signal == SIGXCPU);
        EXPECT_FALSE (read.report.pastDeadline);

        if (! c.picture)
        {
            EXPECT_TRUE (read.picture.isNull());
            continue;
        }

        ASSERT_EQ (read.picture.getBounds(), juce::Rectangle<int> (2, 1));
        EXPECT_EQ (read.picture.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (read.picture.getPixelAt (0, 0), juce::Colours::blue);
        EXPECT_EQ (read.picture.getPixelAt (1, 0), juce::Colour (0xff00ff00));
    }

    // No picture was made at a size the answers claimed.
    EXPECT_LT (hostile_files::statusKb ("VmHWM") - residentBefore, 16 * 1024);
}
