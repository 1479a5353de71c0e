// The editor a processor gives where no display could be had (a host that asks
// for one without a display of its own): instead of building views that need a
// window system, it says so in its one line of text and in the log. Message
// thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class NoDisplayEditor final : public juce::AudioProcessorEditor
{
public:
    explicit NoDisplayEditor (juce::AudioProcessor& processor);

    // What it says: names DISPLAY as the environment gives it.
    static juce::String describe();

    juce::String getText() const { return text.getText(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoDisplayEditor)
};
