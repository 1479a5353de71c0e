/*
 * Checks the header's layout, painting and buttons by comparing exact bounds, pixels and counters.
 * The header wraps a plugin view, and its size follows from the view's: 4 pixels on either side,
 * 26 above and 8 below. Most tests use the fixture's processor and change its parameters or debug
 * flag to see the header react. Clicks made with triggerClick() are delivered as messages, so
 * those tests leave the message thread, drain the queue and come back to look at the result, while
 * direct buttonClicked() calls can be checked at once.
 */
#include "ui/editor/AP_Layout.h"

#include "core/TestProcessor.h"
#include "browser/PresetBrowserLayout.h"
#include "library/PresetSavePanel.h"
#include "ui/look/StyleSheet.h"
#include "ui/editor/EditorStage.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::WhiteView;

namespace
{
using AP_LayoutTest = testing_support::EditorStageTest;

// Goes through one header's life: initial layout, quick-launch row opened and closed again, then a
// resize that starts from the view.
TEST_F (AP_LayoutTest, TopRowAndViewGeometry)
{
    std::unique_ptr<AP_Layout> header;
    WhiteView* view = nullptr;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        view = new WhiteView (viewWidth, viewHeight);
        header = std::make_unique<AP_Layout> (view, proc.get());

        // The sizes come from the view: 700 + 2 * 4 = 708 wide and 26 + 550 + 8 = 584 high.
        EXPECT_EQ (header->getWidth(), 708);
        EXPECT_EQ (header->getHeight(), 584);
        EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (4, 26, 700, 550));

        // Controls within a group touch, and groups are 4 pixels apart: the live button ends at 22
        // + 18 = 40 and the previous button starts at 44. The meter and menu button are placed
        // from the right edge instead: 708 - 4 - 18 = 686, and the meter ends 4 pixels before
        // that.
        const struct
        {
            juce::Component* control;
            int x, width;
        } row[] = { { header->enabledButton.get(), 4, 18 }, { header->liveButton.get(), 22, 18 },
                    { &header->previousButton, 44, 18 }, { header->presetsBox.get(), 62, 100 },
                    { &header->nextButton, 162, 18 }, { &header->saveButton, 184, 18 },
                    { &header->browseButton, 202, 18 }, { &header->favouritesButton, 220, 18 },
                    { header->cpuMeter.get(), 632, 50 }, { &header->menuButton, 686, 18 } };

        for (const auto& c : row)
        {
            SCOPED_TRACE (c.x);
            EXPECT_EQ (c.control->getBounds(), juce::Rectangle<int> (c.x, 4, c.width, 18));
            EXPECT_TRUE (c.control->isVisible());
        }

        EXPECT_FALSE (header->metronome.isVisible());
        EXPECT_FALSE (header->quickLaunch->isVisible());
        // Outside debug mode the marker is not merely hidden but has no parent at all.
        EXPECT_EQ (header->debugButton.getParentComponent(), nullptr);

        EXPECT_EQ (header->previousButton.getTooltip(), "Previous Preset");
        EXPECT_EQ (header->nextButton.getTooltip(), "Next Preset");
        EXPECT_EQ (header->saveButton.getTooltip(), "Save preset");
        EXPECT_EQ (header->browseButton.getTooltip(), "Browse presets");

        // The star opens the quick-launch row and moves the view down.
        header->favouritesButton.triggerClick();
    }));
    // The click is only queued by triggerClick(), so the lambda has to end first and let the
    // message thread deliver it.
    testing_support::drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_TRUE (header->quickLaunch->isVisible());
        // The row takes y 25 to 60, and the view follows 4 pixels below at 64. That is 38 further
        // down than before, and the header grows by the same 38, from 584 to 622.
        EXPECT_EQ (header->quickLaunch->getBounds(), juce::Rectangle<int> (4, 25, 700, 35));
        EXPECT_EQ (view->getPosition(), juce::Point<int> (4, 64));
        EXPECT_EQ (header->getHeight(), 622);

        header->favouritesButton.triggerClick();
    }));
    testing_support::drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_FALSE (header->quickLaunch->isVisible());
        EXPECT_EQ (view->getPosition(), juce::Point<int> (4, 26));
        EXPECT_EQ (header->getHeight(), 584);

        // The view resizing itself takes the header along at once.
        view->setSize (600, 400);
        // The same margins apply to the new size: 600 + 8 = 608 and 400 + 34 = 434. The menu
        // button keeps its distance from the right edge, 608 - 22 = 586.
        EXPECT_EQ (header->getWidth(), 608);
        EXPECT_EQ (header->getHeight(), 434);
        EXPECT_EQ (header->menuButton.getX(), 586);

        header.reset();
    }));
}

// Setting the flag alone changes nothing on a header that already exists; the marker is added when
// resized() runs, which the test calls by hand.
TEST_F (AP_LayoutTest, DebugMarkerShowsAtTheNextLayoutAndDoesNothing)
{
    std::unique_ptr<AP_Layout> header;
    float enabledBefore = 0.0f;
    int childrenBefore = 0;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        header = std::make_unique<AP_Layout> (new WhiteView (viewWidth, viewHeight), proc.get());
        proc->sharedData->debugMode = true;
        EXPECT_EQ (header->debugButton.getParentComponent(), nullptr);

        header->resized();
        EXPECT_EQ (header->debugButton.getParentComponent(), header.get());
        EXPECT_TRUE (header->debugButton.isVisible());
        // The marker sits directly left of the CPU meter: 597 + 35 = 632, where the meter starts.
        EXPECT_EQ (header->debugButton.getBounds(), juce::Rectangle<int> (597, 4, 35, 18));
        EXPECT_EQ (header->debugButton.getButtonText(), "DEBUG");

        // Taken after the marker was added, so that any difference later can come only from the
        // click.
        enabledBefore = proc->enabledParam.getValue();
        childrenBefore = header->getNumChildComponents();
        header->debugButton.triggerClick();
    }));
    testing_support::drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_EQ (header->getNumChildComponents(), childrenBefore);
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
        EXPECT_EQ (proc->enabledParam.getValue(), enabledBefore);
        EXPECT_EQ (header->getBounds(), juce::Rectangle<int> (0, 0, 708, 584));

        proc->sharedData->debugMode = false;
        header.reset();
    }));
}

// With no view given, the header still supplies one. Taking off the margins, 408 - 8 and 334 - 34,
// leaves a view area of 400 x 300.
TEST_F (AP_LayoutTest, NullViewGetsTheFallbackSize)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto header = std::make_unique<AP_Layout> (nullptr, proc.get());
        ASSERT_NE (header->getView(), nullptr);
        EXPECT_EQ (header->getWidth(), 408);
        EXPECT_EQ (header->getHeight(), 334);
        header.reset();
    }));
}

// The 18-pixel "Enabled" and "Live" buttons draw a power symbol and a bolt:
// their names do not fit.
TEST_F (AP_LayoutTest, EnabledAndLiveButtonsShowIcons)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
        // The cast to a reference throws std::bad_cast if the default look and feel is not a
        // StyleSheet, so the sheet has to be installed before this runs.
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        // The icons are read from the value object behind each button's parameter. The enabled
        // button has separate off and on symbols, and both are compared.
        EXPECT_EQ (header.enabledButton->getMidiParam()->getValueObject()->getIcon().path, sheet.powerIcon.getPath());
        EXPECT_EQ (header.enabledButton->getMidiParam()->getValueObject()->getOnIcon().path, sheet.powerOnIcon.getPath());
        EXPECT_EQ (header.liveButton->getMidiParam()->getValueObject()->getIcon().path, sheet.boltIcon.getPath());
    }));
}

TEST_F (AP_LayoutTest, InstrumentPlacesNeitherPowerNorLiveButton)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        // No inputs: the processor describes itself as an instrument.
        testing_support::TestProcessor instrument ("Test Instrument", juce::AudioChannelSet::disabled());
        // The processor is declared before the header and is therefore destroyed after it, so the
        // header's pointer stays valid throughout.
        AP_Layout header (new WhiteView (viewWidth, viewHeight), &instrument);

        EXPECT_TRUE (header.enabledButton->getBounds().isEmpty());
        EXPECT_TRUE (header.liveButton->getBounds().isEmpty());
        // The rest of the row moves left into the free space: the previous button goes from 44 to
        // 4, a shift of two 18-pixel buttons plus the 4-pixel gap, and the presets box follows at
        // 4 + 18 = 22.
        EXPECT_EQ (header.previousButton.getX(), 4);
        EXPECT_EQ (header.presetsBox->getX(), 22);
    }));
}

// The veil over the view while the processor is off, from the header's own pixels.
TEST_F (AP_LayoutTest, SwitchedOffProcessorVeilsTheViewBelowTheTopRow)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        AP_Layout header (new WhiteView (viewWidth, viewHeight), proc.get());
        const auto background = header.findColour (StyleSheet::backgroundColorId);

        // The live value matters only while the processor is disabled, where it makes the veil
        // lighter: 0x80 is 128 of 255, about half, and 0x59 is 89 of 255, about a third. An
        // enabled processor has no veil whatever the live value.
        const struct
        {
            float enabled, live;
            int alpha; // -1: no veil
        } cases[] = { { 1.0f, 0.0f, -1 }, { 0.0f, 0.0f, 0x80 }, { 0.0f, 1.0f, 0x59 }, { 1.0f, 1.0f, -1 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.enabled) + " " + juce::String (c.live));
            proc->enabledParam.setValueNotifyingHost (c.enabled);
            proc->liveParam.setValueNotifyingHost (c.live);

            const auto image = header.createComponentSnapshot (header.getLocalBounds(), true, 1.0f);
            // The view paints white, so a veiled pixel is white with the background colour laid
            // over it at the case's alpha. At 0x80, a background channel of 0 would turn 255 into
            // about 127.
            const auto expected = c.alpha < 0 ? juce::Colours::white
                                              : juce::Colours::white.overlaidWith (background.withAlpha ((juce::uint8) c.alpha));

            // The points lie in the middle of the view and near its bottom left and top right
            // corners, so a veil that covers only part of it fails. The tolerance of 2 per channel
            // absorbs rounding in the blending.
            for (auto at : { juce::Point<int> (300, 300), juce::Point<int> (10, 570), juce::Point<int> (700, 30) })
            {
                const auto pixel = image.getPixelAt (at.x, at.y);
                EXPECT_NEAR (pixel.getRed(), expected.getRed(), 2) << at.toString();
                EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 2) << at.toString();
                EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 2) << at.toString();
            }

            // The top 24 px are never veiled: the gap between the top row's controls keeps the background.
            const auto top = image.getPixelAt (2, 22);
            EXPECT_NEAR (top.getRed(), background.getRed(), 2);
            EXPECT_NEAR (top.getGreen(), background.getGreen(), 2);
            EXPECT_NEAR (top.getBlue(), background.getBlue(), 2);
        }

        // Both parameters go back to enabled and not live, the state of the first case.
        proc->enabledParam.setValueNotifyingHost (1.0f);
        proc->liveParam.setValueNotifyingHost (0.0f);
    }));
}
// Uses a processor with a name of its own instead of the fixture's, because the browser's title is
// built from that name.
TEST (AP_LayoutButtons, PresetButtonsStepAndOpenTheirPanels)
{
    testing_support::MessageThreadOwned<> proc ("Stepping Effect");

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        AP_Layout header (new WhiteView (300, 200), proc.object.get());

        // Calling the handler directly runs it at once, without a queued click. Two steps forward
        // and one back give different counts, so swapped buttons would be noticed.
        header.buttonClicked (&header.nextButton);
        header.buttonClicked (&header.nextButton);
        header.buttonClicked (&header.previousButton);
        EXPECT_EQ (proc->nextPresets.load(), 2);
        EXPECT_EQ (proc->previousPresets.load(), 1);

        const struct
        {
            juce::Button* button;
            juce::String title;
        } cases[] = { { &header.saveButton, "Save Preset" }, { &header.browseButton, "Stepping Effect Presets" } };

        for (const auto& c : cases)
        {
            header.buttonClicked (c.button);
            const auto screens = Screen::getOpenScreens();
            ASSERT_EQ (screens.size(), 1);
            auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (window->getTitle(), c.title);

            // The title alone does not show which processor a panel works on, so its content is
            // asked as well.
            if (c.button == &header.saveButton)
                EXPECT_EQ (dynamic_cast<PresetSavePanel*> (window->getContent())->getProcessor(), proc.object.get());
            else
                EXPECT_EQ (dynamic_cast<PresetBrowserLayout*> (window->getContent())->getProcessor(), proc.object.get());

            // Closes the overlay, as the next button must again leave exactly one screen open.
            Screen::deleteAllScreens();
        }

        // The debug marker is no panel opener.
        header.buttonClicked (&header.debugButton);
        EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
    }));
}
} // namespace
