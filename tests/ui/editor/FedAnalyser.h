// A stand-alone analyser fed by its own audio thread, as a host feeds the
// analyser whose editor shows the spectrum view.
#pragma once

#include "core/TestProcessor.h"
#include "engine/FFTProcessor.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <thread>

namespace testing_support
{
// A stand-alone analyser fed by its own audio thread, one 512-sample block every 11 ms.
class FedAnalyser
{
public:
    FedAnalyser()
    {
        runOnMessageThread ([this] { analyser->prepareToPlay (44100.0, 512); });
    }

    ~FedAnalyser() { stop(); }

    // kind: 0 silence, 1 a 1 kHz sine, 2 pink-ish noise.
    void start (int kind)
    {
        stop();
        running = true;
        feeder = std::thread ([this, kind]
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (3);
            double phase = 0.0;
            float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

            while (running)
            {
                for (int i = 0; i < 512; ++i)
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

                    block.setSample (0, i, x);
                    block.setSample (1, i, x);
                }

                analyser->process (block, midi);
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

    MessageThreadOwned<FFTProcessor> analyser;

private:
    std::atomic<bool> running { false };
    std::thread feeder;
};

} // namespace testing_support
