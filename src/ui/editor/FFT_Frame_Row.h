// The "Info" view of the LEARN page: one analysis frame in detail. A chooser
// picks one feature row; the view plots it, marks its centroid, power centroid
// and maximum, prints the row's statistics, shows the first cepstrum row as a
// colour strip and a grid, and names the pads hit at the frame's position.
//
// Message thread. The frame is the view's own copy, written by its owner
// (through RingFrames::copy, or from a pad's frame under its lock).
#pragma once

#include "engine/BeatCorrelator.h"
#include "ui/look/ColorShiftingComponent.h"

class FFT_Frame_Row : public ColorShiftingComponent,
                      public juce::Timer
{
public:
    enum RowId
    {
        inputRow = 2,
        fftMagRow = 4,
        fftChangeRow = 6,
        melRow = 7,
        melChangeRow = 8,
        mfccRow = 9,
        mfccChangeRow = 10
    };

    explicit FFT_Frame_Row (BeatCorrelator* correlator);
    ~FFT_Frame_Row() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

    AnalysisFrame& getFrame() noexcept { return frame; }
    juce::ComboBox& getChooser() noexcept { return chooser; }

    // The statistics line of a row's block; null (the "Input" row) reads as zeros and -100.
    static juce::String statisticsLine (const FrameStats* stats);
    // "m: " and the index of each pad hit, in order.
    static juce::String hitLine (const juce::Array<int>& pads);

private:
    // The values the chosen row plots into values; its statistics block (or null).
    const FrameStats* chosenRow (int id, std::vector<float>& values) const;

    BeatCorrelator* correlator;
    AnalysisFrame frame { 1024 };
    juce::ComboBox chooser { "graph" };
    std::vector<float> values; // reused from paint to paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_Frame_Row)
};
