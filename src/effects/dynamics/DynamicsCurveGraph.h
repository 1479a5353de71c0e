// The static curve of one compressor, output against input from -60 to 0 dB,
// with the side the mode acts on tinted, a fading trail of the operating point
// and a bar for the first detector channel's envelope. A drag sets "Threshold"
// (up) and "Ratio" (across) together. Its timer also rebuilds the compressor's
// curve, so the curve changes only while a graph is shown. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/ViewPainters.h"

#include <memory>

class CompressorProcessor;

class DynamicsCurveGraph : public ColorShiftingComponent,
                           public juce::Timer
{
public:
    explicit DynamicsCurveGraph (CompressorProcessor* processorToShow);
    ~DynamicsCurveGraph() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int timerPeriodMs = 40;
    static constexpr float trailFade = 0.85f; // alpha kept per paint

    const juce::Image& getTrailImage() const noexcept { return trailImage; }

private:
    LightedPanelImage lightedPanel; // the light's radial fill, drawn again only when it changes
    void setFromMouse (juce::Point<float> position);

    CompressorProcessor* processor;
    juce::Image trailImage;
    std::unique_ptr<juce::Graphics> trailGraphics;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsCurveGraph)
};
