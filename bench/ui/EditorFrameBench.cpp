// The editor frame's paints against a 60 fps frame: the whole header with the
// quick-launch row open, and its meters. Run under xvfb-run: the views ask the
// display for their monitor.
#include "ui/PaintBench.h"

#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "ui/editor/AP_Layout.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// Set-up runs once, outside the timed loop; the bench_support helpers then draw into one
// off-screen image per benchmark, once per iteration. The header and the meter each read a
// KettlerunProc, built after the shared style sheet is ensured and before the component that
// points to it, so it also outlives that component. This view is the header's content, a single
// flat fill that adds little to the header's own cost.
struct EditorFrameBenchView : juce::Component
{
    EditorFrameBenchView() { setSize (700, 550); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

void BM_HeaderPaintStarOn (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    KettlerunProc proc;
    proc.favourites = { "Funk", "Dub" };
    AP_Layout header (new EditorFrameBenchView(), &proc);
    header.favouritesButton.setToggleState (true, juce::dontSendNotification);
    // The toggle was set without notifying listeners, so the layout is run by hand, before
    // paintComponent takes the image size from the header.
    header.resized(); // 708 x 622

    bench_support::paintComponent (state, header);
}
BENCHMARK (BM_HeaderPaintStarOn)->Unit (benchmark::kMillisecond);

void BM_CPU_MonitorPaint (benchmark::State& state)
{
    MySharedData::ensureStyleSheet();
    KettlerunProc proc;
    proc.cpuLoad = 0.8f;
    CPU_Monitor meter (&proc);
    meter.setSize (50, 18);
    bench_support::paintComponent (state, meter);
}
BENCHMARK (BM_CPU_MonitorPaint)->Unit (benchmark::kMillisecond);

void BM_ViewButtonBackground (benchmark::State& state)
{
    juce::Component button;
    button.setBounds (100, 100, 640, 247);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3060a0));
    // The painter is called directly, so the component's position of 100, 100 does not shift the
    // drawing: g starts at the image's own corner.
    bench_support::paintRepeatedly (state, button.getWidth(), button.getHeight(),
                                    [&] (juce::Graphics& g) { drawViewButtonBackground (g, button, true, false, true); });
}
BENCHMARK (BM_ViewButtonBackground)->Unit (benchmark::kMillisecond);
} // namespace
