// Compiled alone and without the precompiled header: the framework shows its X
// window system to a unit only when asked before its header is first included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/QueuedWindowEvents.h"

namespace
{
// Short enough that a waiting key release is not heard late.
constexpr int checkIntervalMs = 10;
} // namespace

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
extern ::Window juce_messageWindowHandle;
}
#endif

QueuedWindowEvents::QueuedWindowEvents()
{
    startTimer (checkIntervalMs);
}

QueuedWindowEvents::~QueuedWindowEvents()
{
    stopTimer();
}

void QueuedWindowEvents::timerCallback()
{
    handOverWaitingEvents();
}

bool QueuedWindowEvents::handOverWaitingEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || juce::juce_messageWindowHandle == 0)
        return false;

    auto* display = windowSystem->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only what Xlib already holds: this reads nothing from the socket.
    if (x->xEventsQueued (display, QueuedAlready) <= 0)
        return false;

    XEvent nudge {};
    nudge.xclient.type = ClientMessage;
    nudge.xclient.display = display;
    nudge.xclient.window = juce::juce_messageWindowHandle;
    nudge.xclient.message_type = XA_INTEGER;
    nudge.xclient.format = 32;
    x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &nudge);
    x->xFlush (display);
    return true;
#else
    return false;
#endif
}
