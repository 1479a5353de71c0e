// The look's costs on the message thread, against a 60 fps frame. The
// shiftColors benchmark asks the display for its monitor: run it under xvfb-run.
#include "ui/PaintBench.h"

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Times building a style sheet, reseeding its colours, shifting a view's colours and two of the
// control painters, each as a share of a frame. Every benchmark owns its sheet as a local,
// declared before any component that uses it, so the sheet is destroyed last. Those components are
// given the sheet explicitly and let go of it before they are destroyed, which leaves the default
// look untouched.
void BM_StyleSheetConstructor (benchmark::State& state)
{
    for (auto _ : state)
    {
        // The sheet dies at the end of each pass, so its destruction is timed too.
        auto sheet = std::make_unique<StyleSheet>();
        benchmark::DoNotOptimize (sheet.get());
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_StyleSheetConstructor)->Unit (benchmark::kMillisecond);

void BM_SetSeedColor (benchmark::State& state)
{
    StyleSheet sheet;
    float hue = 0.0f;

    for (auto _ : state)
    {
        // The hue moves by 0.01 and wraps below 1, so about a hundred iterations go round the
        // colour wheel and consecutive calls never get the same seed.
        hue = std::fmod (hue + 0.01f, 1.0f);
        sheet.setSeedColor (juce::Colour::fromHSV (hue, 1.0f, 0.3f, 1.0f), 0.2f, 0.0f);
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_SetSeedColor)->Unit (benchmark::kMillisecond);

void BM_ShiftColors (benchmark::State& state)
{
    StyleSheet sheet;
    juce::Component parent;
    parent.setLookAndFeel (&sheet);
    parent.setBounds (100, 100, 400, 300);
    ColorShiftingComponent view;
    // The view has no look of its own: JUCE finds the sheet by walking up to the parent.
    parent.addAndMakeVisible (view);
    view.setBounds (20, 20, 100, 60);

    for (auto _ : state)
        view.shiftColors();

    // One iteration is one shiftColors call here, so "ms_per_paint" is the time per call.
    bench_support::reportFrameFraction (state);
    parent.setLookAndFeel (nullptr);
}
BENCHMARK (BM_ShiftColors)->Unit (benchmark::kMicrosecond);

void BM_ButtonPainter (benchmark::State& state)
{
    StyleSheet sheet;
    juce::TextButton button ("Button");
    button.setLookAndFeel (&sheet);
    button.setSize (80, 24);

    bench_support::paintRepeatedly (state, 80, 24, [&] (juce::Graphics& g)
                                    { drawButtonBackground (g, button, true, false, true); });
    button.setLookAndFeel (nullptr);
}
BENCHMARK (BM_ButtonPainter)->Unit (benchmark::kMicrosecond);

void BM_DrawComboBox (benchmark::State& state)
{
    StyleSheet sheet;
    juce::ComboBox box;
    box.setLookAndFeel (&sheet);
    box.setSize (120, 24);

    bench_support::paintRepeatedly (state, 120, 24, [&] (juce::Graphics& g)
                                    { sheet.drawComboBox (g, 120, 24, false, 0, 0, 120, 24, box); });
    box.setLookAndFeel (nullptr);
}
BENCHMARK (BM_DrawComboBox)->Unit (benchmark::kMicrosecond);
} // namespace
