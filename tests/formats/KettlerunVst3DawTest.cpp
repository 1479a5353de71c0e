// The built VST3 driven the way a DAW drives it beyond a plain play: a reset
// of every parameter to the default the host reads.
#include "formats/HostedKettlerun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

constexpr int latency = 2048; // the analysis FFT size at 120 BPM 4/4, 44.1 kHz

// White noise in -0.5..0.5, one generator per channel, drawn in time order.
struct Noise
{
    float operator() (int channel, juce::int64) { return random[(size_t) channel].nextFloat() - 0.5f; }
    std::array<juce::Random, 2> random { juce::Random (17), juce::Random (29) };
};

// Each value the plug-in keeps for its parameters, by the key its tree saves them under.
std::map<juce::String, juce::var> storedValues (const HostedKettlerun& k)
{
    std::map<juce::String, juce::var> values;
    const auto tree = HostedKettlerun::pluginTreeOf (k.getState());

    for (const auto& child : tree)
        if (child.hasProperty ("value"))
            values[child.getType().toString()] = child["value"];

    return values;
}

//==============================================================================
// A host shows each parameter's default and sets it on "reset to default"
// (a double-click on a knob in most hosts). In a fresh instance that is the
// value the parameter already has: the reset changes no value and no sound.
TEST (KettlerunVst3Defaults, EveryDefaultTheHostReadsIsTheFreshValueAndAResetChangesNothing)
{
    HostedKettlerun reset, untouched;
    ASSERT_TRUE (reset.isValid()) << reset.error;
    ASSERT_TRUE (untouched.isValid()) << untouched.error;
    ASSERT_TRUE (reset.waitForLatency (latency));
    ASSERT_TRUE (untouched.waitForLatency (latency));

    const auto& params = reset.instance->getParameters();
    ASSERT_GE (params.size(), 15);

    for (auto* p : params)
    {
        SCOPED_TRACE (p->getName (100));
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), p->getText (p->getValue(), 100));
        EXPECT_NEAR (p->getDefaultValue(), p->getValue(), 1.0e-4f);
    }

    for (auto* p : params)
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
    }

    Noise a, b;
    reset.play (2 * reset.samplesPerBar(), std::ref (a));
    untouched.play (2 * untouched.samplesPerBar(), std::ref (b));

    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (juce::int64 t = 0; t < reset.played; ++t)
            worst = juce::jmax (worst, std::abs (reset.out (c, t) - untouched.out (c, t)));

    EXPECT_LT (worst, 1.0e-6f);

    // Loud enough that a gain change would show.
    float peak = 0.0f;

    for (juce::int64 t = latency; t < reset.played; ++t)
        peak = juce::jmax (peak, std::abs (untouched.out (0, t)));

    EXPECT_GT (peak, 0.1f);
    EXPECT_EQ (storedValues (reset), storedValues (untouched));
}

} // namespace
