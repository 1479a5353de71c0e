// The two ways the updates panel opens: the header's "Get Updates" and the updater's own.
#include "account/AutoUpdater.h"
#include "account/AutoUpdaterUI.h"
#include "ui/editor/AP_Layout.h"
#include "ui/editor/EditorStage.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
using UpdatesWindow = EditorStageTest;
} // namespace

// Each pass opens the panel by one route, checks the screen, window and panel it finds, clicks the
// close button and then expects window and panel to be gone. The screens are cleared at the end of
// a pass, so the next one again finds exactly one.
TEST_F (UpdatesWindow, MenuAndUpdaterEachOpenThePanelInAWindowOnANewOverlayThatClosingDeletes)
{
    for (const auto viaMenu : { true, false })
    {
        SCOPED_TRACE (viaMenu ? "menu" : "updater");
        juce::Component::SafePointer<SettingsWindow> window;
        juce::Component::SafePointer<AutoUpdaterUI> panel;

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
            auto* updater = proc->sharedData->getAutoUpdater();

            if (viaMenu)
                AP_Layout::handleMenuResult (5, &header);
            else
                updater->showUpdatesWindow (proc->sharedData->userData);

            const auto screens = Screen::getOpenScreens();
            ASSERT_EQ (screens.size(), 1);
            window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (window->getTitle(), "Tarnhollow Software Plugins");
            EXPECT_EQ (window->getWidth(), 520);
            EXPECT_EQ (window->getHeight(), 590);

            panel = dynamic_cast<AutoUpdaterUI*> (window->getContent());
            ASSERT_NE (panel, nullptr);
            EXPECT_EQ (panel->getUpdater(), updater);
            // The window is 520 by 590: 10 at either side leaves 500, and 30 above with 10 below
            // leaves 550.
            EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (10, 30, 500, 550));

            // triggerClick only posts the click, so the window closes when the queue is drained
            // below, not inside this call.
            window->closeButton.triggerClick();
        }));

        drainMessageQueue();

        runOnMessageThread ([&]
        {
            // A SafePointer turns null when its component is deleted, so a window merely hidden
            // would fail here.
            EXPECT_EQ (window, nullptr);
            EXPECT_EQ (panel, nullptr);
            Screen::deleteAllScreens();
        });
    }
}
