// Paint costs of the keyboard, the floating panel's frame and the message
// pop-up on the message thread (the benchmarks' main thread), against a 60 fps
// frame. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "ui/look/DisplayWindow.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_MidiKeyboardComponent.h"

namespace
{
// The style sheet as a live processor installs it.
struct PanelBenchLook
{
    PanelBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~PanelBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

void BM_KeyboardPaint (benchmark::State& state)
{
    PanelBenchLook look;
    juce::MidiKeyboardState keys;
    juce::Component parent;
    TH_MidiKeyboardComponent keyboard (keys);
    parent.setSize (100, 600);
    parent.addAndMakeVisible (keyboard);
    keyboard.setBounds (0, 0, 100, 600);
    keyboard.setKeyWidth (24.0f);
    keys.noteOn (1, 64, 1.0f);
    keys.noteOn (1, 66, 1.0f);

    bench_support::paintComponent (state, keyboard);
}
BENCHMARK (BM_KeyboardPaint)->Unit (benchmark::kMillisecond);

// The frame alone: an empty content of 300 × 180.
void BM_SettingsWindowFramePaint (benchmark::State& state)
{
    PanelBenchLook look;
    auto* content = new juce::Component();
    content->setSize (300, 180);
    SettingsWindow panel ("Settings", content);

    bench_support::paintComponent (state, panel);
}
BENCHMARK (BM_SettingsWindowFramePaint)->Unit (benchmark::kMillisecond);

void BM_DisplayWindowPaint (benchmark::State& state)
{
    PanelBenchLook look;
    std::unique_ptr<DisplayWindow> window (new DisplayWindow ("Saved"));

    bench_support::paintComponent (state, *window);
}
BENCHMARK (BM_DisplayWindowPaint)->Unit (benchmark::kMillisecond);
} // namespace
