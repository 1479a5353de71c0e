#include "core/DisplayMessage.h"
#include "core/ParameterNotifier.h"

#include "ui/look/DisplayWindow.h"

#include <juce_events/juce_events.h>

void showDisplayMessage (const juce::String& text)
{
    if (ParameterNotifier::isMessageThread())
    {
        new DisplayWindow (text); // owns and deletes itself
        return;
    }

    // Dropped when no message loop is left to show it (shutdown).
    juce::MessageManager::callAsync ([text] { new DisplayWindow (text); });
}
