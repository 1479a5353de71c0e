// The dimming overlay that shows one floating panel: a temporary window over the
// primary display's user area that owns the panel, centres it and deletes itself
// (with the panel, unless the panel left it or was deleted elsewhere) when the
// panel closes, hides, moves out, the user clicks the dimmed area or presses
// Escape.
// Callers create it with new and keep no pointer. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Screen : public juce::Component,
               public juce::ComponentListener,
               private juce::DeletedAtShutdown
{
public:
    // Takes ownership of content and shows the overlay at once. A null content
    // builds an overlay that is never shown.
    explicit Screen (juce::Component* content);
    ~Screen() override;

    juce::Component* getContent() const noexcept { return content; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void childrenChanged() override;

    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

    // The overlays that exist now, oldest first.
    static juce::Array<Screen*> getOpenScreens();

    // Deletes every overlay with its panel: an instance that goes away takes the
    // panels showing its views with it.
    static void deleteAllScreens();

    static constexpr int defaultContentWidth = 300;
    static constexpr int defaultContentHeight = 450;
    static constexpr juce::uint32 overlayColour = 0xb2000000;

private:
    // Lets go of the content without deleting it, then deletes the overlay.
    void forgetContentAndDelete();
    void centreContent();

    juce::Component* content = nullptr; // owned while set
    bool pressedOnDimmedArea = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
