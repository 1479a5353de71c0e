// "Multiband Compressor": the four-band equaliser's crossover splits the block
// into a low band (below 300 Hz), a middle band (300 to 2200 Hz) and a high
// band (above 2200 Hz); each runs through its own compressor, is aligned to the
// longest lookahead, mixed with its uncompressed band by the shared band mix,
// and the three are summed. The bands sum to the crossover's all-pass, so a
// block no compressor touches comes out as the input through that all-pass,
// delayed by the reported latency. Every proxy is saved under its own shown
// name, so the three bands' like-named settings come back apart.
//
// Threads: constructed on the message thread; prepare under the callback lock;
// process on the audio thread. finalLevel of each compressor is read by the
// editor's meters without a lock. A latency that changes between blocks is
// reported on the message thread, never from the block.
#pragma once

#include "core/ParameterNotifier.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

class MBandCompressorProcessor : public InternalPlugin
{
public:
    static constexpr int mbandTypeCode = 3;
    static constexpr int numParameters = 27;
    static constexpr int numCompressorBands = 3;
    static constexpr double maxLookaheadMs = 10.0; // the compressor's own limit

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new MBandCompressorUI at 400 x 200; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // A lookahead in ms as the delay in samples the compressor applies. Any thread.
    int delayForMs (float ms) const noexcept;
    // The lookahead delay the compressor applies in its next block, in samples. Any thread.
    int lookaheadDelayOf (CompressorProcessor& c) const noexcept;
    // The longest of the three: the effect's latency. Any thread.
    int alignedLatency() noexcept;

    // In order of construction.
    CompressorProcessor hiCompressor, midCompressor, loCompressor;
    MultiBandEQProcessor crossover;

private:
    // Low, middle, high: the order bands are split and summed in.
    std::array<CompressorProcessor*, numCompressorBands> bandCompressors() noexcept
    {
        return { &loCompressor, &midCompressor, &hiCompressor };
    }

    void processPiece (juce::AudioBuffer<float>& buffer, int start, int m, int total, int latency);

    juce::AudioBuffer<float> workBufferA; // a band before its compressor, for the mix
    juce::AudioBuffer<float> workBufferB; // the crossover's second middle band
    juce::AudioBuffer<float> bandBuffer;  // two channels per band: low, middle, high
    // Per band: the compressed band aligned to the longest lookahead, and the
    // band itself delayed by all of it; two channels per band.
    juce::AudioBuffer<float> compressedRing, dryRing;
    int ringPosition = 0;
    int preparedBlock = 0;
    float lastMix = -1.0f; // below 0 until the first block
    juce::MidiBuffer bandMidi;
    PendingLatency latencyReport { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
