// Filter designs on 512-sample stereo blocks at 44.1 kHz: steady state, and
// kept in transition for the whole block (a redesign at every sample).
#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "support/Budget.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;

struct StereoBlock
{
    StereoBlock()
    {
        juce::Random random (1);

        for (auto* c : { &left, &right })
            for (auto& x : *c)
                x = random.nextFloat() * 0.5f - 0.25f;
    }

    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
    float* channels[2] { left.data(), right.data() };
};

// Percentiles over the repetitions.
using bench_support::p99;

void finish (benchmark::State& state)
{
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

std::unique_ptr<Dsp::Filter> workingDesign (int family, int type)
{
    auto f = Dsp::Catalogue::createDesign (family, type, 2, Dsp::Catalogue::workingTransitionSamples);
    auto p = f->getDefaultParams();
    p[f->findParamId (Dsp::idSampleRate)] = sampleRate;
    f->setParams (p);
    return f;
}

// Arguments: family, type.
void BM_DesignSteady (benchmark::State& state)
{
    auto f = workingDesign ((int) state.range (0), (int) state.range (1));
    StereoBlock block;

    for (auto _ : state)
    {
        f->process (blockSize, block.channels);
        benchmark::DoNotOptimize (block.left.data());
    }

    finish (state);
}

// Arguments: family, type, the kind that moves. A new target before every
// block keeps the 1024-sample glide running through the whole block.
void BM_DesignInTransition (benchmark::State& state)
{
    auto f = workingDesign ((int) state.range (0), (int) state.range (1));
    const int index = f->findParamId ((Dsp::ParamID) state.range (2));
    const auto info = f->getParamInfo (index);
    StereoBlock block;
    bool up = false;

    for (auto _ : state)
    {
        up = ! up;
        f->setParam (index, info.toNativeValue (up ? 0.6 : 0.4));
        f->process (blockSize, block.channels);
        benchmark::DoNotOptimize (block.left.data());
    }

    finish (state);
}

// For comparison: six second-order sections of JUCE's IIR filter on each channel.
void BM_SixJuceIIRFilters (benchmark::State& state)
{
    using IIR = juce::dsp::IIR::Filter<float>;
    std::vector<IIR> filters;

    for (int i = 0; i < 12; ++i)
        filters.emplace_back (juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, 1000.0f + 300.0f * (float) i));

    StereoBlock block;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            juce::dsp::AudioBlock<float> channel (block.channels + c, 1, (size_t) blockSize);
            juce::dsp::ProcessContextReplacing<float> context (channel);

            for (int i = 0; i < 6; ++i)
                filters[(size_t) (c * 6 + i)].process (context);
        }

        benchmark::DoNotOptimize (block.left.data());
    }

    finish (state);
}

template <class Builder>
Builder* measured (Builder* b)
{
    return b->MinTime (0.05)->Repetitions (30)->ReportAggregatesOnly (true)->ComputeStatistics ("p99", p99);
}

void familyArgs (benchmark::internal::Benchmark* b)
{
    // One band pass per family (two sections at order 2), the RBJ band pass and a custom two-pole.
    for (int family = 1; family <= 8; ++family)
        b->Args ({ family, family == 8 ? 1 : 4 });
}

void transitionArgs (benchmark::internal::Benchmark* b)
{
    for (int family = 1; family <= 7; ++family)
        b->Args ({ family, 4, Dsp::idFrequency });

    // A moving gain rebuilds the analog prototype at every sample.
    b->Args ({ 1, 6, Dsp::idGain });
    b->Args ({ 2, 8, Dsp::idGain });
    b->Args ({ 3, 6, Dsp::idGain });
    b->Args ({ 4, 6, Dsp::idGain });
    b->Args ({ 8, 1, Dsp::idPoleTheta });
}
} // namespace

BENCHMARK (BM_DesignSteady)->Apply (familyArgs)->Apply ([] (auto* b) { measured (b); });
BENCHMARK (BM_DesignInTransition)->Apply (transitionArgs)->Apply ([] (auto* b) { measured (b); });
BENCHMARK (BM_SixJuceIIRFilters)->Apply ([] (auto* b) { measured (b); });
