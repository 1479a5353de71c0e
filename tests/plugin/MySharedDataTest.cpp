/*
 * Tests the shared data object over its whole life: first start, use from several threads, release
 * and the next start. getInstance hands out one object for as long as somebody holds it; the last
 * release saves the user tree, which the next object reads back. The default look and the command
 * manager belong to the message thread, so the tests reach them through runOnMessageThread. Posted
 * work has to be drained before its effects are checked.
 */
#include "plugin/SharedDataFixture.h"

#include "account/AutoUpdater.h"
#include "browser/AudioPlayer.h"
#include "library/LibraryManager.h"
#include "support/AllocationCounter.h"
#include "support/HostileTrees.h"
#include "support/TestHelpers.h"
#include "ui/look/StyleSheet.h"

#include <thread>

using testing_support::drainMessageQueue;
using testing_support::runOnMessageThread;

namespace
{
using Position = juce::AudioPlayHead::PositionInfo;

// Sets the tempo and time signature only; the other optional fields of the position stay unset.
Position positionWith (double bpm, int numerator, int denominator)
{
    Position p;
    p.setBpm (bpm);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    return p;
}
} // namespace

TEST_F (SharedDataTest, SamplesPerBarFollowsTempoAndNumerator)
{
    auto shared = makeShared();
    // Read before any position is set, so the first case shows what a play head starts with: it
    // counts as 120 bpm in 4/4.
    const auto defaults = shared->playHead.getStoredPosition();

    struct Case
    {
        const char* what;
        Position position;
        double rate;
        int expected;
    };

    // Starts from a valid position and takes the signature away, so that its absence alone leads
    // to the fallback.
    Position noSignature = positionWith (120.0, 4, 4);
    noSignature.setTimeSignature (juce::nullopt);

    // The length is 60 / bpm * numerator * rate, with the numerator held to 2..20 and the result
    // truncated. So 7/8 at 120 bpm gives 0.5 * 7 * 44100 = 154350, and numerator 32 gives 0.5 * 20
    // * 44100 = 441000. A sample rate of 0 or a missing signature gives a flat 44100, whatever the
    // other values.
    const Case cases[] = {
        { "defaults", defaults, 44100.0, 88200 },
        { "120 bpm 4/4 at 48k", positionWith (120.0, 4, 4), 48000.0, 96000 },
        { "7/8: the denominator is ignored", positionWith (120.0, 7, 8), 44100.0, 154350 },
        { "100 bpm 3/4: just below 79380, truncated", positionWith (100.0, 3, 4), 44100.0, 79379 },
        { "numerator 1 counts as 2", positionWith (120.0, 1, 4), 48000.0, 48000 },
        { "numerator 2", positionWith (120.0, 2, 4), 48000.0, 48000 },
        { "numerator 0 counts as 2", positionWith (120.0, 0, 4), 48000.0, 48000 },
        { "numerator 32 counts as 20", positionWith (120.0, 32, 4), 44100.0, 441000 },
        { "numerator 20", positionWith (120.0, 20, 4), 44100.0, 441000 },
        { "sample rate 0", positionWith (140.0, 5, 4), 0.0, 44100 },
        { "no time signature", noSignature, 96000.0, 44100 },
        { "tempo 0 counts as 120", positionWith (0.0, 4, 4), 44100.0, 88200 },
        { "negative tempo counts as 120", positionWith (-60.0, 4, 4), 44100.0, 88200 },
        { "non-finite tempo counts as 120", positionWith (std::numeric_limits<double>::quiet_NaN(), 4, 4), 44100.0, 88200 },
    };

    for (const auto& c : cases)
    {
        shared->playHead.setPosition (c.position);
        shared->sampleRate = c.rate;
        EXPECT_EQ (shared->getSamplesPerBar(), c.expected) << c.what;
    }

    // The static form returns the length untruncated. 60.0 / 100.0 has no exact binary form, so
    // the product lands just under 79380, which is why the integer version above gives 79379.
    EXPECT_DOUBLE_EQ (MySharedData::getSamplesPerBarFor (44100.0, positionWith (100.0, 3, 4)), 60.0 / 100.0 * 3 * 44100.0);
    EXPECT_DOUBLE_EQ (MySharedData::getSamplesPerBarFor (0.0, positionWith (100.0, 3, 4)), 44100.0);
}

TEST_F (SharedDataTest, SamplesPerBarNeitherAllocatesNorOverflows)
{
    auto shared = makeShared();
    // 60 / 1e-9 * 20 * 192000 is about 2.3e17 samples, far beyond an int, so the result has to
    // stop at the largest int.
    shared->playHead.setPosition (positionWith (1.0e-9, 20, 4));
    shared->sampleRate = 192000.0;

    int samples = 0;
    {
        // Counting begins after the shared data and position are set up, so it covers the one
        // call, which must allocate nothing.
        testing_support::ScopedAllocationCounter counter;
        samples = shared->getSamplesPerBar();
        EXPECT_EQ (counter.allocations(), 0u);
    }

    EXPECT_EQ (samples, std::numeric_limits<int>::max());
}

TEST_F (SharedDataTest, TwoThreadsShareOneObjectThatDiesWithItsLastHolder)
{
    std::shared_ptr<MySharedData> first, second;
    std::atomic<bool> go { false };

    // Both threads spin on go, so that their getInstance calls overlap as closely as possible.
    // Each writes its own pointer, read only after the joins.
    std::thread a ([&] { while (! go) std::this_thread::yield(); first = MySharedData::getInstance(); });
    std::thread b ([&] { while (! go) std::this_thread::yield(); second = MySharedData::getInstance(); });
    go = true;
    a.join();
    b.join();
    // Runs the list write posted by the construction before the pointers are let go.
    drainMessageQueue();

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());

    first->userData.setProperty ("name", "Ada", nullptr);
    // second still holds the object, so this release must not save.
    first.reset();
    EXPECT_EQ (readUserFile()["name"].toString(), "") << "still held: nothing saved yet";

    std::weak_ptr<MySharedData> watcher = second;
    // The save is part of the destructor, which runs inside this reset, so the file can be read on
    // the next line without a wait.
    second.reset();
    EXPECT_TRUE (watcher.expired());
    EXPECT_EQ (readUserFile()["name"].toString(), "Ada") << "the destructor saved the user tree";

    auto next = makeShared();
    EXPECT_EQ (next->getUserName(), "Ada") << "a new object reads the file the old one wrote";
}

// A host may let go of its last instance on a thread of its own, while the
// message thread is busy (here: blocked until the release is over). The
// release must neither wait for the message thread nor delete the command
// manager, which the message thread's focus handling walks, on that thread.
TEST_F (SharedDataTest, TheCommandManagerGoesOnTheMessageThreadWhenAHostThreadLetsGoLast)
{
    auto shared = makeShared();
    // Turns null when the manager is deleted, which shows the deletion without keeping the manager
    // alive.
    juce::WeakReference<SharedCommandManager> manager;
    ASSERT_TRUE (runOnMessageThread ([&] { manager = &shared->getCommandManager(); }));
    ASSERT_NE (manager.get(), nullptr);

    juce::WaitableEvent messageThreadBlocked, unblock;
    // The callback refers to locals of this test, so it must have ended before the test returns;
    // the signal and the drain further down see to that.
    juce::MessageManager::callAsync ([&]
    {
        messageThreadBlocked.signal();
        unblock.wait (-1);
    });
    // Until the callback is known to be waiting, the message thread might still be free and the
    // release would prove nothing.
    ASSERT_TRUE (messageThreadBlocked.wait (10000));

    std::atomic<bool> released { false };
    std::weak_ptr<MySharedData> watcher = shared;
    // The pointer is moved, not copied, so the host thread holds the last reference and its reset
    // runs the destructor there.
    std::thread host ([&released, last = std::move (shared)]() mutable
    {
        last.reset();
        released = true;
    });

    // A release that waited for the blocked message thread would never end.
    const bool releasedWhileBlocked = testing_support::waitFor ([&] { return released.load(); }, 10000);
    EXPECT_TRUE (releasedWhileBlocked) << "the release waited for the message thread";
    // This check and the next count only if the release ended in time; otherwise they would add
    // failures that follow from the first. The message thread is still blocked here, so it cannot
    // be deleting the manager during the read.
    EXPECT_TRUE (! releasedWhileBlocked || watcher.expired());
    EXPECT_TRUE (! releasedWhileBlocked || manager.get() != nullptr) << "deleted on the host thread";

    // Must come before the join: a release that did wait for the message thread would otherwise
    // hang the test here.
    unblock.signal();
    host.join();
    // The deletion was left to the message thread, so it happens once the queue runs again.
    drainMessageQueue();

    bool gone = false;
    ASSERT_TRUE (runOnMessageThread ([&] { gone = manager.get() == nullptr; }));
    EXPECT_TRUE (gone) << "the message thread deleted it";
}

TEST_F (SharedDataTest, FirstStartLeavesItsFilesAndInstallsTheLook)
{
    // The private home must be untouched, or this would not be a first start.
    ASSERT_FALSE (userRoot.exists());

    auto shared = makeShared();
    EXPECT_TRUE (settingsDir.getChildFile ("user").existsAsFile());
    EXPECT_TRUE (userRoot.getChildFile ("plugins.xml").existsAsFile());

    EXPECT_EQ (shared->sampleRate.load(), 44100.0);
    EXPECT_EQ (shared->blockSize.load(), 512);
    EXPECT_EQ (shared->midiHistoryIndex, 0);

    // The history starts filled with note-ons rather than empty messages, so readers find a valid
    // note in every slot.
    for (const auto& message : shared->midiHistory)
    {
        EXPECT_TRUE (message.isNoteOn());
        EXPECT_EQ (message.getChannel(), 1);
        EXPECT_EQ (message.getNoteNumber(), 1);
        EXPECT_EQ (message.getVelocity(), 127);
        EXPECT_EQ (message.getTimeStamp(), 0.0);
    }

    drainMessageQueue();
    bool lookIsStyleSheet = false;
    runOnMessageThread ([&]
                        {
                            lookIsStyleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
                        });
    EXPECT_TRUE (lookIsStyleSheet);

    // The last holder goes here, which writes the user file read below.
    shared.reset();

    const auto saved = readUserFile();
    EXPECT_EQ (saved.getType().toString(), "userData");
    const auto product = saved.getChildWithName ("Kettlerun");
    ASSERT_TRUE (product.isValid());
    // This is 8.3 held as a float and widened to double; a comparison with the double 8.3 would
    // fail.
    EXPECT_EQ ((double) product["version"], 8.300000190734863);
}

TEST_F (SharedDataTest, EnsureStyleSheetRestoresTheLookOnTheMessageThread)
{
    auto shared = makeShared();
    drainMessageQueue();

    juce::LookAndFeel* before = nullptr;
    juce::LookAndFeel* after = nullptr;
    juce::LookAndFeel_V4 plain;

    runOnMessageThread ([&]
                        {
                            before = &juce::LookAndFeel::getDefaultLookAndFeel();
                            MySharedData::ensureStyleSheet();
                            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), before) << "already a style sheet";

                            // Stands in for a look that something else installed. It is a local
                            // object, so it must no longer be the default when the test ends; the
                            // next call replaces it.
                            juce::LookAndFeel::setDefaultLookAndFeel (&plain);
                            MySharedData::ensureStyleSheet();
                            after = &juce::LookAndFeel::getDefaultLookAndFeel();
                        });

    EXPECT_NE (dynamic_cast<StyleSheet*> (after), nullptr);
    // The second call makes another sheet instead of bringing back the first.
    EXPECT_NE (after, before);
}

TEST_F (SharedDataTest, OlderSettingsFileMovesIntoTheSettingsFolder)
{
    const auto oldFile = userRoot.getChildFile ("Kettlerun.");
    const auto newFile = settingsDir.getChildFile ("Kettlerun.settings");
    // create also makes the missing parent folders, which replaceWithText needs.
    ASSERT_TRUE (oldFile.create().wasOk());
    ASSERT_TRUE (oldFile.replaceWithText ("older layout"));
    ASSERT_TRUE (newFile.create().wasOk());
    // The target already exists, so the move has to replace it; the older file's text wins.
    ASSERT_TRUE (newFile.replaceWithText ("stale"));

    auto shared = makeShared();

    EXPECT_FALSE (oldFile.exists());
    EXPECT_EQ (newFile.loadFileAsString(), "older layout");
}

TEST_F (SharedDataTest, PluginSettingsAreReadOnlyFromPlainFileNames)
{
    juce::ValueTree stored ("Kettlerun");
    stored.setProperty ("pluginName", "Kettlerun", nullptr);
    stored.appendChild (juce::ValueTree ("Mix"), nullptr);
    writeTree (midiMapsDir.getChildFile ("x"), stored);
    writeTree (userRoot.getChildFile ("x"), stored); // one folder up: must stay out of reach
    ASSERT_TRUE (midiMapsDir.getChildFile ("folder").createDirectory());

    // Compares type, properties and children, since a tree read from disk is a different object
    // from the stored one.
    EXPECT_TRUE (MySharedData::loadPluginSettings ("x").isEquivalentTo (stored));

    // A readable tree lies one folder up, so "../x" would come back valid if the path were
    // followed. The backslash form is refused too, even where it is no path separator.
    for (const auto* name : { "missing", "", ".", "..", "../x", "folder", "sub/x", "..\\x" })
        EXPECT_FALSE (MySharedData::loadPluginSettings (name).isValid()) << name;
}

TEST_F (SharedDataTest, HostilePluginSettingsReadAsMissing)
{
    const auto file = midiMapsDir.getChildFile ("Kettlerun");
    ASSERT_TRUE (midiMapsDir.createDirectory());

    for (const auto& [name, block] : hostile_trees::hostileStreams())
    {
        // Each stream overwrites the same file, and the load must come back with an invalid tree,
        // just as for a file that is not there.
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        EXPECT_FALSE (MySharedData::loadPluginSettings ("Kettlerun").isValid()) << name;
    }
}

TEST_F (SharedDataTest, OnDemandMembersAreMadeOnce)
{
    auto shared = makeShared();
    // The player and the library manager stay null until first asked for, while the updater is
    // made with the shared data.
    EXPECT_EQ (shared->audioPlayer, nullptr);
    EXPECT_EQ (shared->libraryManager, nullptr);
    EXPECT_NE (shared->autoUpdater, nullptr);
    EXPECT_FALSE (shared->debugMode);
    EXPECT_TRUE (shared->onlineFlag);

    AudioPlayer* players[2] = {};
    LibraryManager* managers[2] = {};
    // Both threads ask for the same members at once and write to slots of their own, so equal
    // pointers after the joins mean that one object was made for both.
    std::thread a ([&] { players[0] = shared->getAudioPlayer(); managers[0] = shared->getLibraryManager(); });
    std::thread b ([&] { players[1] = shared->getAudioPlayer(); managers[1] = shared->getLibraryManager(); });
    a.join();
    b.join();

    EXPECT_NE (players[0], nullptr);
    EXPECT_EQ (players[0], players[1]);
    EXPECT_NE (managers[0], nullptr);
    EXPECT_EQ (managers[0], managers[1]);

    auto* updater = shared->getAutoUpdater();
    // The getter returns the existing member and makes no second updater.
    EXPECT_EQ (updater, shared->autoUpdater.get());
    EXPECT_EQ (updater->getThreadName(), "AutoUpdater Thread");
    // Neither making the updater nor asking for it starts its thread.
    EXPECT_FALSE (updater->isThreadRunning());
}
