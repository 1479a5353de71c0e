// The upper graph of the LEARN page: the last bar as the analysis sees it, one
// column per frame of the processor's ring. The "Audio" view draws the bar's
// level envelope coloured by the pads' hits; the other views an incremental
// spectrogram of one frame feature; a second chooser overlays one frame
// statistic across the bar.
//
// Message thread. Ring frames are read through RingFrames, one frame per hold;
// this graph alone writes the processor's display frame index.
#pragma once

#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "ui/editor/RingFrames.h"
#include "ui/look/ColorShiftingComponent.h"

#include <functional>

class FFT_BinsGraph : public ColorShiftingComponent,
                      public juce::Timer
{
public:
    enum ViewId
    {
        audioView = 2,
        fftMagView = 4,
        fftPhaseView,
        fftChangeView,
        melView,
        melChangeView,
        mfccView,
        mfccChangeView
    };

    enum StatisticId
    {
        noStatistic = 1,
        magStatistic,
        maxStatistic,
        varStatistic,
        stdDevStatistic,
        centroidStatistic,
        spreadStatistic,
        meanStandardScoreStatistic,
        powerCentroidStatistic,
        powerSpreadStatistic
    };

    explicit FFT_BinsGraph (KettlerunProc* processor);
    ~FFT_BinsGraph() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The frame the user picked (the main editor has both from the click);
    // nullptr clears it. The frame is never followed: a ring that no longer
    // holds it at that index shows no selection.
    void setSelectedFrame (const AnalysisFrame* frame, int index);
    RingFrameId getSelectedFrame() const noexcept { return selectedFrame; }

    // Milliseconds for the "Listening" dots; the wall clock unless a test sets another.
    void setClock (std::function<juce::int64()> clockToUse) { clock = std::move (clockToUse); }

    juce::ComboBox& getViewChooser() noexcept { return viewChooser; }
    juce::ComboBox& getStatisticChooser() noexcept { return statisticChooser; }
    const juce::Image& getSpectrogram() const noexcept { return spectrogram; }

    static constexpr int timerMs = 50;

private:
    void updateImage();
    void drawAudioView (juce::Graphics& g);
    void drawStatisticGraph (juce::Graphics& g);
    bool isPlaying() const;

    KettlerunProc* processor;
    juce::Image spectrogram { juce::Image::ARGB, 500, 200, true };
    bool imageCleared = false;
    juce::ComboBox viewChooser, statisticChooser;
    std::shared_ptr<MySharedData> sharedData;
    RingFrameId selectedFrame;
    std::function<juce::int64()> clock;

    // Reused from paint to paint.
    std::vector<float> column, levels, statistic;
    juce::Path envelope, statisticPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_BinsGraph)
};
