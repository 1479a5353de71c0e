// A concrete processor with an empty process hook, for timing the base loop.
#pragma once

#include "core/InternalPlugin.h"

namespace bench_support
{
class BenchProcessor : public InternalPlugin
{
public:
    explicit BenchProcessor (int numParameters = 0)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        autoLoadDefaultPreset = false;

        for (int i = 0; i < numParameters; ++i)
            parameters.add (new MidiParam ("Param" + juce::String (i), MidiParam::Range (0.0f, 1.0f)));

        // Comes after the loop, so that all the parameters are in the list when they are
        // registered.
        registerParameters();
    }

    const juce::String getName() const override { return "Bench Processor"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // The inner processors run one after another on the same buffers, so each receives what
        // the one before it left. With none added, audio and MIDI pass through unchanged.
        for (auto* inner : innerProcessors)
            inner->processBlock (buffer, midi);
    }
    juce::Component* createUI() override { return nullptr; }

    // Not owned: whoever adds a processor must keep it alive while blocks are processed.
    juce::Array<InternalPlugin*> innerProcessors;
};

// A play head that gives what a host's would.
struct HostPlayHead : juce::AudioPlayHead
{
    // The position is the same on every call and does not advance: 8 quarter notes in 4/4 is the
    // start of the third bar.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (120.0);
        p.setPpqPosition (8.0);
        p.setTimeSignature (TimeSignature { 4, 4 });
        p.setIsPlaying (true);
        return p;
    }
};
} // namespace bench_support
