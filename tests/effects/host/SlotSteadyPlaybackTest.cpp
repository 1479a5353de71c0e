// A chain's fully wet slots keep playing their effects while the message
// thread refreshes the slots and opens and closes their editors: only the
// user's own change of an effect switches what a slot plays, and then it
// crossfades instead of stepping.
#include "effects/EffectHarness.h"
#include "effects/host/LoadingAsker.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/PluginWindow.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using namespace testing_support;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int reverbCode = 10;
constexpr int delayCode = 4;

// Noise bursts with silence between them, so tails and echoes carry most of the output.
juce::AudioBuffer<float> burstInput (int numSamples)
{
    juce::AudioBuffer<float> in (2, numSamples);
    in.clear();
    juce::Random random (4711);
    constexpr int period = 22050;
    constexpr int burst = 2205;

    for (int i = 0; i < numSamples; ++i)
        if (i % period < burst)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    return in;
}

// An effects chain with the given effects, each fully wet, chosen as the menu does.
struct WetChain
{
    explicit WetChain (std::initializer_list<int> codes)
    {
        // The shared data lives as long as someone holds it.
        runOnMessageThread ([&] { shared = MySharedData::getInstance(); });
        std::vector<juce::PluginDescription> types;

        for (const int code : codes)
            types.push_back (knownDescriptionFor (code));

        runOnMessageThread ([&]
                            {
                                MySharedData::ensureStyleSheet();
                                host = std::make_unique<EffectsHost>();

                                for (size_t i = 0; i < types.size(); ++i)
                                    host->getSlot ((int) i)->selectPlugin (types[i], true);
                            });

        settled = waitFor ([&]
                           {
                               bool done = true;
                               runOnMessageThread ([&]
                                                   {
                                                       for (int i = 0; i < (int) codes.size(); ++i)
                                                       {
                                                           auto* slot = host->getExistingSlot (i);
                                                           auto* effect = slot != nullptr ? slot->effect->getInternalPlugin() : nullptr;
                                                           done = done && effect != nullptr && ! slot->isRefreshPending()
                                                                  && ! effect->isLoadingState();
                                                       }
                                                   });
                               return done;
                           },
                           30000);

        runOnMessageThread ([&]
                            {
                                for (int i = 0; i < host->getNumSlots(); ++i)
                                {
                                    auto* node = host->getEffect (i);
                                    node->mixParam.setNormalisedValue (1.0f, false, 0.0);

                                    if (auto* effect = node->getInternalPlugin())
                                        effect->mixParam.setNormalisedValue (1.0f, false, 0.0);
                                }

                                host->fxMix.setNormalisedValue (1.0f, false, 0.0);
                                host->prepareToPlay (rate, blockSize);
                            });
        drainMessageQueue();
    }

    ~WetChain()
    {
        runOnMessageThread ([&]
                            {
                                PluginWindow::closeAllWindows();
                                host.reset();
                                shared.reset();
                            });
    }

    // Plays the input through the chain in blocks; between blocks calls
    // betweenBlocks (on this thread) so a test can time its interference.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& in, const std::function<void (int)>& betweenBlocks = {})
    {
        juce::AudioBuffer<float> out (2, in.getNumSamples());
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int index = 0;

        for (int start = 0; start < in.getNumSamples(); start += blockSize, ++index)
        {
            const int n = juce::jmin (blockSize, in.getNumSamples() - start);
            block.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, in, ch, start, n);

            midi.clear();
            host->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);

            if (betweenBlocks)
                betweenBlocks (index);
        }

        return out;
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<EffectsHost> host;
    bool settled = false;
};

// Index of the first sample where the two differ, -1 when none does.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;

    return -1;
}

float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float largest = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = juce::jmax (1, from); i < to; ++i)
            largest = juce::jmax (largest, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));

    return largest;
}

// The chain's render of in with nothing else going on.
void renderAlone (const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& alone)
{
    WetChain chain { reverbCode, delayCode };
    ASSERT_TRUE (chain.settled);
    alone = chain.render (in);
}

//==============================================================================
// Every 5 ms the message thread refreshes both slots and opens or closes the
// reverb's editor while ten seconds of audio play at about four times real
// time; the result equals a render left alone, sample for sample.
TEST (SlotSteadyPlayback, RefreshesAndEditorsLeaveAFullyWetRenderUnchanged)
{
    const auto in = burstInput ((int) (10.0 * rate));

    juce::AudioBuffer<float> alone;
    ASSERT_NO_FATAL_FAILURE (renderAlone (in, alone));

    WetChain chain { reverbCode, delayCode };
    ASSERT_TRUE (chain.settled);

    std::atomic<bool> rendering { true };
    std::atomic<int> interferences { 0 };

    std::thread messages ([&]
                          {
                              bool open = false;

                              while (rendering.load())
                              {
                                  runOnMessageThread ([&]
                                                      {
                                                          for (int i = 0; i < 2; ++i)
                                                              chain.host->getExistingSlot (i)->updateEffect();

                                                          if (auto* reverb = chain.host->getProcessor (0))
                                                          {
                                                              if (open)
                                                                  PluginWindow::closeWindowsFor (reverb);
                                                              else
                                                                  PluginWindow::getWindowFor (reverb);

                                                              open = ! open;
                                                          }
                                                      });
                                  ++interferences;
                                  std::this_thread::sleep_for (std::chrono::milliseconds (5));
                              }
                          });

    // Paced so that the calls land between and during many blocks, and held back for
    // the message thread where a loaded machine slows it: one call per eight blocks at least.
    const auto busy = chain.render (in, [&] (int index)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (3000));
        waitFor ([&] { return interferences.load() >= index / 8; }, 1000);
    });
    rendering = false;
    messages.join();

    EXPECT_GT (interferences.load(), 100);
    EXPECT_EQ (firstDifference (alone, busy), -1);
    EXPECT_GT (alone.getMagnitude (0, (int) rate, in.getNumSamples() - (int) rate), 0.01f) << "the render carries the effects";
}

// Another thread asks over and over whether the chain still loads, as the
// root's message-thread jobs and the preset scanner do while a host bounces:
// the render equals one left alone, sample for sample, and a settled chain
// never answers that it loads.
TEST (SlotSteadyPlayback, AskingWhetherTheChainLoadsLeavesAFullyWetRenderUnchanged)
{
    const auto in = burstInput ((int) (10.0 * rate));

    juce::AudioBuffer<float> alone;
    ASSERT_NO_FATAL_FAILURE (renderAlone (in, alone));

    WetChain chain { reverbCode, delayCode };
    ASSERT_TRUE (chain.settled);

    LoadingAsker asker ([&] { return chain.host->isLoadingEffects(); });
    ASSERT_TRUE (waitFor ([&] { return asker.asks.load() > 0; }));

    // Held back a little per block where the asking thread is slow to start, so
    // that asks meet every part of the render.
    const auto asked = chain.render (in, [&] (int index) { waitFor ([&] { return asker.asks.load() >= 20L * index; }, 1000); });
    asker.stop();

    EXPECT_GT (asker.asks.load(), 20L * (in.getNumSamples() / blockSize));
    EXPECT_EQ (asker.loadingAnswers.load(), 0);
    EXPECT_EQ (firstDifference (alone, asked), -1);
    EXPECT_GT (alone.getMagnitude (0, (int) rate, in.getNumSamples() - (int) rate), 0.01f) << "the render carries the effects";
}

// The user chooses a delay over a fully wet reverb while a sine plays: the
// slot crossfades from the reverb's output to the delay's over one block, so
// no sample steps further from the last than the signal itself does.
TEST (SlotSteadyPlayback, ChangingTheEffectCrossfadesFromTheOldOne)
{
    constexpr int switchBlock = 200;
    const int numSamples = (switchBlock + 40) * blockSize;
    juce::AudioBuffer<float> in (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            in.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));

    WetChain chain { reverbCode };
    ASSERT_TRUE (chain.settled);
    const auto delay = knownDescriptionFor (delayCode);
    juce::AudioPluginInstance* before = nullptr;
    juce::AudioPluginInstance* after = nullptr;

    const auto out = chain.render (in, [&] (int index)
                                   {
                                       if (index != switchBlock - 1)
                                           return;

                                       runOnMessageThread ([&]
                                                           {
                                                               before = chain.host->getProcessor (0);
                                                               chain.host->getSlot (0)->selectPlugin (delay, true);
                                                           });
                                       drainMessageQueue();
                                       runOnMessageThread ([&] { after = chain.host->getProcessor (0); });
                                   });

    ASSERT_NE (before, nullptr);
    ASSERT_NE (after, nullptr);
    ASSERT_NE (before, after) << "the delay replaced the reverb before the switch block";

    // The signal's own steps: the blocks before the change, reverb and all.
    const int switchStart = switchBlock * blockSize;
    const float own = largestStep (out, switchStart - 100 * blockSize, switchStart);
    const float atSwitch = largestStep (out, switchStart - blockSize, switchStart + 2 * blockSize);

    EXPECT_GT (own, 0.001f);
    EXPECT_LE (atSwitch, own * 1.1f) << "own " << own;
}
} // namespace
