/*
 * Checks the panel for one effect slot and the menu that fills that slot. The fixture owns a host,
 * a counted reference to its slot 0 and a panel on it, and loadGain goes through the menu's own
 * result handler, so tests with a loaded effect use the same path as a user's choice. Loads and
 * triggered clicks are followed by a drain of the message queue before their results are read. The
 * final test joins the parts: mouse input on the pad sets macro values, and rendered audio shows
 * what they do to the level.
 */
#include "effects/host/EffectPanel.h"

#include "effects/host/EffectMenu.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/PluginWindow.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "ui/look/NameAndValueLabel.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_Slider.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include "effects/host/EffectMenuResults.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

struct EffectPanelMenuEntry
{
    juce::String text;
    int id = 0;
    bool ticked = false;
    bool separator = false;
    // -1 means the item has no submenu, which keeps it apart from a submenu with 0 items.
    int subItems = -1;
};

// Copies the items out of the menu, so the result can still be read after a temporary menu is
// gone.
std::vector<EffectPanelMenuEntry> effectPanelEntriesOf (const juce::PopupMenu& menu)
{
    std::vector<EffectPanelMenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        int subItems = -1;

        if (item.subMenu != nullptr)
            subItems = item.subMenu->getNumItems();

        entries.push_back ({ item.text, item.itemID, item.isTicked, item.isSeparator, subItems });
    }

    return entries;
}

// A host with four slots and a panel on slot 0, as the rack and the editor make them.
struct PanelFixture : ::testing::Test
{
    void SetUp() override
    {
        runOnMessageThread ([this]
                            {
                                MySharedData::ensureStyleSheet();
                                host = std::make_unique<EffectsHost>();

                                for (int i = 0; i < 4; ++i)
                                    host->addSlot();

                                slot = host->getSlot (0);
                                panel = std::make_unique<EffectPanel> (slot);
                            });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                // The windows show the effect's processor, so they close before
                                // anything that holds it. The panel goes next, then the slot
                                // reference, and the host last.
                                PluginWindow::closeAllWindows();
                                panel.reset();
                                slot = nullptr;
                                host.reset();
                                // The sort method is shared by all menus and outlives the fixture.
                                // Without this reset, a test that changes it would alter the menu
                                // seen by the next.
                                EffectMenu::setSortMethod (juce::KnownPluginList::sortByManufacturer);
                            });
        drainMessageQueue();
    }

    int gainMenuResult() const { return testing_support::effectMenuResultFor (*host->sharedData, "Gain"); }

    void loadGain()
    {
        const int result = gainMenuResult();
        // An unlisted effect gives -1, so this stops the load before a meaningless result reaches
        // the handler.
        ASSERT_GT (result, 0);
        runOnMessageThread ([&] { EffectMenu::handleResult (result, slot.get()); });
        // Lets everything the load has posted run, so that the slot holds its processor before the
        // caller goes on.
        drainMessageQueue();
        ASSERT_TRUE (slot->effect->hostsProcessor());
    }

    std::unique_ptr<EffectsHost> host;
    PluginReferencer::Ptr slot;
    std::unique_ptr<EffectPanel> panel;
};

//==============================================================================
TEST_F (PanelFixture, FormsFollowTheSize)
{
    runOnMessageThread ([this]
    {
        auto& p = *panel;
        EXPECT_EQ (p.getName(), "Effects");

        // 50 x 200: the list.
        EXPECT_EQ (p.selector.getBounds(), juce::Rectangle<int> (2, 4, 46, 15));
        EXPECT_EQ (p.enableButton->getBounds(), juce::Rectangle<int> (4, 21, 14, 11));
        EXPECT_EQ (p.presetsButton.getBounds(), juce::Rectangle<int> (18, 21, 14, 11));
        EXPECT_EQ (p.viewButton.getBounds(), juce::Rectangle<int> (32, 21, 14, 11));
        ASSERT_EQ (p.knobs.size(), 3);
        const juce::Rectangle<int> listKnobs[] { { 8, 36, 34, 50 }, { 8, 90, 34, 50 }, { 8, 145, 34, 50 } };

        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ (p.knobs[k]->getBounds(), listKnobs[k]) << k;
            EXPECT_TRUE (p.knobs[k]->isVisible()) << k;
        }

        // 100 x 200 sits exactly on the ratio 0.5: nothing moves.
        p.setSize (100, 200);
        EXPECT_EQ (p.selector.getBounds(), juce::Rectangle<int> (2, 4, 46, 15));
        EXPECT_EQ (p.knobs[2]->getBounds(), listKnobs[2]);
        // The ratio of exactly 0.5 does not count as list shape, yet the bounds from the previous
        // list layout remain. What is laid out therefore depends on the size before as well as the
        // present one.
        EXPECT_FALSE (p.isListShape());

        // 150 x 200: the pad.
        p.setSize (150, 200);
        EXPECT_EQ (p.enableButton->getBounds(), juce::Rectangle<int> (0, 0, 17, 17));
        EXPECT_EQ (p.selector.getBounds(), juce::Rectangle<int> (21, 0, 75, 17));
        EXPECT_EQ (p.presetsButton.getBounds(), juce::Rectangle<int> (116, 0, 17, 17));
        EXPECT_EQ (p.viewButton.getBounds(), juce::Rectangle<int> (133, 0, 17, 17));
        // The two visible knobs line up with the pad's axes: knob 0 lies below it with the same x
        // and width, knob 1 stands to its left with the same y and height. The gap is 4 pixels in
        // both cases, as 22 + 159 + 4 = 185 and 15 + 4 = 19.
        EXPECT_EQ (p.pad.getBounds(), juce::Rectangle<int> (19, 22, 127, 159));
        EXPECT_EQ (p.knobs[0]->getBounds(), juce::Rectangle<int> (19, 185, 127, 15));
        EXPECT_EQ (p.knobs[1]->getBounds(), juce::Rectangle<int> (0, 22, 15, 159));
        EXPECT_FALSE (p.knobs[2]->isVisible());

        // 50 x 80: compact.
        p.setSize (50, 80);
        EXPECT_EQ (p.selector.getBounds(), juce::Rectangle<int> (2, 0, 46, 15));
        EXPECT_EQ (p.knobs[0]->getBounds(), juce::Rectangle<int> (0, 15, 50, 50));
        EXPECT_FALSE (p.enableButton->isVisible());
        EXPECT_FALSE (p.viewButton.isVisible());
        EXPECT_FALSE (p.presetsButton.isVisible());

        // A tall list never makes more than four knobs.
        p.setSize (50, 1000);
        EXPECT_EQ (p.knobs.size(), EffectPanel::maxKnobs);
    });
}

// The 17-pixel enable button draws the effect's power symbol: "enabled" does not fit.
TEST_F (PanelFixture, TheEnableButtonShowsThePowerIcon)
{
    runOnMessageThread ([this]
    {
        // The cast to a reference throws if the default look and feel is not a StyleSheet, which
        // is why the fixture's set-up ensures one first.
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        auto* v = slot->effect->enabledParam.getValueObject();
        EXPECT_EQ (v->getIcon().path, sheet.powerIcon.getPath());
        EXPECT_EQ (v->getOnIcon().path, sheet.powerOnIcon.getPath());
    });
}

TEST_F (PanelFixture, TheMenuListsTheEffectsTheCommandAndTheSortMethods)
{
    runOnMessageThread ([this]
    {
        auto entries = effectPanelEntriesOf (EffectMenu::create (*host->sharedData));
        // Sorted by manufacturer, the 20 effects share one submenu, followed by a separator, the
        // manage command and the sort submenu.
        ASSERT_EQ (entries.size(), 4u);
        EXPECT_EQ (entries[0].text, "Tarnhollow Software");
        EXPECT_EQ (entries[0].subItems, 20);
        EXPECT_TRUE (entries[1].separator);
        EXPECT_EQ (entries[2].id, 204);
        EXPECT_EQ (entries[2].text, "Manage Plugins");
        EXPECT_EQ (entries[3].text, "Sort By");

        // Builds a new menu on each call, because the tick marks are set when a menu is created
        // and an older menu would not show a changed method.
        auto sortEntries = [&]
        {
            auto menu = EffectMenu::create (*host->sharedData);
            juce::PopupMenu::MenuItemIterator it (menu);

            while (it.next())
                if (it.getItem().text == "Sort By")
                    return effectPanelEntriesOf (*it.getItem().subMenu);

            return std::vector<EffectPanelMenuEntry>();
        };

        auto sorts = sortEntries();
        ASSERT_EQ (sorts.size(), 4u);
        // The IDs are not consecutive: Folder is 1005, not 1004, so an ID cannot be derived from
        // the entry's place in the menu.
        const std::pair<const char*, int> expected[] { { "ABC", 1001 }, { "Category", 1002 }, { "Manufacturer", 1003 }, { "Folder", 1005 } };

        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (sorts[i].text, expected[i].first);
            EXPECT_EQ (sorts[i].id, expected[i].second);
            // Index 2 is Manufacturer, the method TearDown restores.
            EXPECT_EQ (sorts[i].ticked, i == 2) << i;
        }

        // ABC: a flat list in alphabetical order.
        EffectMenu::handleResult (1001, slot.get());
        entries = effectPanelEntriesOf (EffectMenu::create (*host->sharedData));
        ASSERT_GE (entries.size(), 20u);
        juce::StringArray names;

        for (size_t i = 0; i < 20; ++i)
        {
            EXPECT_EQ (entries[i].subItems, -1) << i;
            // Effect IDs lie above 1100 and so cannot be taken for a sort method's ID, which ends
            // at 1005.
            EXPECT_GT (entries[i].id, 1100) << i;
            names.add (entries[i].text);
        }

        auto sorted = names;
        // Natural order compares runs of digits as numbers, so a plain string sort could disagree
        // with the menu.
        sorted.sortNatural();
        EXPECT_EQ (names, sorted);

        // The method is shared by every menu made afterwards.
        EffectMenu::handleResult (1005, slot.get());
        EXPECT_TRUE (sortEntries()[3].ticked);
        EXPECT_FALSE (sortEntries()[2].ticked);
        EXPECT_TRUE (slot->description.name.isEmpty()) << "sorting loads nothing";
    });
}

TEST_F (PanelFixture, MenuResultsLoadOnlyAChosenEffect)
{
    runOnMessageThread ([this]
    {
        // A popup menu returns 0 when it is dismissed without a choice. The other two calls pass a
        // command that is no effect and a null slot, and none of the three may load anything.
        EffectMenu::handleResult (0, slot.get());
        EffectMenu::handleResult (204, slot.get());
        EffectMenu::handleResult (1, nullptr);
    });
    drainMessageQueue();
    EXPECT_FALSE (slot->effect->hostsProcessor());
    EXPECT_TRUE (slot->description.name.isEmpty());

    loadGain();
    EXPECT_EQ (slot->effect->getProcessor()->getName(), "Gain");
    // A load from the menu leaves the effect enabled, unlike a drop, which keeps the switch as it
    // was.
    EXPECT_EQ (slot->effect->enabledParam.getPlainValue(), 1.0f);
}

TEST_F (PanelFixture, RefreshFollowsTheSlot)
{
    runOnMessageThread ([this]
    {
        EXPECT_EQ (panel->selector.getDisplayedText(), "Effect");
        // An empty slot has nothing to switch, show or take presets for, so its three buttons stay
        // disabled until an effect is loaded.
        EXPECT_FALSE (panel->enableButton->isEnabled());
        EXPECT_FALSE (panel->viewButton.isEnabled());
        EXPECT_FALSE (panel->presetsButton.isEnabled());

        for (auto* knob : panel->knobs)
        {
            ASSERT_NE (knob->getNameLabel(), nullptr);
            EXPECT_EQ (knob->getName(), "-");
            EXPECT_TRUE (knob->getNameLabel()->isVisible());
        }
    });

    loadGain();

    runOnMessageThread ([this]
    {
        EXPECT_EQ (panel->selector.getDisplayedText(), "Gain");
        EXPECT_TRUE (panel->enableButton->isEnabled());
        EXPECT_TRUE (panel->viewButton.isEnabled());
        EXPECT_TRUE (panel->presetsButton.isEnabled());

        // The view button opens the effect's window; a second click brings back the same.
        panel->viewButton.triggerClick();
    });
    drainMessageQueue();

    runOnMessageThread ([this]
    {
        // openPluginWindows is a list shared by the whole program, so the count of 1 relies on
        // earlier tests having closed their windows, as TearDown does.
        ASSERT_EQ (openPluginWindows.size(), 1);
        auto* window = openPluginWindows[0];
        EXPECT_EQ (window->getProcessor(), slot->effect->getProcessor());
        panel->viewButton.triggerClick();
    });
    drainMessageQueue();

    // Still one window: the second click found the one already open for this processor.
    runOnMessageThread ([] { EXPECT_EQ (openPluginWindows.size(), 1); });
}

TEST_F (PanelFixture, ThePadSetsTwoMacrosInsideOneGesture)
{
    runOnMessageThread ([this]
    {
        // 150 by 200 is the pad form. In the list form the pad is not the part laid out for use.
        panel->setSize (150, 200);
        ShownView view (*panel, { 100, 100, 150, 200 });
        auto* x = slot->getParameterById (0);
        auto* y = slot->getParameterById (1);
        ASSERT_EQ (panel->pad.xParam, x);
        ASSERT_EQ (panel->pad.yParam, y);

        const auto& pad = panel->pad;
        // Positions are local to the pad. Pixel 31 of 127 gives x = 0.244, and pixel 39 of 159
        // gives y = 1 - 0.245 = 0.755, since y grows upwards while pixels count downwards.
        view.mouseDown ({ 127 / 4, 159 / 4 }, &panel->pad);
        EXPECT_NEAR (x->getValue(), (float) (127 / 4) / (float) pad.getWidth(), 1.0e-4f);
        EXPECT_NEAR (y->getValue(), 1.0f - (float) (159 / 4) / (float) pad.getHeight(), 1.0e-4f);

        // A drag keeps going when the mouse leaves the pad, and the values are clamped to 0 and 1.
        // Far left and below gives 0 for both, far right and above gives 1.
        view.mouseDrag ({ -50, 400 }, &panel->pad);
        EXPECT_EQ (x->getValue(), 0.0f);
        EXPECT_EQ (y->getValue(), 0.0f);

        view.mouseDrag ({ 500, -30 }, &panel->pad);
        EXPECT_EQ (x->getValue(), 1.0f);
        EXPECT_EQ (y->getValue(), 1.0f);
        view.mouseUp ({ 500, -30 }, &panel->pad);
        panel->setVisible (false);
    });
}

TEST_F (PanelFixture, ADroppedIdentifierLoadsThatEffectOnce)
{
    // Undoes the offset that the menu adds, to get back to the place in the effect list. For an
    // unlisted name the result is negative and the next line stops the test.
    const int gainIndex = gainMenuResult() - PluginReferencer::firstMenuItemId;
    ASSERT_GE (gainIndex, 0);
    const auto gain = host->sharedData->getEffectPluginList()[gainIndex];

    runOnMessageThread ([&]
    {
        // Starts from disabled, because a menu load would end at 1 and only a 0 can show that the
        // drop did not touch the switch.
        slot->effect->enabledParam.setNormalisedValue (0.0f, false, 0.0);
        const juce::DragAndDropTarget::SourceDetails unknown (juce::var ("no-such-effect"), nullptr, {});
        // An unknown identifier is refused at this first question, so no highlight is set.
        EXPECT_FALSE (panel->isInterestedInDragSource (unknown));
        EXPECT_FALSE ((bool) panel->getProperties()["dragActive"]);

        const juce::DragAndDropTarget::SourceDetails known (juce::var (gain.createIdentifierString()), nullptr, {});
        ASSERT_TRUE (panel->isInterestedInDragSource (known));
        panel->itemDragEnter (known);
        EXPECT_TRUE ((bool) panel->getProperties()["dragActive"]);
        // The drop itself clears the highlight; itemDragExit is not called here.
        panel->itemDropped (known);
        EXPECT_FALSE ((bool) panel->getProperties()["dragActive"]);
        EXPECT_EQ (slot->effect->enabledParam.getPlainValue(), 0.0f) << "a drop leaves enabled as it was";
    });
    drainMessageQueue();

    ASSERT_TRUE (slot->effect->hostsProcessor());
    EXPECT_EQ (slot->effect->getProcessor()->getName(), "Gain");
    auto* first = slot->effect->getProcessor();

    runOnMessageThread ([&]
    {
        const juce::DragAndDropTarget::SourceDetails again (juce::var (gain.createIdentifierString()), nullptr, {});
        panel->itemDropped (again);
    });
    drainMessageQueue();
    // Dropping the effect that is already loaded keeps the same processor object, so its state is
    // not thrown away by a reload.
    EXPECT_EQ (slot->effect->getProcessor(), first);
}

TEST_F (PanelFixture, PanelsPaintInEveryForm)
{
    loadGain();

    runOnMessageThread ([this]
    {
        // These sizes give the list, the pad and the compact form in turn, each with an effect
        // loaded.
        for (auto size : { juce::Point<int> (50, 200), { 150, 200 }, { 50, 80 } })
        {
            panel->setSize (size.x, size.y);
            auto image = panel->createComponentSnapshot (panel->getLocalBounds());
            EXPECT_EQ (image.getWidth(), size.x);
        }
    });
}
} // namespace

namespace
{
// Renders blocks of a 1 kHz sine at -6 dBFS through the chain; the level in
// dB of the last block against its input.
float effectPanelRenderGainDb (EffectsHost& host, int blocks)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    float in = 0.0f, out = 0.0f;

    // Both levels are overwritten in each round, so only the last block counts and the earlier
    // ones give the gain time to settle. With 0 blocks both stay 0 and the result is 0 dB.
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float s = 0.5f * (float) std::sin (phase);
            // The phase runs on from block to block, so the sine has no jump at a block's edge
            // that would add other frequencies.
            phase += juce::MathConstants<double>::twoPi * 1000.0 / 44100.0;
            block.setSample (0, i, s);
            block.setSample (1, i, s);
        }

        in = block.getRMSLevel (0, 0, 512);
        midi.clear();
        // The host writes its output over the input in the same buffer, so the input level has to
        // be measured before this call.
        host.processBlock (block, midi);
        out = block.getRMSLevel (0, 0, 512);
    }

    // Silence would be minus infinity in dB, so -200 stands in for it. A block holds about 11.6
    // periods and its level shifts a little, which is why output is compared with the same block's
    // input and not with a fixed figure.
    return juce::Decibels::gainToDecibels (out, -200.0f) - juce::Decibels::gainToDecibels (in, -200.0f);
}

TEST_F (PanelFixture, ThePadPlaysGainFromSilenceToUnity)
{
    loadGain();

    runOnMessageThread ([this]
    {
        // Rate and block size match those in the render function, which uses 44100 and 512.
        host->prepareToPlay (44100.0, 512);
        panel->setSize (150, 200);
        ShownView view (*panel, { 100, 100, 150, 200 });
        const int w = panel->pad.getWidth();
        const int h = panel->pad.getHeight();

        view.mouseDown ({ 0, h / 2 }, &panel->pad);
        view.mouseUp ({ 0, h / 2 }, &panel->pad);
        EXPECT_EQ (slot->getParameterById (0)->getValue(), 0.0f);
        // 200 blocks of 512 samples are about 2.3 s of sound, of which the last block is measured.
        // A silent output gives around -191 dB here, far below the limit.
        EXPECT_LT (effectPanelRenderGainDb (*host, 200), -90.0f);

        // The horizontal middle is the skew centre of "Gain": 0 dB.
        view.mouseDown ({ w / 2, h / 2 }, &panel->pad);
        view.mouseUp ({ w / 2, h / 2 }, &panel->pad);
        // A whole pixel falls short of the exact middle of a 127 px pad.
        EXPECT_NEAR (slot->getParameterById (0)->getValue(), 0.5f, 0.005f);
        // Pixel 63 of 127 gives 0.496, close enough for the check on the pad but not exactly unity
        // gain. The exact 0.5 is set directly, so that the level can be held to 0.05 dB.
        slot->getParameterById (0)->setNormalisedValue (0.5f, true, 0.0);
        EXPECT_NEAR (effectPanelRenderGainDb (*host, 200), 0.0f, 0.05f);
        panel->setVisible (false);
    });
}
} // namespace
