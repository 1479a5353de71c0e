// Key events that Xlib read while the message thread waited for some reply of
// the display still reach the focused view, with no other event after them.
#include "ui/editor/QueuedWindowEvents.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "support/XTestKeys.h"

#include <gtest/gtest.h>

#include <atomic>

using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
// Paints once and then stays still, so no repaint of its own wakes the
// framework's reader; counts the presses and releases it is given.
struct StillKeyTarget : juce::Component
{
    StillKeyTarget() { setWantsKeyboardFocus (true); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        ++paints;
    }

    bool keyPressed (const juce::KeyPress&) override
    {
        ++presses;
        return true;
    }

    bool keyStateChanged (bool isKeyDown) override
    {
        if (! isKeyDown)
            ++releases;

        return true;
    }

    std::atomic<int> paints { 0 }, presses { 0 }, releases { 0 };
};

class QueuedWindowEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (keys.isAvailable()) << "no XTest on the test display";
        runOnMessageThread ([this]
        {
            target.setSize (120, 80);
            shown = std::make_unique<testing_support::ShownView> (target, juce::Rectangle<int> (60, 40, 120, 80));
            target.grabKeyboardFocus();
        });
        ASSERT_TRUE (waitFor ([this] { return target.paints.load() > 0; }));
        // The first paint's own completion comes back from the display; after it the window is still.
        testing_support::drainMessageQueue();
    }

    void TearDown() override
    {
        runOnMessageThread ([this] { shown.reset(); });
    }

    // The key goes out, then the message thread asks the display for the
    // modifier keys: Xlib reads the key event on its way to that reply and
    // keeps it in its queue, and the display's socket is left empty.
    void sendWhileWaitingForAReply (bool down)
    {
        runOnMessageThread ([this, down]
        {
            down ? keys.press ("a") : keys.release ("a");
            juce::ModifierKeys::getCurrentModifiersRealtime();
        });
    }

    StillKeyTarget target;
    std::unique_ptr<testing_support::ShownView> shown;
    testing_support::XTestKeys keys;
};

TEST_F (QueuedWindowEvents, KeysXlibReadAheadAreHandledWithNothingAfterThem)
{
    sendWhileWaitingForAReply (true);
    EXPECT_TRUE (waitFor ([this] { return target.presses.load() == 1; }, 2000)) << "the press waited";

    sendWhileWaitingForAReply (false);
    EXPECT_TRUE (waitFor ([this] { return target.releases.load() == 1; }, 2000)) << "the release waited";
}
} // namespace
