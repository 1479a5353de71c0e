/*
 * Checks the base row shared by host controls: its default look, its resizing limits, removal by
 * key and the focus request sent on a click. Rows are built on the message thread, and where mouse
 * input matters they are put in a shown view that receives real drags and clicks. Removal depends
 * on ownership: with onRemove set the row is handed to the handler, and without it the row deletes
 * itself.
 */
#include "effects/host/DynamicControl.h"

#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// Counts the focus requests in place of passing them on, so a click can be checked without an
// owner.
struct FocusCountingHost : EffectsHost
{
    void focusOwner() override { ++focusRequests; }
    int focusRequests = 0;
};

TEST (DynamicControl, ANewPluginRowIsAStripWithItsOwnTooltip)
{
    runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        auto host = std::make_unique<EffectsHost>();
        // A new host already has a slot 0. The row is given only the slot, and its host is reached
        // through that.
        PluginRow row ("Effect", host->getSlot (0).get());
        EXPECT_EQ (row.getWidth(), 20);
        EXPECT_EQ (row.getHeight(), 150);
        EXPECT_EQ (row.getTooltip(), "Plugin Row");
        EXPECT_EQ (row.getEffectsHost(), host.get());
        // At 20 pixels wide the strip shows no corner for resizing.
        EXPECT_FALSE (row.resizer.isVisible());

        DynamicControl plain ("Plain");
        EXPECT_EQ (plain.getTooltip(), "Dynamic Control\n select a control to view");
        EXPECT_EQ (plain.getComponentID(), "Plain");
        EXPECT_EQ (plain.getEffectsHost(), nullptr);

        // Drawing into an image runs the paint code without a window.
        auto image = row.createComponentSnapshot (row.getLocalBounds());
        EXPECT_EQ (image.getHeight(), 150);
    });
}

TEST (DynamicControl, TheCornerStopsAtTheRowsLimits)
{
    runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        auto host = std::make_unique<EffectsHost>();

        struct Case { bool withHost; int minW, maxW, minH, maxH; };

        // The limits depend on whether the row has a host: with one it may grow to 600 by 400 and
        // not shrink below 200 by 120, without one the range is 200 to 500 by 100 to 300.
        for (auto c : { Case { false, 200, 500, 100, 300 }, Case { true, 200, 600, 120, 400 } })
        {
            std::unique_ptr<DynamicControl> row (c.withHost ? new DynamicControl ("Row", host.get())
                                                            : new DynamicControl ("Row"));
            juce::Component parent;
            parent.setSize (1000, 800);
            parent.addAndMakeVisible (*row);
            ShownView view (parent, { 0, 0, 1000, 800 });
            ASSERT_TRUE (row->resizer.isVisible());

            // The drag ends beyond both maximum sizes but inside the 1000 by 800 parent, so it is
            // the row's own limits that stop it.
            view.drag ({ 394, 94 }, { 900, 700 }, row.get());
            EXPECT_EQ (row->getWidth(), c.maxW) << c.withHost;
            EXPECT_EQ (row->getHeight(), c.maxH) << c.withHost;

            // The grab point is taken from the current size, because the first drag moved the
            // corner away from (394, 94).
            view.drag ({ row->getWidth() - 6, row->getHeight() - 6 }, { 5, 5 }, row.get());
            EXPECT_EQ (row->getWidth(), c.minW) << c.withHost;
            EXPECT_EQ (row->getHeight(), c.minH) << c.withHost;

            // Setting the size directly may go below the drag minimum of 200, and a row this
            // narrow hides its corner.
            row->setSize (49, 200);
            EXPECT_FALSE (row->resizer.isVisible());
            parent.removeChildComponent (row.get());
        }
    });
}

TEST (DynamicControl, DeleteHandsTheRowToItsOwnerOrDeletesItOnce)
{
    runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        juce::Component parent;
        auto* row = new DynamicControl ("Row");
        parent.addAndMakeVisible (row);

        for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
            EXPECT_FALSE (row->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, mods, 0), row));

        EXPECT_EQ (parent.getNumChildComponents(), 1);

        // From a child the key is not the row's.
        EXPECT_FALSE (row->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &parent));
        EXPECT_EQ (parent.getNumChildComponents(), 1);

        int handed = 0;
        // This handler only detaches the row. The row must not delete itself while a handler is
        // set, and the test relies on that by using it again below.
        row->onRemove = [&] (DynamicControl& r)
        {
            ++handed;
            parent.removeChildComponent (&r);
        };
        row->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), row);
        EXPECT_EQ (handed, 1);
        EXPECT_EQ (parent.getNumChildComponents(), 0);

        row->onRemove = nullptr;
        parent.addAndMakeVisible (row);
        // The weak reference turns null when the row is destroyed, so the deletion can be seen
        // without touching the freed pointer.
        juce::WeakReference<DynamicControl> watched (row);
        row->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), row);
        EXPECT_EQ (watched.get(), nullptr);
        EXPECT_EQ (parent.getNumChildComponents(), 0);
    });
}

TEST (DynamicControl, AClickAsksTheHostToFocusItsOwner)
{
    runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        FocusCountingHost host;
        DynamicControl row ("Row", &host);
        ShownView view (row, { 0, 0, 400, 100 });
        view.click ({ 200, 50 });
        EXPECT_EQ (host.focusRequests, 1);
    });
}
} // namespace
