// The product end to end through the built VST3: a kick and a hat written as
// files and loaded into the first two pads by a host state, whose pads were
// taught those sounds by an in-process processor. A beat played in is
// recognised, leaves as notes 64/65 and sounds the pads; with recording off
// the clip plays the beat back every bar through the pads.
#include "engine/AnalysisRig.h"
#include "engine/PadSounds.h"
#include "formats/HostedKettlerun.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

constexpr double rate = 44100.0;
constexpr int kickNote = 64, hatNote = 65;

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

    juce::ValueTree withRecording (bool on) const
    {
        auto copy = tree.createCopy();
        copy.getChildWithName ("session").setProperty ("recMidi", on, nullptr);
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
                          10000));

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
                {}, true);

        return hits;
    }

    PadsState state;
    HostedKettlerun k;
};

// Recording: from the second bar on, one note per hit, its note-off within the
// bar, nothing else, and the pad's sound on the beats path.
TEST_F (Vst3Pads, ABeatPlayedInIsRecognisedSentAndPlayedThroughThePads)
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
TEST_F (Vst3Pads, WithRecordingOffTheClipPlaysTheBeatEveryBarThroughThePads)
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
    k.play (start + 2 * L - k.played, [] (int, juce::int64) { return 0.0f; }, {}, true);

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
struct AudioThreadCount
{
    std::size_t allocations = 0, deallocations = 0;
    int blocks = 0;
    int notesOn = 0; // counted blocks' notes at the output: the pads were heard
};

AudioThreadCount countAllocations (HostedKettlerun& k, const PadsState& state, juce::int64 from, juce::int64 numSamples,
                                   const std::function<int()>& nextLength, const std::function<void (juce::int64)>& beforeBlock = {})
{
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
            const auto t = k.transport.samples + i;
            const auto inBar = t % L;
            const auto beat = inBar / (L / 4);
            const auto& sound = beat % 2 == 0 ? state.kick : state.hat;
            const auto offset = inBar - beat * (L / 4);
            float x = AnalysisRig::noiseAmplitude * (2.0f * noiseAt (t) - 1.0f);

            if (offset < (juce::int64) sound.size())
                x += sound[(size_t) offset];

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
            // The framework's buffers take their memory from malloc.
            ScopedAllocationCounter counter (true);
            k.run (block, midi);
            count.allocations += counter.allocations();
            count.deallocations += counter.deallocations();
            ++count.blocks;

            for (const auto m : midi)
                count.notesOn += m.getMessage().isNoteOn() ? 1 : 0;
        }
        else
        {
            k.run (block, midi);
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
        const auto counted = countAllocations (host, state, warmUp, warmUp + tenSeconds, c.nextLength);

        EXPECT_GT (counted.blocks, 0);
        EXPECT_GT (counted.notesOn, 0) << "nothing recognised";
        EXPECT_EQ (counted.allocations, 0u) << "over " << counted.blocks << " blocks";
        EXPECT_EQ (counted.deallocations, 0u) << "over " << counted.blocks << " blocks";
    }
}
} // namespace
