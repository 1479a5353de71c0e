// GoogleTest runs on a worker thread while the main thread is the message
// thread, so tests can post to it and wait.
#include "support/CrashReport.h"
#include "support/HeadlessDisplay.h"
#include "support/ShownMessages.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

int main (int argc, char** argv)
{
    // Before any Xlib call in the process, or Xlib stays unlocked for good.
    testing_support::initialiseXlibThreads();

    testing::InitGoogleTest (&argc, argv);
    testing_support::reportCrashesOnStderr();

    // Before the framework opens its display: it keeps this handler as the one
    // to put back when it closes, so an error reply that arrives late, after
    // every test passed, cannot end the process either.
    testing_support::tolerateBareXServer();

    // Every sample player makes the library, which asks the service for its packs:
    // tests never reach the outside unless one starts a stand-in.
    setServiceRoot ("http://127.0.0.1:" + juce::String (testing_support::closedPort()));
    setSiteRoot ("http://127.0.0.1:" + juce::String (testing_support::closedPort()));

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing_support::logShownPopUps();
    auto* messageManager = juce::MessageManager::getInstance();

    int result = 1;
    std::thread runner ([&result, messageManager]
                        {
                            result = RUN_ALL_TESTS();
                            messageManager->stopDispatchLoop();
                        });

    messageManager->runDispatchLoop();
    runner.join();
    return result;
}
