// "Parametric EQ": four dynamic filters in series, each fixed to a
// second-order Butterworth shelf (low shelf, band shelf, band shelf, high
// shelf) gliding over 50 samples, followed by a spectrum analyser. The bands
// are edited through their own parameters and saved as children "band0" to
// "band3". The twelve parameters "p0" to "p11" are saved but drive nothing.
// Made by the factory under code 6; its own description reports -1.
//
// Threads: constructed on the message thread; prepare under the callback
// lock; process on the audio thread, running the bands in the caller's thread.
#pragma once

#include "effects/dynamics/DynFilterProcessor.h"

#include <array>
#include <memory>

class ParametricEQProcessor : public InternalPlugin
{
public:
    static constexpr int parametricEQFactoryCode = 6;
    static constexpr int numBands = 4;
    static constexpr int numFreeParameters = 12;
    static constexpr int bandTransitionSamples = 50;
    static constexpr int bandOrder = 2;
    static constexpr double bandInitialGainDb = 0.01;

    // Each band's Butterworth type and the place of its marker ("Mix").
    static constexpr std::array<int, numBands> bandTypeIds { 6, 8, 8, 7 };
    static constexpr std::array<float, numBands> bandMarkerPositions { 0.1f, 0.3f, 0.5f, 0.8f };

    ParametricEQProcessor();
    ~ParametricEQProcessor() override;

    const juce::String getName() const override { return "Parametric EQ"; }
    void releaseResources() override {}
    // The bands and the analyser run through their own block loops, which need it.
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new ParaEQControls on this equaliser; defined beside the editor.
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree& tree) override;
    // Each band from its own child: the bands share one state identifier.
    void loadExtraState (juce::ValueTree tree) override;
    bool isLoadingState() override;

    DynFilterProcessor& getBand (int index) { return *bands[(size_t) juce::jlimit (0, numBands - 1, index)]; }

    FFTProcessor analyser;
    std::array<std::unique_ptr<DynFilterProcessor>, numBands> bands;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametricEQProcessor)
};
