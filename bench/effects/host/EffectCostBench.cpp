// What each internal effect costs where a player runs it, alone in a slot of a
// chain, and what all of them cost in three players' chains at once (against
// the sum of their costs alone): a stereo drum loop at 44.1 kHz in 64- and
// 512-sample blocks (1.451 and 11.61 ms), the effects at their construction
// values but for three continuous parameters each, which host automation
// sweeps before every block. The Driftlatch plays the four-second response of
// the convolution benchmarks.
//
// Each block's processor time on this thread is one sample (the clock would
// count other work on a shared machine): "median_pct" and "p99_pct" are the
// median and the 99th percentile of the blocks of one run, in percent of the
// block's budget. Pinned to one core, with the table for the README:
//   bash scripts/effect-costs.sh
#include "core/InternalPlugin.h"
#include "effects/host/EffectsHost.h"
#include "effects/time/DriftlatchProcessor.h"
#include "plugin/MySharedData.h"
#include "support/Budget.h"
#include "support/DrumLoop.h"
#include "support/ImpulseResponseBench.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using bench_support::drumLoopRate;

// Every type code the factory makes an effect for, ordered by code.
// BM_EffectCostChains checks the factory against it.
constexpr int effectCostCodes[] = { 1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15, 16, 17,
                                    18, 20, 28, 29, 32, 34, 35, 36, 37, 38, 39, 40, 49 };

constexpr int effectCostSweptPerEffect = 3;
constexpr double effectCostSweepSeconds = 4.0; // one sweep down and up again
constexpr double effectCostWarmUpSeconds = 1.0;
constexpr double effectCostTimedSeconds = 10.0; // of audio per run
constexpr int effectCostHighestProbedCode = 127;

int effectCostBlocks (double seconds, int blockSize)
{
    return (int) (seconds * drumLoopRate / blockSize);
}

// Effect chains as players hold them, each fed its own copy of one drum loop,
// with a few parameters of every effect moved through the host's path (the
// chain's parameter ids and the framework's setValue) before each block.
// Message thread.
class EffectCostRig
{
public:
    EffectCostRig (const std::vector<std::vector<int>>& chainCodes, int blockSizeToUse)
        : blockSize (blockSizeToUse), input (2, blockSizeToUse)
    {
        shared->sampleRate = drumLoopRate;
        shared->blockSize = blockSize;

        for (const auto& codes : chainCodes)
        {
            auto& host = *chains.emplace_back (std::make_unique<EffectsHost>());

            for (int slot = 0; slot < (int) codes.size(); ++slot)
            {
                auto* effect = InternalPlugin::createInternalEffect (codes[(size_t) slot]);

                if (effect == nullptr)
                    continue;

                const auto name = effect->getName();
                host.getSlot (slot)->effect->installInternalPlugin (effect, "custom-" + name + "-" + juce::String::toHexString (codes[(size_t) slot]));

                if (auto* echo = dynamic_cast<DriftlatchProcessor*> (effect))
                    echoes.push_back (echo);

                chooseSwept (host, slot, name);
            }

            host.prepareToPlay (drumLoopRate, blockSize);
            buffers.emplace_back (2, blockSize);
        }

        midi.ensureSize (4096);
    }

    // Gives every Driftlatch the response and plays silence until each has taken it over.
    bool loadResponses()
    {
        for (auto* echo : echoes)
        {
            echo->convolver.loadImpulseResponse (bench_support::impulseBenchFile().getFullPathName());

            if (! bench_support::impulseBenchWaitForLoad ([this] (juce::AudioBuffer<float>& silence) { play (silence); },
                                                          [echo] { return echo->convolver.getCurrentImpulseSize(); },
                                                          blockSize))
                return false;
        }

        return true;
    }

    // The next block of the loop through every chain; returns its processor time.
    double playLoopBlock()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, bench_support::drumLoop (transport.samples + i, noise));

        const double start = bench_support::threadCpuSeconds();
        play (input);
        return bench_support::threadCpuSeconds() - start;
    }

    // "Effect (swept, parameters)" per effect, for the label; the name alone when none is swept.
    juce::String describe() const { return description.joinIntoString ("; "); }

private:
    struct Swept
    {
        MidiParam* param;
        double phase;
    };

    // The first continuous parameters of the effect in the slot, by the ids
    // the chain gives its slots' mirrors: the mix and switches stay as built,
    // and a mirror with nothing behind it is left out.
    void chooseSwept (EffectsHost& host, int slot, const juce::String& name)
    {
        auto* node = host.getEffect (slot);
        auto* effect = node->getInternalPlugin();
        juce::StringArray names;

        // The effect's own parameter behind a mirror's value: it alone knows
        // whether it is a switch.
        const auto ownParameter = [effect] (const ParameterValueObject* value) -> MidiParam*
        {
            for (int i = 0; i < effect->getParameterCount(); ++i)
                if (auto* own = effect->getParameterById (i); own != nullptr && own->getValueObject() == value)
                    return own;

            return nullptr;
        };

        for (int index = 0; index < node->parameters.size() && names.size() < effectCostSweptPerEffect; ++index)
        {
            auto* param = host.getParameterById (EffectsHost::firstParameterId + slot * EffectsHost::idsPerSlot + index);
            auto* value = param != nullptr ? param->getValueObject() : nullptr;
            auto* own = value != nullptr ? ownParameter (value) : nullptr;

            if (own == nullptr)
                continue;

            // A proxy of another processor's switch is not marked as one: its name tells.
            const auto paramName = param->getName (100);
            const bool isSwitch = own->buttonMode != 0 || value->usesWholeNumbers() || value->copyRange().interval != 0.0f
                                  || paramName.endsWith ("Enable") || paramName.endsWith ("Enabled") || paramName.endsWith ("Mode");

            if (isSwitch || paramName == "Mix")
                continue;

            swept.push_back ({ param, (double) swept.size() / 7.0 });
            names.add (param->getName (100));
        }

        description.add (names.isEmpty() ? name : name + " (" + names.joinIntoString (", ") + ")");
    }

    void play (juce::AudioBuffer<float>& block)
    {
        const double position = (double) transport.samples / drumLoopRate / effectCostSweepSeconds;

        for (const auto& s : swept)
            s.param->setValue ((float) (0.5 + 0.35 * std::sin (juce::MathConstants<double>::twoPi * (position + s.phase))));

        shared->playHead.copyFrom (&transport);

        for (size_t c = 0; c < chains.size(); ++c)
        {
            buffers[c].makeCopyOf (block, true);
            midi.clear();
            chains[c]->processBlock (buffers[c], midi);
        }

        transport.samples += blockSize;
    }

    const int blockSize;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::vector<std::unique_ptr<EffectsHost>> chains;
    std::vector<juce::AudioBuffer<float>> buffers;
    std::vector<DriftlatchProcessor*> echoes;
    std::vector<Swept> swept;
    juce::StringArray description;
    juce::AudioBuffer<float> input;
    juce::MidiBuffer midi;
    juce::Random noise { 5 };
    bench_support::DrumLoopTransport transport;
};

// Per block size, each effect's median and 99th percentile alone (percent of
// the budget), one pair per run, for the chains' sum of the parts.
std::map<int, std::map<int, std::vector<std::pair<double, double>>>>& effectCostAloneRuns()
{
    static std::map<int, std::map<int, std::vector<std::pair<double, double>>>> runs;
    return runs;
}

// Warms the rig up, times blocks for the state's iterations and reports the
// quantiles; returns median and 99th percentile in percent of the budget.
std::pair<double, double> runEffectCost (benchmark::State& state, EffectCostRig& rig, int blockSize)
{
    if (! rig.loadResponses())
    {
        state.SkipWithError ("the Driftlatch's response did not load");
        return {};
    }

    for (int i = 0; i < effectCostBlocks (effectCostWarmUpSeconds, blockSize); ++i)
        rig.playLoopBlock();

    bench_support::BlockTimes times ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        const double seconds = rig.playLoopBlock();
        state.SetIterationTime (seconds);
        times.add (seconds);
    }

    const double budget = bench_support::blockBudgetSeconds (blockSize, drumLoopRate);
    times.report (state, budget);
    return { times.percentOfBudget (0.5, budget), times.percentOfBudget (0.99, budget) };
}

// Argument: type code.
void BM_EffectCostAlone (benchmark::State& state, int blockSize)
{
    const int code = (int) state.range (0);
    EffectCostRig rig ({ { code } }, blockSize);
    state.SetLabel (rig.describe().toStdString());
    effectCostAloneRuns()[blockSize][code].push_back (runEffectCost (state, rig, blockSize));
}

// Every type, in as few chains as their slots allow (12, 12 and 3). Adds the
// sum of the types' medians and 99th percentiles alone when those ran first.
void BM_EffectCostChains (benchmark::State& state, int blockSize)
{
    std::vector<int> made;

    for (int code = -1; code <= effectCostHighestProbedCode; ++code)
        if (std::unique_ptr<InternalPlugin> effect { InternalPlugin::createInternalEffect (code) })
            made.push_back (code);

    if (made != std::vector<int> (std::begin (effectCostCodes), std::end (effectCostCodes)))
    {
        state.SkipWithError ("the factory's types differ from effectCostCodes");
        return;
    }

    std::vector<std::vector<int>> chains;

    for (size_t i = 0; i < made.size(); ++i)
    {
        if (i % (size_t) EffectsHost::maxSlots == 0)
            chains.emplace_back();

        chains.back().push_back (made[i]);
    }

    EffectCostRig rig (chains, blockSize);
    state.SetLabel (std::to_string (made.size()) + " types in " + std::to_string (chains.size()) + " chains");
    runEffectCost (state, rig, blockSize);

    const auto& alone = effectCostAloneRuns()[blockSize];

    if (alone.size() != made.size())
        return;

    double medians = 0.0, p99s = 0.0;

    for (const auto& [code, runs] : alone)
    {
        std::vector<double> m, p;

        for (const auto& run : runs)
        {
            m.push_back (run.first);
            p.push_back (run.second);
        }

        std::sort (m.begin(), m.end());
        std::sort (p.begin(), p.end());
        medians += m[m.size() / 2];
        p99s += p[p.size() / 2];
    }

    state.counters["parts_median_pct"] = medians;
    state.counters["parts_p99_pct"] = p99s;
}

void effectCostCodeArgs (benchmark::internal::Benchmark* b)
{
    b->ArgName ("code");

    for (int code : effectCostCodes)
        b->Arg (code);
}

// Fixed runs of effectCostTimedSeconds each, timed by the blocks' processor time.
template <int blockSize>
void effectCostRuns (benchmark::internal::Benchmark* b)
{
    b->Iterations (effectCostBlocks (effectCostTimedSeconds, blockSize))
        ->Repetitions (3)
        ->ReportAggregatesOnly (true)
        ->UseManualTime();
}

BENCHMARK_CAPTURE (BM_EffectCostAlone, block64, 64)->Apply (effectCostCodeArgs)->Apply (effectCostRuns<64>);
BENCHMARK_CAPTURE (BM_EffectCostAlone, block512, 512)->Apply (effectCostCodeArgs)->Apply (effectCostRuns<512>);
BENCHMARK_CAPTURE (BM_EffectCostChains, block64, 64)->Apply (effectCostRuns<64>);
BENCHMARK_CAPTURE (BM_EffectCostChains, block512, 512)->Apply (effectCostRuns<512>);
} // namespace
