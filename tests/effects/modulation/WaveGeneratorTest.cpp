/*
 * Checks the generator both as an audio oscillator and as a modulation source. Most tests set it
 * up with configure, then either render the raw wave and take the recorded edge events, or render
 * mixed audio and study the left channel. Expected values follow from the cycle length in samples,
 * so frequencies, rates and render lengths are chosen together and changing one means
 * recalculating the others. Further tests cover advance with its display FIFO, saving and loading
 * of state including damaged values, allocation during rendering, and changes from a second
 * thread.
 */
#include "effects/modulation/WaveGenerator.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr float twoPi = 6.2831855f;

// Converts hertz to the radians per sample that setFrequency takes: 100 Hz at 48 kHz is about
// 0.01309.
float incrementFor (double hz, double sampleRate)
{
    return (float) (hz * juce::MathConstants<double>::twoPi / sampleRate);
}

// A prepared generator of one shape, mode and frequency.
struct Setup
{
    // The tests fill this struct by position, as in { type, mode, hz, sampleRate, toneOffset }, so
    // reordering the fields would silently change what they set.
    int type = WaveGenerator::square;
    int mode = WaveGenerator::plain;
    double hz = 100.0;
    double sampleRate = 48000.0;
    // In semitones: an offset of 7 runs the wave 2^(7/12), or about 1.498, times as fast as the
    // master.
    float toneOffset = 0.0f;
};

void configure (WaveGenerator& generator, const Setup& setup)
{
    generator.prepare ((float) setup.sampleRate);
    generator.setWaveType (setup.type);
    generator.setMode (setup.mode);
    generator.setToneOffset (setup.toneOffset);
    generator.setFrequency (incrementFor (setup.hz, setup.sampleRate));
}

// Events stay in the generator until takeEvents moves them out, so one call returns whatever has
// been recorded since they were last taken or cleared, not only what this render added.
std::vector<BlepEvent> renderAndTake (WaveGenerator& generator, int numSamples, std::vector<float>* wave = nullptr)
{
    std::vector<float> samples ((size_t) numSamples);
    generator.renderWave (samples.data(), numSamples);

    if (wave != nullptr)
        *wave = samples;

    std::vector<BlepEvent> events;
    generator.takeEvents (events);
    return events;
}

// Renders numSamples through renderAudio in blocks of blockSize; returns the left channel.
std::vector<float> renderLeft (WaveGenerator& generator, int numSamples, int blockSize)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        // The final block may be shorter, so exactly numSamples come back: 3000 in blocks of 512
        // is five full blocks and one of 440.
        const int n = std::min (blockSize, numSamples - done);
        // A silent generator leaves the buffer as it found it, so without clearing, the previous
        // block would be collected a second time.
        buffer.clear();
        generator.renderAudio (buffer, n);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }

    return left;
}

TEST (WaveGenerator, SquareRecordsBothEdgesOfEveryCycle)
{
    WaveGenerator generator;
    configure (generator, { WaveGenerator::square, WaveGenerator::bandLimitedAudio, 1000.0, 48000.0 });

    // One sample through the audio path sets the bandwidth from the frequency.
    juce::AudioBuffer<float> one (2, 1);
    generator.renderAudio (one, 1);
    EXPECT_EQ (generator.getBandwidth(), 1.0f); // 128 overtones reach past Nyquist
    // Drops whatever the warm-up sample recorded, so the count below belongs to the next 480
    // samples only.
    generator.clearEvents();

    std::vector<float> wave;
    // 48000 / 1000 gives 48 samples a cycle and two edges in each, hence 20 events.
    const auto events = renderAndTake (generator, 480, &wave); // ten cycles
    ASSERT_EQ (events.size(), 20u);

    for (size_t e = 0; e < events.size(); ++e)
    {
        const auto& event = events[e];
        EXPECT_EQ (event.scale, 8.0f);
        EXPECT_EQ (event.slopeChange, 0.0f);

        // The first sample after the edge already has the new value.
        const int after = (int) std::ceil (-event.position);
        // The range keeps both neighbouring samples inside the rendered wave.
        ASSERT_TRUE (after >= 1 && after < 480) << e;
        EXPECT_EQ (wave[(size_t) after - 1] - wave[(size_t) after], event.stepHeight) << e;

        if (e > 0)
        {
            // Rising and falling edges alternate with equal height. Positions become more negative
            // with time, so the earlier one minus the later one is positive.
            EXPECT_EQ (event.stepHeight, -events[e - 1].stepHeight);
            EXPECT_NEAR (events[e - 1].position - event.position, 24.0f, 1e-2f); // half a cycle
        }
    }
}

TEST (WaveGenerator, TriangleCornersWaitWhileThePhaseOffsetGlides)
{
    WaveGenerator generator;
    configure (generator, { WaveGenerator::triangle, WaveGenerator::bandLimitedAudio, 441.0, 44100.0 });

    // 44100 / 441 gives 100 samples a cycle, so 400 samples hold four cycles.
    EXPECT_EQ (renderAndTake (generator, 400).size(), 8u); // four cycles, two corners each

    generator.setPhaseOffsetTarget (1.0f);
    // The glide takes 0.05 * 44100 = 2205 samples. Stopping one short leaves the offset at 2204 /
    // 2205 of its target, still moving, and no corner may be recorded until it arrives.
    EXPECT_TRUE (renderAndTake (generator, 2204).empty()); // the 0.05 s glide
    EXPECT_NEAR (generator.getPhaseOffset(), 1.0f * 2204.0f / 2205.0f, 1e-4f);

    // The first sample finishes the glide and the other 400 cover four cycles. The check allows
    // one corner fewer than the usual eight.
    const auto events = renderAndTake (generator, 401);
    EXPECT_GE (events.size(), 7u);

    for (const auto& event : events)
    {
        // A triangle is continuous, so its corners change the slope and never the level.
        EXPECT_EQ (event.stepHeight, 0.0f);
        EXPECT_NE (event.slopeChange, 0.0f);
    }
}

TEST (WaveGenerator, HardSyncRestartsTheWaveOncePerMasterCycle)
{
    const struct
    {
        float toneOffset;
        // At offset 0 the wave and its master run at the same rate, so a restart falls where the
        // cycle ends anyway and no event is recorded. Above or below the master's rate, each
        // restart cuts into the wave.
        size_t events;
    } cases[] = { { 0.0f, 0 }, { 7.0f, 10 }, { -5.0f, 10 } };

    for (const auto& c : cases)
    {
        // A sine records no events of its own, so every event is a restart.
        WaveGenerator generator;
        configure (generator, { WaveGenerator::sine, WaveGenerator::bandLimitedAudio, 100.0, 48000.0, c.toneOffset });
        EXPECT_NEAR (generator.getToneOffset(), c.toneOffset, 1e-4f);

        // A master cycle is 48000 / 100 = 480 samples. The extra half cycle keeps the end of the
        // render well away from a restart, so the count of ten does not hinge on the exact
        // starting phase.
        const auto events = renderAndTake (generator, 5040); // 10.5 master cycles
        EXPECT_EQ (events.size(), c.events) << c.toneOffset;

        // Restarts keep the master's spacing whatever the tone offset, so both offsets expect the
        // same 480 samples.
        for (size_t e = 1; e < events.size(); ++e)
            EXPECT_NEAR (events[e - 1].position - events[e].position, 480.0f, 0.05f) << c.toneOffset;
    }
}

TEST (WaveGenerator, RandomWalkStaysBoundedAndMovesInSmallSteps)
{
    WaveGenerator generator;
    configure (generator, { WaveGenerator::smoothedRandom, WaveGenerator::bandLimitedAudio, 100.0, 48000.0 });
    // The walk may move by ten times the wave increment per sample, which is about 0.13 at 100 Hz
    // and 48 kHz.
    const float limit = 10.0f * generator.getWaveIncrement();

    std::vector<float> wave;
    EXPECT_TRUE (renderAndTake (generator, 20000, &wave).empty());

    // Starting from zero makes the first sample count as a step too, so the walk also has to begin
    // near zero.
    float largestStep = 0.0f, previous = 0.0f;

    for (float v : wave)
    {
        ASSERT_LE (std::abs (v), 1.0f);
        largestStep = std::max (largestStep, std::abs (v - previous));
        previous = v;
    }

    // The small factor absorbs float rounding. The lower bound that follows rejects a walk that
    // barely moves, which would pass the upper one.
    EXPECT_LE (largestStep, limit * 1.0001f);
    EXPECT_GT (largestStep, limit * 0.5f);
}

// Share of the energy that lies away from the harmonics of hz, in dB.
double energyOffHarmonicsDb (const std::vector<float>& signal, double hz, double sampleRate)
{
    // 2^15 = 32768 samples are analysed, so the signal must hold at least that many.
    constexpr int order = 15;
    constexpr int size = 1 << order;
    // The transform works in place and needs twice the FFT size as its buffer.
    std::vector<float> data ((size_t) size * 2, 0.0f);

    // Four-term Blackman-Harris: side lobes far below what is measured here.
    for (int i = 0; i < size; ++i)
    {
        const double x = juce::MathConstants<double>::twoPi * i / size;
        const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
        data[(size_t) i] = (float) (signal[(size_t) i] * w);
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    // At 48 kHz a bin is 48000 / 32768, or about 1.46 Hz, wide.
    const double binHz = sampleRate / size;
    double total = 0.0, off = 0.0;

    for (int bin = 0; bin <= size / 2; ++bin)
    {
        const double energy = (double) data[(size_t) bin] * data[(size_t) bin];
        // Finds the nearest multiple of hz. Multiple 0 counts as well, so a DC offset is not taken
        // for aliasing.
        const double harmonic = std::round (bin * binHz / hz);
        // Six bins either side cover the window's main lobe, which reaches four. At 1234.5 Hz, bin
        // 843 lies at about 1234.9 Hz and so belongs to the first harmonic.
        const bool nearHarmonic = std::abs (bin * binHz - harmonic * hz) <= 6.0 * binHz;
        total += energy;

        if (! nearHarmonic)
            off += energy;
    }

    // These are energies and not amplitudes, hence the factor 10: -20 dB means one hundredth of
    // the total.
    return 10.0 * std::log10 (off / total);
}

TEST (WaveGenerator, BandLimitedSquareAliasesFarLessThanThePlainOne)
{
    // The sample rate is not a whole multiple of this frequency, so folded overtones land between
    // the harmonics, where they can be measured. The 39th, at 48145.5 Hz, folds to 145.5 Hz.
    constexpr double hz = 1234.5, sampleRate = 48000.0;
    double offDb[3] = {};

    // The mode number is also the index into offDb, so the middle entry stays unused.
    for (int mode : { 0, 2 })
    {
        WaveGenerator generator;
        configure (generator, { WaveGenerator::square, mode, hz, sampleRate });
        // After the first 4096 samples are dropped, exactly the 32768 that the FFT reads remain.
        auto left = renderLeft (generator, 4096 + 32768, 512);
        left.erase (left.begin(), left.begin() + 4096); // past the first gain ramp and filter settling
        offDb[mode] = energyOffHarmonicsDb (left, hz, sampleRate);
    }

    EXPECT_LE (offDb[0], offDb[2] - 20.0) << "band-limited " << offDb[0] << " dB, plain " << offDb[2] << " dB";
}

TEST (WaveGenerator, AnyBlockSizeRendersTheSameSignal)
{
    auto render = [] (int blockSize)
    {
        WaveGenerator generator;
        // The tone offset of 7 brings in hard sync restarts, so these have to land on the same
        // samples in every block size as well as the saw's own edges.
        configure (generator, { WaveGenerator::sawUp, WaveGenerator::bandLimitedAudio, 333.0, 44100.0, 7.0f });
        juce::AudioBuffer<float> first (2, 1);
        // A gain ramp is as long as the block it falls in. Without this single sample the opening
        // ramp would differ with each block size and the signals could not match.
        generator.renderAudio (first, 1); // the gain ramp from silence takes one sample
        return renderLeft (generator, 3000, blockSize);
    };

    const auto reference = render (512);

    // These include single samples, blocks longer than the reference's, and sizes such as 64 that
    // leave a shorter block at the end.
    for (int blockSize : { 1, 2, 3, 64, 300, 1000 })
    {
        const auto other = render (blockSize);
        float worst = 0.0f;

        for (size_t i = 0; i < reference.size(); ++i)
            worst = std::max (worst, std::abs (other[i] - reference[i]));

        EXPECT_LT (worst, 1e-4f) << blockSize;
    }
}

TEST (WaveGenerator, PanLawAndStereoInversion)
{
    const struct
    {
        float pan;
        bool stereo;
        // At the centre each side gets 0.70795, about -3 dB, which makes 0.354 at volume 0.5.
        // Stereo flips the sign of the right channel only.
        float left, right; // gains of the square's +1 half, volume 0.5
    } cases[] = {
        { 0.5f, false, 0.5f * 0.70795f, 0.5f * 0.70795f },
        { 0.0f, false, 0.5f * 0.996517f, 0.0f }, // -0.03 dB near side, silence far side
        { 1.0f, false, 0.0f, 0.5f * 0.996517f },
        { 0.5f, true, 0.5f * 0.70795f, -0.5f * 0.70795f },
    };

    for (const auto& c : cases)
    {
        WaveGenerator generator;
        configure (generator, { WaveGenerator::square, WaveGenerator::plain, 100.0, 48000.0 });
        generator.setVolume (0.5f);
        generator.setPan (c.pan);
        generator.setStereo (c.stereo);

        juce::AudioBuffer<float> buffer (2, 64);
        // The two blocks cover 128 samples, well inside the square's positive half of 240, so the
        // second shows the settled gain alone.
        generator.renderAudio (buffer, 64); // ramps up from silence
        buffer.clear();
        generator.renderAudio (buffer, 64);

        // The wave is +1 throughout these first samples of its cycle.
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_NEAR (buffer.getSample (0, i), c.left, 1e-5f) << c.pan << " " << i;
            ASSERT_NEAR (buffer.getSample (1, i), c.right, 1e-5f) << c.pan << " " << i;
        }

        // A pan of 0 reads back as 0.01 and a pan of 1 as 0.99.
        EXPECT_EQ (generator.getPan(), juce::jlimit (0.01f, 0.99f, c.pan));
    }
}

TEST (WaveGenerator, VolumeChangeRampsAcrossOneBlockThenStops)
{
    WaveGenerator generator;
    // At 10 Hz the positive half lasts 2400 samples, so the wave stays at +1 through both blocks
    // and the output traces the gain itself.
    configure (generator, { WaveGenerator::square, WaveGenerator::plain, 10.0, 48000.0 });
    juce::AudioBuffer<float> buffer (2, 100);

    generator.renderAudio (buffer, 100);
    generator.setVolume (0.0f);
    buffer.clear();
    generator.renderAudio (buffer, 100);

    // The ramp starts at the old gain and would reach zero one sample past the block: k = 0 gives
    // 0.70795, k = 50 half of that, and k = 99 one hundredth.
    for (int k = 0; k < 100; ++k)
        ASSERT_NEAR (buffer.getSample (0, k), 0.70795f * (1.0f - (float) k / 100.0f), 1e-5f) << k;

    // Silent now: the block is left as it was and the phase stands still.
    const float phase = generator.getPhase();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 100);

    // The 0.25 left in the buffer would expose a generator that overwrites it with zeros, and the
    // phase one that keeps running while silent.
    generator.renderAudio (buffer, 100);
    EXPECT_EQ (buffer.getSample (0, 50), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 99), 0.25f);
    EXPECT_EQ (generator.getPhase(), phase);
}

TEST (WaveGenerator, HighPassFollowsTheMasterFromTwentyHertz)
{
    // A skewed square spends longer on one side: the plain wave carries a DC offset.
    auto meanOf = [] (int mode, double hz)
    {
        WaveGenerator generator;
        configure (generator, { WaveGenerator::square, mode, hz, 48000.0 });
        generator.setSkew (0.5f);
        const auto left = renderLeft (generator, 96000, 512);
        // The mean is taken over the last second only, once the gain ramp and the filter have
        // settled. That is 200 whole cycles at 200 Hz or 10 at 10 Hz, so the wave itself averages
        // out and just its offset remains.
        const int tail = 48000;
        double sum = 0.0;

        for (size_t i = left.size() - (size_t) tail; i < left.size(); ++i)
            sum += left[i];

        return sum / tail;
    };

    const double plainMean = meanOf (WaveGenerator::plain, 200.0);
    EXPECT_GT (std::abs (plainMean), 0.05);
    EXPECT_LT (std::abs (meanOf (WaveGenerator::bandLimitedAudio, 200.0)), 0.002);

    // Below 20 Hz no filter runs and the offset stays.
    EXPECT_NEAR (meanOf (WaveGenerator::bandLimitedAudio, 10.0), meanOf (WaveGenerator::plain, 10.0), 0.01);
}

TEST (WaveGenerator, AdvanceStepsTheBlockAndFeedsTheDisplay)
{
    {
        WaveGenerator generator;
        generator.setFrequency (0.01f);
        generator.advance (512);
        // A value goes to the display every 20 samples: 512 = 25 * 20 + 12, and the counter
        // carries the 12 into the next call.
        EXPECT_EQ (generator.getDisplayFifo().getNumReady(), 25);
        EXPECT_EQ (generator.getDisplayCounter(), 12);
        // The phase starts at 0.01 and gains 512 * 0.01 = 5.12, which is still below two pi, so it
        // does not wrap.
        EXPECT_NEAR (generator.getPhase(), 0.01f + 5.12f, 1e-5f);
    }
    {
        WaveGenerator generator;
        generator.setFrequency (0.01f);
        generator.advance (10);
        // Ten samples are too few for a display value, and an empty block leaves the counter where
        // it was.
        EXPECT_EQ (generator.getDisplayFifo().getNumReady(), 0);
        EXPECT_EQ (generator.getDisplayCounter(), 10);
        generator.advance (0);
        EXPECT_EQ (generator.getDisplayCounter(), 10);
    }
    {
        // The phase offset glides along with the blocks.
        WaveGenerator generator;
        generator.prepare (44100.0f);
        generator.setFrequency (0.001f);
        generator.setPhaseOffsetTarget (1.0f);
        generator.advance (1000);
        // The phase read here includes the offset. After 1000 samples the glide has covered 1000 /
        // 2205 of its way to 1, so the sum is about 1.46.
        EXPECT_NEAR (generator.getPhase(), 0.01f + 1.0f + 1000.0f / 2205.0f, 1e-4f);
        generator.advance (2000);
        // The glide ends after 2205 samples and then holds, so the whole offset of 1 is added to
        // the 3.0 that the increment contributed.
        EXPECT_NEAR (generator.getPhase(), 0.01f + 3.0f + 1.0f, 1e-4f);
    }
}

// A ValueTree keeps its properties in the order they were first set, and the test compares by
// index, so a new key belongs at the position where writeState writes it.
const char* const stateKeysInOrder[] = { "waveType", "masterPitchOffset", "volume", "pan", "skew",
                                         "blepOvertoneDepth", "phaseAngleTarget", "stereo", "hardSync",
                                         "toneOffset" };

TEST (WaveGenerator, StateWritesItsKeysInOrderAndRoundTrips)
{
    WaveGenerator source;
    source.setWaveType (WaveGenerator::sawDown);
    source.setMasterPitchOffset (2.0f);
    source.setToneOffset (-3.0f);
    // A fresh generator has volume 1 and pan 0.5, so 0.7 and 0.3 reveal a key that readState
    // leaves out.
    source.setVolume (0.7f);
    source.setPan (0.3f);
    source.setSkew (-0.25f);
    source.setOvertoneDepth (32.0f);
    source.setPhaseOffsetTarget (0.5f);
    source.setStereo (true);

    juce::ValueTree tree ("Automator");
    source.writeState (tree);
    // Checking the count first catches a key that was added to the state but not to the list.
    ASSERT_EQ (tree.getNumProperties(), (int) std::size (stateKeysInOrder));

    for (int i = 0; i < tree.getNumProperties(); ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), juce::String (stateKeysInOrder[i]));

    EXPECT_TRUE (tree["waveType"].isInt());
    EXPECT_TRUE (tree["stereo"].isBool());
    EXPECT_NEAR ((double) tree["toneOffset"], -3.0, 1e-4);

    WaveGenerator copy;
    copy.readState (tree);
    juce::ValueTree again ("Automator");
    copy.writeState (again);

    for (auto* key : stateKeysInOrder)
        EXPECT_NEAR ((double) again[key], (double) tree[key], 1e-5) << key;

    // The ratio combines both pitch settings: 2 * 2^(-3/12) is about 1.68.
    EXPECT_NEAR (copy.getToneRatio(), 2.0f * std::pow (2.0f, -3.0f / 12.0f), 1e-5f);
}

TEST (WaveGenerator, ReadingEmptyOrDamagedStateKeepsItUsable)
{
    WaveGenerator generator;
    generator.setVolume (0.3f);
    generator.setPan (0.2f);
    generator.setSkew (0.1f);
    generator.setMasterPitchOffset (2.0f);
    generator.setToneOffset (5.0f);
    generator.setOvertoneDepth (100.0f);
    generator.setStereo (true);

    // Missing keys fall into two groups. Pitch offset, overtone depth, tone offset and stereo
    // return to their defaults, while volume, pan and skew keep the values set above.
    generator.readState (juce::ValueTree ("Automator"));
    EXPECT_EQ (generator.getWaveType(), WaveGenerator::sine);
    EXPECT_EQ (generator.getMasterPitchOffset(), 1.0f);
    EXPECT_EQ (generator.getOvertoneDepth(), 64.0f);
    EXPECT_FALSE (generator.isStereo());
    EXPECT_NEAR (generator.getToneOffset(), 0.0f, 1e-6f);
    EXPECT_TRUE (generator.isHardSync());
    EXPECT_EQ (generator.getVolume(), 0.3f);
    EXPECT_EQ (generator.getPan(), 0.2f);
    EXPECT_EQ (generator.getSkew(), 0.1f);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* key;
        juce::var value;
    } damaged[] = {
        { "masterPitchOffset", 0.0 }, { "masterPitchOffset", -2.0 }, { "masterPitchOffset", nan },
        { "volume", nan }, { "pan", std::numeric_limits<double>::infinity() }, { "skew", nan },
        { "toneOffset", 1.0e6 }, { "toneOffset", nan }, { "waveType", nan }, { "phaseAngleTarget", nan },
    };

    for (const auto& d : damaged)
    {
        // Each case starts from a fresh generator and damages a single key. The checks are the
        // same for every case, so they also show that the other settings are unaffected.
        WaveGenerator damagedGenerator;
        juce::ValueTree tree ("Automator");
        tree.setProperty (d.key, d.value, nullptr);
        damagedGenerator.readState (tree);
        damagedGenerator.setFrequency (0.01f);

        EXPECT_EQ (damagedGenerator.getMasterPitchOffset(), 1.0f) << d.key;
        EXPECT_EQ (damagedGenerator.getVolume(), 1.0f) << d.key;
        EXPECT_EQ (damagedGenerator.getPan(), 0.5f) << d.key;
        EXPECT_TRUE (std::isfinite (damagedGenerator.getToneRatio())) << d.key;
        EXPECT_TRUE (std::isfinite (damagedGenerator.getPhaseOffsetTarget())) << d.key;

        // A value that is not finite would stick in the running phase, so the generator is
        // advanced and its wave evaluated after loading.
        damagedGenerator.advance (512);
        EXPECT_TRUE (std::isfinite (damagedGenerator.getPhase())) << d.key;
        EXPECT_TRUE (std::isfinite (damagedGenerator.getWaveValue (damagedGenerator.applySkew (damagedGenerator.getPhase())))) << d.key;
    }
}

// A preset or host state may hold any number: what the controls cannot reach
// is brought to the nearest value they can, so the output stays bounded.
TEST (WaveGenerator, ReadingStateBringsLevelsPanSkewAndDepthIntoTheirRanges)
{
    const struct
    {
        const char* key;
        double stored, loaded;
    } cases[] = {
        { "volume", 7.0, 1.0 },   { "volume", -2.0, 0.0 },   { "volume", 0.25, 0.25 },
        { "pan", 3.0, 1.0 },      { "pan", -1.0, 0.0 },
        { "skew", -3.0, -1.0 },   { "skew", 2.5, 1.0 },      { "skew", 0.5, 0.5 },
        { "blepOvertoneDepth", 1000.0, 128.0 }, { "blepOvertoneDepth", 1.0, 4.0 }, { "blepOvertoneDepth", 32.0, 32.0 },
    };

    for (const auto& c : cases)
    {
        WaveGenerator generator;
        juce::ValueTree tree ("WaveGenProcessor");
        tree.setProperty (c.key, c.stored, nullptr);
        generator.readState (tree);

        // Read back through writeState because the range here is the stored one: a loaded pan of 0
        // is written as 0, whereas setPan (0) makes getPan report 0.01.
        juce::ValueTree written ("WaveGenProcessor");
        generator.writeState (written);
        EXPECT_NEAR ((double) written[c.key], c.loaded, 1e-6) << c.key << " stored as " << c.stored;
    }
}

TEST (WaveGenerator, RenderingAndAdvancingNeverAllocate)
{
    for (int mode : { 0, 1, 2 })
    {
        for (int type = 0; type <= 6; ++type)
        {
            WaveGenerator generator;
            configure (generator, { type, mode, 2000.0, 44100.0, 7.0f });
            generator.setPhaseOffsetTarget (0.3f);
            // The generator and the buffer are set up before the counter exists, so their own
            // allocations are not counted.
            juce::AudioBuffer<float> buffer (2, 1024);
            size_t allocations = 0;

            {
                testing_support::ScopedAllocationCounter counter;

                // In mode 1 nobody takes the events here: the list must stay bounded.
                for (int block = 0; block < 200; ++block)
                {
                    // Switching between 1024 and 61 samples makes the block length change on every
                    // call.
                    generator.renderAudio (buffer, block % 2 == 0 ? 1024 : 61);
                    generator.advance (64);
                }

                // Taken inside the scope but checked after it, which keeps the test framework's
                // own allocations out of the count.
                allocations = counter.allocations();
            }

            EXPECT_EQ (allocations, 0u) << "mode " << mode << " type " << type;
            EXPECT_LE (generator.getNumEvents(), BlepCorrector::eventCapacity);

            for (int i = 0; i < 1024; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        }
    }
}

TEST (WaveGenerator, ShapeAndStateChangesWhileRendering)
{
    WaveGenerator generator;
    configure (generator, { WaveGenerator::square, WaveGenerator::bandLimitedAudio, 3000.0, 44100.0, 7.0f });
    std::atomic<bool> running { true };

    std::thread editor ([&]
                        {
                            // The tree belongs to this thread alone, so the generator and the
                            // running flag are what the two threads share.
                            juce::ValueTree tree ("Automator");
                            int i = 0;

                            while (running)
                            {
                                generator.setWaveType (i++ % 6);
                                generator.writeState (tree);
                                // Changes one key of the state just written and loads it all back,
                                // so each pass rewrites every setting while audio renders. The
                                // offset cycles through 0 to 11 semitones.
                                tree.setProperty ("toneOffset", (double) (i % 12), nullptr);
                                generator.readState (tree);
                            }
                        });

    juce::AudioBuffer<float> buffer (2, 256);
    bool finite = true;

    for (int block = 0; block < 2000; ++block)
    {
        buffer.clear();
        generator.setFrequency (incrementFor (3000.0, 44100.0));
        generator.renderAudio (buffer, 256);

        // Once false, the flag stays false. It is gathered here and checked after the join because
        // returning early would destroy a thread that is still joinable, which ends the program.
        for (int i = 0; i < 256; ++i)
            finite = finite && std::isfinite (buffer.getSample (0, i)) && std::abs (buffer.getSample (0, i)) < 10.0f;
    }

    // The thread uses the generator and the flag by reference, so it must have finished before
    // either goes out of scope.
    running = false;
    editor.join();
    EXPECT_TRUE (finite);
}
} // namespace
