// The onset graph of the LEARN page: the mel-change row of the analysis frames
// drawn as rising smoke (or lines) into a fading, drifting image, with the
// selected pad's scan range as a draggable band below it and a menu that
// teaches any pad from the frame on show. In its threshold mode it plots the
// two onset statistics over the ring against the magnitude and variance
// thresholds, which the user drags.
//
// Message thread. Ring frames are read through RingFrames (one frame per hold),
// a pad's frames as copies under its padLock; pads are taught through the
// correlator's learnPad.
#pragma once

#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "ui/editor/RingFrames.h"
#include "ui/look/ColorShiftingComponent.h"

#include <functional>

class SmokeGraph : public ColorShiftingComponent,
                   public juce::Timer
{
public:
    // The scan-range band; its bounds are the band.
    class CentroidAdjust : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& e) override;
    };

    enum DisplayMode
    {
        smokeMode = 0,
        lineMode = 1,
        thresholdMode = 2
    };

    explicit SmokeGraph (KettlerunProc* processor);
    ~SmokeGraph() override;

    void resized() override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    // The ring frame the user picked; nullptr clears it. Never followed: a ring
    // that no longer holds it at that index shows none.
    void setShownFrame (const AnalysisFrame* frame, int index);
    RingFrameId getShownFrame() const noexcept { return shownFrame; }

    void setDisplayMode (int mode) { displayMode = juce::jlimit (0, 2, mode); }
    int getDisplayMode() const noexcept { return displayMode; }
    bool isSmokeStyle() const noexcept { return smokeStyle; }

    // Menu result k of "Send To FingerPrint": teaches pad k - 1 (nothing for k <= 0).
    void sendToPad (int k);

    // Milliseconds for the " scan " dots; the millisecond counter unless a test sets another.
    void setClock (std::function<juce::int64()> clockToUse) { clock = std::move (clockToUse); }

    CentroidAdjust& getBand() noexcept { return band; }
    juce::DrawableButton& getStyleButton() noexcept { return styleButton; }
    juce::DrawableButton& getSendButton() noexcept { return sendButton; }
    juce::DrawableButton& getRefreshButton() noexcept { return refreshButton; }
    juce::DrawableButton& getTestButton() noexcept { return testButton; }
    const juce::Image& getSmokeImage() const noexcept { return smokeImage; }

    static constexpr int timerMs = 33;

private:
    void layOutBand (PadFingerprint* pad, int W, int H);
    void drawSpectrum (PadFingerprint* pad, bool playing);
    void drawThresholds (PadFingerprint* pad);
    // Step J: one frame's mel-change row (in plotRow) into the image.
    void plotRow (juce::Graphics& g, juce::Colour base);
    juce::Colour plotColour (PadFingerprint* pad) const;
    void showSendMenu();
    bool isPlaying() const;
    MidiParam* getParam (int index) const;

    KettlerunProc* processor;
    juce::Image smokeImage { juce::Image::ARGB, 500, 100, true };
    juce::Image scratchImage; // the drift's source, same size as the smoke image
    int lastPlottedFrame = 0;
    juce::DrawableButton sendButton { "Chart", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };
    juce::DrawableButton testButton { "Test", juce::DrawableButton::ImageFitted };
    float centreAnchor = -1.0f, widthAnchor = -1.0f, magnitudeAnchor = -1.0f, varianceAnchor = -1.0f;
    juce::ColourGradient plume;
    CentroidAdjust band;
    juce::DrawableButton styleButton { "Chart", juce::DrawableButton::ImageFitted };
    RingFrameId shownFrame;
    std::shared_ptr<MySharedData> sharedData;
    bool smokeStyle = false;
    int displayMode = lineMode;
    std::function<juce::int64()> clock;

    // Reused from tick to tick.
    std::vector<float> row, magnitudes, variances;
    juce::Path magnitudePath, variancePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmokeGraph)
};
