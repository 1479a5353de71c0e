#include "library/ZipExtraction.h"
#include "library/ZipTestArchives.h"

#include <gtest/gtest.h>

using zip_test_archives::writeZip;

namespace
{
struct ScratchFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("zip-extraction", "", false);
    juce::File destination = root.getChildFile ("dest");

    ScratchFolder() { destination.createDirectory(); }
    ~ScratchFolder() { root.deleteRecursively(); }
};
} // namespace

TEST (ZipExtraction, EntriesThatWouldLeaveTheDestinationAreSkipped)
{
    ScratchFolder scratch;
    const juce::String outsideName = scratch.root.getChildFile ("abs.txt").getFullPathName();

    const auto archive = writeZip (scratch.root.getChildFile ("pack.zip"),
                                   { "../up.txt", "a/../../up2.txt", "..\\up3.txt", outsideName, "./", "in.txt" });

    const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });

    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_EQ (outcome.extracted, 1);
    EXPECT_EQ (outcome.skipped, 5);
    EXPECT_EQ (scratch.destination.getChildFile ("in.txt").loadFileAsString(), "in.txt");

    for (const auto* name : { "up.txt", "up2.txt", "up3.txt", "abs.txt" })
        EXPECT_FALSE (scratch.root.getChildFile (name).exists()) << name;
}

TEST (ZipExtraction, EitherSeparatorAndFoldersAreExtracted)
{
    ScratchFolder scratch;
    const auto archive = writeZip (scratch.root.getChildFile ("pack.zip"),
                                   { "Presets\\Gain\\warm.fx", "Empty/", "Presets/Gain/cold.fx" });

    const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });

    EXPECT_TRUE (outcome.result.wasOk());
    EXPECT_EQ (outcome.extracted, 3);
    EXPECT_EQ (scratch.destination.getChildFile ("Presets/Gain/warm.fx").loadFileAsString(), "Presets\\Gain\\warm.fx");
    EXPECT_TRUE (scratch.destination.getChildFile ("Empty").isDirectory());
    EXPECT_TRUE (scratch.destination.getChildFile ("Presets/Gain/cold.fx").existsAsFile());
}

TEST (ZipExtraction, ProtectedTargetsStayAndExistingFilesAreOverwritten)
{
    ScratchFolder scratch;
    const auto keep = scratch.destination.getChildFile ("own.xml");
    const auto folder = scratch.destination.getChildFile ("Settings");
    const auto other = scratch.destination.getChildFile ("other.txt");
    ASSERT_TRUE (keep.replaceWithText ("mine"));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (other.replaceWithText ("old"));

    const auto archive = writeZip (scratch.root.getChildFile ("pack.zip"),
                                   { "own.xml", "Settings/user", "Settings/", "sub/../own.xml", "other.txt" });

    const auto outcome = extractZipArchive (archive, { scratch.destination, { keep }, { folder } });

    EXPECT_TRUE (outcome.result.wasOk());
    EXPECT_EQ (outcome.skipped, 4);
    EXPECT_EQ (keep.loadFileAsString(), "mine");
    EXPECT_FALSE (folder.getChildFile ("user").exists());
    EXPECT_EQ (other.loadFileAsString(), "other.txt");
}

TEST (ZipExtraction, StopsAtTheFirstEntryThatCannotBeWritten)
{
    ScratchFolder scratch;
    ASSERT_TRUE (scratch.destination.getChildFile ("blocker").replaceWithText ("a file, not a folder"));
    const auto archive = writeZip (scratch.root.getChildFile ("pack.zip"),
                                   { "one.txt", "blocker/two.txt", "three.txt" });

    const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });

    EXPECT_TRUE (outcome.result.failed());
    EXPECT_EQ (outcome.extracted, 1);
    EXPECT_TRUE (scratch.destination.getChildFile ("one.txt").existsAsFile());
    EXPECT_FALSE (scratch.destination.getChildFile ("three.txt").exists());
    EXPECT_TRUE (archive.existsAsFile()) << "the caller decides what happens to the archive";
}

TEST (ZipExtraction, NotAnArchiveExtractsNothing)
{
    ScratchFolder scratch;
    const auto archive = scratch.root.getChildFile ("fake.zip");
    ASSERT_TRUE (archive.replaceWithText ("plain text"));

    const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });
    EXPECT_EQ (outcome.extracted, 0);
    EXPECT_EQ (scratch.destination.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// An archive that inflates far past its own size is cut off at the limit: the entry that
// passes it is removed, the ones before it stay.
TEST (ZipExtraction, AnArchiveThatUnpacksPastItsLimitsStops)
{
    ScratchFolder scratch;
    constexpr int zerosBytes = 20 * 1024 * 1024;
    juce::MemoryBlock zeros ((size_t) zerosBytes, true);

    juce::ZipFile::Builder builder;
    zip_test_archives::addNamedEntry (builder, "first.txt");
    builder.addEntry (new juce::MemoryInputStream (zeros, false), 9, "zeros.wav", juce::Time::getCurrentTime());
    zip_test_archives::addNamedEntry (builder, "after.txt");
    const auto archive = scratch.root.getChildFile ("bomb.zip");
    ASSERT_TRUE (zip_test_archives::writeArchive (archive, builder));
    ASSERT_LT (archive.getSize() * 100, (juce::int64) zerosBytes) << "the test needs an archive that packs well";

    const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });
    EXPECT_TRUE (outcome.result.failed());
    EXPECT_TRUE (outcome.result.getErrorMessage().contains ("size limit")) << outcome.result.getErrorMessage();
    EXPECT_EQ (outcome.extracted, 1);
    EXPECT_TRUE (scratch.destination.getChildFile ("first.txt").existsAsFile());
    EXPECT_FALSE (scratch.destination.getChildFile ("zeros.wav").exists());
    EXPECT_FALSE (scratch.destination.getChildFile ("after.txt").exists());

    // The same archive within a larger expansion limit unpacks whole; a byte limit
    // below its size stops it again.
    ZipExtractionRules generous { scratch.destination, {}, {} };
    generous.maxExpansion = 100000;
    const auto whole = extractZipArchive (archive, generous);
    EXPECT_TRUE (whole.result.wasOk()) << whole.result.getErrorMessage();
    EXPECT_EQ (scratch.destination.getChildFile ("zeros.wav").getSize(), (juce::int64) zerosBytes);

    generous.maxTotalBytes = zerosBytes;
    scratch.destination.getChildFile ("zeros.wav").deleteFile();
    EXPECT_TRUE (extractZipArchive (archive, generous).result.failed());
    EXPECT_FALSE (scratch.destination.getChildFile ("zeros.wav").exists());
}
