// The four-band equaliser's editor, "Three Band EQ": the spectrum of the
// equalised output over the response curve in the upper 60 %, and the four
// band knobs "Low", "Mid", "Mid Hi" and "Hi" in equal quarters below. The
// curve is drawn only when the editor repaints for another reason (resizing,
// the mouse entering or leaving it or a child); the knobs and the spectrum
// refresh themselves. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/TH_Slider.h"

#include <memory>

class MultiBandEQProcessor;
class FFTGraphView;

class MultiBandEQ_UI : public ColorShiftingComponent
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor* processor);
    ~MultiBandEQ_UI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The response curve in the editor's coordinates, as the last paint drew it.
    juce::Path getCurvePath() const;

    TH_Slider hiSlider, midSlider, midHiSlider, lowSlider;
    std::unique_ptr<FFTGraphView> spectrumView;

private:
    MultiBandEQProcessor* processor = nullptr; // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
