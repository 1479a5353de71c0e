#include "library/Preset_Scanner.h"
#include "library/ScannerTestSupport.h"

#include "core/MessageThreadJob.h"
#include "core/TestProcessor.h"
#include "core/WebLinks.h"
#include "engine/KettlerunProc.h"
#include "library/ZipExtraction.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/ThreadNames.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

#include <map>

// The factory that a JUCE plug-in defines. Only the test of the main processor's teardown calls
// it, to get a real KettlerunProc instead of the scripted one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace testing_support;
namespace paths = storePaths;

// SetUp stores this address with an id and then asserts isAdminUser(), so the fixture depends on
// the two together passing that check.
const juce::String scannerMaintainerEmail ("admin@tarnhollowsoftware.com");
// The name ends in the single character U+2069, which shows no glyph. It is appended by its code,
// and a folder name without it would not equal the scanner's export folder in the first test.
const juce::String exportFolderName = "pack_installers" + juce::String::charToString ((juce::juce_wchar) 0x2069);

// Running maintenance jobs seen by a processor's destructor once its load-save
// thread was stopped: its own members go right after.
std::atomic<int> jobsRunningAfterStop { -1 };

// A processor whose loads and saves a test scripts. A load copies the preset's
// entry of "presets" into "meta" (as a real load makes the entry current) and
// then reads as busy for a few polls; a save writes "meta"'s name into its pack's
// folder and returns that file.
class ScriptedProcessor : public TestProcessor
{
public:
    // How a scripted load turns out: the asked-for preset becomes current, nothing changes at all,
    // or the processor gets busy as usual but ends up with "Other" as its current preset.
    enum class Load
    {
        loads,
        neverBegins,
        endsOnAnother
    };

    // The default name has to agree with presetFolder and productFolder(), which both end in
    // "Kettlerun".
    explicit ScriptedProcessor (const juce::String& name = "Kettlerun") : TestProcessor (name) {}

    // Stops first and counts second, so the result is 0 only if no job outlives the stop. The
    // count must be taken here: once this body ends, script and the poll counters are destroyed,
    // and a job still polling would call into a half-destroyed object.
    ~ScriptedProcessor() override
    {
        stopLoadSaveThread();

        int running = 0;

        for (auto* job : maintenanceJobs)
            running += job->isThreadRunning() ? 1 : 0;

        jobsRunningAfterStop = running;
    }

    // Message thread.
    void loadPresetByName (const juce::String& preset) override
    {
        // The base call comes before the script is looked up, so even a load that never begins
        // passes through it. Tests rely on this when they expect such names in loadedPresets.
        TestProcessor::loadPresetByName (preset);
        // Names without a script entry load normally. Asking count() first keeps operator[] from
        // adding an entry for them.
        const auto how = script.count (preset) > 0 ? script[preset] : Load::loads;

        // Leaves both meta and busyPolls alone, so the scanner sees neither a busy processor nor a
        // new current name.
        if (how == Load::neverBegins)
            return;

        // meta is replaced before busyPolls is raised, so a thread that sees the processor busy
        // because of this load finds the new preset already in place.
        meta.copyPropertiesAndChildrenFrom (createPresetTree (how == Load::loads ? preset : "Other"), nullptr);
        busyPolls = busyPollsPerLoad;
    }

    // A load's length is counted in polls, not in time: with busyPollsPerLoad at 3, three calls
    // answer true and the fourth falls through to the base class. Tests therefore don't depend on
    // the machine's speed.
    bool isBusy() override
    {
        if (busyPolls.load() > 0)
        {
            --busyPolls;
            return true;
        }

        return TestProcessor::isBusy();
    }

    // The scanner's thread.
    juce::File saveCurrentPreset() override
    {
        juce::String name, pack;
        // The name and pack are read on the message thread, where loads change meta. The locals
        // are captured by reference and used right below, so the job has to be finished when run()
        // returns.
        MessageThreadJob::run ([&] { name = getCurrentPresetName(); pack = getPresetPack(); });

        const auto file = getPresetFolder().getChildFile (pack).getChildFile (name + ".fx");
        // A refreshed preset may exist only as an entry, with no file or pack folder yet, so the
        // folder is made before writing.
        file.getParentDirectory().createDirectory();
        // The counter goes up before it is written: the first save leaves saved="1" in the file.
        // The export test looks for that mark to tell a saved file from one that addPresetFile
        // wrote.
        file.replaceWithText ("<Preset name=\"" + name + "\" saved=\"" + juce::String (++saves) + "\"/>");
        return file;
    }

    std::map<juce::String, Load> script;
    // Set by a load on the message thread and counted down by whichever thread polls isBusy().
    std::atomic<int> busyPolls { 0 };
    // A plain int that loads read on the message thread; a test that changes it does so there,
    // before starting the scanner.
    int busyPollsPerLoad = 3;
    std::atomic<int> saves { 0 };
};

// Gives each test a signed-in scripted processor and a store with default replies, along with
// helpers that cross to the message thread for whatever belongs there.
class Preset_ScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests write to the desktop and the user's preset folders, so without a private home
        // they would touch real files.
        if (! testing_support::hasPrivateHome())
            GTEST_SKIP() << "run through ctest, which gives each test a private home";

        // The replies are installed before the processor exists, so a request made as early as its
        // construction already finds them.
        storeReplies::installDefaults (server);
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            processor = std::make_unique<ScriptedProcessor>();
            processor->sharedData->userData.setProperty ("email", scannerMaintainerEmail, nullptr);
            processor->sharedData->userData.setProperty ("id", 42, nullptr);
            ASSERT_TRUE (processor->sharedData->isAdminUser());
        }));
        presetFolder = userPresetsDir.getChildFile ("Kettlerun");
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // Null when SetUp was skipped, and after the test that destroys the processor itself.
            if (processor != nullptr)
            {
                // The sign-in is undone while the processor still gives access to sharedData;
                // after the reset there would be no way to reach it from here.
                processor->sharedData->userData.removeProperty ("email", nullptr);
                processor->sharedData->userData.removeProperty ("id", nullptr);
            }

            processor.reset();
        });
        // Runs messages still queued from the teardown while the server and the service root
        // exist.
        drainMessageQueue();
    }

    // A "presets" entry, as the searcher makes one from a file or the store sends it.
    void addEntry (const juce::String& name, const juce::var& version, const juce::String& pack = {}, int clipId = -1,
                   const juce::String& clipLink = {})
    {
        runOnMessageThread ([&]
        {
            // A ValueTree is a handle to shared data, so properties set on entry below show in the
            // processor's own tree as well.
            auto entry = processor->createPresetTree (name);

            // A void version leaves the property out altogether, which is not the same as an empty
            // one: the scanner also has to cope with entries that carry no version.
            if (! version.isVoid())
                entry.setProperty ("product_version", version, nullptr);

            if (pack.isNotEmpty())
                entry.setProperty ("pack", pack, nullptr);

            // The default of -1 means a preset without a clip, and clipLink is then ignored; an id
            // of 0 or more makes the "asset" child.
            if (clipId >= 0)
            {
                auto asset = entry.getOrCreateChildWithName ("asset", nullptr);
                asset.setProperty ("id", clipId, nullptr);

                if (clipLink.isNotEmpty())
                    asset.setProperty ("download_link", clipLink, nullptr);
            }
        });
    }

    // Writes only the file; a test that also needs the preset known to the processor calls
    // addEntry. "Drums/Beat 3" becomes Drums/Beat 3.fx below presetFolder.
    juce::File addPresetFile (const juce::String& relativePath, const juce::String& text = "<Preset/>") const
    {
        const auto file = presetFolder.getChildFile (relativePath + ".fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    Preset_Scanner* start (int mode) { return startScanner (*processor, mode); }

    // Waits for the thread to end, not for the scanner object to go: callers read its log through
    // the same pointer afterwards.
    static bool finishes (Preset_Scanner* scanner, int timeoutMs = 60000)
    {
        return waitFor ([scanner] { return ! scanner->isThreadRunning(); }, timeoutMs);
    }

    // Pop-ups leave after two seconds: they are gathered while the scanner runs.
    static bool finishes (Preset_Scanner* scanner, PopUpWatch& watch, juce::StringArray& shown)
    {
        // Bounded by rounds, not by time. If the scanner still runs after 600 looks, the result is
        // false and the test fails instead of hanging.
        for (int i = 0; i < 600 && scanner->isThreadRunning(); ++i)
            shown.addArray (watch.takeNew());

        // Picks up pop-ups that came between the last look and the end of the thread.
        shown.addArray (watch.takeNew());
        return ! scanner->isThreadRunning();
    }

    // Copies the list on the message thread, since loads run there and could change it during the
    // read.
    juce::StringArray loadedPresets()
    {
        juce::StringArray names;
        runOnMessageThread ([&] { names = processor->loadedPresets; });
        return names;
    }

    juce::String currentPresetName()
    {
        juce::String name;
        runOnMessageThread ([&] { name = processor->getCurrentPresetName(); });
        return name;
    }

    // The requests for path whose field has value, in arrival order.
    std::vector<RecordedRequest> requestsWith (const char* path, const juce::String& field, const juce::String& value) const
    {
        // The qualification is needed: inside the class, the unqualified name finds this
        // three-argument member and hides the namespace's function.
        return testing_support::requestsWith (server, path, field, value);
    }

    static juce::File desktop() { return juce::File::getSpecialLocation (juce::File::userDesktopDirectory); }
    static juce::File productFolder() { return desktop().getChildFile (exportFolderName).getChildFile ("Kettlerun"); }

    // Declared before root, whose initialiser asks it for its address. Members go in reverse
    // order, so the server also outlasts root and processor.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    std::unique_ptr<ScriptedProcessor> processor;
    juce::File presetFolder;
};

//==============================================================================
TEST_F (Preset_ScannerTest, EveryScannerEmptiesItsLogOnADesktopItMakesWhenMissing)
{
    // Makes sure the desktop lies below the home folder before anything is written to it.
    ASSERT_TRUE (desktop().getFullPathName().startsWith (juce::File ("~").getFullPathName()));
    ASSERT_FALSE (desktop().exists());

    for (int mode = 0; mode < 5; ++mode)
    {
        // False in the first round, where the desktop is missing and the constructor has to make
        // it. From mode 1 on, old text is planted so that an empty log proves it was cleared.
        if (desktop().exists())
            ASSERT_TRUE (desktop().getChildFile ("broken clip list.txt").replaceWithText ("old\r\n"));

        runOnMessageThread ([&]
        {
            // This scanner is never started, and its mode is set only after construction, so the
            // emptied log is the constructor's work in whatever mode follows.
            Preset_Scanner scanner (processor.get());
            scanner.mode = mode;
            EXPECT_EQ (scanner.getLogFile(), desktop().getChildFile ("broken clip list.txt"));
            EXPECT_TRUE (scanner.getLogFile().existsAsFile());
            EXPECT_EQ (scanner.getLogFile().getSize(), 0) << mode;
            EXPECT_EQ (scanner.getExportFolder(), desktop().getChildFile (exportFolderName));
            // Constructing a scanner names the export folder but must not create it.
            EXPECT_FALSE (scanner.getExportFolder().exists());
        });
    }

    runOnMessageThread ([&]
    {
        processor->name = "Test Processor";
        Preset_Scanner scanner (processor.get());
        // The space in the processor's name becomes an underscore in the folder's name.
        EXPECT_EQ (scanner.getProductFolder().getFileName(), "Test_Processor");
    });
}

TEST_F (Preset_ScannerTest, RefreshAllPresetsRefreshesAndUploadsEveryOlderPresetTwice)
{
    runOnMessageThread ([this] { processor->isRoot = true; });
    addEntry ("Beat 1", "7.9", "Drums", 3);
    // 8.0 and 8.30 must both be left alone, while 7.9 and an entry with no version are refreshed.
    addEntry ("Old", "8.0");
    addEntry ("New", "8.30");
    runOnMessageThread ([this]
    {
        // Known by its "preset_name" only, and without a version.
        juce::ValueTree entry ("Preset");
        entry.setProperty ("preset_name", "Beat 2", nullptr);
        processor->presets.appendChild (entry, nullptr);
    });

    PopUpWatch popUps;
    juce::StringArray shown;
    auto* scanner = start (1);
    ASSERT_TRUE (finishes (scanner, popUps, shown));

    EXPECT_EQ (scanner->getLogFile().loadFileAsString(), ":preset: Beat 1\r\n:preset: Beat 2\r\n");
    EXPECT_EQ (loadedPresets(), juce::StringArray ({ "Beat 1", "Beat 2" }));
    // Two refreshed presets, each saved twice.
    EXPECT_EQ (processor->saves.load(), 4);

    // The percentage is the entry's one-based place among all four, skipped ones included: Beat 1
    // is first, 1/4 = 25.0, and Beat 2 is last, 4/4 = 100.0.
    EXPECT_TRUE (shown.contains ("REFRESH - Beat 1 25.0")) << shown.joinIntoString (" | ").toStdString();
    EXPECT_TRUE (shown.contains ("REFRESH - Beat 2 100.0")) << shown.joinIntoString (" | ").toStdString();

    for (const auto& text : shown)
        EXPECT_FALSE (text.contains ("Old") || text.contains ("New")) << text;

    // Two uploads per refreshed preset, each carrying the file its save wrote.
    ASSERT_TRUE (server.waitForRequests (4, 10000, paths::uploadPreset));
    // Waiting for four uploads would not notice a fifth, so the client has to fall quiet before
    // the exact count is checked.
    EXPECT_TRUE (clientSendsNothing (processor->apiClient));
    EXPECT_EQ (server.getRequests (paths::uploadPreset).size(), 4u);

    for (const auto* name : { "Beat 1", "Beat 2" })
    {
        const auto uploads = requestsWith (paths::uploadPreset, "name", name);
        ASSERT_EQ (uploads.size(), 2u) << name;

        for (const auto& upload : uploads)
        {
            const auto part = std::find_if (upload.parts.begin(), upload.parts.end(),
                                            [] (const RecordedPart& p) { return p.name == "preset_file"; });
            ASSERT_NE (part, upload.parts.end());
            EXPECT_TRUE (part->bytes.toString().contains ("name=\"" + juce::String (name) + "\""));
        }
    }

    // The records were asked for, waiting, before the preset's first upload.
    const auto all = server.getRequests();
    // Gives the arrival index of the first matching request, or -1 if there is none.
    const auto indexOf = [&all] (const char* path, const juce::String& field, const juce::String& value)
    {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].path == path && all[i].field (field) == value)
                return (int) i;

        return -1;
    };

    const int record = indexOf (paths::getPreset, "preset_name", "Beat 1");
    const int clip = indexOf ("/audioclip/get_audio_info/", "id", "3");
    const int upload = indexOf (paths::uploadPreset, "name", "Beat 1");
    // A missing request has index -1 and would pass the order checks below, so presence is
    // asserted first. A missing upload needs no such check: nothing from 0 up is less than -1.
    ASSERT_GE (record, 0);
    ASSERT_GE (clip, 0);
    EXPECT_LT (record, upload);
    EXPECT_LT (clip, upload);
    EXPECT_EQ (requestsWith (paths::getPreset, "preset_name", "Old").size(), 0u);
}

TEST_F (Preset_ScannerTest, APresetThatDoesNotBecomeCurrentIsNeitherSavedNorUploaded)
{
    runOnMessageThread ([this]
    {
        processor->getStateTree().setProperty ("name", "Current", nullptr);
        // Two ways to miss the wanted preset: "Never" leaves "Current" in place, and "Astray" gets
        // busy and ends on "Other". The scanner must not save or upload under the wrong name in
        // either case.
        processor->script["Never"] = ScriptedProcessor::Load::neverBegins;
        processor->script["Astray"] = ScriptedProcessor::Load::endsOnAnother;
    });
    addEntry ("Never", "7.0", "Drums");
    addEntry ("Astray", "7.0", "Drums");
    // The preset on which Astray's load ends. At 8.3 it is not due for a refresh itself, so it
    // does not show up among the loads.
    addEntry ("Other", "8.3", "Drums");
    addPresetFile ("Drums/Never");
    addPresetFile ("Drums/Astray");

    auto* scanner = start (1);
    ASSERT_TRUE (finishes (scanner));

    EXPECT_EQ (loadedPresets(), juce::StringArray ({ "Never", "Astray" }));
    EXPECT_EQ (processor->saves.load(), 0);
    // Shows that Astray's load did take place and that the scanner left its result standing.
    EXPECT_EQ (currentPresetName(), "Other");
    EXPECT_TRUE (clientSendsNothing (processor->apiClient));
    EXPECT_TRUE (server.getRequests (paths::uploadPreset).empty());
    EXPECT_TRUE (server.getRequests (paths::getPreset).empty());
}

TEST_F (Preset_ScannerTest, DownloadPassLoadsThePresetsOfEveryStorePackButUser)
{
    auto* scanner = start (2);
    ASSERT_TRUE (finishes (scanner));

    const auto lists = requestsWith (paths::listPacks, "product", "Kettlerun");
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].method, "POST");
    // The pass downloads by asking the processor to load each preset, so the recorded loads show
    // what it asked for.
    EXPECT_EQ (loadedPresets(), juce::StringArray ({ "Beat 1", "Beat 2" }));
}

TEST_F (Preset_ScannerTest, AFailedPackListDownloadsNothing)
{
    // Replaces the default reply from SetUp, and must do so before the scanner starts.
    server.setReply (paths::listPacks, storeReplies::notFound());
    auto* scanner = start (2);
    ASSERT_TRUE (finishes (scanner));
    EXPECT_TRUE (loadedPresets().isEmpty());
}

TEST_F (Preset_ScannerTest, StoppingTheProcessorEndsEveryWaitOfARunningScanner)
{
    // Busy for good: the scanner waits for the load to end.
    runOnMessageThread ([this] { processor->busyPollsPerLoad = std::numeric_limits<int>::max(); });
    addEntry ("Beat 1", "7.0", "Drums");

    auto* scanner = start (1);
    // The log line shows that the scanner has reached the preset, so the teardown meets a run in
    // progress.
    ASSERT_TRUE (waitFor ([scanner] { return scanner->getLogFile().loadFileAsString().isNotEmpty(); }, 5000));
    ASSERT_TRUE (waitFor ([this] { return processor->busyPolls.load() < std::numeric_limits<int>::max() - 2; }, 5000));

    // Cleared first, because destructors of earlier processors have left their own count here and
    // an old 0 would pass the check below.
    jobsRunningAfterStop = -1;
    runOnMessageThread ([this] { processor.reset(); });

    // The subclass's members went only after the job had ended.
    EXPECT_EQ (jobsRunningAfterStop.load(), 0);
    EXPECT_TRUE (noThreadNamed ({ "TH Content RESCANNER" }, 2000));
}

TEST_F (Preset_ScannerTest, DestroyingTheMainProcessorDuringARunReturnsOnceTheScannerStopped)
{
    std::unique_ptr<KettlerunProc> main;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        main.reset (dynamic_cast<KettlerunProc*> (createPluginFilter()));
        main->setRateAndBufferSizeDetails (44100.0, 512);
        main->prepareToPlay (44100.0, 512);
    }));
    // Lets the processor finish its own initial loading, so that the scanner's load request is not
    // mixed up with it.
    ASSERT_TRUE (waitFor ([&] { return ! main->isLoadingState(); }, 10000));

    // A preset not on disk: its load is asked for and the scanner polls the
    // processor (and its sample players) while it waits for it to begin.
    Preset_Scanner* scanner = nullptr;
    runOnMessageThread ([&]
    {
        juce::ValueTree entry ("Preset");
        entry.setProperty ("name", "Beat 1", nullptr);
        entry.setProperty ("product_version", "7.0", nullptr);
        main->presets.appendChild (entry, nullptr);

        auto job = std::make_unique<Preset_Scanner> (main.get());
        job->mode = 1;
        // The raw pointer is taken before the move, which hands the job to the processor. It must
        // not be used once main is reset.
        scanner = job.get();
        main->startMaintenanceJob (std::move (job));
    });
    ASSERT_TRUE (waitFor ([scanner] { return scanner->getLogFile().loadFileAsString().isNotEmpty(); }, 5000));

    runOnMessageThread ([&]
    {
        main->releaseResources();
        main.reset();
    });

    EXPECT_TRUE (noThreadNamed ({ "TH Content RESCANNER" }, 2000));
}

//==============================================================================
// The export: pack "Drums" holds two presets, one whose entry names another pack;
// "User" and a file directly in the processor's folder are never exported.
class Preset_ScannerExportTest : public Preset_ScannerTest
{
protected:
    void SetUp() override
    {
        Preset_ScannerTest::SetUp();

        // GTEST_SKIP in the base SetUp returns only from that function. Without this check the
        // code below would go on with a null processor and write outside a private home.
        if (IsSkipped())
            return;

        clip = localFileForUrl (juce::URL (clipLink));
        // The export rebuilds the clip's path relative to userRoot, so the clip has to lie below
        // it.
        ASSERT_TRUE (clip.isAChildOf (userRoot));
        clip.getParentDirectory().createDirectory();
        ASSERT_TRUE (clip.replaceWithText ("RIFF"));

        beat1 = addPresetFile ("Drums/Beat 1", "<Preset name=\"Beat 1\"/>");
        addPresetFile ("Drums/Beat 2", "<Preset name=\"Beat 2\"/>");
        addPresetFile ("User/Mine");
        addPresetFile ("Loose");

        addEntry ("Beat 1", "8.3", "Drums", 3, clipLink);
        // The entry says "User" but the file lies in Drums. This mismatch is what makes the export
        // load and save Beat 2 before copying it.
        addEntry ("Beat 2", "8.3", "User");
        addEntry ("Mine", "8.3", "User");
        addEntry ("Loose", "8.3", "Kettlerun");
    }

    // The files (not folders) below folder, as sorted relative paths.
    static juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray files;

        // listTree also returns folders, which are dropped here so that only files are compared.
        for (const auto& path : listTree (folder))
            if (folder.getChildFile (path).existsAsFile())
                files.add (path);

        return files;
    }

    static juce::StringArray sorted (juce::StringArray paths)
    {
        // The argument is ignoreCase, so upper and lower case count in the order.
        paths.sort (false);
        return paths;
    }

    // A pack's export folder mirrors userRoot: Presets/Kettlerun/Drums/Beat 1.fx keeps that whole
    // path below the exported Drums folder, which lets the archive be unpacked straight into
    // userRoot.
    static juce::File exported (const juce::String& pathBelowUserRoot)
    {
        return productFolder().getChildFile ("Drums").getChildFile (pathBelowUserRoot);
    }

    // The host is under the reserved .invalid domain, so the link can never resolve to a real
    // server.
    static constexpr const char* clipLink = "https://media.example.invalid/clips/Drums/kick.wav";
    juce::File clip, beat1;
};

TEST_F (Preset_ScannerExportTest, ExportCurrentCopiesThePresetAndItsClipIntoItsPackFolder)
{
    // Mode 3 takes its preset from the current state's name, with no load needed.
    runOnMessageThread ([this] { processor->getStateTree().setProperty ("name", "Beat 1", nullptr); });

    auto* scanner = start (3);
    ASSERT_TRUE (finishes (scanner));

    const auto target = productFolder().getChildFile ("Drums/Presets/Kettlerun/Drums/Beat 1.fx");
    ASSERT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.loadFileAsString(), beat1.loadFileAsString());
    EXPECT_EQ (exported (clip.getRelativePathFrom (userRoot)).loadFileAsString(), "RIFF");
    // Beat 1's entry already names the pack its file lies in, so it is copied without a save.
    // Exporting a single preset makes no archive either.
    EXPECT_EQ (processor->saves.load(), 0);
    EXPECT_FALSE (productFolder().getChildFile ("Drums.zip").exists());
}

TEST_F (Preset_ScannerExportTest, ExportAllPacksWritesEachPackAndItsArchiveOnce)
{
    PopUpWatch popUps;
    juce::StringArray shown;
    auto* scanner = start (4);
    ASSERT_TRUE (finishes (scanner, popUps, shown));

    // Unlike the refresh, this percentage counts the presets already done: 0 of 2 is 0.0%, then 1
    // of 2 is 50.0%.
    EXPECT_TRUE (shown.contains ("EXPORT - Drums : Beat 1 0.0%")) << shown.joinIntoString (" | ").toStdString();
    EXPECT_TRUE (shown.contains ("EXPORT - Drums : Beat 2 50.0%")) << shown.joinIntoString (" | ").toStdString();

    // Beat 2's entry named "User": loaded, moved into its folder's pack and saved there first.
    EXPECT_EQ (loadedPresets(), juce::StringArray ({ "Beat 2" }));
    EXPECT_EQ (processor->saves.load(), 1);
    EXPECT_TRUE (exported ("Presets/Kettlerun/Drums/Beat 2.fx").loadFileAsString().contains ("saved=\"1\""));

    const auto packFolder = productFolder().getChildFile ("Drums");
    const juce::StringArray packFiles { "Presets/Kettlerun/Drums/Beat 1.fx", "Presets/Kettlerun/Drums/Beat 2.fx",
                                        clip.getRelativePathFrom (userRoot) };
    EXPECT_EQ (filesBelow (packFolder), sorted (packFiles));
    // Just the Drums folder and its archive: nothing for User or for the loose file.
    EXPECT_EQ (productFolder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2);
    ASSERT_TRUE (productFolder().getChildFile ("Drums.zip").existsAsFile());

    // The archive installs the pack whole, under the rules of a pack unpacked into
    // userRoot, when unpacked into an empty one, and again over itself.
    const auto unpacked = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("unpacked");
    ASSERT_TRUE (unpacked.createDirectory());
    auto rules = userRootArchiveRules();
    // Only the destination differs from the rules of a real installation.
    rules.destination = unpacked;

    for (const auto* install : { "first install", "installed again" })
    {
        SCOPED_TRACE (install);
        const auto outcome = extractZipArchive (productFolder().getChildFile ("Drums.zip"), rules);
        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        EXPECT_EQ (outcome.skipped, 0);
        // Every file of the pack must come out both times, so the second round shows that existing
        // files don't cause skips.
        EXPECT_EQ (outcome.extracted, packFiles.size());
        EXPECT_EQ (filesBelow (unpacked), sorted (packFiles));
    }

    EXPECT_EQ (unpacked.getChildFile ("Presets/Kettlerun/Drums/Beat 1.fx").loadFileAsString(), beat1.loadFileAsString());

    // A second run leaves what is there alone and rebuilds the archive from it.
    ASSERT_TRUE (beat1.replaceWithText ("<Preset name=\"Beat 1\" changed=\"1\"/>"));
    addPresetFile ("Drums/Beat 3");
    addEntry ("Beat 3", "8.3", "Drums");

    scanner = start (4);
    ASSERT_TRUE (finishes (scanner));
    // The source was changed above, yet the copy from the first run keeps its old text: an
    // exported file is not overwritten.
    EXPECT_EQ (exported ("Presets/Kettlerun/Drums/Beat 1.fx").loadFileAsString(), "<Preset name=\"Beat 1\"/>");
    EXPECT_TRUE (exported ("Presets/Kettlerun/Drums/Beat 3.fx").existsAsFile());
    // Still the one save from the first run; Beat 2 is not saved again.
    EXPECT_EQ (processor->saves.load(), 1);

    juce::ZipFile archive (productFolder().getChildFile ("Drums.zip"));
    EXPECT_NE (archive.getEntry ("Presets/Kettlerun/Drums/Beat 3.fx"), nullptr);
    // The three files of the first run plus Beat 3. Folders have no entries of their own.
    EXPECT_EQ (archive.getNumEntries(), 4);
}

TEST_F (Preset_ScannerExportTest, UserPresetsAndLoosePresetsAreNeverExported)
{
    for (const auto* name : { "Mine", "Loose" })
    {
        runOnMessageThread ([this, name] { processor->getStateTree().setProperty ("name", name, nullptr); });
        auto* scanner = start (3);
        ASSERT_TRUE (finishes (scanner));
        // Not even an empty product folder may be made for a preset that is not exported.
        EXPECT_FALSE (productFolder().exists()) << name;
    }

    EXPECT_TRUE (loadedPresets().isEmpty());
}

TEST_F (Preset_ScannerExportTest, APresetWhoseLoadNeverBeginsIsNotExported)
{
    runOnMessageThread ([this]
    {
        processor->getStateTree().setProperty ("name", "Current", nullptr);
        processor->script["Beat 2"] = ScriptedProcessor::Load::neverBegins;
    });

    auto* scanner = start (4);
    ASSERT_TRUE (finishes (scanner));

    // One failed load does not end the pass: the pack's other preset is still exported.
    EXPECT_TRUE (exported ("Presets/Kettlerun/Drums/Beat 1.fx").existsAsFile());
    EXPECT_FALSE (exported ("Presets/Kettlerun/Drums/Beat 2.fx").exists());
    EXPECT_EQ (processor->saves.load(), 0);
    // No load took effect, so the state set at the start is still current.
    EXPECT_EQ (currentPresetName(), "Current");
}

TEST_F (Preset_ScannerExportTest, AClipNotOnDiskIsOnlyAskedFor)
{
    ASSERT_TRUE (clip.deleteFile());
    runOnMessageThread ([this] { processor->getStateTree().setProperty ("name", "Beat 1", nullptr); });

    auto* scanner = start (3);
    ASSERT_TRUE (finishes (scanner));

    // The missing clip does not hold back the preset, which is exported without it.
    EXPECT_TRUE (exported ("Presets/Kettlerun/Drums/Beat 1.fx").existsAsFile());
    EXPECT_FALSE (exported ("Downloads").exists());
    // The clip is asked for once, by the id 3 that SetUp gave Beat 1's asset.
    EXPECT_EQ (requestsWith ("/audioclip/get_audio_info/", "id", "3").size(), 1u);
}
} // namespace
