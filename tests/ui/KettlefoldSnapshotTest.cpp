// Snapshots of the main editor's pages in their frame (708 x 584), with the
// pattern analysed and recorded and pads 0, 2 and 5 taught.
#include "ui/Snapshot.h"

#include "effects/host/EffectMenu.h"
#include "effects/host/EffectMenuResults.h"
#include "effects/host/EffectsHost.h"
#include "ui/editor/KettlefoldRigStage.h"

#include "support/ShownView.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (Snapshot, MainEditorPages)
{
    StandInServer server;
    ScopedServiceRoot serviceRoot { server.getRoot() };
    AnalysisRig rig;
    useRootProcessor (rig);
    rig.prepare();
    ASSERT_TRUE (waitFor ([&] { return ! rig.proc->isLoadingState(); }, 10000));

    rig.setUpPattern();
    rig.proc->beatClip.recording = true;
    rig.stop();
    // The length is three bars plus a sixteenth of one, so it is not a whole number of bars.
    rig.play (rig.pattern(), 3 * rig.barLength() + rig.barLength() / 16);
    rig.proc->sharedData->playHead.setPosition (rig.positionAt (rig.position, false));

    auto slot = rig.proc->getEffectsHost()->getSlot (0);
    const int gain = effectMenuResultFor (*rig.proc->sharedData, "Gain");
    // JUCE menus return 0 when nothing is chosen, so a result of 0 or less is no effect to insert.
    ASSERT_GT (gain, 0);
    runOnMessageThread ([&] { EffectMenu::handleResult (gain, slot.get()); });

    std::unique_ptr<AP_Editor> frame;
    Kettlefold_Editor* editor = nullptr;
    std::unique_ptr<ShownView> shown;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // createEditor() hands over ownership, so frame owns the editor. The editor pointer is
        // borrowed from its layout and is valid only while frame lives.
        frame.reset (dynamic_cast<AP_Editor*> (rig.proc->createEditor()));
        ASSERT_NE (frame, nullptr);
        editor = dynamic_cast<Kettlefold_Editor*> (frame->layout.getView());
        ASSERT_NE (editor, nullptr);
        shown = std::make_unique<ShownView> (*frame, juce::Rectangle<int> (30, 30, frame->getWidth(), frame->getHeight()));
        rig.proc->selectPad (2);
    }));

    const auto snap = [&] (juce::Button* tab, const juce::String& name)
    {
        // A null tab means the page already showing. The click point is in the tab's own
        // coordinates, so the tab is passed with it.
        if (tab != nullptr)
            runOnMessageThread ([&] { shown->click (tab->getLocalBounds().getCentre(), tab); });

        letTimersRun (400);

        runOnMessageThread ([&]
        {
            EXPECT_EQ (frame->getWidth(), 708);
            EXPECT_EQ (frame->getHeight(), 584);
            const auto file = writeSnapshot (*frame, name);
            // ASSERT leaves the lambda, not the test: a missing file is not loaded, and the later
            // pages are still taken.
            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
        });
    };

    // Must come first, as it relies on the page the editor opens with.
    snap (nullptr, "MainEditorLearnSpectrum");
    snap (&editor->thresholdsTab, "MainEditorLearnThresholds");
    snap (&editor->infoTab, "MainEditorLearnInfo");
    snap (&editor->buildTab, "MainEditorBuild");
    snap (&editor->mixTab, "MainEditorMix");

    runOnMessageThread ([&]
    {
        // shown was built on *frame, so it goes before the frame.
        shown.reset();
        frame.reset();
    });
    // Runs what the teardown may have posted while the rig and the server still exist.
    drainMessageQueue();
}
