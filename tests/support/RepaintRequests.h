// Counts the repaints a view asks for (its own and its children's), as its
// timers and listeners decide them. Repaints the display asks for (a late
// expose of a newly shown window, another window uncovering it) go to the
// window's peer and never reach the count, so a count of none is exact and
// needs no time to pass. The view paints as before.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace testing_support
{
class RepaintRequests : juce::CachedComponentImage
{
public:
    // Message thread. The view owns what this installs; one per view.
    static RepaintRequests& countFor (juce::Component& view)
    {
        auto* installed = new RepaintRequests (view);
        view.setCachedComponentImage (installed);
        return *installed;
    }

    // Message thread: how many repaints the view has asked for.
    int count() const noexcept { return requests; }

    // Message thread: how many repaints the view asked for while act ran.
    int during (const std::function<void()>& act)
    {
        const int before = requests;
        act();
        return requests - before;
    }

private:
    explicit RepaintRequests (juce::Component& v) : view (v) {}

    void paint (juce::Graphics& g) override { view.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        ++requests;
        return true;
    }

    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++requests;
        return true;
    }

    void releaseResources() override {}

    juce::Component& view;
    int requests = 0;
};
} // namespace testing_support
