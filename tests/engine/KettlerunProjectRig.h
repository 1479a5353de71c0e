// A main processor that restores projects and renders noise, waiting after each
// restore until it, its players and the effects its slots install have settled.
#pragma once

#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/host/EffectsHost.h"
#include "effects/modulation/RingModProcessor.h"
#include "engine/KettlerunProcFixture.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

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

// The plain value of parameter of the effect in a slot; -1 when the slot is empty.
inline float effectValue (EffectsHost& host, int slot, int parameter)
{
    float v = -1.0f;
    runOnMessageThread ([&]
                        {
                            if (auto* hosted = host.getEffect (slot)->getInternalPlugin())
                                v = hosted->getParameterById (parameter)->getPlainValue();
                        });
    return v;
}

// The type code of the effect in a slot; 0 when the slot is empty.
inline int effectCode (EffectsHost& host, int slot)
{
    int code = 0;
    runOnMessageThread ([&]
                        {
                            if (host.getEffect (slot)->hostsProcessor())
                                code = host.getEffect (slot)->getPluginDescription().uniqueId;
                        });
    return code;
}

// The first effect chain in a saved tree, depth first.
inline juce::ValueTree firstChainUnder (const juce::ValueTree& tree)
{
    if (tree.hasType ("effectsChain"))
        return tree;

    for (const auto& child : tree)
        if (auto found = firstChainUnder (child); found.isValid())
            return found;

    return {};
}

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
                                        auto installed = hosted != nullptr ? slot->effect->getPluginDescription().uniqueId : 0;

                                        // Two effects report no code of their own (-1): known by name.
                                        if (installed == -1 && hosted->getName() == slot->description.name)
                                            installed = slot->description.uniqueId;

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


//==============================================================================
constexpr int autoFilterCode = 2;
constexpr int ringModSections[] = { RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex,
                                    RingModProcessor::filterEnableIndex };

// A project as the editor makes it: the thru and beats equalisers' bands moved,
// a multiband equaliser chosen for the thru slot (its "Mid" band at -12 dB, the
// slot's mix at 40 %), an auto filter for the beats slot (its frequency control
// at 0.3) and a ring modulator in the first player's first slot with its three
// sections switched on.
struct ProjectWithEffects
{
    juce::ValueTree tree;         // invalid when an effect could not be chosen
    float filterFrequency = 0.0f; // the auto filter's, as a plain value
};

inline ProjectWithEffects projectWithEffects()
{
    ProjectWithEffects project;
    StateRig rig;
    auto& proc = *rig.kettle.proc;

    runOnMessageThread ([&]
                        {
                            proc.getParameterById (6)->setPlainValue (-6.0f);  // Thru Lo
                            proc.getParameterById (9)->setPlainValue (3.0f);   // Thru Hi
                            proc.getParameterById (11)->setPlainValue (-9.0f); // Beats Mid
                        });

    auto* thru = rig.choose (rig.chain(), 0, "Multi Band EQ");
    auto* beats = rig.choose (rig.chain(), 1, "AutoFilter");
    auto* ringMod = rig.choose (*proc.players[0]->getEffectsHost(), 0, "RingMod");

    if (thru == nullptr || beats == nullptr || ringMod == nullptr)
        return project;

    runOnMessageThread ([&]
                        {
                            thru->getParameterById (MultiBandEQProcessor::firstBandIndex + 1)->setPlainValue (-12.0f);
                            rig.chain().getEffect (0)->mixParam.setPlainValue (40.0f);
                            beats->getParameterById (AutoFilterProcessor::freqIndex)->setNormalisedValue (0.3f, true, 0.0);
                            project.filterFrequency = beats->getParameterById (AutoFilterProcessor::freqIndex)->getPlainValue();

                            for (int i : ringModSections)
                                ringMod->getParameterById (i)->setPlainValue (1.0f);
                        });

    project.tree = rig.save();
    return project;
}

// The effects and values projectWithEffects set, found in a restored instance.
inline void expectTheProjectsEffects (StateRig& restored, float filterFrequency)
{
    auto& main = restored.chain();
    auto& player = *restored.kettle.proc->players[0]->getEffectsHost();
    ASSERT_GE (main.getNumSlots(), 2);
    ASSERT_GE (player.getNumSlots(), 1);

    EXPECT_EQ (effectCode (main, 0), MultiBandEQProcessor::eqTypeCode);
    EXPECT_EQ (effectCode (main, 1), autoFilterCode);
    EXPECT_NEAR (effectValue (main, 0, MultiBandEQProcessor::firstBandIndex + 1), -12.0f, 1.0e-4f);
    EXPECT_NEAR (main.getEffect (0)->mixParam.getPlainValue(), 40.0f, 1.0e-4f);
    EXPECT_NEAR (effectValue (main, 1, AutoFilterProcessor::freqIndex), filterFrequency, 1.0e-3f);
    EXPECT_EQ (effectCode (player, 0), RingModProcessor::ringModTypeCode);

    for (int i : ringModSections)
        EXPECT_EQ (effectValue (player, 0, i), 1.0f) << "ring modulator parameter " << i;
}
} // namespace testing_support
