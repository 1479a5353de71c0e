// A stereo scope for effect editors: the left channel of a processor's recent
// output plotted across, the right downwards, as a glowing trail that fades,
// turns and zooms a little on every tick. It doubles as an x-y pad on two
// parameters of its owner. The trail lives in an image that each tick fades,
// draws the new points into and copies onto itself through the drift; paint
// only shows the image.
//
// Threads: message thread. The owner's audio thread writes the two FIFOs,
// which this reads from its 50 ms timer.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MidiParam;
class MySharedData;
class SampleFifo;

class Goniometer : public ColorShiftingComponent,
                   public juce::Timer
{
public:
    static constexpr int timerPeriodMs = 50;
    // Fewer samples waiting than this leave the picture as it is for this tick.
    static constexpr int minimumNewSamples = 20;
    static constexpr int initialImageSize = 400;

    // The FIFOs belong to the owner and must outlive the scope.
    Goniometer (SampleFifo* left, SampleFifo* right);
    ~Goniometer() override;

    // The pad's parameters: x across (0 at the left), y up (0 at the bottom).
    void setPadParams (MidiParam* x, MidiParam* y);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    const juce::Image& getTrailImage() const noexcept { return trailImage; }
    float getAverageLevel() const noexcept { return averageLevel; }

    // The drift of the trail, random walks that move only on the first beat of
    // a bar, each kept within its range.
    float zoom = 1.05f;     // 0.95 .. 1.5
    float rotation = 0.0f;  // -0.05 .. 0.05, in quarter turns
    float fade = 0.75f;     // 0.5 .. 0.99, the alpha kept per tick

private:
    void walkDrift();
    void drawNewPoints (int count);

    std::shared_ptr<MySharedData> sharedData;
    SampleFifo* leftFifo = nullptr;
    SampleFifo* rightFifo = nullptr;
    juce::Array<float> leftSamples, rightSamples;
    float averageLevel = 0.0f;
    juce::Image trailImage;
    std::unique_ptr<juce::Graphics> trailGraphics;
    juce::Image driftCopy; // the trail as it was before this tick's self-copy
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
