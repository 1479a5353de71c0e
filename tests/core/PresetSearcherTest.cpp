/*
 * Runs a background pass over a processor's preset folder and checks what reaches the library's
 * list of that processor, a tree the processor shares. A worker thread reads the files and posts
 * its edits in slices to the message thread, so the tests build, inspect and destroy the processor
 * there but wait for a pass from the test thread, leaving the message loop free to run the
 * hand-over. Most cases follow one path: write files, perhaps seed the list, run a pass, then
 * inspect the entries and names. The later ones stop or destroy the processor at awkward moments,
 * and the last checks the stored library file without a processor.
 */
#include "core/StoredTreeReader.h"
#include "core/TestProcessor.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/LoopTurns.h"
#include "support/TestHelpers.h"
#include "support/ThreadNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace
{
using namespace testing_support;

// Serves as the folder name under the user presets, the key of the library's list, and the pack
// given to files lying loose in that folder.
const juce::String processorName ("Test Processor");

// A processor over its preset folder, with the process's library behind it.
struct PresetSearcherFixture : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so the tests may use the processor
        // without a null check.
        ASSERT_TRUE (runOnMessageThread ([this] { processor = std::make_unique<TestProcessor>(); }));
        folder = userPresetsDir.getChildFile (processorName);
    }

    void TearDown() override
    {
        // The processor goes first and the queue is drained after it, so messages it left behind
        // are run before the next test builds its own. Resetting is harmless when a test has
        // already destroyed it.
        runOnMessageThread ([this] { processor.reset(); });
        drainMessageQueue();
    }

    // Writes a preset file as a save would: a "Preset" with an "asset" child first.
    juce::File writePreset (const juce::String& relativePath,
                            const juce::NamedValueSet& properties,
                            const juce::NamedValueSet& asset = {}) const
    {
        juce::XmlElement xml ("Preset");
        // The child is made even when no asset values are given, so such a file still holds an
        // empty asset element.
        auto* assetXml = xml.createNewChildElement ("asset");

        // Values are written as text, so the number 7 comes back from the file as "7"; the checks
        // on ids therefore cast to int.
        for (const auto& p : asset)
            assetXml->setAttribute (p.name, p.value.toString());

        for (const auto& p : properties)
            xml.setAttribute (p.name, p.value.toString());

        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        // An ASSERT needs a function returning void, so a failed write is only recorded here and
        // the test goes on.
        EXPECT_TRUE (xml.writeTo (file)) << relativePath;
        return file;
    }

    // The returned tree is a handle on the library's own node, not a copy: later edits show
    // through it. It is invalid if the call could not run on the message thread.
    juce::ValueTree libraryList()
    {
        juce::ValueTree list;
        runOnMessageThread ([&] { list = processor->sharedData->getLibraryManager()->getPresetList (processorName); });
        return list;
    }

    // Starts a pass as the preset menus do and waits for its hand-over.
    void runPass()
    {
        ASSERT_TRUE (runOnMessageThread ([this] { processor->rescanPresets (false); }));
        // Polls from the test thread. Waiting on the message thread would block the very loop that
        // has to apply the edits, and the pass would stay under way until the time ran out.
        ASSERT_TRUE (waitFor ([this] { return ! processor->presetSearcher->isPassUnderWay(); }, 20000));
        drainMessageQueue();
    }

    // Runs fn on the message thread; fails the test when it could not.
    template <typename Fn>
    void inspect (Fn&& fn)
    {
        // An ASSERT inside fn returns from fn alone, so the rest of the test body still runs after
        // it fails.
        ASSERT_TRUE (runOnMessageThread (std::forward<Fn> (fn)));
    }

    // Made and destroyed on the message thread; a test that destroys it early leaves it null for
    // TearDown.
    std::unique_ptr<TestProcessor> processor;
    juce::File folder;
};

// Gives the first match, or an invalid tree when there is none. Reading a property of an invalid
// tree yields an empty value rather than a crash, so a missing entry shows up as a failed
// comparison.
juce::ValueTree entryNamed (const juce::ValueTree& list, const juce::String& name)
{
    return list.getChildWithProperty ("name", name);
}

// Finds the duplicates that entryNamed would hide. An entry without a name property reads as "",
// so counting "" covers both missing and empty names.
int countNamed (const juce::ValueTree& list, const juce::String& name)
{
    int n = 0;

    for (const auto& entry : list)
        n += entry["name"].toString() == name ? 1 : 0;

    return n;
}

TEST (PresetNameOfPath, CutsAtEitherSeparatorAndTheLastDot)
{
    struct Case
    {
        const char* path;
        const char* name;
    };

    // The dot is looked for in the last path part only: "Pre.sets/noextension" stays whole, while
    // "Beat.v2.fx" loses just ".fx". A backslash cuts even in a path with forward slashes, so
    // "a\b.fx" gives "b", and ".fx" leaves nothing.
    const Case cases[] = {
        { "/home/u/Presets/Plugin/User/Beat 1.fx", "Beat 1" },
        { "C:\\Presets\\Plugin\\Drums\\Beat.v2.fx", "Beat.v2" },
        { "/home/u/Presets/Plugin/Keys/a\\b.fx", "b" },
        { "/home/u/Pre.sets/noextension", "noextension" },
        { "/home/u/Presets/.fx", "" },
        { "Loose.fx", "Loose" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (InternalPlugin::presetNameOfPath (c.path), juce::String (c.name)) << c.path;
}

TEST_F (PresetSearcherFixture, EntersEachPresetFileWithItsPropertiesButNotItsState)
{
    const auto beat = writePreset ("User/Beat 1.fx",
                                   { { "name", "Beat 1" }, { "product_name", processorName }, { "product_version", "8.30" },
                                     { "tags", "loud" }, { "state", "0a 1f c3" }, { "preset_name", "Beat 1" } },
                                   { { "id", 7 }, { "download_link", "https://store/x.flac" } });
    const auto loose = writePreset ("Loose.fx", { { "name", "Loose" } });
    const auto upper = writePreset ("Keys/Pad.FX", { { "name", "Pad" } });
    // The name attribute says "x", yet the entry is looked up below as ".hidden one": the file
    // name decides what an entry is called.
    const auto hidden = writePreset ("Keys/.hidden one.fx", { { "name", "x" } });
    // Three things that must not become entries: a preset file that does not parse, a good preset
    // under another extension, and a directory with the preset extension.
    ASSERT_TRUE (folder.getChildFile ("Keys/Broken.fx").replaceWithText ("no XML at all"));
    ASSERT_TRUE (folder.getChildFile ("Keys/notes.txt").replaceWithText ("<Preset name=\"notes\"/>"));
    ASSERT_TRUE (folder.getChildFile ("Keys/Folder.fx").createDirectory().wasOk());

    runPass();

    inspect ([&]
    {
        const auto list = processor->sharedData->getLibraryManager()->getPresetList (processorName);
        // ValueTree's == compares identity, not content, so two equal copies would fail here.
        EXPECT_EQ (processor->presets, list) << "the processor shares the library's tree";
        // Beat 1, Loose, Pad and .hidden one.
        EXPECT_EQ (list.getNumChildren(), 4);

        const auto entry = entryNamed (list, "Beat 1");
        ASSERT_TRUE (entry.isValid());
        EXPECT_EQ (entry.getType().toString(), "Preset");
        EXPECT_EQ (entry["preset_name"].toString(), "Beat 1");
        EXPECT_EQ (entry["pack"].toString(), "User");
        EXPECT_EQ (entry["path"].toString(), beat.getFullPathName());
        EXPECT_EQ (entry["product_name"].toString(), processorName);
        EXPECT_EQ (entry["product_version"].toString(), "8.30");
        EXPECT_EQ (entry["tags"].toString(), "loud");
        EXPECT_FALSE (entry.hasProperty ("state"));

        const auto asset = entry.getChildWithName ("asset");
        ASSERT_TRUE (asset.isValid());
        // The exact count shows that the asset is carried over with nothing added.
        EXPECT_EQ (asset.getNumProperties(), 2);
        EXPECT_EQ ((int) asset["id"], 7);
        EXPECT_EQ (asset["download_link"].toString(), "https://store/x.flac");

        // A file lying directly in the preset folder counts as a pack of the processor's name;
        // extensions are compared ignoring case; hidden files are presets too.
        EXPECT_EQ (entryNamed (list, "Loose")["pack"].toString(), processorName);
        EXPECT_EQ (entryNamed (list, "Loose")["path"].toString(), loose.getFullPathName());
        EXPECT_EQ (entryNamed (list, "Pad")["path"].toString(), upper.getFullPathName());
        EXPECT_EQ (entryNamed (list, ".hidden one")["path"].toString(), hidden.getFullPathName());
        EXPECT_FALSE (entryNamed (list, "Broken").isValid());
        EXPECT_FALSE (entryNamed (list, "notes").isValid());
        EXPECT_FALSE (entryNamed (list, "Folder").isValid());

        // The listing filled the empty names from the file names (the broken one too).
        EXPECT_EQ (processor->presetNames, juce::StringArray ({ ".hidden one", "Beat 1", "Broken", "Loose", "Pad" }));
        // The destruction test looks for a leftover thread by this name, so it would pass without
        // testing anything if the name changed.
        EXPECT_EQ (processor->presetSearcher->getThreadName(), "Preset Searching");
    });
}

// The root's state is left out before parsing; how a file spells it must not matter,
// and a state of the store record is the record's own.
TEST_F (PresetSearcherFixture, TheRootsStateIsLeftOutHoweverItIsWritten)
{
    struct Case
    {
        const char* file;
        const char* text;
    };

    // First has a prolog, a comment, a single-quoted state and the text state= inside another
    // value; Second has a byte order mark, line breaks and spaces around the equals signs; Third
    // has no state at all. Cutting at the first "state=" found would damage First's tags.
    const Case cases[] = {
        { "A/First.fx", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- saved -->\r\n"
                        "<Preset state='0a 0b' tags=\"a &quot;state=&quot; b\"><asset state=\"CA\" id=\"3\"/></Preset>" },
        { "A/Second.fx", "\xef\xbb\xbf<Preset\n  tags = \"x\"\n  state = \"0a\" comments=\"after\"/>" },
        { "A/Third.fx", "<Preset tags=\"no state\"><asset id=\"4\"/></Preset>" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.file);
        file.getParentDirectory().createDirectory();
        // Written as raw bytes, since writePreset would let the XML writer choose the quoting and
        // spacing under test. The texts hold no zero byte, so strlen gives their full length.
        ASSERT_TRUE (file.replaceWithData (c.text, std::strlen (c.text))) << c.file;
    }

    runPass();

    inspect ([&]
    {
        const auto list = processor->presets;
        ASSERT_EQ (list.getNumChildren(), 3);

        for (const auto& entry : list)
            EXPECT_FALSE (entry.hasProperty ("state")) << entry["name"].toString();

        EXPECT_EQ (entryNamed (list, "First")["tags"].toString(), "a \"state=\" b");
        // Only the root loses its state; the same attribute one level down survives.
        EXPECT_EQ (entryNamed (list, "First").getChildWithName ("asset")["state"].toString(), "CA");
        EXPECT_EQ (entryNamed (list, "Second")["tags"].toString(), "x");
        EXPECT_EQ (entryNamed (list, "Second")["comments"].toString(), "after");
        EXPECT_EQ (entryNamed (list, "Third")["tags"].toString(), "no state");
    });
}

TEST_F (PresetSearcherFixture, CleaningDropsStaleAndEarlierTwinsAndKeepsStoreEntries)
{
    const auto twin = writePreset ("Drums/Twin.fx", { { "name", "Twin" } });
    const auto gone = writePreset ("Drums/Gone.fx", { { "name", "Gone" }, { "tags", "from file" } });
    const auto kept = writePreset ("Keys/Kept.fx", { { "name", "Kept" } });
    // No file is written at this path, which makes the entry pointing to it stale.
    const auto missing = folder.getChildFile ("Drums/Missing.fx").getFullPathName();

    inspect ([&]
    {
        auto list = processor->sharedData->getLibraryManager()->getPresetList (processorName);

        // Eleven entries, of which the markers tell twins apart and show whether an entry was kept
        // or made anew. Store stays because it has an id and no path property; "Empty path" also
        // has an id but goes, since its path is present and empty. Relative goes although
        // Drums/Twin.fx exists under the preset folder.
        const juce::NamedValueSet entries[] = {
            { { "name", "Twin" }, { "pack", "Drums" }, { "path", twin.getFullPathName() }, { "marker", "earlier" } },
            { { "name", "Twin" }, { "pack", "Drums" }, { "path", twin.getFullPathName() }, { "marker", "later" } },
            { { "name", "Gone" }, { "pack", "Drums" }, { "path", gone.getFullPathName() }, { "marker", "earlier" } },
            { { "name", "Gone" }, { "pack", "Drums" }, { "path", missing }, { "marker", "later, stale" } },
            { { "name", "Store" }, { "pack", "Drums" }, { "id", 12 } },
            { { "name", "" }, { "id", 3 } },
            { { "name", "Orphan" }, { "pack", "Drums" } },
            { { "name", "Empty path" }, { "path", "" }, { "id", 4 } },
            { { "name", "A folder" }, { "path", folder.getChildFile ("Drums").getFullPathName() } },
            { { "name", "Relative" }, { "path", "Drums/Twin.fx" } },
            { { "name", "Kept" }, { "preset_name", "Kept" }, { "pack", "Keys" }, { "path", kept.getFullPathName() },
              { "state", "0a 0b" } },
        };

        for (const auto& properties : entries)
        {
            juce::ValueTree entry ("Preset");

            for (const auto& p : properties)
                entry.setProperty (p.name, p.value, nullptr);

            // The handle edits the library's tree directly, so the pass starts from these entries;
            // nullptr means no undo is recorded.
            list.appendChild (entry, nullptr);
        }
    });

    runPass();

    inspect ([&]
    {
        const auto list = processor->sharedData->getLibraryManager()->getPresetList (processorName);

        EXPECT_EQ (countNamed (list, "Twin"), 1);
        EXPECT_EQ (entryNamed (list, "Twin")["marker"].toString(), "later");

        // Both went; the file brought one back.
        EXPECT_EQ (countNamed (list, "Gone"), 1);
        // The earlier Gone had a valid path but fell as a twin of the later one, which itself fell
        // as stale. The missing marker proves that this entry was built from the file.
        EXPECT_FALSE (entryNamed (list, "Gone").hasProperty ("marker"));
        EXPECT_EQ (entryNamed (list, "Gone")["path"].toString(), gone.getFullPathName());
        EXPECT_EQ (entryNamed (list, "Gone")["tags"].toString(), "from file");

        EXPECT_TRUE (entryNamed (list, "Store").isValid());
        EXPECT_EQ (countNamed (list, ""), 0);

        for (const auto* name : { "Orphan", "Empty path", "A folder", "Relative" })
            EXPECT_FALSE (entryNamed (list, name).isValid()) << name;

        EXPECT_EQ (countNamed (list, "Kept"), 1);
        // The entry was already known, so this shows that a state is also taken off entries the
        // pass did not create.
        EXPECT_FALSE (entryNamed (list, "Kept").hasProperty ("state"));
        EXPECT_EQ (list.getNumChildren(), 4);

        // The store entry has no file and so no name to list.
        EXPECT_EQ (processor->presetNames, juce::StringArray ({ "Gone", "Kept", "Twin" }));
    });
}

TEST_F (PresetSearcherFixture, AKnownEntryKeepsItsValuesAndGainsWhatOnlyTheFileHas)
{
    // This file must exist: the seeded entry points to it, and cleaning would otherwise drop the
    // entry before the pass could match it.
    const auto other = writePreset ("Old/Beat 1 copy.fx", { { "name", "Beat 1 copy" } });
    writePreset ("User/Beat 1.fx",
                 { { "name", "Beat 1" }, { "tags", "from file" }, { "comments", "new" }, { "group", "Kicks" } },
                 { { "id", 7 }, { "owned", 1 } });

    inspect ([&]
    {
        auto list = processor->sharedData->getLibraryManager()->getPresetList (processorName);
        // Shares only its name with User/Beat 1.fx; path and pack differ, so the match below rests
        // on the name.
        juce::ValueTree entry ("Preset", { { "name", "Beat 1" }, { "preset_name", "Beat 1" }, { "path", other.getFullPathName() },
                                           { "pack", "Old" }, { "tags", "mine" }, { "id", 31 } });
        entry.appendChild (juce::ValueTree ("asset", { { "id", 5 }, { "preview_link", "https://store/p.mp3" } }), nullptr);
        list.appendChild (entry, nullptr);
    });

    runPass();

    inspect ([&]
    {
        const auto list = processor->sharedData->getLibraryManager()->getPresetList (processorName);
        ASSERT_EQ (countNamed (list, "Beat 1"), 1);
        const auto entry = entryNamed (list, "Beat 1");

        // The entry's own path, tags and id win over the file's, and comments and group are added
        // because the entry lacked them. The pack is the exception and is overwritten.
        EXPECT_EQ (entry["path"].toString(), other.getFullPathName());
        EXPECT_EQ (entry["pack"].toString(), "User") << "the folder of the file found";
        EXPECT_EQ (entry["tags"].toString(), "mine");
        EXPECT_EQ ((int) entry["id"], 31);
        EXPECT_EQ (entry["comments"].toString(), "new");
        EXPECT_EQ (entry["group"].toString(), "Kicks");

        // The store record mirrors the file's.
        const auto asset = entry.getChildWithName ("asset");
        // The record is replaced, not merged: id 5 becomes 7, owned arrives and preview_link
        // disappears. A merge would leave three properties.
        EXPECT_EQ (asset.getNumProperties(), 2);
        EXPECT_EQ ((int) asset["id"], 7);
        EXPECT_EQ ((int) asset["owned"], 1);
        EXPECT_FALSE (asset.hasProperty ("preview_link"));
    });
}

TEST_F (PresetSearcherFixture, RescanTakesTheLibraryListAndListsFileNamesCutAtEitherSeparator)
{
    // On this platform a backslash is an ordinary file name character, so this is one file in
    // Drums, not a folder "a".
    writePreset ("Drums/a\\b.fx", {});
    writePreset ("Keys/Loud.FX", {});
    writePreset ("Keys/loud.fx", {});
    writePreset ("Keys/.fx", {});

    inspect ([&]
    {
        processor->rescanPresets (true);
        EXPECT_EQ (processor->presets, processor->sharedData->getLibraryManager()->getPresetList (processorName));
        // Four files give two names: "b", one of Loud and loud, which differ only in case, and
        // nothing for ".fx", whose name is empty.
        EXPECT_EQ (processor->presetFileNames.size(), 2);
        EXPECT_TRUE (processor->presetFileNames.contains ("b"));
        // The second argument ignores case, so either spelling may be the one that was kept.
        EXPECT_TRUE (processor->presetFileNames.contains ("loud", true));
        EXPECT_FALSE (processor->presetSearcher->isPassUnderWay()) << "a listing starts no pass";
    });
}

TEST_F (PresetSearcherFixture, RescanningTwiceRunsOnePassAndALaterRescanAnother)
{
    writePreset ("User/Beat 1.fx", { { "name", "Beat 1" } });

    inspect ([&]
    {
        // Both calls sit in one message-thread block, so the first pass cannot finish its
        // hand-over between them and the second call is certain to meet it under way.
        processor->rescanPresets (false);
        processor->rescanPresets (false);
        EXPECT_EQ (processor->presetSearcher->getNumPassesStarted(), 1);
        EXPECT_EQ (processor->presetSearcher->mode.load(), 1);
    });

    ASSERT_TRUE (waitFor ([this] { return ! processor->presetSearcher->isPassUnderWay(); }, 20000));
    drainMessageQueue();

    inspect ([&]
    {
        EXPECT_EQ (processor->presetNames, juce::StringArray ({ "Beat 1" }));
        // This pass is not waited for; TearDown destroys the processor while it may still be
        // running.
        processor->rescanPresets (false);
        EXPECT_EQ (processor->presetSearcher->getNumPassesStarted(), 2);
    });
}

TEST_F (PresetSearcherFixture, AStopDropsTheHandOverAndKeepsThePresetNames)
{
    for (int i = 0; i < 50; ++i)
        writePreset ("Pack " + juce::String (i % 5) + "/Beat " + juce::String (i) + ".fx", { { "name", "Beat " + juce::String (i) } });

    inspect ([&]
    {
        // A marker name: it would not stay alone if any of the pass's names got through.
        processor->presetNames = { "Old" };
        processor->rescanPresets (false);
        // Whether the thread is still reading or has posted its edits, nothing reaches the processor.
        processor->presetSearcher->stopPass();
        // The stop is synchronous: when it returns, the thread has ended and the pass no longer
        // counts as under way.
        EXPECT_FALSE (processor->presetSearcher->isThreadRunning());
        EXPECT_FALSE (processor->presetSearcher->isPassUnderWay());
    });

    // Gives edits posted before the stop their chance to run, so the checks below prove they were
    // dropped and not merely late.
    drainMessageQueue();

    inspect ([&]
    {
        EXPECT_EQ (processor->presetNames, juce::StringArray ({ "Old" }));
        EXPECT_EQ (processor->sharedData->getLibraryManager()->getPresetList (processorName).getNumChildren(), 0);
    });

    // The next pass runs to its end.
    runPass();

    inspect ([&]
    {
        // The 50 file names plus "Old": a pass adds to the names already there instead of
        // replacing them.
        EXPECT_EQ (processor->presetNames.size(), 51);
        EXPECT_EQ (processor->sharedData->getLibraryManager()->getPresetList (processorName).getNumChildren(), 50);
    });
}

TEST_F (PresetSearcherFixture, AnEmptyFolderHandsOverAnEmptyList)
{
    runPass();

    inspect ([&]
    {
        // The processor must hold the library's own tree even when there is nothing to enter.
        EXPECT_EQ (processor->presets, processor->sharedData->getLibraryManager()->getPresetList (processorName));
        EXPECT_EQ (processor->presets.getNumChildren(), 0);
        EXPECT_TRUE (processor->presetNames.isEmpty());
        EXPECT_TRUE (userPresetsDir.isDirectory());
    });
}

TEST_F (PresetSearcherFixture, APipeNamedAsAPresetIsPassedOver)
{
    writePreset ("User/Beat 1.fx", { { "name", "Beat 1" } });
    const auto pipe = folder.getChildFile ("User/Pipe.fx");
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
    // A pass that tried would hang and runPass would time out. The preset written just before also
    // creates the User folder that mkfifo needs.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    runPass();

    inspect ([&]
    {
        const auto list = processor->presets;
        EXPECT_TRUE (entryNamed (list, "Beat 1").isValid());
        EXPECT_FALSE (entryNamed (list, "Pipe").isValid());
    });
}

TEST_F (PresetSearcherFixture, DestroyingTheProcessorDuringAPassEndsItAndLeavesNoThread)
{
    // 400 files with a state of 6000 characters each keep the thread busy long enough for the
    // destruction to fall within the pass.
    for (int i = 0; i < 400; ++i)
        writePreset ("Pack " + juce::String (i % 20) + "/Beat " + juce::String (i) + ".fx",
                     { { "name", "Beat " + juce::String (i) }, { "state", juce::String::repeatedString ("0a ", 2000) } });

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        processor->rescanPresets (false);
        ASSERT_TRUE (processor->presetSearcher->isThreadRunning());
        // Destroyed in the same block that started the pass, so no slice of the hand-over can have
        // run yet.
        processor.reset();
    }));

    EXPECT_TRUE (noThreadNamed ({ "Preset Searching" }));
    drainMessageQueue(); // a slice posted before the stop finds nobody
}

TEST_F (PresetSearcherFixture, AStopWhileTheEditsWaitForTheMessageThreadDropsThem)
{
    writePreset ("User/Beat 1.fx", { { "name", "Beat 1" } });

    // The message thread is held until the processor is gone, so the pass's
    // edits are posted but cannot run before it.
    juce::WaitableEvent held, release;
    juce::MessageManager::callAsync ([&] { held.signal(); release.wait (20000); });
    // From here the message loop is known to sit inside the callback, and nothing posted later can
    // run until release is signalled.
    ASSERT_TRUE (held.wait (20000));

    // Called straight from the test thread, because anything sent through runOnMessageThread would
    // wait for the held loop.
    processor->presetSearcher->startPass();
    // Waits for the thread, not for isPassUnderWay: the pass cannot end while its edits are stuck
    // in the queue.
    EXPECT_TRUE (waitFor ([this] { return ! processor->presetSearcher->isThreadRunning(); }, 20000));
    // The stop must come before the release. The other way round, the loop could apply the edits
    // first and the test would prove nothing.
    processor->presetSearcher->stopPass();
    release.signal();
    drainMessageQueue();

    inspect ([&]
    {
        EXPECT_TRUE (processor->presetNames.isEmpty());
        EXPECT_EQ (processor->sharedData->getLibraryManager()->getPresetList (processorName).getNumChildren(), 0);
    });
}

TEST_F (PresetSearcherFixture, TheLoopServesItsOtherSourcesBetweenTheSlicesOfAHandOver)
{
    const LeastSliceBudget leastBudget;
    constexpr int files = 200;

    for (int i = 0; i < files; ++i)
        writePreset ("Pack " + juce::String (i % 10) + "/Beat " + juce::String (i) + ".fx", { { "name", "Beat " + juce::String (i) } });

    // Taken once and read on each turn of the loop; it sees entries arrive because it shares the
    // library's node.
    const auto list = libraryList();
    int turns = 0, seenPartly = 0;

    // Declared after what it counts into: it stops listening first.
    const LoopTurns input ([&]
    {
        ++turns;
        const auto entered = list.getNumChildren();
        // Counts turns that find between 1 and 199 entries. Turns before the first slice or after
        // the last say nothing about slicing.
        seenPartly += (entered > 0 && entered < files) ? 1 : 0;
    });
    // Without a working listener both counts would stay at zero and the failure would wrongly
    // point at the hand-over.
    ASSERT_TRUE (input.isListening());

    runPass();

    // Read where they are written: the loop keeps turning.
    inspect ([&]
    {
        EXPECT_EQ (processor->presets.getNumChildren(), files);
        EXPECT_GT (turns, 0);
        EXPECT_GT (seenPartly, 0) << "the entries were made in one go of the loop";
    });
}

TEST (PresetLibraryFile, HoldsNoPresetState)
{
    std::unique_ptr<LibraryManager> library;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        library = std::make_unique<LibraryManager>();
        library->ensureLoaded();
        auto list = library->getPresetList (processorName);
        list.appendChild (juce::ValueTree ("Preset", { { "name", "Beat 1" }, { "state", "0a 1f" }, { "tags", "loud" } }), nullptr);
        // There is no explicit save, so the test relies on the file being written by the time the
        // manager is gone.
        library.reset();
    }));
    drainMessageQueue();

    // Reads the stored tree itself instead of loading a second LibraryManager, so a state removed
    // only on loading would not go unnoticed.
    const auto stored = StoredTreeReader::readTreeFromFile (libraryDir.getChildFile ("Presets"));
    // Each processor's list is a child whose type is the processor's name.
    const auto entry = stored.getChildWithName (processorName).getChildWithProperty ("name", "Beat 1");
    ASSERT_TRUE (entry.isValid());
    // Shows that the entry did reach the file, so the missing state is a choice made in saving and
    // not a lost entry.
    EXPECT_EQ (entry["tags"].toString(), "loud");
    EXPECT_FALSE (entry.hasProperty ("state"));
}
} // namespace
