/*
 * Tests how a settings panel frames its content, closes together with its overlay, and moves from
 * the overlay into a desktop window of its own. The fixture stacks content, panel and overlay, and
 * keeps only SafePointers to them, because closing deletes them from within; a null pointer is the
 * proof. Each test does its work in one message-thread call, so the effects have to be there as
 * soon as a call returns. Panels on the desktop are tracked in the global desktopSettingsWindows,
 * which the tests read directly.
 */
#include "ui/look/SettingsWindow.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "plugin/Globals.h"
#include "support/PeerMouse.h"
#include "support/TestHelpers.h"
#include "ui/editor/Screen.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// Counts the deletions of the component it listens to.
struct SettingsWindowDeletionCounter : juce::ComponentListener
{
    // A count tells one deletion from two; a null SafePointer could only tell that the component
    // is gone.
    void componentBeingDeleted (juce::Component&) override { ++deletions; }
    int deletions = 0;
};

// A panel of 300 × 180 content on an overlay, with a live processor behind.
class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Messages left over from an earlier test run now, before there is a new panel for them to
        // meet.
        testing_support::drainMessageQueue();
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            // Each object is handed to the next one made: content to panel, panel to overlay. The
            // fixture itself owns none of them.
            content = new juce::Component();
            content->setSize (300, 180);
            panel = new SettingsWindow ("Panel", content.getComponent());
            screen = new Screen (panel.getComponent());
            screen->addComponentListener (&screenDeletions);
        }));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // Null once a test has closed the overlay. If it is still open, it must not keep a
            // pointer to the counter, which ends with the fixture.
            if (screen != nullptr)
                screen->removeComponentListener (&screenDeletions);

            SettingsWindow::removeAllFromDesktop();
        });
    }

    testing_support::MessageThreadOwned<KettlerunProc> proc;
    juce::Component::SafePointer<juce::Component> content;
    juce::Component::SafePointer<SettingsWindow> panel;
    juce::Component::SafePointer<Screen> screen;
    SettingsWindowDeletionCounter screenDeletions;
    testing_support::PeerMouse mouse;
};

TEST_F (SettingsWindowTest, FramesTheContentAndFollowsItsSize)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // The frame adds 10 left, right and below and a title bar of 30 above: 300 + 20 = 320 and
        // 180 + 40 = 220. The close button ends 5 from the right edge, 320 - 5 - 20 = 295, and the
        // desktop button lies 2 further left, 295 - 2 - 20 = 273.
        EXPECT_EQ (panel->getBounds().getWidth(), 320);
        EXPECT_EQ (panel->getBounds().getHeight(), 220);
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (10, 30, 300, 180));
        EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (295, 5, 20, 20));
        EXPECT_EQ (panel->desktopButton.getBounds(), juce::Rectangle<int> (273, 5, 20, 20));
        EXPECT_EQ (panel->closeButton.getButtonText(), "X");
        EXPECT_EQ (panel->desktopButton.getName(), "Desktop");
        EXPECT_TRUE (panel->desktopButton.isVisible());
        EXPECT_FALSE (panel->isOpaque());

        // Only the content is resized; panel and buttons have to follow without a layout call.
        content->setSize (400, 200);
        EXPECT_EQ (panel->getWidth(), 420);
        EXPECT_EQ (panel->getHeight(), 240);
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (10, 30, 400, 200));
        EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (395, 5, 20, 20));
    }));
}

TEST_F (SettingsWindowTest, HidingTheContentClosesPanelAndOverlay)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // Content, panel and overlay are all deleted before setVisible returns, so none may be
        // used after it.
        content->setVisible (false);
        EXPECT_EQ (content, nullptr);
        EXPECT_EQ (panel, nullptr);
        EXPECT_EQ (screen, nullptr);
        EXPECT_EQ (screenDeletions.deletions, 1);
    }));
}

TEST_F (SettingsWindowTest, CloseButtonClosesPanelAndOverlay)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // The button is part of the panel and is deleted in the course of its own click.
        mouse.click (panel->closeButton, { 10, 10 });
        EXPECT_EQ (content, nullptr);
        EXPECT_EQ (panel, nullptr);
        EXPECT_EQ (screen, nullptr);
        EXPECT_EQ (screenDeletions.deletions, 1);
    }));
}

TEST_F (SettingsWindowTest, DesktopButtonMovesThePanelOutAndDeletesTheOverlayOnce)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto before = panel->getScreenBounds();
        mouse.click (panel->desktopButton, { 10, 10 });

        // Must hold before the lines below dereference the panel.
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->isOnDesktop());
        EXPECT_EQ (panel->getParentComponent(), nullptr);
        EXPECT_EQ (panel->getScreenBounds(), before);
        EXPECT_FALSE (panel->desktopButton.isVisible());
        EXPECT_EQ (desktopSettingsWindows, juce::Array<SettingsWindow*> { panel.getComponent() });
        // Only the overlay goes; the content moves out with the panel.
        EXPECT_EQ (screen, nullptr);
        EXPECT_EQ (screenDeletions.deletions, 1);
        EXPECT_NE (content, nullptr);

        // Again, or straight from code, it is already there.
        panel->putOnDesktop();
        // A repeated call must not list the panel a second time.
        EXPECT_EQ (desktopSettingsWindows.size(), 1);

        // Deleting it unlists it.
        delete panel.getComponent();
        EXPECT_TRUE (desktopSettingsWindows.isEmpty());
        EXPECT_EQ (content, nullptr);
    }));
}

TEST_F (SettingsWindowTest, TitleBarPressTakesThePanelOutAndDragsIt)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        // Just below the title bar is the panel's body: nothing happens.
        mouse.down (*panel, { 150, 30 });
        mouse.drag (*panel, { 200, 70 });
        mouse.up (*panel, { 200, 70 });
        ASSERT_NE (screen, nullptr);
        EXPECT_FALSE (panel->isOnDesktop());
        // Still centred on the overlay, so the drag from the body has not moved it.
        EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());

        const auto before = panel->getScreenPosition();
        // y = 29 is the last row of the title bar. The press alone takes the panel out, before any
        // drag.
        mouse.down (*panel, { 150, 29 });
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->isOnDesktop());
        EXPECT_EQ (screen, nullptr);
        EXPECT_EQ (screenDeletions.deletions, 1);
        EXPECT_TRUE (desktopSettingsWindows.contains (panel.getComponent()));

        // The drag goes on in the panel's own window, which moves under the
        // mouse; a window on the desktop follows the display's own pointer.
        const auto pressed = before + juce::Point<int> (150, 29);
        const auto towards = [this] (juce::Point<int> onScreen)
        {
            // Turns a screen point into one relative to the panel, and has to be worked out anew
            // for each event because the panel moves. With the panel already moved by (25, 20),
            // the target (50, 40) from the press is (175, 49) in the panel.
            juce::Desktop::setMousePosition (onScreen);
            return onScreen - panel->getScreenPosition();
        };
        mouse.drag (*panel, towards (pressed + juce::Point<int> (25, 20)));
        mouse.drag (*panel, towards (pressed + juce::Point<int> (50, 40)));
        mouse.up (*panel, towards (pressed + juce::Point<int> (50, 40)));
        EXPECT_EQ (panel->getScreenPosition(), before + juce::Point<int> (50, 40));
    }));
}

TEST_F (SettingsWindowTest, PutOnDesktopWithoutParentDoesNothing)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        // Never given to a Screen, so it has no parent to leave.
        auto loose = std::make_unique<SettingsWindow> ("Loose", new juce::Component());
        loose->putOnDesktop();
        EXPECT_FALSE (loose->isOnDesktop());
        EXPECT_TRUE (desktopSettingsWindows.isEmpty());
    }));
}

// A panel keeps pointers into its instance: destroying the root takes every
// panel, on the desktop or on an overlay, with it.
TEST_F (SettingsWindowTest, DestroyingTheRootClosesEveryPanel)
{
    std::unique_ptr<KettlerunProc> root;
    juce::Component::SafePointer<SettingsWindow> onOverlay;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        root = std::make_unique<KettlerunProc>();
        // The fixture's own processor stays alive; the panels must close because this one, marked
        // as root, is destroyed.
        root->isRoot = true;

        // Leaves one panel of each kind: this one on the desktop and the next on an overlay. The
        // fixture's overlay goes with the move, so just one screen is open below.
        panel->putOnDesktop();
        auto* other = new juce::Component();
        other->setSize (100, 100);
        onOverlay = new SettingsWindow ("Other", other);
        // The pointer is not kept; the overlay is found again through getOpenScreens.
        new Screen (onOverlay.getComponent());
        EXPECT_EQ (Screen::getOpenScreens().size(), 1);
        EXPECT_EQ (desktopSettingsWindows.size(), 1);

        root.reset();

        EXPECT_EQ (panel, nullptr);
        EXPECT_EQ (content, nullptr);
        EXPECT_EQ (onOverlay, nullptr);
        EXPECT_TRUE (desktopSettingsWindows.isEmpty());
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
    }));
}
} // namespace
