// "Driftlatch": puts a recorded space around the signal. The input is
// convolved with an impulse response chosen by the user, delayed by a
// pre-delay of up to 200 ms, shaped by the four-band equaliser and the
// compressor, mixed with the dry signal by "Mix", then "Out", a NaN guard and
// the soft clipper. The response file travels with presets as the preset's
// store asset: saving a preset uploads it, loading one takes the asset's file.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread; loadExtraState on the load-save thread;
// saveExtraState, reloadContent and chooseImpulseResponseFile on the message
// thread. The editor polls outputLevels and feedbackDetected from its timers.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/ConvolutionProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

#include <array>
#include <atomic>

class DriftlatchProcessor : public InternalPlugin
{
public:
    static constexpr int driftlatchTypeCode = 36;
    static constexpr double ringSeconds = 0.5;   // room for the longest pre-delay
    static constexpr float maxPreDelayMs = 200.0f;
    static constexpr float preDelayCentreMs = 15.0f;
    // What a chosen response file writes into the preset as its product version.
    static constexpr float productVersion = 8.3f;

    enum ParameterIndex
    {
        mixIndex = 0,
        pushIndex,     // the compressor's "PreGain"
        preDelayIndex,
        hiIndex,       // the equaliser's bands, highest first
        midHiIndex,
        midIndex,
        lowIndex,
        outIndex,      // the node's "Volume"
        numParameters
    };

    DriftlatchProcessor();
    ~DriftlatchProcessor() override;

    const juce::String getName() const override { return "Driftlatch"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    // "convFile" (only while the file exists) and the equaliser's state child.
    void saveExtraState (juce::ValueTree& tree) override;
    // The response of the preset's asset, else the one "convFile" names when it
    // is an existing audio file; then the equaliser's state.
    void loadExtraState (juce::ValueTree tree) override;
    // Uploads the response file as a clip of the pack "Driftlatch" and files
    // the store's record as the preset's asset. Message thread; blocks for the
    // upload.
    void reloadContent (bool) override;

    // Asks the next block to start from a clear ring, clear levels and clean
    // members. Any thread.
    void reset() override;
    // The equaliser's state is applied on its own load-save thread, after ours.
    bool isLoadingState() override { return InternalPlugin::isLoadingState() || equaliser.isLoadingState(); }

    //==============================================================================
    // The response chosen by the user (the editor's "Load IR"). A name without an
    // impulse-response extension is ignored and gives false. Otherwise the file
    // is loaded (when it exists), "meta" and its asset record are emptied, the
    // preset is renamed after the file, marked dirty and the host told. For a
    // maintainer account the preset is then saved and published. Message thread.
    bool chooseImpulseResponseFile (const juce::String& path);

    // The text after the last "." that follows the last "/" or "\", else empty.
    static juce::String extensionOf (const juce::String& path);
    // The text after the last "/" or "\".
    static juce::String fileNameOf (const juce::String& path);
    // The name without its extension (as extensionOf finds it).
    static juce::String baseNameOf (const juce::String& path);
    // wav, aif, aiff or mp3, in any case.
    static bool isImpulseResponseName (const juce::String& path);
    // png, jpg or jpeg, in any case.
    static bool isPictureName (const juce::String& path);

    // The loaded response's full path; empty when none. Any thread but audio.
    juce::String getImpulseResponsePath() const { return convolver.getImpulseResponsePath(); }
    // A response path is held but no regular file lies there ("-= Not Loaded =-").
    bool isImpulseResponseMissing() const;

    MidiParam& param (int index) { return *getParameterById (index); }

    // The smoothed RMS of the output, left and right. Written by the audio
    // thread with AudioNode::storeMeter and read with AudioNode::loadMeter
    // (relaxed atomic accesses), so a level meter can read them in place.
    std::array<float, 2> outputLevels {};
    float getOutputLevel (int channel) const noexcept { return AudioNode::loadMeter (outputLevels[(size_t) channel]); }
    // While set the effect is silent; the editor's warning clears it.
    std::atomic<bool> feedbackDetected { false };

    // Built in this order, destroyed in the reverse.
    MultiBandEQProcessor equaliser;
    CompressorProcessor compressor;
    ConvolutionProcessor convolver;

private:
    void resizeWetBuffer (int numSamples);
    void clearHistories() noexcept; // audio thread
    void runPreDelay (int numSamples) noexcept;

    juce::AudioBuffer<float> wetBuffer, ring;
    int writeIndex = 0;
    double currentSampleRate = 44100.0;
    std::atomic<bool> resetRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriftlatchProcessor)
};
