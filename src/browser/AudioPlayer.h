// The one-shot preview player of the process, owned by the shared data and
// mixed into the root processor's output.
//
// A preview is opened and rendered in full at the output rate before it sounds,
// on the player's "Preview Loader" thread: a file's, and a web resource's once a
// thread of its own ("Preview fetch") has fetched it. The player owns both: its end
// cancels a fetch and joins every thread, so none runs past the shared data. The message thread never opens one, and the
// audio thread only adds its samples. previewPlayerLock guards the preview and its position; the audio
// thread only tries it, and a busy lock costs the preview one block.
#pragma once

#include "core/OutsideAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class WebConnection;

class AudioPlayer : public juce::ChangeBroadcaster,
                    public juce::AudioSource
{
public:
    // Only the shared data makes one.
    AudioPlayer();
    ~AudioPlayer() override;

    // Under the root processor's callback lock: never overlaps getNextAudioBlock.
    void prepareToPlay (int samplesPerBlock, double sampleRate) override;
    void releaseResources() override {}

    // Audio thread: adds the preview into the block; never waits, never allocates.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread; never opens the file. Plays a local file from its start once
    // it is opened and rendered (loadFile); a relative path is only remembered, a
    // missing one stops (then forgets) the current preview.
    void playFile (const juce::String& path);

    // Message thread; never waits for the network. Stops the preview, then fetches the
    // start of the resource on a thread of its own (giving up after webTimeoutMs without
    // progress) and hands it to the loader, which renders and plays it unless a newer
    // preview was asked for or the player went first.
    void playUrl (const juce::URL& url);

    // Whether a preview asked for is still on its way: a web resource being
    // fetched, or a file being opened and rendered. Any thread.
    bool isFetching() const;

    // Any thread.
    void stop() noexcept;
    bool isPlaying() const noexcept;

    // Stops a sounding preview; on a silent one forgets the file, so that the
    // next playFile of the same path loads it again.
    void stopOrForget();

    // Reloads the remembered file when needed and rewinds the preview; a preview
    // that has ended stays silent.
    void restart();

    // While playing: the web address with its query, else the loaded file's path;
    // otherwise empty. Message thread.
    juce::String getCurrentSource() const;

    // Asks for a file's preview unless it is the loaded one: it stops the preview
    // that sounds, and the "Preview Loader" thread opens and renders the file. A
    // preview made plays from its start and the change message is sent; a file
    // that gives none clears the source text. A newer preview asked for meanwhile
    // (a file or a web resource) wins. Message thread.
    void loadFile (const juce::File& file);

    // How long opening or reading a web preview may go without progress.
    static constexpr int webTimeoutMs = 5000;

    // Read-only views of the state, for the views and the checks.
    int getPosition() const;
    int getPreviewLength() const;
    int getPreviewChannels() const;
    int getDeviceSampleRate() const noexcept { return deviceSampleRate.load(); }
    int getMaxPreviewSamples() const noexcept { return maxPreviewSamples.load(); }
    int getDownloadBytes() const noexcept { return downloadBytes.load(); }
    juce::String getCurrentSourceText() const { return currentSourceText; }
    juce::File getCurrentFile() const { return currentFile; }

private:
    juce::String currentSourceText;
    juce::URL currentUrl;
    // Set by a prepare, read by the message thread's rendering: atomic, so a
    // prepare never has to wait for a download that holds the preview lock.
    std::atomic<int> deviceSampleRate { 0 };
    int position = 0;
    std::atomic<bool> playing { false };
    juce::AudioBuffer<float> previewBuffer;
    // What a web preview's fetch shares with its player.
    struct WebFetchLink;
    std::shared_ptr<WebFetchLink> webFetch;
    // The fetches on their threads ("Preview fetch"), the newest last; those ended
    // are dropped at the next fetch. Message thread.
    class WebFetch;
    std::vector<std::unique_ptr<WebFetch>> webFetches;
    // The thread that opens and renders every preview, and the number of the
    // newest preview asked for (of a file or a web resource).
    class PreviewLoader;
    std::unique_ptr<PreviewLoader> previewLoader;
    std::atomic<int> newestRequest { 0 };
    // A preview made by the loader for request number (none when its source gave
    // none): it plays unless a newer one was asked for. A file's sends the change
    // message, or clears the source text when there is none. Loader thread.
    void takePreview (int number, bool fromWeb, std::unique_ptr<juce::AudioBuffer<float>> made);
    // Drops the web preview on its way, if any. Message thread.
    void abandonWebFetch();
    // The fetch's bytes (got of them) are handed to the loader as request number;
    // name is the link's file name, which suggests the format. Fetch thread, under
    // the link's lock.
    void takeWebPreview (int number, const juce::MemoryBlock& bytes, size_t got, const juce::String& name);
    juce::File currentFile;
    std::atomic<int> maxPreviewSamples { 10000 };
    std::atomic<int> downloadBytes { 100000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
