// The pictures shared by the picture views: decoded once per version of a file,
// rescaled once per size, bounded, and never read from anything but a regular file.
#include "browser/Pictures.h"

#include "plugin/Defaults.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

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
