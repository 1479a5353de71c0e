/*
 * Draws the load as a bar with a percentage over it. The timer only requests repaints; paint()
 * reads the load, updates shownLoad and draws from it, so the speed of the fall depends on how
 * often the meter is painted.
 */
#include "ui/editor/CPU_Monitor.h"

#include "core/InternalPlugin.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

CPU_Monitor::CPU_Monitor (InternalPlugin* p)
    : processor (p)
{
    startTimer (timerPeriodMs);
}

CPU_Monitor::~CPU_Monitor()
{
    stopTimer();
}

void CPU_Monitor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    if (processor == nullptr)
        return;

    const float load = processor->cpuLoad.load (std::memory_order_relaxed);

    // A NaN would stick in shownLoad through the smoothing, so it is dropped before it gets there.
    if (std::isnan (load))
        return;

    // Peaks show at once, then fall by 5 % of the difference per paint.
    const double next = load > shownLoad ? (double) load : (double) shownLoad * 0.95 + (double) load * 0.05;
    // With 0.8 shown and a load of 0.2 the next value is 0.77; a load above 1 is held at 1.
    shownLoad = (float) juce::jlimit (0.0, 1.0, next);

    auto bar = juce::Colour (0xff008000);

    if (shownLoad > 0.5f)
        bar = bar.interpolatedWith (juce::Colour (0xffff0000), (load - 0.5f) * 2.0f);

    const auto alpha = shownLoad <= 0.0f ? 0 : shownLoad >= 1.0f ? 255 : juce::roundToInt (shownLoad * 255.0f);
    g.setColour (bar.withAlpha ((juce::uint8) alpha));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w * shownLoad, h));

    g.setColour (bar.withBrightness (1.0f - shownLoad).withBrightness (0.95f));
    g.drawFittedText (juce::String ((int) (shownLoad * 100.0f)) + "%", getLocalBounds(),
                      juce::Justification::centred, 1, 1.0f);
}
