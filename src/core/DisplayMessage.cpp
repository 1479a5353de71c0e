#include "core/DisplayMessage.h"
#include "core/ParameterNotifier.h"
#include "plugin/MySharedData.h"

#include "ui/look/DisplayWindow.h"

#include <juce_events/juce_events.h>

namespace
{
void showOnMessageThread (const juce::String& text)
{
    // Inside a host, before any editor, a pop-up would connect to the display:
    // the log has it, and the first editor on screen shows it.
    if (! MySharedData::mayUseDesktop())
    {
        juce::Logger::writeToLog ("Message: " + text);

        if (auto shared = MySharedData::getExistingInstance())
            shared->addEditorNotice (text);

        return;
    }

    new DisplayWindow (text); // owns and deletes itself
}
} // namespace

void showDisplayMessage (const juce::String& text)
{
    if (ParameterNotifier::isMessageThread())
    {
        showOnMessageThread (text);
        return;
    }

    // Dropped when no message loop is left to show it (shutdown).
    juce::MessageManager::callAsync ([text] { showOnMessageThread (text); });
}
