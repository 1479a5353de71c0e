// The product end to end through the built VST3: a kick and a hat written as
// files and loaded into the first two pads by a host state, whose pads were
// taught those sounds by an in-process processor. A beat played in is
// recognised, leaves as notes 64/65 and sounds the pads; with recording off
// the clip plays the beat back every bar through the pads.
#include "effects/EffectHarness.h"
#include "engine/AnalysisRig.h"
#include "engine/KettlerunProjectRig.h"
#include "engine/PadSounds.h"
#include "formats/HostedKettlerun.h"
#include "support/AllocationCounter.h"
#include "support/BusyMessageThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{
using namespace testing_support;

constexpr double rate = 44100.0;
constexpr int kickNote = 64, hatNote = 65;

// How long the hosted instance may take to take up a state and load its pads: the
// longest measured took 1.3 s with every processor busy; this ends only a load that
// never settles.
constexpr int padsStateWaitMs = 30000;

void writeWav (const juce::File& file, const std::vector<float>& sound)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    const float* channels[] = { sound.data() };
    writer->writeFromFloatArrays (channels, 1, (int) sound.size());
}

// White noise in [0, 1) drawn from the time alone. Generators seeded with
// consecutive times give a slow ramp instead, whose tone the analysis hears.
float noiseAt (juce::int64 t)
{
    auto z = (juce::uint64) t + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (float) (z >> 40) / (float) (1 << 24);
}

// The largest normalised cross-correlation of the output with sound placed at
// t + lag, for lags in [from, to]; the lag where it is reached.
std::pair<double, int> bestMatch (const HostedKettlerun& k, const std::vector<float>& sound, juce::int64 t, int from, int to)
{
    double best = -1.0;
    int bestLag = 0;
    double soundSquares = 0.0;

    for (auto s : sound)
        soundSquares += (double) s * s;

    for (int lag = from; lag <= to; ++lag)
    {
        double cross = 0.0, outSquares = 0.0;

        for (size_t i = 0; i < sound.size(); ++i)
        {
            const auto at = t + lag + (juce::int64) i;

            if (at < 0 || at >= k.played)
                continue;

            const double o = k.out (0, at);
            cross += o * sound[i];
            outSquares += o * o;
        }

        const double score = outSquares > 0.0 ? cross / std::sqrt (outSquares * soundSquares) : 0.0;

        if (score > best)
        {
            best = score;
            bestLag = lag;
        }
    }

    return { best, bestLag };
}

// The sounds, their files, and the host state that loads them into pads 0
// and 1 with those pads taught the same sounds.
struct PadsState
{
    PadsState()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pads");
        folder.createDirectory();
        kickFile = folder.getChildFile ("kick.wav");
        hatFile = folder.getChildFile ("hat.wav");
        writeWav (kickFile, kick);
        writeWav (hatFile, hat);

        // Taught as a user would: each sound played alone, its onset frame learned.
        AnalysisRig teacher;
        teacher.prepare();
        // The onset thresholds a user sets for a quiet room; they travel with the project.
        teacher.setThresholds (-36.0f, -48.0f);
        teacher.teach (kick, 0);
        teacher.teach (hat, 1);

        auto& proc = *teacher.proc;
        EXPECT_TRUE (proc.correlator.getPad (0)->learned.load());
        EXPECT_TRUE (proc.correlator.getPad (1)->learned.load());

        for (int i = 0; i < BeatCorrelator::numPads; ++i)
        {
            auto* pad = proc.correlator.getPad (i);

            if (i < 2)
            {
                // The pad's own thresholds, which the user drags with the pad selected, follow the room's.
                pad->magnitudeThreshold = -36.0f;
                pad->varianceThreshold = -48.0f;
            }
            else
            {
                // A pad the sounds played alone taught itself is cleared, as the user would.
                pad->clear();
                pad->setScanRange ((float) i / BeatCorrelator::numPads, (float) (i + 1) / BeatCorrelator::numPads);
            }
        }

        // Thru out of the way, so what sounds is the beats path.
        proc.getParameterById (KettlerunProc::crossfadeIndex)->setPlainValue (100.0f);
        proc.beatClip.recording = true;

        runOnMessageThread ([&] { tree = proc.createStateTree (true); });

        for (const auto& [index, file] : { std::pair<int, juce::File> { 0, kickFile }, { 1, hatFile } })
        {
            auto player = tree.getChildWithName ("Sampler" + juce::String (index)).getChildWithName ("SamplePlayer");
            auto data = player.getOrCreateChildWithName ("samplePlayer", nullptr);
            data.setProperty ("fileToLoad", file.getFullPathName(), nullptr);
            data.setProperty ("path", file.getFullPathName(), nullptr);
        }
    }

    // The project with recording switched. Switched off, it names no clip of its
    // own, so the clip recorded so far stays and plays, as a state that only
    // switches recording does.
    juce::ValueTree withRecording (bool on) const
    {
        auto copy = tree.createCopy();
        auto session = copy.getChildWithName ("session");
        session.setProperty ("recMidi", on, nullptr);

        if (! on)
            session.removeChild (session.getChildWithName ("beatClip"), nullptr);

        return copy;
    }

    std::vector<float> kick = makeKick(), hat = makeHat();
    juce::File kickFile, hatFile;
    juce::ValueTree tree;
};

// Applies the tree to the hosted instance and waits until the pads hold their sounds.
void applyAndWait (HostedKettlerun& k, const juce::ValueTree& tree, bool recording)
{
    k.setState (HostedKettlerun::withPluginTree (k.getState(), tree));

    ASSERT_TRUE (waitFor ([&]
                          {
                              const auto now = HostedKettlerun::pluginTreeOf (k.getState());
                              const auto session = now.getChildWithName ("session");
                              return (bool) session["recMidi"] == recording
                                     && session.getChildWithName ("FP0").hasProperty ("onsetAudio")
                                     && session.getChildWithName ("FP1").hasProperty ("onsetAudio");
                          },
                          padsStateWaitMs));

    // The clips load on the pads' own threads; a stopped transport passes time.
    const bool wasPlaying = k.transport.playing;
    k.transport.playing = false;
    k.play ((juce::int64) rate, [] (int, juce::int64) { return 0.0f; }, {}, true);
    k.transport.playing = wasPlaying;
}

struct Hit
{
    juce::int64 time;
    int note;
};

class Vst3Pads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (k.isValid()) << k.error;

        if (offline)
        {
            k.instance->setNonRealtime (true);
            k.prepare (rate, k.blockSize);
        }

        ASSERT_TRUE (k.waitForLatency (2048));
        applyAndWait (k, state.withRecording (true), true);
    }

    // Bars from the transport's next bar line: kicks on beats 1 and 3, hats on
    // 2 and 4, over a faint noise floor; then a quarter bar of it, or with a
    // closing downbeat, a kick on the next one and an eighth bar.
    std::vector<Hit> playBeat (int bars, bool closingDownbeat = false)
    {
        const int L = k.samplesPerBar();
        const juce::int64 start = (k.transport.samples + L - 1) / L * L - k.transport.samples + k.played;
        std::vector<Hit> hits;

        for (int bar = 0; bar < bars; ++bar)
            for (int beat = 0; beat < 4; ++beat)
                hits.push_back ({ start + (juce::int64) bar * L + beat * L / 4, beat % 2 == 0 ? kickNote : hatNote });

        if (closingDownbeat)
            hits.push_back ({ start + (juce::int64) bars * L, kickNote });

        const auto end = start + (juce::int64) bars * L + (closingDownbeat ? L / 8 : L / 4);

        k.play (end - k.played,
                [&] (int, juce::int64 t)
                {
                    // The same on both channels: drawn from the time alone.
                    float x = AnalysisRig::noiseAmplitude * (2.0f * noiseAt (t) - 1.0f);

                    for (const auto& hit : hits)
                    {
                        const auto& sound = hit.note == kickNote ? state.kick : state.hat;
                        const auto i = t - hit.time;

                        if (i >= 0 && i < (juce::int64) sound.size())
                            x += sound[(size_t) i];
                    }

                    return x;
                },
                {}, ! offline);

        return hits;
    }

    PadsState state;
    HostedKettlerun k;
    bool offline = false;
};

// The host's offline mode, where each block waits for the beat analysis: what the
// plug-in hears and sends then depends on the audio alone. In real time a busy
// machine can hold the analysis back past a hit's eighth of a bar, as it would in
// a host; placing notes by the clock is shown in-process with a clock of the test's.
class Vst3PadsOffline : public Vst3Pads
{
protected:
    void SetUp() override
    {
        offline = true;
        Vst3Pads::SetUp();
    }
};

// Recording: from the second bar on, one note per hit, its note-off within the
// bar, nothing else, and the pad's sound on the beats path.
TEST_F (Vst3PadsOffline, ABeatPlayedInIsRecognisedSentAndPlayedThroughThePads)
{
    const int L = k.samplesPerBar();
    const auto firstOut = k.events.size();
    const auto hits = playBeat (4);
    const auto from = hits.front().time + L;

    std::vector<OutEvent> events (k.events.begin() + (long) firstOut, k.events.end());

    for (const auto& e : events)
    {
        EXPECT_EQ (e.message.getChannel(), 1);

        if (e.time >= from && e.message.isNoteOn())
            EXPECT_TRUE (e.message.getNoteNumber() == kickNote || e.message.getNoteNumber() == hatNote)
                << "note " << e.message.getNoteNumber() << " at " << e.time;
    }

    for (const auto& hit : hits)
    {
        if (hit.time < from)
            continue;

        SCOPED_TRACE ("note " + juce::String (hit.note) + " hit at " + juce::String (hit.time - hits.front().time));
        const auto barEnd = hits.front().time + (hit.time - hits.front().time) / L * L + L;

        // A note leaves once the analysis has heard the hit: well within an eighth of a bar.
        std::vector<juce::int64> ons;

        for (const auto& e : events)
            if (e.message.isNoteOn() && e.message.getNoteNumber() == hit.note && e.time >= hit.time && e.time < hit.time + L / 8)
                ons.push_back (e.time);

        ASSERT_EQ (ons.size(), 1u);

        bool off = false;

        for (const auto& e : events)
            off = off || (e.message.isNoteOff() && e.message.getNoteNumber() == hit.note && e.time > ons[0] && e.time < barEnd);

        EXPECT_TRUE (off) << "no note-off before the bar's end";

        // The pad sounds near its note.
        const auto& sound = hit.note == kickNote ? state.kick : state.hat;
        const auto [score, lag] = bestMatch (k, sound, ons[0], -4096, 4096);
        EXPECT_GT (score, 0.9) << "lag " << lag;
    }

    // Nothing but those notes from the second bar on.
    int notesOn = 0;

    for (const auto& e : events)
        if (e.time >= from && e.message.isNoteOn())
            ++notesOn;

    EXPECT_EQ (notesOn, 12);
}

// Playback: the recorded clip, with recording switched off by a state that
// leaves it in memory, sends the beat every bar and sounds each pad from its
// note's offset, its first samples included.
TEST_F (Vst3PadsOffline, WithRecordingOffTheClipPlaysTheBeatEveryBarThroughThePads)
{
    const int L = k.samplesPerBar();
    // The beat ends on the next bar's one, as a drummer ends it: the clip notes
    // the kick of beat 1 just before the bar line, and recording on over
    // silence past it would erase the first beats of the clip.
    const auto hits = playBeat (4, true);
    ASSERT_FALSE (hits.empty());

    applyAndWait (k, state.withRecording (false), false);

    // Two bars of silence from a bar line at least a note's tolerance ahead:
    // a note may leave up to 690 samples before its beat, the first one
    // before the bar line.
    constexpr int tolerance = 690;
    auto start = (k.transport.samples + L - 1) / L * L - k.transport.samples + k.played;

    if (start - k.played < tolerance)
        start += L;

    const auto firstOut = k.events.size();
    k.play (start + 2 * L - k.played, [] (int, juce::int64) { return 0.0f; }, {}, ! offline);

    std::vector<OutEvent> ons;

    for (auto i = firstOut; i < k.events.size(); ++i)
        if (const auto& e = k.events[i]; e.message.isNoteOn() && e.time >= start - tolerance && e.time < start + 2 * L - tolerance)
            ons.push_back (e);

    ASSERT_EQ (ons.size(), 8u);

    for (int bar = 0; bar < 2; ++bar)
    {
        for (int beat = 0; beat < 4; ++beat)
        {
            SCOPED_TRACE ("bar " + juce::String (bar) + " beat " + juce::String (beat + 1));
            const auto& on = ons[(size_t) (bar * 4 + beat)];
            const auto position = start + (juce::int64) bar * L + beat * L / 4;
            const int note = beat % 2 == 0 ? kickNote : hatNote;

            EXPECT_EQ (on.message.getNoteNumber(), note);
            EXPECT_EQ (on.message.getChannel(), 1);
            EXPECT_LE (std::abs (on.time - position), tolerance);

            // The pad's sound starts at the note.
            const auto& sound = note == kickNote ? state.kick : state.hat;
            const auto [score, lag] = bestMatch (k, sound, on.time, -64, 64);
            EXPECT_GT (score, 0.9);
            EXPECT_LE (std::abs (lag), 2);

            // Its first samples are there: the output's start against the sound's, scaled.
            double cross = 0.0, squares = 0.0;

            for (size_t i = 0; i < sound.size(); ++i)
            {
                cross += (double) k.out (0, on.time + (juce::int64) i) * sound[i];
                squares += (double) sound[i] * sound[i];
            }

            const double gain = cross / squares;
            ASSERT_GT (gain, 0.1);

            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR (k.out (0, on.time + i), gain * sound[(size_t) i], 0.05 * gain) << "sample " << i;
        }
    }
}
} // namespace

namespace
{
using namespace testing_support;

// Plays the beat of Vst3Pads into a hosted instance in real time, in blocks
// whose lengths nextLength gives, and counts the heap allocations on this
// thread (the host's audio thread) inside the plug-in's process calls from
// `from` samples on. The loop itself allocates nothing between the calls.
// The beat at song sample t of bars of L: the kick on beats 1 and 3, the hat
// on 2 and 4, over the noise floor.
float beatAt (const PadsState& state, int L, juce::int64 t)
{
    const auto inBar = t % L;
    const auto beat = inBar / (L / 4);
    const auto& sound = beat % 2 == 0 ? state.kick : state.hat;
    const auto offset = inBar - beat * (L / 4);
    float x = AnalysisRig::noiseAmplitude * (2.0f * noiseAt (t) - 1.0f);

    if (offset < (juce::int64) sound.size())
        x += sound[(size_t) offset];

    return x;
}

struct AudioThreadCount
{
    std::size_t allocations = 0, deallocations = 0;
    int blocks = 0;
    int notesOn = 0; // counted blocks' notes at the output: the pads were heard
    std::string firstAllocation; // its stack
};

// With afterANote, the block that carries the first note out is left uncounted:
// the host's own list of outgoing events grows at its first one, which a loaded
// machine can hold back past the warm-up. Every block before and after it counts.
AudioThreadCount countAllocations (HostedKettlerun& k, const PadsState& state, juce::int64 from, juce::int64 numSamples,
                                   const std::function<int()>& nextLength, const std::function<void (juce::int64)>& beforeBlock = {},
                                   bool afterANote = false)
{
    bool noteLeft = ! afterANote;

    const int L = k.samplesPerBar();
    juce::AudioBuffer<float> storage (2, k.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);
    AudioThreadCount count;
    const double startMs = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 done = 0; done < numSamples;)
    {
        const int n = (int) juce::jmin ((juce::int64) juce::jlimit (1, k.blockSize, nextLength()), numSamples - done);
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);

        for (int i = 0; i < n; ++i)
        {
            const float x = beatAt (state, L, k.transport.samples + i);
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }

        while (juce::Time::getMillisecondCounterHiRes() < startMs + 1000.0 * (double) done / k.sampleRate)
            juce::Thread::sleep (1);

        if (beforeBlock)
            beforeBlock (done);

        midi.clear();

        if (done >= from)
        {
            ScopedAllocationCounter counter (true); // the framework's buffers take their memory from malloc
            k.run (block, midi);
            const auto allocations = counter.allocations();
            const auto deallocations = counter.deallocations();
            bool firstNote = false;

            for (const auto m : midi)
                firstNote = firstNote || (! noteLeft && m.getMessage().isNoteOn());

            noteLeft = noteLeft || firstNote;

            if (! firstNote)
            {
                count.allocations += allocations;
                count.deallocations += deallocations;
                ++count.blocks;

                if (allocations > 0 && count.firstAllocation.empty())
                    count.firstAllocation = counter.firstAllocationStack();
            }

            for (const auto m : midi)
                count.notesOn += m.getMessage().isNoteOn() ? 1 : 0;
        }
        else
        {
            k.run (block, midi);

            for (const auto m : midi)
                noteLeft = noteLeft || m.getMessage().isNoteOn();
        }

        done += n;
    }

    return count;
}

// The host's audio thread sees no allocation from the plug-in over 10 s of
// playing with taught pads, recording, after the first bars: at fixed 512, at
// fixed 64 and at random lengths 1..4096. The counter first shows that it sees
// the module's own: a tempo change re-makes the bar's history in there.
TEST_F (Vst3Pads, TenSecondsOfPlayingAllocateNothingOnTheHostsAudioThread)
{
    const auto warmUp = (juce::int64) (2 * k.samplesPerBar());
    const auto tenSeconds = (juce::int64) (10.0 * rate);

    {
        const auto tempoChange = countAllocations (
            k, state, warmUp, warmUp + 4 * 512, [] { return 512; },
            [&] (juce::int64 done) { k.transport.bpm = done >= warmUp + 2 * 512 ? 121.0 : 120.0; });
        // Sanitizer builds count operator new alone; the history's buffer comes from malloc.
        if (ScopedAllocationCounter::countsMalloc())
            EXPECT_GT (tempoChange.allocations, 0u) << "the counter does not see the module's allocations";
        k.transport.bpm = 120.0;
        // Back to 120 bpm and on through the first bars again.
        countAllocations (k, state, warmUp, warmUp, [] { return 512; });
    }

    struct Case
    {
        const char* name;
        int preparedSize;
        std::function<int()> nextLength;
    };

    juce::Random random (17);
    const Case cases[] = {
        { "fixed 512", 512, [] { return 512; } },
        { "fixed 64", 64, [] { return 64; } },
        { "random 1..4096", 4096, [&] { return 1 + random.nextInt (4096); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<HostedKettlerun> other;

        if (c.preparedSize != k.blockSize)
        {
            other = std::make_unique<HostedKettlerun> (rate, c.preparedSize);
            ASSERT_TRUE (other->isValid()) << other->error;
            ASSERT_TRUE (other->waitForLatency (2048));
            applyAndWait (*other, state.withRecording (true), true);
        }

        auto& host = other != nullptr ? *other : k;
        const auto counted = countAllocations (host, state, warmUp, warmUp + tenSeconds, c.nextLength, {}, true);

        EXPECT_GT (counted.blocks, 0);
        EXPECT_GT (counted.notesOn, 0) << "nothing recognised";
        EXPECT_EQ (counted.allocations, 0u) << "over " << counted.blocks << " blocks; the first:\n" << counted.firstAllocation;
        EXPECT_EQ (counted.deallocations, 0u) << "over " << counted.blocks << " blocks";
    }
}
} // namespace

namespace
{
using namespace testing_support;

// Bounces as a DAW exports them: the host's offline flag set and the plug-in
// called as fast as it goes, the cycles split where the host likes, calls of
// no samples among them. What leaves depends on the project and the input alone.
constexpr int cycle = 1024;

struct BounceCall
{
    int length;
    std::vector<int> offsets; // of the events that left, in their order
};

struct Bounce
{
    std::vector<BounceCall> calls;
    std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> events; // song sample, bytes
    std::array<std::vector<float>, 2> output;
};

// A hosted instance in the host's offline mode, prepared for 1024-sample
// cycles, with the pads state applied; recording as the state says.
std::unique_ptr<HostedKettlerun> offlineInstance (const juce::ValueTree& project, bool recording)
{
    auto k = std::make_unique<HostedKettlerun> (rate, cycle);

    if (! k->isValid())
        return k;

    k->instance->setNonRealtime (true);
    k->prepare (rate, cycle);
    EXPECT_TRUE (k->waitForLatency (2048));
    applyAndWait (*k, project, recording);
    return k;
}

std::unique_ptr<HostedKettlerun> offlineInstance (const PadsState& state, bool recording)
{
    return offlineInstance (state.withRecording (recording), recording);
}

// numSamples of source from the transport's position, each cycle of 1024 cut
// into the parts that cutCycle gives (their lengths, summing to 1024; zeros
// allowed). A call of no samples is handed a note-on, as a host passes live
// MIDI, which must not come back.
Bounce bounce (HostedKettlerun& k, juce::int64 numSamples, const std::function<float (juce::int64)>& source,
               const std::function<std::vector<int>()>& cutCycle, const std::function<void (juce::int64)>& beforeCycle = {})
{
    Bounce b;
    juce::AudioBuffer<float> storage (2, cycle);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (juce::int64 done = 0; done < numSamples; done += cycle)
    {
        if (beforeCycle)
            beforeCycle (done);

        for (const int n : cutCycle())
        {
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
            const auto start = k.transport.samples;

            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, source (start + i));

            midi.clear();

            if (n == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

            k.run (block, midi);

            BounceCall call { n, {} };

            for (const auto m : midi)
            {
                call.offsets.push_back (m.samplePosition);
                b.events.push_back ({ start + m.samplePosition, { m.data, m.data + m.numBytes } });
            }

            b.calls.push_back (std::move (call));

            for (int c = 0; c < 2; ++c)
                b.output[(size_t) c].insert (b.output[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + n);
        }
    }

    return b;
}

std::vector<int> wholeCycle() { return { cycle }; }

// Up to three cuts anywhere in the cycle, and in every fourth cycle a call of
// no samples somewhere among the parts.
std::function<std::vector<int>()> randomCuts (int seed)
{
    return [random = juce::Random (seed)]() mutable
    {
        std::vector<int> cuts { 0, cycle };

        for (int i = random.nextInt (4); --i >= 0;)
            cuts.push_back (random.nextInt (cycle + 1));

        std::sort (cuts.begin(), cuts.end());
        std::vector<int> parts;

        for (size_t i = 1; i < cuts.size(); ++i)
            parts.push_back (cuts[i] - cuts[i - 1]);

        if (random.nextInt (4) == 0)
            parts.insert (parts.begin() + random.nextInt ((int) parts.size() + 1), 0);

        return parts;
    };
}

// Where two renders' audio first differ, or -1.
juce::int64 firstDifference (const Bounce& a, const Bounce& b)
{
    for (size_t c = 0; c < 2; ++c)
        if (a.output[c] != b.output[c])
            for (size_t t = 0; t < std::min (a.output[c].size(), b.output[c].size()); ++t)
                if (a.output[c][t] != b.output[c][t])
                    return (juce::int64) t;

    return a.output == b.output ? -1 : (juce::int64) std::min (a.output[0].size(), b.output[0].size());
}

// Where two renders' audio differ: the first and the last sample, and by how
// much at most (in dB full scale). Empty when they are the same.
std::string describeDifference (const Bounce& a, const Bounce& b)
{
    juce::int64 first = -1, last = -1;
    float most = 0.0f;

    for (size_t c = 0; c < 2; ++c)
    {
        const auto n = std::min (a.output[c].size(), b.output[c].size());

        for (size_t t = 0; t < n; ++t)
        {
            const float d = std::abs (a.output[c][t] - b.output[c][t]);

            if (d > 0.0f || std::isnan (d))
            {
                first = first < 0 ? (juce::int64) t : std::min (first, (juce::int64) t);
                last = std::max (last, (juce::int64) t);
                most = std::max (most, d);
            }
        }
    }

    if (first < 0 && a.output[0].size() == b.output[0].size())
        return {};

    return "samples " + std::to_string (first) + " to " + std::to_string (last) + " (" + std::to_string (first / rate)
           + " s on), at most " + juce::String (juce::Decibels::gainToDecibels (most, -200.0f), 1).toStdString() + " dBFS apart";
}

int countNoteOns (const Bounce& b)
{
    int ons = 0;

    for (const auto& [time, bytes] : b.events)
        ons += bytes.size() == 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0 ? 1 : 0;

    return ons;
}

// Two instances of the built module in the host's offline mode with the
// pads state applied, recording, and the beat at their bar length.
class Vst3Bounce : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* k : { first.get(), second.get() })
            ASSERT_TRUE (k->isValid()) << k->error;
    }

    const PadsState state;
    const std::unique_ptr<HostedKettlerun> first = offlineInstance (state, true);
    const std::unique_ptr<HostedKettlerun> second = offlineInstance (state, true);
    const int L = first->samplesPerBar();
    const std::function<float (juce::int64)> beat = [this] (juce::int64 t) { return beatAt (state, L, t); };
};

// Recording (the live notes of the analysis) and playing the recorded clip
// back: split cycles give every event inside its call, in time order, and the
// same notes at the same song samples as whole cycles.
TEST_F (Vst3Bounce, SplitCyclesKeepEveryEventInsideItsCallInOrderAndWhereWholeCyclesPutIt)
{
    auto& whole = first;
    auto& split = second;
    const auto silence = [] (juce::int64) { return 0.0f; };

    struct Step
    {
        const char* name;
        bool recording;
        juce::int64 numSamples;
        std::function<float (juce::int64)> source;
    };

    const Step steps[] = {
        { "recording the beat", true, 4 * (juce::int64) L, beat },
        // The state switches recording off and leaves the clip in memory.
        { "playing the clip back", false, 2 * (juce::int64) L, silence },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);

        if (! step.recording)
            for (auto* k : { whole.get(), split.get() })
                applyAndWait (*k, state.withRecording (false), false);

        const auto expected = bounce (*whole, step.numSamples, step.source, wholeCycle);
        const auto got = bounce (*split, step.numSamples, step.source, randomCuts (step.recording ? 3 : 4));

        EXPECT_GE (countNoteOns (expected), 4) << "too few notes to tell";

        int zeroLength = 0;

        for (const auto& call : got.calls)
        {
            zeroLength += call.length == 0 ? 1 : 0;

            for (size_t i = 0; i < call.offsets.size(); ++i)
            {
                EXPECT_TRUE (juce::isPositiveAndBelow (call.offsets[i], call.length))
                    << "event at " << call.offsets[i] << " in a call of " << call.length;

                if (i > 0)
                    EXPECT_LE (call.offsets[i - 1], call.offsets[i]) << "out of order in a call of " << call.length;
            }
        }

        EXPECT_GT (zeroLength, 0);
        EXPECT_EQ (got.events, expected.events);
    }
}

// Two bounces of one saved project and one input give the same audio and
// MIDI, sample for sample: in two fresh instances, and in one instance that
// renders again after the host stopped and prepared it anew.
TEST_F (Vst3Bounce, TwoOfflineRendersOfOneProjectAreBitIdentical)
{
    const auto numSamples = 4 * (juce::int64) L;

    const auto a = bounce (*first, numSamples, beat, wholeCycle);
    const auto b = bounce (*second, numSamples, beat, wholeCycle);

    EXPECT_GE (countNoteOns (a), 12);
    EXPECT_EQ (a.events, b.events);
    EXPECT_EQ (firstDifference (a, b), -1) << "the fresh instances' audio differs from there";

    // The host stops, re-prepares, loads the project again and bounces from the start.
    first->transport.playing = false;
    first->play (cycle, [] (int, juce::int64) { return 0.0f; });
    first->prepare (rate, cycle);
    applyAndWait (*first, state.withRecording (true), true);
    first->transport.samples = 0;
    first->transport.ppq = 0.0;
    first->transport.playing = true;

    const auto again = bounce (*first, numSamples, beat, wholeCycle);

    EXPECT_EQ (again.events, a.events);
    EXPECT_EQ (firstDifference (again, a), -1) << "the second render's audio differs from there";
}


// How a DAW's export starts, as one was traced: the transport stands at
// `stoppedAt` for some blocks in real time, then for some in the host's
// offline mode; the host then rolls from one latency or more before the song
// start, in the cycle parts `preRoll` (summing to where the cycles of 1024 run
// on from `stoppedAt`), feeding the input one latency early. The same export
// may start on another grid of cycles, 16 samples later, with more of it in
// real time. The host may hand its positions rounded to ticks and count no
// samples before the song start.
struct ExportStart
{
    juce::int64 stoppedAt;
    int realTimeBlocks;
    std::vector<int> preRoll;
};

const ExportStart onTheUsualGrid { 256, 3, { 768, 256, 1024, 768, 256 } };
const ExportStart onAGrid16SamplesLater { 272, 7, { 1024, 752, 272, 1024, 752, 272 } };

// What the host's export hears: the output and the note-ons by song sample, from `from` up to `until`.
struct ExportRender
{
    std::vector<float> output;
    std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> noteOns;
};

ExportRender renderExport (HostedKettlerun& k, const ExportStart& start, const std::function<float (juce::int64)>& source,
                           juce::int64 from, juce::int64 until)
{
    auto& t = k.transport;
    const double samplesPerQuarter = rate * 60.0 / t.bpm;
    juce::AudioBuffer<float> storage (2, cycle);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    ExportRender r;
    r.output.assign ((size_t) (until - from), 0.0f);

    auto call = [&] (juce::int64 at, int n, bool playing)
    {
        t.samples = at;
        t.ppq = (double) at / samplesPerQuarter;
        t.playing = playing;
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);

        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, playing ? source (at + i + latency) : 0.0f);

        midi.clear();
        k.instance->processBlock (block, midi);

        for (int i = 0; i < n; ++i)
            if (playing && at + i >= from && at + i < until)
                r.output[(size_t) (at + i - from)] = block.getSample (0, i);

        for (const auto m : midi)
            if (playing && m.getMessage().isNoteOn())
                r.noteOns.push_back ({ at + m.samplePosition, { m.data, m.data + m.numBytes } });
    };

    k.instance->setNonRealtime (false);

    for (int i = 0; i < start.realTimeBlocks; ++i)
        call (start.stoppedAt, cycle, false);

    k.instance->setNonRealtime (true);

    for (int i = 0; i < 40; ++i)
        call (start.stoppedAt, cycle, false);

    auto at = start.stoppedAt - std::accumulate (start.preRoll.begin(), start.preRoll.end(), (juce::int64) 0);

    for (const int n : start.preRoll)
    {
        call (at, n, true);
        at += n;
    }

    for (; at < until; at += cycle)
        call (at, cycle, true);

    return r;
}

struct ExportCase
{
    const char* name;
    int ticksPerQuarter;     // the host's rounding of its positions (0: none)
    bool samplesFromSongStartOnly;
    int silentBars;          // the song's beat starts after these
};

class Vst3ExportStart : public ::testing::TestWithParam<ExportCase>
{
};

// Two exports of one project and one song whose host starts them on grids of
// cycles 16 samples apart, with a few more blocks in real time in one: the
// pads sound, and their notes leave, at the same song samples in both. A pad
// once started at the first cycle after the analysis heard its hit, so the
// beat moved with the host's grid; and positions rounded to the host's ticks
// put each cycle up to half a tick off the last in the analysis and the thru
// path. A beat heard before the song start (in the first latency of the song,
// which the host rolls early) lands by the host's sample clock there, negative:
// the VST3 wrapper once gave every such block the time 0, and the beat then
// moved with the tick rounding of the pre-roll's first block, 2 samples on one
// of the grids. A host that itself counts no samples before the song start
// leaves the plug-in its positions alone to go by there.
TEST_P (Vst3ExportStart, TwoExportsOnOtherGridsOfCyclesSoundTheSameAtEachSongSample)
{
    const auto& c = GetParam();
    const PadsState state;
    const auto usual = offlineInstance (state, true);
    const auto later = offlineInstance (state, true);

    for (auto* k : { usual.get(), later.get() })
    {
        ASSERT_TRUE (k->isValid()) << k->error;
        k->transport.ticksPerQuarter = c.ticksPerQuarter;
        k->transport.samplesFromSongStartOnly = c.samplesFromSongStartOnly;
    }

    const int L = usual->samplesPerBar();
    const auto silent = (juce::int64) c.silentBars * L;
    const auto song = [&] (juce::int64 t) { return t >= silent ? beatAt (state, L, t - silent) : 0.0f; };
    const juce::int64 from = -latency, until = silent + 5 * (juce::int64) L;

    const auto a = renderExport (*usual, onTheUsualGrid, song, from, until);
    const auto b = renderExport (*later, onAGrid16SamplesLater, song, from, until);

    EXPECT_GE (a.noteOns.size(), 12u);
    EXPECT_EQ (a.noteOns, b.noteOns);

    juce::int64 first = -1;
    float most = 0.0f;

    for (size_t i = 0; i < a.output.size(); ++i)
    {
        const float d = std::abs (a.output[i] - b.output[i]);

        if (d > 0.0f && first < 0)
            first = from + (juce::int64) i;

        most = juce::jmax (most, d);
    }

    EXPECT_EQ (first, -1) << "from song sample " << first << ", at most " << juce::Decibels::gainToDecibels (most, -200.0f) << " dBFS apart";
}

INSTANTIATE_TEST_SUITE_P (Hosts, Vst3ExportStart,
                          ::testing::Values (ExportCase { "ExactPositions", 0, false, 0 },
                                             // As a DAW that counts in ticks of 1920 to the quarter note.
                                             ExportCase { "PositionsInTicks", 1920, true, 1 },
                                             // The same DAW handing its sample clock before the song start
                                             // too, with a beat from the song's first sample.
                                             ExportCase { "PositionsInTicksAndClockBeforeStart", 1920, false, 0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The pads' project with an effect of one type in the first slot of both
// taught pads' chains: fully wet, every parameter somewhere in its range and
// every chance step at even odds, so whatever the effect draws at random or
// times is heard. Chosen in an in-process instance as the slot's menu does.
juce::ValueTree withEffectInTheTaughtPads (const juce::ValueTree& project, int code)
{
    StateRig rig;
    const auto type = knownDescriptionFor (code);
    juce::Random random (code);

    for (int pad : { 0, 1 })
    {
        auto& chain = *rig.kettle.proc->players[(size_t) pad]->getEffectsHost();
        runOnMessageThread ([&] { chain.getSlot (0)->selectPlugin (type, true); });
        EXPECT_TRUE (rig.settle());

        runOnMessageThread ([&]
                            {
                                auto* slot = chain.getEffect (0);
                                auto* effect = slot->getInternalPlugin();
                                ASSERT_NE (effect, nullptr);

                                for (int i = 0; i < effect->getParameterCount(); ++i)
                                    effect->getParameterById (i)->setNormalisedValue (random.nextFloat(), false, 0.0);

                                for (auto* on : { &effect->enabledParam, &slot->enabledParam })
                                    on->setNormalisedValue (1.0f, false, 0.0);

                                for (auto* wet : { &effect->mixParam, &slot->mixParam })
                                    wet->setNormalisedValue (1.0f, false, 0.0);
                            });
    }

    EXPECT_TRUE (rig.settle());
    const auto saved = rig.save();
    auto result = project.createCopy();

    for (int pad : { 0, 1 })
    {
        const auto name = "Sampler" + juce::String (pad);
        auto chain = firstChainUnder (result.getChildWithName (name));
        const auto chosen = firstChainUnder (saved.getChildWithName (name));
        EXPECT_TRUE (chain.isValid() && chosen.isValid());
        chain.copyPropertiesAndChildrenFrom (chosen, nullptr);
    }

    // Even odds on every step of a chance sequence (the glitch's and the gate's).
    std::function<void (juce::ValueTree)> evenOdds = [&] (juce::ValueTree tree)
    {
        if (tree.hasProperty ("prob0"))
            for (int i = 0; i < 16; ++i)
                tree.setProperty ("prob" + juce::String (i), 0.5, nullptr);

        for (auto child : tree)
            evenOdds (child);
    };
    evenOdds (result);
    return result;
}

class Vst3BounceWithEffect : public ::testing::TestWithParam<SuiteEffect>
{
};

// With any effect in the pads' chains, offline renders of one project and one
// input are identical, audio and MIDI: a plain one; one beside two busy loops
// with the message thread slow; one where a block reaches the plug-in a second
// late; and one whose host ran it for a while with the transport stopped
// before it started the render without preparing it again, as a DAW's engine
// runs its plug-ins while a project loads: the effects' oscillators, noise and
// swept lines ran on meanwhile. Nothing a message-thread job does may land at a
// block of its choosing, and nothing that ran before the transport started
// may be heard in the render.
TEST_P (Vst3BounceWithEffect, OfflineRendersAreBitIdenticalUnderLoadAndStalls)
{
    const PadsState state;
    const auto project = withEffectInTheTaughtPads (state.withRecording (true), GetParam().code);
    std::unique_ptr<HostedKettlerun> instances[4];

    for (auto& k : instances)
    {
        k = offlineInstance (project, true);
        ASSERT_TRUE (k->isValid()) << k->error;
    }

    // The host starts the export as a DAW does: prepared anew, from the song's start.
    for (auto& k : instances)
    {
        k->prepare (rate, cycle);
        k->transport.samples = 0;
        k->transport.ppq = 0.0;
        k->transport.playing = true;
    }

    const int L = instances[0]->samplesPerBar();
    const auto beat = [&] (juce::int64 t) { return beatAt (state, L, t); };
    const auto numSamples = 4 * (juce::int64) L;
    constexpr juce::int64 stalledCycle = 100;
    constexpr juce::int64 cyclesRunBefore = 37;

    const auto plain = bounce (*instances[0], numSamples, beat, wholeCycle);
    EXPECT_GE (countNoteOns (plain), 12);

    const auto loaded = [&]
    {
        const BusyLoops busy (2);
        const SlowMessageThread slow;
        return bounce (*instances[1], numSamples, beat, wholeCycle);
    }();

    const auto stalled = bounce (*instances[2], numSamples, beat, wholeCycle,
                                 [] (juce::int64 done)
                                 {
                                     if (done == stalledCycle * cycle)
                                         std::this_thread::sleep_for (std::chrono::seconds (1));
                                 });

    auto& ranBefore = *instances[3];
    ranBefore.transport.playing = false;
    ranBefore.play (cyclesRunBefore * cycle, [] (int, juce::int64) { return 0.0f; });
    ranBefore.transport.playing = true;
    const auto afterARunBefore = bounce (ranBefore, numSamples, beat, wholeCycle);

    for (const auto& [name, render] : { std::pair { "loaded", &loaded }, std::pair { "stalled", &stalled },
                                        std::pair { "run before", &afterARunBefore } })
    {
        EXPECT_EQ (render->events, plain.events) << "the " << name << " render's MIDI differs";
        EXPECT_EQ (describeDifference (*render, plain), "") << "the " << name << " render's audio differs";
    }
}

std::vector<SuiteEffect> factoryEffects()
{
    auto all = suiteEffects();
    all.erase (std::remove_if (all.begin(), all.end(), [] (const SuiteEffect& e) { return e.isMemberOnly(); }), all.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P (EveryType, Vst3BounceWithEffect, ::testing::ValuesIn (factoryEffects()),
                          [] (const ::testing::TestParamInfo<SuiteEffect>& info) { return info.param.name; });

// Not a check: with KETTLERUN_DAW_DIR set, writes what scripts/daw/ puts into
// a DAW session: the drum loop (eight bars of the beat above, stereo) and the
// plug-in's own state with the two taught pads, recording. The pads' sounds
// stay in the home folder, which the caller then keeps.
TEST (Vst3DawFiles, WritesTheDawSessionFilesWhenAsked)
{
    const juce::File dir (juce::SystemStats::getEnvironmentVariable ("KETTLERUN_DAW_DIR", {}));

    if (! juce::File::isAbsolutePath (dir.getFullPathName()) || ! dir.createDirectory())
        GTEST_SKIP() << "KETTLERUN_DAW_DIR not set";

    const PadsState state;
    HostedKettlerun k (rate, cycle);
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (2048));
    applyAndWait (k, state.withRecording (true), true);

    const auto component = HostedKettlerun::componentStateOf (k.getState());
    ASSERT_GT (component.getSize(), 0u);
    ASSERT_TRUE (dir.getChildFile ("component.state").replaceWithData (component.getData(), component.getSize()));

    const int L = k.samplesPerBar();
    juce::AudioBuffer<float> loop (2, 8 * L);

    for (int t = 0; t < loop.getNumSamples(); ++t)
        for (int c = 0; c < 2; ++c)
            loop.setSample (c, t, beatAt (state, L, t));

    const auto file = dir.getChildFile ("loop.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples()));
}
} // namespace
