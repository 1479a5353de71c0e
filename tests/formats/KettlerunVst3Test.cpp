// The beat re-builder as a host sees it through the built VST3: its
// parameters, the latency it reports, the delayed thru path, tempo changes,
// the state inside the host's blob and its threads' lifetime.
#include "effects/EffectHarness.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "engine/KettlerunProcFixture.h"
#include "formats/HostedKettlerun.h"
#include "support/HostileTrees.h"
#include "support/AudioBuffers.h"
#include "support/ThreadNames.h"
#include "support/TreeDifferences.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <map>
#include <set>

namespace
{
using namespace testing_support;

// A restore runs on the plug-in's load-save thread and reloads six pads; on a
// busy machine that takes seconds.
constexpr int stateWaitMs = 20000;

// White noise in -0.5..0.5, one generator per channel, drawn in time order.
struct Noise
{
    float operator() (int channel, juce::int64) { return random[(size_t) channel].nextFloat() - 0.5f; }
    std::array<juce::Random, 2> random { juce::Random (17), juce::Random (29) };
};

// The default gains per channel of the thru node and of the root's own node,
// each at its default volume and pan, as an in-process processor sets them.
struct PathGains
{
    std::array<float, 2> thru, root;
};

PathGains defaultGains()
{
    RunningKettlerun kettle;
    auto& proc = *kettle.proc;
    proc.node.updateGains();
    PathGains g {};

    for (size_t c = 0; c < 2; ++c)
    {
        g.thru[c] = proc.thruNode.gainRamps[c].target;
        g.root[c] = proc.node.gainRamps[c].target;
    }

    return g;
}

// What the host hears for a signal that reached the thru equaliser: that
// signal through a fresh equaliser at its defaults, in the host's blocks, at
// the thru and root node gains. The first block after construction is the
// base's: its mix starts from the dry input and its node rises from 0, both
// linearly over the block (the thru part of it carries the crossfade's own
// fade-in, which the caller puts into beforeEq).
std::array<std::vector<float>, 2> expectedOutput (const HostedKettlerun& k, const std::vector<int>& blockSizes,
                                                  const std::function<float (int, juce::int64)>& beforeEq)
{
    const auto gains = defaultGains();
    FactoryEffect eq (MultiBandEQProcessor::eqTypeCode, k.sampleRate, *std::max_element (blockSizes.begin(), blockSizes.end()));
    const auto out = runInBlocks (*eq, makeBuffer (2, (int) k.played, [&] (int c, int i) { return beforeEq (c, i); }), blockSizes);
    std::array<std::vector<float>, 2> result;
    const int first = blockSizes.front();

    for (int c = 0; c < 2; ++c)
    {
        auto& r = result[(size_t) c];
        r.assign (out.getReadPointer (c), out.getReadPointer (c) + out.getNumSamples());

        for (size_t t = 0; t < r.size(); ++t)
        {
            const float wet = r[t] * gains.thru[(size_t) c] * gains.root[(size_t) c];

            if (t >= (size_t) first)
            {
                r[t] = wet;
                continue;
            }

            const float rise = (float) t / (float) first;
            r[t] = rise * (rise * wet + (1.0f - rise) * gains.root[(size_t) c] * k.in (c, (juce::int64) t));
        }
    }

    return result;
}

// The largest difference between the output and expected over [from, to).
float worstDifference (const HostedKettlerun& k, const std::array<std::vector<float>, 2>& expected, juce::int64 from, juce::int64 to)
{
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (auto t = from; t < to; ++t)
            worst = juce::jmax (worst, std::abs (k.out (c, t) - expected[(size_t) c][(size_t) t]));

    return worst;
}

// Counts the latency changes that reach the host, with the value each time.
struct LatencyReports : juce::AudioProcessorListener
{
    explicit LatencyReports (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~LatencyReports() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
        {
            const juce::ScopedLock sl (lock);
            values.push_back (p->getLatencySamples());
        }
    }

    std::vector<int> get() const
    {
        const juce::ScopedLock sl (lock);
        return values;
    }

    juce::AudioProcessor& processor;
    juce::CriticalSection lock;
    std::vector<int> values;
};

// The file each pad holds, as the host's blob says.
juce::StringArray padFilesOf (const HostedKettlerun& k)
{
    const auto tree = HostedKettlerun::pluginTreeOf (k.getState());
    juce::StringArray files;

    for (int i = 0; i < 6; ++i)
        files.add (tree.getChildWithName ("Sampler" + juce::String (i))
                       .getChildWithName ("SamplePlayer")
                       .getChildWithName ("samplePlayer")["fileToLoad"]
                       .toString());

    return files;
}

juce::StringArray sixTimes (const juce::String& s)
{
    juce::StringArray a;

    for (int i = 0; i < 6; ++i)
        a.add (s);

    return a;
}

//==============================================================================
TEST (KettlerunVst3Parameters, TheFirstFourteenAreTheProcessorsWithTheirRangesAndIds)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    const auto& params = k.instance->getParameters();
    ASSERT_GE (params.size(), 14);

    struct Expected
    {
        const char* id;
        const char* shown;
    };

    const Expected table[] = {
        { "intPlugEnabled", "Enabled" },   { "Thru", "Thruput" },           { "Beats", "Beats" },
        { "Crossfade", "Crossfade" },      { "Mag Threshold", "Mag Threshold" }, { "Var Threshold", "Var Threshold" },
        { "Thru Lo", "Thru Lo" },          { "Thru Mid", "Thru Mid" },      { "Thru Mid Hi", "Thru Mid Hi" },
        { "Thru Hi", "Thru Hi" },          { "Beatsz Lo", "Beatsz Lo" },    { "Beats Mid", "Beats Mid" },
        { "Beats Mid Hi", "Beats Mid Hi" }, { "Beats Hi", "Beats Hi" },
    };

    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (params[i]->getName (100), table[i].shown);

        // The wrapper derives the VST3 ID from the processor's ID; automation
        // in saved projects finds a parameter by it.
        const auto hash = (juce::uint32) juce::String (table[i].id).hashCode() & 0x7fffffffu;
        EXPECT_EQ (static_cast<juce::AudioPluginInstance::HostedParameter*> (params[i])->getParameterID(),
                   juce::String (hash));
    }

    // Range ends and defaults as the host reads them, in the parameter's own units.
    struct Range
    {
        int index;
        float start, end, defaultValue;
    };

    for (const auto& r : { Range { 3, -100.0f, 100.0f, 0.0f }, Range { 4, -36.0f, -12.0f, -36.0f },
                           Range { 5, -48.0f, 0.0f, -12.0f } })
    {
        SCOPED_TRACE (r.index);
        auto* p = params[r.index];
        EXPECT_FLOAT_EQ (p->getText (0.0f, 100).getFloatValue(), r.start);
        EXPECT_FLOAT_EQ (p->getText (1.0f, 100).getFloatValue(), r.end);
        EXPECT_NEAR (p->getDefaultValue(), (r.defaultValue - r.start) / (r.end - r.start), 1.0e-6f);
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f);
    }
}

//==============================================================================
// After blocks at a tempo, a prepare sizes the analysis FFT to the bar and
// reports it as the latency: once per change, never for the same value again.
TEST (KettlerunVst3Latency, APrepareReportsTheFFTSizeOfTheBarOncePerChange)
{
    struct Step
    {
        double bpm;
        int numerator;
        double rate;
        int latency;
    };

    // One instance through all of them, so each starts from the one before.
    const Step steps[] = {
        { 120.0, 4, 44100.0, 2048 }, // bar 88200, L/64 = 1378
        { 90.0, 4, 48000.0, 2048 },  // bar 128000, L/64 = 2000
        { 120.0, 3, 44100.0, 2048 }, // bar 66150, L/64 = 1033
        { 60.0, 4, 96000.0, 8192 },  // bar 384000, L/64 = 6000
    };

    // The size the plug-in gives itself for the tempo it last heard.
    auto fftSizeFor = [] (double bpm, int numerator, double rate)
    {
        const int bar = (int) (60.0 / bpm * numerator * rate);
        return juce::nextPowerOfTwo (bar / 64);
    };

    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (fftSizeFor (120.0, 4, 44100.0)));
    LatencyReports reports (*k.instance);

    // Every latency the host should have been told of, in order.
    std::vector<int> changes;
    int current = k.instance->getLatencySamples();

    auto prepareAndExpect = [&] (double rate, int expected)
    {
        k.prepare (rate, 512);
        EXPECT_TRUE (k.waitForLatency (expected)) << "still " << k.instance->getLatencySamples();

        if (expected != current)
            changes.push_back (expected);

        current = expected;
    };

    double bpm = 120.0;
    int numerator = 4;

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.bpm) + " BPM " + juce::String (s.numerator) + "/4 " + juce::String (s.rate));

        // The rate first: the bar is still the last tempo's.
        prepareAndExpect (s.rate, fftSizeFor (bpm, numerator, s.rate));

        k.transport.bpm = bpm = s.bpm;
        k.transport.numerator = numerator = s.numerator;
        k.play (8 * 512, [] (int, juce::int64) { return 0.0f; });

        ASSERT_EQ (fftSizeFor (s.bpm, s.numerator, s.rate), s.latency);
        prepareAndExpect (s.rate, s.latency);

        // The same preparation again reports nothing.
        const auto before = reports.get().size();
        k.prepare (s.rate, 512);

        for (int i = 0; i < 20; ++i)
        {
            drainMessageQueue();
            juce::Thread::sleep (10);
        }

        EXPECT_EQ (reports.get().size(), before);
    }

    EXPECT_EQ (reports.get(), changes);
    EXPECT_EQ (changes.back(), 8192);
}

//==============================================================================
// Playing, "Crossfade" 0, empty pads: the output is the input a latency late,
// at the thru path's gain, flat across the audio band.
TEST (KettlerunVst3Thru, IsTheInputDelayedByExactlyTheLatencyAtAFlatGain)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (latency));

    const int L = k.samplesPerBar();
    Noise noise;
    // Played straight after the prepare, so the first blocks come before the
    // analysis has built its frames: they are delayed like the rest.
    k.play (3 * L, std::ref (noise));

    const auto expected = expectedOutput (k, { 512 }, [&] (int c, juce::int64 t) { return t >= latency ? k.in (c, t - latency) : 0.0f; });
    EXPECT_LT (worstDifference (k, expected, 0, k.played), 1.0e-5f);

    // The cross-correlation of output and input peaks at the latency.
    int bestLag = -1;
    double best = 0.0;

    for (int lag = 0; lag < 4 * latency; ++lag)
    {
        double sum = 0.0;

        for (juce::int64 t = L; t < 2 * L; ++t)
            sum += (double) k.out (0, t) * (double) k.in (0, t - lag);

        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    EXPECT_EQ (bestLag, latency);

    // The response of output against the delayed input, averaged over
    // Hann-windowed segments: flat at the thru gain from 20 Hz to 20 kHz.
    constexpr int order = 13;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<std::complex<float>> x ((size_t) size), y ((size_t) size), X ((size_t) size), Y ((size_t) size);
    std::vector<std::complex<double>> cross ((size_t) size);
    std::vector<double> power ((size_t) size);

    for (juce::int64 start = L; start + size <= 3 * L; start += size / 2)
    {
        for (int i = 0; i < size; ++i)
        {
            const float w = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size);
            x[(size_t) i] = w * k.in (0, start + i - latency);
            y[(size_t) i] = w * k.out (0, start + i);
        }

        fft.perform (x.data(), X.data(), false);
        fft.perform (y.data(), Y.data(), false);

        for (int b = 0; b < size / 2; ++b)
        {
            cross[(size_t) b] += std::complex<double> (std::conj (X[(size_t) b]) * Y[(size_t) b]);
            power[(size_t) b] += std::norm (std::complex<double> (X[(size_t) b]));
        }
    }

    const auto gains = defaultGains();
    const double gainDb = juce::Decibels::gainToDecibels ((double) (gains.thru[0] * gains.root[0]));
    // The thru node and the root's own node, each at 0 dB and centre pan (-3 dB).
    EXPECT_NEAR (gainDb, 2.0 * juce::Decibels::gainToDecibels (0.70795), 0.01);
    double lowest = 1000.0, highest = -1000.0;

    for (int b = (int) std::ceil (20.0 * size / k.sampleRate); b <= (int) (20000.0 * size / k.sampleRate); ++b)
    {
        const double db = 20.0 * std::log10 (std::abs (cross[(size_t) b]) / power[(size_t) b]);
        lowest = juce::jmin (lowest, db);
        highest = juce::jmax (highest, db);
    }

    EXPECT_NEAR (lowest, gainDb, 0.1);
    EXPECT_NEAR (highest, gainDb, 0.1);
}

// A first block longer than the latency shows the thru path's fade-in: from
// gain 0 at its first sample, linearly over the block. A stopped host hears
// nothing.
TEST (KettlerunVst3Thru, TheFirstBlockRisesFromZeroAndAStoppedHostIsSilent)
{
    constexpr int firstBlock = 4096;
    HostedKettlerun k (44100.0, firstBlock);
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (latency));

    Noise noise;
    k.play (firstBlock, std::ref (noise));

    k.blockSize = 512;
    k.play (40 * 512, std::ref (noise));
    k.transport.playing = false;
    const auto stoppedAt = k.played;
    k.play (40 * 512, std::ref (noise));

    std::vector<int> blocks { firstBlock };
    blocks.insert (blocks.end(), 80, 512);

    const auto expected = expectedOutput (k, blocks, [&] (int c, juce::int64 t)
                                        {
                                            if (t < latency || t >= stoppedAt)
                                                return 0.0f;

                                            const float fade = t < firstBlock ? (float) t / firstBlock : 1.0f;
                                            return k.in (c, t - latency) * fade;
                                        });

    EXPECT_LT (worstDifference (k, expected, 0, k.played), 1.0e-5f);

    // Once the equaliser's tail has rung out, a stopped host is silent.
    float peak = 0.0f;

    for (auto t = stoppedAt + 10 * 512; t < k.played; ++t)
        peak = juce::jmax (peak, std::abs (k.out (0, t)), std::abs (k.out (1, t)));

    EXPECT_LT (peak, 1.0e-6f);
}

// A tempo change while playing starts the bar's history afresh: thru is
// silent for one latency, which stays what it was, then the input returns.
TEST (KettlerunVst3Thru, ANewTempoSilencesThruForOneLatencyThenItReturns)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    ASSERT_TRUE (k.waitForLatency (latency));
    LatencyReports reports (*k.instance);

    Noise noise;
    k.play (2 * k.samplesPerBar(), std::ref (noise));

    k.transport.bpm = 100.0;
    const auto changedAt = k.played;
    k.play (k.samplesPerBar() + 10 * 512, std::ref (noise));

    for (int i = 0; i < 20; ++i)
    {
        drainMessageQueue();
        juce::Thread::sleep (10);
    }

    EXPECT_EQ (k.instance->getLatencySamples(), latency);
    EXPECT_TRUE (reports.get().empty());

    // What the equaliser still rings of the old bar is part of the expected output.
    const auto expected = expectedOutput (k, { 512 }, [&] (int c, juce::int64 t)
                                        {
                                            const bool silent = t < latency || (t >= changedAt && t < changedAt + latency);
                                            return silent ? 0.0f : k.in (c, t - latency);
                                        });

    EXPECT_LT (worstDifference (k, expected, changedAt, k.played), 1.0e-5f);

    // The silence is there: the first quarter of it holds little but the tail.
    double before = 0.0, during = 0.0;

    for (juce::int64 i = 0; i < latency / 2; ++i)
    {
        before += juce::square ((double) k.out (0, changedAt - latency + i));
        during += juce::square ((double) k.out (0, changedAt + latency / 2 + i));
    }

    EXPECT_LT (during, before * 1.0e-3);
}

//==============================================================================
TEST (KettlerunVst3State, TheHostsBlobHoldsTheSessionAndSixSamplerChildren)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;

    const auto tree = HostedKettlerun::pluginTreeOf (k.getState());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "Kettlerun");

    const auto session = tree.getChildWithName ("session");
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.hasProperty ("recMidi"));
    EXPECT_TRUE ((bool) session["recMidi"]);

    juce::StringArray samplers;

    for (const auto& child : tree)
    {
        if (! child.getType().toString().startsWith ("Sampler"))
            continue;

        samplers.add (child.getType().toString());

        // Each holds its player's state, with the player's own data in it.
        ASSERT_EQ (child.getNumChildren(), 1) << child.getType().toString();
        const auto player = child.getChild (0);
        EXPECT_EQ (player.getType().toString(), "SamplePlayer");
        EXPECT_TRUE (player.getChildWithName ("samplePlayer").isValid()) << child.getType().toString();
    }

    EXPECT_EQ (samplers, juce::StringArray ({ "Sampler0", "Sampler1", "Sampler2", "Sampler3", "Sampler4", "Sampler5" }));
}

// The record switch lives in the session: false comes back, in the same
// instance and in a new one, and a session without it records.
TEST (KettlerunVst3State, TheRecordSwitchRoundTripsAndASessionWithoutItRecords)
{
    HostedKettlerun a;
    ASSERT_TRUE (a.isValid()) << a.error;

    auto recMidiOf = [] (const HostedKettlerun& k)
    {
        const auto session = HostedKettlerun::pluginTreeOf (k.getState()).getChildWithName ("session");
        return session.isValid() && session.hasProperty ("recMidi") ? juce::var (session["recMidi"]) : juce::var();
    };

    const auto original = a.getState();
    auto tree = HostedKettlerun::pluginTreeOf (original);
    tree.getChildWithName ("session").setProperty ("recMidi", false, nullptr);
    const auto notRecording = HostedKettlerun::withPluginTree (original, tree);

    // Restores are applied off the host's thread; the blob shows when.
    a.setState (notRecording);
    EXPECT_TRUE (waitFor ([&] { return recMidiOf (a) == juce::var (false); }, stateWaitMs));

    HostedKettlerun b;
    ASSERT_TRUE (b.isValid()) << b.error;
    b.setState (a.getState());
    EXPECT_TRUE (waitFor ([&] { return recMidiOf (b) == juce::var (false); }, stateWaitMs));

    tree.getChildWithName ("session").removeProperty ("recMidi", nullptr);
    b.setState (HostedKettlerun::withPluginTree (original, tree));
    EXPECT_TRUE (waitFor ([&] { return recMidiOf (b) == juce::var (true); }, stateWaitMs));
}

// The performance settings belong to the project: a state without a session
// (what a preset holds) leaves them, a project restore sets them. Other
// parameters come back either way.
TEST (KettlerunVst3State, AStateWithoutASessionKeepsThePerformanceSettingsAndAProjectSetsThem)
{
    HostedKettlerun a, b;
    ASSERT_TRUE (a.isValid()) << a.error;
    ASSERT_TRUE (b.isValid()) << b.error;

    const int performance[] = { 1, 2, 3, 4, 5 }; // "Thru", "Beats", "Crossfade", "Mag Threshold", "Var Threshold"
    constexpr int thruLo = 6;
    const auto& pa = a.instance->getParameters();
    const auto& pb = b.instance->getParameters();

    auto move = [] (juce::AudioProcessorParameter* p, float value)
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (value);
        p->endChangeGesture();
    };

    for (int i : performance)
        move (pa[i], 0.3f);

    move (pa[thruLo], 0.4f);

    const auto project = a.getState();
    auto tree = HostedKettlerun::pluginTreeOf (project);
    tree.removeChild (tree.getChildWithName ("session"), nullptr);

    std::map<int, float> defaults;

    for (int i : performance)
        defaults[i] = pb[i]->getValue();

    b.setState (HostedKettlerun::withPluginTree (project, tree));
    ASSERT_TRUE (waitFor ([&] { return std::abs (pb[thruLo]->getValue() - 0.4f) < 1.0e-4f; }, stateWaitMs));

    for (int i : performance)
        EXPECT_FLOAT_EQ (pb[i]->getValue(), defaults[i]) << i;

    b.setState (project);
    EXPECT_TRUE (waitFor ([&]
                          {
                              for (int i : performance)
                                  if (std::abs (pb[i]->getValue() - 0.3f) > 1.0e-4f)
                                      return false;

                              return true;
                          },
                          stateWaitMs));
}

// A preset (a state without a session) whose tree has no "Sampler" children
// empties every pad.
TEST (KettlerunVst3State, AStateWithoutSamplerChildrenClearsEveryPad)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    const auto path = writePadSample().getFullPathName();

    k.setState (HostedKettlerun::withPluginTree (k.getState(), withPadFiles (HostedKettlerun::pluginTreeOf (k.getState()), path)));
    ASSERT_TRUE (waitFor ([&] { return padFilesOf (k) == sixTimes (path); }, stateWaitMs)) << padFilesOf (k).joinIntoString (", ");

    auto preset = HostedKettlerun::pluginTreeOf (k.getState());
    preset.removeChild (preset.getChildWithName ("session"), nullptr);

    for (int i = 0; i < 6; ++i)
        preset.removeChild (preset.getChildWithName ("Sampler" + juce::String (i)), nullptr);

    k.setState (HostedKettlerun::withPluginTree (k.getState(), preset));
    EXPECT_TRUE (waitFor ([&] { return padFilesOf (k) == sixTimes ({}); }, stateWaitMs)) << padFilesOf (k).joinIntoString (", ");

    // The blob still holds one child per pad.
    const auto after = HostedKettlerun::pluginTreeOf (k.getState());

    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (after.getChildWithName ("Sampler" + juce::String (i)).isValid()) << i;
}

//==============================================================================
// An offline render right after a project with files in its pads finds the
// pads' parts applied at its first block: the block waits for the pads' own
// loads, which start after the root's, not only for the root's.
TEST (KettlerunVst3OfflineLoad, TheFirstBlockAfterAProjectFindsItsPadsLoaded)
{
    const auto path = writePadSample().getFullPathName();
    juce::MemoryBlock project;
    ASSERT_NO_FATAL_FAILURE (saveProjectWithPadFiles (path, project));

    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    k.openForOfflineRender (project);
    k.play (k.blockSize, [] (int, juce::int64) { return 0.0f; });
    EXPECT_EQ (padFilesOf (k), sixTimes (path)) << padFilesOf (k).joinIntoString (", ");
}

//==============================================================================
// Deleting the instance stops the threads it started: its analysis and the
// pads' file loaders, whether the pads' files have loaded or are still loading.
TEST (KettlerunVst3Lifetime, DeletingTheInstanceLeavesNoThreadBehind)
{
    const juce::StringArray names { "KF Allocator", "Clip Loader" };
    const auto path = writePadSample().getFullPathName();

    for (bool waitForTheFiles : { true, false })
    {
        SCOPED_TRACE (waitForTheFiles ? "loaded" : "loading");
        {
            HostedKettlerun k;
            ASSERT_TRUE (k.isValid()) << k.error;
            Noise noise;
            k.play (k.samplesPerBar() / 4, std::ref (noise));
            // A new thread takes its name once it first runs, which on a busy machine may be later.
            EXPECT_TRUE (waitFor ([] { return osThreadNames().contains ("KF Allocator"); }));

            k.setState (HostedKettlerun::withPluginTree (k.getState(), withPadFiles (HostedKettlerun::pluginTreeOf (k.getState()), path)));

            if (waitForTheFiles)
            {
                ASSERT_TRUE (waitFor ([&] { return padFilesOf (k) == sixTimes (path); }, stateWaitMs));
                k.play (k.samplesPerBar() / 4, std::ref (noise));
            }
        }

        EXPECT_TRUE (noThreadNamed (names)) << osThreadNames().joinIntoString (", ");
    }
}

//==============================================================================
// Hosts read the parameters back as soon as a restore returns (project load,
// undo, preset recall, their own compare) and save what they find.
constexpr int hostParameterCount = 14;

// The plug-in tells the host of every change, the host's own included, from its
// own message thread. This host keeps a notice that arrives off its own message
// thread and hands it to the plug-in's controller at its next timer tick or
// state call, so a notice still on its way when the host restores brings the
// older value back afterwards. The test waits for the notices before it goes on,
// as a host whose plug-ins share its run loop does without asking.
struct PluginNotices : juce::AudioProcessorParameter::Listener
{
    explicit PluginNotices (juce::AudioPluginInstance& i) : instance (i)
    {
        for (int p = 0; p < hostParameterCount; ++p)
            instance.getParameters()[p]->addListener (this);
    }

    ~PluginNotices() override
    {
        for (int p = 0; p < hostParameterCount; ++p)
            instance.getParameters()[p]->removeListener (this);
    }

    void parameterValueChanged (int index, float) override
    {
        if (juce::Thread::getCurrentThreadId() != setter && index >= 0 && index < hostParameterCount)
            ++heard[(size_t) index];
    }

    void parameterGestureChanged (int, bool) override {}

    void expectFromHere()
    {
        setter = juce::Thread::getCurrentThreadId();

        for (auto& h : heard)
            h = 0;
    }

    bool allHeard() const
    {
        return std::all_of (heard.begin(), heard.end(), [] (const auto& h) { return h.load() > 0; });
    }

    juce::AudioPluginInstance& instance;
    std::atomic<juce::Thread::ThreadID> setter { nullptr };
    std::array<std::atomic<int>, hostParameterCount> heard {};
};

void setHostParameters (HostedKettlerun& k, juce::Random& random)
{
    const auto& params = k.instance->getParameters();
    PluginNotices notices (*k.instance);
    notices.expectFromHere();

    for (int i = 0; i < hostParameterCount; ++i)
    {
        params[i]->beginChangeGesture();
        params[i]->setValueNotifyingHost (random.nextFloat());
        params[i]->endChangeGesture();
    }

    // A value the plug-in already held sends no notice: the wait then only ends later.
    waitFor ([&] { return notices.allHeard(); }, 2000);
    drainMessageQueue();
    k.getState(); // hands what the host kept on to the plug-in
}

std::array<float, hostParameterCount> hostParameterValues (const HostedKettlerun& k)
{
    std::array<float, hostParameterCount> values {};

    for (int i = 0; i < hostParameterCount; ++i)
        values[(size_t) i] = k.instance->getParameters()[i]->getValue();

    return values;
}

// The processor's tree marks the end of an applied restore: only that clears "dirty".
bool restoreApplied (const HostedKettlerun& k)
{
    return HostedKettlerun::pluginTreeOf (k.getState()).hasProperty ("dirty");
}

// The older XML block around the processor's tree.
juce::MemoryBlock asXmlBlock (const juce::ValueTree& tree)
{
    return hostile_trees::xmlBlockOf (tree.toXmlString());
}

TEST (KettlerunVst3Restore, EveryHostParameterReadsItsSavedValueAsSoonAsTheRestoreReturns)
{
    for (bool xmlBlock : { false, true })
    {
        SCOPED_TRACE (xmlBlock ? "XML block" : "binary tree");
        HostedKettlerun k;
        ASSERT_TRUE (k.isValid()) << k.error;
        juce::Random random (xmlBlock ? 4711 : 1848);

        setHostParameters (k, random);
        const auto saved = hostParameterValues (k);
        auto state = k.getState();

        if (xmlBlock)
            state = HostedKettlerun::withComponentBytes (state, asXmlBlock (HostedKettlerun::pluginTreeOf (state)));

        setHostParameters (k, random);
        const auto moved = hostParameterValues (k);
        int differing = 0;

        for (size_t i = 0; i < saved.size(); ++i)
            differing += std::abs (moved[i] - saved[i]) > 1.0e-3f ? 1 : 0;

        ASSERT_GE (differing, hostParameterCount - 2) << "the second set of values must move the parameters";

        k.setState (state);
        const auto rightAfter = hostParameterValues (k);

        ASSERT_TRUE (waitFor ([&] { return restoreApplied (k); }, stateWaitMs));
        drainMessageQueue();
        const auto afterTheRun = hostParameterValues (k);

        for (int i = 0; i < hostParameterCount; ++i)
        {
            const auto name = k.instance->getParameters()[i]->getName (100);
            EXPECT_NEAR (rightAfter[(size_t) i], saved[(size_t) i], 1.0e-4f) << name << ", right after the call";
            EXPECT_NEAR (afterTheRun[(size_t) i], saved[(size_t) i], 1.0e-4f) << name << ", after the run";
        }
    }
}

// True once no load runs and the processor's tree stays the same: the clips
// have loaded and what their loading sets has been set.
bool waitForSteadyState (const HostedKettlerun& k)
{
    return waitForSettled ([&] { return HostedKettlerun::pluginTreeOf (k.getState()); }, stateWaitMs,
                           [] (const juce::ValueTree& a, const juce::ValueTree& b) { return treeDifferences (a, b).isEmpty(); });
}

// Save, restore into a fresh instance, let it settle, save again: the project
// a host stores does not change by being opened.
TEST (KettlerunVst3Restore, AStateSavedAgainAfterARestoreIntoAFreshInstanceIsTheSame)
{
    const auto path = writePadSample().getFullPathName();
    // An unplugged drive: the pads cannot load it, and the project keeps naming it.
    const auto gone = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("unplugged/kick.wav").getFullPathName();

    struct Case
    {
        const char* name;
        std::function<void (HostedKettlerun&)> prepare;
        juce::StringArray padFiles;
    };

    const Case cases[] = {
        { "default", [] (HostedKettlerun&) {}, sixTimes ({}) },
        { "random host parameters",
          [] (HostedKettlerun& k)
          {
              juce::Random random (2718);
              setHostParameters (k, random);
          },
          sixTimes ({}) },
        { "files in the pads",
          [&] (HostedKettlerun& k)
          {
              k.setState (HostedKettlerun::withPluginTree (k.getState(), withPadFiles (HostedKettlerun::pluginTreeOf (k.getState()), path)));
              ASSERT_TRUE (waitFor ([&] { return padFilesOf (k) == sixTimes (path); }, stateWaitMs));
              ASSERT_TRUE (waitForSteadyState (k));
          },
          sixTimes (path) },
        { "a file that has gone from every pad",
          [&] (HostedKettlerun& k)
          {
              k.setState (HostedKettlerun::withPluginTree (k.getState(), withPadFiles (HostedKettlerun::pluginTreeOf (k.getState()), gone)));
              ASSERT_TRUE (waitFor ([&] { return restoreApplied (k); }, stateWaitMs));
              ASSERT_TRUE (waitForSteadyState (k));
          },
          sixTimes (gone) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock first;
        {
            HostedKettlerun a;
            ASSERT_TRUE (a.isValid()) << a.error;
            c.prepare (a);
            first = a.getState();
        }

        HostedKettlerun b;
        ASSERT_TRUE (b.isValid()) << b.error;
        b.setState (first);

        const auto before = HostedKettlerun::pluginTreeOf (first);
        ASSERT_TRUE (waitFor ([&] { return restoreApplied (b); }, stateWaitMs));

        // Pads and players go on loading after the processor's own run.
        const auto same = [&] { return padFilesOf (b) == c.padFiles && treeDifferences (before, HostedKettlerun::pluginTreeOf (b.getState())).isEmpty(); };
        EXPECT_TRUE (waitFor (same, stateWaitMs));

        // And it stays so: nothing left over from the restore changes it later.
        for (int i = 0; i < 10; ++i)
        {
            juce::Thread::sleep (50);
            drainMessageQueue();
        }

        const auto after = HostedKettlerun::pluginTreeOf (b.getState());
        const auto diff = treeDifferences (before, after);
        EXPECT_TRUE (diff.isEmpty()) << diff.joinIntoString ("\n");

        // The restore's own values are no change of the project.
        EXPECT_TRUE (after.hasProperty ("dirty"));
        EXPECT_FALSE ((bool) after["dirty"]);
    }
}

// Controllers on channel 1 mapped to host parameters (index to controller
// number) in the per-plug-in settings file every new instance reads: an
// instance of the processor learns them and writes the file as it closes.
void mapControllers (const std::map<int, int>& controllerOf)
{
    std::unique_ptr<juce::AudioProcessor> made;
    runOnMessageThread ([&] { made = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_VST3); });
    auto* root = dynamic_cast<InternalPlugin*> (made.get());
    ASSERT_NE (root, nullptr);

    // The learners write into the settings tree once the file has been read.
    ASSERT_TRUE (waitFor ([&]
                          {
                              bool read = false;
                              runOnMessageThread ([&] { read = root->settings.hasProperty ("pluginName"); });
                              return read;
                          },
                          stateWaitMs));

    runOnMessageThread ([&]
                        {
                            for (const auto& [index, controller] : controllerOf)
                                root->getParameterById (index)->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, controller, 0), {}));

                            made.reset();
                        });
}

// What the host hears from the plug-in off its own message thread, in order:
// the notices such a host keeps for its next timer tick.
struct NoticesHeard : juce::AudioProcessorParameter::Listener
{
    void listenTo (juce::AudioPluginInstance& instance)
    {
        for (auto* p : instance.getParameters())
            p->addListener (this);
    }

    // The processor's own parameters: the wrapper's stand-ins for MIDI
    // controllers after them move with the controllers the host sends.
    void parameterValueChanged (int index, float value) override
    {
        if (index >= hostParameterCount || juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;

        const juce::ScopedLock sl (lock);

        if (listening)
            heard.push_back ({ index, value });
    }

    void parameterGestureChanged (int, bool) override {}

    size_t mark() const
    {
        const juce::ScopedLock sl (lock);
        return heard.size();
    }

    // Every one of the indices heard since the mark at a value other than its last before it.
    bool movedSince (size_t from, const std::set<int>& indices) const
    {
        const juce::ScopedLock sl (lock);
        std::map<int, float> before;

        for (size_t i = 0; i < from; ++i)
            before[heard[i].first] = heard[i].second;

        std::set<int> found;

        for (auto i = from; i < heard.size(); ++i)
            if (const auto old = before.find (heard[i].first); old == before.end() || old->second != heard[i].second)
                found.insert (heard[i].first);

        return std::includes (found.begin(), found.end(), indices.begin(), indices.end());
    }

    // Stops listening; the last value heard for each parameter.
    std::map<int, float> stop()
    {
        const juce::ScopedLock sl (lock);
        listening = false;
        std::map<int, float> last;

        for (const auto& [index, value] : heard)
            last[index] = value;

        return last;
    }

    juce::CriticalSection lock;
    std::vector<std::pair<int, float>> heard;
    bool listening = true;
};

// The controllers the restore tests below learn (host parameter index to
// controller number): a strip's volume, the crossfade and two bands.
const std::map<int, int> learntControllers { { 1, 20 }, { 3, 21 }, { 7, 22 }, { 12, 23 } };

std::set<int> movedByLearntControllers()
{
    std::set<int> moved;

    for (const auto& entry : learntControllers)
        moved.insert (entry.first);

    return moved;
}

// A project saved by an instance whose host parameters were set at random.
void saveWithRandomHostParameters (juce::int64 seed, juce::MemoryBlock& saved)
{
    HostedKettlerun a;
    ASSERT_TRUE (a.isValid()) << a.error;
    juce::Random random (seed);
    setHostParameters (a, random);
    saved = a.getState();
}

// One block of silence with every learnt controller turned to value.
void turnLearntControllers (HostedKettlerun& b, int value)
{
    b.play (b.blockSize, [] (int, juce::int64) { return 0.0f; }, [&] (juce::int64, juce::MidiBuffer& midi)
            {
                for (const auto& entry : learntControllers)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, entry.second, value), 0);
            });
}

// A host keeps a notice that reaches it off its own message thread and hands
// it to the plug-in at its next timer tick or state call, as the framework's
// VST3 hosting does, which also hands over what it holds when a restore call
// begins. A notice that reached it just after that, before the plug-in took
// the call, came back after the restore: a fresh instance's notices of its
// own defaults, sent when the host first prepared it, once set two
// thresholds back that way now and then. Here the host keeps whatever a
// fresh instance told it before the restore (and what the controllers it had
// learnt moved: a strip's volume, the crossfade and two bands) and hands it
// back only once the restore has been applied: to the controller, as a
// stopped host does, or with the next block, as a playing host's queue does.
TEST (KettlerunVst3Restore, WhatAFreshInstanceToldTheHostBeforeARestoreChangesNothingWhenHandedBackAfterIt)
{
    const auto moved = movedByLearntControllers();
    mapControllers (learntControllers);
    ASSERT_FALSE (HasFatalFailure());

    juce::MemoryBlock saved;
    ASSERT_NO_FATAL_FAILURE (saveWithRandomHostParameters (3141, saved));

    const auto before = HostedKettlerun::pluginTreeOf (saved);

    for (bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "a playing host, through its queue" : "a stopped host, through the controller");
        NoticesHeard notices;
        HostedKettlerun b (44100.0, 512, 120.0, 4, [&] (juce::AudioPluginInstance& i) { notices.listenTo (i); });
        ASSERT_TRUE (b.isValid()) << b.error;
        b.transport.playing = playing;

        const auto silence = [] (int, juce::int64) { return 0.0f; };
        const auto turnControllers = [&] (int value) { turnLearntControllers (b, value); };

        // The first turn goes with every block until the host has heard all it
        // moves: the instance reads its controllers as it starts. The second
        // goes with one block: once the host has heard it, nothing the instance
        // owed the host since its prepare is still on its way (a notice on its
        // way as the restore begins is the race itself).
        auto mark = notices.mark();
        ASSERT_TRUE (waitFor ([&]
                              {
                                  turnControllers (40);
                                  return notices.movedSince (mark, moved);
                              },
                              stateWaitMs));

        mark = notices.mark();
        turnControllers (90);
        ASSERT_TRUE (waitFor ([&] { return notices.movedSince (mark, moved); }, stateWaitMs));

        const auto told = notices.stop();
        std::set<int> toldIndices;

        for (const auto& entry : told)
            toldIndices.insert (entry.first);

        EXPECT_EQ (toldIndices, moved) << "the instance told the host of values it did not change";

        b.setState (saved);
        const auto restored = hostParameterValues (b);
        ASSERT_TRUE (waitFor ([&] { return restoreApplied (b); }, stateWaitMs));

        runOnMessageThread ([&]
                            {
                                for (const auto& [index, value] : told)
                                    b.instance->getParameters()[index]->setValue (value);
                            });

        if (playing)
            b.play (b.blockSize, silence);

        ASSERT_TRUE (waitForSteadyState (b));

        const auto after = HostedKettlerun::pluginTreeOf (b.getState());
        const auto diff = treeDifferences (before, after);
        EXPECT_TRUE (diff.isEmpty()) << diff.joinIntoString ("\n");
        EXPECT_FALSE ((bool) after["dirty"]);

        // And the host is told the restored values again.
        EXPECT_TRUE (waitFor ([&]
                              {
                                  drainMessageQueue();
                                  const auto now = hostParameterValues (b);
                                  return std::all_of (told.begin(), told.end(), [&] (const auto& entry)
                                                      { return std::abs (now[(size_t) entry.first] - restored[(size_t) entry.first]) < 1.0e-6f; });
                              },
                              stateWaitMs));
    }
}

// The watch for older notices lasts only while one can still come back: a
// host write of a value the instance told before the restore is the user's
// once the host has processed blocks for a while since (an automation lane
// sending it once, long after the reopen), or once the instance has changed
// the value itself (a controller, the editor).
TEST (KettlerunVst3Restore, AHostWriteOfAValueToldBeforeTheRestoreIsTakenOnceItCanNoLongerBeAnOlderNotice)
{
    const auto moved = movedByLearntControllers();
    mapControllers (learntControllers);
    ASSERT_FALSE (HasFatalFailure());

    juce::MemoryBlock saved;
    ASSERT_NO_FATAL_FAILURE (saveWithRandomHostParameters (2718, saved));

    for (bool byController : { false, true })
    {
        SCOPED_TRACE (byController ? "after a controller moved the values" : "after two seconds of blocks");
        NoticesHeard notices;
        HostedKettlerun b (44100.0, 512, 120.0, 4, [&] (juce::AudioPluginInstance& i) { notices.listenTo (i); });
        ASSERT_TRUE (b.isValid()) << b.error;
        b.transport.playing = true;

        const auto silence = [] (int, juce::int64) { return 0.0f; };
        const auto turnControllers = [&] (int value) { turnLearntControllers (b, value); };

        // What the instance tells the host before the restore.
        const auto mark = notices.mark();
        ASSERT_TRUE (waitFor ([&]
                              {
                                  turnControllers (40);
                                  return notices.movedSince (mark, moved);
                              },
                              stateWaitMs));

        const auto told = notices.stop();

        b.setState (saved);
        ASSERT_TRUE (waitFor ([&] { return restoreApplied (b); }, stateWaitMs));
        const auto restored = hostParameterValues (b);

        for (const auto& [index, value] : told)
            ASSERT_GT (std::abs (restored[(size_t) index] - value), 1.0e-3f) << "index " << index;

        // The watch ends once the instance's parameter notifier has ticked (every 10 ms)
        // twenty times with blocks between: blocks in real time, in slices between which
        // the message thread has its turn, so a busy machine's message thread, which
        // takes fewer ticks in a second, still takes one in each slice.
        if (byController)
            turnControllers (100);
        else
            for (int slice = 0; slice < 40; ++slice)
            {
                b.play ((juce::int64) (b.sampleRate / 20), silence, {}, true);
                drainMessageQueue();
            }

        ASSERT_TRUE (waitForSteadyState (b));
        drainMessageQueue();

        runOnMessageThread ([&]
                            {
                                for (const auto& [index, value] : told)
                                    b.instance->getParameters()[index]->setValue (value);
                            });

        b.play (b.blockSize, silence);
        ASSERT_TRUE (waitForSteadyState (b));
        drainMessageQueue();

        const auto now = hostParameterValues (b);

        for (const auto& [index, value] : told)
            EXPECT_NEAR (now[(size_t) index], value, 1.0e-6f) << b.instance->getParameters()[index]->getName (100);
    }
}

// A host's undo or compare restores a state into an instance that has taken
// one up already: the host's next writes are the user's, the values the
// plug-in told it before that restore included, and they are taken.
TEST (KettlerunVst3Restore, AfterALaterRestoreTheHostsWritesOfTheValuesBeforeItAreTaken)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    juce::Random random (1618);

    setHostParameters (k, random);
    const auto first = k.getState();
    const auto firstValues = hostParameterValues (k);
    setHostParameters (k, random);
    const auto second = k.getState();
    const auto secondValues = hostParameterValues (k);

    const auto reached = [&] (const juce::MemoryBlock& state)
    {
        return waitFor ([&] { return treeDifferences (HostedKettlerun::pluginTreeOf (state), HostedKettlerun::pluginTreeOf (k.getState())).isEmpty(); },
                        stateWaitMs);
    };

    // A restore's notices reach this host from the plug-in's own thread; the host
    // keeps them and hands them back to the plug-in on its timer or its next state
    // call. A user acts once the host shows the restored values and the instance
    // has settled: a write before that would be handed back over by the host itself.
    const auto hostShows = [&] (const std::array<float, hostParameterCount>& values)
    {
        return waitFor ([&]
                        {
                            const auto now = hostParameterValues (k);

                            for (size_t i = 0; i < values.size(); ++i)
                                if (std::abs (now[i] - values[i]) > 1.0e-6f)
                                    return false;

                            return true;
                        },
                        stateWaitMs)
               && waitForSteadyState (k);
    };

    // The first restore tells the host its values; the second follows it.
    k.setState (first);
    ASSERT_TRUE (reached (first));
    ASSERT_TRUE (hostShows (firstValues));
    drainMessageQueue();
    k.setState (second);
    ASSERT_TRUE (reached (second));
    ASSERT_TRUE (hostShows (secondValues));
    drainMessageQueue();

    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < hostParameterCount; ++i)
                                k.instance->getParameters()[i]->setValue (firstValues[(size_t) i]);
                        });

    ASSERT_TRUE (waitForSteadyState (k));
    drainMessageQueue();

    juce::StringArray differences;

    for (const auto& line : treeDifferences (HostedKettlerun::pluginTreeOf (first), HostedKettlerun::pluginTreeOf (k.getState())))
        if (! line.contains ("dirty"))
            differences.add (line);

    EXPECT_TRUE (differences.isEmpty()) << differences.joinIntoString ("\n");

    const auto now = hostParameterValues (k);

    for (int i = 0; i < hostParameterCount; ++i)
        EXPECT_NEAR (now[(size_t) i], firstValues[(size_t) i], 1.0e-6f) << k.instance->getParameters()[i]->getName (100);
}

// Every strip's volume, pan, mute and solo, and the thru and beats volumes, as a
// project holds them: loaded and saved again by the plug-in, they are the same.
TEST (KettlerunVst3State, EveryStripsMixLoadsAndSavesBackUnchanged)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;

    auto tree = HostedKettlerun::pluginTreeOf (k.getState());
    std::map<juce::String, double> moved;

    const auto set = [&] (juce::ValueTree parent, const juce::String& where, const char* id, double value)
    {
        auto child = parent.getChildWithName (id);
        ASSERT_TRUE (child.isValid()) << where << id;
        child.setProperty ("value", value, nullptr);
        moved[where + id] = value;
    };

    for (int i = 0; i < 6; ++i)
    {
        const auto where = "Sampler" + juce::String (i) + "/";
        auto player = tree.getChildWithName ("Sampler" + juce::String (i)).getChildWithName ("SamplePlayer");
        // Sampler2 as a user's project held it; the others each another way.
        set (player, where, "Volume", i == 2 ? -12.0 : -20.0 + 3.0 * i);
        set (player, where, "Pan", i == 2 ? 0.3 : (i % 2 == 0 ? 40.0 : -65.0));
        set (player, where, "Mute", i == 2 || i % 2 == 1 ? 1.0 : 0.0);
        set (player, where, "Solo", i == 2 || i % 3 == 0 ? 1.0 : 0.0);
    }

    set (tree, "", "Thru", -9.0);
    set (tree, "", "Beats", -4.5);

    k.setState (HostedKettlerun::withPluginTree (k.getState(), tree));
    ASSERT_TRUE (waitFor ([&] { return restoreApplied (k); }, stateWaitMs));
    ASSERT_TRUE (waitForSteadyState (k));

    const auto saved = HostedKettlerun::pluginTreeOf (k.getState());

    for (const auto& [key, value] : moved)
    {
        // "SamplerN/Id" lives in the player's own tree, "Id" in the root.
        const auto node = key.contains ("/") ? saved.getChildWithName (key.upToFirstOccurrenceOf ("/", false, false))
                                                   .getChildWithName ("SamplePlayer")
                                                   .getChildWithName (key.fromFirstOccurrenceOf ("/", false, false))
                                             : saved.getChildWithName (key);

        ASSERT_TRUE (node.isValid()) << key;
        EXPECT_NEAR ((double) node["value"], value, 1.0e-4) << key;
    }

    // The host reads the path volumes it saved.
    const auto& params = k.instance->getParameters();
    EXPECT_NEAR (params[1]->getText (params[1]->getValue(), 32).getFloatValue(), -9.0f, 0.05f);
    EXPECT_NEAR (params[2]->getText (params[2]->getValue(), 32).getFloatValue(), -4.5f, 0.05f);
}
} // namespace
