// The port the tests send the web service to when it must not be reached: nobody
// answers there, and no stand-in (this process's, or that of a test process running
// beside it) can be given it while the process lives.
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (ClosedPort, RefusesConnectionsAndNoListenerCanTakeIt)
{
    const auto port = closedPort();
    ASSERT_GT (port, 0);
    // The service and the site start out at it together.
    EXPECT_EQ (closedPort(), port);

    juce::StreamingSocket client;
    EXPECT_FALSE (client.connect ("127.0.0.1", port, 5000));

    // Asked for by number, as a stand-in's listener asks for its port (with address
    // reuse on), on loopback or on every address: a port let go after its number was
    // read would be free here, and for the next listener asking for any port.
    for (const auto* host : { "127.0.0.1", "" })
    {
        juce::StreamingSocket listener;
        EXPECT_FALSE (listener.createListener (port, host)) << "bound to '" << host << "'";
    }

    juce::StreamingSocket stillRefused;
    EXPECT_FALSE (stillRefused.connect ("127.0.0.1", port, 5000));
}
