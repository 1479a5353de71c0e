// A fixture for tests of the store's requests: a stand-in with every default store
// answer as the service, and a user that a test may log in.
#pragma once

#include "plugin/Globals.h"
#include "support/TestHelpers.h"
#include "support/ThreadNames.h"
#include "web/API_Adaptor.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

#include <vector>

#pragma GCC visibility push(hidden)

namespace testing_support
{
// Waits until everything the client had queued has gone out (and been answered)
// and its worker has ended: what a stand-in has seen by then is all it will see.
inline bool clientSettles (API_Adaptor& client, int timeoutMs = 5000)
{
    return waitFor ([&] { return client.requests.size() == 0 && ! client.isThreadRunning(); }, timeoutMs);
}

// Waits until the download into target has been announced: the download's own
// thread stores its reply once the file is in place (or the transfer failed).
inline bool downloadReplyArrives (API_Adaptor& client, const juce::File& target, int timeoutMs = 5000)
{
    return waitFor ([&] { return ! client.getReply (juce::URL (target)).url.isEmpty(); }, timeoutMs);
}

// Waits until none of the clients has a request queued, a worker running or a
// download under way, and what they announced has been heard on the message
// thread without queuing anything new: nothing more will come of them. A
// download's thread announces before it ends, so none may be left. Not on the
// message thread.
inline bool clientsSettle (const std::vector<API_Adaptor*>& clients, int timeoutMs = 10000)
{
    const auto idle = [&]
    {
        for (auto* client : clients)
            if (client->requests.size() > 0 || client->isThreadRunning() || client->isDownloading())
                return false;

        return noThreadNamed ({ "Web download" }, 0);
    };

    return waitFor ([&]
                    {
                        if (! idle())
                            return false;

                        drainMessageQueue();
                        return idle();
                    },
                    timeoutMs);
}

// Nothing is queued and the worker has nothing left to send.
inline bool clientSendsNothing (API_Adaptor& client)
{
    return client.requests.size() == 0 && clientSettles (client);
}

class StoreRequestsTest  : public ::testing::Test
{
protected:
    static constexpr const char* userEmail = "a@example.invalid";
    static constexpr int userId = 42;

    void SetUp() override { storeReplies::installDefaults (server); }
    void TearDown() override { apiUserData.removeAllProperties (nullptr); }

    static void logIn()
    {
        apiUserData.setProperty ("email", userEmail, nullptr);
        apiUserData.setProperty ("id", userId, nullptr);
    }

    static bool sendsNothing (API_Adaptor& client) { return clientSendsNothing (client); }

    juce::URL addressOf (const char* path) const { return juce::URL (server.getRoot() + path); }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace testing_support

#pragma GCC visibility pop
