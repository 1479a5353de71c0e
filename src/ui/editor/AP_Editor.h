// The editor frame of every processor. For now it only shows the processor's
// own view; the header bar and the rest of the frame come with the editor views.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class AP_Editor : public juce::AudioProcessorEditor
{
public:
    // Takes ownership of view (which may be null). Message thread.
    AP_Editor (juce::Component* view, juce::AudioProcessor& processor);
    ~AP_Editor() override;

    void resized() override;

private:
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
