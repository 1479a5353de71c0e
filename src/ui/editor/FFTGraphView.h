// The live spectrum of an FFTProcessor: the analyser's mel spectrum as a
// rainbow curve drawn into an image whose older content fades, greys out while
// no audio arrives and drifts up and to the right. It is the analyser's whole
// editor, and the equaliser and filter editors embed it behind their controls;
// it takes no clicks, so they reach the controls of the editor around it.
//
// Message thread. The analyser's time stamp and signal flag are atomics; its
// getMelSpectrum reads the analyser's input FIFO (filled on the audio thread)
// and runs its transform here.
#pragma once

#include "engine/FFTProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class FFTGraphView : public juce::Component,
                     public juce::Timer
{
public:
    explicit FFTGraphView (FFTProcessor& processor);
    ~FFTGraphView() override;

    // Per-paint multiplier of the trail's alpha; 0 shows only the current curve.
    void setTrailFade (float fade) { trailFade = fade; }
    float getTrailFade() const noexcept { return trailFade; }

    void resized() override;
    void lookAndFeelChanged() override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    const juce::Path& getCurve() const noexcept { return curve; }
    const juce::Image& getTrail() const noexcept { return trail; }
    bool isActive() const noexcept { return active; }
    float getLevel() const noexcept { return level; }

    // The number of spectrum points for a view of that width.
    static int pointsForWidth (int width) noexcept { return width > 640 ? 512 : (width > 300 ? 256 : 128); }

    static constexpr int timerMs = 50;

private:
    void buildGradient();
    void buildCurve();

    juce::Image trail { juce::Image::ARGB, 500, 300, true };
    juce::Path curve;
    FFTProcessor& processor;
    bool active = false;
    float level = 0.0f;
    float levelMaximum = 100.0f;
    juce::ColourGradient gradient;
    float trailFade = 0.85f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
