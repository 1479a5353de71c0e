// Paint costs of the gain, four-band and graphic equaliser editors on the
// message thread (the benchmarks' main thread), against a 60 fps frame, each
// with its spectrum fed. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "core/BenchProcessor.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
struct EqualiserEditorsBenchLook
{
    EqualiserEditorsBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~EqualiserEditorsBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// Prepares the effect, runs a second of noise through it (the analyser has a
// spectrum) and paints its editor inside a parent at the window's origin.
void paintEqualiserEditor (benchmark::State& state, InternalPlugin& effect, const std::function<void()>& setUp)
{
    EqualiserEditorsBenchLook look;
    bench_support::HostPlayHead head;
    effect.setPlayHead (&head);
    effect.prepareToPlay (44100.0, 512);
    setUp();

    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (3);
    juce::MidiBuffer midi;

    for (int n = 0; n < 86; ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        effect.processBlock (block, midi);
    }

    std::unique_ptr<juce::Component> editor (effect.createUI());
    juce::Component parent;
    parent.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    parent.addAndMakeVisible (*editor);

    bench_support::paintComponent (state, parent);
}

void BM_GainUIPaint (benchmark::State& state)
{
    GainProcessor gain;
    paintEqualiserEditor (state, gain, [] {});
}
BENCHMARK (BM_GainUIPaint)->Unit (benchmark::kMillisecond);

void BM_MultiBandEQ_UIPaint (benchmark::State& state)
{
    MultiBandEQProcessor eq;
    paintEqualiserEditor (state, eq, [&] { eq.getParameterById (MultiBandEQProcessor::firstBandIndex + 1)->setPlainValue (-20.0f); });
}
BENCHMARK (BM_MultiBandEQ_UIPaint)->Unit (benchmark::kMillisecond);

void BM_GraphicEQUIPaint (benchmark::State& state)
{
    GraphicEQProcessor eq;
    paintEqualiserEditor (state, eq, [&]
                          {
                              for (int b = 0; b < GraphicEQProcessor::bandCount; ++b)
                                  eq.getBandParameter (b)->setPlainValue ((float) ((b * 7) % 25 - 12));
                          });
}
BENCHMARK (BM_GraphicEQUIPaint)->Unit (benchmark::kMillisecond);
} // namespace
