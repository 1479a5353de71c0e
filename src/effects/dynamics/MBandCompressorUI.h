// The multi-band compressor's editor: "Mid Mix", "Hi Mix" and "Lo Ratio" at the
// left and the band display, which shows each band's threshold and output
// level in its row (high on top) and sets a band's threshold by drag.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <memory>

class MBandCompressorProcessor;
class TH_Slider;

class BandedAudioLevelIndicators : public ColorShiftingComponent,
                                   private juce::Timer
{
public:
    static constexpr int repaintMs = 50;

    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processorToShow);
    ~BandedAudioLevelIndicators() override;

    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    // The colour the level bars are drawn in for these low, middle and high levels.
    static juce::Colour barColour (int band, const std::array<float, 3>& levels) noexcept;
    // Where a bar of linear level L ends in a display w wide.
    static float barEnd (float level, int w) noexcept;

private:
    void timerCallback() override { repaint(); }

    MBandCompressorProcessor* const processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandedAudioLevelIndicators)
};

class MBandCompressorUI : public ColorShiftingComponent
{
public:
    static constexpr int editorWidth = 400, editorHeight = 200;

    explicit MBandCompressorUI (MBandCompressorProcessor* processorToShow);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<BandedAudioLevelIndicators> bandDisplay;
    std::unique_ptr<TH_Slider> midMixSlider, hiMixSlider, loRatioSlider;

private:
    MBandCompressorProcessor* const processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
