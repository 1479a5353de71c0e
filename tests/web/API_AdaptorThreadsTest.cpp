// The worker thread restarting the queue timer while the message thread stops it.
// Build this with ThreadSanitizer too: the timer's state may be touched only under
// the framework's timer lock.
#include "web/API_Adaptor.h"

#include "support/TestHelpers.h"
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
