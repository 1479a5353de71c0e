// Library entries made by a scan: their properties, the sample/track split,
// the files passed over, and how numbers survive rescans and restarts.
#include "library/LibraryTestSupport.h"

#include "library/AudioScanner.h"
#include "library/LibraryEntries.h"

#include <gtest/gtest.h>

using namespace library_test_support;

namespace
{
using LibraryEntriesCase = LibraryCase;
} // namespace

// Both functions work on plain strings, so a Windows path splits the same way on any platform.
// Only the last separator counts, whichever kind it is, and a dot counts as an extension only
// within the file name.
TEST (LibraryEntryNames, NameWithoutExtensionAndFolderNameSplitAtEitherSeparator)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* folderName;
    };

    // Edge cases: "/a/.wav" keeps its whole name because the dot is its first character, and
    // "/a.b/kick" has a dot in the folder only. "kick.old.wav" loses just its last extension.
    // Without a separator the folder name is the whole text, "kick.wav"; for a file at the root it
    // is empty.
    const Case cases[] = {
        { "/a/kick", "kick", "a" },
        { "/a/.wav", ".wav", "a" },
        { "C:\\x\\kick.wav", "kick", "x" },
        { "/a.b/kick", "kick", "a.b" },
        { "/a/kick.old.wav", "kick.old", "a" },
        { "kick.wav", "kick", "kick.wav" },
        { "/kick.wav", "kick", "" },
        { "D:/mixed\\Drums\\snare.aif", "snare", "Drums" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LibraryEntries::nameWithoutExtension (c.path), c.name) << c.path;
        EXPECT_EQ (LibraryEntries::folderNameOf (c.path), c.folderName) << c.path;
    }
}

// The entry gets its title from the file name and its artist from the folder directly around the
// file. The path is stored under three keys and the length in seconds under two, so a change to
// one key must keep the others in step.
TEST_F (LibraryEntriesCase, AScannedOneSecondFileIsASampleWithEveryProperty)
{
    makeLibrary();
    const auto kick = writeWav (audio.getChildFile ("Drums/kick.wav"), 1.0, 44100.0);
    // Peeking draws no number, so the single file scanned must get exactly this one and leave the
    // counter one higher.
    const auto before = library->peekNextUid();
    scan ({ audio.getFullPathName() });

    const auto entry = entryFor (kick);
    ASSERT_TRUE (entry.isValid());
    EXPECT_TRUE (entry.hasType ("Sample"));
    const auto path = kick.getFullPathName();

    for (const auto* key : { "title", "filename", "name" })
        EXPECT_EQ (entry.getProperty (key).toString(), "kick") << key;

    for (const auto* key : { "path", "source", "originalFile" })
        EXPECT_EQ (entry.getProperty (key).toString(), path) << key;

    EXPECT_EQ (entry.getProperty ("artist").toString(), "Drums");
    EXPECT_DOUBLE_EQ ((double) entry.getProperty ("length"), 1.0);
    EXPECT_DOUBLE_EQ ((double) entry.getProperty ("duration"), 1.0);
    EXPECT_EQ ((int) entry.getProperty ("UID"), before);
    EXPECT_EQ (library->peekNextUid(), before + 1);
}

// The length alone decides the list: 59.9 s gives a Sample, and 60.0 s, the boundary itself,
// already a Track. Both lists draw their numbers from the library's counter.
TEST_F (LibraryEntriesCase, UnderAMinuteIsASampleAMinuteOrMoreATrack)
{
    makeLibrary();
    const auto shorter = writeWav (audio.getChildFile ("Set/short.wav"), 59.9);
    const auto minute = writeWav (audio.getChildFile ("Set/minute.wav"), 60.0);
    scan ({ audio.getFullPathName() });

    EXPECT_TRUE (entryFor (shorter).hasType ("Sample"));
    const auto track = entryFor (minute);
    ASSERT_TRUE (track.hasType ("Track"));
    EXPECT_EQ (track.getParent(), library->tracksTree);
    EXPECT_EQ (track.getProperty ("title").toString(), "minute");
    EXPECT_EQ (track.getProperty ("artist").toString(), "Set");
    EXPECT_EQ (track.getProperty ("source").toString(), minute.getFullPathName());
    EXPECT_DOUBLE_EQ ((double) track.getProperty ("duration"), 60.0);
    EXPECT_GE ((int) track.getProperty ("UID"), LibraryManager::firstUid);
}

// Three reasons to pass a file over: a name ending in "_p", content that cannot be read as audio,
// and a parent folder named exactly "Lumenreed". The last looks at the direct parent only and
// heeds case, so a subfolder of it and "lumenreed" still count. A leading dot does not hide a
// file.
TEST_F (LibraryEntriesCase, PreviewsNonAudioAndFilesDirectlyInLumenreedArePassedOver)
{
    makeLibrary();
    const auto preview = writeWav (audio.getChildFile ("Kit/beat_p.wav"), 1.0);
    const auto text = audio.getChildFile ("Kit/x.wav");
    text.replaceWithText ("not audio");
    const auto blocked = writeWav (audio.getChildFile ("Lumenreed/hat.wav"), 1.0);
    const auto below = writeWav (audio.getChildFile ("Lumenreed/sub/hat2.wav"), 1.0);
    const auto otherCase = writeWav (audio.getChildFile ("lumenreed/hat3.wav"), 1.0);
    const auto hidden = writeWav (audio.getChildFile ("Kit/.hidden.wav"), 1.0);

    // A missing folder first: passed over, the scan goes on.
    scan ({ audio.getChildFile ("missing").getFullPathName(), audio.getFullPathName() });

    EXPECT_FALSE (entryFor (preview).isValid());
    EXPECT_FALSE (entryFor (text).isValid());
    EXPECT_FALSE (entryFor (blocked).isValid());
    EXPECT_TRUE (entryFor (below).isValid());
    EXPECT_TRUE (entryFor (otherCase).isValid());
    EXPECT_TRUE (entryFor (hidden).isValid());

    // The three are hat2, hat3 and .hidden; the total also catches an entry added under a path not
    // asked for above.
    onMessageThread ([&] { EXPECT_EQ (library->samplesTree.getNumChildren(), 3); });
}

TEST_F (LibraryEntriesCase, ALinkBackUpTheFolderTreeEndsTheWalk)
{
    makeLibrary();
    const auto kick = writeWav (audio.getChildFile ("Kit/kick.wav"), 1.0);
    // Followed, this link would lead to Kit/loop/Kit/kick.wav and so on without end, each a new
    // path to the same file. The count of one below shows that not even the first round was taken.
    ASSERT_TRUE (audio.createSymbolicLink (audio.getChildFile ("Kit/loop"), true));
    scan ({ audio.getFullPathName() });

    EXPECT_TRUE (entryFor (kick).isValid());
    onMessageThread ([&] { EXPECT_EQ (library->samplesTree.getNumChildren(), 1); });
}

// Merging looks the entry up by path and copies the new properties into the one already stored.
// What a scan produces is overwritten, what it does not produce stays, and no new number is drawn.
TEST_F (LibraryEntriesCase, AFileAddedAgainKeepsItsNumberAndTheSettingsCopiedIntoIt)
{
    makeLibrary();
    const auto kick = writeWav (audio.getChildFile ("Drums/kick.wav"), 1.0);
    const auto made = library->addAudioFile (kick.getFullPathName()); // built off the trees
    ASSERT_TRUE (made.isValid());
    EXPECT_FALSE (made.getParent().isValid());

    onMessageThread ([&]
    {
        const auto first = library->mergeScannedEntry (made);
        const int uid = first["UID"];
        const auto next = library->peekNextUid();
        // A ValueTree is a handle to shared data, so this temporary copy edits the stored entry
        // itself; it is needed because first is const.
        juce::ValueTree (first).setProperty ("title", "renamed", nullptr);
        juce::ValueTree (first).setProperty ("playMode", 2, nullptr); // as a pad's save leaves it

        const auto again = library->mergeScannedEntry (library->addAudioFile (kick.getFullPathName()));
        // Equality of ValueTrees means the same node, not equal content, so this proves that no
        // replacement was made.
        EXPECT_EQ (again, first);
        EXPECT_EQ ((int) again["UID"], uid);
        EXPECT_EQ (library->peekNextUid(), next);
        // The scan supplies a title, so "renamed" is lost; it supplies no playMode, so the 2 set
        // above survives.
        EXPECT_EQ (again["title"].toString(), "kick");
        EXPECT_EQ ((int) again["playMode"], 2);
        EXPECT_EQ (library->samplesTree.getNumChildren(), 1);

        // One stored without a number gets one.
        juce::ValueTree (first).removeProperty ("UID", nullptr);
        // The second merge drew nothing, so the number peeked before it is still the next to be
        // given.
        EXPECT_EQ ((int) library->mergeScannedEntry (made)["UID"], next);
    });
}

// The adopter's path index follows whatever else edits the lists around it: every
// adoption finds the entry a pass over the list finds, and keeps its number.
TEST (LibraryEntryAdopter, FindsWhatAPassOverTheListFindsWhateverElseEditsTheList)
{
    juce::ValueTree samples ("Samples"), tracks ("Tracks");
    int counter = LibraryManager::firstUid;
    LibraryEntries::Adopter adopter (samples, tracks, [&] { return counter++; });
    // The fixed seed repeats the same edits on each run, so the step printed by a failure can be
    // reached again.
    juce::Random random (7);
    // Just 30 paths over 6000 steps make duplicates, removals and returning paths frequent, which
    // is where an index would go stale.
    const auto anyPath = [&] { return "/p/" + juce::String (random.nextInt (30)); };

    for (int step = 0; step < 6000; ++step)
    {
        auto& list = random.nextBool() ? samples : tracks;
        const juce::Identifier type (&list == &tracks ? "Track" : "Sample");
        const auto size = list.getNumChildren();

        // Cases 0 to 5 each come up one time in ten and edit the list behind the adopter's back;
        // the other four in ten adopt and check.
        switch (random.nextInt (10))
        {
            case 0: // another's entry, perhaps of a path already there
                list.addChild (juce::ValueTree (type, { { "path", anyPath() } }), random.nextInt (size + 1), nullptr);
                break;
            case 1:
                if (size > 0)
                    list.removeChild (random.nextInt (size), nullptr);
                break;
            case 2:
                if (size > 1)
                    list.moveChild (random.nextInt (size), random.nextInt (size), nullptr);
                break;
            case 3:
                // A changed path can hide an indexed entry, or put another with the same path
                // ahead of it.
                if (size > 0)
                    list.getChild (random.nextInt (size)).setProperty ("path", anyPath(), nullptr);
                break;
            case 4:
                if (size > 0)
                    list.getChild (random.nextInt (size)).removeProperty ("path", nullptr);
                break;
            case 5:
                // About one step in 200 empties a list, some 30 times in the run, so lists still
                // have time to grow in between.
                if (random.nextInt (20) == 0)
                    list.removeAllChildren (nullptr);
                break;
            default:
            {
                const auto path = anyPath();
                // The plain search returns the first child with this path, so among duplicates the
                // adopter must choose the first too. It has to run before adopt, which may add a
                // match.
                const auto known = list.getChildWithProperty ("path", path);
                // Copied now, since adopting may write a number into the same entry.
                const auto knownUid = known["UID"];
                const auto adopted = adopter.adopt (juce::ValueTree (type, { { "path", path }, { "step", step } }));

                if (known.isValid())
                {
                    ASSERT_EQ (adopted, known) << step;
                    EXPECT_EQ (list.getNumChildren(), size);

                    // Entries inserted by case 0 carry no number, which reads as 0; adoption must
                    // give them one, as the last check demands, so only a number already there is
                    // compared.
                    if ((int) knownUid != 0)
                        EXPECT_EQ (adopted["UID"], knownUid);
                }
                else
                {
                    ASSERT_EQ (list.getNumChildren(), size + 1) << step;
                    // A new entry goes to the end, at the index that equals the old count.
                    EXPECT_EQ (adopted, list.getChild (size));
                }

                // The step differs on each round, so finding it proves that the properties of this
                // very adoption were copied in.
                EXPECT_EQ ((int) adopted["step"], step);
                EXPECT_NE ((int) adopted["UID"], 0);
            }
        }
    }
}

// Numbers must outlive the library object: the second one finds the same three files again and has
// to match them by path to the stored entries instead of numbering them anew.
TEST_F (LibraryEntriesCase, ASecondLibraryReaddsTheDownloadsWithTheirNumbers)
{
    const auto downloads = userRoot.getChildFile ("Samples/Downloads");
    writeWav (downloads.getChildFile ("a.wav"), 1.0);
    writeWav (downloads.getChildFile ("b.wav"), 1.0);
    writeWav (downloads.getChildFile ("Pack/c.wav"), 1.0);

    makeLibrary();
    std::map<juce::String, int> uids;
    int counter = 0;
    onMessageThread ([&]
    {
        for (const auto& entry : library->samplesTree)
            uids[entry["path"].toString()] = entry["UID"];

        counter = library->peekNextUid();
    });
    ASSERT_EQ (uids.size(), 3u);
    EXPECT_EQ (counter, LibraryManager::firstUid + 3);

    // The first library must be gone before the second is made, because it writes its lists and
    // counter to disk as it ends.
    onMessageThread ([&] { library.reset(); });
    makeLibrary();

    onMessageThread ([&]
    {
        EXPECT_EQ (library->samplesTree.getNumChildren(), 3);

        for (const auto& entry : library->samplesTree)
            EXPECT_EQ ((int) entry["UID"], uids[entry["path"].toString()]) << entry["path"].toString();

        // An unchanged counter shows that no number was drawn and thrown away during the second
        // scan.
        EXPECT_EQ (library->peekNextUid(), counter);
    });
}

TEST_F (LibraryEntriesCase, AFolderGivenTwiceIsScannedOnce)
{
    makeLibrary();
    writeWav (audio.getChildFile ("Kit/kick.wav"), 1.0);
    const auto folder = audio.getFullPathName();
    onMessageThread ([&]
    {
        library->setScanFolders ({ folder, folder });
        // Looked at in the same message-thread job that set the folders, before any later job can
        // replace the scanner.
        auto* scanner = dynamic_cast<AudioScanner*> (library->scanner.get());
        ASSERT_NE (scanner, nullptr);
        // Then the download folders, which every scan walks.
        juce::StringArray expected (folder);

        for (const auto& downloads : LibraryManager::downloadFolders())
            if (downloads.isDirectory())
                expected.add (downloads.getFullPathName());

        EXPECT_EQ (scanner->getFolders(), expected);
    });
    ASSERT_TRUE (waitForScan (*library));

    onMessageThread ([&]
    {
        const auto directories = library->libraryTree.getChildWithName ("directories");
        int listed = 0;

        // Only this folder is counted, as the list may name others too.
        for (const auto& dir : directories)
            listed += dir["path"].toString() == folder ? 1 : 0;

        EXPECT_EQ (listed, 1);
        EXPECT_EQ (library->samplesTree.getNumChildren(), 1);
    });
}

TEST_F (LibraryEntriesCase, AnEmptyScanLeavesNoSampleOrTrackButKeepsAnOwnedClip)
{
    makeLibrary();
    writeWav (audio.getChildFile ("Kit/kick.wav"), 1.0);
    writeWav (audio.getChildFile ("Kit/song.wav"), 61.0);
    scan ({ audio.getFullPathName() });

    onMessageThread ([&]
    {
        EXPECT_EQ (library->samplesTree.getNumChildren(), 1);
        EXPECT_EQ (library->tracksTree.getNumChildren(), 1);
        // An unknown id makes getClip add a "clip" entry to the samples, which gives the next scan
        // something other than a scanned file to spare.
        library->getClip (99).setProperty ("owned", 1, nullptr);
    });

    // Setting scan folders clears the scanned entries first; with none given, nothing brings kick
    // or song back.
    scan ({});

    onMessageThread ([&]
    {
        EXPECT_EQ (library->tracksTree.getNumChildren(), 0);
        ASSERT_EQ (library->samplesTree.getNumChildren(), 1);
        EXPECT_TRUE (library->samplesTree.getChild (0).hasType ("clip"));
        EXPECT_EQ ((int) library->samplesTree.getChild (0)["owned"], 1);
    });
}
