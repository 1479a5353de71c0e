// "Impulse Tester": convolves the stereo input with an impulse response read
// from an audio file, without latency, at a cost per block that stays flat
// for long responses (ImpulseConvolver). Not
// offered by the factory: the impulse-response echo embeds it, resets it and
// feeds it files itself. Its own state names the file; a file not at hand is
// looked for in the store's media folder and else asked of the store.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread; loadExtraState on the load-save thread;
// downloads are handled on the message thread. The engine opens response files
// and swaps impulse responses in from its own loader thread, so neither the
// thread that chooses a file nor the audio thread waits for a file or a decoder.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/ImpulseConvolver.h"

class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr int convolutionTypeCode = 33;
    static constexpr double maxImpulseSeconds = 4.0;

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void releaseResources() override {}

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override; // defined beside the editor

    // Clears the engine's running state only: the file stays, so a bad block
    // never makes the owner lose its impulse response.
    void reset() override;
    // Clears the engine and forgets the file. What an owner calls before it
    // loads a file of its own.
    void forgetImpulseResponse();

    // Loads an existing regular file (a missing path, a folder, a FIFO or a
    // device is ignored) as a stereo, trimmed, normalised response of at most
    // four seconds at the current rate (at the file's own rate before the
    // first prepare, which loads it again). The file is opened and checked on
    // the engine's loader thread (or in the next prepare), so this returns at
    // once: the path is the effect's from now on, the newest choice winning, and
    // a file whose header is beyond the bounds, or a response longer than the
    // clip limit once converted, is refused there with a line in the log and
    // gives the path back to the response in use. Any thread.
    void loadImpulseResponse (const juce::String& path);

    // The file chosen last (being opened, or loaded); empty when none. Any thread.
    juce::String getImpulseResponsePath() const;
    // How many loads the engine's loader has opened and not refused.
    int getNumLoads() const noexcept { return numLoads.load(); }
    // The engine's length of the response in use, in samples.
    int getCurrentImpulseSize() const { return convolution.getCurrentIRSize(); }

    void saveExtraState (juce::ValueTree& tree) override;
    // The lookup of a state's "file". Outside names never leave their folder,
    // and the store is asked through the client's queue: the load-save thread
    // never waits for the network.
    void loadExtraState (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Where relative names and presets' responses are looked for.
    static juce::File getImpulseFolder();

private:
    // What the loader made of the load numbered number. Loader or prepare thread.
    void finishLoad (int number, const juce::String& path, ImpulseConvolver::Outcome outcome);
    void requestFromStore (const juce::String& presetName);
    void handleStoreReply();
    void handleFinishedDownloads();

    std::atomic<int> lastSampleRate { 0 };
    std::atomic<bool> prepared { false };
    std::atomic<int> preparedBlockSize { 1 };
    std::atomic<int> numLoads { 0 };

    mutable juce::CriticalSection pathLock; // never taken on the audio thread
    juce::String irPath;
    juce::String pathInUse;                 // of the load the loader took last
    int newestLoad = 0, forgottenLoads = 0; // numbers of loads asked for

    // The store request under way (message-thread and load-save thread, under pathLock).
    juce::URL pendingRequest;
    juce::File expectedDownload;

    ImpulseConvolver convolution;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
