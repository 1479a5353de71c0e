#include "support/Budget.h"

// The tests' small processor registers parameters the way the processor base does.
#include "../../tests/core/HostedProcessor.h"

#include <vector>

namespace
{
// One block in which 64 registered parameters change, each shown to the host
// through two proxies on one value object: mapping, clamping, quantising, the
// value object's listeners and the queued host notifications.
void BM_ChangeRegisteredParameters (benchmark::State& state)
{
    constexpr int numValues = 64;
    testing_support::HostedProcessor processor;
    std::vector<MidiParam*> changed;

    for (int i = 0; i < numValues; ++i)
    {
        auto* first = new MidiParam ("Param " + juce::String (i), juce::NormalisableRange<float> (20.0f, 20000.0f));
        processor.host (first);
        processor.host (new MidiParam ("Proxy " + juce::String (i), first));
        first->setSkewForCentre (1000.0f);
        changed.push_back (first);
    }

    float x = 0.0f;

    for (auto _ : state)
    {
        for (auto* p : changed)
        {
            x += 0.0137f;

            if (x > 1.0f)
                x -= 1.0f;

            p->setNormalisedValue (x, true, 0.0);
        }
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
}
} // namespace

BENCHMARK (BM_ChangeRegisteredParameters);
