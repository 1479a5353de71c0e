/*
 * Tests how a processor finds its presets on disk and lists them by name and by pack. The fixture
 * creates a TestProcessor and points at its folder below userPresetsDir; tests fill that folder
 * with empty .fx files and call rescanPresets, or query the packs directly. The flat list of names
 * is sorted plainly, ignoring case, whereas pack listings use natural order. The processor is used
 * on the message thread, and change messages are counted after the queue has drained.
 */
#include "core/TestProcessor.h"
#include "plugin/Defaults.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// A processor whose preset folder holds two packs and presets outside any pack.
struct PresetListFixture : ::testing::Test
{
    // Only the path is set here and nothing is written, so a test can begin without a preset
    // folder and decide itself what exists.
    void SetUp() override
    {
        runOnMessageThread ([this] { processor = std::make_unique<TestProcessor>(); });
        folder = userPresetsDir.getChildFile ("Test Processor");
    }

    // The processor is released on the message thread, where it was made, before the fixture
    // itself is destroyed.
    void TearDown() override
    {
        runOnMessageThread ([this] { processor.reset(); });
    }

    // Creating a file also creates its missing parent folders, so "Drums/Beat 1" is enough to make
    // the pack "Drums".
    void addPresets (const juce::StringArray& relativePaths) const
    {
        for (const auto& path : relativePaths)
            ASSERT_TRUE (folder.getChildFile (path + ".fx").create().wasOk()) << path;
    }

    void addStandardPresets() const
    {
        // "Beat 10" tells the two sort orders apart: it comes before "Beat 2" in the plain one and
        // after it in the natural one. "Loose" lies outside any pack.
        addPresets ({ "Drums/Beat 1", "Drums/Beat 2", "Drums/Beat 10", "Keys/Pad", "Loose" });
    }

    std::unique_ptr<TestProcessor> processor;
    juce::File folder;
};

TEST_F (PresetListFixture, RescanListsEveryPresetFileOnceSortedIgnoringCase)
{
    // Files left by an earlier test would add names to the exact lists below.
    ASSERT_FALSE (userPresetsDir.exists());
    addStandardPresets();
    // "Keys/beat 2" differs from "Drums/Beat 2" only in case, so the seven files give six names.
    // "more.v2" sits one folder deeper than a pack and has a dot that must not be taken for the
    // extension.
    addPresets ({ "Keys/deep/more.v2", "Keys/beat 2" });
    ASSERT_TRUE (folder.getChildFile ("Keys/folder.fx").createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("Keys/notes.txt").create().wasOk());

    ChangeRecorder changes;
    runOnMessageThread ([&]
                        {
                            processor->addChangeListener (&changes);
                            processor->rescanPresets (true);
                        });
    // Change messages are delivered through the queue, so it has to be emptied before they are
    // counted.
    drainMessageQueue();

    runOnMessageThread ([&]
                        {
                            // Names come from the file names (dots inside kept); a second
                            // spelling of a name, a folder named like a preset and other
                            // files are left out.
                            const juce::StringArray expected ({ "Beat 1", "Beat 10", "Beat 2", "Loose", "more.v2", "Pad" });
                            ASSERT_EQ (processor->presetFileNames.size(), expected.size());

                            // Either spelling of "Beat 2" may be the one kept, so case is ignored
                            // here.
                            for (int i = 0; i < expected.size(); ++i)
                                EXPECT_TRUE (processor->presetFileNames[i].equalsIgnoreCase (expected[i])) << i;

                            EXPECT_EQ (processor->presetNames, processor->presetFileNames);
                            // The recorder is local to this test while the processor lives until
                            // TearDown, so it must be unregistered first.
                            processor->removeChangeListener (&changes);
                        });
    EXPECT_EQ (changes.count(), 1);
}

TEST_F (PresetListFixture, RescanOnlyAddsNamesAndKeepsFilledPresetNames)
{
    addPresets ({ "Drums/Beat 1" });

    runOnMessageThread ([&]
                        {
                            // With a name already in presetNames, the rescan fills presetFileNames
                            // but leaves this list as it is; in the test above, where it was not
                            // filled beforehand, it ends up equal to the file names.
                            processor->presetNames = { "From Library" };
                            processor->rescanPresets (false);
                            EXPECT_EQ (processor->presetFileNames, juce::StringArray ({ "Beat 1" }));
                            EXPECT_EQ (processor->presetNames, juce::StringArray ({ "From Library" }));
                        });

    ASSERT_TRUE (folder.getChildFile ("Drums/Beat 1.fx").deleteFile());
    addPresets ({ "Drums/Alpha" });

    runOnMessageThread ([&]
                        {
                            // "Beat 1" stays listed although its file is gone, and "Alpha" is
                            // sorted in ahead of it and not appended.
                            processor->rescanPresets (true);
                            EXPECT_EQ (processor->presetFileNames, juce::StringArray ({ "Alpha", "Beat 1" }));
                        });
}

TEST_F (PresetListFixture, RescanWithoutPresetFolderCreatesThePresetsRootOnly)
{
    runOnMessageThread ([&]
                        {
                            processor->rescanPresets (true);
                            EXPECT_TRUE (processor->presetFileNames.isEmpty());
                            EXPECT_TRUE (processor->getPackFolders().isEmpty());
                            // An empty pack name asks for the presets that lie outside any pack.
                            EXPECT_TRUE (processor->getPresetFilesInPack ({}).isEmpty());
                        });
    EXPECT_TRUE (userPresetsDir.isDirectory());
    EXPECT_FALSE (folder.exists());
}

TEST_F (PresetListFixture, PackListingsAreInNaturalOrder)
{
    addStandardPresets();
    addPresets ({ "Pack 10/x", "Pack 9/x", "Drums/beat 3" });
    // This file lies beside the processor's own folder, exactly where the pack name ".." would
    // lead.
    ASSERT_TRUE (userPresetsDir.getChildFile ("Outside.fx").create().wasOk());

    runOnMessageThread ([&]
                        {
                            struct Case
                            {
                                juce::String pack;
                                juce::StringArray expected;
                            };

                            // "beat 3" falls between "Beat 2" and "Beat 10", so numbers compare by
                            // value and case is ignored. "Drums/.." would resolve to the folder
                            // holding "Loose", yet must give nothing, as must ".." and a pack that
                            // does not exist.
                            const Case cases[] = {
                                { "Drums", { "Beat 1", "Beat 2", "beat 3", "Beat 10" } },
                                { "Keys", { "Pad" } },
                                { "", { "Loose" } },
                                { "Missing", {} },
                                { "..", {} },
                                { "Drums/..", {} },
                            };

                            for (const auto& c : cases)
                                EXPECT_EQ (processor->getPresetFilesInPack (c.pack), c.expected) << c.pack;
                        });
}

TEST_F (PresetListFixture, PackFoldersJoinThePacksTreeWithoutRepeats)
{
    addStandardPresets();
    addPresets ({ "Pack 10/x", "Pack 9/x" });

    runOnMessageThread ([&]
                        {
                            // "Drums" already exists as a folder and must not appear twice, the
                            // empty name must be dropped, and "Store 2" has no folder but still
                            // joins the sorted result.
                            for (const auto* name : { "Store 2", "Drums", "" })
                            {
                                juce::ValueTree pack ("pack");
                                pack.setProperty ("name", name, nullptr);
                                processor->packs.appendChild (pack, nullptr);
                            }

                            EXPECT_EQ (processor->getPackFolders(),
                                       juce::StringArray ({ "Drums", "Keys", "Pack 9", "Pack 10", "Store 2" }));
                        });
}

TEST_F (PresetListFixture, LoadPresetAtHandsTheListedNameOver)
{
    runOnMessageThread ([&]
                        {
                            processor->loadPresetAt (0);
                            EXPECT_TRUE (processor->loadedPresets.isEmpty()); // nothing listed yet
                        });

    addStandardPresets();

    runOnMessageThread ([&]
                        {
                            processor->rescanPresets (true);
                            processor->loadPresetAt (2);
                            processor->loadPresetAt (5);
                            processor->loadPresetAt (-1);
                            // The sorted list is Beat 1, Beat 10, Beat 2, Loose, Pad, so index 2
                            // is "Beat 2". Index 5 is one past the end and -1 lies before the
                            // start; both hand over an empty name. With nothing listed, as above,
                            // no name is handed over at all.
                            EXPECT_EQ (processor->loadedPresets, juce::StringArray ({ "Beat 2", "", "" }));
                        });
}
} // namespace

TEST_F (PresetListFixture, PresetListScansOnlyOnTheFirstCallAndGivesACopy)
{
    addPresets ({ "Alpha" });

    runOnMessageThread ([this]
    {
        // The flag is still false after construction; the first getPresetList sets it and does the
        // scan.
        EXPECT_FALSE (processor->presetListRequested);
        auto names = processor->getPresetList();
        EXPECT_TRUE (processor->presetListRequested);
        EXPECT_TRUE (names.contains ("Alpha"));

        // Added after the first call, "Beta" stays out of the next result, which shows that later
        // calls do not look at the disk again.
        addPresets ({ "Beta" });
        names = processor->getPresetList();
        EXPECT_TRUE (names.contains ("Alpha"));
        EXPECT_FALSE (names.contains ("Beta"));

        // The caller may change the list it got back; the processor's own names must not follow.
        names.add ("Gamma");
        EXPECT_FALSE (processor->getPresetList().contains ("Gamma"));
    });
}
