// The shared view painters at the size of the largest panel they decorate.
#include "ui/PaintBench.h"

#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
constexpr int viewPaintersBenchWidth = 640;
constexpr int viewPaintersBenchHeight = 247;

// Holds both colours itself, so a findColour on the panel for either id is answered here and
// depends on neither a parent nor the look-and-feel. It is never put on screen or added to a
// parent.
struct ViewPaintersBenchPanel : juce::Component
{
    ViewPaintersBenchPanel()
    {
        setColour (StyleSheet::panelColorId, juce::Colour (0xff406080));
        setColour (StyleSheet::textColorId, juce::Colour (0xff8090a0));
        setBounds (100, 100, viewPaintersBenchWidth, viewPaintersBenchHeight);
    }
};

void BM_DrawLightedPanel (benchmark::State& state)
{
    ViewPaintersBenchPanel panel;
    // The panel is built once, before the repeated drawing. The lambda holds it by reference, so
    // it has to stay alive until this call returns.
    bench_support::paintRepeatedly (state, panel.getWidth(), panel.getHeight(),
                                    [&] (juce::Graphics& g) { drawLightedPanel (g, panel); });
}
BENCHMARK (BM_DrawLightedPanel)->Unit (benchmark::kMillisecond);

void BM_DrawLitEdges (benchmark::State& state)
{
    ViewPaintersBenchPanel panel;
    bench_support::paintRepeatedly (state, panel.getWidth(), panel.getHeight(),
                                    [&] (juce::Graphics& g) { drawLitEdges (g, panel); });
}
BENCHMARK (BM_DrawLitEdges)->Unit (benchmark::kMillisecond);

void BM_DrawFramedPanel (benchmark::State& state)
{
    bench_support::paintRepeatedly (state, viewPaintersBenchWidth, viewPaintersBenchHeight, [] (juce::Graphics& g)
    {
        // This painter takes its area and colour as arguments, so no panel is needed. The lambda
        // captures nothing: the size constants are constexpr at namespace scope, so it can read
        // them directly.
        drawFramedPanel (g, { 0.0f, 0.0f, (float) viewPaintersBenchWidth, (float) viewPaintersBenchHeight },
                         juce::Colour (0xff3366aa));
    });
}
BENCHMARK (BM_DrawFramedPanel)->Unit (benchmark::kMillisecond);

void BM_DrawEdgeShade (benchmark::State& state)
{
    ViewPaintersBenchPanel panel;
    bench_support::paintRepeatedly (state, panel.getWidth(), panel.getHeight(),
                                    [&] (juce::Graphics& g) { drawEdgeShade (g, panel); });
}
BENCHMARK (BM_DrawEdgeShade)->Unit (benchmark::kMillisecond);
} // namespace
