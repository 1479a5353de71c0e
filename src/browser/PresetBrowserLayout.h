// The preset browser of a processor: the store's search page, a details pane
// and "Load", which loads the focused entry into the processor. The pane and
// the button are built and kept up to date but not shown yet.
// Message thread only.
#pragma once

#include "browser/PropertiesBox.h"
#include "browser/SearchLayout.h"
#include "ui/look/ColorShiftingComponent.h"

#include <functional>

class InternalPlugin;
class SamplePlayer;

class PresetBrowserLayout : public ColorShiftingComponent,
                            public juce::Button::Listener,
                            public juce::Timer
{
public:
    // Builds the 450 x 700 content and starts following the page's focused entry.
    explicit PresetBrowserLayout (InternalPlugin* processor);
    // The page waits for its running local pass before it goes.
    ~PresetBrowserLayout() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    // Hands a newly focused entry of the page's table to the details pane.
    void timerCallback() override;

    const juce::ValueTree& getPreset() const noexcept { return preset; }

    // Opens the browser of a pad's player on a new overlay, as its load menu's
    // "Browse Online" asks. Installed once, where the processors are made.
    static void openForSamplePlayer (SamplePlayer& player);
    static void installBrowseOnline();

    static constexpr int defaultWidth = 450;
    static constexpr int defaultHeight = 700;
    static constexpr int focusPeriodMs = 100;

private:
    InternalPlugin* processor = nullptr; // not owned; outlives the window
    juce::ValueTree preset { "preset" };

public:
    juce::TextButton loadButton;
    SearchLayout searchPage;
    PropertiesBox propertiesBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
