// A crafted state handed to the built VST3 through the host's restore: refused,
// with the instance keeping the state it had and going on processing.
#include "formats/HostedKettlerun.h"
#include "support/HostileTrees.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;


std::vector<float> hostValuesOf (const HostedKettlerun& k)
{
    std::vector<float> values;

    for (auto* p : k.instance->getParameters())
        values.push_back (p->getValue());

    return values;
}

juce::ValueTree withoutSession (juce::ValueTree tree)
{
    tree.removeChild (tree.getChildWithName ("session"), nullptr);
    return tree;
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

    // Values the instance would not have by default, set as a host sets them (no restore
    // runs for them, so nothing is still settling when the crafted states arrive).
    // The thresholds and the beat equaliser leave the thru path as it is.
    const auto& parameters = k.instance->getParameters();
    ASSERT_GE (parameters.size(), 14);

    runOnMessageThread ([&]
                        {
                            for (int i : { 4, 5, 10, 11 })
                                parameters[i]->setValueNotifyingHost (0.05f * (float) i);
                        });

    k.play (20 * 512, sine);
    drainMessageQueue();
    const auto valuesBefore = hostValuesOf (k);
    const auto original = k.getState();
    const auto treeBefore = withoutSession (HostedKettlerun::pluginTreeOf (k.getState()));

    for (const auto& [name, text] : hostile_trees::hostileXml (1000000))
    {
        SCOPED_TRACE (name);
        k.setState (HostedKettlerun::withComponentBytes (original, hostile_trees::xmlBlockOf (text)));
        drainMessageQueue();
        k.play (20 * 512, sine);
        drainMessageQueue();

        // The host restores its own controller part of the blob, which rounds the
        // values it holds; the session's fingerprints learn from the audio played.
        const auto values = hostValuesOf (k);
        ASSERT_EQ (values.size(), valuesBefore.size());

        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], valuesBefore[i], 1.0e-6f) << i;

        EXPECT_TRUE (withoutSession (HostedKettlerun::pluginTreeOf (k.getState())).isEquivalentTo (treeBefore));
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
