// Snapshots of the automation editor with a running automation, the
// "Available Plugins" window and a plug-in window with the generic editor.
#include "ui/Snapshot.h"

#include "core/ParameterAutomator.h"
#include "core/TestProcessor.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/host/AutomationControl.h"
#include "effects/host/PluginListWindow.h"
#include "effects/host/PluginWindow.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// Called from the test's own thread once the editor is gone, as it needs only the file.
// ASSERT_TRUE returns from this helper alone, so a missing picture is reported without being
// decoded.
void expectAutomationSnapshotWithDetail (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// Runs the effect on silence in whole blocks of 512, rounding the length up: 2205 samples take
// five blocks, 2560 samples in all.
void automationSnapshotRender (InternalPlugin& effect, int samples)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (int done = 0; done < samples; done += 512)
    {
        // processBlock works in place, so the block is cleared each time; otherwise the effect
        // would be fed its own last output.
        block.clear();
        effect.processBlock (block, midi);
    }
}
} // namespace

TEST (Snapshot, AutomationControlWithGainAutomated)
{
    // The effect is declared before the editor and so outlives it, also when an assertion ends the
    // test early.
    testing_support::FactoryEffect gain (GainProcessor::gainTypeCode);
    juce::Component parent;
    std::unique_ptr<AutomationControl> editor;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        parent.setSize (620, 320);
        editor.reset (new AutomationControl());
        parent.addAndMakeVisible (*editor);
        editor->setPlugin (gain.get());
        // The menu's handler is called directly with a result of 1, so no menu has to open and
        // wait for a click.
        editor->list.addMenuFinished (1);
    }));
    // Lets messages posted while the automation was added run before the sliders' parameters are
    // used.
    testing_support::drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The values are set through the sliders' parameters in plain units, not as positions
        // between 0 and 1.
        editor->depthSlider.getMidiParam()->setPlainValue (80.0f);
        editor->rateSlider.getMidiParam()->setPlainValue (0.25f);
    }));

    // The trace scrolls in with each paint, as the graph's timer would draw it.
    for (int tick = 0; tick < 40; ++tick)
    {
        automationSnapshotRender (*gain, 2205);
        // The returned image is thrown away; the call is made for the paint it causes, which moves
        // the trace on.
        runOnMessageThread ([&] { editor->graph.createComponentSnapshot (editor->graph.getLocalBounds()); });
    }

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        file = testing_support::writeSnapshot (parent, "automation-control");
        // Destroyed on the message thread while its parent and the effect it shows still exist.
        editor.reset();
    }));
    expectAutomationSnapshotWithDetail (file);
}

TEST (Snapshot, AvailablePluginsWindow)
{
    juce::File file;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // Held for as long as the window: locals are destroyed in reverse order, so the window
        // goes before this does.
        auto shared = MySharedData::getInstance();
        std::unique_ptr<PluginListWindow> window (new PluginListWindow());
        file = testing_support::writeSnapshot (*window, "available-plugins-window");
    }));
    expectAutomationSnapshotWithDetail (file);
}

TEST (Snapshot, PluginWindowWithGenericEditor)
{
    // Its two parameters, with different ranges, give the generic editor rows to show. They are
    // registered only after both have been added.
    struct NoEditorProcessor : testing_support::TestProcessor
    {
        NoEditorProcessor() : TestProcessor ("Generic Effect")
        {
            addTestParameter ("Threshold", -60.0f, 0.0f);
            addTestParameter ("Ratio", 1.0f, 20.0f);
            registerParameters();
        }

        // Reporting no editor is what makes this the generic editor's case.
        bool hasEditor() const override { return false; }
    };

    testing_support::MessageThreadOwned<NoEditorProcessor> processor;
    juce::File file;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // A plain pointer that is not deleted here. closeAllWindows() ends the window's life, so
        // the picture is taken first, and the processor outlives the window.
        auto* window = PluginWindow::getWindowFor (processor.object.get());
        file = testing_support::writeSnapshot (*window, "plugin-window-generic-editor");
        PluginWindow::closeAllWindows();
    }));
    expectAutomationSnapshotWithDetail (file);
}
