// The system's pop-up messages as a test sees them on the desktop.
#pragma once

#include "support/TestHelpers.h"
#include "ui/look/DisplayWindow.h"

namespace testing_support
{
// The texts of the pop-ups on the desktop, read on the message thread.
inline juce::StringArray shownMessages()
{
    juce::StringArray texts;
    runOnMessageThread ([&texts]
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
                texts.add (window->getText());
    });
    return texts;
}

// Whether a pop-up with text appears within timeoutMs.
inline bool popUpShows (const juce::String& text, int timeoutMs = 3000)
{
    return waitFor ([&text] { return shownMessages().contains (text); }, timeoutMs);
}
} // namespace testing_support
