#include "core/DisplayMessage.h"
#include "ui/look/DisplayWindow.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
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
    juce::Rectangle<int> bounds, startBounds;
    bool onDesktop = false, animating = false;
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
            seen.startBounds = window->getStartBounds();
            seen.onDesktop = window->isOnDesktop();
            seen.animating = window->isAnimating();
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

    EXPECT_TRUE (waitFor ([] { return pollDesktop().count == 1; }));
    EXPECT_TRUE (waitFor ([] { return pollDesktop().count == 0; }, 10000));
    EXPECT_TRUE (waitFor ([&window] { return window == nullptr; }));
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
                                         returnedWhileBlocked = returned.wait (10000);
                                     }));
    worker.join();
    EXPECT_TRUE (returnedWhileBlocked);

    // Once the loop runs again the pop-up appears, and it leaves when its
    // two-second animation ends (it deletes itself only once the animator has
    // let it go). Its size now depends on how far the animation has gone by
    // the time this looks, so the size it appeared at is checked.
    ASSERT_TRUE (waitFor ([] { return pollDesktop().onDesktop; }, 5000));
    const auto seen = pollDesktop();
    EXPECT_EQ (seen.count, 1);
    EXPECT_EQ (seen.text, text);
    EXPECT_EQ (seen.startBounds.getWidth(), 350);
    EXPECT_EQ (seen.startBounds.getHeight(), 60);
    EXPECT_TRUE (seen.startBounds.expanded (1).contains (seen.bounds)); // rounding

    ASSERT_TRUE (waitFor ([] { return pollDesktop().count == 0; }, 10000));
}

TEST_F (DisplayWindowTest, MessageFromMessageThreadShows)
{
    ASSERT_TRUE (runOnMessageThread ([] { showDisplayMessage ("Now"); }));
    EXPECT_TRUE (waitFor ([] { return pollDesktop().text == "Now"; }));
    // Its size now depends on how far the shrink has gone: the size it appeared at is checked.
    EXPECT_EQ (pollDesktop().startBounds.getWidth(), 3 * 15 + 80);

    // A pop-up left at exit would outlive the desktop it sits on.
    EXPECT_TRUE (waitFor ([] { return pollDesktop().count == 0; }, 10000));
}
// With the style sheet of a live processor.
class DisplayWindowLookTest : public ::testing::Test
{
protected:
    testing_support::MessageThreadOwned<KettlerunProc> proc;
};

struct DisplayWindowSample
{
    bool alive = false, onDesktop = false, animating = false;
    float alpha = 1.0f, ticks = 0.0f;
    juce::Rectangle<int> bounds, startBounds;
};

TEST_F (DisplayWindowLookTest, ShrinksTowardsItsCentreWhileFadingAndDeletesItselfAtTheEnd)
{
    juce::Component::SafePointer<DisplayWindow> window;
    ASSERT_TRUE (runOnMessageThread ([&window] { window = new DisplayWindow ("Saved"); }));

    const auto sample = [&window]
    {
        DisplayWindowSample s;
        runOnMessageThread ([&]
        {
            if (window == nullptr)
                return;

            s.alive = true;
            s.onDesktop = window->isOnDesktop();
            s.animating = window->isAnimating();
            s.alpha = window->getAlpha();
            s.ticks = window->ticks;
            s.bounds = window->getBounds();
            s.startBounds = window->getStartBounds();
        });
        return s;
    };

    // How far it has shrunk when this first looks depends on how busy the
    // machine is: the size it went onto the desktop at is checked instead.
    ASSERT_TRUE (waitFor ([&] { return sample().onDesktop; }));
    const auto start = sample();
    EXPECT_EQ (start.startBounds.getWidth(), 155);
    EXPECT_EQ (start.startBounds.getHeight(), 60);
    const auto& from = start.startBounds;
    const juce::Rectangle<int> target (from.getX() + 38, from.getY() + 15, 77, 30);

    std::vector<DisplayWindowSample> seen;
    float lastTicks = 0.0f;

    while (true)
    {
        const auto s = sample();

        if (! s.alive)
            break;

        seen.push_back (s);
        lastTicks = s.ticks;
        juce::Thread::sleep (100);
        // A generous cap: a busy message thread stretches the two seconds.
        ASSERT_LT (seen.size(), 300u) << "still alive after 30 s";
    }

    // How many samples fall in the two seconds, and where, depends on how busy
    // the machine is: every one lies between the start and the target, about
    // the same centre.
    ASSERT_GE (seen.size(), 1u);

    for (const auto& s : seen)
    {
        EXPECT_TRUE (target.contains (s.bounds.getCentre()));
        EXPECT_TRUE (from.expanded (1).contains (s.bounds)); // rounding
        EXPECT_GE (s.bounds.getWidth(), 77);
        EXPECT_GE (s.alpha, 0.0f);
        EXPECT_LE (s.alpha, 1.0f);
    }

    // By its last sample it has shrunk and faded: that one is taken at most a
    // sampling step before it deleted itself at the animation's end.
    EXPECT_LT (seen.back().bounds.getWidth(), 155);
    EXPECT_LT (seen.back().alpha, 1.0f);

    for (size_t i = 1; i < seen.size(); ++i)
    {
        EXPECT_LE (seen[i].alpha, seen[i - 1].alpha);
        EXPECT_LE (seen[i].bounds.getWidth(), seen[i - 1].bounds.getWidth());
        EXPECT_TRUE (seen[i - 1].bounds.expanded (1).contains (seen[i].bounds)); // rounding
        EXPECT_GE (seen[i].ticks, seen[i - 1].ticks);
    }

    // Ticks count while it animates (about 40 at 50 ms; fewer when the message
    // thread is too busy for every tick, so only that they count is checked).
    EXPECT_GE (lastTicks, 1.0f);
}

TEST_F (DisplayWindowLookTest, BackgroundIsBlackOnceTheTicksReachFifteen)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        std::unique_ptr<DisplayWindow> window (new DisplayWindow ("Saved"));
        const auto corners = [&window] (juce::Image image)
        {
            const auto w = image.getWidth(), h = image.getHeight();
            return juce::Array<juce::Colour> { image.getPixelAt (3, 3), image.getPixelAt (w - 4, 3),
                                               image.getPixelAt (3, h - 4), image.getPixelAt (w - 4, h - 4) };
        };

        for (auto c : corners (window->createComponentSnapshot (window->getLocalBounds())))
            EXPECT_GT (c.getBrightness(), 0.05f) << c.toDisplayString (true);

        window->ticks = 15.0f;

        for (auto c : corners (window->createComponentSnapshot (window->getLocalBounds())))
            EXPECT_EQ (c.getARGB(), 0xff000000) << c.toDisplayString (true);
    }));
}

TEST_F (DisplayWindowTest, WindowInsideAParentStaysThereAndLeavesByItself)
{
    juce::Component parent;
    juce::Component::SafePointer<DisplayWindow> window;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        parent.setSize (300, 200);
        window = new DisplayWindow ("Inside");
        parent.addAndMakeVisible (window.getComponent());
    }));

    // Through its ticks and its whole shrink it stays a child, never a desktop window.
    bool everLeft = false, everAnimated = false;
    EXPECT_TRUE (waitFor ([&]
    {
        bool gone = false;
        runOnMessageThread ([&]
        {
            gone = window == nullptr;

            if (! gone)
            {
                everLeft = everLeft || window->isOnDesktop() || window->getParentComponent() != &parent;
                everAnimated = everAnimated || window->isAnimating();
            }
        });
        return gone;
    }, 10000));
    EXPECT_FALSE (everLeft);
    EXPECT_TRUE (everAnimated);
    runOnMessageThread ([&] { EXPECT_EQ (parent.getNumChildComponents(), 0); });
}
} // namespace
