// Hands web pages and files to the desktop: the default browser and the file manager.
// Every view that leads the user out of the plug-in goes through here, so that tests
// can put recording handlers in place of the desktop. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Opens an http or https address in the default browser; any other address is ignored.
void openWebPage (const juce::URL& address);

// Shows the file in the system's file manager.
void revealFile (const juce::File& file);

struct DesktopHandlers
{
    std::function<void (const juce::URL&)> openWebPage;   // gets only http and https addresses
    std::function<void (const juce::File&)> revealFile;
};

// Replaces the handlers (an empty one restores the desktop's) and returns the previous ones.
DesktopHandlers setDesktopHandlers (DesktopHandlers handlers);
