// The overview strip of a long clip: the whole file as a thumbnail with a box
// over the part the waveform viewer shows. Dragging moves the box with the
// mouse and zooms it by the vertical distance; each step sends a change
// message, on which the viewer takes the new range. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class AudioClip;
class SamplePlayer;

class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit WaveNavigator (SamplePlayer* player);
    ~WaveNavigator() override;

    // Points the thumbnail at a file; nothing for an empty, missing or unchanged path.
    void setFile (const juce::String& path);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void resized() override {}
    void timerCallback() override;
    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static constexpr int refreshMs = 33;
    static constexpr int newFileRefreshMs = 25;
    static constexpr double minWidth = 0.05;
    static constexpr double pixelsPerFullWidth = 150.0;

    juce::String filePath;
    juce::AudioFormatManager formatManager;
    SamplePlayer* player = nullptr;
    AudioClip* clip = nullptr;
    juce::AudioThumbnailCache thumbnailCache { 10 };
    double pressStart = 0.0, pressWidth = 0.1;
    double start = 0.0, width = 1.0;
    std::unique_ptr<juce::AudioThumbnail> thumbnail;
    double thumbnailStart = 0.0, thumbnailEnd = 0.0;

private:
    bool isClipLoaded() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};
