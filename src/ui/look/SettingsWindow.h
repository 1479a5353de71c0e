// The floating panel of the secondary views: a title bar, "X" and "Desktop"
// around one owned content component. It starts on a Screen (the overlay owns
// it) and can be moved out onto the desktop, where it is listed in
// desktopSettingsWindows until it is deleted. Hiding the content closes it.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       private juce::Button::Listener
{
public:
    // Takes ownership of content and sizes itself around it.
    SettingsWindow (const juce::String& title, juce::Component* content);
    ~SettingsWindow() override;

    // Takes the panel out of its overlay onto the desktop where it is, and
    // deletes the overlay if the removal left it alive. Nothing when already
    // on the desktop or without a parent.
    void putOnDesktop();

    // Deletes every panel on the desktop and every overlay with its panel: their
    // contents point into the instance that is going away.
    static void removeAllFromDesktop();

    // The panel look: a rounded fill in colour with a two-way gradient rim.
    static void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void childBoundsChanged (juce::Component* child) override;
    void componentVisibilityChanged (juce::Component& component) override;

    static constexpr int titleBarHeight = 30;
    static constexpr int margin = 10;
    static constexpr int buttonSize = 20;

    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageOnButtonBackground };

private:
    void buttonClicked (juce::Button* button) override;
    void fitToContent();

    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
