/*
 * Checks the rack against a real host: how it binds panels to slots, lays them out at two widths,
 * and behaves once the host has been destroyed. The first three tests build a host and a rack
 * directly, while the last gets its rack from a running processor's player. Component work happens
 * inside runOnMessageThread, and the style sheet is set up before a directly built rack.
 */
#include "effects/host/EffectsRack.h"

#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProcFixture.h"
#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (EffectsRack, GrowsItsHostToFourSlotsAndBindsAPanelToEach)
{
    runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        auto host = std::make_unique<EffectsHost>();
        // Starting from two slots shows that the rack adds only what is missing, going from 2 to
        // 4.
        while (host->getNumSlots() < 2)
            host->addSlot();

        ASSERT_EQ (host->getNumSlots(), 2);

        EffectsRack rack (host.get());
        EXPECT_EQ (host->getNumSlots(), 4);
        ASSERT_EQ (rack.panels.size(), 4);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (rack.panels[i]->getSlot(), host->getExistingSlot (i)) << i;

        EXPECT_EQ (rack.getName(), "Effects Rack");
        EXPECT_EQ (rack.getComponentID(), "Control5");
        EXPECT_EQ (rack.getTooltip(), "Effects Rack\nQuick control of an effects chain");
        EXPECT_FALSE (rack.getWantsKeyboardFocus());
    });
}

TEST (EffectsRack, PanelsTakeTheListFormAt400AndThePadFormAt600)
{
    runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        auto host = std::make_unique<EffectsHost>();
        EffectsRack rack (host.get());
        ASSERT_EQ (rack.getWidth(), 400);

        // Four panels share the width equally: 400 gives 100 each, so panel 2 starts at x = 200.
        for (int i = 0; i < 4; ++i)
        {
            auto& panel = *rack.panels[i];
            EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (i * 100, 0, 100, 200)) << i;
            EXPECT_EQ (panel.selector.getBounds(), juce::Rectangle<int> (2, 4, 46, 15)) << "kept from construction";
            EXPECT_EQ (panel.knobs.size(), 3);
        }

        rack.setSize (600, 200);

        for (int i = 0; i < 4; ++i)
        {
            auto& panel = *rack.panels[i];
            EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (i * 150, 0, 150, 200)) << i;
            // These bounds are relative to the panel, so they are the same for all four, although
            // panel 3 itself starts at x = 450.
            EXPECT_EQ (panel.pad.getBounds(), juce::Rectangle<int> (19, 22, 127, 159)) << i;
        }
    });
}

TEST (EffectsRack, PanelsKeepTheirSlotsOnceTheHostIsGone)
{
    runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        auto host = std::make_unique<EffectsHost>();
        EffectsRack rack (host.get());
        juce::Array<PluginReferencer*> shown;

        for (auto* panel : rack.panels)
            shown.add (panel->getSlot());

        // The pointers in shown own nothing and are only compared. Rebinding without a host must
        // leave each panel on its old slot, which must still be usable by refresh.
        host.reset();
        rack.bindPanels();
        rack.setSize (600, 200);

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (rack.panels[i]->getSlot(), shown[i]);
            rack.panels[i]->refresh();
        }

        // Taking a snapshot paints the rack and its panels, so the drawing code also runs with no
        // host.
        auto image = rack.createComponentSnapshot (rack.getLocalBounds());
        EXPECT_EQ (image.getWidth(), 600);
    });
    drainMessageQueue();
}
} // namespace

namespace
{
TEST (EffectsRack, IsThePlayersFifthSection)
{
    testing_support::RunningKettlerun kettle;

    ASSERT_TRUE (testing_support::runOnMessageThread ([&]
    {
        auto* host = kettle.proc->players[0]->getEffectsHost();
        ASSERT_NE (host, nullptr);
        EXPECT_EQ (host->getSectionNames()[5], "Effects Rack");
        // The caller owns the new section, so it is destroyed when this lambda ends, still on the
        // message thread.
        std::unique_ptr<juce::Component> section (host->createSectionComponent (5));
        auto* rack = dynamic_cast<EffectsRack*> (section.get());
        ASSERT_NE (rack, nullptr);
        EXPECT_EQ (rack->referencer->getEffectsHost(), host);
        EXPECT_GE (host->getNumSlots(), 4);
    }));
}
} // namespace
