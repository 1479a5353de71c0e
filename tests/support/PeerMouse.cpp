/*
 * Turns moves, presses and releases on a component into events handed to its window's peer, in
 * that window's coordinates. No button state is kept here: each event carries the buttons held, so
 * a press is the left button after an event without it, and a release is an event with none. Both
 * paths end in the second send, whose clock moves on with each event, so a click's three events
 * span 40 ms.
 */
#include "support/PeerMouse.h"

namespace testing_support
{
void PeerMouse::send (juce::Component& component, juce::Point<int> position, juce::ModifierKeys modifiers)
{
    auto* peer = component.getPeer();
    jassert (peer != nullptr);

    // Where the assertion is compiled out, a component without a window drops the event.
    if (peer != nullptr)
        send (*peer, peer->getComponent().getLocalPoint (&component, position.toFloat()), modifiers);
}

void PeerMouse::send (juce::ComponentPeer& peer, juce::Point<float> inWindow, juce::ModifierKeys modifiers)
{
    time += 20; // apart enough that no two events read as a double click
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, modifiers,
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time);
}

void PeerMouse::move (juce::Component& component, juce::Point<int> position)
{
    send (component, position, {});
}

void PeerMouse::down (juce::Component& component, juce::Point<int> position)
{
    send (component, position, {});
    send (component, position, juce::ModifierKeys::leftButtonModifier);
}

void PeerMouse::drag (juce::Component& component, juce::Point<int> position)
{
    send (component, position, juce::ModifierKeys::leftButtonModifier);
}

void PeerMouse::up (juce::Component& component, juce::Point<int> position)
{
    send (component, position, {});
}

void PeerMouse::clickAsDisplayReports (juce::Component& component, juce::Point<int> position)
{
    const auto held = juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers().withOnlyMouseButtons();
    send (component, position, held);
    send (component, position, held.withFlags (juce::ModifierKeys::leftButtonModifier));
    send (component, position, {});
}

void PeerMouse::click (juce::Component& component, juce::Point<int> position)
{
    // The click may delete the component, or the window it was in.
    auto* peer = component.getPeer();
    jassert (peer != nullptr);

    if (peer == nullptr)
        return;

    // Worked out before the first event, since the component may be gone after the press.
    const auto inWindow = peer->getComponent().getLocalPoint (&component, position.toFloat());
    send (*peer, inWindow, {});
    send (*peer, inWindow, juce::ModifierKeys::leftButtonModifier);

    // The press may have closed the window: the pointer is looked up among the living peers, not
    // followed.
    if (juce::ComponentPeer::isValidPeer (peer))
        send (*peer, inWindow, {});
}
} // namespace testing_support
