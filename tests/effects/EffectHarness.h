// Runs internal effects as an effect slot does: made by the factory on the
// message thread, prepared, given a play head, and fed through processBlock
// in blocks of chosen sizes.
#pragma once

#include "core/InternalPlugin.h"
#include "core/TestProcessor.h"
#include "effects/EffectTraits.h"
#include "support/TestHelpers.h"

#include <algorithm>
#include <functional>
#include <string>
#include <memory>
#include <ostream>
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

// An effect of the factory (or a member-only one), prepared and given a play
// head; built and destroyed on the message thread.
class FactoryEffect
{
public:
    explicit FactoryEffect (int typeCode, double sampleRate = 44100.0, int blockSize = 512)
        : FactoryEffect (SuiteEffect { typeCode, {}, {} }, sampleRate, blockSize)
    {
    }

    explicit FactoryEffect (const SuiteEffect& kind, double sampleRate = 44100.0, int blockSize = 512)
    {
        runOnMessageThread ([&]
                            {
                                effect.reset (makeSuiteEffect (kind));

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

private:
    StaticPlayHead playHead;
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

//==============================================================================
// The effect's saved state and its restoring: the parameters, each as a child
// under its identifier, plus what the effect saves of its own. This is the one
// place to move to the processor's full state once it saves one.
inline juce::ValueTree saveEffectState (InternalPlugin& effect)
{
    juce::ValueTree state (effect.getStateIdentifier());

    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < effect.getParameterCount(); ++i)
                                effect.getParameterById (i)->saveState (state);

                            effect.saveExtraState (state);
                        });

    return state;
}

inline void restoreEffectState (InternalPlugin& effect, juce::ValueTree state)
{
    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < effect.getParameterCount(); ++i)
                                effect.getParameterById (i)->loadState (state);

                            effect.loadExtraState (state);
                        });
}
} // namespace testing_support
