// How long the message thread is held while the store's requests run, with the
// stand-in fast, slow (each answer, or a preview's body, held 5 s) or out of reach: a watchdog on the
// message loop notes the jobs between two of its turns. No job may work a frame (50 ms
// of the thread's processor time) or wait anywhere near the 5 s a request waited for
// on the message thread would hold it. The rest of a job's wall time is the window
// system's round trips, whose server a loaded machine slows.
#include "browser/AudioPlayer.h"
#include "browser/CellComponent.h"
#include "browser/ImageBox.h"
#include "plugin/MySharedData.h"
#include "support/LoopWatchdog.h"
#include "support/ThreadNames.h"
#include "web/API_Adaptor.h"
#include "web/support/PopUps.h"
#include "web/support/StoreClientTest.h"

#include <gtest/gtest.h>


using namespace testing_support;

namespace
{
constexpr int newsCards = 21;

juce::MemoryBlock loopTestWav (int frames)
{
    juce::MemoryBlock block;
    {
        auto* out = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out, 48000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> audio (2, frames);

        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.25f), audio.setSample (1, i, 0.25f);

        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return block;
}

class StoreRequestsLoop : public StoreClientTest<>
{
public:
    void setService (LoopService service)
    {
        manner.set (service);
        server.setReply (storePaths::purchasePreset, manner.answer ("{\"balance\":250}"));
        server.setReply (storePaths::setUserInfo, manner.answer ("{}"));
        server.setReply (storePaths::listPacks, manner.answer (storeReplies::listPacksJson));
        server.setReply (storePaths::addPresetToPack, manner.answer ("{}"));
        server.setReply ("/presets/delete/", manner.answer ("{}"));

        // The preview's headers come at once; a slow one then stalls its body.
        auto preview = StandInReply::bytes (loopTestWav (96000), "audio/wav");

        if (manner.isSlow())
        {
            preview.stallAfterBytes = 4000;
            preview.stallMs = loopHeldAnswerMs;
        }

        server.setReply ("/media/preview.wav", preview);

        // New pictures each time: those of an earlier round lie in the downloads already.
        ++round;

        for (int i = 0; i < newsCards; ++i)
            server.setReply (newsPicturePath (i), StandInReply::delayed (manner.heldMs()));
    }

    juce::String newsPicturePath (int card) const
    {
        return "/media/news" + juce::String (round) + "_" + juce::String (card) + ".png";
    }

    void purchaseFlow()
    {
        API_Adaptor client;
        PopUpWatch popUps;
        std::atomic<int> outcome { -1 };

        watchdog.restart();
        runOnMessageThread ([&] { client.purchasePresetThenReport (3, [&outcome] (bool bought) { outcome = bought ? 1 : 0; }); });
        ASSERT_TRUE (waitFor ([&] { return outcome.load() >= 0; }, 60000));

        // The outcome and its pop-up are those of the blocking purchase.
        const auto reached = manner.isReached();
        EXPECT_EQ (outcome.load(), reached ? 1 : 0);
        EXPECT_EQ (popUps.takeNew(), juce::StringArray (reached ? "Purchase Complete!" : "Purchase Failed!"));
        apiUserData.removeAllChildren (nullptr);
    }

    void userInfoFlow()
    {
        API_Adaptor client;
        juce::ValueTree info ("userInfo");
        info.setProperty ("name", "Ann", nullptr);

        watchdog.restart();
        runOnMessageThread ([&] { client.setUserInfo (info); });
        ASSERT_TRUE (clientSettles (client, 60000));
    }

    // The maintainers' choices, each sent by a client that deletes itself.
    void maintenanceFlow()
    {
        std::unique_ptr<CellComponent> cell;
        runOnMessageThread ([&]
        {
            MySharedData::ensureStyleSheet();
            juce::ValueTree row ("row");
            row.setProperty ("id", 7, nullptr);
            row.setProperty ("name", "Beat", nullptr);
            cell = std::make_unique<CellComponent> (nullptr, row, "name");
        });

        const auto paths = { storePaths::addPresetToPack, "/presets/delete/" };
        std::vector<size_t> before;

        for (const auto* path : paths)
            before.push_back (server.getRequests (path).size());

        watchdog.restart();
        runOnMessageThread ([&]
        {
            CellComponent::menuItemChosen (CellComponent::menuFirstPack + 5, cell.get());
            CellComponent::menuItemChosen (CellComponent::menuDelete, cell.get());
        });
        // Both reach a stand-in that serves: they are answered once it has (an earlier
        // round's answers are no answer to these).
        if (manner.isReached())
            EXPECT_TRUE (waitFor ([&]
            {
                auto count = before.begin();

                for (const auto* path : paths)
                {
                    const auto sent = server.getRequests (path);

                    if (sent.size() <= *count++ || sent.back().endMs == 0.0)
                        return false;
                }

                return true;
            }, 60000));

        EXPECT_TRUE (waitFor ([this] { return watchdog.read().second > 0; }, 10000));
        runOnMessageThread ([&] { cell.reset(); });
    }

    void stalledPreviewFlow()
    {
        std::unique_ptr<AudioPlayer> player;
        runOnMessageThread ([&]
        {
            player = std::make_unique<AudioPlayer>();
            player->prepareToPlay (512, 48000.0);
        });

        watchdog.restart();
        runOnMessageThread ([&] { player->playUrl (juce::URL (getServiceRoot() + "/media/preview.wav")); });
        ASSERT_TRUE (waitFor ([&] { return ! player->isFetching(); }, 60000));
        // A body stalled as long as the player's own wait may or may not be given up.
        if (! manner.isSlow())
            EXPECT_EQ (player->isPlaying(), manner.isReached());
        runOnMessageThread ([&] { player.reset(); });
    }

    // As a rebuilt news list drops its cards while their pictures are on their way.
    void newsRebuildFlow()
    {
        std::vector<std::unique_ptr<ImageBox>> boxes;
        runOnMessageThread ([&]
        {
            for (int i = 0; i < newsCards; ++i)
            {
                boxes.push_back (std::make_unique<ImageBox>());
                boxes.back()->setImageSource (getServiceRoot() + newsPicturePath (i));
            }
        });

        watchdog.restart();
        runOnMessageThread ([&] { boxes.clear(); });
        EXPECT_TRUE (waitFor ([] { return API_Adaptor::getNumClientsEnding() == 0; }, 60000));
        EXPECT_TRUE (noThreadNamed ({ "API connection", "Web download" }, 60000));
    }

protected:
    void TearDown() override
    {
        runOnMessageThread ([this] { sharedData.reset(); });
        manner.reset();
        StoreClientTest<>::TearDown();
    }

    LoopWatchdog watchdog;
    LoopServiceManner manner;
    int round = 0;
    // Held as a running editor holds it: the last holder's release saves the user's
    // data, a disk write that is no job of the requests measured.
    std::shared_ptr<MySharedData> sharedData;
};
} // namespace

TEST_F (StoreRequestsLoop, NoMessageThreadJobHoldsTheLoopForStoreRequests)
{
    ASSERT_TRUE (watchdog.isWatching());
    logIn();
    ASSERT_TRUE (showTheFirstWindow());
    runOnMessageThread ([this] { sharedData = MySharedData::getInstance(); });

    const std::pair<void (StoreRequestsLoop::*)(), const char*> flows[] = {
        { &StoreRequestsLoop::purchaseFlow, "purchase" },
        { &StoreRequestsLoop::userInfoFlow, "user info" },
        { &StoreRequestsLoop::maintenanceFlow, "maintenance requests" },
        { &StoreRequestsLoop::stalledPreviewFlow, "preview" },
        { &StoreRequestsLoop::newsRebuildFlow, "news rebuild with pictures pending" },
    };

    for (const auto& [service, serviceName] : loopServices)
    {
        setService (service);

        for (const auto& [flow, flowName] : flows)
            measureLoopFlow (watchdog, juce::String (flowName) + ", service " + serviceName, [this, f = flow] { (this->*f)(); });
    }
}
