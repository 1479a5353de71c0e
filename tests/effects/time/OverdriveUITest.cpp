/*
 * Checks where the overdrive editor puts its controls, how its scope turns incoming samples into a
 * trace, and what both look like when painted. Each test builds the effect from its type code and
 * does its component work on the message thread. In the scope tests, samples go into od.scopeFifo
 * and a component snapshot forces a paint, which moves them into the ring and updates the write
 * index, peak and fade factor, so those getters are read after a snapshot. The last test lets
 * audio and timers run instead, then reads the written picture back from disk.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/dynamics/EffectEditorWindow.h"
#include "effects/time/OverdriveProcessor.h"
#include "effects/time/OverdriveUI.h"
#include "plugin/MySharedData.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Rect = juce::Rectangle<int>;

// Each of the four values may be off by one pixel on its own, so { 23, 12, 281, 120 } passes for {
// 24, 12, 280, 120 }.
void expectNear (Rect actual, Rect expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getY(), expected.getY(), 1) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1) << what << " " << actual.toString();
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1) << what << " " << actual.toString();
}

// The reference form of dynamic_cast throws std::bad_cast for another effect type, so callers
// never receive a null.
OverdriveProcessor& overdriveIn (FactoryEffect& e)
{
    return dynamic_cast<OverdriveProcessor&> (*e);
}

TEST (OverdriveUI, LaysOutItsThreeSections)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode);
    EffectEditorWindow<OverdriveUI> window (*effect);

    runOnMessageThread ([&]
                        {
                            ASSERT_NE (window.view, nullptr);
                            auto& ui = *window.view;
                            EXPECT_EQ (ui.getLocalBounds(), Rect (0, 0, 700, 220));
                            // A failed ASSERT returns from this lambda, which keeps the indexing
                            // below within 15 sliders.
                            ASSERT_EQ (ui.sliders.size(), 15);

                            // Slider i must be bound to parameter i, since the later checks find
                            // sliders through the processor's parameter indices.
                            for (int i = 0; i < 15; ++i)
                                EXPECT_EQ (ui.sliders[i]->getMidiParam(), effect->getParameterById (i)) << i;

                            expectNear (ui.sliders[OverdriveProcessor::preGainIndex]->getBounds(), { 0, 0, 20, 220 }, "Pre Gain");
                            expectNear (ui.scope.getBounds(), { 24, 12, 280, 120 }, "scope");
                            expectNear (ui.sliders[OverdriveProcessor::fattenIndex]->getBounds(), { 24, 136, 53, 84 }, "Fatten");

                            // The Dist knobs step by their own width, 53 px: 87 + 53 = 140, then
                            // 193 and 246. Fatten ends at 24 + 53 = 77, which leaves 10 px before
                            // the first. The loop needs the four Dist indices to be consecutive
                            // from distBIndex.
                            const int distX[] = { 87, 140, 193, 246 };

                            for (int i = 0; i < 4; ++i)
                                expectNear (ui.sliders[OverdriveProcessor::distBIndex + i]->getBounds(), { distX[i], 136, 53, 84 }, "Dist");

                            for (int i = OverdriveProcessor::fattenIndex; i < OverdriveProcessor::lowIndex; ++i)
                                EXPECT_TRUE (ui.sliders[i]->forceKnob) << i;

                            ASSERT_NE (ui.equaliserEditor, nullptr);
                            expectNear (ui.equaliserEditor->getBounds(), { 308, 12, 140, 203 }, "equaliser");
                            expectNear (ui.curveGraph->getBounds(), { 472, 12, 188, 188 }, "curve graph");
                            // Threshold ends at 455 + 15 = 470, 2 px left of the graph, and Ratio
                            // starts at 12 + 188 = 200, directly under it; these bars share the
                            // graph's length of 188.
                            expectNear (ui.sliders[OverdriveProcessor::thresholdIndex]->getBounds(), { 455, 12, 15, 188 }, "Threshold");
                            expectNear (ui.sliders[OverdriveProcessor::ratioIndex]->getBounds(), { 472, 200, 188, 15 }, "Ratio");
                            expectNear (ui.sliders[OverdriveProcessor::gainIndex]->getBounds(), { 665, 12, 15, 188 }, "Gain");
                            expectNear (ui.sliders[OverdriveProcessor::mixIndex]->getBounds(), { 682, 12, 15, 188 }, "Mix");

                            // Not placed: hidden (a button-style slider keeps 10 px at least).
                            for (int i : { 0, 8, 9, 10, 11 })
                                EXPECT_FALSE (ui.sliders[i]->isShowing()) << i;

                            // isShowing also needs visible parents and an open window, so this
                            // fails if the editor itself is not on screen. The two lists together
                            // name each index from 0 to 14 once.
                            for (int i : { 1, 2, 3, 4, 5, 6, 7, 12, 13, 14 })
                                EXPECT_TRUE (ui.sliders[i]->isShowing()) << i;

                            // The title strips: 10 px high, ending at each section's top.
                            EXPECT_EQ (OverdriveUI::titleStripFor (ui.scope.getBounds()), Rect (24, 2, 280, 10));
                            EXPECT_EQ (OverdriveUI::titleStripFor (ui.equaliserEditor->getBounds()), Rect (308, 2, 140, 10));
                            EXPECT_EQ (OverdriveUI::titleStripFor (ui.curveGraph->getBounds()), Rect (472, 2, 188, 10));

                            // Each strip is painted in the accent shade.
                            const auto image = ui.createComponentSnapshot (ui.getLocalBounds());
                            const auto shade = ui.findColour (StyleSheet::accentShadeColorId);

                            for (const auto& strip : { Rect (24, 2, 280, 10), Rect (308, 2, 140, 10), Rect (472, 2, 188, 10) })
                            {
                                const auto p = image.getPixelAt (strip.getX() + 8, strip.getY() + 1);
                                EXPECT_NEAR (p.getRed(), shade.getRed(), 24) << strip.toString();
                                EXPECT_NEAR (p.getGreen(), shade.getGreen(), 24) << strip.toString();
                                EXPECT_NEAR (p.getBlue(), shade.getBlue(), 24) << strip.toString();
                            }
                        });
}

TEST (AmpOscScope, BeforeAudioItDrawsAFlatTraceWithTheFadeFactorOfItsFade)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode);
    auto& od = overdriveIn (effect);

    runOnMessageThread ([&]
                        {
                            // The scope is built without an editor here, so the test makes sure of
                            // the shared style sheet itself before anything is painted.
                            MySharedData::ensureStyleSheet();
                            AmpOscScope scope (&od);
                            EXPECT_EQ (scope.getTrailImage().getWidth(), 500);
                            EXPECT_EQ (scope.getTrailImage().getHeight(), 100);
                            EXPECT_FLOAT_EQ (scope.getFade(), 0.8f);
                            scope.setSize (280, 120);
                            EXPECT_EQ (scope.getTrailImage().getWidth(), 280);
                            EXPECT_EQ (scope.getTrailImage().getHeight(), 120);

                            const auto image = scope.createComponentSnapshot (scope.getLocalBounds());
                            EXPECT_EQ (scope.getLastPeak(), 0.0f);
                            // With no peak and the fade at its starting 0.8, the factor is 0.7 +
                            // 0.16 = 0.86.
                            EXPECT_FLOAT_EQ (scope.getLastFadeFactor(), 0.7f + 0.2f * scope.getFade());
                            EXPECT_TRUE (hasDetail (image));

                            for (auto v : scope.getRing())
                                EXPECT_EQ (v, 0.0f);

                            // The fade drifts but stays within 0..1.
                            for (int i = 0; i < 500; ++i)
                            {
                                scope.drift();
                                ASSERT_GE (scope.getFade(), 0.0f);
                                ASSERT_LE (scope.getFade(), 1.0f);
                            }

                            // Under 50 px on either side the image keeps its size.
                            scope.setSize (40, 120);
                            EXPECT_EQ (scope.getTrailImage().getWidth(), 280);
                            // The width would fit here, but 49 is one under the limit, so the
                            // image width stays 280 and does not become 300.
                            scope.setSize (300, 49);
                            EXPECT_EQ (scope.getTrailImage().getWidth(), 280);
                            EXPECT_EQ (scope.getTrailImage().getHeight(), 120);
                        });
}

TEST (AmpOscScope, TheRingAdvancesByWhatTheFifoHeldAndThePeakIsClamped)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode);
    auto& od = overdriveIn (effect);

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            AmpOscScope scope (&od);
                            scope.setSize (280, 120);

                            std::vector<float> values (250, 0.25f);
                            od.scopeFifo.write (values.data(), 250);
                            // The returned image is dropped: the call is made for its paint, which
                            // drains the 250 samples from the FIFO.
                            scope.createComponentSnapshot (scope.getLocalBounds());
                            EXPECT_EQ (scope.getWriteIndex(), 250);
                            EXPECT_FLOAT_EQ (scope.getLastPeak(), 0.25f);

                            // 100 more wrap the index: (250 + 100) mod 300.
                            std::vector<float> loud (100, 5.0f);
                            od.scopeFifo.write (loud.data(), 100);
                            scope.createComponentSnapshot (scope.getLocalBounds());
                            EXPECT_EQ (scope.getWriteIndex(), 50);
                            // The loud samples fill slots 250 to 299 and then 0 to 49. Slot 50,
                            // the next to be written, still holds the quiet 0.25. The ring keeps
                            // the raw 5.0; only the reported peak is limited, to 2.0.
                            EXPECT_EQ (scope.getRing()[0], 5.0f);
                            EXPECT_EQ (scope.getRing()[299], 5.0f);
                            EXPECT_EQ (scope.getRing()[50], 0.25f);
                            EXPECT_FLOAT_EQ (scope.getLastPeak(), 2.0f);
                            // The clamped peak takes 0.4 off the factor: with a fade of 0.8 it is
                            // 0.16 + 0.7 - 0.4 = 0.46.
                            EXPECT_FLOAT_EQ (scope.getLastFadeFactor(), 0.2f * scope.getFade() + 0.7f - 0.4f);
                            EXPECT_LT (scope.getLastFadeFactor(), 0.5f);
                        });
}

TEST (Snapshot, OverdriveScopeWithARunningTrail)
{
    FactoryEffect effect (OverdriveProcessor::overdriveTypeCode);
    auto& od = overdriveIn (effect);
    std::unique_ptr<OverdriveUI> editor;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            od.param (OverdriveProcessor::enabledIndex).setPlainValue (1.0f);
                            od.param (OverdriveProcessor::distCIndex).setPlainValue (70.0f);
                            editor.reset (dynamic_cast<OverdriveUI*> (od.createUI()));
                        });

    {
        // The inner block ends the rendering thread's lifetime before the snapshots are taken;
        // timers run beside it meanwhile, so the trail can build up.
        RenderingThread audio (od);
        letTimersRun (800);
    }

    juce::File file;
    runOnMessageThread ([&]
                        {
                            // Only the scope's file is checked below; the editor's picture is
                            // written and left.
                            file = writeSnapshot (editor->scope, "overdrive-scope");
                            writeSnapshot (*editor, "overdrive-editor");
                            // Destroyed here so that the editor goes on the message thread, and
                            // before the effect it was created from.
                            editor.reset();
                        });

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 280);
    EXPECT_EQ (image.getHeight(), 120);
    EXPECT_TRUE (hasDetail (image));
}
} // namespace
