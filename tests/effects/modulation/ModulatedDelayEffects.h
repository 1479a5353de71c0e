// The flanger, chorus and vibrato as their tests run them: made by the
// factory at 48 kHz, the shared play head at 4/4 and a chosen tempo, fed
// through the block loop one block at a time.
#pragma once

#include "core/MidiParam.h"
#include "effects/EffectHarness.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <cmath>
#include <vector>

namespace testing_support
{
constexpr double modulationRate = 48000.0;

// Also sets the shared sample rate, which only a root processor's prepare writes.
inline void setSharedTempo (double bpm)
{
    MySharedData::getInstance()->sampleRate = modulationRate;
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (bpm);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    p.setPpqPosition (0.0);
    p.setIsPlaying (true);
    MySharedData::getInstance()->playHead.setPosition (p);
}

// Holds the shared data for a test's life: made and let go on the message
// thread, as its listeners require.
struct SharedDataHold
{
    SharedDataHold() { runOnMessageThread ([this] { data = MySharedData::getInstance(); }); }
    ~SharedDataHold() { runOnMessageThread ([this] { data.reset(); }); }

    std::shared_ptr<MySharedData> data;
};

template <typename Effect>
struct ModulatedDelayEffect
{
    explicit ModulatedDelayEffect (int code, int blockSize = 512)
        : tempoSet ((setSharedTempo (120.0), true)),
          holder (code, modulationRate, blockSize),
          effect (dynamic_cast<Effect*> (holder.get()))
    {
    }

    MidiParam& param (int index) const { return *effect->getParameterById (index); }
    void set (int index, float plain) const { param (index).setPlainValue (plain); }

    // Runs input through in blocks of blockSize; returns the output.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize = 512) const
    {
        return runInBlocks (*effect, input, { blockSize });
    }

    // Allocations made by blocks processed one after another (the test's own buffers excluded).
    size_t allocationsOfBlocks (const juce::AudioBuffer<float>& block, int count) const
    {
        auto b = block;
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        ScopedAllocationCounter counter (true);

        for (int i = 0; i < count; ++i)
        {
            b.makeCopyOf (block, true);
            effect->processBlock (b, midi);
        }

        return counter.allocations();
    }

    SharedDataHold shared; // first made, last gone
    bool tempoSet; // before the effect: its prepare reserves a bar at this tempo
    FactoryEffect holder;
    Effect* effect;
};

inline juce::AudioBuffer<float> impulseAt (int length, int position, int channels = 2)
{
    return makeBuffer (channels, length, [=] (int, int i) { return i == position ? 1.0f : 0.0f; });
}

// A ramp that rises by one per `samplesPerUnit` samples: a delayed copy tells its delay exactly.
inline juce::AudioBuffer<float> slowRamp (int length, int from = 0, float samplesPerUnit = 65536.0f)
{
    return makeBuffer (2, length, [=] (int, int i) { return (float) (from + i) / samplesPerUnit; });
}

// The delay of each sample of a delayed ramp: its index minus where the ramp stood.
inline std::vector<double> delaysOf (const float* delayed, int from, int n, float samplesPerUnit = 65536.0f)
{
    std::vector<double> d ((size_t) n);

    for (int i = 0; i < n; ++i)
        d[(size_t) i] = (double) (from + i) - (double) delayed[i] * samplesPerUnit;

    return d;
}

// The first index at or after `from` whose magnitude in channel 0 exceeds threshold, or -1.
inline int firstAbove (const juce::AudioBuffer<float>& b, int from, float threshold = 1.0e-4f)
{
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;

    return -1;
}
} // namespace testing_support
