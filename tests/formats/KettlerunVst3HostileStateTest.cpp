// A crafted state handed to the built VST3 through the host's restore: refused,
// with the instance keeping the state it had and going on processing.
#include "formats/HostedKettlerun.h"
#include "support/HostileTrees.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

constexpr int latency = 2048; // the analysis FFT size at 120 BPM 4/4, 44.1 kHz
constexpr int stateWaitMs = 20000;

// The older XML block: magic, length, text.
juce::MemoryBlock xmlBlockOf (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}

// The host's blob with the component's bytes replaced by `component`.
juce::MemoryBlock withComponentBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (xml == nullptr)
        return {};

    if (auto* element = xml->getChildByName ("IComponent"))
    {
        element->deleteAllChildElements();
        element->addTextElement (component.toBase64Encoding());
    }

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

juce::var recMidiOf (const HostedKettlerun& k)
{
    const auto session = HostedKettlerun::pluginTreeOf (k.getState()).getChildWithName ("session");
    return session.isValid() && session.hasProperty ("recMidi") ? juce::var (session["recMidi"]) : juce::var();
}

float sine (int, juce::int64 t)
{
    return 0.5f * std::sin (0.05f * (float) t);
}
} // namespace

TEST (KettlerunVst3HostileState, ACraftedXmlStateIsRefusedAndTheInstanceGoesOn)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (latency));

    // A state the instance would not have by default, to see that it stays.
    const auto original = k.getState();
    auto tree = HostedKettlerun::pluginTreeOf (original);
    tree.getChildWithName ("session").setProperty ("recMidi", false, nullptr);
    k.setState (HostedKettlerun::withPluginTree (original, tree));
    ASSERT_TRUE (waitFor ([&] { return recMidiOf (k) == juce::var (false); }, stateWaitMs));

    k.play (20 * 512, sine);
    const auto before = HostedKettlerun::pluginTreeOf (k.getState());

    for (const auto& [name, text] : hostile_trees::hostileXml (1000000))
    {
        SCOPED_TRACE (name);
        k.setState (withComponentBytes (original, xmlBlockOf (text)));
        drainMessageQueue();
        k.play (20 * 512, sine);

        EXPECT_TRUE (HostedKettlerun::pluginTreeOf (k.getState()).isEquivalentTo (before));
    }

    // Still the delayed input at the output once the blocks go on.
    const auto from = k.played - 10 * 512;
    float peak = 0.0f;

    for (auto t = from; t < k.played; ++t)
    {
        ASSERT_TRUE (std::isfinite (k.out (0, t)) && std::isfinite (k.out (1, t)));
        peak = juce::jmax (peak, std::abs (k.out (0, t)));
    }

    EXPECT_GT (peak, 0.1f);
}
