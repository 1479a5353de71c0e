// Runs internal effects as an effect slot does: made by the factory (or a
// member-only effect by its maker) on the message thread, prepared, given a
// play head, and fed through processBlock in blocks of chosen sizes; saved
// and restored as a host or an owner does; chosen in a slot of a chain.
#pragma once

#include "core/InternalPlugin.h"
#include "core/TestProcessor.h"
#include "effects/EffectTraits.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{
// Every type code the factory makes an effect for. The codes in use are all
// below this bound; a test of a new effect needs no change.
constexpr int highestProbedTypeCode = 127;

inline std::vector<int> factoryTypeCodes()
{
    std::vector<int> codes;

    runOnMessageThread ([&]
                        {
                            for (int code = -1; code <= highestProbedTypeCode; ++code)
                                if (std::unique_ptr<InternalPlugin> made { InternalPlugin::createInternalEffect (code) })
                                    codes.push_back (code);
                        });

    return codes;
}

// The known-effects entry of a type code, chosen as the effect menu does; one
// made from the effect and added to the list when the list has none (the
// vocoder is not listed), so that a restore finds it.
inline juce::PluginDescription knownDescriptionFor (int code)
{
    juce::PluginDescription found;

    runOnMessageThread ([&]
                        {
                            auto& data = *MySharedData::getInstance();

                            for (const auto& type : data.getEffectPluginList())
                                if (type.uniqueId == code && type.category == "Native")
                                    found = type;

                            if (found.name.isNotEmpty())
                                return;

                            std::unique_ptr<InternalPlugin> made (InternalPlugin::createInternalEffect (code));
                            found = made->getPluginDescription();
                            found.uniqueId = code;
                            data.knownPluginList.addType (found);
                        });
    return found;
}

//==============================================================================
// An effect the suite checks: a factory row, or a member-only effect with
// its maker. The name (its getName in letters and digits) names its cases.
struct SuiteEffect
{
    int code;
    std::string name;
    std::function<InternalPlugin*()> memberMaker; // null: made by the factory

    bool isMemberOnly() const { return memberMaker != nullptr; }
};

// The factory's rows, filled or not: the suite's cases are fixed before the
// framework starts, so a row joins by being here, and a row still making
// nothing skips its cases. EveryFactoryEffectIsInTheSuite keeps this honest.
inline std::vector<SuiteEffect> suiteEffects()
{
    std::vector<SuiteEffect> effects {
        { 1, "EnvelopeFollower", {} }, { 2, "AutoFilter", {} },  { 3, "MultibandCompressor", {} },
        { 4, "Delay", {} },            { 5, "MultiBandEQ", {} }, { 6, "ParametricEQ", {} },
        { 8, "Flanger", {} },          { 10, "Reverb", {} },     { 11, "Shardmill", {} },
        { 12, "FFTProcessor", {} },    { 14, "DynamicFilter", {} }, { 15, "Chorus", {} },
        { 16, "Limiter", {} },         { 17, "BitCrusher", {} }, { 18, "Overdrive5", {} },
        { 20, "Wobblecrank", {} },     { 28, "Vocoder", {} },    { 29, "ChanceGate", {} },
        { 32, "RingMod", {} },         { 34, "Tremolo", {} },    { 35, "Vibrato", {} },
        { 36, "Driftlatch", {} },      { 37, "Compressor", {} }, { 38, "Zestvane", {} },
        { 39, "GraphicEqualizer", {} }, { 40, "Gain", {} },      { 49, "Stutter", {} },
    };

    for (const auto& member : memberOnlyEffects())
        effects.push_back ({ member.code, member.name, member.make });

    return effects;
}

// The name a suite case gives an effect: its getName in letters and digits.
inline std::string suiteName (const juce::String& effectName)
{
    return effectName.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789").toStdString();
}

// A new effect of the suite's kind, its parameters registered; null for a
// factory row that makes nothing yet. Message thread.
inline InternalPlugin* makeSuiteEffect (const SuiteEffect& e)
{
    return e.isMemberOnly() ? e.memberMaker() : InternalPlugin::createInternalEffect (e.code);
}

inline bool isMadeYet (const SuiteEffect& e)
{
    bool made = false;
    runOnMessageThread ([&] { made = std::unique_ptr<InternalPlugin> (makeSuiteEffect (e)) != nullptr; });
    return made;
}

// Names the effect in a failing case's message.
inline void PrintTo (const SuiteEffect& e, std::ostream* os)
{
    *os << e.name << " (" << e.code << ")";
}

// An effects host with its four slots, at 44.1 kHz and 512 samples, and the
// known-effects list as a fresh start leaves it; built and destroyed on the
// message thread.
struct SlotChain
{
    SlotChain()
    {
        runOnMessageThread ([this]
                            {
                                host = std::make_unique<EffectsHost>();
                                host->sharedData->sampleRate = 44100.0;
                                host->sharedData->blockSize = 512;
                                host->sharedData->resetPluginList();
                            });
    }

    ~SlotChain()
    {
        runOnMessageThread ([this] { host.reset(); });
    }

    // Picks the known-effects entry for the slot, as the effect menu does.
    void choose (int slot, const juce::PluginDescription& type)
    {
        runOnMessageThread ([&] { host->getSlot (slot)->selectPlugin (type, true); });
        drainMessageQueue();
    }

    // Picks the known-effects entry of that list name for the slot.
    void choose (int slot, const juce::String& listName)
    {
        juce::Array<juce::PluginDescription> list;
        runOnMessageThread ([&] { list = host->sharedData->getEffectPluginList(); });

        for (const auto& type : list)
            if (type.name == listName)
                choose (slot, type);
    }

    InternalPlugin* effectIn (int slot) const
    {
        auto* node = host->getEffect (slot);
        return node != nullptr ? node->getInternalPlugin() : nullptr;
    }

    // The chain as its owner saves it.
    juce::ValueTree saved()
    {
        juce::ValueTree parent ("Sampler0");
        runOnMessageThread ([&] { host->saveState (parent); });
        return parent;
    }

    void load (const juce::ValueTree& parent)
    {
        runOnMessageThread ([&] { host->loadState (parent); });
        drainMessageQueue();
    }

    std::unique_ptr<EffectsHost> host;
};

// A host's play head for one instance: the position last set, at first the
// plain playing one of StaticPlayHead. Set between blocks, on the thread that
// runs them.
struct SettablePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    PositionInfo position = *StaticPlayHead().getPosition();
};

// An effect of the factory (or a member-only one), prepared and given a play
// head of its own (its host's, which a test may move); built and destroyed on
// the message thread.
class FactoryEffect
{
public:
    // As the factory makes it.
    explicit FactoryEffect (int typeCode, double sampleRate = 44100.0, int blockSize = 512)
        : FactoryEffect (SuiteEffect { typeCode, {}, {} }, sampleRate, blockSize, false)
    {
    }

    // As the suite checks it: an effect that starts switched off is switched
    // on, or it would pass every check by doing nothing.
    explicit FactoryEffect (const SuiteEffect& kind, double sampleRate = 44100.0, int blockSize = 512)
        : FactoryEffect (kind, sampleRate, blockSize, true)
    {
    }

    FactoryEffect (const SuiteEffect& kind, double sampleRate, int blockSize, bool forChecks)
    {
        runOnMessageThread ([&]
                            {
                                effect.reset (makeSuiteEffect (kind));

                                if (effect != nullptr && forChecks && effectTraits (kind.code).switchOnForChecks)
                                    effect->enabledParam.setPlainValue (1.0f);

                                if (effect != nullptr)
                                {
                                    effect->setPlayHead (&playHead);
                                    effect->prepareToPlay (sampleRate, blockSize);
                                }
                            });
    }

    ~FactoryEffect()
    {
        runOnMessageThread ([this] { effect.reset(); });
    }

    InternalPlugin* get() const { return effect.get(); }
    InternalPlugin* operator->() const { return effect.get(); }
    InternalPlugin& operator*() const { return *effect; }

    // Where the effect's own host stands for its next block.
    void setHostPosition (const juce::AudioPlayHead::PositionInfo& p) { playHead.position = p; }

private:
    SettablePlayHead playHead;
    std::unique_ptr<InternalPlugin> effect;
};

// A stereo buffer of zeros (a new buffer's contents are undefined).
inline juce::AudioBuffer<float> silence (int length)
{
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    return b;
}

// Processes input through the effect's block loop in blocks whose sizes cycle
// through blockSizes; returns the output.
inline juce::AudioBuffer<float> runInBlocks (InternalPlugin& effect, const juce::AudioBuffer<float>& input,
                                             const std::vector<int>& blockSizes)
{
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    juce::AudioBuffer<float> block (channels, *std::max_element (blockSizes.begin(), blockSizes.end()));
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0; start < input.getNumSamples();)
    {
        const int n = juce::jmin (blockSizes[next++ % blockSizes.size()], input.getNumSamples() - start);
        block.setSize (channels, n, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        effect.processBlock (block, midi);

        for (int ch = 0; ch < channels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);

        start += n;
    }

    return output;
}

// The effect's editor from createUI, or null while it has none. Message thread.
inline std::unique_ptr<juce::Component> makeEditor (InternalPlugin& effect)
{
    return std::unique_ptr<juce::Component> (effect.createUI());
}

// Feeds noise through the effect on a thread of its own, a block about every
// 10 ms, for as long as it lives: editors that poll their effect then find it
// running whenever they look, as they do in a rack.
class RenderingThread
{
public:
    explicit RenderingThread (InternalPlugin& effectToRun)
        : effect (effectToRun), thread ([this] { run(); })
    {
    }

    ~RenderingThread()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        juce::Random random (43);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);

            effect.processBlock (block, midi);
            juce::Thread::sleep (10);
        }
    }

    InternalPlugin& effect;
    std::atomic<bool> stop { false };
    std::thread thread;
};

//==============================================================================
// The effect's saved state and its restoring, as a host or an owner does it:
// the processor's full state (getStateInformation, with "Enabled", the node
// and what the effect saves of its own), or for a member-only effect the
// child its owner keeps (saveStateInto). Any thread but the message thread.
inline juce::ValueTree saveEffectState (InternalPlugin& effect, bool asMember = false)
{
    if (asMember)
    {
        juce::ValueTree owner ("Owner");
        effect.saveStateInto (owner);
        return owner.getChild (0);
    }

    juce::MemoryBlock block;
    effect.getStateInformation (block);
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

// Returns once the effect's load-save run has applied the state.
inline void restoreEffectState (InternalPlugin& effect, const juce::ValueTree& state, bool asMember = false)
{
    if (asMember)
    {
        juce::ValueTree owner ("Owner");
        owner.appendChild (state.createCopy(), nullptr);
        effect.loadStateFrom (owner);
    }
    else
    {
        juce::MemoryOutputStream out;
        state.writeToStream (out);
        effect.setStateInformation (out.getData(), (int) out.getDataSize());
    }

    waitFor ([&] { return ! effect.isLoadingState(); }, 10000);
}
} // namespace testing_support
