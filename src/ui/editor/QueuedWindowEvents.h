// Window events Xlib has read but the framework has not handled yet.
//
// On Linux the framework handles window events when the display's socket turns
// readable. Its repaint timer and calls that wait for a reply (pointer position,
// focus, window attributes) make Xlib read that socket, and events that came in
// meanwhile then wait in Xlib's own queue while the socket stays empty: a key or
// button release sits unhandled until the next event arrives, which may be never
// (a note left sounding on the keyboard, a typed key that is lost).
// While an instance is held, a short timer looks at that queue and, when events
// wait in it, sends the framework's hidden message window an event of its own:
// the socket turns readable and the framework's reader handles what waits, in
// its order, and passes over the event for that window.
// Hold one (juce::SharedResourcePointer) while a window of ours is shown.
// Message thread only.
#pragma once

#include <juce_events/juce_events.h>

class QueuedWindowEvents : private juce::Timer
{
public:
    QueuedWindowEvents();
    ~QueuedWindowEvents() override;

    // Wakes the framework's reader when Xlib holds events it has not handled.
    // True when it had to.
    bool handOverWaitingEvents();

private:
    void timerCallback() override;
};
