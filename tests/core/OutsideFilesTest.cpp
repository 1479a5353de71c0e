#include "core/OutsideFiles.h"

#include "support/HostileFiles.h"

#include <gtest/gtest.h>

namespace
{
juce::File outsideFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("outside");
}
} // namespace

// Only a regular file, reached directly or through a link, is one to open: a FIFO, a
// device or a folder could hold a reader for good or never end.
TEST (OutsideFiles, OnlyARegularFileOrALinkToOneIsARegularFile)
{
    const hostile_files::SpecialFiles special (outsideFolder(), "wav");
    const auto regular = outsideFolder().getChildFile ("plain.wav");
    regular.replaceWithText ("x");
    const auto link = outsideFolder().getChildFile ("link.wav");
    regular.createSymbolicLink (link, true);

    EXPECT_TRUE (isRegularFile (regular));
    EXPECT_TRUE (isRegularFile (link));
    EXPECT_TRUE (namesRegularFile (link.getFullPathName()));

    for (const auto& s : special.all())
    {
        EXPECT_FALSE (isRegularFile (s.file)) << s.what;
        EXPECT_FALSE (namesRegularFile (s.file.getFullPathName())) << s.what;
        EXPECT_EQ (createOutsideAudioReader (s.file), nullptr) << s.what;
    }

    EXPECT_FALSE (isRegularFile (outsideFolder().getChildFile ("missing.wav")));
    EXPECT_FALSE (isRegularFile (juce::File()));
    EXPECT_FALSE (namesRegularFile ("plain.wav")); // relative: names nothing
    EXPECT_FALSE (namesRegularFile ({}));

    link.deleteFile();
    regular.deleteFile();
}

// The header's length is held to what the file can hold, and the length to the clip
// limit as read and once converted.
TEST (OutsideFiles, AudioIsHeldToWhatTheFileHoldsAndToTheClipLimit)
{
    const auto file = outsideFolder().getChildFile ("liar.wav");
    file.getParentDirectory().createDirectory();
    const auto bytes = hostile_files::wavBytes (2, 16, 44100, 300000000u * 4u, 64);
    file.replaceWithData (bytes.getData(), bytes.getSize());

    const auto reader = createOutsideAudioReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 300000000);
    EXPECT_TRUE (checkOutsideAudioHeader (*reader, file.getSize()).wasOk());
    EXPECT_EQ (outsideAudioFramesToRead (*reader, file.getSize()), 108 / 4);

    struct Case
    {
        juce::int64 frames;
        double fileRate, targetRate;
        bool ok;
    };

    const Case cases[] = {
        { maxOutsideAudioSamples, 44100.0, 0.0, true },
        { maxOutsideAudioSamples + 1, 44100.0, 0.0, false },
        { maxOutsideAudioSamples, 48000.0, 48000.0, true },
        { maxOutsideAudioSamples / 2, 44100.0, 96000.0, false }, // too long once converted
        { 192000, 1.0, 48000.0, false },                         // four seconds of a 1 Hz file
    };

    for (const auto& c : cases)
        EXPECT_EQ (checkOutsideAudioLength (c.frames, c.fileRate, c.targetRate).wasOk(), c.ok)
            << c.frames << " at " << c.fileRate << " to " << c.targetRate;

    file.deleteFile();
}
