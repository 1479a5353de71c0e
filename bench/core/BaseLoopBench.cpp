/*
 * Times the base class's processBlock around an empty hook, for one processor and for a root that
 * calls 15 others. Both benchmarks go through runLoop, which prepares the processor, builds its
 * input before the timing starts, and then sends the same buffer through again and again. The
 * result is also reported as a share of the block's real-time budget.
 */
#include "core/BenchProcessor.h"
#include "support/Budget.h"

namespace
{
using namespace bench_support;

constexpr double sampleRate = 48000.0;

// Spreads the events evenly over n samples: for 64 they fall at 0, 4, 8 up to 60, all inside the
// block. Values go from 0 to 105, within MIDI's limit of 127.
juce::MidiBuffer sixteenEvents (int n)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < 16; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + i % 8, i * 7), (i * n) / 16);

    return midi;
}

// Runs one block of processor per iteration; args: block size, MIDI events on (1) or off (0).
void runLoop (benchmark::State& state, BenchProcessor& proc, int blockSize, bool withMidi)
{
    HostPlayHead head;
    proc.isRoot = true;
    proc.setPlayHead (&head);
    proc.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

    const auto midiIn = withMidi ? sixteenEvents (blockSize) : juce::MidiBuffer();
    juce::MidiBuffer midi;
    // Room is reserved here so that refilling the buffer in the timed loop need not allocate.
    midi.ensureSize (4096);

    for (auto _ : state)
    {
        // The processor gets this buffer to write to, so every block starts again from the
        // untouched midiIn.
        midi.clear();
        midi.addEvents (midiIn, 0, -1, 0);
        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}

// One processor, empty hook, 40 parameters, stereo at 48 kHz; arg 1 adds 16 MIDI events.
void BM_BaseLoop (benchmark::State& state)
{
    BenchProcessor proc (40);
    runLoop (state, proc, (int) state.range (0), state.range (1) != 0);
}

// A root and 15 inner processors, each with 40 parameters.
void BM_BaseLoopTree (benchmark::State& state)
{
    BenchProcessor root (40);
    juce::OwnedArray<BenchProcessor> inner;
    const int blockSize = (int) state.range (0);
    HostPlayHead head;

    for (int i = 0; i < 15; ++i)
    {
        // runLoop sets the play head and prepares only the root, and BenchProcessor::prepare
        // passes nothing on, so each inner processor is set up here.
        auto* p = inner.add (new BenchProcessor (40));
        p->setPlayHead (&head);
        p->prepareToPlay (sampleRate, blockSize);
        root.innerProcessors.add (p);
    }

    runLoop (state, root, blockSize, false);
}
} // namespace

BENCHMARK (BM_BaseLoop)->Args ({ 64, 0 })->Args ({ 128, 0 })->Args ({ 512, 0 })->Args ({ 64, 1 })->Args ({ 512, 1 });
BENCHMARK (BM_BaseLoopTree)->Arg (64)->Arg (512);
