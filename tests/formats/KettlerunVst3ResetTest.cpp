// A new instance after one the user changed (what the standalone's "Reset to
// default state" makes: the processor closed, a new one made) starts with the
// values a first instance has: what belongs to a project stays with the project.
#include "formats/HostedKettlerun.h"
#include "support/TreeDifferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace testing_support;

constexpr int resetWaitMs = 20000;

// Until its initial load is over an instance's blocks are silent; then the
// input comes through, delayed by the latency.
bool waitUntilLoaded (HostedKettlerun& k)
{
    return waitFor ([&]
                    {
                        const auto from = k.played;
                        k.play (k.blockSize, [] (int, juce::int64 t) { return 0.25f * (float) std::sin (0.05 * (double) t); });

                        for (auto t = from; t < k.played; ++t)
                            if (std::abs (k.out (0, t)) > 1.0e-4f)
                                return true;

                        return false;
                    },
                    resetWaitMs);
}
} // namespace

TEST (KettlerunVst3Reset, ANewInstanceAfterOneTheUserChangedStartsWithAFirstInstancesValues)
{
    std::vector<float> first;
    juce::ValueTree firstTree;

    {
        HostedKettlerun k;
        ASSERT_TRUE (k.isValid()) << k.error;
        ASSERT_TRUE (waitUntilLoaded (k));
        first = k.parameterValues();
        firstTree = HostedKettlerun::pluginTreeOf (k.getState());
    }

    // "Thru", "Beats", "Crossfade", "Mag Threshold", "Var Threshold": the project's own values.
    const std::pair<int, float> moved[] = { { 1, 0.7f }, { 2, 0.65f }, { 3, 0.83f }, { 4, 0.4f }, { 5, 0.3f } };

    {
        HostedKettlerun user;
        ASSERT_TRUE (user.isValid()) << user.error;
        ASSERT_TRUE (waitUntilLoaded (user));

        for (const auto& [index, value] : moved)
        {
            auto* p = user.instance->getParameters()[index];
            runOnMessageThread ([&]
                                {
                                    p->beginChangeGesture();
                                    p->setValueNotifyingHost (value);
                                    p->endChangeGesture();
                                });
            ASSERT_NEAR (p->getValue(), value, 1.0e-4f) << index;
            ASSERT_GT (std::abs (p->getValue() - first[(size_t) index]), 0.01f) << index;
        }

        // The processor takes them with its next block: its project then differs.
        ASSERT_TRUE (waitFor ([&]
                              {
                                  user.play (user.blockSize, [] (int, juce::int64) { return 0.0f; });
                                  return ! treeDifferences (firstTree, HostedKettlerun::pluginTreeOf (user.getState())).isEmpty();
                              },
                              resetWaitMs));
    } // closed, as the reset closes the processor before it makes a new one

    HostedKettlerun reset;
    ASSERT_TRUE (reset.isValid()) << reset.error;
    ASSERT_TRUE (waitUntilLoaded (reset));
    const auto values = reset.parameterValues();
    ASSERT_EQ (values.size(), first.size());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ (values[i], first[i]) << reset.instance->getParameters()[(int) i]->getName (100);

    // What the processor itself holds (the host's view above is only what it was told).
    const auto diff = treeDifferences (firstTree, HostedKettlerun::pluginTreeOf (reset.getState()));
    EXPECT_TRUE (diff.isEmpty()) << diff.joinIntoString ("\n");
}
