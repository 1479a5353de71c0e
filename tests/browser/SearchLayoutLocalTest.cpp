// The page's local search: what a pass over a processor's presets or the library's
// samples files into the results, the merge of web search replies, the packs' store
// records, and the hand-over between the message thread and the "Preset Search" thread.
#include "browser/SearchLayout.h"

#include "core/TestProcessor.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/LoopTurns.h"
#include "support/TestHelpers.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using testing_support::runOnMessageThread;
using testing_support::TestProcessor;

namespace
{
juce::ValueTree localSearchEntry (std::initializer_list<juce::NamedValueSet::NamedValue> properties)
{
    juce::ValueTree entry ("preset");

    for (const auto& p : properties)
        entry.setProperty (p.name, p.value, nullptr);

    return entry;
}

juce::String localSearchNames (const juce::ValueTree& list)
{
    juce::StringArray names;

    for (const auto& entry : list)
        names.add (entry["name"].toString());

    return names.joinIntoString (",");
}

// "All[] Chords[Pad,Ghost] | Pad,Ghost": the packs with their lists, then the flat list.
juce::String describeLocalResults (const juce::ValueTree& results)
{
    juce::StringArray packs;

    for (const auto& pack : results.getChildWithName ("packs"))
        packs.add (pack["name"].toString() + "[" + localSearchNames (pack.getChildWithName ("presets")) + "]");

    return packs.joinIntoString (" ") + " | " + localSearchNames (results.getChildWithName ("presets"));
}

// A page over a processor of its own, built and destroyed on the message thread;
// the searches go straight to the local pass, as the page's text changes do.
struct LocalSearchCase : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            MySharedData::ensureStyleSheet();
            shared = MySharedData::getInstance();
            library = shared->getLibraryManager();
            library->ensureLoaded();
        }));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            page.reset();
            processor.reset();
            library = nullptr;
            shared.reset();
        });
        testing_support::drainMessageQueue();
    }

    void makePage (const juce::String& ownerName)
    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            processor = std::make_unique<TestProcessor> (ownerName);
            page = std::make_unique<SearchLayout> (processor.get());
        }));
        ASSERT_TRUE (waitForFiling());
    }

    // Kind 2 searches the owner's presets, kind 0 the library's samples.
    void search (const juce::String& text, int kind)
    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            page->getApi()->currentQuery.searchText = text;
            page->getApi()->currentQuery.kind = kind;
            page->clearResults();
            page->searchLocal();
        }));
    }

    // At the least slice budget a filing of a few hundred entries takes one loop turn
    // each: 2 to 5 s on an idle machine, 10 s with every processor busy. The time-out
    // ends only a filing that never settles.
    bool waitForFiling (int timeoutMs = 120000)
    {
        return testing_support::waitFor ([this]
        {
            bool pending = true;
            runOnMessageThread ([&] { pending = page->isLocalPassPending(); });
            return ! pending;
        }, timeoutMs);
    }

    // "Drum 0"... with ids from 1, in "Beats", or spread over "Beats 0"... when packs > 1.
    void addDrums (int count, int packs = 1)
    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            for (int i = 0; i < count; ++i)
                processor->presets.appendChild (localSearchEntry ({ { "name", "Drum " + juce::String (i) },
                                                                    { "pack", packs > 1 ? "Beats " + juce::String (i % packs) : "Beats" },
                                                                    { "id", i + 1 } }), nullptr);
        }));
    }

    juce::String describe()
    {
        juce::String text;
        runOnMessageThread ([&] { text = describeLocalResults (page->getResults()); });
        return text;
    }

    std::shared_ptr<MySharedData> shared; // the process's, held so that it stays
    LibraryManager* library = nullptr;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<SearchLayout> page;
};

// Functions, not globals: the folders are globals of another unit.
juce::File localSearchKitFile() { return downloadsDir.getChildFile ("Kit 1").getChildFile ("snare.wav"); }
juce::File localSearchLoopFile() { return userRoot.getChildFile ("local-search").getChildFile ("loop.wav"); }

void writeLocalSearchFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("RIFF");
}

// The owner's presets: packs "Chords" and "", a producer, no pack, a file in a
// download folder, and two entries without "id", one of them without its file.
void addLocalSearchPresets (juce::ValueTree presets)
{
    presets.removeAllChildren (nullptr);

    for (auto entry : { localSearchEntry ({ { "name", "Pad" }, { "pack", "Chords" }, { "id", 1 } }),
                        localSearchEntry ({ { "name", "Bass" }, { "pack", "" }, { "id", 2 } }),
                        localSearchEntry ({ { "name", "Groove" }, { "pack", "Beats" }, { "producer", "Drumline" }, { "id", 3 } }),
                        localSearchEntry ({ { "name", "Drum Solo" }, { "id", 4 } }),
                        localSearchEntry ({ { "name", "Snare" }, { "pack", "Kit" }, { "path", localSearchKitFile().getFullPathName() }, { "id", 5 } }),
                        localSearchEntry ({ { "name", "Loop" }, { "pack", "Chords" }, { "path", localSearchLoopFile().getFullPathName() } }),
                        localSearchEntry ({ { "name", "Ghost" }, { "pack", "Chords" }, { "path", "/nowhere/ghost.fx" } }) })
        presets.appendChild (entry, nullptr);
}
} // namespace

TEST_F (LocalSearchCase, APassFilesTheMatchingEntriesIntoTheirPacksAndTheFlatList)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };

    // Of the entries without "id" in one pack only the first reaches its list; every
    // match reaches the flat list; entries without "pack" never show.
    const Case cases[] = {
        { "", "All[] Chords[Pad,Loop] User[Bass] Beats[Groove] Kit 1[Snare] | Pad,Bass,Groove,Snare,Loop,Ghost" },
        { "drum", "All[] Beats[Groove] | Groove" },
        { "CHORD", "All[] Chords[Pad,Loop] | Pad,Loop,Ghost" },
        { "kit", "All[] Kit 1[Snare] | Snare" },
        { "nothing like it", "All[] | " },
    };

    writeLocalSearchFile (localSearchKitFile());
    writeLocalSearchFile (localSearchLoopFile());
    makePage ("Test Processor");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (runOnMessageThread ([this] { addLocalSearchPresets (processor->presets); }));
        search (c.text, 2);
        ASSERT_TRUE (waitForFiling());
        EXPECT_EQ (describe(), c.expected);
    }
}

TEST_F (LocalSearchCase, AnEntryWithoutIdWhoseFileIsGoneIsListedThenRemovedFromItsSource)
{
    writeLocalSearchFile (localSearchLoopFile());
    makePage ("Test Processor");
    ASSERT_TRUE (runOnMessageThread ([this] { addLocalSearchPresets (processor->presets); }));

    // Ghost does not match: it stays.
    search ("loop", 2);
    ASSERT_TRUE (waitForFiling());
    EXPECT_EQ (describe(), "All[] Chords[Loop] | Loop");
    ASSERT_TRUE (runOnMessageThread ([this] { EXPECT_EQ (processor->presets.getNumChildren(), 7); }));

    // Ghost is listed and then goes; Snare's file is missing too, but it has an "id";
    // Drum Solo has no "pack" and is left alone.
    search ("", 2);
    ASSERT_TRUE (waitForFiling());
    EXPECT_TRUE (describe().endsWith ("| Pad,Bass,Groove,Snare,Loop,Ghost")) << describe();
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        EXPECT_EQ (localSearchNames (processor->presets), "Pad,Bass,Groove,Drum Solo,Snare,Loop");
    }));
}

TEST_F (LocalSearchCase, AudioModeSearchesTheLibrarysSamples)
{
    writeLocalSearchFile (localSearchKitFile());
    makePage ("Sample Player");
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto samples = library->samplesTree;
        samples.appendChild (localSearchEntry ({ { "name", "Drum Loop" }, { "path", localSearchKitFile().getFullPathName() } }), nullptr); // scanned
        samples.appendChild (localSearchEntry ({ { "name", "Snare" }, { "title", "Drum Snare" }, { "pack", "Kit" },
                                           { "path", localSearchKitFile().getFullPathName() }, { "id", 70 } }), nullptr);
        processor->presets.appendChild (localSearchEntry ({ { "name", "Drum Preset" }, { "pack", "Beats" }, { "id", 3 } }), nullptr);
    }));

    search ("drum", 0);
    ASSERT_TRUE (waitForFiling());
    EXPECT_EQ (describe(), "All[] Kit 1[Snare] | Snare");
}

TEST_F (LocalSearchCase, TheSearchedEntriesAreThoseOfTheRestart)
{
    makePage ("Test Processor");
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        for (int i = 0; i < 200; ++i)
            processor->presets.appendChild (localSearchEntry ({ { "name", "Drum " + juce::String (i) }, { "pack", "Beats" }, { "id", i + 1 } }), nullptr);

        page->getApi()->currentQuery.searchText = "drum";
        page->getApi()->currentQuery.kind = 2;
        page->clearResults();
        page->searchLocal();

        // The message thread goes on using its trees while the pass runs.
        for (auto entry : processor->presets)
            entry.setProperty ("name", "Renamed", nullptr);

        processor->presets.removeChild (0, nullptr);
    }));
    ASSERT_TRUE (waitForFiling());

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto flat = page->getResults().getChildWithName ("presets");
        ASSERT_EQ (flat.getNumChildren(), 200);
        EXPECT_EQ (flat.getChild (0)["name"].toString(), "Drum 0");
        EXPECT_EQ (flat.getChild (199)["name"].toString(), "Drum 199");
        EXPECT_EQ (processor->presets.getNumChildren(), 199);
    }));
}

TEST_F (LocalSearchCase, AFiledEntryIsTheWholeEntryOfTheRestart)
{
    makePage ("Test Processor");
    juce::ValueTree restartTime[2];

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto plain = localSearchEntry ({ { "name", "Drum A" }, { "pack", "Beats" }, { "id", 5 }, { "rating", 4.5 },
                                         { "tags", "loud" }, { "owned", true } });
        auto nested = localSearchEntry ({ { "name", "Drum B" }, { "pack", "" }, { "id", 6 } });
        nested.appendChild (juce::ValueTree ("layer", { { "gain", 0.5 } }), nullptr);
        processor->presets.appendChild (plain, nullptr);
        processor->presets.appendChild (nested, nullptr);
        restartTime[0] = plain.createCopy();
        restartTime[1] = nested.createCopy();

        page->getApi()->currentQuery.searchText = "drum";
        page->getApi()->currentQuery.kind = 2;
        page->clearResults();
        page->searchLocal();

        // Changed in place before the filing: properties, their order and the child.
        plain.removeProperty ("rating", nullptr);
        plain.setProperty ("zz", 1, nullptr);
        nested.getChild (0).setProperty ("gain", 1.0, nullptr);
    }));
    ASSERT_TRUE (waitForFiling());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto results = page->getResults();
        const auto flat = results.getChildWithName ("presets");
        const auto packs = results.getChildWithName ("packs");
        ASSERT_EQ (flat.getNumChildren(), 2);

        const juce::ValueTree filed[][2] = {
            { flat.getChild (0), packs.getChildWithProperty ("name", "Beats").getChildWithName ("presets").getChild (0) },
            { flat.getChild (1), packs.getChildWithProperty ("name", "User").getChildWithName ("presets").getChild (0) },
        };

        for (int i = 0; i < 2; ++i)
        {
            for (const auto& entry : filed[i])
            {
                EXPECT_TRUE (entry.isEquivalentTo (restartTime[i])) << entry.toXmlString();
                EXPECT_EQ (entry.getType().toString(), "preset");
            }

            // The flat list and the pack hold trees of their own.
            EXPECT_FALSE (filed[i][0] == filed[i][1]);
            EXPECT_EQ (filed[i][0].getPropertyName (0).toString(), "name");
        }
    }));
}

TEST_F (LocalSearchCase, WebItemsJoinTheirPackAndAllOnceEach)
{
    makePage ("Test Processor");
    ASSERT_TRUE (runOnMessageThread ([this] { addLocalSearchPresets (processor->presets); }));
    search ("groove", 2);
    ASSERT_TRUE (waitForFiling());

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto reply = juce::ValueTree::fromXml (
            "<response><presets>"
            "<preset id='7' name='Seven' pack='Beats'/>"
            "<preset id='8' name='Eight' pack=''/>"
            "<preset id='3' name='Groove Online' pack='Beats'/>"
            "</presets></response>");
        page->mergeResults (reply.createCopy());
        page->mergeResults (reply.createCopy());

        // Clips merge as presets do; a reply with neither merges nothing.
        page->mergeResults (juce::ValueTree::fromXml ("<response><clips><clip id='9' name='Nine' pack='Beats'/></clips></response>"));
        page->mergeResults (juce::ValueTree::fromXml ("<response><packs><pack id='1' name='Nowhere'/></packs></response>"));
        page->mergeResults ({});
    }));

    // Groove (id 3) is already in "Beats"; by id alone, web items do not look at names.
    EXPECT_EQ (describe(), "All[Seven,Eight,Groove Online,Nine] Beats[Groove,Seven,Nine] User[Eight] | Groove");
}

TEST_F (LocalSearchCase, ANewPackTakesTheLibrarysRecordByIdOrByName)
{
    makePage ("Test Processor");

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        library->addPack ("Test Processor", juce::ValueTree ("pack", { { "id", 12 }, { "name", "Chords" }, { "image", "chords.png" } }));
        library->addPack ("Test Processor", juce::ValueTree ("pack", { { "id", 13 }, { "name", "Beats" }, { "image", "beats.png" } }));
        library->addPack (LibraryManager::samplePackProduct, juce::ValueTree ("pack", { { "id", 12 }, { "name", "Kit" }, { "image", "kit.png" } }));

        // By id: a record of another name is not taken, and the search stops there; by
        // name when the id is unknown. Below kind 2 the packs are the sample player's.
        struct Case
        {
            int kind;
            juce::ValueTree pack;
            juce::String expected;
        };

        const Case cases[] = {
            { 2, juce::ValueTree ("pack", { { "id", 12 }, { "name", "Chords" } }), "chords.png" },
            { 2, juce::ValueTree ("pack", { { "id", 13 }, { "name", "Chords" } }), "" },
            { 2, juce::ValueTree ("pack", { { "id", 99 }, { "name", "Beats" } }), "beats.png" },
            { 2, juce::ValueTree ("pack", { { "name", "Beats" } }), "beats.png" },
            { 2, juce::ValueTree ("pack", { { "name", "Unknown" } }), "" },
            { 2, juce::ValueTree ("pack", { { "id", 12 }, { "name", "Kit" } }), "" },
            { 0, juce::ValueTree ("pack", { { "id", 12 }, { "name", "Kit" } }), "kit.png" },
            { 1, juce::ValueTree ("pack", { { "name", "Chords" } }), "" },
        };

        for (const auto& c : cases)
        {
            page->getApi()->currentQuery.kind = c.kind;
            auto pack = c.pack;
            page->fillPackInfo (pack);
            EXPECT_EQ (pack["image"].toString(), c.expected) << c.kind << " " << c.pack.toXmlString();
        }

        processor->presets.appendChild (localSearchEntry ({ { "name", "Pad" }, { "pack", "Chords" }, { "id", 1 } }), nullptr);
    }));

    // A pack that a pass adds takes the record of its name at once.
    search ("pad", 2);
    ASSERT_TRUE (waitForFiling());
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto chords = page->getResults().getChildWithName ("packs").getChildWithProperty ("name", "Chords");
        EXPECT_EQ (chords["image"].toString(), "chords.png");
        EXPECT_EQ ((int) chords["id"], 12);
    }));
}

//==============================================================================
TEST_F (LocalSearchCase, TwentyTextChangesEndWithTheLastQuerysResultsAlone)
{
    struct Case
    {
        const char* owner;
        int kind;
        int entries;
    };

    for (const auto& c : { Case { "Test Processor", 2, 5000 }, Case { "Sample Player", 0, 50000 } })
    {
        SCOPED_TRACE (c.owner);
        makePage (c.owner);

        // Every tenth entry is in a pack; names count up, so each query has its own matches.
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto source = c.kind == 0 ? library->samplesTree : processor->presets;
            source.removeAllChildren (nullptr);

            for (int i = 0; i < c.entries; ++i)
            {
                auto entry = localSearchEntry ({ { "name", "Sound " + juce::String (i) }, { "id", i + 1 } });

                if (i % 10 == 0)
                    entry.setProperty ("pack", "Pack " + juce::String (i % 7), nullptr);

                source.appendChild (entry, nullptr);
            }
        }));

        // Typing "Sound 1230" and back, a letter every 50 ms.
        const juce::StringArray texts { "S", "So", "Sou", "Soun", "Sound", "Sound ", "Sound 1", "Sound 12", "Sound 123",
                                        "Sound 1230", "Sound 123", "Sound 12", "Sound 1", "Sound ", "Sound 4", "Sound 40",
                                        "Sound 400", "Sound 4", "Sound 3", "Sound 30" };

        for (const auto& text : texts)
        {
            search (text, c.kind);
            juce::Thread::sleep (50);
        }

        ASSERT_TRUE (waitForFiling());

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            juce::StringArray expected;

            for (int i = 0; i < c.entries; i += 10)
                if (juce::String ("Sound " + juce::String (i)).contains ("Sound 30"))
                    expected.add ("Sound " + juce::String (i));

            const auto results = page->getResults();
            EXPECT_EQ (localSearchNames (results.getChildWithName ("presets")), expected.joinIntoString (","));

            int inPacks = 0;

            for (const auto& pack : results.getChildWithName ("packs"))
                inPacks += pack.getChildWithName ("presets").getNumChildren();

            EXPECT_EQ (inPacks, expected.size());
        }));

        runOnMessageThread ([this] { page.reset(); processor.reset(); });
    }
}

TEST_F (LocalSearchCase, AFilingGoesInSlicesBetweenWhichTheLoopTurnsAndANewSearchDropsItsRest)
{
    const testing_support::LeastSliceBudget leastBudget;
    constexpr int entries = 300;
    makePage ("Test Processor");
    addDrums (entries);
    search ("drum", 2);

    // Seen on the message thread at each turn of its loop; wanted is what the
    // newest search files in all.
    int wanted = entries, partlyFiled = 0, settledPartly = 0;
    const testing_support::LoopTurns input ([&]
    {
        const auto filed = page->getResults().getChildWithName ("presets").getNumChildren();
        const auto pending = page->isLocalPassPending();
        partlyFiled += (pending && filed > 0 && filed < wanted) ? 1 : 0;
        settledPartly += (! pending && filed < wanted) ? 1 : 0;
    });
    ASSERT_TRUE (input.isListening());
    ASSERT_TRUE (waitForFiling());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_GT (partlyFiled, 0) << "the matches were filed in one go of the loop";
        EXPECT_EQ (settledPartly, 0) << "a pass counted as settled before its filing ended";
        EXPECT_EQ (page->getResults().getChildWithName ("presets").getNumChildren(), entries);
        EXPECT_EQ (page->getResults().getChildWithName ("packs").getChildWithProperty ("name", "Beats")
                       .getChildWithName ("presets").getNumChildren(), entries);
        partlyFiled = 0;
    }));

    // A new search while the filing is under way: the rest of the older one never lands.
    search ("", 2);
    ASSERT_TRUE (testing_support::waitFor ([&]
    {
        bool started = false;
        runOnMessageThread ([&] { started = partlyFiled > 0; });
        return started;
    }, 20000));
    // Still pending for the older filing, so the count changes before anything settles.
    ASSERT_TRUE (runOnMessageThread ([&] { wanted = 111; }));

    {
        // The newer pass waits for the lock while the older filing's next slice comes due:
        // a timer started after it fires after it.
        const juce::ScopedLock heldByAnotherPage (presetSearchLock);
        search ("drum 1", 2);
        const auto later = std::make_shared<std::atomic<bool>> (false);
        ASSERT_TRUE (runOnMessageThread ([later] { juce::Timer::callAfterDelay (5, [later] { *later = true; }); }));
        ASSERT_TRUE (testing_support::waitFor ([later] { return later->load(); }));
        ASSERT_TRUE (runOnMessageThread ([&] { EXPECT_TRUE (page->isLocalPassPending()) << "the older filing settled the newer pass"; }));
    }

    ASSERT_TRUE (waitForFiling());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        juce::StringArray expected;

        for (int i = 0; i < entries; ++i)
            if (juce::String (i).startsWith ("1"))
                expected.add ("Drum " + juce::String (i));

        const auto results = page->getResults();
        EXPECT_EQ (localSearchNames (results.getChildWithName ("presets")), expected.joinIntoString (","));
        EXPECT_EQ (localSearchNames (results.getChildWithName ("packs").getChildWithProperty ("name", "Beats").getChildWithName ("presets")),
                   expected.joinIntoString (","));
        EXPECT_EQ (settledPartly, 0);
    }));
}

TEST_F (LocalSearchCase, AClearLetsTheOldResultsGoInLaterSlicesAndLeavesTreesHeldElsewhereWhole)
{
    const testing_support::LeastSliceBudget leastBudget;
    constexpr int entries = 300;
    makePage ("Test Processor");
    addDrums (entries, 3);
    search ("drum", 2);
    ASSERT_TRUE (waitForFiling());

    // Told when its list goes: its parent changes then.
    struct ParentProbe : juce::ValueTree::Listener
    {
        void valueTreeParentChanged (juce::ValueTree&) override { ++changes; }
        int changes = 0;
    } probe;

    juce::ValueTree heldPack, watchedEntry;
    std::size_t freedByClear = 0;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto old = page->getResults();
        heldPack = old.getChildWithName ("packs").getChildWithProperty ("name", "Beats 1");
        watchedEntry = old.getChildWithName ("presets").getChild (0);
        watchedEntry.addListener (&probe);
    }));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const testing_support::ScopedAllocationCounter counter;
        page->clearResults();
        freedByClear = counter.deallocations();

        EXPECT_EQ (page->getResults().getNumChildren(), 0);
        EXPECT_EQ (probe.changes, 0) << "the clear freed the old results in its own job";
        EXPECT_TRUE (heldPack.getParent().isValid());
        EXPECT_TRUE (page->isReleasingOldResults());
    }));
    EXPECT_LT (freedByClear, (size_t) entries) << "the clear freed the old results in its own job";

    // A new search files while the old results go; what it files is untouched.
    int turnsWhileReleasing = 0;
    const testing_support::LoopTurns turns ([&] { turnsWhileReleasing += page->isReleasingOldResults() ? 1 : 0; });
    ASSERT_TRUE (turns.isListening());
    search ("drum 1", 2);
    ASSERT_TRUE (waitForFiling());
    ASSERT_TRUE (testing_support::waitFor ([&]
    {
        bool releasing = true;
        runOnMessageThread ([&] { releasing = page->isReleasingOldResults(); });
        return ! releasing;
    }, 20000));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_GT (turnsWhileReleasing, 1) << "the old results went in one go of the loop";
        EXPECT_EQ (probe.changes, 1);
        EXPECT_FALSE (watchedEntry.getParent().isValid());
        EXPECT_EQ (watchedEntry["name"].toString(), "Drum 0");
        watchedEntry.removeListener (&probe);

        // A tree held elsewhere leaves the old results whole, as it did when they were freed at once.
        EXPECT_FALSE (heldPack.getParent().isValid());
        EXPECT_EQ (heldPack["name"].toString(), "Beats 1");
        EXPECT_EQ (heldPack.getChildWithName ("presets").getNumChildren(), entries / 3);
        EXPECT_EQ (heldPack.getChildWithName ("presets").getChild (0)["name"].toString(), "Drum 1");

        const auto flat = page->getResults().getChildWithName ("presets");
        EXPECT_EQ (flat.getNumChildren(), 111);
        EXPECT_EQ (flat.getChild (0)["name"].toString(), "Drum 1");
    }));
}

TEST_F (LocalSearchCase, ARestartAndThePagesEndDoNotWaitForTheSearchLock)
{
    makePage ("Test Processor");
    ASSERT_TRUE (runOnMessageThread ([this] { addLocalSearchPresets (processor->presets); }));

    // Another page's pass holds the lock: this page's pass waits for it, and a restart
    // or the page's end asks that pass to stop instead of waiting for the lock.
    EXPECT_TRUE (testing_support::finishesWhileHeld (presetSearchLock, [this]
    {
        search ("drum", 2);
        search ("pad", 2);
        runOnMessageThread ([this] { EXPECT_TRUE (page->isLocalPassPending()); page.reset(); });
    }));

    EXPECT_EQ (page, nullptr);
}

TEST_F (LocalSearchCase, APassLetGoOnceTheLockIsFreeFilesItsResults)
{
    makePage ("Test Processor");
    ASSERT_TRUE (runOnMessageThread ([this] { addLocalSearchPresets (processor->presets); }));

    {
        const juce::ScopedLock sl (presetSearchLock);
        search ("drum", 2);
        bool pending = false;
        runOnMessageThread ([&] { pending = page->isLocalPassPending(); });
        EXPECT_TRUE (pending);
    }

    ASSERT_TRUE (waitForFiling());
    EXPECT_EQ (describe(), "All[] Beats[Groove] | Groove");
}

TEST (LocalSearch, APassAskedToStopHandsNothingBack)
{
    SearchLayout::LocalPassJob job;
    job.add (localSearchEntry ({ { "name", "Pad" }, { "pack", "Chords" }, { "id", 1 } }));

    struct Idle : juce::Thread
    {
        Idle() : juce::Thread ("idle") {}
        void run() override {}
    } idle;

    EXPECT_TRUE (SearchLayout::matchLocalEntries (job, &idle).complete);
    EXPECT_EQ (SearchLayout::matchLocalEntries (job, &idle).matches.size(), 1);

    idle.signalThreadShouldExit();
    const auto stopped = SearchLayout::matchLocalEntries (job, &idle);
    EXPECT_FALSE (stopped.complete);
    EXPECT_TRUE (stopped.matches.isEmpty());
}

TEST (LocalSearch, TheThreadIsNamedPresetSearch)
{
    SearchLayout::SearchThread thread (nullptr);
    EXPECT_EQ (thread.getThreadName(), "Preset Search");
}
