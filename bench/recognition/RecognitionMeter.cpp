// Measures how well the processor recognises real drum recordings. It builds a
// performance from a kit's samples (each drum taught alone four times, then a
// few beats with exact hit times), plays it through a processor in this
// process at real-time pace, as a host would, and prints one line per kit:
// onset F, per-hit class F and recall, and the timing error of the MIDI output
// (shifted back by the latency) and of the notes written into the clip.
//
//   KettlerunRecognition <kit folder> <kick> <snare> <hat> [--min-thresholds] [--trace]
//                        [--noise-db D] [--block N] [--pad-thresholds-min] [--as-plugin | --vst3 <bundle>]
//
// The samples are test data found on this machine; nothing of them is kept.
#include "KettlerunPch.h"
#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
int blockSize = 512; // --block N
constexpr double bpm = 120.0;
constexpr int samplesPerBar = (int) (60.0 / bpm * 4.0 * rate);
constexpr double toleranceSeconds = 0.05;
constexpr int tolerance = (int) (toleranceSeconds * rate);
float noiseRms = 0.0f; // --noise-db D: noise of D dBFS RMS under the hits (-70: a quiet room)
constexpr float hitGain = 0.7f;
constexpr int stoppedBlocks = 40;    // between the teaching and the beats
constexpr int silentBarsAfterStart = 2;

struct Hit
{
    juce::int64 at; // samples from the segment's start
    int drum;
    bool scored;
};

struct Segment
{
    std::vector<float> audio;
    std::vector<Hit> hits;
};

// A host's transport: the loop moves it on by every block.
struct Transport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        const auto samples = position.load();
        p.setBpm (bpm);
        p.setTimeSignature (TimeSignature { 4, 4 });
        p.setTimeInSamples (samples);
        p.setTimeInSeconds ((double) samples / rate);
        p.setPpqPosition ((double) samples / rate * bpm / 60.0);
        p.setPpqPositionOfLastBarStart (std::floor ((double) samples / samplesPerBar) * 4.0);
        p.setIsPlaying (playing.load());
        return p;
    }

    std::atomic<juce::int64> position { 0 };
    std::atomic<bool> playing { false };
};

// The plug-in's root processor, which keeps the process-wide transport, but
// without loading a preset behind the measurement's back.
struct MeasuredProcessor : KettlerunProc
{
    MeasuredProcessor()
    {
        isRoot = true;
        autoLoadDefaultPreset = false;
    }
};

std::vector<float> loadMono (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);

    std::vector<float> mono ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        float sum = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            sum += buffer.getSample (c, i);

        mono[(size_t) i] = sum / (float) buffer.getNumChannels();
    }

    if (std::abs (reader->sampleRate - rate) < 1.0)
        return mono;

    const double ratio = reader->sampleRate / rate;
    std::vector<float> resampled ((size_t) (length / ratio));
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, mono.data(), resampled.data(), (int) resampled.size());
    return resampled;
}

// A player's timing: every hit at one grid time moves by the same few ms, so
// hits fall anywhere within a frame step rather than on the frames' grid.
juce::int64 played (juce::int64 gridTime)
{
    constexpr int spread = samplesPerBar / 128; // one frame step at the default geometry
    juce::Random random (gridTime * 7919 + 13);
    return gridTime + random.nextInt (spread) - spread / 2;
}

void place (Segment& segment, const std::vector<float>& sound, juce::int64 gridTime, int drum, bool scored)
{
    const auto at = played (gridTime);
    const auto end = (size_t) at + sound.size();

    if (segment.audio.size() < end)
        segment.audio.resize (end, 0.0f);

    for (size_t i = 0; i < sound.size(); ++i)
        segment.audio[(size_t) at + i] += hitGain * sound[i];

    segment.hits.push_back ({ at, drum, scored });
}

// Bar positions in sixteenths: kick, snare, hat.
struct Beat
{
    const char* name;
    std::vector<int> drums[3];
};

const std::vector<Beat>& beats()
{
    static const std::vector<Beat> list {
        { "rock", { { 0, 8 }, { 4, 12 }, { 0, 2, 4, 6, 8, 10, 12, 14 } } },
        { "four", { { 0, 4, 8, 12 }, { 4, 12 }, { 2, 6, 10, 14 } } },
        { "break", { { 0, 6, 10 }, { 4, 12, 15 }, { 0, 2, 4, 6, 8, 10, 12, 14 } } },
    };
    return list;
}

const char* drumNames[] = { "kick", "snare", "hat" };

struct Note
{
    int segment;
    juce::int64 at;
    int pad;
};

struct ClipNote
{
    int segment;
    int bar;      // the segment bar in which it was seen
    double start; // bar fraction
    int pad;
};

// What the analysis made of one frame, read back after it ran.
struct FrameTrace
{
    int segment;
    juce::int64 start; // samples from the segment's start
    float changeDb, flatnessDb;
    bool onset;
    int sounding;   // bit k: pad k sounding after the frame
    int attempts;   // match attempts the pads made since the previous block
};

struct Score
{
    int hits = 0, notes = 0, matched = 0;
    int onsets = 0, detectedOnsets = 0, matchedOnsets = 0;
    std::vector<double> errorsMs, clipErrorsMs;
    std::map<int, int> recalledPerDrum, hitsPerDrum;
};

double fMeasure (int matched, int found, int truth)
{
    return found + truth == 0 ? 1.0 : 2.0 * matched / (double) (found + truth);
}

// Greedy one-to-one matching in time order within the tolerance.
template <typename A, typename B>
int matchTimes (const std::vector<A>& truth, const std::vector<B>& found, std::vector<double>* errors)
{
    std::vector<bool> used (found.size(), false);
    int matched = 0;

    for (const auto& t : truth)
    {
        int best = -1;
        juce::int64 bestDistance = tolerance + 1;

        for (size_t j = 0; j < found.size(); ++j)
        {
            const auto d = std::abs (found[j] - t);

            if (! used[j] && d < bestDistance)
            {
                best = (int) j;
                bestDistance = d;
            }
        }

        if (best >= 0)
        {
            used[(size_t) best] = true;
            ++matched;

            if (errors != nullptr)
                errors->push_back ((double) (found[(size_t) best] - t) / rate * 1000.0);
        }
    }

    return matched;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: %s <kit folder> <kick> <snare> <hat> [--min-thresholds] [--trace] "
                              "[--noise-db D] [--block N] [--pad-thresholds-min] [--as-plugin | --vst3 <bundle>]\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::File kit { juce::String (juce::CharPointer_UTF8 (argv[1])) };
    bool minThresholds = false, trace = false, asPlugin = false, padThresholdsMin = false;
    juce::String vst3Bundle;

    for (int i = 5; i < argc; ++i)
    {
        asPlugin = asPlugin || juce::String (argv[i]) == "--as-plugin";

        if (juce::String (argv[i]) == "--vst3" && i + 1 < argc)
            vst3Bundle = juce::String (juce::CharPointer_UTF8 (argv[++i]));

        if (juce::String (argv[i]) == "--noise-db" && i + 1 < argc)
            noiseRms = juce::Decibels::decibelsToGain (juce::String (argv[++i]).getFloatValue(), -200.0f);

        if (juce::String (argv[i]) == "--block" && i + 1 < argc)
            blockSize = juce::jlimit (16, 8192, juce::String (argv[++i]).getIntValue());

        minThresholds = minThresholds || juce::String (argv[i]) == "--min-thresholds";
        padThresholdsMin = padThresholdsMin || juce::String (argv[i]) == "--pad-thresholds-min";
        trace = trace || juce::String (argv[i]) == "--trace";
    }

    std::vector<float> sounds[3];

    for (int d = 0; d < 3; ++d)
    {
        sounds[d] = loadMono (kit.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[2 + d]))));

        if (sounds[d].empty())
        {
            std::fprintf (stderr, "cannot read %s in %s\n", argv[2 + d], argv[1]);
            return 1;
        }
    }

    // Teaching: after two silent bars, each drum alone on the four beats of a
    // bar, then a bar of rest. The kick's bar is the first one heard.
    std::vector<Segment> segments (2);
    juce::int64 t = silentBarsAfterStart * samplesPerBar;

    for (int d = 0; d < 3; ++d)
    {
        for (int beat = 0; beat < 4; ++beat)
            place (segments[0], sounds[d], t + beat * samplesPerBar / 4, d, true);

        t += 2 * samplesPerBar;
    }

    segments[0].audio.resize ((size_t) t, 0.0f);

    // Beats: after two silent bars, each beat for four bars; the last two are scored.
    t = silentBarsAfterStart * samplesPerBar;

    for (const auto& beat : beats())
    {
        for (int bar = 0; bar < 4; ++bar)
            for (int d = 0; d < 3; ++d)
                for (int sixteenth : beat.drums[d])
                    place (segments[1], sounds[d], t + bar * samplesPerBar + sixteenth * samplesPerBar / 16, d, bar >= 2);

        t += 4 * samplesPerBar;
    }

    segments[1].audio.resize ((size_t) t + samplesPerBar, 0.0f);

    // --as-plugin: the instance a plug-in host gets, with its initial load and
    // preset. --vst3 <bundle>: the built module, hosted as a host loads it; only
    // its MIDI output is seen, so pads are named after the drums they played.
    std::unique_ptr<KettlerunProc> instance;
    std::unique_ptr<juce::AudioPluginInstance> hosted;

    if (vst3Bundle.isNotEmpty())
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, vst3Bundle);
        juce::String error;

        if (! found.isEmpty())
            hosted = format.createInstanceFromDescription (*found[0], rate, blockSize, error);

        if (hosted == nullptr)
        {
            std::fprintf (stderr, "cannot host %s: %s\n", vst3Bundle.toRawUTF8(), error.toRawUTF8());
            return 1;
        }
    }
    else
    {
        instance.reset (asPlugin ? dynamic_cast<KettlerunProc*> (createPluginFilter()) : new MeasuredProcessor());
    }

    KettlerunProc* procPtr = instance.get();
    juce::AudioProcessor& player = procPtr != nullptr ? static_cast<juce::AudioProcessor&> (*procPtr) : *hosted;
    Transport transport;
    player.setPlayHead (&transport);
    player.setRateAndBufferSizeDetails (rate, blockSize);
    player.prepareToPlay (rate, blockSize);

    float magThreshold = -36.0f, varThreshold = -12.0f;

    for (auto* p : player.getParameters())
    {
        const auto name = p->getName (100);

        if (minThresholds && (name == "Mag Threshold" || name == "Var Threshold"))
            p->setValueNotifyingHost (0.0f);

        // The two ranges are linear: -36..-12 dB and -48..0 dB.
        if (name == "Mag Threshold")
            magThreshold = -36.0f + 24.0f * p->getValue();
        else if (name == "Var Threshold")
            varThreshold = -48.0f + 48.0f * p->getValue();
    }

    // --pad-thresholds-min: each pad's own thresholds at the parameters' minimum,
    // as a user sets them per pad in the editor (in this process only).
    if (padThresholdsMin && procPtr != nullptr)
    {
        for (int k = 0; k < KettlerunProc::numPads; ++k)
        {
            if (auto* pad = procPtr->correlator.getPad (k))
            {
                pad->magnitudeThreshold = -36.0f;
                pad->varianceThreshold = -48.0f;
            }
        }
    }

    // Wait for the first frame ring.
    for (int i = 0; i < 1000 && (procPtr == nullptr ? i < 100 : procPtr->getNumFrames() == 0); ++i)
        juce::Thread::sleep (5);

    std::vector<Note> notes;
    std::vector<ClipNote> clipNotes;
    std::set<std::tuple<int, int, int, int>> clipSeen; // segment, bar, pad, start in 1/65536 bar
    std::map<int, std::string> padNames;
    std::vector<std::string> teachLog;
    std::vector<FrameTrace> frameTraces;
    // Read per block: a hosted module's latency reaches the host after its prepare.
    std::atomic<int> latency { player.getLatencySamples() };
    std::atomic<bool> done { false };

    // The host's audio thread: one block per block period, whatever the analysis does.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (7);
        const auto period = std::chrono::duration<double> (blockSize / rate);
        auto due = std::chrono::steady_clock::now();
        bool learned[KettlerunProc::numPads] {};
        int traced = 0;
        int busyBlocks = 0;
        int lastAttempts = 0;

        auto runBlock = [&] (int segment, juce::int64 position, bool playing)
        {
            transport.position = position;
            transport.playing = playing;

            for (int i = 0; i < blockSize; ++i)
            {
                // Uniform noise: its RMS is the amplitude over the square root of 3.
                float x = noiseRms * 1.732f * (2.0f * noise.nextFloat() - 1.0f);
                const auto at = (size_t) (position + i);

                if (playing && segment >= 0 && at < segments[(size_t) segment].audio.size())
                    x += segments[(size_t) segment].audio[at];

                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            midi.clear();

            if (procPtr != nullptr && procPtr->isBusyOrRestoring())
                ++busyBlocks;

            std::this_thread::sleep_until (due);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            player.processBlock (buffer, midi);
            latency = player.getLatencySamples();

            for (const auto m : midi)
            {
                const auto message = m.getMessage();

                if (message.isNoteOn() && segment >= 0)
                    notes.push_back ({ segment, position + m.samplePosition - latency, message.getNoteNumber() - KettlerunProc::firstPadNote });
            }

            if (segment < 0)
            {
                traced = 0;
                return;
            }

            if (procPtr == nullptr)
                return;

            auto& proc = *procPtr;

            // The frames analysed since the last block.
            if (trace)
            {
                const int count = proc.getNumFrames();
                const int next = proc.nextFrame.load();
                const double hop = proc.analysisEngine.getHop();
                int sounding = 0, attempts = 0;

                for (int k = 0; k < KettlerunProc::numPads; ++k)
                {
                    if (auto* pad = proc.correlator.getPad (k))
                    {
                        sounding |= pad->sounding.load() ? (1 << k) : 0;
                        const juce::ScopedLock sl (pad->padLock);
                        attempts += pad->learnedFrame.attempts;
                    }
                }

                for (int i = traced; count > 0 && i != next; i = (i + 1) % count)
                {
                    const juce::ScopedLock fl (proc.frames.getLock());

                    if (auto* frame = proc.frames[i])
                    {
                        const auto start = (juce::int64) (i * hop);
                        const auto absolute = position - ((position - start) % samplesPerBar + samplesPerBar) % samplesPerBar;
                        frameTraces.push_back ({ segment, absolute, frame->melChangeStats.positiveLevelDb,
                                                 frame->melStats.flatnessDb, frame->isOnset.load(), sounding,
                                                 juce::jmax (0, attempts - lastAttempts) });
                    }

                    lastAttempts = attempts;
                }

                lastAttempts = attempts;
                traced = next;
            }

            // A pad taught now is named after the latest hit heard before its frame.
            for (int k = 0; k < KettlerunProc::numPads; ++k)
            {
                auto* pad = proc.correlator.getPad (k);
                const bool now = pad != nullptr && pad->learned.load();

                if (now && ! learned[k])
                {
                    std::string name = "noise";
                    juce::int64 latest = -1;

                    for (const auto& hit : segments[(size_t) segment].hits)
                    {
                        if (hit.at < position + blockSize && hit.at > latest)
                        {
                            latest = hit.at;
                            name = drumNames[hit.drum];
                        }
                        else if (hit.at == latest)
                        {
                            name += std::string ("+") + drumNames[hit.drum];
                        }
                    }

                    padNames[k] = name;
                    teachLog.push_back ("pad " + std::to_string (k) + "=" + name + "@" + (segment == 0 ? "teach" : "beats") + " bar "
                                        + std::to_string ((double) position / samplesPerBar));
                }

                learned[k] = now;
            }

            // The clip as the analysis writes it.
            {
                const int bar = (int) (position / samplesPerBar);

                for (int k = 0; k < KettlerunProc::numPads; ++k)
                {
                    if (auto* row = proc.beatClip.getRow (KettlerunProc::firstPadNote + k))
                    {
                        for (const auto& note : row->getNotes())
                        {
                            const double start = note->start / MidiClip::barLength;
                            const auto key = std::make_tuple (segment, bar, k, (int) std::llround (start * 65536.0));

                            if (clipSeen.insert (key).second)
                                clipNotes.push_back ({ segment, bar, start, k });
                        }
                    }
                }
            }
        };

        for (int segment = 0; segment < (int) segments.size(); ++segment)
        {
            const auto length = (juce::int64) segments[(size_t) segment].audio.size();

            for (juce::int64 position = 0; position < length; position += blockSize)
                runBlock (segment, position, true);

            for (int i = 0; i < stoppedBlocks; ++i)
                runBlock (-1, 0, false);
        }

        if (trace)
            std::printf ("  blocks heard while loading or restoring: %d\n", busyBlocks);

        done = true;
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();

    audio.join();

    // Scoring: the notes of the scored hits' bars against the scored hits.
    Score scores[2];
    std::vector<std::string> misses;
    std::map<std::string, int> lossCauses; // of the scored beat hits

    // A hosted module's pads are named after the teaching bar their notes fell in.
    if (procPtr == nullptr)
    {
        std::map<int, std::map<int, int>> votes;

        for (const auto& note : notes)
        {
            const auto bar = (note.at + tolerance) / samplesPerBar - silentBarsAfterStart;

            if (note.segment == 0 && bar >= 0 && bar % 2 == 0 && bar / 2 < 3)
                ++votes[note.pad][(int) (bar / 2)];
        }

        for (const auto& [pad, counts] : votes)
        {
            auto best = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
            padNames[pad] = drumNames[best->first];
            teachLog.push_back ("pad " + std::to_string (pad) + "=" + padNames[pad] + " (by its teaching notes)");
        }
    }

    // Where in the chain a hit without a note of its drum was lost, from the traced frames.
    auto classifyLoss = [&] (int segment, juce::int64 at) -> std::string
    {
        for (const auto& note : notes)
            if (note.segment == segment && std::abs (note.at - at) <= tolerance)
                return padNames[note.pad].find ('+') != std::string::npos ? "named after a pad taught from a mixed hit"
                                                                           : "named as another drum";

        bool onset = false, changeHigh = false;
        int attempts = 0, sounding = 0, analysed = 0;

        for (const auto& f : frameTraces)
        {
            if (f.segment != segment || f.start <= at - 2048 || f.start > at + 700)
                continue;

            ++analysed;
            onset = onset || f.onset;
            attempts += f.onset ? f.attempts : 0;
            sounding |= f.onset ? f.sounding : 0;
            changeHigh = changeHigh || f.changeDb >= magThreshold;
        }

        if (frameTraces.empty())
            return "not traced (hosted)";

        if (analysed == 0)
            return "no frame holding it was analysed";

        if (! onset)
            return changeHigh ? "no onset: mel flatness below \"Var Threshold\"" : "no onset: mel change below \"Mag Threshold\"";

        if (attempts == 0)
            return sounding == 0 ? "onset, but every learned pad skipped by its own thresholds"
                                 : "onset, but every learned pad skipped: sounding, or by its own thresholds";

        return "onset, scored by the pads, none above its sensitivity";
    };

    for (int segment = 0; segment < 2; ++segment)
    {
        auto& score = scores[segment];
        const auto& hits = segments[(size_t) segment].hits;
        // Scored stretches: a bar around each scored hit's bar.
        // A note belongs to a scored bar from the tolerance before its start.
        auto inScoredBar = [&] (juce::int64 at)
        {
            for (const auto& hit : hits)
                if (hit.scored && (at + tolerance) / samplesPerBar == hit.at / samplesPerBar)
                    return true;

            return false;
        };

        std::vector<juce::int64> onsetTimes, noteTimes;

        for (const auto& hit : hits)
            if (hit.scored && (onsetTimes.empty() || onsetTimes.back() != hit.at))
                onsetTimes.push_back (hit.at);

        for (const auto& note : notes)
            if (note.segment == segment && inScoredBar (note.at))
                if (noteTimes.empty() || note.at - noteTimes.back() > tolerance / 2)
                    noteTimes.push_back (note.at);

        score.onsets += (int) onsetTimes.size();
        score.detectedOnsets += (int) noteTimes.size();
        score.matchedOnsets += matchTimes (onsetTimes, noteTimes, nullptr);

        for (int d = 0; d < 3; ++d)
        {
            std::vector<juce::int64> truth, found;

            for (const auto& hit : hits)
                if (hit.scored && hit.drum == d)
                    truth.push_back (hit.at);

            for (const auto& note : notes)
                if (note.segment == segment && inScoredBar (note.at) && padNames[note.pad] == drumNames[d])
                    found.push_back (note.at);

            const int matched = matchTimes (truth, found, &score.errorsMs);
            score.hits += (int) truth.size();
            score.matched += matched;
            score.hitsPerDrum[d] += (int) truth.size();
            score.recalledPerDrum[d] += matched;

            // Clip notes against the hits' bar positions, in the scored beat bars.
            if (segment == 1)
            {
                for (const auto& clipNote : clipNotes)
                {
                    if (clipNote.segment != segment || padNames[clipNote.pad] != drumNames[d] || ! inScoredBar ((juce::int64) clipNote.bar * samplesPerBar + tolerance))
                        continue;

                    double best = 1.0e9;

                    for (const auto& hit : hits)
                    {
                        if (hit.drum != d || hit.at / samplesPerBar != clipNote.bar)
                            continue;

                        double e = clipNote.start - (double) (hit.at % samplesPerBar) / samplesPerBar;
                        e -= std::round (e);

                        if (std::abs (e) < std::abs (best))
                            best = e;
                    }

                    const double ms = best * samplesPerBar / rate * 1000.0;

                    if (std::abs (ms) <= toleranceSeconds * 1000.0)
                        score.clipErrorsMs.push_back (ms);
                }
            }

            if (trace)
            {
                std::vector<bool> used (found.size(), false);

                for (auto at : truth)
                {
                    bool got = false;

                    for (size_t j = 0; j < found.size() && ! got; ++j)
                        if (! used[j] && std::abs (found[j] - at) <= tolerance)
                            used[j] = got = true;

                    if (got)
                        continue;

                    juce::String line;
                    line << (segment == 0 ? "teach " : "beats ") << drumNames[d] << " bar " << (int) (at / samplesPerBar)
                         << " at " << juce::String ((double) (at % samplesPerBar) / samplesPerBar * 16.0, 2) << "/16; notes near:";

                    for (const auto& note : notes)
                        if (note.segment == segment && std::abs (note.at - at) <= 2 * tolerance)
                            line << " pad" << note.pad << "(" << padNames[note.pad] << ")@"
                                 << juce::String (juce::roundToInt ((double) (note.at - at) / rate * 1000.0)) << "ms";

                    line << "; frames (start ms: change dB / flatness dB, * onset, pads sounding, attempts):";

                    for (const auto& f : frameTraces)
                        if (f.segment == segment && f.start > at - 2400 && f.start <= at + 700)
                            line << " " << juce::String (juce::roundToInt ((double) (f.start - at) / rate * 1000.0)) << ":"
                                 << juce::String (juce::roundToInt (f.changeDb)) << "/" << juce::String (juce::roundToInt (f.flatnessDb)) << (f.onset ? "*" : "")
                                 << "s" << juce::String::toHexString (f.sounding) << "a" << f.attempts;

                    misses.push_back (line.toStdString());

                    if (segment == 1)
                        ++lossCauses[classifyLoss (segment, at)];
                }
            }
        }

        for (const auto& note : notes)
            if (note.segment == segment && inScoredBar (note.at))
                ++score.notes;
    }

    auto meanOf = [] (const std::vector<double>& v)
    {
        double s = 0.0;

        for (double x : v)
            s += x;

        return v.empty() ? 0.0 : s / (double) v.size();
    };

    auto maxAbsOf = [] (const std::vector<double>& v)
    {
        double m = 0.0;

        for (double x : v)
            m = std::max (m, std::abs (x));

        return m;
    };

    auto& score = scores[1];
    const double recall = score.hits > 0 ? score.matched / (double) score.hits : 0.0;
    const auto setting = juce::String (juce::roundToInt (magThreshold)) + "/" + juce::String (juce::roundToInt (varThreshold)) + " dB"
                       + (noiseRms > 0.0f ? " noise " + juce::String (juce::roundToInt (juce::Decibels::gainToDecibels (noiseRms))) : " silence")
                       + (padThresholdsMin ? " pads-48" : "");
    std::printf ("%-23s %-24s onsetF %.2f  classF %.2f  recall %.2f  (kick %d/%d snare %d/%d hat %d/%d)  "
                 "midi mean %+.1f max %.1f ms  clip mean %+.1f max %.1f ms  teaching kick %d/4 snare %d/4 hat %d/4\n",
                 kit.getFileName().toRawUTF8(), setting.toRawUTF8(),
                 fMeasure (score.matchedOnsets, score.detectedOnsets, score.onsets),
                 fMeasure (score.matched, score.notes, score.hits), recall,
                 score.recalledPerDrum[0], score.hitsPerDrum[0], score.recalledPerDrum[1], score.hitsPerDrum[1],
                 score.recalledPerDrum[2], score.hitsPerDrum[2],
                 meanOf (score.errorsMs), maxAbsOf (score.errorsMs), meanOf (score.clipErrorsMs), maxAbsOf (score.clipErrorsMs),
                 scores[0].recalledPerDrum[0], scores[0].recalledPerDrum[1], scores[0].recalledPerDrum[2]);

    if (trace)
    {
        // The first bars heard after the start of the beats, hit by any note.
        for (int bar = silentBarsAfterStart; bar < silentBarsAfterStart + 2; ++bar)
        {
            std::vector<juce::int64> truth, found;

            for (const auto& hit : segments[1].hits)
                if (hit.at / samplesPerBar == bar && (truth.empty() || truth.back() != hit.at))
                    truth.push_back (hit.at);

            for (const auto& note : notes)
                if (note.segment == 1)
                    found.push_back (note.at);

            std::printf ("  beats bar %d after the start: %d of %d hit times have a note\n", bar,
                         matchTimes (truth, found, nullptr), (int) truth.size());
        }

        // Notes the clip gained while each bar was heard, by the bar's position in its segment.
        for (int segment = 0; segment < 2; ++segment)
        {
            std::printf ("  clip notes written while %s bar 0.. was heard:", segment == 0 ? "teaching" : "beats");
            std::map<int, int> perBar;

            for (const auto& clipNote : clipNotes)
                if (clipNote.segment == segment)
                    ++perBar[clipNote.bar];

            for (int bar = 0; bar < (int) (segments[(size_t) segment].audio.size() / samplesPerBar); ++bar)
                std::printf (" %d", perBar[bar]);

            std::printf ("\n");
        }

        std::printf ("  taught:");

        for (const auto& line : teachLog)
            std::printf (" %s", line.c_str());

        std::printf ("\n  notes heard: %d, hits: %d\n", score.notes, score.hits);

        for (int segment = 0; segment < 2; ++segment)
        {
            const auto expected = (int) (segments[(size_t) segment].audio.size() / (samplesPerBar / 128));
            const auto traced = std::count_if (frameTraces.begin(), frameTraces.end(), [segment] (auto& f) { return f.segment == segment; });
            std::printf ("  %s: %d frames analysed of about %d\n", segment == 0 ? "teaching" : "beats", (int) traced, expected);
        }

        // Where the hits fall in the first onset frame that holds them.
        std::vector<double> leads;

        for (const auto& hit : segments[1].hits)
        {
            if (! hit.scored)
                continue;

            for (const auto& f : frameTraces)
            {
                if (f.segment == 1 && f.onset && f.start > hit.at - 2048 && f.start <= hit.at + 700)
                {
                    leads.push_back ((double) (hit.at - f.start) / rate * 1000.0);
                    break;
                }
            }
        }

        if (! leads.empty())
            std::printf ("  first onset frame starts %.1f ms before the hit on average (%.1f..%.1f), over %d hits\n",
                         meanOf (leads), *std::min_element (leads.begin(), leads.end()),
                         *std::max_element (leads.begin(), leads.end()), (int) leads.size());

        for (const auto& [cause, count] : lossCauses)
            std::printf ("  lost %d scored beat hits: %s\n", count, cause.c_str());

        for (const auto& miss : misses)
            std::printf ("  missed %s\n", miss.c_str());
    }

    player.releaseResources();
    hosted.reset();
    instance.reset();
    return 0;
}
