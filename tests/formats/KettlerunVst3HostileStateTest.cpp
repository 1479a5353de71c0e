// A crafted state handed to the built VST3 through the host's restore: refused,
// with the instance keeping the state it had and going on processing.
#include "formats/HostedKettlerun.h"
#include "support/AudioBuffers.h"
#include "support/HostileTrees.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;


juce::ValueTree withoutSession (juce::ValueTree tree)
{
    tree.removeChild (tree.getChildWithName ("session"), nullptr);
    return tree;
}

float sine (int, juce::int64 t)
{
    return 0.5f * std::sin (0.05f * (float) t);
}

struct Rendering
{
    float rms = 0.0f;
    bool finite = true;
};

// numSamples of noise counted from its own start; the output after skip is measured.
Rendering playNoise (HostedKettlerun& k, juce::int64 numSamples, juce::int64 skip = 0)
{
    const auto start = k.played;
    k.play (numSamples, [start] (int c, juce::int64 t) { return whiteNoise (c, t - start); });

    Rendering r;
    double sum = 0.0;
    juce::int64 counted = 0;

    for (auto t = start; t < k.played; ++t)
        for (int c = 0; c < 2; ++c)
        {
            const auto s = k.out (c, t);
            r.finite = r.finite && std::isfinite (s);

            if (t - start >= skip)
            {
                sum += (double) s * s;
                ++counted;
            }
        }

    r.rms = counted > 0 ? (float) std::sqrt (sum / (double) counted) : 0.0f;
    return r;
}

// An instance that renders offline, so a restored project is in place at the next block.
void renderOffline (HostedKettlerun& k)
{
    k.instance->setNonRealtime (true);
    k.prepare (k.sampleRate, k.blockSize);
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
    const auto valuesBefore = k.parameterValues();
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
        const auto values = k.parameterValues();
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

// The thru equaliser's low band with every number at 1e30, then the project it
// was spoiled from, in one instance: the output stays finite and sounding, and
// the project sounds as it does in a fresh instance from its second bar on.
TEST (KettlerunVst3HostileState, AFarOutBandThenTheProjectSoundsAsInAFreshInstance)
{
    juce::MemoryBlock project;

    {
        HostedKettlerun source;
        ASSERT_TRUE (source.isValid()) << source.error;
        // Thru Lo and Thru Hi moved, as a host sets them.
        runOnMessageThread ([&]
                            {
                                source.instance->getParameters()[6]->setValueNotifyingHost (0.7f);
                                source.instance->getParameters()[9]->setValueNotifyingHost (0.9f);
                            });
        drainMessageQueue();
        project = source.getState();
    }

    const auto projectTree = HostedKettlerun::pluginTreeOf (project);
    juce::ValueTree spoiledTree;

    for (const auto& child : hostile_trees::parameterChildrenOf (projectTree))
        if (child.path == "ThruLo")
            spoiledTree = child.editedCopy (projectTree, hostile_trees::numberSpoilers()[0].second);

    ASSERT_TRUE (spoiledTree.isValid());
    ASSERT_EQ ((double) spoiledTree.getChildWithName ("ThruLo")["value"], 1.0e30);

    HostedKettlerun fresh;
    ASSERT_TRUE (fresh.isValid()) << fresh.error;
    renderOffline (fresh);
    const auto bar = fresh.samplesPerBar();
    fresh.setState (project);
    const auto reference = playNoise (fresh, 3 * bar, bar);
    ASSERT_TRUE (reference.finite);
    ASSERT_GT (reference.rms, 1.0e-3f);

    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    renderOffline (k);

    // The band held at its range's top: louder, not 20 dB down or silent.
    k.setState (HostedKettlerun::withPluginTree (project, spoiledTree));
    const auto spoiled = playNoise (k, bar);
    EXPECT_TRUE (spoiled.finite);
    EXPECT_GT (spoiled.rms, 0.1f * reference.rms);

    k.setState (project);
    const auto restored = playNoise (k, 3 * bar, bar);
    EXPECT_TRUE (restored.finite);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (restored.rms, -200.0f), juce::Decibels::gainToDecibels (reference.rms), 0.1f);
}
