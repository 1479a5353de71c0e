// The window that shows a hosted processor's editor, one per processor. Open
// windows are listed, in order of opening, in the module-wide
// openPluginWindows; whoever removes a hosted processor closes its windows
// first, outside the effect's locks. Message thread only (or a thread that
// holds the message manager lock).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginWindow : public juce::DocumentWindow
{
public:
    // Takes ownership of editor. Only getWindowFor makes windows.
    PluginWindow (juce::Component* editor, juce::AudioProcessor* processorShown);
    ~PluginWindow() override;

    // The processor's open window brought to the front, else a new one with
    // its editor (the generic editor when it has none). Never null.
    static PluginWindow* getWindowFor (juce::AudioProcessor* processor);

    // Deletes every open window of processor, the last opened first.
    static void closeWindowsFor (juce::AudioProcessor* processor);

    // Deletes every open window, the last opened first.
    static void closeAllWindows();

    juce::AudioProcessor* getProcessor() const noexcept { return processor; }

    void closeButtonPressed() override;

    static constexpr int titleBarHeight = 15;

private:
    juce::AudioProcessor* const processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
