// A host's save of a project whose six pads hold the user's own files: each
// pad's file goes up on its own pad's web client, and when the uploads fail the
// user hears of it once for that save, with the files named, not once per pad.
// A later save tells only of files not told of before.
#include "engine/KettlerunProcFixture.h"

#include "plugin/Globals.h"
#include "sampler/SamplePlayerFixture.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
const juce::String padsUploadPath = API_Adaptor::audioUploadPath;

class KettlerunProcUploads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storeReplies::installDefaults (server);
        runOnMessageThread ([]
        {
            apiUserData.setProperty ("email", "a@example.invalid", nullptr);
            apiUserData.setProperty ("id", 42, nullptr);
            apiUserData.setProperty ("userId", 42, nullptr); // no account refresh
        });
    }

    void TearDown() override
    {
        runOnMessageThread ([] { apiUserData.removeAllProperties (nullptr); });
    }

    static juce::File padFile (const juce::String& name)
    {
        return writeTestAudio (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("samples/" + name + ".wav"),
                               1, 4410, 44100.0);
    }

    static void load (SamplePlayer& pad, const juce::File& file)
    {
        runOnMessageThread ([&] { pad.loadFile (file.getFullPathName()); });
        ASSERT_TRUE (waitFor ([&] { return pad.getClipPath() == file.getFullPathName() && ! pad.clip->loading.load()
                                           && ! pad.clip->isThreadRunning(); },
                              20000));
    }

    // A host's save, and what it showed once every pad's upload was answered.
    juce::StringArray saveAndCollectPopUps()
    {
        PopUpWatch popUps;
        juce::MemoryBlock state;
        k.proc->getStateInformation (state);
        EXPECT_GT (state.getSize(), 0u);

        std::vector<API_Adaptor*> clients;

        for (auto* pad : k.proc->players)
        {
            EXPECT_TRUE (waitFor ([pad] { return ! pad->uploadPending.load(); }, 30000));
            clients.push_back (&pad->apiClient);
        }

        EXPECT_TRUE (clientsSettle (clients, 30000));
        return popUps.takeNew();
    }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    RunningKettlerun k;
};

TEST_F (KettlerunProcUploads, SixFailedUploadsShowOnePopUpPerSaveNamingTheFiles)
{
    ASSERT_TRUE (k.loaded);
    StandInReply hangUp;
    hangUp.closeWithoutReply = true;

    const struct
    {
        const char* manner;
        bool reachable;
        StandInReply answer;
    } manners[] = {
        { "unreachable", false, {} },
        { "refused", true, StandInReply::json ("{\"error_message\":\"no room\"}") },
        { "hangs up", true, hangUp },
    };

    for (const auto& m : manners)
    {
        SCOPED_TRACE (m.manner);
        std::unique_ptr<ScopedServiceRoot> offline;

        if (! m.reachable)
            offline = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));
        else
            server.setReply (padsUploadPath, m.answer);

        // Each manner its own files: a file's failure is told once in a process.
        juce::StringArray names;

        for (int i = 0; i < KettlerunProc::numPads; ++i)
        {
            const auto file = padFile (juce::String (m.manner).substring (0, 1) + juce::String (i + 1));
            load (*k.proc->players[i], file);
            names.add (file.getFileName());
        }

        const auto sentBefore = server.getRequests (padsUploadPath).size();
        auto told = saveAndCollectPopUps();
        EXPECT_EQ (told, juce::StringArray ("6 sample uploads failed: " + names.joinIntoString (", ")))
            << told.joinIntoString (" | ");

        if (m.reachable)
            EXPECT_EQ (server.getRequests (padsUploadPath).size() - sentBefore, (size_t) KettlerunProc::numPads);

        // The next save tries every file again and says nothing new.
        told = saveAndCollectPopUps();
        EXPECT_TRUE (told.isEmpty()) << told.joinIntoString (" | ");

        // A pad given another file: the save after names that file alone.
        const auto other = padFile (juce::String (m.manner) + " other");
        load (*k.proc->players[2], other);
        told = saveAndCollectPopUps();
        EXPECT_EQ (told, juce::StringArray ("Sample upload failed, kept on this computer only: " + other.getFileName()))
            << told.joinIntoString (" | ");

        for (auto* pad : k.proc->players)
            runOnMessageThread ([pad] { EXPECT_EQ (pad->getAssetId(), -1); });
    }

    // The store answers again: the next save files every pad's clip and shows nothing.
    auto clipIds = std::make_shared<std::atomic<int>> (100);
    server.setHandler (padsUploadPath, [clipIds] (const RecordedRequest&)
    {
        return StandInReply::json ("{\"id\":" + juce::String (++*clipIds) + "}");
    });
    const auto told = saveAndCollectPopUps();
    EXPECT_TRUE (told.isEmpty()) << told.joinIntoString (" | ");

    for (auto* pad : k.proc->players)
        runOnMessageThread ([pad] { EXPECT_GT (pad->getAssetId(), 100); });
}
} // namespace
