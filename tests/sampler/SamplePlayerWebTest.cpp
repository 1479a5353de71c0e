#include "sampler/SamplePlayerFixture.h"

#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

using namespace testing_support;

namespace
{
const juce::String infoPath = "/audioclip/get_audio_info/";
// Asked for by the process's library, made with the first player.
const juce::String packListPath = "/presets/list_packs/";

class SamplePlayerWebTest : public SamplePlayerTest
{
protected:
    void TearDown() override
    {
        held.signal();
        SamplePlayerTest::TearDown();
        apiUserData.removeAllProperties (nullptr);
    }

    void logIn()
    {
        apiUserData.setProperty ("email", "a@b.c", nullptr);
        apiUserData.setProperty ("id", 42, nullptr);
    }

    // A saved state of a pad whose file lies on another machine.
    static juce::ValueTree stateNaming (const juce::String& path)
    {
        juce::ValueTree tree ("SamplePlayer");
        juce::ValueTree child ("samplePlayer");
        child.setProperty ("path", path, nullptr);
        child.setProperty ("fileToLoad", path, nullptr);
        tree.appendChild (child, nullptr);
        return tree;
    }

    juce::WaitableEvent held { true };  // outlives the server, whose threads may wait on it
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace

TEST_F (SamplePlayerWebTest, LoadingAStateAsksTheStoreLaterAndFilesItsAnswer)
{
    // The service answers only once the load has returned: a load that waited for it
    // would get nothing before its time-out and file nothing.
    server.setHandler (infoPath, [this] (const RecordedRequest&)
    {
        held.wait (10000);
        return StandInReply::json ("{\"id\":31,\"title\":\"Far Kick\"}");
    });

    player->loadExtraState (stateNaming ("C:\\Samples\\Far Kick.wav"));
    held.signal();

    ASSERT_TRUE (waitFor ([&] { return player->getAssetId() == 31; }, 10000));
    EXPECT_EQ (player->getAssetTree()["title"].toString(), "Far Kick");

    const auto posts = server.getRequests (infoPath);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "filename" }));
    EXPECT_EQ (posts[0].field ("filename"), "Far Kick.wav");

    // Filed once: the next change message of the client does not file it again.
    player->getAssetTree().setProperty ("title", "Renamed", nullptr);
    onMessageThread ([&] { player->apiClient.sendSynchronousChangeMessage(); });
    EXPECT_EQ (player->getAssetTree()["title"].toString(), "Renamed");
}

TEST_F (SamplePlayerWebTest, AStoreRecordOfAMissingFileDownloadsAndLoadsIt)
{
    const auto source = writeTestAudio (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                            .getChildFile ("store-hat.wav"),
                                        1, 4410, 44100.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));
    server.setReply ("/media/clips/Hat.wav", StandInReply::bytes (bytes));
    server.setReply (infoPath, StandInReply::json ("{\"id\":8,\"download_link\":\"" + server.getRoot()
                                                   + "/media/clips/Hat.wav\"}"));

    player->loadExtraState (stateNaming ("/elsewhere/Hat.wav"));

    const auto local = downloadsDir.getChildFile ("media/clips/Hat.wav");
    ASSERT_TRUE (waitFor ([&] { return player->getClipLength() == 4410 && ! player->clip->loading.load(); }, 10000));
    EXPECT_EQ (player->clip->getPath(), local.getFullPathName());
    EXPECT_EQ (server.getRequests ("/media/clips/Hat.wav").size(), 1u);
}

TEST_F (SamplePlayerWebTest, ClipInfoIsAskedByIdOrNotAtAll)
{
    onMessageThread ([&] { player->requestClipInfo (false); });  // empty pad, no asset id
    ASSERT_TRUE (clientsSettle ({ &player->apiClient }));
    EXPECT_TRUE (server.getRequestsExcept (packListPath).empty());

    onMessageThread ([&]
    {
        player->getAssetTree().setProperty ("id", 7, nullptr);
        player->requestClipInfo (false);
    });
    EXPECT_TRUE (server.waitForRequests (1, 5000, infoPath));

    const auto posts = server.getRequests (infoPath);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].field ("id"), "7");
    EXPECT_FALSE (player->isDownloading());
}
