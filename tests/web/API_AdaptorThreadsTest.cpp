// The worker thread restarting the queue timer while the message thread stops it.
// Build this with ThreadSanitizer too: the timer's state may be touched only under
// the framework's timer lock.
#include "web/API_Adaptor.h"

#include "core/WebLinks.h"
#include "support/TestHelpers.h"
#include "support/ThreadNames.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

TEST (API_AdaptorThreads, TheWorkerRestartsTheTimerWhileTheMessageThreadStopsIt)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    std::atomic<bool> hammering { true };

    // The worker's body with nothing queued only restarts the timer.
    std::thread worker ([&]
                        {
                            while (hammering.load())
                                client.run();
                        });

    // The message thread's tick stops it, as the timer callback does.
    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < 20000; ++i)
                                client.stopTimer();
                        });

    hammering = false;
    worker.join();

    // The queue still runs: a request queued afterwards is posted and announced.
    client.addRequest (juce::URL (server.getRoot() + "/t/after/"));
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs, "/t/after/"));
    EXPECT_TRUE (waitFor ([&] { return recorder.count() >= 1; }));
}

namespace
{
std::atomic<bool> inLongStep { false }, releaseLongStep { false };

// The clock as the worker reads it while storing a reply: held there until released.
juce::uint32 clockThatHoldsTheWorker()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        inLongStep = true;
        waitFor ([] { return releaseLongStep.load(); }, 60000);
    }

    return juce::Time::getMillisecondCounter();
}
} // namespace

// A worker step that outlasts the stop's bound (a long reply being handled, which no
// cancel reaches) is waited out: the client's members go only once the worker has left.
TEST (API_AdaptorThreads, DeletionWaitsOutAWorkerStepLongerThanItsBound)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    auto client = std::make_unique<API_Adaptor>();
    client->millisecondCounter = &clockThatHoldsTheWorker;

    std::atomic<bool> deleted { false };
    client->addRequest (juce::URL (server.getRoot() + "/t/long/"));
    ASSERT_TRUE (waitFor ([] { return inLongStep.load(); }, StandInServer::maxWaitMs));

    std::thread deleter ([&]
                         {
                             client.reset();
                             deleted = true;
                         });

    EXPECT_FALSE (waitFor ([&] { return deleted.load(); }, API_Adaptor::workerStopTimeoutMs + 2000))
        << "the client went while its worker was still in a step";

    releaseLongStep = true;
    deleter.join();
    EXPECT_TRUE (deleted.load());
}

// Clients dropped while the service still holds their answers (a post waiting for its
// headers, a download stalled in its body), as a rebuilt list drops its pictures' clients:
// the message thread only tells them to stop, one thread ends them all, nothing of theirs
// reaches the message thread afterwards and no partial download stays behind.
TEST (API_AdaptorThreads, HandedOffClientsEndOnOneThreadWithoutTheirAnswers)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    HeldReply held (server, "/t/held/");
    constexpr int clientCount = 12;

    auto picturePath = [] (int i) { return "/media/ending_" + juce::String (i) + ".png"; };
    juce::MemoryBlock picture (100000, true);

    for (int i = 0; i < clientCount; ++i)
    {
        auto stalled = StandInReply::bytes (picture, "image/png");
        stalled.stallAfterBytes = 1000;
        stalled.stallMs = StandInServer::maxWaitMs;
        server.setReply (picturePath (i), stalled);
    }

    ChangeRecorder recorder;
    std::atomic<int> repliesHandedBack { 0 };
    std::vector<std::unique_ptr<API_Adaptor>> clients;

    runOnMessageThread ([&]
    {
        for (int i = 0; i < clientCount; ++i)
        {
            clients.push_back (std::make_unique<API_Adaptor>());
            auto& client = *clients.back();
            client.addChangeListener (&recorder);

            // Half wait for a post's answer, half are inside a download's body.
            if (i % 2 == 0)
                client.postThenReport (juce::URL (server.getRoot() + "/t/held/"), 60000,
                                       [&repliesHandedBack] (const juce::String&) { ++repliesHandedBack; });
            else
                client.downloadUrl (juce::URL (server.getRoot() + picturePath (i)));
        }
    });

    ASSERT_TRUE (server.waitForRequests (clientCount / 2, StandInServer::maxWaitMs, "/t/held/"));
    ASSERT_TRUE (waitFor ([&]
    {
        for (int i = 1; i < clientCount; i += 2)
            if (! clients[(size_t) i]->isDownloading())
                return false;

        return true;
    }, StandInServer::maxWaitMs));

    // A download's start is announced; whatever comes after the hand-off is not.
    int announcedBefore = 0;

    runOnMessageThread ([&]
    {
        announcedBefore = recorder.count();

        for (auto& client : clients)
            API_Adaptor::deleteOffMessageThread (std::move (client));
    });

    // The clients are ended by one thread, however many go at once (a thread started per
    // client costs the message thread that start each).
    const auto ending = threadNames();
    EXPECT_LE (std::count (ending.begin(), ending.end(), juce::String ("API client end")), 1) << ending.joinIntoString (", ");

    // They end on the stop: the held answer is still held.
    EXPECT_TRUE (waitFor ([] { return API_Adaptor::getNumClientsEnding() == 0; }, StandInServer::maxWaitMs));
    EXPECT_FALSE (held.answered());
    EXPECT_TRUE (noThreadNamed ({ "API connection", "Web download" }, 5000)) << threadNames().joinIntoString (", ");

    held.release();
    drainMessageQueue();
    EXPECT_EQ (repliesHandedBack.load(), 0);
    EXPECT_EQ (recorder.count(), announcedBefore);

    for (int i = 1; i < clientCount; i += 2)
        EXPECT_FALSE (localFileForUrl (juce::URL (server.getRoot() + picturePath (i))).exists()) << i;
}
