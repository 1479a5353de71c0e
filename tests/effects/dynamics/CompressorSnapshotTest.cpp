// Snapshots of the compressor's editor in its full, mid/side and compact
// forms, its level history after two seconds of noise and its curve graph
// in the downward and upward modes, for a person to look at.
#include "ui/Snapshot.h"

#include "effects/EffectHarness.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/dynamics/HistoryGraph.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;

// A missing file fails the assertion, which returns from this helper only, so the image is not
// loaded and the caller's loop goes on to the next file.
void expectCompressorSnapshot (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// Two seconds of noise in 40 ms steps, the graph painting after each as its timer would.
void playNoiseInto (Comp& comp, juce::Component& graph)
{
    juce::Random random (3);
    // The factor steps every 300 samples through 0.1, 0.5 and 0.9, giving peaks of about 0.05,
    // 0.25 and 0.45 for the history to follow. For i = 700, 700 / 300 = 2, 2 % 3 = 2 and the
    // factor is 0.1 + 0.4 * 2 = 0.9.
    const auto noise = makeBuffer (2, 1764, [&] (int, int i) { return (0.1f + 0.4f * (float) ((i / 300) % 3)) * (random.nextFloat() - 0.5f); });
    // At least one pixel each way, so that a graph without a size still gets a valid image to
    // paint into.
    juce::Image scratch (juce::Image::ARGB, juce::jmax (1, graph.getWidth()), juce::jmax (1, graph.getHeight()), true);

    for (int step = 0; step < 50; ++step)
    {
        // Four blocks of 441 samples, 10 ms each at 44.1 kHz; the same buffer is replayed at each
        // step.
        runInBlocks (comp, noise, { 441 });
        runOnMessageThread ([&]
                            {
                                juce::Graphics g (scratch);
                                graph.paintEntireComponent (g, true);
                            });
    }
}

TEST (Snapshot, CompressorEditorFullMidSideAndCompact)
{
    FactoryEffect effect (Comp::compressorTypeCode);
    auto& comp = *dynamic_cast<Comp*> (effect.get());
    std::unique_ptr<CompressorUI> editor;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            editor.reset (dynamic_cast<CompressorUI*> (comp.createUI()));
                        });
    // Stays outside the lambdas because it goes to the message thread itself for each paint, and
    // comes before the snapshots so that they have a history to show.
    playNoiseInto (comp, editor->historyGraph);

    juce::Array<juce::File> files;
    runOnMessageThread ([&]
                        {
                            files.add (writeSnapshot (*editor, "compressor-editor"));
                            // Set on the processor directly, so refreshControls() has to bring the
                            // editor into line. The flag stays on, so the compact snapshot is
                            // taken in mid/side mode too.
                            comp.useMidSideMode = true;
                            editor->refreshControls();
                            files.add (writeSnapshot (*editor, "compressor-editor-mid-side"));
                            editor->setSize (280, 100);
                            files.add (writeSnapshot (*editor, "compressor-editor-compact"));
                            // Destroyed on the message thread, while the processor that made it
                            // still exists.
                            editor.reset();
                        });

    for (auto& f : files)
        expectCompressorSnapshot (f);
}

TEST (Snapshot, CompressorHistoryAndCurveGraphs)
{
    FactoryEffect effect (Comp::compressorTypeCode);
    auto& comp = *dynamic_cast<Comp*> (effect.get());
    std::unique_ptr<HistoryGraph> history;
    std::unique_ptr<DynamicsCurveGraph> curve;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            history = std::make_unique<HistoryGraph> (&comp);
                            history->setSize (480, 331);
                            curve = std::make_unique<DynamicsCurveGraph> (&comp);
                            curve->setSize (177, 135);
                        });
    playNoiseInto (comp, *history);

    juce::Array<juce::File> files;
    runOnMessageThread ([&]
                        {
                            files.add (writeSnapshot (*history, "compressor-history-graph"));
                            // Called by hand because this lambda occupies the message thread, so
                            // the graph's timer cannot fire between the snapshots. The second call
                            // lets the curve take up the new mode.
                            curve->timerCallback();
                            files.add (writeSnapshot (*curve, "compressor-curve-graph-mode-0"));
                            comp.setCompressorMode (1);
                            curve->timerCallback();
                            files.add (writeSnapshot (*curve, "compressor-curve-graph-mode-1"));
                            history.reset();
                            curve.reset();
                        });

    for (auto& f : files)
        expectCompressorSnapshot (f);
}
} // namespace
