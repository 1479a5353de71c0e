// The maintenance scanner's refresh and download passes over the plug-in's own
// processor, its real loads, saves and downloads against a stand-in store.
#include "library/Preset_Scanner.h"
#include "library/ScannerTestSupport.h"

#include "engine/KettlerunProc.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace testing_support;

class ScannerOnKettlerun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! testing_support::hasPrivateHome())
            GTEST_SKIP() << "run through ctest, which gives each test a private home";

        storeReplies::installDefaults (server);
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            proc.reset (dynamic_cast<KettlerunProc*> (createPluginFilter()));
            proc->setRateAndBufferSizeDetails (44100.0, 512);
            proc->prepareToPlay (44100.0, 512);
            proc->sharedData->userData.setProperty ("email", "admin@tarnhollowsoftware.com", nullptr);
            proc->sharedData->userData.setProperty ("id", 42, nullptr);
        }));
        ASSERT_NE (proc, nullptr);
        ASSERT_TRUE (proc->sharedData->isAdminUser());
        ASSERT_TRUE (waitFor ([this] { return ! proc->isLoadingState(); }, 10000));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            if (proc == nullptr)
                return;

            proc->sharedData->userData.removeAllProperties (nullptr);
            proc->releaseResources();
            proc.reset();
        });
        drainMessageQueue();
    }

    // Saves the current state as name in pack, as a maintainer's save does.
    juce::File saveAs (const juce::String& name, const juce::String& pack)
    {
        juce::File written;
        runOnMessageThread ([&]
        {
            proc->meta.setProperty ("name", name, nullptr);
            proc->meta.setProperty ("pack", pack, nullptr);
            written = proc->saveCurrentPreset();
        });
        return written;
    }

    Preset_Scanner* start (int mode) { return startScanner (*proc, mode); }

    // A scanner that notes when its run ends (Time::getMillisecondCounterHiRes()), in a
    // place that outlives it.
    struct TimedScanner : Preset_Scanner
    {
        TimedScanner (InternalPlugin* p, std::shared_ptr<std::atomic<double>> at) : Preset_Scanner (p), endedAt (std::move (at)) {}

        void run() override
        {
            Preset_Scanner::run();
            *endedAt = juce::Time::getMillisecondCounterHiRes();
        }

        std::shared_ptr<std::atomic<double>> endedAt;
    };

    Preset_Scanner* startTimed (int mode, std::shared_ptr<std::atomic<double>> endedAt)
    {
        Preset_Scanner* scanner = nullptr;
        runOnMessageThread ([&]
        {
            auto job = std::make_unique<TimedScanner> (proc.get(), std::move (endedAt));
            job->mode = mode;
            scanner = job.get();
            proc->startMaintenanceJob (std::move (job));
        });
        return scanner;
    }

    static bool finishes (Preset_Scanner* scanner)
    {
        return waitFor ([scanner] { return ! scanner->isThreadRunning(); }, 120000);
    }

    std::vector<RecordedRequest> requestsFor (const char* path, const juce::String& field, const juce::String& value) const
    {
        return requestsWith (server, path, field, value);
    }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    std::unique_ptr<KettlerunProc> proc;
};

TEST_F (ScannerOnKettlerun, RefreshAllLoadsSavesAndUploadsOnlyTheOlderPresetTwice)
{
    ASSERT_TRUE (saveAs ("Beat 1", "Drums").existsAsFile());
    ASSERT_TRUE (saveAs ("Beat 2", "Drums").existsAsFile());

    runOnMessageThread ([this] { proc->rescanPresets (false); });
    ASSERT_TRUE (waitFor ([this] { return ! proc->presetSearcher->isPassUnderWay(); }, 20000));
    drainMessageQueue();

    runOnMessageThread ([this]
    {
        auto older = proc->presets.getChildWithProperty ("name", "Beat 1");
        ASSERT_TRUE (older.isValid());
        older.setProperty ("product_version", "7.9", nullptr);
        ASSERT_TRUE (proc->presets.getChildWithProperty ("name", "Beat 2").isValid());
        ASSERT_EQ (proc->getCurrentPresetName(), "Beat 2");
    });

    auto* scanner = start (1);
    ASSERT_TRUE (finishes (scanner));

    EXPECT_EQ (scanner->getLogFile().loadFileAsString(), ":preset: Beat 1\r\n");

    juce::String current;
    runOnMessageThread ([&] { current = proc->getCurrentPresetName(); });
    EXPECT_EQ (current, "Beat 1");

    ASSERT_TRUE (server.waitForRequests (2, 10000, storePaths::uploadPreset));
    ASSERT_TRUE (clientSettles (proc->apiClient, 10000));

    const auto uploads = requestsFor (storePaths::uploadPreset, "name", "Beat 1");
    EXPECT_EQ (uploads.size(), 2u);
    EXPECT_EQ (server.getRequests (storePaths::uploadPreset).size(), 2u) << "Beat 2 is not older";

    for (const auto& upload : uploads)
    {
        const auto part = std::find_if (upload.parts.begin(), upload.parts.end(),
                                        [] (const RecordedPart& p) { return p.name == "preset_file"; });
        ASSERT_NE (part, upload.parts.end());
        EXPECT_TRUE (part->bytes.toString().contains ("preset_name=\"Beat 1\""));
    }
}

TEST_F (ScannerOnKettlerun, DownloadAllAsksForEveryStorePresetButUsersAndEnds)
{
    auto* scanner = start (2);
    ASSERT_TRUE (finishes (scanner));
    ASSERT_TRUE (clientSettles (proc->apiClient, 10000));

    EXPECT_FALSE (requestsFor (storePaths::listPacks, "product", "Kettlerun").empty());
    EXPECT_EQ (requestsFor (storePaths::downloadPreset, "preset_name", "Beat 1").size(), 1u);
    EXPECT_EQ (requestsFor (storePaths::downloadPreset, "preset_name", "Beat 2").size(), 1u);
    EXPECT_TRUE (requestsFor (storePaths::downloadPreset, "preset_name", "x").empty());
}

// The processor goes while its scanner waits on an answer the service holds back:
// in mode 1 for the upload of a refreshed preset, in mode 2 for the pack list. The
// teardown tells the scanner to stop and the scanner's thread ends on that, long
// before the request's own time-out would have let it go on (5 s after the request,
// however busy the machine), and before the answer comes. What is timed is the
// scanner's end, not the whole teardown: the rest of the processor going took up
// to 1.6 s with every processor busy. The bound, a tenth of the time-out, lies ten
// times below a scanner that waits the time-out out and more than ten times above
// the scanner's end on its stop (under 20 ms with every processor busy).
TEST_F (ScannerOnKettlerun, DestroyingTheProcessorEndsAWaitingScanOnItsStop)
{
    struct Case
    {
        int mode;
        const char* heldPath;
    };

    for (const auto& c : { Case { 1, storePaths::uploadPreset }, Case { 2, storePaths::listPacks } })
    {
        SCOPED_TRACE (c.mode);

        if (proc == nullptr)
            SetUp();

        if (c.mode == 1)
        {
            ASSERT_TRUE (saveAs ("Beat 1", "Drums").existsAsFile());
            runOnMessageThread ([this] { proc->rescanPresets (false); });
            ASSERT_TRUE (waitFor ([this] { return ! proc->presetSearcher->isPassUnderWay(); }, 20000));
            drainMessageQueue();
            runOnMessageThread ([this] { proc->presets.getChildWithProperty ("name", "Beat 1").setProperty ("product_version", "7.9", nullptr); });
        }

        const auto before = server.getRequests (c.heldPath).size();
        HeldReply held (server, c.heldPath);
        const auto scannerEndedAt = std::make_shared<std::atomic<double>> (0.0);
        auto* scanner = startTimed (c.mode, scannerEndedAt);
        ASSERT_TRUE (server.waitForRequests ((int) before + 1, 60000, c.heldPath));
        ASSERT_TRUE (scanner->isThreadRunning());

        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (runOnMessageThread ([this] { proc->releaseResources(); proc.reset(); }, 60000));
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        const auto scannerEndedMs = *scannerEndedAt - startMs;

        std::cout << "[ FIGURE   ] processor destroyed during scanner mode " << c.mode << " with the answer held: scanner ended after "
                  << juce::String (scannerEndedMs, 1) << " ms, the processor after " << juce::String (tookMs, 1) << " ms"
                  << std::endl;
        EXPECT_FALSE (held.answered()) << "the teardown waited for the answer";
        EXPECT_GT (*scannerEndedAt, 0.0) << "the scanner's run never ended";
        EXPECT_LT (scannerEndedMs, API_Adaptor::waitingPostTimeoutMs / 10.0) << "the scanner waited out the request's time-out";
        drainMessageQueue();
    }
}
} // namespace
