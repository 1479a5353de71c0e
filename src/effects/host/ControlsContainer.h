// The first row of an effect host's list of controls: one button per section
// the host offers; a section opens inside the container and closes by its
// close button or the Delete key. Message thread only.
#pragma once

#include "effects/host/DynamicControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ControlsContainer : public DynamicControl,
                          public juce::Button::Listener,
                          public juce::ChangeListener
{
public:
    static constexpr int buttonWidth = 70;

    explicit ControlsContainer (EffectsHost* host);
    ~ControlsContainer() override;

    void openSection (juce::Component* component);
    void closeSection();
    juce::Component* getSection() const noexcept { return section.get(); }

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override;
    juce::String getTooltip() override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void resized() override;

    juce::OwnedArray<juce::TextButton> sectionButtons;
    juce::DrawableButton closeButton { "load", juce::DrawableButton::ImageOnButtonBackground };

private:
    std::unique_ptr<juce::Component> section;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
