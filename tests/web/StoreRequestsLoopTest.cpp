// How long the message thread is held while the store's requests run, with the
// stand-in fast, slow (each answer, or a preview's body, held 5 s) or out of reach: a
// watchdog on the message loop notes the longest time between two of its turns. The
// figures are printed; the bound checked is far above them and far below the 5 s a
// request that waited on the message thread would hold it.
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
constexpr int heldAnswerMs = 5000;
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
    enum class Service
    {
        fast,
        slow,
        unreachable
    };

    void setService (Service service)
    {
        closed.reset();

        if (service == Service::unreachable)
            closed = std::make_unique<ScopedServiceRoot> ("http://127.0.0.1:" + juce::String (closedPort()));

        const auto held = service == Service::slow ? heldAnswerMs : 0;
        const auto answer = [held] (const char* json)
        {
            auto reply = StandInReply::json (json);
            reply.delayMs = held;
            return reply;
        };

        server.setReply (storePaths::purchasePreset, answer ("{\"balance\":250}"));
        server.setReply (storePaths::setUserInfo, answer ("{}"));
        server.setReply (storePaths::listPacks, answer (storeReplies::listPacksJson));
        server.setReply (storePaths::addPresetToPack, answer ("{}"));
        server.setReply ("/presets/delete/", answer ("{}"));

        // The preview's headers come at once; a slow one then stalls its body.
        auto preview = StandInReply::bytes (loopTestWav (96000), "audio/wav");

        if (service == Service::slow)
        {
            preview.stallAfterBytes = 4000;
            preview.stallMs = heldAnswerMs;
        }

        server.setReply ("/media/preview.wav", preview);

        // New pictures each time: those of an earlier round lie in the downloads already.
        ++round;

        for (int i = 0; i < newsCards; ++i)
            server.setReply (newsPicturePath (i), StandInReply::delayed (held));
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
        const auto reached = closed == nullptr;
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

        watchdog.restart();
        runOnMessageThread ([&]
        {
            CellComponent::menuItemChosen (CellComponent::menuFirstPack + 5, cell.get());
            CellComponent::menuItemChosen (CellComponent::menuDelete, cell.get());
        });
        // Both reach a stand-in that serves: they are answered once it has.
        if (closed == nullptr)
            EXPECT_TRUE (waitFor ([this]
            {
                for (const auto* path : { storePaths::addPresetToPack, "/presets/delete/" })
                {
                    const auto sent = server.getRequests (path);

                    if (sent.empty() || sent.back().endMs == 0.0)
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
        if (! slow)
            EXPECT_EQ (player->isPlaying(), closed == nullptr);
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
        EXPECT_TRUE (noThreadNamed ({ "API connection", "Web download", "API client end" }, 60000));
    }

protected:
    void TearDown() override
    {
        closed.reset();
        StoreClientTest<>::TearDown();
    }

    LoopWatchdog watchdog;
    std::unique_ptr<ScopedServiceRoot> closed;
    bool slow = false;
    int round = 0;
};
} // namespace

TEST_F (StoreRequestsLoop, NoMessageThreadJobHoldsTheLoopForStoreRequests)
{
    ASSERT_TRUE (watchdog.isWatching());
    logIn();

    const std::pair<Service, const char*> services[] = { { Service::fast, "fast" },
                                                         { Service::slow, "slow (5 s)" },
                                                         { Service::unreachable, "unreachable" } };
    const std::pair<void (StoreRequestsLoop::*)(), const char*> flows[] = {
        { &StoreRequestsLoop::purchaseFlow, "purchase" },
        { &StoreRequestsLoop::userInfoFlow, "user info" },
        { &StoreRequestsLoop::maintenanceFlow, "maintenance requests" },
        { &StoreRequestsLoop::stalledPreviewFlow, "preview" },
        { &StoreRequestsLoop::newsRebuildFlow, "news rebuild with pictures pending" },
    };

    for (const auto& [service, serviceName] : services)
    {
        setService (service);
        slow = service == Service::slow;

        for (const auto& [flow, flowName] : flows)
            measureLoopFlow (watchdog, juce::String (flowName) + ", service " + serviceName, [this, f = flow] { (this->*f)(); },
                             heldAnswerMs / 2.0);
    }
}
