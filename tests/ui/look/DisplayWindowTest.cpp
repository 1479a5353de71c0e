#include "core/DisplayMessage.h"
#include "ui/look/DisplayWindow.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
struct SeenWindow
{
    int count = 0;
    juce::String text;
    juce::Rectangle<int> bounds;
    bool onDesktop = false;
};

// What the desktop holds of our pop-ups; message thread.
SeenWindow desktopWindows()
{
    SeenWindow seen;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        if (auto* window = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
        {
            ++seen.count;
            seen.text = window->getText();
            seen.bounds = window->getBounds();
            seen.onDesktop = window->isOnDesktop();
        }
    }

    return seen;
}

SeenWindow pollDesktop()
{
    SeenWindow seen;
    runOnMessageThread ([&seen] { seen = desktopWindows(); });
    return seen;
}

class DisplayWindowTest : public ::testing::Test
{
};

TEST_F (DisplayWindowTest, SizedByTextAndGoesOnDesktopAtFirstTick)
{
    juce::Component::SafePointer<DisplayWindow> window;

    ASSERT_TRUE (runOnMessageThread ([&window]
                                     {
                                         window = new DisplayWindow ("Hello");
                                         EXPECT_EQ (window->getWidth(), 5 * 15 + 80);
                                         EXPECT_EQ (window->getHeight(), 60);
                                         EXPECT_TRUE (window->isVisible());
                                         EXPECT_FALSE (window->isOnDesktop());
                                         bool clicks = true, childClicks = true;
                                         window->getInterceptsMouseClicks (clicks, childClicks);
                                         EXPECT_FALSE (clicks); // clicks go to whatever lies beneath
                                     }));

    EXPECT_TRUE (waitFor ([] { return pollDesktop().count == 1; }, 2000));
    EXPECT_TRUE (waitFor ([] { return pollDesktop().count == 0; }, 5000));
    EXPECT_TRUE (waitFor ([&window] { return window == nullptr; }, 1000));
}

TEST_F (DisplayWindowTest, MessageFromThreadBeingJoinedNeverWaits)
{
    const juce::String text (" Waiting for Midi ");
    juce::WaitableEvent returned;
    std::thread worker;
    bool returnedWhileBlocked = false;

    // The message thread blocks on the worker, as when it stops a thread that
    // shows a message: a pop-up that waited for the message thread would hang here.
    ASSERT_TRUE (runOnMessageThread ([&]
                                     {
                                         worker = std::thread ([&]
                                                               {
                                                                   showDisplayMessage (text);
                                                                   returned.signal();
                                                               });
                                         returnedWhileBlocked = returned.wait (2000);
                                     }));
    worker.join();
    EXPECT_TRUE (returnedWhileBlocked);

    // Once the loop runs again the pop-up appears, and it leaves after about two seconds.
    ASSERT_TRUE (waitFor ([] { return pollDesktop().onDesktop; }, 5000));
    const auto appeared = juce::Time::getMillisecondCounterHiRes();
    const auto seen = pollDesktop();
    EXPECT_EQ (seen.count, 1);
    EXPECT_EQ (seen.text, text);
    EXPECT_EQ (seen.bounds.getWidth(), 350);
    EXPECT_EQ (seen.bounds.getHeight(), 60);

    ASSERT_TRUE (waitFor ([] { return pollDesktop().count == 0; }, 6000));
    EXPECT_GT (juce::Time::getMillisecondCounterHiRes() - appeared, 1500.0);
}

TEST_F (DisplayWindowTest, MessageFromMessageThreadShows)
{
    ASSERT_TRUE (runOnMessageThread ([] { showDisplayMessage ("Now"); }));
    EXPECT_TRUE (waitFor ([] { return pollDesktop().text == "Now"; }, 2000));
    EXPECT_EQ (pollDesktop().bounds.getWidth(), 3 * 15 + 80);
}
} // namespace
