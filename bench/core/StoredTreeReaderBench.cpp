/*
 * Times StoredTreeReader against JUCE's own parsers on the same input of about 1 MB, once as a
 * binary tree and once as XML text. megabyteState builds the input ahead of the timing loop, so
 * only parsing is timed. Each benchmark reports its throughput from the size of what it really
 * parsed, and the share of one audio block's time that a parse would take.
 */
#include "core/StoredTreeReader.h"
#include "support/Budget.h"

namespace
{
// About 1 MB of stored state. Shape 0: parameter-like children only, the reader's
// worst case. Shape 1: a few children beside a large binary blob, like stored audio.
juce::MemoryBlock megabyteState (int shape)
{
    juce::ValueTree tree ("Kettlerun");
    juce::MemoryOutputStream out;

    if (shape == 1)
    {
        juce::MemoryBlock blob (1000000);
        tree.setProperty ("blob", juce::var (blob), nullptr);
    }

    // For shape 0 the stream holds the last measurement, not the current size: the tree is written
    // out only at i = 0, 256, 512 and so on. Measuring after every child would make building
    // quadratic, so the result may pass 1 000 000 bytes by up to 255 children.
    for (int i = 0; out.getDataSize() < 1000000; ++i)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", "param" + juce::String (i), nullptr);
        child.setProperty ("value", 0.001 * i, nullptr);
        child.setProperty ("min", 0.0, nullptr);
        child.setProperty ("max", 1.0, nullptr);
        child.setProperty ("channel", i % 16, nullptr);
        tree.appendChild (child, nullptr);

        if (i % 256 == 0 || shape == 1)
        {
            // Writing appends to the stream, so without the reset the sizes of earlier passes
            // would add up and end the loop too soon.
            out.reset();
            tree.writeToStream (out);
        }

        if (shape == 1 && i == 64)
            break;
    }

    out.reset();
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

void BM_JuceReadFromData (benchmark::State& state)
{
    const auto block = megabyteState ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::ValueTree::readFromData (block.getData(), block.getSize()));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) block.getSize());
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
}

void BM_BoundedReadTree (benchmark::State& state)
{
    const auto block = megabyteState ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (StoredTreeReader::readTree (block.getData(), block.getSize()));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) block.getSize());
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
}

// The same megabyte of parameter-like children as the older XML block's text: JUCE's
// parser alone, and the bounded reader (its check, then the same parser).
void BM_JuceParseXml (benchmark::State& state)
{
    const auto block = megabyteState (0);
    // The text comes from the binary block, so both XML benchmarks parse the same children as
    // shape 0.
    const auto text = juce::ValueTree::readFromData (block.getData(), block.getSize()).toXmlString();

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::parseXML (text));

    // Counts the text's own bytes, since the XML differs in size from the block it came from.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
}

void BM_BoundedParseXml (benchmark::State& state)
{
    const auto block = megabyteState (0);
    const auto text = juce::ValueTree::readFromData (block.getData(), block.getSize()).toXmlString();

    for (auto _ : state)
        benchmark::DoNotOptimize (StoredTreeReader::parseXml (text));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
}
} // namespace

BENCHMARK (BM_JuceParseXml)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BoundedParseXml)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceReadFromData)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BoundedReadTree)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
