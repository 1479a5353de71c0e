// The glitch effect's "Input" strip: the level envelope of its two-bar history,
// the span of the current glitch and the read position. Repaints every 100 ms.
//
// Message thread. It never reads the history itself (the audio thread resizes
// it when the bar changes): each column comes from the effect's level
// overview, and the positions are the effect's atomics, so a frame may mix
// two blocks but never reads freed memory.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class GlitchProcessor;
class LevelOverview;
class MySharedData;

class StutterViewer : public ColorShiftingComponent,
                      private juce::Timer
{
public:
    static constexpr int repaintMs = 100;
    // Below this only the background is painted.
    static constexpr int smallestWidth = 50, smallestHeight = 10;

    explicit StutterViewer (GlitchProcessor* processorToShow);
    ~StutterViewer() override;

    void paint (juce::Graphics& g) override;

    // What one paint shows, read once from the effect and the shared clock.
    struct Frame
    {
        const LevelOverview* overview = nullptr;
        int grainStart = 0, grainEnd = 0;
        float playPosition = 0.0f;
        double samplesPerBar = 0.0;
        bool showReadLine = false; // a tempo and a sample rate are known
    };

    Frame readFrame() const;
    // Paints the frame at this view's size, in its palette colours.
    void paintFrame (juce::Graphics& g, const Frame& frame);

    // The drawn height (0..1 of the half view) of a column of this RMS: log2
    // from -54 dB (0) upwards, 0 for silence; NaN stays NaN.
    static float levelFor (float rms) noexcept;
    // The x of a history position in a view of width, by its place within the bar.
    static float barX (double position, double samplesPerBar, int width) noexcept;

private:
    void timerCallback() override { repaint(); }
    void paintEnvelope (juce::Graphics& g, const LevelOverview& overview);

    GlitchProcessor* processor = nullptr; // not owned
    std::shared_ptr<MySharedData> sharedData;
    juce::Path outline;
    std::vector<float> columnLevels; // this paint's levels, for the mirrored half

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};
