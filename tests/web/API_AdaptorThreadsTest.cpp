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
