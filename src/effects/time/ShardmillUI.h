// The glitch effect's editor, 720 x 300, and the painters it shares with other
// editors. The "Input" strip and the step chances over the knob row, the input
// and output meters at the sides, the filter's LFO graph, chart and the
// envelope panel on the right. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ADSR_ControlUI;
class AudioLevelIndicator;
class BrickWallChart;
class ChanceSequenceUI;
class GlitchProcessor;
class StutterViewer;
class TH_IconComboBox;
class TH_Slider;
class WaveGeneratorGraph;

// A caption over a group of knobs: r filled with rounded corners (radius 4) in
// the accent shade, text centred in the accent contrast colour, italic, 10 high.
// The colours are c's (or its parents', then its look-and-feel's).
void drawLabelBox (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> r, const juce::String& text);

class ShardmillUI : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::SettableTooltipClient
{
public:
    static constexpr int editorWidth = 720, editorHeight = 300;
    static constexpr int labelBoxHeight = 10;

    // Slider i edits parameter i; these are the ones placed by name.
    enum SliderIndex
    {
        drySlider = 1,
        wetSlider = 2,
        lengthSlider = 3,
        repeatsSlider = 4,
        decaySlider = 5,
        panSlider = 6,
        reverseSlider = 7,
        pitchChanceSlider = 8,
        pitchShiftSlider = 9,
        pitchRampSlider = 10,
        filterFreqSlider = 13,
        filterResSlider = 14,
        filterLfoFreqSlider = 15,
        filterLfoAmpSlider = 16,
        filterWarpSlider = 17
    };

    // Renames the effect's "Dry" to "Thru" for as long as the effect lives.
    explicit ShardmillUI (GlitchProcessor* processorToShow);
    ~ShardmillUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The hidden "Type" chooser: item k sets filter type k + 1, or k + 2 above 2.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The caption boxes over the "Grain" and "Pitch Shift" knob groups.
    juce::Rectangle<int> getGrainLabelBounds() const;
    juce::Rectangle<int> getPitchLabelBounds() const;

    GlitchProcessor* const processor; // not owned
    juce::OwnedArray<TH_Slider> sliders;
    std::unique_ptr<StutterViewer> viewer;
    std::unique_ptr<ChanceSequenceUI> chanceView;
    std::unique_ptr<AudioLevelIndicator> inputMeter, outputMeter;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    std::unique_ptr<ADSR_ControlUI> envelopePanel;
    std::unique_ptr<TH_IconComboBox> typeChooser;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShardmillUI)
};
