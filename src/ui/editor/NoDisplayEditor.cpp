/*
 * Builds a fixed-size panel whose single label carries the message from describe(), logged once at
 * construction.
 */
#include "ui/editor/NoDisplayEditor.h"

#include <cstdlib>

namespace
{
constexpr int noDisplayEditorWidth = 560;
constexpr int noDisplayEditorHeight = 60;
} // namespace

NoDisplayEditor::NoDisplayEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    const auto said = describe();
    juce::Logger::writeToLog (said);

    text.setText (said, juce::dontSendNotification);
    text.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (text);
    // Setting the size calls resized, which gives the label its bounds.
    setSize (noDisplayEditorWidth, noDisplayEditorHeight);
}

juce::String NoDisplayEditor::describe()
{
    // An unset variable comes back as null; it becomes an empty string, so unset and empty give
    // the same message.
    const auto* display = std::getenv ("DISPLAY");
    const juce::String name (display != nullptr ? display : "");

    return "The editor cannot be shown: no display could be opened"
           + (name.isEmpty() ? juce::String (" (DISPLAY is not set).") : " at " + name.quoted() + ".");
}

void NoDisplayEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void NoDisplayEditor::resized()
{
    text.setBounds (getLocalBounds());
}
