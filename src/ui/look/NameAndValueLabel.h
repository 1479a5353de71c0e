// The text on a TH_Slider: its name, and for one second after each change of
// its parameter the formatted value. Also hosts the editor in which the user
// types a value. Made and owned by its slider. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TH_Slider;
class ParameterFollower;

class NameAndValueLabel : public juce::Label,
                          public juce::Timer
{
public:
    NameAndValueLabel (TH_Slider* owner, const juce::String& labelName, const juce::String& text);
    ~NameAndValueLabel() override;

    // The name text is what the label returns to after a value.
    void setName (const juce::String& newName) override;
    const juce::String& getNameText() const noexcept { return nameText; }

    // Shows the parameter's current value for a second.
    void showValue();

    // Follows the slider's current parameter.
    void bindToParameter();

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The value text of one value; the rules behind showValue.
    static juce::String formatValue (float value, const juce::String& valueTextPrefix, const juce::String& units,
                                     int beatType, float rangeStart, float rangeEnd);

    static constexpr int valueDisplayMs = 1000;

private:
    TH_Slider* slider;
    juce::String nameText;
    std::unique_ptr<ParameterFollower> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
