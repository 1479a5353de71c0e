// Level meters. AudioLevelIndicator: a stereo bar meter over a node's meters
// (or two level values of an effect), with the node's "Volume" fader on top.
// MidiLevelIndicator: a column of dots lit by a processor's MIDI activity.
//
// Message thread. The levels are written by the audio thread and read here as
// plain floats, without a lock: a value may be a block old. Neither meter
// takes a lock or shifts its colours when it paints.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <array>
#include <memory>

class AudioNode;
class InternalPlugin;
class MidiParam;
class MySharedData;
class TH_Slider;

class AudioLevelIndicator : public ColorShiftingComponent,
                            private juce::Timer
{
public:
        // Shows the two values; named "Volume", no node and no slider.
    AudioLevelIndicator (const float* left, const float* right);
    // The node's output meters (input meters when output is false); a null node
    // shows nothing.
    AudioLevelIndicator (AudioNode* node, const juce::String& name, bool output);
    ~AudioLevelIndicator() override;

    void setAudioNode (AudioNode* node, bool output);
    // Puts a fader for param over the bars, replacing any; with useParamRange the
    // bars show the parameter's full range in dB.
    void attachSlider (MidiParam* param, bool useParamRange);
    void setSliderShown (bool shouldShow);
    TH_Slider* getSlider() const noexcept { return slider.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The proportion 0..1 of the shown range that a level takes.
    float proportionOf (float level) const;

    float floorDb = -80.0f;
    float topDb = 0.0f;
    std::array<float, 2> shownLevels {};
    juce::ColourGradient gradient;

    static constexpr int timerMs = 40;

protected:
    void layOut();
    // Whether a slider should be visible at the current size.
    bool sliderFits() const;

    std::array<const float*, 2> levels {};
    std::array<const float*, 2> peaks {};
    AudioNode* node = nullptr;
    std::unique_ptr<TH_Slider> slider;
    bool sliderShown = true;

private:
    void timerCallback() override { repaint(); }

    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};

class MidiLevelIndicator : public ColorShiftingComponent,
                           private juce::Timer
{
public:
    explicit MidiLevelIndicator (InternalPlugin* processorToShow);
    ~MidiLevelIndicator() override;

    void paint (juce::Graphics& g) override;

    // The activity shown now: the processor's output or input level.
    float getActivity() const;
    // Dots at the current size (4..12); none narrower than a pixel.
    int getNumDots() const;

    bool useOutput = true;
    // Repaints the timer asked for; windows repaint for their own reasons too.
    int timerRepaints = 0;

    static constexpr int timerMs = 66;
    static constexpr float quietLevel = 0.05f; // below it the picture stays as it is

    // Repaints while the activity is at least quietLevel. Public so a tick can
    // be given without waiting for one.
    void timerCallback() override;

private:

    InternalPlugin* const processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLevelIndicator)
};
