// The store's record of a pad's clip (its "asset") belongs to that clip's file.
// A pad given another file, however it comes, forgets the record: the new file
// goes up with the next save, and the saved state names no old id that a
// project opened elsewhere would fetch. The record's own file keeps it: its
// download, and a project that names both. Answers about a file the pad has
// left since file nothing on the new one.
#include "sampler/SamplePlayerFixture.h"

#include "core/WebLinks.h"
#include "library/LibraryManager.h"
#include "library/LibraryTestSupport.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "ui/sampler/SampleDrop.h"
#include "ui/sampler/WaveNavigator.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

using namespace testing_support;

namespace
{
const juce::String recordInfoPath = "/audioclip/get_audio_info/";
const juce::String recordUploadPath = API_Adaptor::audioUploadPath;
constexpr int recordStoreId = 5;

class SamplePlayerStoreRecordTest : public SamplePlayerTest
{
protected:
    void SetUp() override
    {
        SamplePlayerTest::SetUp();
        storeReplies::installDefaults (server);

        // The store knows its clip by id; it knows no file of the user's by name.
        server.setHandler (recordInfoPath, [this] (const RecordedRequest& request)
        {
            return StandInReply::json (request.field ("id") == juce::String (recordStoreId) ? storeRecordJson() : "{}");
        });
        server.setReply (recordUploadPath, StandInReply::json ("{\"id\":90}"));

        runOnMessageThread ([]
        {
            apiUserData.setProperty ("email", "a@example.invalid", nullptr);
            apiUserData.setProperty ("id", 42, nullptr);
            apiUserData.setProperty ("userId", 42, nullptr); // no account refresh
        });
    }

    void TearDown() override
    {
        SamplePlayerTest::TearDown();
        runOnMessageThread ([] { apiUserData.removeAllProperties (nullptr); });
    }

    // Where the store keeps its clip, as a link.
    juce::String clipPath() const { return "/media/clips/" + clipName.replace (" ", "%20") + ".wav"; }
    juce::String storeLink() const { return server.getRoot() + clipPath(); }

    juce::String storeRecordJson() const
    {
        return "{\"id\":" + juce::String (recordStoreId) + ",\"title\":\"" + clipName + "\",\"download_link\":\"" + storeLink() + "\"}";
    }

    // Where the store's clip lands on this computer.
    juce::File storeFile() const { return localFileForUrl (juce::URL (storeLink())); }

    static juce::File userFile (const juce::String& relativePath)
    {
        return writeTestAudio (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (relativePath),
                               1, 4410, 44100.0);
    }

    // A pad holding the store's clip, as after its download: the record, then its file.
    void holdStoreClip (SamplePlayer& p)
    {
        writeTestAudio (storeFile(), 1, 4410, 44100.0);
        runOnMessageThread ([&]
        {
            auto asset = p.getAssetTree();
            asset.setProperty ("id", recordStoreId, nullptr);
            asset.setProperty ("title", clipName, nullptr);
            asset.setProperty ("download_link", storeLink(), nullptr);
        });
        loadAndWait (p, storeFile());
        ASSERT_EQ (p.getClipPath(), storeFile().getFullPathName());
        ASSERT_EQ (recordIdOf (p), recordStoreId);
        ASSERT_TRUE (clientsSettle ({ &p.apiClient }));
    }

    static int recordIdOf (SamplePlayer& p)
    {
        int id = -2;
        runOnMessageThread ([&] { id = p.getAssetId(); });
        return id;
    }

    // The record as the state a host stores holds it.
    static juce::ValueTree savedRecordOf (SamplePlayer& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return juce::ValueTree::readFromData (state.getData(), state.getSize()).getChildWithName ("asset");
    }

    bool holds (SamplePlayer& p, const juce::File& file)
    {
        return waitFor ([&] { return p.getClipPath() == file.getFullPathName() && ! p.clip->loading.load()
                                     && ! p.clip->isThreadRunning() && p.getClipLength() > 0; },
                        10000);
    }

    // The store's clip; a name the pad's own cleaning changes (a blank) makes a
    // load of its download clear the pad's settings first.
    juce::String clipName { "Kick" };
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};

// Every way a file reaches a pad. Each new file leaves the record behind: the
// saved state names no id and no link of the old clip, and the save sends the
// new file up, whose answer files the new clip's record.
TEST_F (SamplePlayerStoreRecordTest, ANewFileForgetsTheOldClipsRecordAndGoesUpWithTheNextSave)
{
    const struct
    {
        const char* way;
        std::function<juce::File (SamplePlayer&)> give;
    } ways[] = {
        { "Open File", [] (SamplePlayer& p)
          {
              const auto file = userFile ("samples/Snare.wav");
              runOnMessageThread ([&] { p.loadFile (file.getFullPathName()); }); // what the dialog hands over
              return file;
          } },
        { "dropped on the waveform", [] (SamplePlayer& p)
          {
              const auto file = userFile ("drops/Hat.wav");
              runOnMessageThread ([&] { SampleDrop::dropFiles (p, { file.getFullPathName() }); });
              return file;
          } },
        { "dropped on the overview", [] (SamplePlayer& p)
          {
              const auto file = userFile ("drops/Long Tom.wav");
              runOnMessageThread ([&]
              {
                  WaveNavigator overview (&p);
                  overview.filesDropped ({ file.getFullPathName() }, 10, 10);
              });
              return file;
          } },
        { "a library sample", [this] (SamplePlayer& p)
          {
              const auto file = userFile ("library/Kit/Clap.wav");
              auto& library = *shared->getLibraryManager();
              EXPECT_TRUE (waitFor ([&] { return library.isLoaded(); }, 10000));
              EXPECT_TRUE (library_test_support::waitForScan (library));
              runOnMessageThread ([&]
              {
                  const auto entry = library.mergeScannedEntry (library.addAudioFile (file.getFullPathName()));
                  p.handleLoadMenuResult ((int) entry["UID"] + 100000);
              });
              return file;
          } },
        { "a file of the same name from another folder", [] (SamplePlayer& p)
          {
              const auto file = userFile ("mine/Kick.wav");
              runOnMessageThread ([&] { p.loadFile (file.getFullPathName()); });
              return file;
          } },
    };

    for (const auto& w : ways)
    {
        SCOPED_TRACE (w.way);
        auto pad = makePlayer (44100.0);
        holdStoreClip (*pad);
        const auto uploadsBefore = server.getRequests (recordUploadPath).size();

        const auto file = w.give (*pad);
        ASSERT_TRUE (holds (*pad, file));
        settleNotifications();
        EXPECT_EQ (recordIdOf (*pad), -1);

        juce::ValueTree saved;
        runOnMessageThread ([&] { saved = savedRecordOf (*pad); });
        EXPECT_FALSE (saved.hasProperty ("id")) << saved.toXmlString();
        EXPECT_FALSE (saved.hasProperty ("download_link")) << saved.toXmlString();

        // Each way is tried whatever the one before it did.
        if (server.waitForRequests ((int) uploadsBefore + 1, 10000, recordUploadPath))
        {
            EXPECT_EQ (server.getRequests (recordUploadPath).back().field ("title"), file.getFileNameWithoutExtension());
            EXPECT_TRUE (waitFor ([&] { return recordIdOf (*pad) == 90; }, 10000));
        }
        else
        {
            ADD_FAILURE() << "the save sent nothing up";
        }

        EXPECT_TRUE (clientsSettle ({ &pad->apiClient }));
        destroy (pad);
    }
}

// A folder chosen in the dialog empties the pad: the record goes with the clip.
// A recording is no store clip either.
TEST_F (SamplePlayerStoreRecordTest, AnEmptiedPadAndARecordingForgetTheRecord)
{
    holdStoreClip (*player);
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("samples");
    folder.createDirectory();
    onMessageThread ([&] { player->loadFile (folder.getFullPathName()); });
    ASSERT_TRUE (waitUntilIdle (*player));
    EXPECT_EQ (player->getClipLength(), 0);
    EXPECT_EQ (recordIdOf (*player), -1);

    holdStoreClip (*player);
    onMessageThread ([&] { player->prepareRecording(); });
    EXPECT_EQ (recordIdOf (*player), -1);
    runOnMessageThread ([&] { EXPECT_EQ (player->getAssetTree().getNumProperties(), 0); });
}

// The record's own file keeps it: the pad restored on another computer fetches
// the store's clip and, once it is in, still names the clip by its id; with
// the file already here, nothing is fetched.
TEST_F (SamplePlayerStoreRecordTest, TheRecordsOwnFileKeepsItFromItsDownloadAndFromAProjectNamingBoth)
{
    clipName = "Kick 01";
    holdStoreClip (*player);
    juce::MemoryBlock project;
    player->getStateInformation (project);
    destroy (player);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (storeFile().loadFileAsData (bytes));
    server.setReply (clipPath(), StandInReply::bytes (bytes));

    for (const bool here : { false, true })
    {
        SCOPED_TRACE (here ? "the file here" : "the file fetched");

        if (! here)
            ASSERT_TRUE (storeFile().deleteFile());

        const auto fetchesBefore = server.getRequests (clipPath()).size();
        auto pad = makePlayer (44100.0);
        pad->setStateInformation (project.getData(), (int) project.getSize());

        ASSERT_TRUE (holds (*pad, storeFile()));
        ASSERT_TRUE (clientsSettle ({ &pad->apiClient }));
        settleNotifications();
        EXPECT_EQ (recordIdOf (*pad), recordStoreId);
        const auto fetches = server.getRequests (clipPath()).size() - fetchesBefore;
        EXPECT_EQ (fetches > 0, ! here) << fetches;

        juce::ValueTree saved;
        runOnMessageThread ([&] { saved = savedRecordOf (*pad); });
        EXPECT_EQ ((int) saved.getProperty ("id", -1), recordStoreId);
        EXPECT_EQ (saved["download_link"].toString(), storeLink());
        ASSERT_TRUE (clientsSettle ({ &pad->apiClient }));
        EXPECT_TRUE (server.getRequests (recordUploadPath).empty()) << "the store's clip never goes up";
        destroy (pad);
    }
}

// The store answers late: by then the pad holds another file. An answer about
// the old clip, by its id or by its file's name, and the upload answer of a
// file the pad has left, file nothing on the new one.
TEST_F (SamplePlayerStoreRecordTest, LateAnswersAboutAFileThePadHasLeftFileNothing)
{
    // Every answer waits for the release; the store knows clip 5 by its id and by
    // the name of the user's copy, and nothing else.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    const auto record = storeRecordJson();
    server.setHandler (recordInfoPath, [release, record] (const RecordedRequest& request)
    {
        release->wait (StandInServer::maxWaitMs);
        const auto known = request.field ("id") == juce::String (recordStoreId) || request.field ("filename") == "Kick.wav";
        return StandInReply::json (known ? record : "{}");
    });
    server.setHandler (recordUploadPath, [release] (const RecordedRequest&)
    {
        release->wait (StandInServer::maxWaitMs);
        return StandInReply::json ("{\"id\":90}");
    });

    // Each leaves one request held at the stand-in.
    auto heldAt = [this] (const juce::String& path, const std::function<void()>& ask)
    {
        const auto before = (int) server.getRequests (path).size();
        ask();
        ASSERT_TRUE (server.waitForRequests (before + 1, 10000, path));
    };

    const struct
    {
        const char* question;
        std::function<void (SamplePlayer&)> ask;
    } questions[] = {
        // The pad holds the store's clip and asks about it by id.
        { "by id", [&] (SamplePlayer& p)
          {
              release->signal();
              holdStoreClip (p);
              release->reset();
              heldAt (recordInfoPath, [&] { runOnMessageThread ([&] { p.requestClipInfo (false); }); });
          } },
        // The pad takes the user's copy of the clip, whose load asks about it by name.
        { "by name", [&] (SamplePlayer& p) { heldAt (recordInfoPath, [&] { loadAndWait (p, userFile ("mine/Kick.wav")); }); } },
        // A save sends the pad's file up.
        { "the upload", [&] (SamplePlayer& p)
          {
              release->signal();
              loadAndWait (p, userFile ("mine/Own.wav"));
              ASSERT_TRUE (clientsSettle ({ &p.apiClient }));
              release->reset();
              heldAt (recordUploadPath, [&]
              {
                  juce::MemoryBlock state;
                  p.getStateInformation (state);
              });
          } },
    };

    for (const auto& q : questions)
    {
        SCOPED_TRACE (q.question);
        release->reset();
        auto pad = makePlayer (44100.0);
        q.ask (*pad);

        // Another file, in while the answer is held.
        const auto snare = userFile ("samples/Snare.wav");
        runOnMessageThread ([&] { pad->loadFile (snare.getFullPathName()); });
        ASSERT_TRUE (holds (*pad, snare));
        EXPECT_EQ (recordIdOf (*pad), -1);

        release->signal();
        ASSERT_TRUE (waitFor ([&] { return ! pad->uploadPending.load(); }, 10000));
        ASSERT_TRUE (clientsSettle ({ &pad->apiClient }));
        settleNotifications();
        EXPECT_EQ (recordIdOf (*pad), -1);

        // The pad's own file goes up with the next save (each question is tried
        // whatever the one before it did).
        const auto uploadsBefore = server.getRequests (recordUploadPath).size();
        juce::MemoryBlock state;
        pad->getStateInformation (state);

        if (server.waitForRequests ((int) uploadsBefore + 1, 10000, recordUploadPath))
        {
            EXPECT_EQ (server.getRequests (recordUploadPath).back().field ("title"), "Snare");
            EXPECT_TRUE (waitFor ([&] { return recordIdOf (*pad) == 90; }, 10000));
        }
        else
        {
            ADD_FAILURE() << "the save sent nothing up";
        }

        EXPECT_TRUE (clientsSettle ({ &pad->apiClient }));
        destroy (pad);
    }
}
} // namespace
