#include "core/OutsideFiles.h"

#include "account/AutoUpdaterUI.h"
#include "core/OutsideAudio.h"
#include "core/InternalPlugin.h"
#include "core/WebLinks.h"
#include "library/ZipExtraction.h"
#include "library/ZipTestArchives.h"
#include "plugin/Defaults.h"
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
        EXPECT_EQ (openOutsideAudio (s.file), nullptr) << s.what;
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

    // The mended reader holds the data chunk to what the file holds.
    const auto reader = openOutsideAudio (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 64 / 4);
    EXPECT_TRUE (checkOutsideAudioHeader (*reader, file.getSize()).wasOk());
    EXPECT_EQ (outsideAudioFramesToRead (*reader, file.getSize()), 64 / 4);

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

// Names as a server's link, a preset or a pack archive gives them (escaped here as in
// a link): no file name made from one holds a control character. Installer and media
// names holding one are refused; a preset name loses them; an archive entry holding
// one is skipped.
TEST (OutsideFiles, NoFileNameMadeFromOutsideHoldsAControlCharacter)
{
    struct Case
    {
        const char* escaped;
        bool plain;
    };

    const Case cases[] = {
        { "a%0Ab", false },      { "a%0Db", false }, { "a%09b", false },    { "a%1B%5B2J", false },
        { "a%00b", false },      { "a%7Fb", false }, { "a%C2%85b", false }, { "%01", false },
        { "Kick%20One", true }, { "caf%C3%A9", true }, { "100%25", true },
    };

    const auto scratch = outsideFolder().getChildFile ("names");
    scratch.deleteRecursively();
    const auto destination = scratch.getChildFile ("dest");
    destination.createDirectory();
    juce::StringArray entries;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.escaped);
        const juce::String escaped (c.escaped);
        const auto decoded = juce::URL::removeEscapeChars (escaped);

        const auto installer = AutoUpdaterUI::getInstallerFile (juce::URL ("https://h.test/u/" + escaped + ".exe"));
        EXPECT_FALSE (holdsControlCharacters (installer));
        EXPECT_EQ (installer, c.plain ? updatesDir.getChildFile (decoded + ".exe").getFullPathName() : juce::String());

        const auto media = localFileForUrl (juce::URL ("https://h.test/media/" + escaped + ".wav"));
        EXPECT_FALSE (holdsControlCharacters (media.getFullPathName()));
        EXPECT_EQ (media, c.plain ? downloadsDir.getChildFile ("media").getChildFile (decoded + ".wav") : juce::File());

        const auto preset = InternalPlugin::presetFileNameFor (decoded);
        EXPECT_FALSE (holdsControlCharacters (preset));

        if (c.plain)
            EXPECT_EQ (preset, decoded);

        entries.add ("Presets/" + decoded + ".fx");
    }

    EXPECT_EQ (InternalPlugin::presetFileNameFor ("a\nb\x01" "c"), "abc");
    EXPECT_EQ (InternalPlugin::presetFileNameFor ("\x01\x1b"), juce::String());

    const auto archive = zip_test_archives::writeZip (scratch.getChildFile ("pack.zip"), entries);
    const auto outcome = extractZipArchive (archive, { destination, {}, {} });
    EXPECT_TRUE (outcome.result.wasOk());

    for (const auto& written : destination.findChildFiles (juce::File::findFilesAndDirectories, true))
        EXPECT_FALSE (holdsControlCharacters (written.getFullPathName())) << written.getFullPathName().quoted();

    for (const auto& c : cases)
        if (c.plain)
            EXPECT_TRUE (destination.getChildFile ("Presets/" + juce::URL::removeEscapeChars (c.escaped) + ".fx").existsAsFile())
                << c.escaped;

    scratch.deleteRecursively();
}
