/*
 * Puts a component into an opaque desktop window and turns mouse calls into events handed to that
 * window's peer. They all pass through send(), which converts the position to window coordinates
 * and advances one event clock. The caller keeps ownership of the view, which must outlive this
 * object.
 */
#include "support/ShownView.h"

namespace testing_support
{
ShownView::ShownView (juce::Component& viewToShow, juce::Rectangle<int> screenBounds)
    : view (viewToShow)
{
    window.setOpaque (true);
    window.setBounds (screenBounds);

    if (view.getBounds().isEmpty())
        view.setBounds (window.getLocalBounds());

    window.addAndMakeVisible (view);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    // Events are stamped onwards from here in steps of 20 ms, whatever the real clock does: one
    // click() sends three events and moves the stamp by 60 ms.
    time = juce::Time::currentTimeMillis();
}

void ShownView::Window::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

ShownView::~ShownView()
{
    window.removeFromDesktop();
    window.removeChildComponent (&view);
}

juce::ComponentPeer& ShownView::getPeer() const
{
    auto* peer = window.getPeer();
    jassert (peer != nullptr);
    return *peer;
}

void ShownView::send (juce::Point<int> position, juce::Component* relativeTo, juce::ModifierKeys modifiers)
{
    auto& from = relativeTo != nullptr ? *relativeTo : view;
    const auto inWindow = window.getLocalPoint (&from, position.toFloat());
    time += 20; // apart enough that no two events read as a double click
    getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, modifiers,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
}

void ShownView::mouseMove (juce::Point<int> position, juce::Component* relativeTo)
{
    send (position, relativeTo, {});
}

void ShownView::mouseDown (juce::Point<int> position, juce::Component* relativeTo, juce::ModifierKeys modifiers)
{
    // A move with no button held comes first, so the pointer is already over the target when the
    // press arrives.
    send (position, relativeTo, {});
    send (position, relativeTo, modifiers);
}

// The peer learns only which buttons are down: one still held makes this a drag, while the empty
// modifiers in mouseUp() make a release.
void ShownView::mouseDrag (juce::Point<int> position, juce::Component* relativeTo, juce::ModifierKeys modifiers)
{
    send (position, relativeTo, modifiers);
}

void ShownView::mouseUp (juce::Point<int> position, juce::Component* relativeTo)
{
    send (position, relativeTo, {});
}

void ShownView::drag (juce::Point<int> from, juce::Point<int> to, juce::Component* relativeTo, int steps)
{
    mouseDown (from, relativeTo);

    // Multiplying before dividing makes the last step land exactly on the target: 0 to 20 in 8
    // steps gives 2, 5, 7 and so on up to 20.
    for (int i = 1; i <= steps; ++i)
        mouseDrag (from + (to - from) * i / steps, relativeTo);

    mouseUp (to, relativeTo);
}

void ShownView::click (juce::Point<int> position, juce::Component* relativeTo)
{
    mouseDown (position, relativeTo);
    mouseUp (position, relativeTo);
}
} // namespace testing_support
