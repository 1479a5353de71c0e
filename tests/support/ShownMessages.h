// The system's pop-up messages as a test sees them on the desktop.
#pragma once

#include "support/TestHelpers.h"
#include "ui/look/DisplayWindow.h"

namespace testing_support
{
// Keeps every text that goes onto the desktop from now on (the test main calls it
// before any test runs). A pop-up leaves after two seconds, which a busy machine
// can let pass before a test looks: tests read this log instead.
void logShownPopUps();

// How many texts have gone onto the desktop so far, and those from index on.
int shownPopUpCount();
juce::StringArray shownPopUpsFrom (int index);

// The texts of the pop-ups on the desktop now, read on the message thread.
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

// Whether a pop-up with text has gone onto the desktop, or does within timeoutMs,
// that no earlier call has already taken: a second call asks for a second pop-up.
bool popUpShows (const juce::String& text, int timeoutMs = 20000);
} // namespace testing_support
