// Pads start sample-accurately: a clip note sounds its pad's sample from the
// note's own sample in the block, first samples included, and a live start
// (the analysis thread's, while recording) from the first sample of the next block.
#include "engine/KettlerunProcFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;

// 40 ms of decaying noise: every sample differs from its neighbours, so a start
// one sample off, a skipped stretch or a fade-in shows in the correlation.
std::vector<float> makeBurst (int length)
{
    std::vector<float> s ((size_t) length);
    juce::Random random (11);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] = 0.8f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 530.0f);

    return s;
}

void loadSound (SamplePlayer& p, const std::vector<float>& sound)
{
    {
        const juce::ScopedLock sl (p.clip->lock);
        p.clip->buffer.setSize (2, (int) sound.size());

        for (int c = 0; c < 2; ++c)
            p.clip->buffer.copyFrom (c, 0, sound.data(), (int) sound.size());

        p.clip->publishLength();
    }

    p.shifter.setClip (&p.clip->buffer, p.clip.get());
}

// Runs silent input through the processor and keeps its left output and the
// absolute sample of every note-on of `note`.
struct Recorder
{
    explicit Recorder (RunningKettlerun& k) : kettle (k) {}

    void run (int blocks, const std::function<void (int)>& beforeBlock = {})
    {
        const int n = kettle.blockSize;

        for (int b = 0; b < blocks; ++b)
        {
            if (beforeBlock)
                beforeBlock (b);

            juce::AudioBuffer<float> audio (2, n);
            audio.clear();
            juce::MidiBuffer midi;
            kettle.run (audio, midi);

            for (const auto m : midi)
                if (m.getMessage().isNoteOn())
                    noteOns.push_back ((juce::int64) out.size() + m.samplePosition);

            const auto& beats = kettle.proc->beatsNode.getBuffer();
            out.insert (out.end(), beats.getReadPointer (0), beats.getReadPointer (0) + n);
        }
    }

    RunningKettlerun& kettle;
    std::vector<float> out;
    std::vector<juce::int64> noteOns;
};

struct Match
{
    double score;
    int lag;
    double gain;
};

// The best normalised cross-correlation of the output with the sound placed at
// `at` + lag, and the least-squares gain of the sound at that lag.
Match bestMatch (const std::vector<float>& out, juce::int64 at, const std::vector<float>& sound, int range)
{
    Match best { -2.0, 0, 0.0 };

    for (int lag = -range; lag <= range; ++lag)
    {
        double cross = 0.0, outSquares = 0.0, soundSquares = 0.0;

        for (size_t i = 0; i < sound.size(); ++i)
        {
            const auto o = (double) out[(size_t) (at + lag + (juce::int64) i)];
            cross += o * sound[i];
            outSquares += o * o;
            soundSquares += (double) sound[i] * sound[i];
        }

        const auto score = outSquares > 0.0 ? cross / std::sqrt (outSquares * soundSquares) : 0.0;

        if (score > best.score)
            best = { score, lag, cross / soundSquares };
    }

    return best;
}

// The pad's sound from `at` exactly: nothing before it, the sound itself at lag 0,
// and the same rendering, first samples included and as loud, as the pad's
// `reference` start from a block's first sample.
void expectSoundFrom (const std::vector<float>& out, juce::int64 at, const std::vector<float>& sound,
                      juce::int64 reference)
{
    for (juce::int64 i = at - 64; i < at; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << "sound before its start, " << at - i << " samples early";

    EXPECT_EQ (bestMatch (out, at, sound, 32).lag, 0);

    const std::vector<float> heard (out.begin() + reference, out.begin() + reference + (long) sound.size());
    ASSERT_NE (heard[0], 0.0f) << "the first sample is missing";

    const auto m = bestMatch (out, at, heard, 32);
    EXPECT_GT (m.score, 0.999);
    EXPECT_EQ (m.lag, 0);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (m.gain), 0.0, 0.1);

    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (out[(size_t) (at + i)], heard[(size_t) i], 0.01f * std::abs (heard[0]) + 1.0e-5f) << "sample " << i;
}

// A playing processor whose pad 1 holds the burst.
struct KettlerunPadStart : ::testing::Test
{
    void load (bool recording)
    {
        proc.beatClip.recording = recording;
        loadSound (*proc.players[1], sound);
    }

    RunningKettlerun kettle { 44100.0, 512 };
    KettlerunProc& proc = *kettle.proc;
    const std::vector<float> sound = makeBurst (1764);
};

TEST_F (KettlerunPadStart, AClipNoteSoundsItsPadFromItsOffsetInTheBlock)
{
    load (false);

    const int n = kettle.blockSize;
    const int L = kettle.samplesPerBar();
    // A block plays the notes of the block before it, from their offset there.
    // The first start, at a block's first sample, is the reference the others must equal.
    const std::pair<int, int> notes[] = { { 20, 0 }, { 40, 300 }, { 60, 1 }, { 80, 511 }, { 100, 0 } };

    for (auto [block, offset] : notes)
        proc.beatClip.getRow (65)->addNote ((float) (4.0 * ((block - 1) * n + offset + 0.5) / L), 0.125f, 1.0f);

    Recorder recorder (kettle);
    recorder.run (120);

    ASSERT_EQ (recorder.noteOns.size(), std::size (notes));

    for (size_t i = 0; i < std::size (notes); ++i)
    {
        const auto [block, offset] = notes[i];
        SCOPED_TRACE ("offset " + juce::String (offset));
        ASSERT_EQ (recorder.noteOns[i], (juce::int64) block * n + offset);
        expectSoundFrom (recorder.out, recorder.noteOns[i], sound, recorder.noteOns[0]);
    }
}

TEST_F (KettlerunPadStart, ALiveStartWhileRecordingSoundsFromTheNextBlocksFirstSample)
{
    load (true);

    // Twice: once on a pad never started since its load, once on a pad whose
    // last sound has ended.
    const int starts[] = { 10, 30 };

    Recorder recorder (kettle);
    recorder.run (40, [&] (int block)
    {
        if (std::find (std::begin (starts), std::end (starts), block) != std::end (starts))
        {
            // As the analysis thread starts a pad it recognised.
            std::thread analysis ([&] { proc.players[1]->startNote (0, 1.0f); });
            analysis.join();
        }
    });

    for (int block : starts)
    {
        SCOPED_TRACE ("block " + juce::String (block));
        expectSoundFrom (recorder.out, (juce::int64) block * kettle.blockSize, sound, (juce::int64) starts[1] * kettle.blockSize);
    }
}
} // namespace
