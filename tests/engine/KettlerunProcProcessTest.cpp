#include "effects/EffectHarness.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProcFixture.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

namespace
{
using namespace testing_support;

struct Event
{
    juce::int64 time; // samples since the run started
    int offset;
    juce::MidiMessage message;
};

// Runs blocks of noise (or silence) through the processor and keeps input, output and MIDI out.
struct Recorder
{
    explicit Recorder (RunningKettlerun& k, bool noise = true) : kettle (k), withNoise (noise) {}

    void run (int blocks, int blockSize = -1)
    {
        const int n = blockSize > 0 ? blockSize : kettle.blockSize;

        for (int b = 0; b < blocks; ++b)
        {
            auto audio = makeBuffer (2, n, [&] (int, int) { return withNoise ? random.nextFloat() - 0.5f : 0.0f; });

            for (int c = 0; c < 2; ++c)
                input[(size_t) c].insert (input[(size_t) c].end(), audio.getReadPointer (c), audio.getReadPointer (c) + n);

            juce::MidiBuffer midi;
            kettle.run (audio, midi);

            for (int c = 0; c < 2; ++c)
                output[(size_t) c].insert (output[(size_t) c].end(), audio.getReadPointer (c), audio.getReadPointer (c) + n);

            for (const auto m : midi)
                events.push_back ({ samples + m.samplePosition, m.samplePosition, m.getMessage() });

            samples += n;
        }
    }

    float in (int channel, juce::int64 t) const { return input[(size_t) channel][(size_t) t]; }
    float out (int channel, juce::int64 t) const { return output[(size_t) channel][(size_t) t]; }

    std::vector<Event> noteOns (int note) const
    {
        std::vector<Event> found;

        for (const auto& e : events)
            if (e.message.isNoteOn() && e.message.getNoteNumber() == note)
                found.push_back (e);

        return found;
    }

    RunningKettlerun& kettle;
    bool withNoise;
    juce::Random random { 42 };
    std::array<std::vector<float>, 2> input, output;
    std::vector<Event> events;
    juce::int64 samples = 0;
};

float thruGain (const KettlerunProc& proc, int channel)
{
    return proc.thruNode.gainRamps[(size_t) channel].target;
}

// What the thru path sends out for a signal that reached its equaliser: the
// signal through a fresh equaliser at unity band gains, in the recorder's
// blocks, at the node's gain.
std::array<std::vector<float>, 2> equalisedThru (const Recorder& rec, int blockSize,
                                                 const std::function<float (int channel, juce::int64 t)>& beforeEq)
{
    FactoryEffect eq (MultiBandEQProcessor::eqTypeCode, rec.kettle.sampleRate, blockSize);
    const auto out = runInBlocks (*eq, makeBuffer (2, (int) rec.samples, [&] (int ch, int i) { return beforeEq (ch, i); }),
                                  { blockSize });
    std::array<std::vector<float>, 2> result;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float g = thruGain (*rec.kettle.proc, ch);
        result[(size_t) ch].assign (out.getReadPointer (ch), out.getReadPointer (ch) + out.getNumSamples());

        for (auto& v : result[(size_t) ch])
            v *= g;
    }

    return result;
}

//==============================================================================
TEST (KettlerunProcThru, IsTheInputDelayedByExactlyTheLatency)
{
    struct Case
    {
        int latency, blockSize;
    };

    for (const auto& c : { Case { 2048, 512 }, Case { 0, 64 }, Case { 5000, 333 } })
    {
        SCOPED_TRACE (juce::String (c.latency) + " / " + juce::String (c.blockSize));
        RunningKettlerun kettle (44100.0, c.blockSize);
        kettle.proc->setLatencySamples (c.latency);

        Recorder rec (kettle);
        const int L = kettle.samplesPerBar();
        ASSERT_EQ (L, 88200);
        rec.run (2 * L / c.blockSize);

        const float g = thruGain (*kettle.proc, 0);
        EXPECT_NEAR (g, juce::Decibels::decibelsToGain (-3.0f), 1.0e-4f); // centre pan

        // Past the first bar the first block's fade-in has left the equaliser.
        const auto expected = equalisedThru (rec, c.blockSize, [&] (int ch, juce::int64 t)
                                             { return t >= c.latency ? rec.in (ch, t - c.latency) : 0.0f; });
        int mismatches = 0;

        for (juce::int64 t = L; t < rec.samples; ++t)
            for (int ch = 0; ch < 2; ++ch)
                if (std::abs (rec.out (ch, t) - expected[(size_t) ch][(size_t) t]) > 1.0e-5f)
                    ++mismatches;

        EXPECT_EQ (mismatches, 0);
    }
}

// A host that compensates the latency rolls one latency before the song
// start, at negative positions: that input belongs to the bar before, and
// comes out a latency later like the rest instead of being written over.
TEST (KettlerunProcThru, APreRollBeforeTheSongStartIsDelayedLikeTheRest)
{
    constexpr int latency = 2048;
    RunningKettlerun kettle;
    kettle.proc->setLatencySamples (latency);
    kettle.head.ppq = -latency / kettle.sampleRate * kettle.head.bpm / 60.0;

    Recorder rec (kettle);
    const int L = kettle.samplesPerBar();
    rec.run ((latency + L / 2) / kettle.blockSize);

    const auto expected = equalisedThru (rec, kettle.blockSize, [&] (int ch, juce::int64 t)
                                         { return t >= latency ? rec.in (ch, t - latency) : 0.0f; });
    float worst = 0.0f;

    // Past the first block, which fades in.
    for (juce::int64 t = kettle.blockSize; t < rec.samples; ++t)
        for (int ch = 0; ch < 2; ++ch)
            worst = juce::jmax (worst, std::abs (rec.out (ch, t) - expected[(size_t) ch][(size_t) t]));

    EXPECT_LT (worst, 1.0e-5f);
}

TEST (KettlerunProcThru, FirstBlockFadesInAndAStoppedHostIsSilent)
{
    RunningKettlerun kettle (44100.0, 512);
    // Without latency thru is the first block itself, so its fade-in shows.
    kettle.proc->setLatencySamples (0);
    Recorder rec (kettle);
    rec.run (1);

    rec.run (20);
    kettle.head.playing = false;
    const auto stoppedAt = rec.samples;
    rec.run (20);

    // Into the equaliser: the first block under the crossfade's fade-in, then
    // the input until the stop, then silence.
    const auto expected = equalisedThru (rec, 512, [&] (int ch, juce::int64 t)
                                         {
                                             if (t >= stoppedAt)
                                                 return 0.0f;

                                             return t < 512 ? rec.in (ch, t) * (float) t / 512.0f : rec.in (ch, t);
                                         });

    for (juce::int64 t = 0; t < rec.samples; ++t)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (rec.out (ch, t), expected[(size_t) ch][(size_t) t], 1.0e-5f) << "channel " << ch << " sample " << t;

    // Once the equaliser's tail has rung out a stopped host is silent.
    float peak = 0.0f;

    for (auto t = stoppedAt + 10 * 512; t < rec.samples; ++t)
        peak = juce::jmax (peak, std::abs (rec.out (0, t)), std::abs (rec.out (1, t)));

    EXPECT_LT (peak, 1.0e-6f);
}

// Until the analysis has built its frames only the analysis waits: the block
// is still delayed by the latency it reported. The blocks run on the message
// thread under the callback lock, which the frame rebuild needs, so none of
// them can see a frame.
TEST (KettlerunProcThru, BlocksBeforeTheFirstRebuildAreDelayedToo)
{
    constexpr double rate = 44100.0;
    constexpr int n = 512, blocks = 30;
    TransportHead head;
    MessageThreadOwned<KettlerunProc> proc;
    proc->setPlayHead (&head);
    proc->sharedData->playHead.copyFrom (&head);

    juce::Random random (8);
    const auto input = makeBuffer (2, n * blocks, [&] (int, int) { return random.nextFloat() - 0.5f; });
    juce::AudioBuffer<float> output (2, n * blocks);
    bool sawFrames = false;

    runOnMessageThread ([&]
                        {
                            const juce::ScopedLock sl (proc->getCallbackLock());
                            proc->prepareToPlay (rate, n);

                            for (int b = 0; b < blocks; ++b)
                            {
                                juce::AudioBuffer<float> audio (2, n);
                                juce::MidiBuffer midi;

                                for (int c = 0; c < 2; ++c)
                                    audio.copyFrom (c, 0, input, c, b * n, n);

                                proc->sharedData->playHead.copyFrom (&head);
                                proc->processBlock (audio, midi);
                                sawFrames = sawFrames || proc->getNumFrames() > 0;
                                head.ppq += n / rate * head.bpm / 60.0;

                                for (int c = 0; c < 2; ++c)
                                    output.copyFrom (c, b * n, audio, c, 0, n);
                            }
                        });

    EXPECT_FALSE (sawFrames);
    const int latency = proc->getLatencySamples();
    ASSERT_EQ (latency, 2048);

    FactoryEffect eq (MultiBandEQProcessor::eqTypeCode, rate, n);
    const auto expected = runInBlocks (*eq, makeBuffer (2, n * blocks, [&] (int c, int t)
                                                        { return t >= latency ? input.getSample (c, t - latency) : 0.0f; }),
                                       { n });

    for (int c = 0; c < 2; ++c)
    {
        const float g = thruGain (*proc, c);

        for (int t = 0; t < n * blocks; ++t)
            ASSERT_NEAR (output.getSample (c, t), g * expected.getSample (c, t), 1.0e-5f) << "channel " << c << " sample " << t;
    }
}

// "Crossfade" through the block: the thru level at each setting against its
// level at 0, measured on the same noise (the path is linear, so the ratio is
// the crossfade's gain alone).
TEST (KettlerunProcThru, CrossfadeSetsTheThruLevel)
{
    struct Case
    {
        float crossfade, db, toleranceDb;
    };

    auto levelAt = [] (float crossfade)
    {
        RunningKettlerun kettle (44100.0, 512);
        kettle.proc->setLatencySamples (0);
        kettle.proc->getParameterById (KettlerunProc::crossfadeIndex)->setPlainValue (crossfade);
        Recorder rec (kettle);
        rec.run (40);

        double squares = 0.0;

        for (juce::int64 t = 20 * 512; t < rec.samples; ++t)
            squares += juce::square ((double) rec.out (0, t));

        return 10.0 * std::log10 (squares);
    };

    const double reference = levelAt (0.0f);

    for (const auto& c : { Case { 100.0f, -94.0f, 0.1f }, Case { -100.0f, 0.0f, 0.01f },
                           Case { 51.0f, 0.0f, 0.01f }, Case { -51.0f, 0.0f, 0.01f } })
    {
        SCOPED_TRACE (c.crossfade);
        EXPECT_NEAR (levelAt (c.crossfade) - reference, c.db, c.toleranceDb);
    }
}

// The beats side of the crossfade: a pad sounding from the clip, no input,
// its level at each setting against its level at 0.
TEST (KettlerunProcThru, CrossfadeSetsTheBeatsLevel)
{
    struct Case
    {
        float crossfade, db, toleranceDb;
    };

    auto levelAt = [] (float crossfade)
    {
        RunningKettlerun kettle (44100.0, 512);
        EXPECT_TRUE (kettle.loaded);
        auto& proc = *kettle.proc;
        proc.beatClip.recording = false;
        proc.getParameterById (KettlerunProc::crossfadeIndex)->setPlainValue (crossfade);

        // A pad holding a steady tone, started by the clip at the top of every bar.
        auto& player = *proc.players[0];
        {
            const juce::ScopedLock sl (player.clip->lock);
            player.clip->buffer = makeBuffer (2, 80000, [] (int, int i) { return 0.5f * std::sin ((float) i * 0.05f); });
            player.clip->publishLength();
        }
        player.shifter.setClip (&player.clip->buffer, player.clip.get());
        proc.beatClip.getRow (64)->addNote (0.0f, 2.0f, 1.0f);

        Recorder rec (kettle, false);
        rec.run (3 * kettle.samplesPerBar() / 512);

        double squares = 0.0;

        for (juce::int64 t = kettle.samplesPerBar(); t < rec.samples; ++t)
            squares += juce::square ((double) rec.out (0, t));

        return 10.0 * std::log10 (squares);
    };

    const double reference = levelAt (0.0f);
    ASSERT_TRUE (std::isfinite (reference));

    for (const auto& c : { Case { -100.0f, -94.0f, 0.1f }, Case { 100.0f, 0.0f, 0.01f },
                           Case { 51.0f, 0.0f, 0.01f }, Case { -51.0f, 0.0f, 0.01f } })
    {
        SCOPED_TRACE (c.crossfade);
        EXPECT_NEAR (levelAt (c.crossfade) - reference, c.db, c.toleranceDb);
    }
}

TEST (KettlerunProcThru, ANewTempoStartsTheHistoryAfreshAndThruReturnsAfterTheLatency)
{
    RunningKettlerun kettle (44100.0, 512);
    kettle.proc->setLatencySamples (2048);
    Recorder rec (kettle);
    rec.run (200);

    kettle.head.bpm = 100.0;
    const auto changedAt = rec.samples;
    rec.run (40);

    EXPECT_EQ (kettle.proc->inputHistory.getNumSamples(), 105840);
    EXPECT_EQ (kettle.proc->getLatencySamples(), 2048);

    // The analysis keeps its frame count: the step follows the new bar.
    ASSERT_TRUE (waitFor ([&] { return ! kettle.proc->analysisThread.rebuildRequested.load(); }, 30000));
    EXPECT_EQ (kettle.proc->getNumFrames(), 128);
    EXPECT_EQ (kettle.proc->getAnalysisBarLength(), 105840);
    EXPECT_FLOAT_EQ (kettle.proc->analysisEngine.getHop(), 105840.0f / 128.0f);

    // Into the equaliser: the input a latency late, with a latency of
    // silence again after the change; what the equaliser still rings of the
    // old bar is part of the output.
    const auto expected = equalisedThru (rec, 512, [&] (int ch, juce::int64 t)
                                         {
                                             const bool silent = t < 2048 || (t >= changedAt && t < changedAt + 2048);
                                             return silent ? 0.0f : rec.in (ch, t - 2048);
                                         });

    for (auto t = changedAt; t < rec.samples; ++t)
        ASSERT_NEAR (rec.out (0, t), expected[0][(size_t) t], 1.0e-5f) << t - changedAt;
}

// A band gain moved through the main processor's own parameter reaches the
// thru path's equaliser at that band and nowhere else; the beats bands leave
// thru alone.
TEST (KettlerunProcThru, BandGainsShapeTheThruPathAtTheirBand)
{
    struct Case
    {
        int parameter; // in the processor's list
        float db;
        double hz;
        double expectedDb;
    };

    // Low reaches up to 300 Hz, Hi down to 2200 Hz.
    const Case cases[] = {
        { 6, -20.0f, 50.0, -20.0 },   // "Thru Lo" at its band
        { 6, -20.0f, 8000.0, 0.0 },   // and not above it
        { 9, -20.0f, 10000.0, -20.0 },// "Thru Hi" at its band
        { 9, 6.0f, 10000.0, 6.0 },
        { 9, -20.0f, 50.0, 0.0 },
        { 10, -20.0f, 50.0, 0.0 },    // "Beatsz Lo" is the beats path's
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " at " + juce::String (c.db) + " dB, " + juce::String (c.hz) + " Hz");
        RunningKettlerun kettle (44100.0, 512);
        kettle.proc->setLatencySamples (0);
        kettle.proc->getParameterById (c.parameter)->setPlainValue (c.db);

        auto& eq = c.parameter < 10 ? kettle.proc->thruEQ : kettle.proc->beatsEQ;
        const int band = (c.parameter - 6) % 4;
        EXPECT_FLOAT_EQ (eq.getParameterById (MultiBandEQProcessor::firstBandIndex + band)->getPlainValue(), c.db);

        const double w = juce::MathConstants<double>::twoPi * c.hz / kettle.sampleRate;
        double inSquares = 0.0, outSquares = 0.0;
        juce::int64 t = 0;
        juce::MidiBuffer midi;

        for (int b = 0; b < 40; ++b)
        {
            auto audio = makeBuffer (2, 512, [&] (int, int i) { return 0.25f * (float) std::sin (w * (double) (t + i)); });
            const auto input = audio;
            kettle.run (audio, midi);
            midi.clear();

            // Settled: the crossfade and the equaliser's ramp are long over.
            if (b >= 20)
            {
                for (int i = 0; i < 512; ++i)
                {
                    inSquares += juce::square ((double) input.getSample (0, i));
                    outSquares += juce::square ((double) audio.getSample (0, i));
                }
            }

            t += 512;
        }

        const double levelDb = 10.0 * std::log10 (outSquares / inSquares) - juce::Decibels::gainToDecibels ((double) thruGain (*kettle.proc, 0));
        EXPECT_NEAR (levelDb, c.expectedDb, 0.3);
    }
}

//==============================================================================
struct ClipRun : ::testing::Test
{
    void SetUp() override { kettle.proc->beatClip.recording = false; }

    void addNote (int note, float start, float length)
    {
        kettle.proc->beatClip.getRow (note)->addNote (start, length, 1.0f);
    }

    RunningKettlerun kettle { 44100.0, 512 };
    Recorder rec { kettle, false };
};

TEST_F (ClipRun, ANoteLeavesAtItsOffsetInTheBlockAfterItsWindow)
{
    addNote (65, 1.0f, 0.125f);

    const int n = 512;
    const int L = kettle.samplesPerBar();
    std::vector<int> expected;

    // Where each block's window [f - M, f) of the bar holds t = 1.0, at
    // offset int(n × (t/4 − (f − M))/M) in that block.
    for (juce::int64 start = 0; start < 2 * L + 20 * n; start += n)
    {
        const float f = (float) std::fmod ((double) start / L, 1.0);
        const float M = (float) n / (float) L;

        if ((f - M) * 4.0f <= 1.0f && 1.0f < f * 4.0f)
            expected.push_back ((int) (start + (int) (n * ((1.0 / 4.0 - (f - M)) / M))));
    }

    rec.run (2 * L / n + 20);

    const auto ons = rec.noteOns (65);
    ASSERT_EQ (ons.size(), 2u);
    ASSERT_EQ (expected.size(), 2u);

    for (size_t i = 0; i < ons.size(); ++i)
    {
        // The test's phase is computed apart from the host's, so allow a sample either way.
        EXPECT_NEAR ((double) ons[i].time, (double) expected[i], 1.0);
        EXPECT_EQ (ons[i].message.getChannel(), 1);
        EXPECT_EQ (ons[i].message.getVelocity(), 127);
        // About where the note lies in the bar, one block late.
        EXPECT_NEAR ((double) (ons[i].time - (juce::int64) i * L), L / 4.0 + n, n);
    }

    int offs = 0;

    for (const auto& e : rec.events)
        if (e.message.isNoteOff() && e.message.getNoteNumber() == 65)
            ++offs;

    EXPECT_EQ (offs, 2);
    EXPECT_TRUE (kettle.proc->correlator.getPad (1)->newHit.load());
}

TEST_F (ClipRun, ANoteAtTheEndOfTheBarPlaysInEveryBar)
{
    addNote (64, 3.995f, 0.125f);

    const int L = kettle.samplesPerBar();
    rec.run (3 * L / 512 + 40);

    const auto ons = rec.noteOns (64);
    ASSERT_EQ (ons.size(), 3u);

    for (size_t i = 1; i < ons.size(); ++i)
        EXPECT_NEAR ((double) (ons[i].time - ons[i - 1].time), (double) L, 512.0);
}

TEST_F (ClipRun, ADisabledPadSendsNothing)
{
    addNote (66, 0.5f, 0.25f);
    addNote (67, 0.5f, 0.25f);
    kettle.proc->correlator.getPad (2)->enabled = false;

    rec.run (150); // less than a bar

    EXPECT_TRUE (rec.noteOns (66).empty());
    EXPECT_EQ (rec.noteOns (67).size(), 1u);
    EXPECT_FALSE (kettle.proc->correlator.getPad (2)->newHit.load());

    for (const auto& e : rec.events)
        EXPECT_NE (e.message.getNoteNumber(), 66);
}

TEST_F (ClipRun, StoppingEndsTheSoundingNotesOnce)
{
    addNote (65, 0.5f, 3.0f);
    addNote (68, 0.6f, 0.1f);

    rec.run (60); // past both starts and the short note's end
    ASSERT_EQ (rec.noteOns (65).size(), 1u);

    kettle.head.playing = false;
    const auto stoppedAt = rec.samples;
    rec.run (3);

    std::vector<Event> afterStop;

    for (const auto& e : rec.events)
        if (e.time >= stoppedAt)
            afterStop.push_back (e);

    ASSERT_EQ (afterStop.size(), 1u);
    EXPECT_TRUE (afterStop[0].message.isNoteOff());
    EXPECT_EQ (afterStop[0].message.getNoteNumber(), 65);
    EXPECT_EQ (afterStop[0].message.getChannel(), 1);
    EXPECT_EQ (afterStop[0].time, stoppedAt);
}

TEST_F (ClipRun, EveryNoteOnIsFollowedByItsNoteOffAcrossBarLinesAndAStop)
{
    // Hits in the bar's last 1/32, ringing over the bar line; an odd block size.
    addNote (64, 3.88f, 0.125f);
    addNote (65, 3.95f, 0.125f);
    addNote (66, 3.999f, 0.25f);

    const int n = 441;
    const int L = kettle.samplesPerBar();
    rec.run (10 * L / n + 3, n);
    kettle.head.playing = false;
    rec.run (2, n);

    std::map<int, int> open;
    std::map<int, int> count;

    for (const auto& e : rec.events)
    {
        const int note = e.message.getNoteNumber();

        if (e.message.isNoteOn())
        {
            EXPECT_EQ (open[note], 0) << "note " << note << " on twice at " << e.time;
            open[note] = 1;
            ++count[note];
        }
        else if (e.message.isNoteOff())
        {
            // In the first bar, notes from a bar never played may end; those offs are harmless.
            if (count[note] > 0)
                EXPECT_EQ (open[note], 1) << "note " << note << " off without on at " << e.time;

            open[note] = 0;
        }
    }

    for (int note : { 64, 65, 66 })
    {
        EXPECT_EQ (open[note], 0) << note;
        EXPECT_GE (count[note], 10) << note;
    }
}

// A host that splits its cycles: at a transport start, at automation points
// and wherever it has to, into parts of any length that still add up to the
// cycle. Each part is a block of its own with the position moved on by the
// parts before it, and the host's MIDI for it ends with what the host sends
// at the part's last sample (its all-notes-off at a stop or locate).
TEST_F (ClipRun, CyclesSplitIntoPartsKeepEveryEventInsideItsPartAndInOrder)
{
    addNote (64, 0.0f, 0.125f);
    addNote (65, 1.0f, 0.25f);
    addNote (66, 2.5f, 0.1f);
    addNote (67, 3.97f, 0.125f); // rings over the bar line

    constexpr int cycle = 1024;
    const std::vector<std::vector<int>> splits { { 1024 }, { 768, 256 }, { 1005, 19 }, { 288, 736 },
                                                 { 1, 1023 }, { 500, 24, 500 }, { 962, 62 } };
    const int L = kettle.samplesPerBar();
    const int bars = 4;
    juce::AudioBuffer<float> audio (2, cycle);
    juce::MidiBuffer midi;
    juce::int64 cycleStart = 0;
    size_t pattern = 0;

    struct Out
    {
        juce::int64 time;
        juce::MidiMessage message;
        int part;
    };
    std::vector<Out> out;
    int part = 0;

    while (cycleStart < (juce::int64) bars * L)
    {
        int partStart = 0;

        for (const int n : splits[pattern++ % splits.size()])
        {
            audio.setSize (2, n, false, false, true);
            audio.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::allNotesOff (16), n - 1);

            // A short live hit, begun and ended in one analysis pass, as the analysis thread queues it.
            const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
            kettle.proc->midiCollector.addMessageToQueue (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100).withTimeStamp (now));
            kettle.proc->midiCollector.addMessageToQueue (juce::MidiMessage::noteOff (1, 69).withTimeStamp (now));

            kettle.run (audio, midi);

            for (const auto m : midi)
            {
                ASSERT_TRUE (juce::isPositiveAndBelow (m.samplePosition, n)) << m.samplePosition << " in a part of " << n;
                out.push_back ({ cycleStart + partStart + m.samplePosition, m.getMessage(), part });
            }

            partStart += n;
            ++part;
        }

        cycleStart += cycle;
    }

    std::map<int, int> open, ons;
    int liveOnPart = -1, liveNotes = 0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        if (i > 0)
            ASSERT_GE (out[i].time, out[i - 1].time) << "event " << i << " of the run";

        const auto& m = out[i].message;

        // A live note ends after the part it began in, before it begins again.
        if (m.getNoteNumber() == 69)
        {
            if (m.isNoteOn())
            {
                EXPECT_EQ (liveOnPart, -1) << "live note on twice at " << out[i].time;
                liveOnPart = out[i].part;
                ++liveNotes;
            }
            else if (m.isNoteOff())
            {
                EXPECT_GT (out[i].part, liveOnPart) << "live note ended in its own part at " << out[i].time;
                liveOnPart = -1;
            }

            continue;
        }

        if (! (m.isNoteOn() || m.isNoteOff()))
            continue;

        if (m.isNoteOn())
        {
            EXPECT_EQ (open[m.getNoteNumber()], 0) << "note " << m.getNoteNumber() << " on twice at " << out[i].time;
            open[m.getNoteNumber()] = 1;
            ++ons[m.getNoteNumber()];
        }
        else
        {
            open[m.getNoteNumber()] = 0;
        }
    }

    // Every clip note once a bar: none lost in a short part, none sent twice after one.
    for (int note : { 64, 65, 66, 67 })
        EXPECT_NEAR (ons[note], bars, 1) << note;

    EXPECT_EQ (liveNotes, part);
}

TEST_F (ClipRun, RecordingPlaysNoClipNotes)
{
    addNote (64, 0.5f, 0.25f);
    kettle.proc->beatClip.recording = true;
    rec.run (200);
    EXPECT_TRUE (rec.events.empty());
}

//==============================================================================
TEST (KettlerunProcMidi, HostMidiAndQueuedNotesReachTheOutput)
{
    for (bool recording : { true, false })
    {
        SCOPED_TRACE (recording);
        RunningKettlerun kettle (44100.0, 512);
        kettle.proc->beatClip.recording = recording;

        // The slots a host is made with stand empty.
        runOnMessageThread ([&]
                            {
                                for (int i = 0; i < 4; ++i)
                                    kettle.proc->getEffectsHost()->getSlot (i);
                            });
        ASSERT_EQ (kettle.proc->getEffectsHost()->getNumSlots(), 4);

        // Queued by the analysis thread: leaves whether or not recording is on.
        kettle.proc->midiCollector.addMessageToQueue (
            juce::MidiMessage::noteOff (1, 65).withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));

        juce::AudioBuffer<float> audio (2, 512);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 99), 120);
        kettle.run (audio, midi);

        bool host = false, queued = false;

        for (const auto m : midi)
        {
            host = host || (m.getMessage().isController() && m.samplePosition == 120);
            queued = queued || (m.getMessage().isNoteOff() && m.getMessage().getNoteNumber() == 65);
        }

        EXPECT_TRUE (host);
        EXPECT_TRUE (queued);
    }
}

// The analysis often ends a short hit in the pass that found it; the end then
// leads the next block instead of sharing the start's sample, where hosts put
// it first and the note sticks. A new start of the note within the block ends
// the held note just before it.
TEST (KettlerunProcMidi, ALiveNoteNeverEndsInTheBlockItBeganIn)
{
    RunningKettlerun kettle (44100.0, 512);
    auto& collector = kettle.proc->midiCollector;
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;

    auto block = [&]
    {
        audio.clear();
        midi.clear();
        kettle.run (audio, midi);
        std::vector<std::pair<int, juce::MidiMessage>> events;

        for (const auto m : midi)
            events.emplace_back (m.samplePosition, m.getMessage());

        return events;
    };

    block();
    auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    collector.addMessageToQueue (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 90).withTimeStamp (now));
    collector.addMessageToQueue (juce::MidiMessage::noteOff (1, 65).withTimeStamp (now));

    auto first = block();
    ASSERT_EQ (first.size(), 1u);
    EXPECT_TRUE (first[0].second.isNoteOn());

    auto second = block();
    ASSERT_EQ (second.size(), 1u);
    EXPECT_TRUE (second[0].second.isNoteOff());
    EXPECT_EQ (second[0].second.getNoteNumber(), 65);
    EXPECT_EQ (second[0].first, 0);

    // Begun, ended and begun again in one pass: on, then off and on together, off first.
    now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    collector.addMessageToQueue (juce::MidiMessage::noteOn (1, 66, (juce::uint8) 90).withTimeStamp (now));
    collector.addMessageToQueue (juce::MidiMessage::noteOff (1, 66).withTimeStamp (now));
    collector.addMessageToQueue (juce::MidiMessage::noteOn (1, 66, (juce::uint8) 70).withTimeStamp (now));

    auto third = block();
    ASSERT_EQ (third.size(), 3u);
    EXPECT_TRUE (third[0].second.isNoteOn());
    EXPECT_TRUE (third[1].second.isNoteOff());
    EXPECT_TRUE (third[2].second.isNoteOn());
    EXPECT_EQ (third[1].first, third[2].first);
    EXPECT_EQ (third[2].second.getVelocity(), 70);
    EXPECT_TRUE (block().empty());
}

TEST (KettlerunProcMidi, SteadyBlocksAllocateNothing)
{
    RunningKettlerun kettle (44100.0, 512);
    kettle.proc->setLatencySamples (2048);
    kettle.proc->beatClip.recording = false;

    for (int note = 64; note < 70; ++note)
        for (int step = 0; step < 16; ++step)
            kettle.proc->beatClip.getRow (note)->addNote ((float) step * 0.25f, 0.125f, 0.8f);

    auto audio = makeBuffer (2, 512, [] (int, int i) { return std::sin ((float) i * 0.1f) * 0.3f; });
    const auto source = audio;
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    auto runOne = [&] (int b)
    {
        audio.makeCopyOf (source, true);
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), b % 512);
        kettle.proc->midiCollector.addMessageToQueue (
            juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90).withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
        kettle.run (audio, midi);
    };

    for (int b = 0; b < 400; ++b)
        runOne (b);

    ScopedAllocationCounter counter;

    for (int b = 0; b < 2000; ++b)
    {
        runOne (b);

        if (b == 1000)
            kettle.head.playing = false;
        else if (b == 1100)
            kettle.head.playing = true;
    }

    EXPECT_EQ (counter.allocations(), 0u);
}

// A full live-note queue (a stalled host, a burst of hits) leaves in one
// block through buffers reserved for it: nothing grows on the audio thread.
TEST (KettlerunProcMidi, AFullLiveNoteQueueLeavesInOneBlockWithoutAllocating)
{
    RunningKettlerun kettle (44100.0, 512);
    ASSERT_TRUE (kettle.loaded);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16); // the host's

    auto runOne = [&]
    {
        audio.clear();
        midi.clear();
        kettle.run (audio, midi);
    };

    for (int b = 0; b < 40; ++b)
        runOne();

    // Every note number in turn, so no two notes of one number meet in the block.
    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    int queued = 0;

    while (kettle.proc->midiCollector.addMessageToQueue (juce::MidiMessage::noteOn (1, queued % 128, (juce::uint8) 100).withTimeStamp (now)))
        ++queued;

    ASSERT_GE (queued, LiveNoteQueue::capacity - 1); // the FIFO keeps one place free

    {
        ScopedAllocationCounter counter;
        runOne();
        EXPECT_EQ (counter.allocations(), 0u) << counter.firstAllocationStack();
    }

    int notesOn = 0;

    for (const auto m : midi)
        notesOn += m.getMessage().isNoteOn() ? 1 : 0;

    EXPECT_EQ (notesOn, queued);
}
} // namespace
