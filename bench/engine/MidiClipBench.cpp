#include "engine/MidiClip.h"
#include "support/Budget.h"

namespace
{
// The audio thread's clip read for one 512-sample block at 120 bpm, 4/4,
// 44.1 kHz, over six rows of 32 notes, walking the bar block by block.
void BM_ClipReadPerBlock (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    constexpr double samplesPerBar = 88200.0;
    constexpr float unitsPerBlock = (float) (MidiClip::barLength * blockSize / samplesPerBar);

    MidiClip clip;
    clip.baseNote = 64;
    clip.setNumRows (70);

    for (int row = 0; row < 6; ++row)
    {
        auto* sequence = clip.getRowAt (row);
        sequence->note = 64 + row;

        for (int n = 0; n < 32; ++n)
            sequence->addNote ((float) n * 0.125f, 0.1f, 0.8f);
    }

    ClipEventList events;
    events.reserve (6 * 256 * 2);
    float position = 0.0f;

    for (auto _ : state)
    {
        clip.getEventsInRange (position, position + unitsPerBlock, events);
        benchmark::DoNotOptimize (events.size());
        position += unitsPerBlock;

        if (position >= MidiClip::barLength)
            position = 0.0f;
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (blockSize, sampleRate));
}
} // namespace

BENCHMARK (BM_ClipReadPerBlock);
