// Mouse input for views that make their own windows (overlays, panels on the
// desktop): each event goes through the peer of the window that shows the
// given component, so the framework's hit testing and drag tracking run as
// they do for a user. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
class PeerMouse
{
public:
    // Positions are in the coordinates of component, which must be showing.
    void move (juce::Component& component, juce::Point<int> position);
    void down (juce::Component& component, juce::Point<int> position);
    void drag (juce::Component& component, juce::Point<int> position);
    void up (juce::Component& component, juce::Point<int> position);
    // Down and up at one place; the up goes to the same window even when the
    // press deleted the component.
    void click (juce::Component& component, juce::Point<int> position);
    // A click as the display reports one after the pointer moved there: the
    // moves carry the buttons the framework believes held (a release that went
    // to a window deleted meanwhile never arrives), then press and release.
    void clickAsDisplayReports (juce::Component& component, juce::Point<int> position);

private:
    void send (juce::Component& component, juce::Point<int> position, juce::ModifierKeys modifiers);
    void send (juce::ComponentPeer& peer, juce::Point<float> inWindow, juce::ModifierKeys modifiers);

    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace testing_support
