// The tile of one sample pad: its learned fingerprint as an 8 x 8 grid, a
// flash in the pad's colour at each hit, its enabled, learned and selected
// state, and the drop target that loads a sample into the pad's player.
//
// Message thread. The pad's frames are read as copies under its padLock; its
// flags and settings are atomics read and written without a lock.
#pragma once

#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "ui/look/ColorShiftingComponent.h"

class FingerprintBox : public ColorShiftingComponent,
                       public juce::Timer,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropTarget
{
public:
    FingerprintBox (KettlerunProc* processor, int pad);
    ~FingerprintBox() override;

    void resized() override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override { repaint(); }
    void itemDragExit (const SourceDetails&) override { repaint(); }
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override { repaint(); }
    void fileDragExit (const juce::StringArray&) override { repaint(); }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    int getPad() const noexcept { return pad; }
    juce::Colour getFillColour() const noexcept { return fillColour; }
    juce::DrawableButton& getEnableButton() noexcept { return enableButton; }

    // The flash and its fade, from the fill colour before a paint: the next fill.
    static juce::Colour nextFillColour (juce::Colour fill, juce::Colour padColour, bool hit, bool enabled, bool learned);

    static constexpr int timerMs = 25;

private:
    // What a paint shows of the pad, copied under its lock.
    struct PadPicture
    {
        bool drawGrid = false;
        float coefficients[64] {};
        int numCoefficients = 0;
        float norm = 0.0f, stdDev = 0.0f;
    };

    PadPicture copyPadPicture (PadFingerprint& p) const;
    SamplePlayer* getPlayer() const;

    KettlerunProc* processor;
    int pad;
    juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
    juce::Colour fillColour { 0xff808080 };
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FingerprintBox)
};
