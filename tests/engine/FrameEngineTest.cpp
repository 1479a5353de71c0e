/*
 * Checks the analysis arithmetic against values worked out separately: sines on known bins, single
 * spectral lines, clicks and a directly summed DCT. A FrameEngine holds the size, the window and
 * the input ring, while an AnalysisFrame holds samples and what is derived from them. Data runs
 * from the samples to the spectrum, on to the mel bands and their change, and from those rows to
 * cepstra, so each step needs the earlier ones done on the same frame. Cepstra use a second engine
 * set to cepstrumSize. Two tests also count allocations.
 */
#include "engine/FrameEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 44100.0;

// Starts at phase zero and writes only the first getSize() samples. The frequency refers to the
// file's sampleRate, so bin k of an N-point frame is at k * 44100 / N Hz.
void fillSine (AnalysisFrame& frame, double hz, float amplitude)
{
    const int n = frame.getSize();

    for (int i = 0; i < n; ++i)
        frame.samples[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
}

// For amplitudes, not powers: a factor of 10 is 20 dB. The argument must be above zero, as zero
// gives minus infinity.
double dB (double x) { return 20.0 * std::log10 (x); }

TEST (FrameEngine, SizeRoundsUpToAPowerOfTwoAndARepeatChangesNothing)
{
    FrameEngine engine;
    EXPECT_EQ (engine.getFFTSize(), 2048);
    EXPECT_EQ (engine.getHop(), 0.0f);

    struct Case { int requested, expected; bool changes; };
    // The cases share one engine and depend on their order: 1024 counts as a repeat only because
    // 1000 was rounded to it just before.
    const Case cases[] = { { 1000, 1024, true }, { 1024, 1024, false }, { 1025, 2048, true }, { 256, 256, true } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (engine.setFFTSize (c.requested), c.changes) << c.requested;
        EXPECT_EQ (engine.getFFTSize(), c.expected) << c.requested;
        EXPECT_EQ ((int) engine.getWindow().size(), c.expected);
    }

    // The first change set hop to N/2 of that size; later changes keep it.
    EXPECT_EQ (engine.getHop(), 512.0f);

    // A hop of 0 is also what a new engine has, so this shows that a call without a size change
    // does not fill in N/2 even then.
    engine.setHop (0.0f);
    EXPECT_FALSE (engine.setFFTSize (200)); // rounds to the current 256
    EXPECT_EQ (engine.getHop(), 0.0f);
    // A size of 0 is refused and leaves 256 in place.
    EXPECT_FALSE (engine.setFFTSize (0));
    EXPECT_EQ (engine.getFFTSize(), 256);
}

TEST (FrameEngine, PeriodicHannWindowAndItsAlternatives)
{
    FrameEngine engine;
    engine.setFFTSize (1024);
    const auto& w = engine.getWindow();
    EXPECT_EQ (w[0], 0.0f);
    EXPECT_FLOAT_EQ (w[512], 1.0f);
    // A quarter of the way in, 0.5 * (1 - cos (2 pi * 256 / 1024)) = 0.5.
    EXPECT_FLOAT_EQ (w[256], 0.5f);
    EXPECT_FLOAT_EQ (w[1], w[1023]); // periodic: symmetric about N/2

    AnalysisFrame frame (1024);
    fillSine (frame, 1000.0, 0.5f);

    engine.setWindowType (0);
    engine.transformFrame (frame);
    // A copy, because the next transform overwrites the frame's spectrum.
    const auto unwindowed = frame.spectrum;

    // Filled again so that both transforms start from the same samples. Types 0 and 2 must then
    // agree exactly, not just closely.
    fillSine (frame, 1000.0, 0.5f);
    engine.setWindowType (2);
    engine.transformFrame (frame);

    for (size_t i = 0; i < unwindowed.size(); ++i)
        ASSERT_EQ (frame.spectrum[i], unwindowed[i]) << i;
}

TEST (FrameEngine, TransformPutsASineAtItsBinWithTheHannGain)
{
    FrameEngine engine;
    engine.setFFTSize (2048);
    AnalysisFrame frame (2048);

    // Bin 100 exactly: the Hann window's coherent gain of 1/2 leaves N/4 x amplitude.
    const double hz = 100.0 * sampleRate / 2048.0;
    fillSine (frame, hz, 0.5f);
    engine.transformFrame (frame);

    EXPECT_FALSE (frame.empty);
    // Expected is 2048 / 4 * 0.5 = 256, about 48.2 dB. A sine exactly on a bin leaks through a
    // periodic Hann window only into the two bins beside it, which is why bin 110 can be held to
    // 60 dB less.
    EXPECT_NEAR (dB (frame.magPhase[100].magnitude), dB (2048.0 / 4.0 * 0.5), 0.01);
    EXPECT_LT (dB (frame.magPhase[110].magnitude), dB (frame.magPhase[100].magnitude) - 60.0);

    // Has to follow the transform, whose magnitudes it searches. The index is kept as a float,
    // hence 100.0f.
    frame.computeSpectrumStats();
    EXPECT_EQ (frame.spectrumStats.maximumIndex, 100.0f);
}

TEST (FrameEngine, MelBandsSpan20HzTo20kHz)
{
    EXPECT_NEAR (FrameEngine::frameMelLow(), 31.748414, 1e-3);
    EXPECT_NEAR (FrameEngine::frameMelHigh(), 3816.9136, 1e-3);
    EXPECT_NEAR (FrameEngine::melToHz (FrameEngine::frameMelLow()), 20.0, 1e-9);

    // A bin exactly one half-width from a centre gets no weight; the centre gets all.
    EXPECT_EQ (FrameEngine::melTriangleWeight (30.0, 30.0), 0.0f);
    EXPECT_EQ (FrameEngine::melTriangleWeight (0.0, 30.0), 1.0f);
    // The weight falls in a straight line from the centre: 1 - 15 / 30 = 0.5.
    EXPECT_FLOAT_EQ (FrameEngine::melTriangleWeight (15.0, 30.0), 0.5f);

    // A single bin on band 0's centre (20 Hz) lands in band 0 only when the
    // bins are fine enough: 44.1 kHz over 2 x 22050 bins puts bin 20 at 20 Hz.
    const int n = 44100;
    std::vector<std::complex<float>> spectrum ((size_t) n);
    // The value 9 makes the expected band level a round number, and being real and positive it has
    // phase 0, which the last check relies on.
    spectrum[20] = { 9.0f, 0.0f };
    std::vector<float> bands (128);
    std::vector<float> phases (128);
    FrameEngine::melBands (spectrum.data(), n, bands.data(), 128, sampleRate,
                           FrameEngine::frameMelLow(), FrameEngine::frameMelHigh(), phases.data());

    // Band 1 reaches one (wider) step below its centre, down past 20 Hz; band 2 does not.
    EXPECT_FLOAT_EQ (bands[0], 1.0f); // log10 (9 + 1)
    EXPECT_GT (bands[1], 0.0f);
    EXPECT_EQ (bands[2], 0.0f);
    EXPECT_FLOAT_EQ (phases[0], 0.0f);
}

TEST (FrameEngine, MelOfASineLandsInTheBandCentredNearIt)
{
    FrameEngine engine;
    engine.setFFTSize (4096);
    AnalysisFrame frame (4096);
    fillSine (frame, 1000.0, 0.5f);
    engine.transformFrame (frame);
    frame.computeMel (sampleRate);

    // Band i is centred on melToHz (low + i/128 x span).
    const double span = FrameEngine::frameMelHigh() - FrameEngine::frameMelLow();
    // With 1000 Hz at about 1000 mel and a span of about 3785 mel, this is (1000 - 31.7) / 3785 *
    // 128 = 32.7, rounded to band 33.
    const int expectedBand = juce::roundToInt ((FrameEngine::hzToMel (1000.0) - FrameEngine::frameMelLow()) / span * 128.0);

    EXPECT_NEAR ((int) frame.melStats.maximumIndex, expectedBand, 1);
    // Bands hold log10 (m + 1), so a level of 2 stands for m = 99. The sine's peak bin would reach
    // about 4096 / 4 * 0.5 = 512 if it were on a bin.
    EXPECT_GT (frame.melStats.maximum, 2.0f);
    EXPECT_LT (frame.mel[127], 1e-3f);
}

TEST (FrameEngine, SilentFrameHasFlooredLevelsAndNoSignature)
{
    FrameEngine engine;
    engine.setFFTSize (1024);
    // The cepstrum transforms a row of mel bands, not audio, so its size does not depend on the
    // frame's 1024.
    FrameEngine cepstrumEngine;
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);

    AnalysisFrame frame (1024);
    engine.transformFrame (frame);
    frame.computeSpectrumStats();
    frame.computeMel (sampleRate);
    // The last argument picks the slot of frame.cepstrum that receives the result.
    FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.mel, 0);

    for (float m : frame.mel)
        ASSERT_EQ (m, 0.0f);

    // The logarithm of zero energy would be minus infinity; levels stop at -100 dB instead.
    EXPECT_EQ (frame.melStats.flatnessDb, -100.0f);
    EXPECT_EQ (frame.melStats.levelDb, -100.0f);
    EXPECT_EQ (frame.melStats.positiveLevelDb, -100.0f);
    ASSERT_EQ (frame.cepstrum[0].signature.size(), 64);

    // In a silent row no coefficient stands out from the others, so no flag may be set, although
    // the deviation they are measured against is zero too.
    for (int k = 0; k < 64; ++k)
        EXPECT_FALSE (frame.cepstrum[0].signature[k]) << k;
}

TEST (FrameEngine, CepstrumIsAnUnscaledDctOfTheRow)
{
    FrameEngine cepstrumEngine;
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);

    AnalysisFrame frame (1024);
    juce::Random random (3);

    // The mel row is filled directly, so neither samples nor a spectrum are needed here. The fixed
    // seed gives the same row on each run.
    for (auto& m : frame.mel)
        m = random.nextFloat() * 3.0f;

    FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.mel, 0);
    const auto& c = frame.cepstrum[0].coefficients;
    ASSERT_EQ (c.size(), 64u);
    // Coefficient 0 is held at zero. The sum below would give twice the total of the row for k =
    // 0, so the comparison starts at 1.
    EXPECT_EQ (c[0], 0.0f);

    for (int k = 1; k < 64; ++k)
    {
        // Sums the DCT-II straight from its definition, with the factor 2 and no further scaling.
        // The tolerance grows with the size of the result, as single-precision error does.
        double reference = 0.0;

        for (int i = 0; i < 128; ++i)
            reference += 2.0 * frame.mel[(size_t) i] * std::cos (juce::MathConstants<double>::pi * k * (2 * i + 1) / 256.0);

        ASSERT_NEAR (c[(size_t) k], reference, 1e-3 * (1.0 + std::abs (reference))) << k;
    }

    // The signature flags coefficients one deviation from sum/128 or further.
    const auto& stats = frame.cepstrum[0].stats;
    // The divisor is the row length of 128, although there are 64 coefficients; dividing by 64
    // would move the mean and with it the flags.
    const float mean = stats.sum / 128.0f;

    for (int k = 0; k < 64; ++k)
        EXPECT_EQ (frame.cepstrum[0].signature[k], std::abs ((c[(size_t) k] - mean) / stats.stdDev) >= 1.0f) << k;
}

TEST (FrameEngine, OnsetPositionIsTheStrongestRiseInTheRealSamples)
{
    AnalysisFrame rising (1024);

    for (int i = 0; i < 1024; ++i)
        rising.samples[(size_t) i] = (float) i / 1024.0f * (i % 2 == 0 ? 1.0f : -1.0f);

    // The ramp alternates in sign while its size grows, so the rise lies in the envelope and not
    // in the signed values. The position must fall inside the frame and not on its edge.
    rising.findOnsetPosition();
    EXPECT_GT (rising.onsetIndex, 0);
    EXPECT_LT (rising.onsetIndex, 1024);

    // A click after silence: the rise is at the click.
    AnalysisFrame click (1024);
    for (int i = 600; i < 700; ++i)
        click.samples[(size_t) i] = 0.8f;

    click.findOnsetPosition();
    EXPECT_EQ (click.onsetIndex, 600);
    EXPECT_GT (click.envelopeRise[600], 0.0f);
    // Sample 700 is the first one after the click, where the envelope falls and the rise turns
    // negative.
    EXPECT_LT (click.envelopeRise[700], 0.0f);

    AnalysisFrame silent (1024);
    silent.findOnsetPosition();
    // With no rise anywhere the position stays at the start of the frame.
    EXPECT_EQ (silent.onsetIndex, 0);
}

TEST (FrameEngine, FramesFillFromTheRingOnceTheAudioHasPassedThem)
{
    FrameEngine engine;
    engine.setFFTSize (1024);

    juce::AudioBuffer<float> block (2, 512);
    const int ringLength = 4096;

    for (int b = 0; b < 9; ++b) // wraps once: 9 x 512 = 4608
    {
        for (int i = 0; i < 512; ++i)
        {
            // Each sample holds its own position in the stream, so a value read back tells when it
            // was written. Channel 1 is 2 higher, which makes the mean of both channels the
            // position plus 1.
            block.setSample (0, i, (float) (b * 512 + i));
            block.setSample (1, i, (float) (b * 512 + i) + 2.0f);
        }

        engine.writeInput (block, ringLength);
    }

    // 4608 samples into a ring of 4096 leave the writer at 4608 - 4096 = 512, having overwritten
    // indices 0 to 511.
    EXPECT_EQ (engine.getWriteIndex(), 512);
    EXPECT_FALSE (engine.isFrameComplete (0, 1024));  // the writer is inside [0, 1024)
    EXPECT_TRUE (engine.isFrameComplete (1024, 1024));
    EXPECT_TRUE (engine.isFrameComplete (3584, 1024));  // wraps up to the writer
    EXPECT_FALSE (engine.isFrameComplete (3584, 1025)); // wraps over it
    EXPECT_FALSE (engine.isFrameComplete (512, 1024));  // the writer's next sample

    // Made at 512 on purpose: fillFrame has to bring the frame to the requested 1024.
    AnalysisFrame frame (512);
    engine.fillFrame (3584, 1024, frame);

    EXPECT_EQ (frame.getSize(), 1024);
    // Start and length are kept as fractions of the ring, here 0.875 and 1024 / 4096 = 0.25.
    EXPECT_FLOAT_EQ (frame.onset_pos, 3584.0f / 4096.0f);
    EXPECT_FLOAT_EQ (frame.onset_length, 0.25f);
    EXPECT_FLOAT_EQ (frame.samples[0], 3584.0f + 1.0f);   // the mean of both channels
    EXPECT_FLOAT_EQ (frame.samples[600], 4096.0f + 88.0f + 1.0f); // wrapped: written in the ninth block
    // The sample buffer runs on past the frame's size, and that part must read as silence.
    EXPECT_EQ (frame.samples[1024], 0.0f);
    EXPECT_FALSE (frame.empty);

    engine.resetInput();
    EXPECT_EQ (engine.getWriteIndex(), 0);
    EXPECT_EQ (engine.getInputRing().getMagnitude (0, ringLength), 0.0f);
}

TEST (FrameEngine, InverseTransformUndoesTheForwardOne)
{
    FrameEngine engine;
    engine.setFFTSize (512);
    // Without this the inverse would return the samples multiplied by the window, not the samples
    // themselves.
    engine.setWindowType (0);
    AnalysisFrame frame (512);
    fillSine (frame, 3000.0, 0.25f);
    engine.transformFrame (frame);

    std::vector<float> out (512);
    // The result is compared without any scaling by the caller, so the division by N belongs to
    // the transform pair.
    engine.inverseTransform (out.data(), frame.spectrum.data());

    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (out[(size_t) i], frame.samples[(size_t) i], 1e-4) << i;
}

// The caller's buffer goes through the same transform as a frame: every bin
// agrees with the frame's unwindowed spectrum, the lower half alone leaves the
// upper bins 0 whatever the work buffer held, and the inverse brings the
// samples back. The smallest size the pitch shifter uses (4) works too, and
// nothing allocates.
TEST (FrameEngine, ForwardTransformOfACallersBufferMatchesTheFramesAndInverts)
{
    FrameEngine engine;
    engine.setFFTSize (512);
    engine.setWindowType (0);
    AnalysisFrame frame (512);
    fillSine (frame, 16.0 * sampleRate / 512.0 + 7.0, 0.25f); // off-bin: every bin carries something
    engine.transformFrame (frame);

    // Exactly 512 samples are copied, as the frame's buffer is longer than its size.
    std::vector<float> samples (frame.samples.begin(), frame.samples.begin() + 512);
    std::vector<FrameEngine::Complex> full (512), lower (512, FrameEngine::Complex { 9.0f, 9.0f });
    std::vector<float> back (512);
    std::size_t allocations = 0;

    {
        testing_support::ScopedAllocationCounter counter (true);
        engine.forwardTransform (samples.data(), full.data(), false);
        engine.forwardTransform (samples.data(), lower.data(), true);
        engine.inverseTransform (back.data(), full.data());
        // Read inside the scope and checked after it, so that allocations made by the test macros
        // are not counted.
        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);

    for (int i = 0; i < 512; ++i)
    {
        // Compared after the inverse has run, so this also requires that the inverse leaves its
        // input spectrum alone.
        ASSERT_NEAR (std::abs (full[(size_t) i] - frame.spectrum[(size_t) i]), 0.0f, 1e-4f) << i;
        ASSERT_NEAR (back[(size_t) i], samples[(size_t) i], 1e-5f) << i;

        // The lower half includes bin N/2: bins 0 to 256 are computed, 257 to 511 are zero.
        if (i <= 256)
            ASSERT_NEAR (std::abs (lower[(size_t) i] - full[(size_t) i]), 0.0f, 1e-4f) << i;
        else
            ASSERT_EQ (lower[(size_t) i], FrameEngine::Complex {}) << i;
    }

    // Bin 16's peak: N/2 x amplitude, less the off-bin loss.
    EXPECT_GT (std::abs (full[16]), 0.5f * 256.0f * 0.25f);

    engine.setFFTSize (4);
    // A unit impulse at sample 0 has the value 1 in each bin, so a wrong order or scale at this
    // size would show.
    const float impulse[4] = { 1.0f, 0.0f, 0.0f, 0.0f };
    std::vector<FrameEngine::Complex> four (4);
    engine.forwardTransform (impulse, four.data(), false);

    for (const auto& bin : four)
        EXPECT_NEAR (std::abs (bin - FrameEngine::Complex { 1.0f, 0.0f }), 0.0f, 1e-6f);
}
} // namespace

namespace
{
// The per-frame work of the analysis allocates nothing once the sizes are set.
TEST (FrameEngine, FrameFeaturesAllocateNothingAfterWarmUp)
{
    FrameEngine engine, cepstrumEngine;
    engine.setFFTSize (2048);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);

    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (5);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, random.nextFloat() - 0.5f);

    // 16 blocks of 512 fill the 8192 samples once, so the frames read below, the last ending at
    // 3072 + 2048 = 5120, contain noise throughout.
    for (int b = 0; b < 16; ++b)
        engine.writeInput (block, 8192);

    AnalysisFrame previous (2048), current (2048);

    // Runs one frame's work in the order its data needs: fillFrame also has to supply the
    // spectrum, the changes need this frame's bands and those of the frame before, and the second
    // cepstrum needs melChange. Setting the cepstrum size again is part of the measured work and
    // must cost nothing when it is unchanged.
    auto analyse = [&] (AnalysisFrame& frame, const AnalysisFrame& before, int start)
    {
        frame.clear();
        engine.fillFrame (start, 2048, frame);
        frame.computeSpectrumStats();
        frame.computeMel (44100.0);
        cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
        FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.mel, 0);
        frame.computeFlux (before);
        frame.computeMelChange (before);
        FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.melChange, 1);
        frame.findOnsetPosition();
    };

    // The warm-up gives each frame one turn as the analysed one, so the buffers of both have their
    // final sizes before counting starts.
    analyse (previous, current, 0);
    analyse (current, previous, 1024);

    std::size_t allocations = 0;

    {
        testing_support::ScopedAllocationCounter counter;
        analyse (previous, current, 2048);
        analyse (current, previous, 3072);
        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (current.cepstrum[0].signature.size(), 64);
    // Makes sure the counted runs did real work: skipping the analysis would allocate nothing
    // either.
    EXPECT_GT (current.melStats.maximum, 0.0f);
}
} // namespace
