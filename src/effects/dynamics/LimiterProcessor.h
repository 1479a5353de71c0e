// "Limiter": three compressors run one after the other on the same block, each
// in a fixed mode: a compressor stage (downward compression), a gate stage
// (downward expansion) and an expander stage (upward compression, which raises
// quiet passages). Its parameters are proxies of the stages' own; what no proxy
// reaches keeps the value construction gives it, and is not saved.
//
// Threads: constructed on the message thread; prepare under the callback lock;
// process on the audio thread. The stages' histories are read by the editor.
#pragma once

#include "effects/dynamics/CompressorProcessor.h"

class LimiterProcessor : public InternalPlugin
{
public:
    static constexpr int limiterTypeCode = 16;
    static constexpr int numParameters = 14;

    LimiterProcessor();
    ~LimiterProcessor() override;

    const juce::String getName() const override { return "Limiter"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new LimiterUI; defined beside it so this header names no view.
    juce::Component* createUI() override;

    // In order of construction.
    CompressorProcessor compressorStage, expanderStage, gateStage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterProcessor)
};
