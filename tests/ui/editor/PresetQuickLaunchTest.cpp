/*
 * Tests the row of favourite presets: how many slots fit, what a click on a slot does, and how the
 * names travel. The row fills its slots from the processor's favourites when built and writes them
 * back when destroyed, so tests read the list only after the row or its editor is gone. Clicks go
 * through a shown view to the slot, whose name is then checked directly or by the colour it is
 * painted in. The last test follows a name from the click through to the stored plugin settings.
 */
#include "ui/editor/PresetQuickLaunch.h"

#include "core/TestProcessor.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/EditorStage.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::WhiteView;

namespace
{
using PresetQuickLaunchTest = testing_support::EditorStageTest;

// Whether any pixel of the slot's name is drawn exactly in colour.
bool quickLaunchNameDrawnIn (PresetQuickLaunch::PresetButton& slot, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, slot.getWidth(), slot.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        slot.paint (g);
    }

    // Looks only at the left part of the slot, where the name starts, and leaves out 4 px at top
    // and bottom.
    for (int y = 4; y < slot.getHeight() - 4; ++y)
        for (int x = 10; x < 40; ++x)
        {
            const auto p = image.getPixelAt (x, y);

            // Each channel may be off by up to 2, so a red of 200 matches 198 to 202. Blended
            // pixels at the edges of letters may miss, but one solid pixel is enough.
            if (std::abs (p.getRed() - colour.getRed()) <= 2 && std::abs (p.getGreen() - colour.getGreen()) <= 2
                && std::abs (p.getBlue() - colour.getBlue()) <= 2)
                return true;
        }

    return false;
}

TEST (PresetQuickLaunchRow, SlotCountAndWidthFollowTheRowWidth)
{
    testing_support::MessageThreadOwned<> proc;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        PresetQuickLaunch row (proc.object.get());
        ASSERT_EQ (row.slots.size(), 10);

        // The slot width is (width - 8) / count, as 442 / 4 = 110.5 and 1192 / 10 = 119.2. The
        // count stays between 4 and 10, so a row of 300 keeps 4 narrow slots and one of 2000 gets
        // wider slots, not more.
        const struct
        {
            int width, count;
            float slotWidth;
        } cases[] = { { 450, 4, 110.5f }, { 1200, 10, 119.2f }, { 2000, 10, 199.2f }, { 300, 4, 73.0f } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.width);
            row.setSize (c.width, 35);

            for (int j = 0; j < 10; ++j)
            {
                // The ten slots exist at any width; those that do not fit are hidden.
                EXPECT_EQ (row.slots[j]->isVisible(), j < c.count) << j;

                if (j < c.count)
                    EXPECT_EQ (row.slots[j]->getBounds(),
                               juce::Rectangle<int> ((int) ((float) j * c.slotWidth + 4.0f), 4, (int) c.slotWidth, 27));
            }
        }

        row.setSize (450, 35);
        // Each x is cut from the exact product, not added up from cut widths: 2 * 110.5 + 4 = 225,
        // where two widths of 110 would give 224.
        const int xs[] = { 4, 114, 225, 335 };

        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (row.slots[j]->getX(), xs[j]);
    }));
}

TEST (PresetQuickLaunchRow, FavouritesFillTheSlotsAndComeBackPadded)
{
    testing_support::MessageThreadOwned<> proc;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // Shorter than the row and with a gap: the empty entry must keep its place, so that C
        // stays in the third slot.
        proc->favourites = { "A", "", "C" };

        {
            PresetQuickLaunch row (proc.object.get());
            EXPECT_EQ (row.slots[0]->presetName, "A");
            EXPECT_EQ (row.slots[1]->presetName, "");
            EXPECT_EQ (row.slots[2]->presetName, "C");
            EXPECT_EQ (row.slots[9]->presetName, "");
            // Changes the slot alone; the row's destructor at the end of this scope carries it
            // into the favourites.
            row.slots[9]->presetName = "J";
        }

        // The three entries have grown to ten, one for each slot, so an index in the list is also
        // a slot's index.
        ASSERT_EQ (proc->favourites.size(), 10);
        EXPECT_EQ (proc->favourites[0], "A");
        EXPECT_EQ (proc->favourites[2], "C");
        EXPECT_EQ (proc->favourites[9], "J");
    }));
}

TEST (PresetQuickLaunchRow, ClickOnAFilledSlotLoadsItsPreset)
{
    testing_support::MessageThreadOwned<> proc;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        proc->favourites = { "Dub" };
        PresetQuickLaunch row (proc.object.get());
        row.setSize (450, 35);
        testing_support::ShownView shown (row, { 30, 30, 450, 35 });

        auto& slot = *row.slots[0];
        // 30 px from the right edge is just left of the 25 px that hold the cross, so the click
        // loads the preset instead of emptying the slot.
        shown.click ({ slot.getWidth() - 30, 10 }, &slot);
        EXPECT_EQ (proc->loadedPresets, juce::StringArray ("Dub"));
        EXPECT_EQ (slot.presetName, "Dub");
    }));
}

TEST_F (PresetQuickLaunchTest, FreeSlotTakesTheCurrentPresetAndTheCrossEmptiesIt)
{
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<testing_support::ShownView> shown;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // Without favourites the first slot is free, and the name set below is what a click on it
        // should store.
        proc->favourites.clear();
        proc->meta.setProperty ("name", "Funk", nullptr);
        editor = std::make_unique<AP_Editor> (new WhiteView (viewWidth, viewHeight), proc.get());
        shown = std::make_unique<testing_support::ShownView> (*editor, juce::Rectangle<int> (20, 20, editor->getWidth(), editor->getHeight()));
        editor->layout.favouritesButton.setToggleState (true, juce::sendNotificationSync);
    }));
    // Lets the messages queued by building and toggling run before the row is used.
    testing_support::drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& row = *editor->layout.quickLaunch;
        ASSERT_TRUE (row.isVisible());
        auto& slot = *row.slots[0];
        auto& second = *row.slots[1];
        EXPECT_EQ (slot.presetName, "");

        shown->click ({ 20, 10 }, &slot);
        EXPECT_EQ (slot.presetName, "Funk");
        EXPECT_TRUE (proc->presetListRequested);

        // Drawn as the current preset; another name is drawn in the text colour.
        EXPECT_TRUE (quickLaunchNameDrawnIn (slot, slot.findColour (StyleSheet::accentColorId)));
        // Set directly, so the name differs from the current preset without another one being
        // loaded.
        second.presetName = "Soul";
        EXPECT_FALSE (quickLaunchNameDrawnIn (second, second.findColour (StyleSheet::accentColorId)));
        EXPECT_TRUE (quickLaunchNameDrawnIn (second, second.findColour (StyleSheet::textColorId)));

        // The rightmost 25 px hold the cross.
        shown->click ({ second.getWidth() - 10, 10 }, &second);
        EXPECT_EQ (second.presetName, "");
        EXPECT_EQ (slot.presetName, "Funk");

        // The shown view refers to the editor and goes first. Destroying the editor then destroys
        // its row, which writes the names back to the processor.
        shown.reset();
        editor.reset();

        ASSERT_EQ (proc->favourites.size(), 10);
        EXPECT_EQ (proc->favourites[0], "Funk");
        EXPECT_EQ (proc->favourites[1], "");

        proc->releaseResources();
        proc.reset();
    }));

    // Read only once the processor is gone, so the name must have reached the stored settings and
    // not just its memory.
    const auto stored = MySharedData::loadPluginSettings ("Kettlerun");
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored["favorite0"].toString(), "Funk");
}

} // namespace
