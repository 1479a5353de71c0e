#include "library/LibraryManager.h"

#include "core/DisplayMessage.h"
#include "core/StoredTreeReader.h"
#include "core/TreeFileWriter.h"
#include "library/LibraryEntries.h"
#include "library/PackInstaller.h"
#include "library/ZipTestArchives.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "plugin/ProductIdentity.h"
#include "support/LogCapture.h"
#include "support/LoopTurns.h"
#include "support/SanitizerBuild.h"
#include "support/ShownMessages.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace
{
const juce::String listPacksPath = storePaths::listPacks;
const juce::String packInfoPath = storePaths::packInfo;
const juce::String presetPackPath = storePaths::presetPack;
const juce::String audioInfoPath = "/audioclip/get_audio_info/";

using zip_test_archives::bytesOf;
using zip_test_archives::zipBytes;

// Marks the named entry of an archive as a symbolic link (file type 0xA in the high
// bits of its external attributes).
void markAsLink (juce::MemoryBlock& zip, const juce::String& entryName)
{
    auto* bytes = static_cast<juce::uint8*> (zip.getData());

    for (size_t p = 0; p + 46 < zip.getSize(); ++p)
    {
        if (bytes[p] != 'P' || bytes[p + 1] != 'K' || bytes[p + 2] != 1 || bytes[p + 3] != 2)
            continue;

        const auto nameLength = (size_t) (bytes[p + 28] | (bytes[p + 29] << 8));

        if (juce::String::fromUTF8 ((const char*) bytes + p + 46, (int) nameLength) == entryName)
        {
            bytes[p + 5] = 3;     // made on Unix
            bytes[p + 41] = 0xa0; // S_IFLNK
        }
    }
}

juce::StringArray withoutDownloads (const juce::StringArray& paths)
{
    juce::StringArray kept;

    for (const auto& p : paths)
        if (! p.startsWith ("Downloads"))
            kept.add (p);

    return kept;
}

// count tiny silent WAV files in 20 artist folders under folder, which is emptied first.
juce::File writeShortFiles (const juce::File& folder, int count)
{
    folder.deleteRecursively();
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> silence (1, 80);
    silence.clear();

    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("artist" + juce::String (i % 20)).getChildFile ("s" + juce::String (i) + ".wav");
        file.getParentDirectory().createDirectory();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 8000.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    return folder;
}

juce::ValueTree writeTree (const juce::ValueTree& tree, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (writeTreeReplacingFile (tree, file));
    return tree;
}

class Library  : public ::testing::Test
{
protected:
    void SetUp() override
    {
        libraryDir.deleteRecursively();
        storeReplies::installDefaults (server);
        server.setReply (listPacksPath, StandInReply::json ("{\"packs\":[]}"));
    }

    void TearDown() override
    {
        if (manager != nullptr)
            destroy();
    }

    // Made on the message thread, so that the recorder hears the reader's message.
    void make()
    {
        runOnMessageThread ([this]
        {
            manager = std::make_unique<LibraryManager>();
            manager->addChangeListener (&changes);
        });
    }

    void destroy()
    {
        runOnMessageThread ([this]
        {
            manager->removeChangeListener (&changes);
            manager.reset();
        });
    }

    template <typename Fn>
    auto onMessage (Fn fn)
    {
        decltype (fn()) result {};
        runOnMessageThread ([&] { result = fn(); });
        return result;
    }

    // A stored reply as the client keeps it, then the dispatcher over all of them.
    void handle (const juce::URL& url, const juce::String& text)
    {
        runOnMessageThread ([&]
        {
            manager->webClient.handleReply (url, text);
            manager->changeListenerCallback (&manager->webClient);
        });
    }

    juce::URL service (const juce::String& path) const { return juce::URL (server.getRoot() + path); }

    // The library's client has nothing queued and its worker has ended: whatever it
    // was asked to send has arrived.
    void waitForNoRequestsBeyond (size_t count)
    {
        drainMessageQueue();
        EXPECT_TRUE (clientSendsNothing (manager->webClient));
        EXPECT_EQ (server.getRequests().size(), count);
    }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    ChangeRecorder changes;
    std::unique_ptr<LibraryManager> manager;
};

// Counts what a tree's listeners hear.
struct HeardChanges  : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++properties; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++children; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++children; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++order; }

    int properties = 0, children = 0, order = 0;
};
} // namespace

//==============================================================================
TEST_F (Library, FirstRunMakesItsFoldersAsksForPacksAndLeavesFiveFiles)
{
    userRoot.getChildFile ("Samples").deleteRecursively();
    make();

    EXPECT_TRUE (userRoot.getChildFile ("Samples").getChildFile ("Downloads").isDirectory());
    ASSERT_TRUE (server.waitForRequests (1, 5000, listPacksPath));
    ASSERT_TRUE (waitFor ([this] { return changes.count() > 0; }));

    EXPECT_TRUE (onMessage ([this]
    {
        return manager->samplesTree.getNumChildren() + manager->tracksTree.getNumChildren()
                   + manager->presetsTree.getNumChildren() + manager->packsTree.getNumChildren()
               == 0;
    }));
    EXPECT_TRUE (changes.allOnMessageThread());

    const auto requests = server.getRequests (listPacksPath);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].field ("product"), "Kettlerun");

    destroy();

    EXPECT_EQ (listTree (libraryDir), juce::StringArray ({ "Packs", "Presets", "Samples", "Settings", "Tracks" }));

    const auto samples = StoredTreeReader::readTreeFromFile (libraryDir.getChildFile ("Samples"));
    EXPECT_TRUE (samples.hasType ("Samples"));
    EXPECT_EQ ((int) samples["UID"], 10000);

    const auto settings = StoredTreeReader::readTreeFromFile (libraryDir.getChildFile ("Settings"));
    ASSERT_TRUE (settings.hasType ("settings"));
    ASSERT_EQ (settings.getNumChildren(), 2);
    EXPECT_TRUE (settings.getChild (0).hasType ("Library"));
    EXPECT_EQ (settings.getChild (0).getNumProperties() + settings.getChild (0).getNumChildren(), 0);
    EXPECT_TRUE (settings.getChild (1).hasType ("PathList"));
}

TEST_F (Library, KeepsTheFourContentTreesFirstInTheirOrder)
{
    make();

    EXPECT_TRUE (onMessage ([this]
    {
        const auto& tree = manager->libraryTree;
        return tree.hasType ("Library") && tree.getChild (0) == manager->packsTree
               && tree.getChild (1) == manager->presetsTree && tree.getChild (2) == manager->samplesTree
               && tree.getChild (3) == manager->tracksTree && manager->searchResultsTree.hasType ("searchResults");
    }));
}

TEST_F (Library, StoredCounterNumbersTheNextEntry)
{
    writeTree (juce::ValueTree ("Samples", { { "UID", 12345 } }), libraryDir.getChildFile ("Samples"));
    make();

    EXPECT_EQ (onMessage ([this] { return manager->nextUid(); }), 12345);
    EXPECT_EQ (onMessage ([this] { return manager->nextUid(); }), 12346);
}

// A stored counter out of range (edited or damaged) must neither hand out numbers
// below 10000 nor run past the last number whose sample menu id fits an int.
TEST_F (Library, AStoredCounterOutOfRangeGoesOnAfterTheNumbersInUse)
{
    struct Case
    {
        juce::var stored;
        juce::Array<int> entryUids;
        juce::Array<int> expected;
    };

    const Case cases[] = {
        { -5, {}, { 10000, 10001 } },
        { 0, {}, { 10000 } },
        { 9999, { 10000, 10004 }, { 10005 } },
        { "12345", { 10001 }, { 10002 } },
        { 30000000000.0, {}, { 10000 } },
        { (juce::int64) 1 << 40, { 10007 }, { 10008 } },
        { std::numeric_limits<int>::max(), { -3, std::numeric_limits<int>::max() }, { 10000 } },
        { LibraryManager::lastUid - 1, {}, { LibraryManager::lastUid - 1, LibraryManager::lastUid, 10000 } },
        { 12345, { 20000 }, { 12345 } }, // in range: taken as stored
    };

    for (const auto& c : cases)
    {
        juce::ValueTree samples ("Samples", { { "UID", c.stored } });

        for (auto uid : c.entryUids)
            samples.appendChild (juce::ValueTree ("Sample", { { "UID", uid } }), nullptr);

        libraryDir.deleteRecursively();
        writeTree (samples, libraryDir.getChildFile ("Samples"));
        make();

        for (auto expected : c.expected)
        {
            const auto uid = onMessage ([this] { return manager->nextUid(); });
            EXPECT_EQ (uid, expected) << c.stored.toString();
            EXPECT_LE ((juce::int64) uid + LibraryEntries::sampleMenuIdOffset, (juce::int64) std::numeric_limits<int>::max());
        }

        destroy();
    }
}

TEST_F (Library, FolderInPlaceOfAFileIsSkippedWhileTheOthersLoad)
{
    libraryDir.getChildFile ("Tracks").getChildFile ("inner").createDirectory();
    writeTree (juce::ValueTree ("Samples", {}, { juce::ValueTree ("Sample", { { "path", "/a/kick.wav" } }) }),
               libraryDir.getChildFile ("Samples"));
    writeTree (juce::ValueTree ("Presets", {}, { juce::ValueTree ("Sample Player") }), libraryDir.getChildFile ("Presets"));
    writeTree (juce::ValueTree ("Packs", {}, { juce::ValueTree ("Kettlerun") }), libraryDir.getChildFile ("Packs"));

    make();
    ASSERT_TRUE (waitFor ([this] { return changes.count() > 0; }));

    EXPECT_TRUE (onMessage ([this]
    {
        return manager->samplesTree.getChild (0)["path"] == juce::var ("/a/kick.wav")
               && manager->presetsTree.getChildWithName ("Sample Player").isValid()
               && manager->packsTree.getChildWithName ("Kettlerun").isValid()
               && manager->tracksTree.getNumChildren() == 0;
    }));

    destroy();
    EXPECT_TRUE (libraryDir.getChildFile ("Tracks").getChildFile ("inner").isDirectory());
}

TEST_F (Library, FileCutInHalfLoadsNothingAndKeepsItsBytes)
{
    juce::ValueTree presets ("Presets");

    for (int i = 0; i < 20; ++i)
        presets.appendChild (juce::ValueTree ("Processor" + juce::String (i), { { "n", i } }), nullptr);

    juce::MemoryOutputStream whole;
    presets.writeToStream (whole);
    const auto file = libraryDir.getChildFile ("Presets");
    libraryDir.createDirectory();
    file.replaceWithData (whole.getData(), whole.getDataSize() / 2);
    const auto before = bytesOf (file);

    make();
    EXPECT_EQ (onMessage ([this]
    {
        manager->ensureLoaded();
        manager->getPresetList ("Sample Player"); // made in memory; the file is not written
        return manager->presetsTree.getNumChildren();
    }), 1);
    destroy();

    EXPECT_EQ (bytesOf (file), before);
    EXPECT_TRUE (libraryDir.getChildFile ("Samples").existsAsFile());
}

TEST_F (Library, SettingsDropAFolderThatWasDeleted)
{
    const auto kept = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kept");
    const auto gone = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gone");
    kept.createDirectory();
    writeTree (juce::ValueTree ("settings", {},
                                { juce::ValueTree ("Library"),
                                  juce::ValueTree ("PathList", {},
                                                   { juce::ValueTree ("pathType", { { "path", gone.getFullPathName() } }),
                                                     juce::ValueTree ("pathType", { { "path", kept.getFullPathName() } }),
                                                     juce::ValueTree ("pathType", { { "path", "relative/x" } }) }) }),
               libraryDir.getChildFile ("Settings"));

    make();
    EXPECT_EQ (onMessage ([this] { return manager->getScanFolders(); }), juce::StringArray (kept.getFullPathName()));
    destroy();

    const auto pathList = StoredTreeReader::readTreeFromFile (libraryDir.getChildFile ("Settings")).getChildWithName ("PathList");
    ASSERT_EQ (pathList.getNumChildren(), 1);
    EXPECT_TRUE (pathList.getChild (0).hasType ("pathType"));
    EXPECT_EQ (pathList.getChild (0)["path"].toString(), kept.getFullPathName());
}

TEST_F (Library, ProductTreeIsMadeOnceAndAppendedToPacks)
{
    make();

    EXPECT_TRUE (onMessage ([this]
    {
        auto first = manager->getOrCreateTree ("Sample Player");
        auto second = manager->getOrCreateTree ("Sample Player");
        return first.isValid() && first == second && first.getNumChildren() == 0
               && first.getParent() == manager->packsTree && manager->packsTree.getNumChildren() == 1;
    }));
}

TEST_F (Library, NewScanFoldersReplaceScannedEntriesButKeepClips)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("twice");
    folder.createDirectory();
    make();

    runOnMessageThread ([&]
    {
        manager->samplesTree.appendChild (juce::ValueTree ("Sample", { { "path", "/a.wav" } }), nullptr);
        manager->samplesTree.appendChild (juce::ValueTree ("clip", { { "id", 3 }, { "owned", 1 } }), nullptr);
        manager->tracksTree.appendChild (juce::ValueTree ("Track", { { "path", "/b.wav" } }), nullptr);

        manager->setScanFolders ({ folder.getFullPathName(), folder.getFullPathName() });
        int dirs = 0;

        for (const auto& dir : manager->libraryTree.getChildWithName ("directories"))
            dirs += dir.hasType ("dir") && dir["path"] == juce::var (folder.getFullPathName()) ? 1 : 0;

        EXPECT_EQ (dirs, 1);

        manager->setScanFolders ({});
        EXPECT_EQ (manager->samplesTree.getNumChildren(), 1);
        EXPECT_TRUE (manager->samplesTree.getChild (0).hasType ("clip"));
        EXPECT_EQ (manager->tracksTree.getNumChildren(), 0);
    });
}

// A scanner replaced by new scan folders may have handed a batch over that is still
// queued when the folders' entries are cleared: that batch belongs to no scan now.
TEST_F (Library, ABatchHandedOverBeforeNewScanFoldersIsDropped)
{
    make();

    runOnMessageThread ([this]
    {
        manager->ensureLoaded();
        manager->postScannedEntries ({ juce::ValueTree ("Sample", { { "path", "/old/kick.wav" }, { "artist", "old" } }) });
        manager->setScanFolders ({});
    });
    drainMessageQueue();

    EXPECT_FALSE (onMessage ([this] { return manager->findSampleByPath ("/old/kick.wav"); }).isValid());
    EXPECT_EQ (onMessage ([this] { return manager->samplesTree.getNumChildren(); }), 0);

    // One handed over under the new scan is merged.
    runOnMessageThread ([this] { manager->postScannedEntries ({ juce::ValueTree ("Sample", { { "path", "/new/kick.wav" } }) }); });
    drainMessageQueue();
    EXPECT_TRUE (onMessage ([this] { return manager->findSampleByPath ("/new/kick.wav"); }).isValid());
}

// The scanner stops before its next entry, so destruction does not wait for the walk:
// held at its tenth entry until the destruction asks it to stop, it looks at no other.
TEST_F (Library, DestroyedDuringAScanOf2000FilesItStopsBeforeTheNextFile)
{
    const auto folder = writeShortFiles (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("long scan"), 2000);
    make();

    std::atomic<int> filesSeen { 0 };
    std::atomic<bool> held { false }, scanning { false }, destroyed { false };

    // The start-up scan would read the hook while it is set: set it once that scan has ended.
    ASSERT_TRUE (waitFor ([&]
    {
        bool running = true;
        runOnMessageThread ([&] { running = manager->scanner != nullptr && manager->scanner->isThreadRunning(); });
        return ! running;
    }));

    runOnMessageThread ([&]
    {
        manager->beforeScannedEntry = [&]
        {
            if (++filesSeen == 10)
            {
                held = true;
                waitFor ([] { return juce::Thread::currentThreadShouldExit(); }, 60000);
            }
        };
        manager->setScanFolders ({ folder.getFullPathName() });
        manager->removeChangeListener (&changes);
    });

    ASSERT_TRUE (waitFor ([&] { return held.load(); }));

    // A message of its own, behind the batches the scanner has handed over so far.
    juce::MessageManager::callAsync ([&]
    {
        scanning = manager->scanner != nullptr && manager->scanner->isThreadRunning();
        manager.reset();
        destroyed = true;
    });

    ASSERT_TRUE (waitFor ([&] { return destroyed.load(); }, 60000));
    EXPECT_TRUE (scanning);
    EXPECT_EQ (filesSeen.load(), 10);
    EXPECT_FALSE (threadNames().contains ("Audio Scanner"));
    EXPECT_TRUE (libraryDir.getChildFile ("Samples").existsAsFile());
    folder.deleteRecursively();
}

// An entry made on the message thread before the reader's trees are in is not wiped
// by them: the trees are taken over first.
TEST_F (Library, EarlyEntryOutlivesTheLoad)
{
    juce::ValueTree samples ("Samples", { { "UID", 10002 } });

    for (int i = 0; i < 20000; ++i)
        samples.appendChild (juce::ValueTree ("Sample", { { "path", "/s/" + juce::String (i) }, { "UID", 1 } }), nullptr);

    writeTree (samples, libraryDir.getChildFile ("Samples"));

    runOnMessageThread ([this]
    {
        manager = std::make_unique<LibraryManager>();
        manager->getClip (77);
        manager->getPresetList ("Sample Player");
    });

    drainMessageQueue();
    EXPECT_TRUE (onMessage ([this]
    {
        return manager->samplesTree.getNumChildren() == 20001 && manager->presetsTree.getNumChildren() == 1
               && manager->samplesTree.getChildWithProperty ("id", 77).isValid();
    }));
}

// The reader blocks on a pipe in place of the "Samples" file until the test writes it.
TEST_F (Library, AContentFileThatIsNoRegularFileIsPassedOverAndKept)
{
    // A pipe named like a library file would hold the reader until someone writes to
    // it: it is neither opened nor waited for, and not written over at the end.
    libraryDir.createDirectory();
    const auto pipe = libraryDir.getChildFile ("Samples");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    make();
    EXPECT_TRUE (waitFor ([this] { return manager->isLoaded(); }));
    destroy();
    EXPECT_FALSE (threadNames().contains ("Library Reader"));

    struct stat info {};
    ASSERT_EQ (::stat (pipe.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}

// The first processor may be built on a host thread while the message thread also
// asks for the library: neither may wait for the other.
TEST_F (Library, FirstRequestOffTheMessageThreadMeetsOneOnIt)
{
    auto shared = MySharedData::getInstance();
    std::atomic<LibraryManager*> fromHost { nullptr }, fromMessageThread { nullptr };

    std::thread host ([&] { fromHost = shared->getLibraryManager(); });
    juce::MessageManager::callAsync ([&] { fromMessageThread = shared->getLibraryManager(); });

    EXPECT_TRUE (waitFor ([&] { return fromHost != nullptr && fromMessageThread != nullptr; }, 10000));
    host.join();
    drainMessageQueue();
    EXPECT_EQ (fromHost.load(), fromMessageThread.load());
    EXPECT_TRUE (server.waitForRequests (1, 5000, listPacksPath));

    runOnMessageThread ([&] { shared = nullptr; });
}

//==============================================================================
TEST_F (Library, PackListFillsTheProductOnceAndAgainChangesNothing)
{
    server.setReply (listPacksPath, StandInReply::json (juce::String (storeReplies::listPacksJson).dropLastCharacters (2)
                                                            + R"(,{"id":3,"name":"C","price":4}]})"));
    make();

    ASSERT_TRUE (waitFor ([this]
    {
        return onMessage ([this] { return manager->packsTree.getChildWithName ("Kettlerun").getNumChildren(); }) == 3;
    }));

    HeardChanges heard;
    runOnMessageThread ([&]
    {
        auto list = manager->packsTree.getChildWithName ("Kettlerun");
        EXPECT_TRUE (list.getChild (0).hasType ("pack"));
        EXPECT_EQ (list.getChild (2)["name"].toString(), "C");
        EXPECT_EQ ((int) list.getChild (2)["price"], 4);
        manager->packsTree.addListener (&heard);
        manager->changeListenerCallback (&manager->webClient);
        manager->packsTree.removeListener (&heard);
        EXPECT_EQ (list.getNumChildren(), 3);
    });
    EXPECT_EQ (heard.properties + heard.children + heard.order, 0);
}

TEST_F (Library, PackRecordsMergeByIdThenByName)
{
    make();

    runOnMessageThread ([this]
    {
        manager->addPack ("Kettlerun", juce::ValueTree ("x", { { "id", 1 }, { "name", "A" }, { "old", 1 } }));
        manager->addPack ("Kettlerun", juce::ValueTree ("x", { { "id", 2 }, { "name", "B" } }));
        manager->addPack ("Kettlerun", juce::ValueTree ("x", { { "name", "NoId" } }));
        manager->addPack ("Kettlerun", juce::ValueTree ("x", { { "id", 5 } }));

        auto list = manager->packsTree.getChildWithName ("Kettlerun");
        ASSERT_EQ (list.getNumChildren(), 2);
        const auto oldA = list.getChild (0);

        // A new id for a known name: a new child at the end.
        manager->addPack ("Kettlerun", juce::ValueTree ("x", { { "id", 9 }, { "name", "A" } }));
        ASSERT_EQ (list.getNumChildren(), 2);
        EXPECT_EQ ((int) list.getChild (0)["id"], 2);
        EXPECT_EQ ((int) list.getChild (1)["id"], 9);
        EXPECT_NE (list.getChild (1), oldA);
        EXPECT_FALSE (list.getChild (1).hasProperty ("old"));

        // The same id: properties replaced in place.
        manager->addPack ("Kettlerun", juce::ValueTree ("x", { { "id", 2 }, { "name", "B2" } }));
        EXPECT_EQ (list.getChild (0)["name"].toString(), "B2");
    });
}

TEST_F (Library, PackInfoReplyFilesThePackUnderSamplePlayer)
{
    server.setReply (packInfoPath, StandInReply::json (storeReplies::packInfoJson));
    make();

    EXPECT_FALSE (onMessage ([this] { return manager->getPackById (LibraryManager::samplePackProduct, 7); }).isValid());
    ASSERT_TRUE (server.waitForRequests (1, 5000, packInfoPath));
    EXPECT_EQ (server.getRequests (packInfoPath)[0].field ("id"), "7");

    EXPECT_TRUE (waitFor ([this]
    {
        return onMessage ([this] { return manager->getPackById ("Sample Player", 7)["name"] == juce::var ("Kit"); });
    }));
}

TEST_F (Library, ListReplyWithoutProductEndsTheCallbackSilently)
{
    make();
    ASSERT_TRUE (server.waitForRequests (1, 5000, listPacksPath));

    // The start-up list's own reply is heard first: its change message comes once the
    // client's worker has stored it, which a request seen by the stand-in does not show.
    ASSERT_TRUE (clientSettles (manager->webClient));
    drainMessageQueue();
    ASSERT_GT (changes.count(), 0);
    const auto before = changes.count();

    runOnMessageThread ([this]
    {
        manager->webClient.handleReply (service (listPacksPath), R"({"packs":[{"id":1,"name":"A"}]})");
        manager->changeListenerCallback (&manager->webClient);
    });
    drainMessageQueue();

    EXPECT_EQ (changes.count(), before);
    EXPECT_EQ (onMessage ([this] { return manager->packsTree.getNumChildren(); }), 0);
}

//==============================================================================
TEST_F (Library, MissingPacksAreAskedForByNameOrId)
{
    make();
    ASSERT_TRUE (server.waitForRequests (1, 5000, listPacksPath));

    EXPECT_TRUE (onMessage ([this]
    {
        const auto pack = manager->getPack ("Sample Player", "Nope");
        return ! pack.isValid() && manager->packsTree.getChildWithName ("Sample Player").isValid();
    }));
    ASSERT_TRUE (server.waitForRequests (1, 5000, packInfoPath));
    EXPECT_EQ (server.getRequests (packInfoPath)[0].field ("name"), "Nope");

    runOnMessageThread ([this] { manager->getPack ("Kettlerun", "P"); });
    ASSERT_TRUE (server.waitForRequests (1, 5000, presetPackPath));
    EXPECT_EQ (server.getRequests (presetPackPath)[0].field ("product_name"), "Kettlerun");
    EXPECT_EQ (server.getRequests (presetPackPath)[0].field ("pack_name"), "P");

    runOnMessageThread ([this] { manager->getPackById ("Kettlerun", 5); });
    ASSERT_TRUE (server.waitForRequests (2, 5000, presetPackPath));
    EXPECT_EQ (server.getRequests (presetPackPath)[1].field ("pack_id"), "5");

    runOnMessageThread ([this] { manager->getPackById ("Sample Player", 5); });
    ASSERT_TRUE (server.waitForRequests (2, 5000, packInfoPath));
    EXPECT_EQ (server.getRequests (packInfoPath)[1].field ("id"), "5");
}

TEST_F (Library, UnknownClipIsAddedAndAskedForOnce)
{
    make();
    ASSERT_TRUE (server.waitForRequests (1, 5000, listPacksPath));

    const auto first = onMessage ([this] { return manager->getClip (99); });
    EXPECT_TRUE (first.hasType ("clip"));
    EXPECT_EQ ((int) first["id"], 99);
    ASSERT_TRUE (server.waitForRequests (1, 5000, audioInfoPath));
    EXPECT_EQ (server.getRequests (audioInfoPath)[0].field ("id"), "99");

    EXPECT_EQ (onMessage ([this] { return manager->getClip (99); }), first);
    EXPECT_EQ (onMessage ([this] { return manager->samplesTree.getNumChildren(); }), 1);
    waitForNoRequestsBeyond (2);
}

TEST_F (Library, LibraryNumberFindsTheEntryWithoutARequest)
{
    make();
    ASSERT_TRUE (server.waitForRequests (1, 5000, listPacksPath));

    EXPECT_TRUE (onMessage ([this]
    {
        juce::ValueTree sample ("Sample", { { "UID", 10500 } });
        juce::ValueTree track ("Track", { { "UID", 10501 } });
        manager->samplesTree.appendChild (sample, nullptr);
        manager->tracksTree.appendChild (track, nullptr);
        return manager->getClip (10500) == sample && manager->getClip (10501) == track;
    }));
    waitForNoRequestsBeyond (1);
}

TEST_F (Library, ClipPurchaseReplyMarksTheClipOwned)
{
    make();

    handle (service ("/clips/purchase"), R"({"clip_id":99,"balance":1})");
    handle (service ("/clips/purchase"), R"({"balance":1})");

    EXPECT_TRUE (onMessage ([this]
    {
        const auto clip = manager->samplesTree.getChildWithProperty ("id", 99);
        return manager->samplesTree.getNumChildren() == 1 && (int) clip["owned"] == 1;
    }));
}

//==============================================================================
class LibraryArchives  : public Library
{
protected:
    // Hears the client's change messages after the library does, and notes the
    // downloaded files whose replies were stored when one went out.
    struct DownloadsHeard  : juce::ChangeListener
    {
        explicit DownloadsHeard (API_Adaptor& c) : client (c) {}

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            const std::lock_guard<std::mutex> sl (lock);

            for (const auto& reply : client.replies.copyAll())
                heard.addIfNotAlreadyThere (reply.replyText);
        }

        bool contains (const juce::String& path)
        {
            const std::lock_guard<std::mutex> sl (lock);
            return heard.contains (path);
        }

        API_Adaptor& client;
        std::mutex lock;
        juce::StringArray heard;
    };

    // Serves bytes at /media/<name> and downloads them through the library.
    juce::File download (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        server.setReply ("/media/" + name, StandInReply::bytes (bytes));
        runOnMessageThread ([this, name]
        {
            // Added after the library's relay, so called before it in each broadcast.
            if (heard == nullptr)
            {
                heard = std::make_unique<DownloadsHeard> (manager->webClient);
                manager->webClient.addChangeListener (heard.get());
            }

            manager->downloadToLibrary (service ("/media/" + name));
        });
        return downloadsDir.getChildFile ("media").getChildFile (name);
    }

    // The download's reply was stored and the change message that carried it was
    // handled by the library too (the same broadcast, finished by the round trip).
    void waitForDownload (const juce::String& name)
    {
        const auto target = downloadsDir.getChildFile ("media").getChildFile (name).getFullPathName();
        ASSERT_TRUE (waitFor ([&] { return heard != nullptr && heard->contains (target); }));
        drainMessageQueue();
    }

    void TearDown() override
    {
        Library::TearDown(); // the client goes with the library, before the listener
        heard.reset();
    }

    std::unique_ptr<DownloadsHeard> heard;
};

TEST_F (LibraryArchives, PackArchiveIsInstalledOnceAndDeleted)
{
    make();
    const auto archive = download ("pack.zip", zipBytes ({ "Presets/Kettlerun/Drums/Beat.fx" }));

    const auto preset = userRoot.getChildFile ("Presets/Kettlerun/Drums/Beat.fx");
    ASSERT_TRUE (waitFor ([&] { return preset.existsAsFile() && ! archive.exists(); }));
    EXPECT_TRUE (archive.getParentDirectory().isDirectory());
    EXPECT_TRUE (popUpShows ("New Presets Installed", 5000));

    preset.deleteFile();
    runOnMessageThread ([this] { manager->changeListenerCallback (&manager->webClient); });
    EXPECT_FALSE (preset.exists());
}

// A pack of 20,000 presets is unpacked off the message thread: the job that hands the
// download over returns long before the pack is in, and its pop-up comes in a later
// job. While the pack goes in, the loop notes the longest time between two of its
// turns (wall time, which a loaded machine stretches by preempting the thread) and the
// message thread's own processor time in that gap, which is the job's work: that one
// must stay within a frame budget of 50 ms (of the plain build).
TEST_F (LibraryArchives, APackOf20000PresetsUnpacksOffTheMessageThread)
{
    constexpr int count = 20000;
    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.add ("Presets/Kettlerun/Big/p" + juce::String (i) + ".fx");

    const auto media = downloadsDir.getChildFile ("media");
    const auto archive = media.getChildFile ("big.zip");
    zip_test_archives::writeZip (archive, names);
    make();

    // Packs are installed in a running editor.
    ASSERT_TRUE (showTheFirstWindow());

    const auto popUpsBefore = shownPopUpCount();
    int popUpsInTheJob = -1;
    bool lastWrittenInTheJob = true;
    LoopWatchdog watchdog;
    ASSERT_TRUE (watchdog.isWatching());
    watchdog.restart();

    {
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            manager->webClient.handleReply (juce::URL (archive), archive.getFullPathName());
            manager->changeListenerCallback (&manager->webClient);
            popUpsInTheJob = shownPopUpCount() - popUpsBefore;
            lastWrittenInTheJob = userRoot.getChildFile (names[count - 1]).exists();
        }));

        EXPECT_TRUE (popUpShows ("New Presets Installed", 240000));
    }

    EXPECT_EQ (popUpsInTheJob, 0);
    EXPECT_FALSE (lastWrittenInTheJob);
    EXPECT_TRUE (userRoot.getChildFile (names[count - 1]).existsAsFile());
    EXPECT_TRUE (waitFor ([&] { return media.findChildFiles (juce::File::findFiles, false, "*.zip").isEmpty(); }));

    const auto [job, turns] = watchdog.readJob();
    std::cout << "[ FIGURE   ] while 20000 presets installed: " << describeLongestJob (job) << " over " << turns
              << " loop turns" << std::endl;
    RecordProperty ("longestJobHeldMs", (int) job.heldMs);
    RecordProperty ("longestJobSampledMs", (int) job.sampledMs);
    EXPECT_GT (turns, 0);
    // The work as sampled: see LongJobStacks for the steps of the thread's clock it leaves out.
    EXPECT_LT (job.sampledMs, (double) sanitizerScaled (50));
}

// Every entry of a pack of names holds its own name; the files of those written, with
// their contents, and any other file in their folders (a part file) shows too.
juce::StringArray presetsOnDisk (const juce::String& folder)
{
    juce::StringArray found;

    for (const auto& f : userRoot.getChildFile (folder).findChildFiles (juce::File::findFiles, false))
    {
        const auto name = folder + "/" + f.getFileName();
        found.add (f.loadFileAsString() == name ? name : name + " holds " + f.loadFileAsString().quoted());
    }

    found.sortNatural();
    return found;
}

juce::StringArray packNames (const juce::String& folder, int count)
{
    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.add (folder + "/p" + juce::String (i) + ".fx");

    return names;
}

// A library destroyed in the middle of an install (a host that quits) leaves the
// archive waiting beside the library files, not in the downloads, and only whole
// presets on disk; the next library installs the pack from the start and says so.
TEST_F (LibraryArchives, AnInstallCutShortIsFinishedAtTheNextStart)
{
    const auto names = packNames ("Presets/Kettlerun/Cut", 2000);
    const auto archive = downloadsDir.getChildFile ("media").getChildFile ("cut.zip");
    zip_test_archives::writeZip (archive, names);
    make();

    // The installer holds at its 300th step (some 100 entries in) until it is told to stop.
    std::atomic<int> steps { 0 };
    std::atomic<bool> held { false };
    const auto popUpsBefore = shownPopUpCount();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        manager->beforePackStep = [&]
        {
            if (++steps != 300)
                return;

            held = true;

            for (int i = 0; i < 30000 && ! juce::Thread::currentThreadShouldExit(); ++i)
                juce::Thread::sleep (1);
        };
        manager->webClient.handleReply (juce::URL (archive), archive.getFullPathName());
        manager->changeListenerCallback (&manager->webClient);
    }));

    ASSERT_TRUE (waitFor ([&] { return held.load(); }));
    EXPECT_FALSE (archive.exists()) << "taken out of the downloads when handed over";
    destroy();

    const auto waiting = PackInstaller::unfinishedFolder().findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (waiting.size(), 1);
    EXPECT_EQ (waiting[0].getFileName(), "00000001.0.cut.zip") << "a stop asked for counts as no start";
    const auto cut = presetsOnDisk ("Presets/Kettlerun/Cut");
    EXPECT_GT (cut.size(), 50);
    EXPECT_LT (cut.size(), names.size());

    for (const auto& line : cut)
        EXPECT_TRUE (names.contains (line)) << line;

    make();
    EXPECT_TRUE (popUpShows ("New Presets Installed", 120000));
    EXPECT_EQ (presetsOnDisk ("Presets/Kettlerun/Cut"), [&] { auto all = names; all.sortNatural(); return all; }());
    EXPECT_FALSE (PackInstaller::unfinishedFolder().exists());
    EXPECT_EQ (shownPopUpsFrom (popUpsBefore), juce::StringArray ({ "New Presets Installed" }));
}

// What a process killed inside an install leaves (its archive counted as begun once,
// some presets, a part file, a preset from an older version of the pack) is put right
// by the next library: every entry is written again, whole.
TEST_F (LibraryArchives, AnInstallTheProcessDiedInIsDoneAgainWhole)
{
    const juce::String folder ("Presets/Kettlerun/Died");
    const auto names = packNames (folder, 50);
    ASSERT_TRUE (PackInstaller::unfinishedFolder().createDirectory());
    zip_test_archives::writeZip (PackInstaller::unfinishedFolder().getChildFile ("00000004.1.zip"), names);

    ASSERT_TRUE (userRoot.getChildFile (folder).createDirectory());

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (userRoot.getChildFile (names[i]).replaceWithText (names[i]));

    ASSERT_TRUE (userRoot.getChildFile (names[3]).replaceWithText ("<an older preset/>"));
    ASSERT_TRUE (userRoot.getChildFile (folder).getChildFile (".p5.fx.unpacking").replaceWithText ("<torn"));

    make();
    EXPECT_TRUE (popUpShows ("New Presets Installed", 20000));
    auto all = names;
    all.sortNatural();
    EXPECT_EQ (presetsOnDisk (folder), all);
    EXPECT_FALSE (PackInstaller::unfinishedFolder().exists());
}

// An archive whose install was begun three times and never ended (it killed the
// process each time) is given up rather than tried at every start, and one that is no
// archive fails as a downloaded one does: both are moved aside into "Failed Packs"
// under the name they were downloaded as (their number, for one an older version left
// waiting), where nothing tries them again, and both say so.
TEST_F (LibraryArchives, UnfinishedArchivesThatCannotInstallAreKeptAside)
{
    const auto folder = PackInstaller::unfinishedFolder();
    const auto failed = userRoot.getChildFile ("Failed Packs");
    ASSERT_TRUE (folder.createDirectory());
    zip_test_archives::writeZip (folder.getChildFile ("00000001.3.zip"), packNames ("Presets/Kettlerun/Killer", 3));
    ASSERT_TRUE (folder.getChildFile ("00000002.0.Text Pack.zip").replaceWithText ("no archive at all, only some text"));
    zip_test_archives::writeZip (folder.getChildFile ("00000003.2.zip"), packNames ("Presets/Kettlerun/Third", 3));

    make();
    EXPECT_TRUE (popUpShows ("Install Failed", 20000));
    EXPECT_TRUE (popUpShows ("Install Failed", 20000));
    EXPECT_TRUE (popUpShows ("New Presets Installed", 20000));
    EXPECT_FALSE (userRoot.getChildFile ("Presets/Kettlerun/Killer").exists());
    EXPECT_EQ (presetsOnDisk ("Presets/Kettlerun/Third").size(), 3);
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (listTree (failed), juce::StringArray ({ "00000001.zip", "Text Pack.zip" }));
    EXPECT_EQ (failed.getChildFile ("Text Pack.zip").loadFileAsString(), "no archive at all, only some text");
}

// Among the unfinished installs, an entry of the installer's naming that is no
// regular file is no archive the installer left: an open of a FIFO would wait for a
// writer for good, and the library's end for the installer; a socket (which the
// framework's folder walk takes for a folder), a folder, a link to a socket, a link
// loop and a link that leads nowhere are nobody's to open or move either. Each is
// passed over with one line in the log that says what it is, and left; the installs
// after them go ahead.
TEST_F (LibraryArchives, OddEntriesAmongUnfinishedInstallsArePassedOverLoggedAndLeft)
{
    testing_support::LogCapture log;
    const auto folder = PackInstaller::unfinishedFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto socketElsewhere = userRoot.getSiblingFile ("elsewhere.sock");
    ASSERT_EQ (::mknod (socketElsewhere.getFullPathName().toRawUTF8(), S_IFSOCK | 0600, 0), 0);

    const auto linkTo = [] (const juce::String& target)
    {
        return [target] (const char* path) { return ::symlink (target.toRawUTF8(), path) == 0; };
    };

    const struct Case
    {
        const char* name;
        const char* says;
        std::function<bool (const char*)> make;
        mode_t left; // the kind of entry that stays
    } cases[] = {
        { "00000001.0.zip", "a FIFO", [] (const char* path) { return ::mkfifo (path, 0600) == 0; }, S_IFIFO },
        { "00000003.0.zip", "a socket", [] (const char* path) { return ::mknod (path, S_IFSOCK | 0600, 0) == 0; }, S_IFSOCK },
        { "00000004.0.zip", "a folder", [] (const char* path) { return ::mkdir (path, 0700) == 0; }, S_IFDIR },
        { "00000005.0.zip", "a link to a socket", linkTo (socketElsewhere.getFullPathName()), S_IFLNK },
        { "00000006.0.zip", "a link loop", linkTo ("00000006.0.zip"), S_IFLNK },
        { "00000007.1.Gone.zip", "a link that leads nowhere", linkTo (userRoot.getSiblingFile ("gone.zip").getFullPathName()), S_IFLNK },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (c.make (folder.getChildFile (c.name).getFullPathName().toRawUTF8())) << c.name;

    zip_test_archives::writeZip (folder.getChildFile ("00000002.0.zip"), packNames ("Presets/Kettlerun/After", 3));

    const auto timesSaid = [&log] (const Case& c)
    {
        int said = 0;

        for (const auto& line : juce::StringArray::fromLines (log.all()))
            said += line.contains ("Pack install passed over (" + juce::String (c.name) + "): it is " + c.says + ",") ? 1 : 0;

        return said;
    };

    make();
    EXPECT_TRUE (popUpShows ("New Presets Installed", 20000)) << "the installer waits on the FIFO";

    // The entries after the pack, in the order handed over.
    EXPECT_TRUE (waitFor ([&] { return timesSaid (cases[std::size (cases) - 1]) > 0; }, 20000)) << log.all();

    // An installer stuck in the FIFO's open is let go by a writer, so the library can end.
    const auto fifo = folder.getChildFile (cases[0].name);
    std::atomic<bool> ended { false };
    std::thread writer ([&]
    {
        while (! ended)
        {
            if (const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close (fd);

            juce::Thread::sleep (50);
        }
    });
    destroy();
    ended = true;
    writer.join();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        struct stat info {};
        EXPECT_TRUE (::lstat (folder.getChildFile (c.name).getFullPathName().toRawUTF8(), &info) == 0
                     && (info.st_mode & S_IFMT) == c.left) << "left where it is";
        EXPECT_EQ (timesSaid (c), 1) << log.all();
    }

    EXPECT_EQ (presetsOnDisk ("Presets/Kettlerun/After").size(), 3);
    EXPECT_FALSE (folder.getChildFile ("00000002.0.zip").exists());
    EXPECT_FALSE (userRoot.getChildFile ("Failed Packs").exists());
}

TEST_F (LibraryArchives, CapitalExtensionStaysUninstalled)
{
    make();
    const auto archive = download ("pack.ZIP", zipBytes ({ "Presets/Kettlerun/Drums/Beat.fx" }));
    waitForDownload ("pack.ZIP");

    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_FALSE (userRoot.getChildFile ("Presets/Kettlerun/Drums/Beat.fx").exists());
}

TEST_F (LibraryArchives, EntryThatCannotBeWrittenFailsTheInstallAndKeepsThoseBefore)
{
    make();
    const auto blocked = userRoot.getChildFile ("Presets/Kettlerun/Pack/c.fx");
    blocked.getChildFile ("inside").create(); // a non-empty folder where the file goes

    const auto bytes = zipBytes ({ "Presets/Kettlerun/Pack/a.fx", "Presets/Kettlerun/Pack/b.fx", "Presets/Kettlerun/Pack/c.fx" });
    const auto archive = download ("three.zip", bytes);
    ASSERT_TRUE (waitFor ([&] { return ! archive.exists() && userRoot.getChildFile ("Presets/Kettlerun/Pack/b.fx").exists(); }));
    EXPECT_TRUE (popUpShows ("Install Failed", 5000));
    EXPECT_TRUE (userRoot.getChildFile ("Presets/Kettlerun/Pack/a.fx").existsAsFile());
    EXPECT_TRUE (blocked.isDirectory());

    // Kept aside under its downloaded name, where nothing installs it again.
    const auto kept = userRoot.getChildFile ("Failed Packs/three.zip");
    ASSERT_TRUE (waitFor ([&] { return kept.existsAsFile(); }));
    EXPECT_EQ (bytesOf (kept), bytes);
    EXPECT_FALSE (PackInstaller::unfinishedFolder().exists());
}

TEST_F (LibraryArchives, EmptyArchiveInstallsWhileGarbageFails)
{
    make();
    const auto empty = download ("empty.zip", zipBytes ({}));
    ASSERT_TRUE (waitFor ([&] { return server.getRequests ("/media/empty.zip").size() == 1 && ! empty.exists(); }));
    EXPECT_TRUE (popUpShows ("New Presets Installed", 5000));
    EXPECT_FALSE (shownMessages().contains ("Install Failed"));

    const juce::String text ("no archive at all, just some text that is long enough to be read");
    const auto garbage = download ("x.zip", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    ASSERT_TRUE (waitFor ([&] { return server.getRequests ("/media/x.zip").size() == 1 && ! garbage.exists(); }));
    EXPECT_TRUE (popUpShows ("Install Failed", 5000));
    EXPECT_TRUE (waitFor ([&] { return userRoot.getChildFile ("Failed Packs/x.zip").loadFileAsString() == text; }));
    EXPECT_FALSE (userRoot.getChildFile ("Failed Packs/empty.zip").exists());
}

TEST_F (LibraryArchives, HostileEntriesChangeNothingAndFail)
{
    make();
    settingsDir.createDirectory();
    libraryDir.createDirectory();
    settingsDir.getChildFile ("user").replaceWithText ("user settings");
    userRoot.getChildFile ("plugins.xml").replaceWithText ("plugin list");
    libraryDir.getChildFile ("Samples").replaceWithText ("library");
    const auto outside = userRoot.getParentDirectory().getParentDirectory().getChildFile ("evil.txt");
    outside.deleteFile();

    const auto card = downloadsDir.getChildFile ("media/packs/Drums/card.png");
    const auto clip = downloadsDir.getChildFile ("media/clips/Kick.wav");
    ASSERT_TRUE (card.getParentDirectory().createDirectory() && clip.getParentDirectory().createDirectory());
    ASSERT_TRUE (card.replaceWithText ("the store's picture"));
    ASSERT_TRUE (clip.replaceWithText ("the store's clip"));

    const auto before = withoutDownloads (listTree (userRoot));
    auto bytes = zipBytes ({ "../../evil.txt", "link", "Settings/user", "plugins.xml", "Library/Samples", "crashLog/x.txt",
                             "plugins.xml/x.txt", getProductName() + "./x.txt", "Downloads/media/packs/Drums/card.png",
                             "Downloads/media/clips/Kick.wav", "readme.txt" });
    markAsLink (bytes, "link");

    const auto archive = download ("evil.zip", bytes);
    ASSERT_TRUE (waitFor ([&] { return server.getRequests ("/media/evil.zip").size() == 1 && ! archive.exists(); }));
    EXPECT_TRUE (popUpShows ("Install Failed", 5000));
    ASSERT_TRUE (waitFor ([&] { return userRoot.getChildFile ("Failed Packs/evil.zip").existsAsFile(); }));

    auto keptAside = before;
    keptAside.addArray ({ "Failed Packs", "Failed Packs/evil.zip" });
    keptAside.sort (false);
    auto after = withoutDownloads (listTree (userRoot));
    after.sort (false);
    EXPECT_EQ (after, keptAside);
    EXPECT_EQ (card.loadFileAsString(), "the store's picture");
    EXPECT_EQ (clip.loadFileAsString(), "the store's clip");
    EXPECT_FALSE (outside.exists());
    EXPECT_EQ (settingsDir.getChildFile ("user").loadFileAsString(), "user settings");
    EXPECT_EQ (userRoot.getChildFile ("plugins.xml").loadFileAsString(), "plugin list");
    EXPECT_EQ (libraryDir.getChildFile ("Samples").loadFileAsString(), "library");
}

TEST_F (LibraryArchives, LinksTheClientRefusesSendNothing)
{
    StandInServer other;
    make();
    ASSERT_TRUE (server.waitForRequests (1, 5000, listPacksPath));

    runOnMessageThread ([&]
    {
        manager->downloadToLibrary (juce::URL ("ftp://h/x.zip"));
        manager->downloadToLibrary (juce::URL ("x.zip"));
        manager->downloadToLibrary (juce::URL (other.getRoot() + "/media/x.zip"));
    });

    waitForNoRequestsBeyond (1);
    EXPECT_TRUE (other.getRequests().empty());
    EXPECT_FALSE (manager->webClient.isDownloading());
}

//==============================================================================
// Ten seconds of scanning while the message thread uses the library. Entries come
// from a scan of 2000 files and from a feeder that hands batches over as a scanner
// does; every "UID" must be unique at the end.
TEST_F (Library, StressScanWhileTheMessageThreadUsesTheLibrary)
{
    const auto folder = writeShortFiles (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stress"), 2000);
    make();
    runOnMessageThread ([&] { manager->setScanFolders ({ folder.getFullPathName() }); });

    std::atomic<bool> done { false };
    std::thread feeder ([&]
    {
        for (int round = 0; ! done; ++round)
        {
            juce::Array<juce::ValueTree> batch;
            {
                const juce::ScopedLock sl (manager->libraryLock);

                for (int i = 0; i < 25; ++i)
                {
                    const auto path = "/fed/" + juce::String ((round * 25 + i) % 3000) + ".wav";
                    batch.add (juce::ValueTree (i % 5 == 0 ? "Track" : "Sample",
                                                { { "path", path }, { "artist", "a" + juce::String (i % 7) },
                                                  { "title", path } }));
                }
            }
            manager->postScannedEntries (batch);
            juce::Thread::sleep (2);
        }
    });

    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    int round = 0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        runOnMessageThread ([&]
        {
            manager->buildLibraryMenu();
            manager->buildArtistMenu();
            manager->getClip (20000 + round % 50);
            manager->findSampleByPath ("/fed/" + juce::String (round % 3000) + ".wav");
            manager->webClient.handleReply (service (listPacksPath).withParameter ("product", "Kettlerun"),
                                            "{\"packs\":[{\"id\":" + juce::String (round % 9) + ",\"name\":\"P" + juce::String (round % 4) + "\"}]}");
            manager->changeListenerCallback (&manager->webClient);
        });
        ++round;
    }

    done = true;
    feeder.join();
    drainMessageQueue();

    runOnMessageThread ([&]
    {
        std::set<int> seen;
        int numbered = 0;

        for (auto* tree : { &manager->samplesTree, &manager->tracksTree })
            for (const auto& entry : *tree)
                if (entry.hasProperty ("UID"))
                {
                    ++numbered;
                    EXPECT_TRUE (seen.insert ((int) entry["UID"]).second) << (int) entry["UID"];
                }

        EXPECT_EQ ((int) seen.size(), numbered);
    });

    destroy();
    folder.deleteRecursively();
}
