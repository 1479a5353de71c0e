// Shows a view in a real top-level window on the test display and feeds it
// mouse input through the window's peer, so the framework's own hit testing,
// drag and modifier handling run as they do for a user. Message thread only.
#pragma once

#include "ui/editor/QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
class ShownView
{
public:
    // Puts view into a new window whose client area is screenBounds (the view
    // fills it unless it already has a size).
    ShownView (juce::Component& view, juce::Rectangle<int> screenBounds);
    ~ShownView();

    juce::Component& getWindow() noexcept { return window; }

    // Asks the display to focus the window; true once the process is the
    // foreground one. A menu opened meanwhile stays open only while it is:
    // call this in the same message-thread call that opens one.
    bool takeFocus();
    juce::ComponentPeer& getPeer() const;

    // Positions are in the coordinates of the given component (default: the view).
    void mouseMove (juce::Point<int> position, juce::Component* relativeTo = nullptr);
    void mouseDown (juce::Point<int> position, juce::Component* relativeTo = nullptr,
                    juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
    void mouseDrag (juce::Point<int> position, juce::Component* relativeTo = nullptr,
                    juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
    void mouseUp (juce::Point<int> position, juce::Component* relativeTo = nullptr);

    // Down, drag in steps, up.
    void drag (juce::Point<int> from, juce::Point<int> to, juce::Component* relativeTo = nullptr, int steps = 8);
    void click (juce::Point<int> position, juce::Component* relativeTo = nullptr);

private:
    void send (juce::Point<int> position, juce::Component* relativeTo, juce::ModifierKeys modifiers);

    juce::Component& view;
    // Opaque, so it paints all of itself.
    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override;
    };

    Window window;
    juce::int64 time = 0;
    // As the editor holding the view does.
    juce::SharedResourcePointer<QueuedWindowEvents> queuedWindowEvents;

    JUCE_DECLARE_NON_COPYABLE (ShownView)
};
} // namespace testing_support
