// Snapshots of the effect slot panel in its three forms, the effects rack,
// an effect row with its editor and automation open, the controls container
// and a plugin row strip, for a person to look at.
#include "ui/Snapshot.h"

#include "effects/host/ControlsContainer.h"
#include "effects/host/EffectMenu.h"
#include "effects/host/EffectPanel.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/EffectsRack.h"
#include "effects/host/TestEffect.h"
#include "engine/KettlerunProcFixture.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The views on the palette's background, 10 px in from the edges.
struct EffectsSnapshotBackdrop : juce::Component
{
    // The size is read once, so the view needs its final size before it is wrapped: a panel of 50
    // by 200 gets a backdrop of 70 by 220. The view is added by reference and stays the caller's.
    EffectsSnapshotBackdrop (juce::Component& view)
    {
        setSize (view.getWidth() + 20, view.getHeight() + 20);
        addAndMakeVisible (view);
        view.setTopLeftPosition (10, 10);
    }

    // Fills the whole area, so parts that a view leaves unpainted show the palette's colour and
    // not transparency.
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColorId)); }
};

// Takes a file and not a view, so the tests can collect their pictures on the message thread and
// check them afterwards. A missing file ends only this call, and the remaining files are still
// checked.
void expectEffectsSnapshot (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// Loads the effect the way a menu choice does. The menu id is the first id plus the place in the
// list, so an entry at index 3 is passed as firstMenuItemId + 3. If no entry is called "Gain", the
// slot is left as it was.
void loadGainInto (EffectsHost& host, int slotIndex)
{
    const auto list = host.sharedData->getEffectPluginList();

    for (int i = 0; i < list.size(); ++i)
        if (list[i].name == "Gain")
            EffectMenu::handleResult (PluginReferencer::firstMenuItemId + i, host.getSlot (slotIndex).get());
}

// An effect whose editor has a fixed size and plain contents, so the row's picture does not depend
// on how a real effect draws itself.
struct EffectsSnapshotEditorEffect : TestEffect
{
    struct Editor : juce::Component
    {
        Editor() { setSize (300, 200); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkslategrey);
            g.setColour (juce::Colours::white);
            g.drawText ("Test Effect editor", getLocalBounds(), juce::Justification::centred);
        }
    };

    // Makes a new editor at each call and keeps no pointer to it, so it is the caller's to delete.
    juce::Component* createUI() override { return new Editor(); }
};

TEST (Snapshot, EffectPanelFormsAndRackWithGain)
{
    std::unique_ptr<EffectsHost> host;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        host = std::make_unique<EffectsHost>();

        // Fills the first four slots, so the racks below have several rows with an effect to show.
        for (int i = 0; i < 4; ++i)
            loadGainInto (*host, i);
    }));
    // Messages posted while the effects were loaded are handled before any view is built on the
    // slots.
    drainMessageQueue();

    juce::Array<juce::File> files;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const std::pair<juce::Point<int>, const char*> forms[] { { { 50, 200 }, "effect-panel-list" },
                                                                 { { 150, 200 }, "effect-panel-pad" },
                                                                 { { 50, 80 }, "effect-panel-compact" } };

        // All three forms are the same class on the same slot; only the size differs between them.
        for (auto& [size, name] : forms)
        {
            EffectPanel panel (host->getSlot (0));
            panel.setSize (size.x, size.y);
            // Declared after the panel, so the backdrop is destroyed first and never holds a child
            // that is gone.
            EffectsSnapshotBackdrop view (panel);
            files.add (writeSnapshot (view, name));
        }

        for (int width : { 400, 600 })
        {
            EffectsRack rack (host.get());
            rack.setSize (width, 200);
            EffectsSnapshotBackdrop view (rack);
            files.add (writeSnapshot (view, "effects-rack-" + juce::String (width)));
        }
    }));

    for (auto& f : files)
        expectEffectsSnapshot (f);

    // The host is destroyed on the message thread, and draining afterwards handles what its end
    // has posted before the next test starts.
    runOnMessageThread ([&] { host.reset(); });
    drainMessageQueue();
}

TEST (Snapshot, EffectRowWithEditorAndAutomationAndAPluginRowStrip)
{
    std::unique_ptr<EffectsHost> host;
    std::unique_ptr<EffectRowUI> row;
    juce::Array<juce::File> files;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        host = std::make_unique<EffectsHost>();
        auto slot = host->getSlot (0);
        auto* effect = new EffectsSnapshotEditorEffect();
        // The effect is put into the slot directly, without the plugin list. The description is
        // then set to match it before updateEffect() is called, and the row is built only after
        // that.
        slot->effect->installInternalPlugin (effect, "custom-Test Effect-1-4d");
        slot->description = effect->getPluginDescription();
        slot->updateEffect();
        row = std::make_unique<EffectRowUI> (slot.get());
        // triggerClick() only posts the click. The automation opens when the queue is drained
        // after this block, which is why the picture waits for a second call.
        row->automationButton.triggerClick();
    }));
    drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EffectsSnapshotBackdrop view (*row);
        files.add (writeSnapshot (view, "effect-row-editor-automation"));
        // The row outlives this backdrop, so it is taken out before the backdrop goes.
        view.removeChildComponent (row.get());

        // Uses slot 1, into which this test loads nothing, so the strip is drawn for an untouched
        // slot.
        PluginRow strip ("Effect", host->getSlot (1).get());
        EffectsSnapshotBackdrop stripView (strip);
        files.add (writeSnapshot (stripView, "plugin-row-strip"));
    }));

    for (auto& f : files)
        expectEffectsSnapshot (f);

    runOnMessageThread ([&]
    {
        // The row was built on one of the host's slots, so it goes before the host.
        row.reset();
        host.reset();
    });
    drainMessageQueue();
}

TEST (Snapshot, ControlsContainerButtonsAndRack)
{
    // Declared outside the lambdas, so the processor whose players own the effects host outlives
    // both containers.
    RunningKettlerun kettle;
    juce::Array<juce::File> files;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        ControlsContainer container (kettle.proc->players[0]->getEffectsHost());
        EffectsSnapshotBackdrop view (container);
        view.setSize (container.getWidth() + 20, container.getHeight() + 20);
        files.add (writeSnapshot (view, "controls-container-buttons"));
    }));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // A new container, so the section opens from the starting state and not from what the
        // first picture left.
        ControlsContainer container (kettle.proc->players[0]->getEffectsHost());
        container.openSection (kettle.proc->players[0]->getEffectsHost()->createSectionComponent (5));
        EffectsSnapshotBackdrop view (container);
        files.add (writeSnapshot (view, "controls-container-rack"));
    }));

    for (auto& f : files)
        expectEffectsSnapshot (f);
}
} // namespace
