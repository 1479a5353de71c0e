#include "effects/host/PluginWindow.h"

#include "plugin/Globals.h"

PluginWindow::PluginWindow (juce::AudioProcessor& processorShown) : owner (processorShown)
{
    openPluginWindows.add (this);
}

PluginWindow::~PluginWindow()
{
    openPluginWindows.removeFirstMatchingValue (this);
}

void PluginWindow::closeWindowsFor (juce::AudioProcessor* processor)
{
    for (int i = openPluginWindows.size(); --i >= 0;)
        if (auto* w = openPluginWindows[i]; w != nullptr && &w->owner == processor)
            delete w;
}

void PluginWindow::closeAllWindows()
{
    for (int i = openPluginWindows.size(); --i >= 0;)
        delete openPluginWindows[i];
}
