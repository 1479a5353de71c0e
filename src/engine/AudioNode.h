// The mixer strip of the system: a stereo work buffer with "Volume", "Pan",
// "Mute" and "Solo", two 10 ms gain ramps and input and output meters. Every
// processor meters itself in one; the main processor mixes its paths in more.
//
// Threads: the gain, mix and meter operations run on the audio thread and
// take no lock. Views read the meters as plain floats that may be a block old;
// the meter storage has a fixed size, so pointers into it stay valid.
#pragma once

#include "core/LinearRamp.h"
#include "core/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

class MySharedData;

class AudioNode : public juce::Value::Listener
{
public:
    // Channels whose levels are metered; further channels are not metered.
    static constexpr int maxMeteredChannels = 8;

    // Written by the audio thread and read by views without a lock: both sides go
    // through loadMeter and storeMeter, which are atomic and never wait.
    struct Meters
    {
        std::array<float, maxMeteredChannels> rms {};
        std::array<float, maxMeteredChannels> peak {};
        int numChannels = 2;
    };

    template <typename T>
    static T loadMeter (const T& value) noexcept
    {
        T v;
        __atomic_load (&value, &v, __ATOMIC_RELAXED);
        return v;
    }

    template <typename T>
    static void storeMeter (T& value, T v) noexcept
    {
        __atomic_store (&value, &v, __ATOMIC_RELAXED);
    }

    AudioNode();
    ~AudioNode() override;

    void valueChanged (juce::Value&) override {}

    // The state children of "Volume", "Pan", "Mute" and "Solo", in that order.
    void saveState (juce::ValueTree& tree);
    void loadState (juce::ValueTree tree);
    // Loads only the parameters whose state child the tree holds; the rest keep their values.
    void loadStateHeldBy (juce::ValueTree tree);

    // Grows the work buffer's storage for a block size so the audio thread need not.
    // Message thread, before processing (the owner's prepare call).
    void prepare (int blockSize);

    // Sets the work buffer's length for a block. Within the prepared size the
    // buffer stays a view of the node's storage, so this allocates nothing;
    // existing samples stay and added ones are zero. Audio thread.
    void setBlockLength (int numSamples);

    // Audio thread: whether the blocks this thread runs from now on are an
    // offline render's (the root's block says so first). Offline the gain
    // glides go by the sample, not by the block.
    static void setOfflineBlocks (bool offline) noexcept { offlineBlocks = offline; }
    static bool runsOfflineBlocks() noexcept { return offlineBlocks; }

    // Audio thread.
    void updateGains();
    void applyGain();
    // Over numSamples of the work buffer from start only, the ramps moving on by as many.
    void applyGain (int start, int numSamples);
    void applyGainTo (juce::AudioBuffer<float>& other);
    void addTo (juce::AudioBuffer<float>& target);
    void addFrom (const juce::AudioBuffer<float>& source);
    void measureLevels();
    void measureInputLevels (const juce::AudioBuffer<float>& other);
    void measureOutputLevels (const juce::AudioBuffer<float>& other);

    // Mean RMS of the first two output channels (half of one when mono).
    float getAverageLevel() const;

    juce::AudioBuffer<float>& getBuffer() noexcept { return buffer; }
    int getCurrentLength() const noexcept { return currentLength; }

    std::shared_ptr<MySharedData> sharedData;

private:
    // What the buffer shows; its length follows the block, its size the prepare.
    juce::AudioBuffer<float> storage { 2, 512 };

protected:
    juce::AudioBuffer<float> buffer; // a view of storage unless a subclass re-sizes it itself

public:
    std::array<LinearRamp, 2> gainRamps;
    Meters inputMeters, outputMeters;

protected:
    int currentLength = 512;

public:
    // Multiplies both gain targets (a player's velocity); any thread may set it.
    std::atomic<float> gainFactor { 1.0f };

    MidiParam volume;
    MidiParam pan;
    const int nodeId;
    MidiParam mute;
    MidiParam solo;

protected:
    // Meters the first numSamples of the node's own buffer into the output meters.
    void meterOwnBuffer (int numSamples);

private:
    void growBuffer (int numSamples); // keeps the samples it has
    bool bufferIsStorageView() const noexcept;
    static inline thread_local bool offlineBlocks = false;
    void syncToHost();
    void applyRampsTo (juce::AudioBuffer<float>& target, int start, int numSamples);
    static void meter (Meters& meters, const juce::AudioBuffer<float>& source, int numSamples,
                       float rmsWeight, float rmsFloor, float peakWeight, float peakFloor, bool rmsExactZone);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNode)
};
