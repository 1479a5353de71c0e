/*
 * Checks one analysis frame from its parts up: row statistics against values worked out by hand,
 * array sizes that follow from the frame size, and what a resize, a copy or a setter keeps, clears
 * or overwrites. The change rows and the cross spectrum take a second frame as input. The change
 * tests set only a few entries of each frame, so these alone decide the result.
 */
#include "engine/AnalysisFrame.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
TEST (AnalysisFrame, StatisticsOfAKnownRow)
{
    // The squares are 0, 1, 9, 1 and 1, so the energy is 12; the sum is 4. The one negative entry
    // separates the figures that heed the sign from those that do not.
    const float v[] = { 0.0f, 1.0f, 3.0f, 1.0f, -1.0f };
    FrameStats s = FrameStats::sentinel();
    s.compute (v, 5);

    EXPECT_FLOAT_EQ (s.sum, 4.0f);
    EXPECT_EQ (s.maximum, 3.0f);
    EXPECT_EQ (s.maximumIndex, 2.0f);
    EXPECT_EQ (s.minimum, -1.0f);
    EXPECT_EQ (s.minimumIndex, 4.0f);
    EXPECT_FLOAT_EQ (s.energy, 12.0f);
    EXPECT_FLOAT_EQ (s.norm, std::sqrt (12.0f));
    // The level is 20 log10 of twice the norm over the length: 2 x 3.464 / 5 = 1.386, about 2.83
    // dB.
    EXPECT_NEAR (s.levelDb, 20.0 * std::log10 (2.0 * std::sqrt (12.0) / 5.0), 1e-4);
    // Leaves out the -1, so the energy falls from 12 to 11 while the length stays 5: about 2.46
    // dB.
    EXPECT_NEAR (s.positiveLevelDb, 20.0 * std::log10 (2.0 * std::sqrt (11.0) / 5.0), 1e-4);
    // Energy less the squared sum over n, then divided by n, not n - 1: (12 - 3.2) / 5 = 1.76.
    EXPECT_FLOAT_EQ (s.variance, (12.0f - 16.0f / 5.0f) / 5.0f);
    EXPECT_FLOAT_EQ (s.stdDev, std::sqrt ((12.0f - 16.0f / 5.0f) / 5.0f));
    // |v| = 0 1 3 1 1: centroid = (1 + 6 + 3 + 4) / 6.
    EXPECT_FLOAT_EQ (s.centroid, 14.0f / 6.0f);
    EXPECT_FLOAT_EQ (s.powerCentroid, (1.0f + 18.0f + 3.0f + 4.0f) / 12.0f);
    EXPECT_EQ (s.flatnessDb, -100.0f); // a zero entry: the geometric mean is 0
    EXPECT_EQ (s.referenceLevel, 0.0f);
    EXPECT_EQ (s.reserved5, 0.0f);

    const float flat[] = { 2.0f, 2.0f, 2.0f, 2.0f };
    s.compute (flat, 4);
    // Equal entries have the same geometric and arithmetic mean, a ratio of 1 and so 0 dB.
    EXPECT_NEAR (s.flatnessDb, 0.0f, 1e-4);
    EXPECT_EQ (s.stdDev, 0.0f);
    EXPECT_EQ (s.meanAbsZ, 0.0f);

    // Here the weights sum to zero and the logarithms have no finite value: the levels take the
    // -100 dB floor, and the centroid is 0 instead of NaN.
    const float zeros[] = { 0.0f, 0.0f, 0.0f };
    s.compute (zeros, 3);
    EXPECT_EQ (s.levelDb, -100.0f);
    EXPECT_EQ (s.flatnessDb, -100.0f);
    EXPECT_EQ (s.centroid, 0.0f);
    EXPECT_EQ (s.powerSpread, 0.0f);
}

TEST (AnalysisFrame, NewFramesAreEmptyWithSentinelStatisticsAndSizedArrays)
{
    AnalysisFrame frame (1024);
    EXPECT_TRUE (frame.empty);
    EXPECT_FALSE (frame.ready);
    EXPECT_EQ (frame.getSize(), 1024);
    // For a frame size N of 1024, the samples and the cross product hold 2N entries, the flux N /
    // 2 and the cepstrum work area 4N.
    EXPECT_EQ (frame.samples.size(), 2048u);
    EXPECT_EQ (frame.flux.size(), 512u);
    EXPECT_EQ (frame.cepstrumWork.size(), 4096u);
    EXPECT_EQ (frame.crossProduct.size(), 2048u);
    EXPECT_EQ (frame.mel.size(), 128u);
    EXPECT_EQ (frame.cepstrum[1].coefficients.size(), 64u);
    EXPECT_TRUE (frame.cepstrum[0].signature.isEmpty());
    EXPECT_EQ (frame.melStats.maximumIndex, -1.0f);
    EXPECT_EQ (frame.melChangeStats.powerSpread, -1.0f);
    EXPECT_EQ (frame.melStats.flatnessDb, -100.0f);
    EXPECT_EQ (frame.melStats.sum, 0.0f);
}

TEST (AnalysisFrame, ResizeToTheSameSizeClearsWithoutAllocating)
{
    AnalysisFrame frame (2048);
    frame.samples[5] = 1.0f;
    frame.mel[3] = 2.0f;
    frame.cepstrum[0].signature.resize (64);
    frame.empty = false;
    frame.ready = true;

    std::size_t allocations = 0;

    {
        // The count is read before this scope closes and checked after it, so what the checks
        // themselves allocate is not counted.
        testing_support::ScopedAllocationCounter counter;
        frame.resize (2048, 128);
        frame.cepstrum[0].signature.resize (64); // storage kept by the clear
        frame.cepstrum[0].signature.clear();
        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frame.samples[5], 0.0f);
    EXPECT_EQ (frame.mel[3], 2.0f); // other rows stay
    EXPECT_TRUE (frame.empty);
    EXPECT_TRUE (frame.ready);      // a resized frame keeps its ready flag

    frame.resize (1024, 128);
    EXPECT_EQ (frame.samples.size(), 2048u);
    EXPECT_EQ (frame.flux.size(), 512u);
}

TEST (AnalysisFrame, CopyKeepsTheOnsetLengthAndMagnitudes)
{
    AnalysisFrame source (1024), destination (1024);
    source.samples[10] = 0.5f;
    source.onset_pos = 0.25f;
    source.onset_length = 0.1f;
    source.onsetIndex = 17;
    source.mel[4] = 1.5f;
    source.melChange[4] = -0.5f;
    source.melChangeStats.norm = 3.0f;
    source.magPhase[3] = { 9.0f, 1.0f };
    source.cepstrum[0].signature.resize (64);
    source.cepstrum[0].signature.set (7, true);
    source.cepstrum[1].coefficients[2] = 4.0f;

    // These differ from the source, so the checks below can tell a kept value from a copied one:
    // 0.7 and 2.0 must stay, while the hit and attempt counts must fall to 0.
    destination.onset_length = 0.7f;
    destination.magPhase[3] = { 2.0f, 0.5f };
    destination.hits = 4;
    destination.attempts = 9;
    destination.ready = true;
    destination.cepstrum[1].signature.resize (64);

    destination.copyFrom (source);

    EXPECT_FALSE (destination.empty);
    EXPECT_FALSE (destination.ready);
    EXPECT_EQ (destination.hits, 0);
    EXPECT_EQ (destination.attempts, 0);
    EXPECT_EQ (destination.samples[10], 0.5f);
    EXPECT_EQ (destination.onset_pos, 0.25f);
    EXPECT_EQ (destination.onsetIndex, 17);
    EXPECT_EQ (destination.mel[4], 1.5f);
    EXPECT_EQ (destination.melChange[4], -0.5f);
    EXPECT_EQ (destination.melChangeStats.norm, 3.0f);
    EXPECT_EQ (destination.cepstrum[1].coefficients[2], 4.0f);
    EXPECT_TRUE (destination.cepstrum[0].signature[7]);
    EXPECT_TRUE (destination.cepstrum[1].signature.isEmpty()); // the source's is empty
    EXPECT_EQ (destination.onset_length, 0.7f);
    EXPECT_EQ (destination.magPhase[3].magnitude, 2.0f);
}

TEST (AnalysisFrame, ChangeRowsAgainstThePreviousFrame)
{
    AnalysisFrame previous (1024), current (1024);
    // The change is current minus previous: 3 - 1 = 2 at entry 10 and 1 - 0 = 1 at entry 20, which
    // puts the maximum at 10.
    previous.mel[10] = 1.0f;
    current.mel[10] = 3.0f;
    current.mel[20] = 1.0f;
    previous.magPhase[5].magnitude = 2.0f;
    current.magPhase[5].magnitude = 5.0f;

    current.computeMelChange (previous);
    EXPECT_EQ (current.melChange[10], 2.0f);
    EXPECT_EQ (current.melChange[20], 1.0f);
    EXPECT_EQ (current.melChangeStats.maximumIndex, 10.0f);

    current.computeFlux (previous);
    EXPECT_EQ (current.flux[5], 3.0f);
    EXPECT_EQ (current.fluxStats.maximum, 3.0f);

    // Another mel length writes nothing.
    AnalysisFrame other (1024);
    other.resize (1024, 64);
    // A marker that no difference of these rows would give; it must survive, as 128 entries cannot
    // be matched with 64.
    current.melChange[10] = 42.0f;
    current.computeMelChange (other);
    EXPECT_EQ (current.melChange[10], 42.0f);
}
} // namespace

namespace
{
TEST (AnalysisFrame, SamplesSpectrumAndCrossSpectrumSetters)
{
    AnalysisFrame frame (1024);

    // The frame size follows from the input: 512 samples are two per unit of size, giving 256, and
    // the 128 bins below give 128.
    std::vector<float> values (512, 0.25f);
    frame.setSamples (values);
    EXPECT_EQ (frame.getSize(), 256);
    EXPECT_EQ (frame.samples[511], 0.25f);

    std::vector<AnalysisFrame::Complex> bins (128, { 3.0f, 4.0f });
    frame.crossSource.assign (256, { 1.0f, 2.0f });
    frame.crossSourceConj.resize (256);
    frame.setSpectrum (bins);
    EXPECT_EQ (frame.getSize(), 128);
    EXPECT_FLOAT_EQ (frame.magPhase[7].magnitude, 5.0f);
    EXPECT_FLOAT_EQ (frame.magPhase[7].phase, std::atan2 (4.0f, 3.0f));

    // The resize zeroed the cross source; give it values and take the conjugate again.
    frame.crossSource.assign (256, { 1.0f, 2.0f });
    // The size is already 128 now, so the cross source set just above is still there to be
    // conjugated.
    frame.setSpectrum (bins);
    EXPECT_EQ (frame.crossSourceConj[9], AnalysisFrame::Complex (1.0f, -2.0f));

    AnalysisFrame other (128);
    other.crossSource.assign (256, { 0.0f, 1.0f });
    frame.crossSpectrum (other);
    // i x (1 - 2i) = 2 + i
    EXPECT_EQ (frame.crossProduct[3], AnalysisFrame::Complex (2.0f, 1.0f));
}
} // namespace
