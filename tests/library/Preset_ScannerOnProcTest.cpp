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
} // namespace
