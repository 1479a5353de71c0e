// A stand-alone analyser fed as a host feeds the analyser whose editor shows
// the spectrum view: by its own audio thread in real time, or block by block
// from the test on a clock the test steps.
#pragma once

#include "core/TestProcessor.h"
#include "engine/FFTProcessor.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <thread>

namespace testing_support
{
class FedAnalyser
{
public:
    FedAnalyser()
    {
        runOnMessageThread ([this] { analyser->prepareToPlay (44100.0, 512); });
    }

    ~FedAnalyser() { stop(); }

    // One 512-sample block every 11 ms on a thread of its own, on the wall clock.
    // kind: 0 silence, 1 a 1 kHz sine, 2 pink-ish noise.
    void start (int kind)
    {
        stop();
        running = true;
        feeder = std::thread ([this, kind]
        {
            Signal ownSignal;
            juce::AudioBuffer<float> ownBlock (2, 512);
            juce::MidiBuffer ownMidi;

            while (running)
            {
                ownSignal.fill (kind, ownBlock);
                analyser->process (ownBlock, ownMidi);
                std::this_thread::sleep_for (std::chrono::milliseconds (11));
            }
        });
    }

    void stop()
    {
        running = false;

        if (feeder.joinable())
            feeder.join();
    }

    // Feeds count blocks of kind from the calling thread (as the audio thread
    // would; never together with start), each a block's length later on the
    // analyser's stepped clock, which this puts in place.
    void feed (int kind, int count)
    {
        useSteppedClock();

        for (int i = 0; i < count; ++i)
        {
            steppedMs += blockMs;
            signal.fill (kind, block);
            analyser->process (block, midi);
        }
    }

    // Moves the stepped clock on with no block, as when the host stops playing.
    void advanceClock (juce::uint32 ms)
    {
        useSteppedClock();
        steppedMs += ms;
    }

    // 512 samples at 44.1 kHz, rounded down.
    static constexpr juce::uint32 blockMs = 11;

    MessageThreadOwned<FFTProcessor> analyser;

private:
    struct Signal
    {
        void fill (int kind, juce::AudioBuffer<float>& into)
        {
            for (int i = 0; i < into.getNumSamples(); ++i)
            {
                float x = 0.0f;

                if (kind == 1)
                {
                    x = 0.5f * (float) std::sin (phase);
                    phase += juce::MathConstants<double>::twoPi * 1000.0 / 44100.0;
                }
                else if (kind == 2)
                {
                    // Paul Kellet's economy filter: white noise at -3 dB per octave.
                    const float white = random.nextFloat() * 2.0f - 1.0f;
                    b0 = 0.99765f * b0 + white * 0.0990460f;
                    b1 = 0.96300f * b1 + white * 0.2965164f;
                    b2 = 0.57000f * b2 + white * 1.0526913f;
                    x = 0.1f * (b0 + b1 + b2 + white * 0.1848f);
                }

                into.setSample (0, i, x);
                into.setSample (1, i, x);
            }
        }

        juce::Random random { 3 };
        double phase = 0.0;
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    };

    static juce::uint32 steppedClock() { return steppedMs.load(); }

    void useSteppedClock()
    {
        if (analyser->millisecondCounter.load() != &steppedClock)
            analyser->millisecondCounter = &steppedClock;
    }

    // One process, one analyser fed this way at a time.
    inline static std::atomic<juce::uint32> steppedMs { 1000 };

    std::atomic<bool> running { false };
    std::thread feeder;
    juce::AudioBuffer<float> block { 2, 512 };
    juce::MidiBuffer midi;
    Signal signal;
};

} // namespace testing_support
