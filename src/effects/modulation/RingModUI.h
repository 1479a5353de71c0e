// The ring modulator's editor, 620 x 400: the circle scope on the left with
// "Mix" beside it and "Freq" below, the carrier's wave graph and four carrier
// controls at the top right, and a column of three knobs for each of the
// flanger, the chorus and the filter under its on/off button. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CircleScope;
class RingModProcessor;
class TH_Slider;
class WaveGeneratorGraph;

class RingModUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 620, defaultHeight = 400;

    explicit RingModUI (RingModProcessor& processorToShow);
    ~RingModUI() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Shows the carrier's wave and each effect's switch, enabling its column.
    void refresh();

    CircleScope& getScope() noexcept { return *scope; }
    WaveGeneratorGraph& getWaveGraph() noexcept { return *waveGraph; }
    juce::TextButton& getButton (int column) noexcept { return *buttons[column]; }
    TH_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    RingModProcessor& processor;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    std::unique_ptr<CircleScope> scope;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<TH_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
