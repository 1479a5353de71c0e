// The overdrive's editor, 700 x 220: "Pre Gain" along the left edge, the
// "Distortion" section (the scope over the fatten and harmonic knobs), the
// "Equalizer" section (the equaliser's own editor) and the "Compressor"
// section (its transfer curve with "Threshold" and "Ratio"), then "Gain" and
// "Mix". Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

#include <memory>

class DynamicsCurveGraph;
class OverdriveProcessor;

// The overdrive's output as a glowing trace whose trails fade and drift: it
// draws into its own image and only blits it, on a 50 ms timer.
class AmpOscScope : public ColorShiftingComponent,
                    private juce::Timer
{
public:
    static constexpr int ringSize = 300;

    explicit AmpOscScope (OverdriveProcessor* processorToShow);
    ~AmpOscScope() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::Image& getTrailImage() const noexcept { return trailImage; }
    const juce::Array<float>& getRing() const noexcept { return ring; }
    int getWriteIndex() const noexcept { return writeIndex; }
    float getFade() const noexcept { return fade; }
    // What the last paint drew with (-1 before a trace was drawn).
    float getLastPeak() const noexcept { return lastPeak; }
    float getLastFadeFactor() const noexcept { return lastFadeFactor; }

    // One drift step, as the timer takes it.
    void drift();

private:
    void timerCallback() override;

    OverdriveProcessor* processor = nullptr; // not owned
    juce::Image trailImage;
    std::unique_ptr<juce::Graphics> trailGraphics;
    juce::Array<float> ring;
    int writeIndex = 0;
    float dx = 0.0f, dy = 0.0f, fade = 0.8f, speed = 0.0f;
    float lastPeak = -1.0f, lastFadeFactor = -1.0f;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpOscScope)
};

class OverdriveUI : public ColorShiftingComponent
{
public:
    explicit OverdriveUI (OverdriveProcessor* processorToShow);
    ~OverdriveUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One per parameter of the processor's list, in list order.
    juce::OwnedArray<TH_Slider> sliders;
    AmpOscScope scope;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    std::unique_ptr<juce::Component> equaliserEditor;

    // The title strip of a section: its width, 10 px high, ending at its top.
    static juce::Rectangle<int> titleStripFor (juce::Rectangle<int> section);

private:
    OverdriveProcessor* processor = nullptr; // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
