// The scrolling level display of a compressor: its first detector channel's
// level, the level after the gain, and the gain, in dB, one pixel column per
// history point. The picture lives in an image that scrolls left; only the
// strip of new columns is drawn per update. A drag sets "Threshold"; the zoom
// button changes how many points per second the compressor writes.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <memory>

class CompressorProcessor;

class HistoryGraph : public ColorShiftingComponent,
                     public juce::Timer
{
public:
    // Drag right or up for more points per second (a faster scroll).
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor* processorToZoom);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        static constexpr float minRate = 100.0f, maxRate = 2000.0f;

    private:
        CompressorProcessor* processor;
        float startRate = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomButton)
    };

    explicit HistoryGraph (CompressorProcessor* processorToShow);
    ~HistoryGraph() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int timerPeriodMs = 40;
    static constexpr int minimumNewPoints = 10; // fewer wait for the next update

    const juce::Image& getHistoryImage() const noexcept { return historyImage; }
    int getRingSize() const noexcept { return ringSize; }
    int getWriteIndex() const noexcept { return writeIndex; }
    // The number of columns the last update scrolled by.
    int getLastScroll() const noexcept { return lastScroll; }

    ZoomButton zoomButton;

private:
    void drawNewStrip();

    CompressorProcessor* processor;
    juce::Image historyImage;
    std::unique_ptr<juce::Graphics> imageGraphics;
    juce::Array<float> levelRing, reducedLevelRing, gainRing;
    int ringSize = 500;
    int writeIndex = 0;
    int lastScroll = 0;
    float lastLevel = 100.0f, lastReducedLevel = 100.0f, lastGain = 100.0f; // plotted: the negated dB

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
