// A pad's file goes to the store with its state: queued on the player's own web
// client, so a save never waits for the service, and its answer filed into the
// current asset or told to the user. Saved as a host saves a project and through
// the preset save panel, in front of a loopback stand-in store.
#include "sampler/SamplePlayerFixture.h"

#include "library/PresetSavePanel.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "support/LoopWatchdog.h"
#include "support/PeerMouse.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

using namespace testing_support;

namespace
{
const juce::String uploadPath = API_Adaptor::audioUploadPath;
// The pop-up of a save whose one upload failed.
juce::String uploadFailed (const juce::String& fileName)
{
    return "Sample upload failed, kept on this computer only: " + fileName;
}

class SamplePlayerUploadTest : public SamplePlayerTest
{
protected:
    void SetUp() override
    {
        SamplePlayerTest::SetUp();
        storeReplies::installDefaults (server);
    }

    void TearDown() override
    {
        answer->release.signal();
        runOnMessageThread ([] { Screen::deleteAllScreens(); });
        SamplePlayerTest::TearDown();
        runOnMessageThread ([] { apiUserData.removeAllProperties (nullptr); });
    }

    static void logIn()
    {
        runOnMessageThread ([]
                            {
                                apiUserData.setProperty ("email", "a@example.invalid", nullptr);
                                apiUserData.setProperty ("id", 42, nullptr);
                                apiUserData.setProperty ("userId", 42, nullptr); // no account refresh
                            });
    }

    // A file of the user's, loaded into the pad.
    juce::File loadPadFile (const juce::String& name = "Kick")
    {
        const auto file = writeTestAudio (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                              .getChildFile ("samples/" + name + ".wav"),
                                          1, 4410, 44100.0);
        loadAndWait (*player, file);
        return file;
    }

    // The stand-in holds its answer to the upload until released (well beyond
    // the 5 s of a slow store, at most the stand-in's longest wait).
    struct HeldAnswer
    {
        juce::WaitableEvent release { true };
        std::atomic<bool> answered { false };
    };

    void holdUploadAnswer (const juce::String& json)
    {
        server.setHandler (uploadPath, [held = answer, json] (const RecordedRequest&)
                           {
                               held->release.wait (StandInServer::maxWaitMs);
                               held->answered = true;
                               return StandInReply::json (json);
                           });
    }

    // Saving through the preset save panel, as the player's views open it.
    void saveThroughPanel (const juce::String& name)
    {
        runOnMessageThread ([this, name]
                            {
                                // The store has described the current preset: opening asks it nothing.
                                player->getStateTree().setProperty ("userId", 3, nullptr);
                                panel = new PresetSavePanel (player.get());
                                new Screen (new SettingsWindow ("Save Preset", panel));
                                panel->nameField.setText (name);
                            });
        runOnMessageThread ([this]
                            {
                                ASSERT_NE (panel.getComponent(), nullptr);
                                ASSERT_TRUE (panel->saveButton.isShowing());
                                ASSERT_TRUE (panel->saveButton.isEnabled());
                                mouse.click (panel->saveButton, panel->saveButton.getLocalBounds().getCentre());
                            });
    }

    static juce::File presetFile (const juce::String& name)
    {
        return userPresetsDir.getChildFile ("Sample Player/User").getChildFile (name + ".fx");
    }

    int assetId()
    {
        int id = -1;
        runOnMessageThread ([&] { id = player->getAssetId(); });
        return id;
    }

    // Collects pop-up texts until one reads text.
    static bool popUpShows (PopUpWatch& popUps, const juce::String& text, juce::StringArray& seen)
    {
        return waitFor ([&]
                        {
                            seen.addArray (popUps.takeNew());
                            return seen.contains (text);
                        },
                        10000);
    }

    std::shared_ptr<HeldAnswer> answer = std::make_shared<HeldAnswer>(); // outlives the stand-in's threads
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    juce::Component::SafePointer<PresetSavePanel> panel;
    PeerMouse mouse;
};

// The host asks for the state on its own thread: the answer comes back while the
// stand-in still holds the upload's answer, which the client's thread waits for.
TEST_F (SamplePlayerUploadTest, AHostSaveQueuesThePadsFileAndReturnsWithoutWaitingForTheStore)
{
    logIn();
    const auto file = loadPadFile();
    holdUploadAnswer ("{\"id\":77,\"title\":\"Kick\"}");

    juce::MemoryBlock state;
    player->getStateInformation (state);
    EXPECT_FALSE (answer->answered.load());
    EXPECT_GT (state.getSize(), 0u);

    ASSERT_TRUE (server.waitForRequests (1, 10000, uploadPath));
    EXPECT_FALSE (answer->answered.load());
    EXPECT_TRUE (player->apiClient.uploading.load()); // set only by the client's thread around its post
    EXPECT_EQ (assetId(), -1);

    const auto post = server.getRequests (uploadPath)[0];
    EXPECT_TRUE (post.contentType.startsWith ("multipart/form-data"));
    EXPECT_EQ (post.field ("user_id"), "42");
    EXPECT_EQ (post.field ("title"), "Kick");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    int files = 0;

    for (const auto& part : post.parts)
        if (part.name == "audio_file")
        {
            ++files;
            EXPECT_EQ (part.fileName, "Kick.wav");
            EXPECT_EQ (part.bytes, bytes);
        }

    EXPECT_EQ (files, 1);

    // A second save while the first upload is under way sends nothing more.
    player->getStateInformation (state);

    answer->release.signal();
    ASSERT_TRUE (waitFor ([&] { return assetId() == 77; }, 10000));
    runOnMessageThread ([&] { EXPECT_EQ (player->getAssetTree()["title"].toString(), "Kick"); });

    // The store knows the clip now: saving again uploads nothing.
    player->getStateInformation (state);
    ASSERT_TRUE (clientsSettle ({ &player->apiClient }));
    EXPECT_EQ (server.getRequests (uploadPath).size(), 1u);
}

TEST_F (SamplePlayerUploadTest, NothingIsUploadedWithoutAUserOrAFile)
{
    juce::MemoryBlock state;
    logIn();
    player->getStateInformation (state); // an empty pad
    runOnMessageThread ([] { apiUserData.removeAllProperties (nullptr); });
    loadPadFile();
    player->getStateInformation (state); // nobody logged in

    ASSERT_TRUE (clientsSettle ({ &player->apiClient }));
    EXPECT_TRUE (server.getRequests (uploadPath).empty());
}

// Through the panel: the preset is written, the panel closes at once, and the
// pad's file goes up once (the state the save builds and the panel's content
// hook both ask for it) on the client's thread.
TEST_F (SamplePlayerUploadTest, SavingThroughThePanelUploadsThePadsFileOnceOnTheClientsThread)
{
    logIn();
    loadPadFile();
    holdUploadAnswer ("{\"id\":77}");

    saveThroughPanel ("Kick Beat");
    EXPECT_TRUE (presetFile ("Kick Beat").existsAsFile());
    EXPECT_FALSE (answer->answered.load());
    runOnMessageThread ([this] { EXPECT_TRUE (panel == nullptr || ! panel->isShowing()); });

    ASSERT_TRUE (server.waitForRequests (1, 10000, uploadPath));
    EXPECT_TRUE (player->apiClient.uploading.load());
    EXPECT_EQ (server.getRequests (uploadPath)[0].field ("title"), "Kick");

    answer->release.signal();
    ASSERT_TRUE (waitFor ([&] { return assetId() == 77; }, 10000));
    ASSERT_TRUE (clientsSettle ({ &player->apiClient }));
    EXPECT_EQ (server.getRequests (uploadPath).size(), 1u);
    EXPECT_EQ (server.getRequests (storePaths::uploadPreset).size(), 1u);
}

// The service unreachable, or refusing the file: the preset is saved here, the
// user is told the sample did not go up, and a later save tries again.
TEST_F (SamplePlayerUploadTest, AnUploadThatFailsSaysSoAndTheNextSaveTriesAgain)
{
    logIn();

    const struct
    {
        const char* name;
        bool reachable;
        const char* answer;
    } cases[] = {
        { "Unreachable", false, "" },
        { "Refused", true, "{\"error_message\":\"no room\"}" },
    };

    for (const auto& c : cases)
    {
        // Each its own file: a file's failure is told once in a process.
        loadPadFile (c.name);
        std::unique_ptr<ScopedServiceRoot> offline;

        if (! c.reachable)
            offline = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));
        else
            server.setReply (uploadPath, StandInReply::json (c.answer));

        PopUpWatch popUps;
        saveThroughPanel (c.name);
        EXPECT_TRUE (presetFile (c.name).existsAsFile()) << c.name;

        juce::StringArray seen;
        EXPECT_TRUE (popUpShows (popUps, uploadFailed (c.name + juce::String (".wav")), seen)) << c.name << ": " << seen.joinIntoString (" | ");
        EXPECT_FALSE (seen.contains ("Preset Saved") && ! c.reachable) << c.name;
        ASSERT_TRUE (clientsSettle ({ &player->apiClient })) << c.name;
        EXPECT_EQ (assetId(), -1) << c.name;
        runOnMessageThread ([] { Screen::deleteAllScreens(); });
    }

    EXPECT_EQ (server.getRequests (uploadPath).size(), 1u); // the refused one

    // The store answers again: the next save sends the file.
    server.setReply (uploadPath, StandInReply::json ("{\"id\":78}"));
    juce::MemoryBlock state;
    player->getStateInformation (state);
    ASSERT_TRUE (waitFor ([&] { return assetId() == 78; }, 10000));
    EXPECT_EQ (server.getRequests (uploadPath).size(), 2u);
}

// Hosts save every few minutes. With the store out of reach, or hanging up, each
// save tries the pad's file again without a word; the user hears of the failure
// once per file. Once the store answers, the next save files the clip.
TEST_F (SamplePlayerUploadTest, AFailedUploadIsToldOncePerFileAndTriedAgainQuietlyAtEachSave)
{
    logIn();

    const struct
    {
        const char* name;
        bool reachable;
    } manners[] = {
        { "Unreachable", false },
        { "Hangs up", true },
    };

    StandInReply hangUp;
    hangUp.closeWithoutReply = true;
    constexpr int saves = 4;

    for (const auto& m : manners)
    {
        SCOPED_TRACE (m.name);
        const auto file = loadPadFile (m.name);
        std::unique_ptr<ScopedServiceRoot> offline;

        if (! m.reachable)
            offline = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));
        else
            server.setReply (uploadPath, hangUp);

        const auto sentBefore = server.getRequests (uploadPath).size();
        PopUpWatch popUps;
        juce::StringArray seen;

        for (int save = 0; save < saves; ++save)
        {
            juce::MemoryBlock state;
            player->getStateInformation (state);
            ASSERT_TRUE (waitFor ([&] { return ! player->uploadPending.load(); }, 20000)) << "save " << save;
            ASSERT_TRUE (clientsSettle ({ &player->apiClient }));
            seen.addArray (popUps.takeNew());
        }

        EXPECT_EQ (seen, juce::StringArray (uploadFailed (file.getFileName()))) << seen.joinIntoString (" | ");
        EXPECT_EQ (assetId(), -1);

        if (m.reachable)
        {
            const auto sent = server.getRequests (uploadPath);
            ASSERT_EQ (sent.size() - sentBefore, (size_t) saves);
            EXPECT_EQ (sent.back().field ("title"), file.getFileNameWithoutExtension());
        }
    }

    // Reachable again: the next save sends the pad's file and files the record, silently.
    server.setReply (uploadPath, StandInReply::json ("{\"id\":79}"));
    PopUpWatch popUps;
    juce::MemoryBlock state;
    player->getStateInformation (state);
    ASSERT_TRUE (waitFor ([&] { return assetId() == 79; }, 10000));
    ASSERT_TRUE (clientsSettle ({ &player->apiClient }));
    EXPECT_TRUE (popUps.takeNew().isEmpty());
    EXPECT_EQ (server.getRequests (uploadPath).back().field ("title"), "Hangs up");
}

// The message thread's part in a host's saves while the store is fast, slow (its
// answer held 5 s) or out of reach: no job works a frame or waits on the service,
// and the outcome is the same as ever (the record filed, or one word of failure).
TEST_F (SamplePlayerUploadTest, HostSavesHoldNoMessageThreadJobWhateverTheStoreDoes)
{
    LoopWatchdog watchdog;
    ASSERT_TRUE (watchdog.isWatching());
    ASSERT_TRUE (showTheFirstWindow());
    logIn();
    LoopServiceManner manner;
    int clipId = 80;

    for (const auto& [service, serviceName] : loopServices)
    {
        manner.set (service);
        server.setReply (uploadPath, manner.answer ("{\"id\":" + juce::String (++clipId) + "}"));

        // A pad of its own each time: a filed record stays with the pad's asset.
        auto pad = makePlayer (44100.0);
        const auto file = writeTestAudio (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                              .getChildFile ("samples/Loop " + juce::String (clipId) + ".wav"),
                                          1, 4410, 44100.0);
        loadAndWait (*pad, file);
        PopUpWatch popUps;

        measureLoopFlow (watchdog, juce::String ("host saves, service ") + serviceName, [&]
        {
            watchdog.restart();

            // Each save once the last one's upload has been answered, as autosaves
            // minutes apart come.
            for (int save = 0; save < 3; ++save)
            {
                juce::MemoryBlock state;
                pad->getStateInformation (state);
                ASSERT_TRUE (waitFor ([&] { return ! pad->uploadPending.load(); }, 60000));
                ASSERT_TRUE (clientsSettle ({ &pad->apiClient }, 60000));
            }
        });

        const auto told = popUps.takeNew();
        int filed = -1;
        runOnMessageThread ([&] { filed = pad->getAssetId(); });

        EXPECT_EQ (filed, manner.isReached() ? clipId : -1) << serviceName;
        EXPECT_EQ (told, manner.isReached() ? juce::StringArray() : juce::StringArray (uploadFailed (file.getFileName())))
            << serviceName << ": " << told.joinIntoString (" | ");
        destroy (pad);
    }

    manner.reset();
}
} // namespace
