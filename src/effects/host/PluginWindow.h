// The window that shows a hosted processor's editor. Windows register in the
// module-wide openPluginWindows list; whoever removes a hosted processor closes
// its windows first. Until the rack views open any, the list stays empty.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginWindow
{
public:
    explicit PluginWindow (juce::AudioProcessor& processorShown);
    virtual ~PluginWindow();

    juce::AudioProcessor& getProcessor() const noexcept { return owner; }

    // Deletes every open window of processor, the last opened first. Message thread.
    static void closeWindowsFor (juce::AudioProcessor* processor);

    // Deletes every open window, the last opened first. Message thread.
    static void closeAllWindows();

private:
    juce::AudioProcessor& owner;

    JUCE_DECLARE_NON_COPYABLE (PluginWindow)
};
