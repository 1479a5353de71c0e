// The ring modulator's scope: a 600 x 600 image on which each repaint draws
// what arrived in the scope FIFO as a polar trace that slowly turns, zooms
// and fades, in colours that drift at random. A press or a drag sets the
// carrier's rate (across) and the mix (upwards). Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class MidiParam;
class MySharedData;
class RingModProcessor;

class CircleScope : public ColorShiftingComponent,
                    private juce::Timer
{
public:
    static constexpr int imageSize = 600;

    explicit CircleScope (RingModProcessor& processorToShow);
    ~CircleScope() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::Image image { juce::Image::ARGB, imageSize, imageSize, true };
    MidiParam* freqParam = nullptr;
    MidiParam* mixParam = nullptr;
    float angle = 0.0f;
    float angleStep = 0.2f;
    int lastTracePoints = 0; // points of the last paint's trace

private:
    void timerCallback() override { repaint(); }
    void setFromMouse (juce::Point<float> p);

    std::shared_ptr<MySharedData> sharedData;
    RingModProcessor& processor;
    juce::Point<float> lastPoint;
    juce::Colour colour { 0xff00008b };
    std::array<float, 512> samples {};
    juce::AffineTransform trailTransform;
    float hueDrift = 0.0f, saturation = 0.3f, rotation = 0.03f, fade = 0.75f, zoom = 0.03f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
