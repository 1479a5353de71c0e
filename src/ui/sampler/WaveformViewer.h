// The clip of one sample player: a mirrored level envelope of the visible
// part, the bar grid, the title, the moving play position, one marker per cue,
// the overview strip for tracks and a load button. Pressing and dragging
// scrubs the player, releasing auditions from that point, and dropped audio
// is loaded into the player. Its transport calls go through the player's
// command queue; it never takes the clip's or the voice's lock.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "ui/sampler/WaveNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;
class SamplePlayer;

class WaveformViewer : public ColorShiftingComponent,
                       public juce::Timer,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    explicit WaveformViewer (SamplePlayer* player);
    ~WaveformViewer() override;

    // Rebinds to another player (null allowed): new cue markers and overview.
    void setSamplePlayer (SamplePlayer* player);
    SamplePlayer* getSamplePlayer() const noexcept { return player; }

    // Re-reads the player after each change message.
    void updateFromPlayer();
    // Rebuilds the envelope outline and the column gradient.
    void buildWaveformPath();
    // The finishing overlay: lit edges and the drop frame.
    void paintOverlay (juce::Graphics&);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    // The clip sample under pixel column x.
    double sampleAtX (float x) const;
    // The player's clip has samples and is not loading.
    bool isClipLoaded() const;
    int getNumClipSamples() const;

    static constexpr int timerMs = 50;

    std::shared_ptr<MySharedData> sharedData;
    juce::ColourGradient columnGradient;
    juce::Path waveformPath;
    juce::Colour waveformColour;

protected:
    SamplePlayer* player = nullptr;

public:
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    double scrubTarget = -1.0;
    std::unique_ptr<WaveNavigator> overview;
    juce::OwnedArray<class PositionIndicator> cueMarkers;
    bool dragHover = false;
    juce::TextButton refreshButton { "refresh" };
    float visibleStart = 0.0f, visibleWidth = 1.0f;
    // "missing: <file name>" (or "not loaded: ...") while the pad is empty because
    // the file its state named could not be loaded; read at each player update.
    juce::String unloadedText;

private:
    void setLoadButtonImages();

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewer)
};

// One cue marker of the viewer: drag it to move its cue, Delete or Backspace
// to clear it. Message thread only.
class PositionIndicator : public juce::Component,
                          public juce::KeyListener
{
public:
    PositionIndicator (SamplePlayer* player, int cueIndex);
    ~PositionIndicator() override;

    // Places the marker over its cue within the parent's visible range.
    void updatePosition (float start, float width);

    void mouseDrag (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void paint (juce::Graphics&) override;

    SamplePlayer* player = nullptr;
    int index = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionIndicator)
};
