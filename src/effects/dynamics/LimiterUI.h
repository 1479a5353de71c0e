// The limiter's editor: the twelve stage knobs in three coloured sections over
// the right third of the graph of the stages' detector histories, shown as
// three rows of traces or as a scrolling picture. Message thread only.
#pragma once

#include "engine/SampleFifo.h"
#include "ui/look/ColorShiftingComponent.h"

#include <array>
#include <memory>

class LimiterProcessor;
class MySharedData;
class TH_Slider;

// The compressor, expander and gate stages' colours, and transparent black.
juce::Colour limiterStageColour (int index) noexcept;

class LimiterGraph : public ColorShiftingComponent,
                     public juce::Timer
{
public:
    static constexpr int numTraces = 6;
    static constexpr int timerMs = 40;

    explicit LimiterGraph (LimiterProcessor* limiterToShow);
    ~LimiterGraph() override;

    // Repaints while the shared play head plays; nothing otherwise.
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Rows view: the traces in stage order (compressor, expander, gate), each
    // level then reduced level, into their paths.
    void updateTracePaths();
    // Scrolling view: the traces in the order compressor, gate, expander.
    void readTraces();

    // Where a threshold's mark lies: in its row (rows view) or across the graph.
    static int rowsMarkY (float normalisedThreshold, int stage, int height) noexcept;
    static int scrollingMarkY (float normalisedThreshold, int height) noexcept;

    juce::DrawableButton timeGraphButton { "timeGraph", juce::DrawableButton::ImageOnButtonBackground };

    std::array<juce::Array<float>, numTraces> traceRings;
    int ringLength = 300;
    std::array<int, numTraces> ringWriteIndices {};
    std::array<juce::Path, numTraces> tracePaths;
    std::array<juce::Path, numTraces> traceShapes; // the rows view's traces without the bounds' sub-paths
    std::array<juce::Point<float>, numTraces> lastPoints {};
    juce::Image previousFrame, currentFrame;
    int timerRepaints = 0; // how often the timer asked for a paint

private:
    void readTrace (int ring, SampleFifo& fifo);
    float newestValue (int ring, int k) const noexcept;
    void paintRows (juce::Graphics&);
    void paintScrolling (juce::Graphics&);
    void paintVignette (juce::Graphics&);
    static void copyFrame (const juce::Image& from, juce::Image& to);
    float stageThreshold (int stage) const;

    LimiterProcessor* const limiter;
    std::shared_ptr<MySharedData> sharedData;
    juce::Image vignette; // drawn for the current size

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterGraph)
};

class LimiterUI : public ColorShiftingComponent,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int editorWidth = 650, editorHeight = 350;

    class LimiterControls : public ColorShiftingComponent
    {
    public:
        explicit LimiterControls (LimiterProcessor* limiterToShow);
        ~LimiterControls() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::OwnedArray<TH_Slider> sliders;

    private:
        juce::OwnedArray<juce::Component> stageLayers; // declared after the sliders: they go first
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControls)
    };

    explicit LimiterUI (LimiterProcessor* limiterToShow);
    ~LimiterUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    LimiterProcessor* const limiter;
    LimiterGraph graph;
    LimiterControls controls;

private:
    juce::Point<int> controlsPlace;
    juce::NamedValueSet controlsColours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterUI)
};
