// The reverb's editor: four knobs in a square, the filter's editor stacked
// beside them, and "Mix". The "Freeze" button is made but kept hidden:
// "Freeze" is reached through MIDI and automation. Message thread.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <memory>

class AutoFilterUI;
class ReverbProcessor;
class TH_Slider;

class Reverb_Editor : public ColorShiftingComponent
{
public:
    static constexpr int editorWidth = 400, editorHeight = 200;

    explicit Reverb_Editor (ReverbProcessor& processorToShow);
    ~Reverb_Editor() override;

    void resized() override;
    void paint (juce::Graphics&) override {}

    // Slider i shows parameter i ("Freeze" has none).
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }
    AutoFilterUI& getFilterEditor() noexcept { return *filterEditor; }
    juce::TextButton& getFreezeButton() noexcept { return freezeButton; }

private:
    ReverbProcessor& processor;
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<AutoFilterUI> filterEditor;
    juce::TextButton freezeButton { "Freeze" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
