// A main processor that restores projects and renders noise, waiting after each
// restore until it, its players and the effects its slots install have settled.
#pragma once

#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProcFixture.h"
#include "support/AudioBuffers.h"

#include <array>
#include <cmath>
#include <vector>

namespace testing_support
{
constexpr double fastTempo = 240.0; // one-second bars keep renders short

inline juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

inline juce::PluginDescription effectNamed (const juce::String& name)
{
    for (const auto& d : MySharedData::getInstance()->getEffectPluginList())
        if (d.name == name)
            return d;

    return {};
}

struct Rendered
{
    std::vector<float> samples; // both channels, one after the other
    bool finite = true;           // what was kept
    bool finiteThroughout = true; // what was rendered

    float rms() const
    {
        double sum = 0.0;

        for (auto s : samples)
            sum += (double) s * s;

        return samples.empty() ? 0.0f : (float) std::sqrt (sum / (double) samples.size());
    }
};

struct StateRig
{
    StateRig() : kettle (44100.0, 512, fastTempo) {}

    EffectsHost& chain() const { return *kettle.proc->getEffectsHost(); }

    // Every chain of slots: the main processor's and each player's.
    std::vector<EffectsHost*> chains() const
    {
        std::vector<EffectsHost*> all { kettle.proc->getEffectsHost() };

        for (auto* player : kettle.proc->players)
            all.push_back (player->getEffectsHost());

        return all;
    }

    bool settled()
    {
        bool idle = ! kettle.proc->isLoadingState();

        runOnMessageThread ([&]
                            {
                                for (auto* host : chains())
                                {
                                    for (int i = 0; i < host->getNumSlots(); ++i)
                                    {
                                        auto slot = host->getSlot (i);
                                        auto* hosted = slot->effect->getInternalPlugin();
                                        const auto installed = hosted != nullptr ? slot->effect->getPluginDescription().uniqueId : 0;

                                        idle = idle && ! slot->isRefreshPending() && ! slot->pendingClear.load()
                                               && slot->description.uniqueId == installed
                                               && (hosted == nullptr || ! hosted->isLoadingState());
                                    }
                                }
                            });
        return idle;
    }

    bool settle()
    {
        return waitFor ([this]
                        {
                            drainMessageQueue();
                            return settled();
                        },
                        20000);
    }

    // Chooses an effect for a slot as its menu does, and waits until it is in.
    InternalPlugin* choose (EffectsHost& host, int slot, const juce::String& name)
    {
        runOnMessageThread ([&] { host.getSlot (slot)->selectPlugin (effectNamed (name), true); });

        if (! settle())
            return nullptr;

        InternalPlugin* hosted = nullptr;
        runOnMessageThread ([&] { hosted = host.getEffect (slot)->getInternalPlugin(); });
        return hosted;
    }

    bool restore (const juce::ValueTree& tree)
    {
        const auto bytes = bytesOf (tree);
        kettle.proc->setStateInformation (bytes.getData(), (int) bytes.getSize());
        return settle();
    }

    juce::ValueTree save() const
    {
        juce::MemoryBlock bytes;
        kettle.proc->getStateInformation (bytes);
        return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    }

    // n samples of noise from its start; only what comes after skip is kept.
    Rendered render (int n, int skip = 0)
    {
        Rendered result;
        juce::AudioBuffer<float> audio (2, kettle.blockSize);
        juce::MidiBuffer midi;
        std::array<std::vector<float>, 2> kept;

        for (int done = 0; done < n; done += kettle.blockSize)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kettle.blockSize; ++i)
                    audio.setSample (c, i, whiteNoise (c, done + i));

            midi.clear();
            kettle.run (audio, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kettle.blockSize; ++i)
                {
                    const auto s = audio.getSample (c, i);
                    result.finiteThroughout = result.finiteThroughout && std::isfinite (s);

                    if (done + i >= skip)
                    {
                        result.finite = result.finite && std::isfinite (s);
                        kept[(size_t) c].push_back (s);
                    }
                }
        }

        for (auto& channel : kept)
            result.samples.insert (result.samples.end(), channel.begin(), channel.end());

        return result;
    }

    // Three bars of noise, the first left out: what a restored project sounds like once it runs.
    Rendered renderFromTheSecondBar() { return render (3 * bar(), bar()); }

    int bar() const { return kettle.samplesPerBar(); }

    RunningKettlerun kettle;
};

} // namespace testing_support
