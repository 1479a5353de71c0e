// Snapshots of the dynamic filter's editor on a Chebyshev I band stop and of
// the parametric equaliser's editor with two bands moved, fed with noise.
#include "ui/Snapshot.h"

#include "effects/EffectHarness.h"
#include "effects/dynamics/DynAutoFilterUI.h"
#include "effects/dynamics/ParaEQControls.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"
#include "support/ShownView.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The generator is seeded with 12 on every call, so each run feeds the same noise and the pictures
// can be repeated. Taking 0.5 from a value between 0 and 1 centres the noise on zero, and each
// sample of the two channels gets its own number.
void feedFilterSnapshotNoise (InternalPlugin& effect)
{
    juce::Random random (12);
    runInBlocks (effect, makeBuffer (2, 44100, [&] (int, int) { return random.nextFloat() - 0.5f; }), { 512 });
}

// Called on the message thread while the editor still exists. ASSERT_TRUE leaves only this helper,
// so after a missing file the caller still takes its editor down.
void expectFilterSnapshot (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

TEST (Snapshot, DynamicFilterEditorOnAChebyshevBandStop)
{
    runOnMessageThread ([] { MySharedData::ensureStyleSheet(); });
    FactoryEffect effect (DynFilterProcessor::dynFilterTypeCode);
    // A cast to a reference throws if the factory made another type, so the test cannot go on with
    // the wrong effect.
    auto& filter = dynamic_cast<DynFilterProcessor&> (*effect);
    runOnMessageThread ([&]
                        {
                            // The design is installed before its parameters are set, so that the
                            // values below are given to the new design and not to the one it
                            // replaces.
                            filter.installDesign (3, 5);
                            // The parameter takes a position between 0 and 1, so the frequency
                            // scale converts 1000 Hz into that position first.
                            filter.getOwnParameter (1)->setNormalisedValue ((float) Dsp::ParamInfo (Dsp::idFrequency).toControlValue (1000.0), false, 0.0);
                            filter.getOwnParameter (3)->setNormalisedValue (0.45f, false, 0.0);
                        });
    // This first run processes audio with the new settings before an editor exists; the run after
    // the editor is made gives it fresh signal to show.
    feedFilterSnapshotNoise (filter);

    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<ShownView> shown;
    runOnMessageThread ([&]
                        {
                            editor.reset (filter.createUI());
                            shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (50, 50, 400, 200));
                        });
    feedFilterSnapshotNoise (filter);
    // Gives the editor's timers 300 ms to take up the audio just processed before the picture is
    // taken.
    letTimersRun (300);

    runOnMessageThread ([&]
                        {
                            expectFilterSnapshot (writeSnapshot (*editor, "DynAutoFilterUI"));
                            // The holder refers to the editor, so it is released first.
                            shown.reset();
                            editor.reset();
                        });
}

TEST (Snapshot, ParametricEqualiserEditorWithTwoBandsMoved)
{
    runOnMessageThread ([] { MySharedData::ensureStyleSheet(); });
    FactoryEffect effect (ParametricEQProcessor::parametricEQFactoryCode);
    auto& eq = dynamic_cast<ParametricEQProcessor&> (*effect);
    runOnMessageThread ([&]
                        {
                            // The bands are moved in opposite directions, one to -9 and the other
                            // to 10, so the curve shows a dip and a peak.
                            auto& low = eq.getBand (0);
                            low.getOwnParameter (1)->setNormalisedValue (0.35f, false, 0.0);
                            low.getOwnParameter (2)->setPlainValue (-9.0f);
                            auto& mid = eq.getBand (1);
                            // Only this band has its parameter 0 changed; the low band keeps the
                            // value it started with.
                            mid.getOwnParameter (0)->setNormalisedValue (0.55f, false, 0.0);
                            // As in the filter test, 1500 Hz is converted to a position between 0
                            // and 1, while parameter 2 takes its plain value directly.
                            mid.getOwnParameter (1)->setNormalisedValue ((float) Dsp::ParamInfo (Dsp::idFrequency).toControlValue (1500.0), false, 0.0);
                            mid.getOwnParameter (2)->setPlainValue (10.0f);
                        });
    feedFilterSnapshotNoise (eq);

    std::unique_ptr<ParaEQControls> editor;
    std::unique_ptr<ShownView> shown;
    runOnMessageThread ([&]
                        {
                            editor.reset (dynamic_cast<ParaEQControls*> (eq.createUI()));
                            shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (50, 50, 300, 200));
                            // The selector and the graph each keep their own selection, so both
                            // are set, and to the same band: index 1 here and getBand (1) in the
                            // graph.
                            editor->bandSelector.selectedIndex = 1;
                            editor->graph.selectedBand = &eq.getBand (1);
                        });
    // Fed again now that the editor exists, then left to its timers, so the picture shows the
    // equaliser with signal running through it.
    feedFilterSnapshotNoise (eq);
    letTimersRun (300);

    runOnMessageThread ([&]
                        {
                            expectFilterSnapshot (writeSnapshot (*editor, "ParaEQControls"));
                            shown.reset();
                            editor.reset();
                        });
}
} // namespace
