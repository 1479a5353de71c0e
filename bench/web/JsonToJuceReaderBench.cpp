#include "support/Budget.h"
#include "web/JsonToJuceReader.h"

namespace
{
// The slowest reply the limits let through: as long as allowed, made of objects or
// arrays of plain values each as wide as allowed (shape 0: objects, 1: arrays).
juce::String widestReply (int shape)
{
    juce::MemoryOutputStream out;
    out << "[";

    for (int n = 0;; ++n)
    {
        juce::MemoryOutputStream node;
        node << (n > 0 ? "," : "") << (shape == 0 ? "{" : "[");

        for (int i = 0; i < JsonToJuceReader::maxWidth; ++i)
        {
            node << (i > 0 ? "," : "");

            if (shape == 0)
                node << "\"m" << i << "\":";

            node << i;
        }

        node << (shape == 0 ? "}" : "]");

        if ((int) (out.getDataSize() + node.getDataSize()) + 1 > JsonToJuceReader::maxTextBytes)
            break;

        out << node.toString();
    }

    out << "]";
    return out.toString();
}

void BM_ParseWidestReply (benchmark::State& state)
{
    const auto json = widestReply ((int) state.range (0));

    for (auto _ : state)
    {
        juce::ValueTree tree ("response");
        benchmark::DoNotOptimize (JsonToJuceReader::parse (json, tree));
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) json.getNumBytesAsUTF8());
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
}
} // namespace

BENCHMARK (BM_ParseWidestReply)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
