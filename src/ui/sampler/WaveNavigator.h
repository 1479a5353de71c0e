// The overview strip of a long clip: the whole file as a thumbnail with a box
// over the part the waveform viewer shows. Dragging moves the box with the
// mouse and zooms it by the vertical distance; each step sends a change
// message, on which the viewer takes the new range. Message thread only, but
// for the opening of the file, which the thumbnail's thread does.
//
// The thumbnail shows what the clip holds of its file, never more: it reads the
// frames the clip's load read (however long the header says the file is), and
// a file the clip does not hold shows nothing. It reads on its own thread, which
// a new file or the navigator's end stops at its next block or frame: the
// message thread never waits for a read to run its course.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class AudioClip;
class SamplePlayer;

// The reader the overview draws from: the file opened as outside audio, held to
// maxFrames and its first two channels; none when it does not open or holds no
// frames. Not on the message thread: a compressed file starts its decoder.
std::unique_ptr<juce::AudioFormatReader> openOverviewReader (const juce::File& file, juce::int64 maxFrames);

// The same of a reader already open (of outside audio). Any thread.
std::unique_ptr<juce::AudioFormatReader> makeOverviewReader (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 maxFrames);

class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit WaveNavigator (SamplePlayer* player);
    ~WaveNavigator() override;

    // Points the thumbnail at a file, held to what the clip holds of it; nothing
    // for an empty, missing or unchanged path. The read of the file before ends
    // at its next block or frame; the file is opened on the thumbnail's thread,
    // and the thumbnail takes it up when that is done.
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
    // The frames of filePath the thumbnail is held to.
    juce::int64 fileFrames = 0;

    // Whether the file set last has been opened and handed to the thumbnail (or
    // found not to open). Message thread.
    bool isFileTakenUp() const noexcept { return takenUp == requested; }

private:
    class Opener;

    bool isClipLoaded() const;
    // Empties the thumbnail without waiting for its read under way.
    void clearThumbnail();
    void takeUp (int request, std::unique_ptr<juce::AudioFormatReader> reader);

    std::unique_ptr<Opener> opener;
    int requested = 0, takenUp = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};
