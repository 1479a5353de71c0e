// Tells whether a view asked for a repaint, without waiting for time to pass.
// The probe is a small opaque child put beside the view in the view's window:
// repainting it and waiting until it has painted flushes every repaint asked
// for before, since the window's peer paints all pending regions in one pass
// (a peer still waiting for the display to finish its last paint keeps them
// all for the next one).
#pragma once

#include "support/TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace testing_support
{
struct RepaintProbe : juce::Component
{
    RepaintProbe() { setOpaque (true); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        ++paints;
    }

    // Not on the message thread: paints of the view that act (run on the
    // message thread) caused, flushed through the probe; -1 when the probe
    // never painted. Paints that also reached the probe (the display
    // repainting the whole window, as when another window uncovers it) are
    // left out. viewPaints is read on the message thread.
    int paintsCausedBy (const std::function<int()>& viewPaints, const std::function<void()>& act)
    {
        int viewBefore = 0, probeBefore = 0;
        runOnMessageThread ([&]
        {
            viewBefore = viewPaints();
            probeBefore = paints;
            act();
            repaint();
        });

        if (! waitFor ([&] { return paints.load() > probeBefore; }))
            return -1;

        int viewAfter = 0, probeAfter = 0;
        runOnMessageThread ([&]
        {
            viewAfter = viewPaints();
            probeAfter = paints;
        });

        const int wholeWindow = probeAfter - probeBefore - 1;
        return juce::jmax (0, viewAfter - viewBefore - wholeWindow);
    }

    std::atomic<int> paints { 0 };
};
} // namespace testing_support
