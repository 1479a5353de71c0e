// Paints a component into a software-rendered image and reports the time per
// paint in milliseconds and as a fraction of a 60 fps frame (16.7 ms).
#pragma once

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bench_support
{
constexpr double frameSeconds = 1.0 / 60.0;

// Adds "ms_per_paint" and "frame" (time per iteration / 16.7 ms) to the state. The
// library prints inverted rates with an "s" suffix: "0.7s" reads as 0.7 ms, or 0.7 of a frame.
inline void reportFrameFraction (benchmark::State& state)
{
    state.counters["ms_per_paint"] = benchmark::Counter ((double) state.iterations() / 1000.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["frame"] = benchmark::Counter ((double) state.iterations() * frameSeconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs draw into an image of the given size once per iteration.
inline void paintRepeatedly (benchmark::State& state, int width, int height,
                             const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        draw (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }

    reportFrameFraction (state);
}

// Paints the whole component (with its children) once per iteration.
inline void paintComponent (benchmark::State& state, juce::Component& component)
{
    paintRepeatedly (state, component.getWidth(), component.getHeight(),
                     [&component] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}
} // namespace bench_support
