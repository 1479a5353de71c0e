#include "ui/editor/Screen.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "support/PeerMouse.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// A panel that counts its own deletions.
struct ScreenCountedPanel : juce::Component
{
    explicit ScreenCountedPanel (int& deletionsToCount) : deletions (deletionsToCount) {}
    ~ScreenCountedPanel() override { ++deletions; }
    int& deletions;
};

juce::Rectangle<int> screenPrimaryUserArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

// A live processor behind the views, as in the editor.
class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { testing_support::drainMessageQueue(); }

    void TearDown() override
    {
        runOnMessageThread ([] { Screen::deleteAllScreens(); });
    }

    testing_support::MessageThreadOwned<KettlerunProc> proc;
    int deletions = 0;
    testing_support::PeerMouse mouse;
};

TEST_F (ScreenTest, CoversTheUserAreaAndCentresThePanel)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto area = screenPrimaryUserArea();

        // Width 0 takes the default size; a sized panel keeps its size.
        const struct
        {
            juce::Rectangle<int> given;
            int width, height;
        } cases[] = { { {}, 300, 450 }, { { 5, 7, 0, 99 }, 300, 450 }, { { 0, 0, 200, 120 }, 200, 120 } };

        for (const auto& c : cases)
        {
            auto* panel = new ScreenCountedPanel (deletions);
            panel->setBounds (c.given);
            auto* screen = new Screen (panel);

            EXPECT_TRUE (screen->isOnDesktop());
            EXPECT_TRUE (screen->isVisible());
            EXPECT_FALSE (screen->isOpaque());
            EXPECT_TRUE (screen->isAlwaysOnTop());
            EXPECT_EQ (screen->getScreenBounds(), area);
            EXPECT_EQ (panel->getParentComponent(), screen);
            EXPECT_EQ (panel->getWidth(), c.width);
            EXPECT_EQ (panel->getHeight(), c.height);
            EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());

            if (area == juce::Rectangle<int> (0, 0, 1280, 1024) && c.width == 300)
                EXPECT_EQ (panel->getScreenPosition(), juce::Point<int> (490, 287));

            // Resizing the overlay keeps the panel centred.
            screen->setSize (area.getWidth() / 2, area.getHeight() / 2);
            EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());
            EXPECT_EQ (panel->getWidth(), c.width);

            delete screen;
        }

        EXPECT_EQ (deletions, 3); // each overlay took its panel with it
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
    }));
}

TEST_F (ScreenTest, PressOnDimmedAreaClosesAndPressInsidePanelDoesNot)
{
    juce::Component::SafePointer<Screen> screen;
    juce::Component::SafePointer<ScreenCountedPanel> panel;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        panel = new ScreenCountedPanel (deletions);
        panel->setSize (200, 100);
        screen = new Screen (panel.getComponent());

        mouse.click (*panel, { 100, 50 });
        EXPECT_NE (screen, nullptr);
        EXPECT_NE (panel, nullptr);
        EXPECT_EQ (deletions, 0);

        mouse.click (*screen, { 5, 5 });
        EXPECT_EQ (screen, nullptr);
        EXPECT_EQ (panel, nullptr);
        EXPECT_EQ (deletions, 1);
    }));
}

// A component of the window beneath that counts the presses it gets.
struct ScreenPressCounter : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

// Closing the overlay by a click on the dimmed area, or by Escape, leaves the
// window beneath taking its very next click: the overlay hears the release of
// the press that closes it (a window deleted on the press never would, and the
// framework then takes the next press elsewhere for the drag still going on).
TEST_F (ScreenTest, TheFirstClickAfterClosingReachesTheWindowBeneath)
{
    for (const bool byEscape : { false, true })
    {
        SCOPED_TRACE (byEscape ? "Escape" : "dimmed area");
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            ScreenPressCounter beneath;
            testing_support::ShownView shown (beneath, { 40, 40, 200, 100 });
            juce::Component::SafePointer<Screen> screen;
            juce::Component::SafePointer<ScreenCountedPanel> panel (new ScreenCountedPanel (deletions));
            panel->setSize (200, 100);
            screen = new Screen (panel.getComponent());

            if (byEscape)
                EXPECT_TRUE (screen->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
            else
            {
                // Pressed: still open; released: closed.
                mouse.down (*screen, { 5, 5 });
                EXPECT_NE (screen, nullptr);

                if (screen != nullptr)
                    mouse.up (*screen, { 5, 5 });
            }

            EXPECT_EQ (screen, nullptr);
            EXPECT_EQ (panel, nullptr);

            mouse.clickAsDisplayReports (beneath, { 50, 50 });
            EXPECT_EQ (beneath.presses, 1);
        }));
    }

    EXPECT_EQ (deletions, 2);
}

// The ways a panel leaves its overlay: the overlay goes, and deletes the panel
// only when it still owns it.
TEST_F (ScreenTest, PanelThatLeavesTakesTheOverlayAlong)
{
    enum class Leave { hidden, deletedElsewhere, movedOut };

    for (auto leave : { Leave::hidden, Leave::deletedElsewhere, Leave::movedOut })
    {
        SCOPED_TRACE ((int) leave);
        deletions = 0;

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* panel = new ScreenCountedPanel (deletions);
            panel->setSize (200, 100);
            juce::Component::SafePointer<Screen> screen (new Screen (panel));
            juce::Component newOwner;

            switch (leave)
            {
                case Leave::hidden:           panel->setVisible (false); break;
                case Leave::deletedElsewhere: delete panel; break;
                case Leave::movedOut:         newOwner.addChildComponent (panel); break;
            }

            EXPECT_EQ (screen, nullptr);
            EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
            EXPECT_EQ (deletions, leave == Leave::movedOut ? 0 : 1);

            if (leave == Leave::movedOut)
            {
                EXPECT_EQ (panel->getParentComponent(), &newOwner);
                delete panel;
            }
        }));
    }
}

TEST_F (ScreenTest, NullContentIsNeverShownAndDeleteAllClosesEveryOverlay)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        juce::Component::SafePointer<Screen> empty (new Screen (nullptr));
        EXPECT_FALSE (empty->isOnDesktop());
        EXPECT_FALSE (empty->isVisible());

        auto* panel = new ScreenCountedPanel (deletions);
        panel->setSize (50, 50);
        juce::Component::SafePointer<Screen> shown (new Screen (panel));
        EXPECT_EQ (Screen::getOpenScreens().size(), 2);

        Screen::deleteAllScreens();
        EXPECT_EQ (empty, nullptr);
        EXPECT_EQ (shown, nullptr);
        EXPECT_EQ (deletions, 1);
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
    }));
}
} // namespace
