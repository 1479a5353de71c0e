#include "library/ZipExtraction.h"
#include "library/ZipTestArchives.h"
#include "plugin/Defaults.h"
#include "plugin/ProductIdentity.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

using zip_test_archives::writeZip;

namespace
{
// Every file and folder below root (hidden ones too), as paths relative to it, sorted
// and joined by " | ".
juce::String filesBelow (const juce::File& root)
{
    juce::StringArray paths;

    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true))
        paths.add (f.getRelativePathFrom (root));

    paths.sort (false);
    return paths.joinIntoString (" | ");
}

juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// An archive whose entries hold "content" rather than their names, so a name's bytes
// appear only where the archive stores the name.
juce::MemoryBlock packOf (const juce::StringArray& names, int compressionLevel = 0)
{
    juce::ZipFile::Builder builder;

    for (const auto& name : names)
        builder.addEntry (new juce::MemoryInputStream ("content", 7, true), compressionLevel, name,
                          juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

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

// Names that are not plain text cannot choose a path: a NUL (which would cut the name
// short after the control-character check), broken or overlong UTF-8 (a lead cut short
// before a "/" once sent the containment check into endless recursion), surrogates,
// code points past U+10FFFF and C1 controls. Each stands between two good entries of a
// small pack, is refused as a control character is, and nothing else is written. The
// rules protect a file and folders, as a downloaded pack's do: each name is held
// against those too.
TEST (ZipExtraction, EntryNamesThatAreNotPlainTextAreRefused)
{
    struct Case
    {
        const char* what;
        juce::String placeholder;
        std::string raw;
    };

    const Case cases[] = {
        { "NUL inside", "aXQb.fx", std::string ("a\0Qb.fx", 7) },
        { "NUL at the end", "Presets/a.fxX", std::string ("Presets/a.fx\0", 13) },
        { "lead cut short before a slash", "PreseAB/Drums/Beat 2.kettle", "Prese\xE7\xBE/Drums/Beat 2.kettle" },
        { "starts with broken bytes", "ABCD/Drums/Beat.fx", "\xA7\xEB\x84\xE0/Drums/Beat.fx" },
        { "broken bytes alone", "ABCD", "\xA7\xEB\x84\xE0" },
        { "lone continuation byte", "Presets/aX.fx", "Presets/a\x80.fx" },
        { "overlong slash", "..AB..ABx.fx", "..\xC0\xAF..\xC0\xAFx.fx" },
        { "surrogate", "Presets/ABC.fx", "Presets/\xED\xA0\x80.fx" },
        { "past U+10FFFF", "Presets/ABCD.fx", "Presets/\xF4\x90\x80\x80.fx" },
        { "C1 control", "Presets/aAB.fx", "Presets/a\xC2\x85.fx" },
        { "lead at the very end", "Presets/a.fxA", "Presets/a.fx\xE2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;

        for (const auto compression : { 0, 9 })
        {
            const auto plain = packOf ({ "good1.fx", c.placeholder, "good2.fx" }, compression);
            const auto bytes = zip_test_archives::withNameBytes (plain, c.placeholder, c.raw);
            ASSERT_NE (bytes, plain) << "placeholder not found";
            const auto archive = writeBytes (scratch.root.getChildFile ("pack.zip"), bytes);

            const ZipExtractionRules rules { scratch.destination,
                                             { scratch.destination.getChildFile ("plugins.xml") },
                                             { scratch.destination.getChildFile ("Settings"),
                                               scratch.destination.getChildFile ("Library") } };
            const auto outcome = extractZipArchive (archive, rules);

            EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
            EXPECT_EQ (outcome.extracted, 2);
            EXPECT_EQ (outcome.skipped, 1);
            EXPECT_EQ (filesBelow (scratch.destination), "good1.fx | good2.fx");
            EXPECT_EQ (filesBelow (scratch.root), "dest | dest/good1.fx | dest/good2.fx | pack.zip");
            scratch.destination.deleteRecursively();
            scratch.destination.createDirectory();
        }
    }
}

// UTF-8 names are used as they are, whether or not the archive flags them as UTF-8
// (general-purpose bit 11; the framework's writer leaves it clear).
TEST (ZipExtraction, UnicodeNamesAreKept)
{
    const juce::StringArray names { juce::String (juce::CharPointer_UTF8 ("Presets/K\xc3\xb6rper/Pr\xc3\xa9set.fx")),
                                    juce::String (juce::CharPointer_UTF8 ("\xe5\xa4\xaa\xe9\xbc\x93/\xf0\x9f\xa5\x81.wav")) };

    for (const auto flagged : { false, true })
    {
        SCOPED_TRACE (flagged ? "flagged" : "not flagged");
        ScratchFolder scratch;
        auto bytes = packOf (names, 9);
        auto* b = static_cast<juce::uint8*> (bytes.getData());

        for (size_t p = 0; flagged && p + 10 < bytes.getSize(); ++p)
            if (b[p] == 'P' && b[p + 1] == 'K' && ((b[p + 2] == 3 && b[p + 3] == 4) || (b[p + 2] == 1 && b[p + 3] == 2)))
                b[p + (b[p + 2] == 3 ? 7 : 9)] |= 0x08; // bit 11 of the flags

        const auto archive = writeBytes (scratch.root.getChildFile ("pack.zip"), bytes);
        const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });

        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        EXPECT_EQ (outcome.extracted, 2) << filesBelow (scratch.destination);

        for (const auto& name : names)
            EXPECT_EQ (scratch.destination.getChildFile (name).loadFileAsString(), "content") << name;
    }
}

// Containment is a test of the resolved path, so a name of thousands of folders, or
// one that climbs in and out of them, costs no recursion. A path longer than the
// system can name cannot be written: it ends the extraction as a failure before any
// of its folders is made. Nothing lands outside the destination.
TEST (ZipExtraction, DeepAndClimbingNamesStayInside)
{
    ScratchFolder scratch;
    juce::String deep, climbing;

    for (int i = 0; i < 30000; ++i)
        deep << "a/";

    for (int i = 0; i < 6000; ++i)
        climbing << "b/../";

    const auto archive = writeBytes (scratch.root.getChildFile ("pack.zip"),
                                     packOf ({ climbing + "c.fx", climbing + "../escape.fx", deep + "x.fx" }));

    const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });

    EXPECT_EQ (outcome.extracted, 1);
    EXPECT_EQ (outcome.skipped, 1);
    EXPECT_TRUE (outcome.result.failed());
    EXPECT_EQ (scratch.destination.getChildFile ("c.fx").loadFileAsString(), "content");
    EXPECT_FALSE (scratch.root.getChildFile ("escape.fx").exists());
    EXPECT_TRUE (outcome.result.getErrorMessage().contains ("too long")) << outcome.result.getErrorMessage();
    EXPECT_EQ (filesBelow (scratch.root), "dest | dest/c.fx | pack.zip");
}

// Links already on disk carry no entry out: a linked target file is replaced by the
// entry (the file it led to stays), and a linked folder on the way fails the entry.
TEST (ZipExtraction, LinksOnDiskLeadNowhere)
{
    ScratchFolder scratch;
    const auto outsideFile = scratch.root.getChildFile ("outside.txt");
    const auto outsideFolder = scratch.root.getChildFile ("outside");
    ASSERT_TRUE (outsideFile.replaceWithText ("kept"));
    ASSERT_TRUE (outsideFolder.createDirectory());
    ASSERT_TRUE (outsideFile.createSymbolicLink (scratch.destination.getChildFile ("t.txt"), true));
    ASSERT_TRUE (outsideFolder.createSymbolicLink (scratch.destination.getChildFile ("linked"), true));

    const auto archive = writeBytes (scratch.root.getChildFile ("pack.zip"), packOf ({ "t.txt", "linked/x.txt", "after.txt" }));
    const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });

    EXPECT_TRUE (outcome.result.failed());
    EXPECT_TRUE (outcome.result.getErrorMessage().contains ("symlink")) << outcome.result.getErrorMessage();
    EXPECT_EQ (outcome.extracted, 1);
    EXPECT_FALSE (scratch.destination.getChildFile ("t.txt").isSymbolicLink());
    EXPECT_EQ (scratch.destination.getChildFile ("t.txt").loadFileAsString(), "content");
    EXPECT_EQ (outsideFile.loadFileAsString(), "kept");
    EXPECT_EQ (outsideFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (scratch.destination.getChildFile ("after.txt").exists());
}

// A damaged archive is a failure, never a file of wrong bytes: an entry whose data
// does not match its size and CRC, an unknown compression method or a missing local
// header ends the extraction with that entry unwritten and no part file left; a cut
// archive has no directory and is no archive.
TEST (ZipExtraction, DamagedArchivesFailWithoutWrongFiles)
{
    const auto good = packOf ({ "first.fx", "second.fx" });

    // Where the second entry's local header and directory record start.
    const auto find = [] (const juce::MemoryBlock& bytes, const char* sig, int nth)
    {
        const auto* b = static_cast<const char*> (bytes.getData());

        for (size_t p = 0; p + 4 <= bytes.getSize(); ++p)
            if (std::equal (sig, sig + 4, b + p) && nth-- == 0)
                return p;

        return (size_t) 0;
    };
    const auto secondLocal = find (good, "PK\x03\x04", 1);
    const auto secondRecord = find (good, "PK\x01\x02", 1);
    ASSERT_GT (secondLocal, 0u);
    ASSERT_GT (secondRecord, 0u);

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* message; // nullptr: no archive at all
    };

    const Case cases[] = {
        { "a byte of the data", [&] (auto& b) { static_cast<char*> (b.getData())[secondLocal + 30 + 9] ^= 1; }, "damaged" },
        { "the listed CRC", [&] (auto& b) { static_cast<char*> (b.getData())[secondRecord + 16] ^= 1; }, "damaged" },
        { "the listed size", [&] (auto& b) { static_cast<char*> (b.getData())[secondRecord + 24] += 1; }, "damaged" },
        { "an unknown method", [&] (auto& b) { static_cast<char*> (b.getData())[secondRecord + 10] = 12; }, "method" },
        { "encrypted", [&] (auto& b) { static_cast<char*> (b.getData())[secondRecord + 8] |= 1; }, "encrypted" },
        { "no local header", [&] (auto& b) { static_cast<char*> (b.getData())[secondLocal] = 'X'; }, "local header" },
        { "data past the end", [&] (auto& b) { static_cast<char*> (b.getData())[secondRecord + 20] = (char) 0xff; }, "outside" },
        { "a broken directory", [&] (auto& b) { static_cast<char*> (b.getData())[secondRecord] = 'X'; }, "directory" },
        { "cut short", [&] (auto& b) { b.setSize (b.getSize() - 10); }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        auto bytes = good;
        c.damage (bytes);
        const auto archive = writeBytes (scratch.root.getChildFile ("pack.zip"), bytes);

        const auto outcome = extractZipArchive (archive, { scratch.destination, {}, {} });

        if (c.message == nullptr)
        {
            EXPECT_TRUE (outcome.notAnArchive);
            EXPECT_EQ (filesBelow (scratch.destination), "");
            continue;
        }

        EXPECT_FALSE (outcome.notAnArchive);
        EXPECT_TRUE (outcome.result.failed());
        EXPECT_TRUE (outcome.result.getErrorMessage().contains (c.message)) << outcome.result.getErrorMessage();
        EXPECT_EQ (filesBelow (scratch.destination), "first.fx");
    }
}

// A file is replaced only once its entry is whole: an extraction stopped inside an
// entry leaves the old file and no part file, and the part file a killed process
// left behind is taken over by the next extraction.
TEST (ZipExtraction, FilesAreReplacedWholeOrNotAtAll)
{
    ScratchFolder scratch;
    const auto target = scratch.destination.getChildFile ("big.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));

    juce::MemoryBlock noise (3 << 16);
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (noise, false), 0, "big.wav", juce::Time::getCurrentTime());
    const auto archive = scratch.root.getChildFile ("pack.zip");
    ASSERT_TRUE (zip_test_archives::writeArchive (archive, builder));

    ZipExtractionRules rules { scratch.destination, {}, {} };
    int asked = 0;
    rules.shouldStop = [&] { return ++asked == 3; }; // before the entry, before its first chunk, before its second
    const auto stopped = extractZipArchive (archive, rules);

    EXPECT_TRUE (stopped.stopped);
    EXPECT_EQ (stopped.extracted, 0);
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (filesBelow (scratch.destination), "big.wav");

    // What a process killed inside the entry leaves: a part file beside the target.
    const auto part = scratch.destination.getChildFile (".big.wav.unpacking");
    ASSERT_TRUE (part.replaceWithText ("torn"));
    const auto whole = extractZipArchive (archive, { scratch.destination, {}, {} });

    EXPECT_TRUE (whole.result.wasOk()) << whole.result.getErrorMessage();
    juce::MemoryBlock written;
    target.loadFileAsData (written);
    EXPECT_EQ (written, noise);
    EXPECT_EQ (filesBelow (scratch.destination), "big.wav");
}

//==============================================================================
// Protected files and folders: nothing is made at or below one, whether or not it
// exists, under any name a disk may take for it: another letter case (some disks
// fold it), a trailing dot or blank (which a Windows disk drops), a character that
// folds to one of its letters (KELVIN SIGN to k, LONG S to s) or one a folding disk
// ignores (ZERO WIDTH SPACE). Each such entry is refused and counted, and the install
// goes on; names that only resemble a protected one land.
TEST (ZipExtraction, NothingIsMadeAtOrBelowAProtectedPath)
{
    const auto utf8 = [] (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); };
    const juce::StringArray refused { "crashLog/x.txt", "plugins.xml/x.txt", "Kettlerun./x.txt", "crashLog/",
                                      "crashLog", "CRASHLOG/x.txt", "Plugins.XML", "crashLog./x.txt",
                                      "crashLog /x.txt", "Kettlerun/x.txt", "Kettlerun", "Kettlerun. ./x.txt",
                                      utf8 ("\xe2\x84\xaa" "ettlerun./x.txt"), "Settings/user", "settings/user",
                                      "Settings./user", "Settings/", utf8 ("\xc5\xbf" "ettings/user"),
                                      utf8 ("Set\xe2\x80\x8btings/user"), "Presets/../crashLog/x.txt",
                                      "Settings\\sub\\deeper.txt" };
    const juce::StringArray written { "crashLogs/x.txt", "my plugins.xml", "Presets/crashLog", "Settingsx/user",
                                      "Kettleruns/x.txt", ".crashLog" };

    for (const auto existing : { false, true })
    {
        SCOPED_TRACE (existing ? "protected paths on disk" : "protected paths not made yet");
        ScratchFolder scratch;
        const auto& d = scratch.destination;
        const ZipExtractionRules rules { d,
                                         { d.getChildFile ("crashLog"), d.getChildFile ("plugins.xml"),
                                           d.getChildFile ("Kettlerun.") },
                                         { d.getChildFile ("Settings") } };
        juce::StringArray expected;

        if (existing)
        {
            for (const auto& f : rules.protectedFiles)
                ASSERT_TRUE (f.replaceWithText ("mine"));

            ASSERT_TRUE (d.getChildFile ("Settings").createDirectory());
            ASSERT_TRUE (d.getChildFile ("Settings/user").replaceWithText ("mine"));
            expected.addArray ({ "crashLog", "plugins.xml", "Kettlerun.", "Settings", "Settings/user" });
        }

        const auto before = filesBelow (d);
        juce::StringArray names (refused);
        names.addArray (written);
        const auto archive = writeBytes (scratch.root.getChildFile ("pack.zip"), packOf (names));
        const auto outcome = extractZipArchive (archive, rules);

        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        EXPECT_EQ (outcome.skipped, refused.size());
        EXPECT_EQ (outcome.extracted, written.size());
        expected.addArray ({ "crashLogs", "crashLogs/x.txt", "my plugins.xml", "Presets", "Presets/crashLog",
                             "Settingsx", "Settingsx/user", "Kettleruns", "Kettleruns/x.txt", ".crashLog" });
        expected.sort (false);
        EXPECT_EQ (filesBelow (d), expected.joinIntoString (" | ")) << "before: " << before;

        for (const auto& f : rules.protectedFiles)
            EXPECT_EQ (f.existsAsFile() ? f.loadFileAsString() : juce::String(), existing ? "mine" : "") << f.getFileName();
    }
}

// What a pack may write into userRoot: presets in a pack folder of a plug-in's
// presets (not the user's own "User" folder), sample banks, and audio clips in the
// downloads the store keeps, where it adds files but never replaces one the store or
// another pack put there (the same bytes count as written, so a pack installs again).
// The store's pictures and previews, other files in the downloads, files loose in
// userRoot or in folders of their own are refused and counted; the rest lands.
TEST (PackArchiveRules, APackWritesItsOwnKindsOfFilesOnly)
{
    if (! testing_support::hasPrivateHome())
        GTEST_SKIP() << "run through ctest, which gives each test a private home";

    // Each entry holds its own name; the files already on disk hold "the store's"
    // or "mine", except Hat.wav, which holds what the pack brings for it.
    const juce::StringArray onDisk { "Downloads/media/packs/Drums/card.png", "Downloads/media/clips/Snare_p.mp3",
                                     "Downloads/media/clips/Snare.wav", "Downloads/API/Media/30/Driftlatch/Hall.wav",
                                     "Presets/Kettlerun/User/Mine.fx", "Presets/Kettlerun/Drums/Old.fx",
                                     "SampleBanks/Piano" };
    const juce::StringArray written { "Presets/", "Presets/Kettlerun/Drums/Beat.fx", "Presets/Kettlerun/Drums/Old.fx",
                                      "Presets/Driftlatch/Halls/Big Hall.fx", "Downloads/media/clips/",
                                      "Downloads/media/clips/Kick.wav", "Downloads/media/clips/Hat.wav",
                                      "Downloads/API/media/vivov-arazad/Tom.FLAC", "SampleBanks/Strings" };
    const juce::StringArray refused {
        "Downloads/media/packs/Drums/card.png", "Downloads/media/packs/Other/card.jpg",
        "Downloads/media/clips/Snare_p.mp3",    "Downloads/media/clips/Snare.wav",
        "Downloads/API/Media/30/Driftlatch/Hall.wav", "Downloads/media/news.html",
        "Downloads",                            "Presets/Kettlerun/User/Mine.fx",
        "Presets/Kettlerun/user/New.fx",        "Presets/Kettlerun/Loose.fx",
        "Presets",                              "SampleBanks/Piano",
        "readme.txt",                           "Layouts/Main.xml",
        "Failed Packs/other.zip",               "Library/Pack Installs/00000009.0.zip",
        "crashLog/x.txt",                       "plugins.xml/x.txt",
        getProductName() + "./x.txt",           "Updates/update.sh",
    };

    for (const auto& path : onDisk)
    {
        ASSERT_TRUE (userRoot.getChildFile (path).getParentDirectory().createDirectory());
        ASSERT_TRUE (userRoot.getChildFile (path).replaceWithText (path.startsWith ("Presets") ? "mine" : "the store's"));
    }

    ASSERT_TRUE (userRoot.getChildFile ("Downloads/media/clips/Hat.wav").replaceWithText ("Downloads/media/clips/Hat.wav"));

    juce::StringArray names (written);
    names.addArray (refused);
    const auto archive = writeZip (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pack.zip"), names);
    const auto outcome = extractZipArchive (archive, userRootArchiveRules());

    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_EQ (outcome.extracted, written.size());
    EXPECT_EQ (outcome.skipped, refused.size());

    for (const auto& path : written)
        if (! path.endsWith ("/"))
            EXPECT_EQ (userRoot.getChildFile (path).loadFileAsString(), path);

    for (const auto& path : onDisk)
        if (! written.contains (path))
            EXPECT_EQ (userRoot.getChildFile (path).loadFileAsString(), path.startsWith ("Presets") ? "mine" : "the store's") << path;

    for (const auto& path : refused)
        if (! onDisk.contains (path) && path != "Downloads" && path != "Presets")
            EXPECT_FALSE (userRoot.getChildFile (path).exists()) << path;

    for (const auto* name : { "crashLog", "plugins.xml", "readme.txt", "Layouts", "Failed Packs" })
        EXPECT_FALSE (userRoot.getChildFile (name).exists()) << name;

    EXPECT_FALSE (userRoot.getChildFile (getProductName() + ".").exists());
    EXPECT_TRUE (userRoot.getChildFile ("Downloads").isDirectory());
    EXPECT_FALSE (libraryDir.exists());
    EXPECT_FALSE (updatesDir.exists());
}
