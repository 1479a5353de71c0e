/*
 * Reduces one frame of audio to feature rows and to the statistics that summarise them. A spectrum
 * set by setSpectrum leaves cached magnitudes for computeFlux and feeds computeMel, whose row
 * computeMelChange then compares with the preceding frame's. Both comparisons read the other
 * frame's stored results, so that frame must have been processed first. Most rows go through
 * FrameStats::compute, while the spectrum has a reduction of its own. No method here takes a lock,
 * so the caller has to hold the ring's lock around a whole sequence of calls.
 */
#include "engine/AnalysisFrame.h"
#include "engine/FrameEngine.h"

namespace
{
// Compensated (Kahan) summation.
struct KahanSum
{
    double sum = 0.0, carry = 0.0;

    // The carry holds what rounding lost in the last addition and is put back in the next.
    // Starting at 1e16, adding 1 leaves sum unchanged but carry at -1; adding 1 again uses y = 2
    // and reaches 1e16 + 2, where plain addition would stay at 1e16. Compiler options that let
    // floating-point terms be reordered would cancel the carry.
    void add (double value) noexcept
    {
        const double y = value - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    }
};

float levelDbOf (double norm, int n) noexcept
{
    const double argument = 2.0 * norm / n;

    // Negated rather than written as <= 0, so that a NaN argument also ends at the floor.
    if (! (argument > 0.0))
        return FrameStats::floorDb;

    // A norm of 8 over 16 entries gives an argument of 1 and so 0 dB; sixteen ones have norm 4,
    // argument 0.5 and about -6 dB.
    return (float) juce::jmax ((double) FrameStats::floorDb, 20.0 * std::log10 (argument));
}

template <typename Vector>
void copyInto (Vector& destination, const Vector& source) noexcept
{
    // Copies the shorter of the two lengths and never resizes, so it cannot allocate; destination
    // entries past the source's end keep their old values.
    std::copy_n (source.begin(), juce::jmin (destination.size(), source.size()), destination.begin());
}
} // namespace

//==============================================================================
FrameStats FrameStats::sentinel() noexcept
{
    FrameStats s;
    s.maximumIndex = s.minimumIndex = -1.0f;
    s.centroid = s.spread = s.powerCentroid = s.powerSpread = -1.0f;
    s.levelDb = s.positiveLevelDb = s.flatnessDb = floorDb;
    return s;
}

void FrameStats::compute (const float* v, int n) noexcept
{
    if (n <= 0)
    {
        // The assignment of the sentinel overwrites the whole record, so the one value this
        // routine does not own is carried across it.
        const float keepReference = referenceLevel;
        *this = sentinel();
        referenceLevel = keepReference;
        return;
    }

    KahanSum total, squares;
    double positiveSquares = 0.0, absoluteSum = 0.0, weightedAbsolute = 0.0, weightedPower = 0.0;
    int maxIndex = 0, minIndex = 0;

    for (int j = 0; j < n; ++j)
    {
        const double x = v[j];
        total.add (x);
        squares.add (x * x);
        positiveSquares += x > 0.0 ? x * x : 0.0;
        absoluteSum += std::abs (x);
        weightedAbsolute += std::abs (x) * j;
        weightedPower += x * x * j;

        // Strict comparisons keep the first index when several entries tie, for the maximum and
        // the minimum alike.
        if (v[j] > v[maxIndex])
            maxIndex = j;

        if (v[j] < v[minIndex])
            minIndex = j;
    }

    const double mean = total.sum / n;
    // For the row {1, 3} the sum is 4 and the squares add up to 10, so the variance below is (10 -
    // 16 / 2) / 2 = 1.
    const double sumSquares = squares.sum;

    sum = (float) (n * mean);
    maximum = v[maxIndex];
    minimum = v[minIndex];
    maximumIndex = (float) maxIndex;
    minimumIndex = (float) minIndex;
    norm = (float) std::sqrt (sumSquares);
    levelDb = levelDbOf (std::sqrt (sumSquares), n);
    positiveLevelDb = levelDbOf (std::sqrt (positiveSquares), n);
    energy = (float) sumSquares;
    // Rounding can leave a hair below zero for a constant row.
    const double var = juce::jmax (0.0, (sumSquares - total.sum * total.sum / n) / n);
    variance = (float) var;
    stdDev = (float) std::sqrt (var);

    // Weighted by absolute value, because signed entries of a change row could cancel to a zero
    // divisor. The row {0, 2, -2, 0} has weights adding up to 4 and a centre of 6 / 4 = 1.5; its
    // spread is then 2 / 4 = 0.5, so the band covers entries 1 and 2.
    const double centre = absoluteSum > 0.0 ? weightedAbsolute / absoluteSum : 0.0;
    double spreadSum = 0.0;

    for (int j = 0; j < n; ++j)
        spreadSum += std::abs ((centre - j) * v[j]);

    const double width = absoluteSum > 0.0 ? spreadSum / absoluteSum : 0.0;
    centroid = (float) centre;
    spread = (float) width;

    const double powerCentre = sumSquares > 0.0 ? weightedPower / sumSquares : 0.0;
    double powerSpreadSum = 0.0, band = 0.0, bandSquares = 0.0;

    for (int j = 0; j < n; ++j)
    {
        const double x = v[j];
        powerSpreadSum += std::abs (x * x * (powerCentre - j));

        if (std::abs (centre - j) <= width)
        {
            band += x;
            bandSquares += x * x;
        }
    }

    powerCentroid = (float) powerCentre;
    // The sum can be non-zero only when some entry is, so the division by sumSquares never meets a
    // zero.
    powerSpread = powerSpreadSum != 0.0 ? (float) (powerSpreadSum / sumSquares) : 0.0f;
    bandSum = (float) band;
    bandEnergy = (float) bandSquares;

    // The +0.1/-0.1 steps keep the running sums out of the denormal range.
    flatnessDb = floorDb;

    if (width != 0.0 && sumSquares != 0.0)
    {
        float logSum = 0.0f;

        for (int j = 0; j < n; ++j)
        {
            // A single zero entry makes the logarithm minus infinity and the ratio 0, which leaves
            // the whole row at the floor. Entries of equal magnitude, such as {2, -2}, give a
            // ratio of 1 and so 0 dB.
            logSum += std::log (v[j] * v[j]);
            logSum += 0.1f;
            logSum -= 0.1f;
        }

        const double ratio = std::exp ((double) logSum / n) / (sumSquares / n);

        if (ratio > 0.0)
            flatnessDb = (float) juce::jmax ((double) floorDb, 20.0 * std::log10 (ratio));
    }

    meanAbsZ = 0.0f;

    // A constant row has no deviation to divide by and keeps 0. The row {1, 3} has mean 2 and
    // deviation 1, so both entries lie one deviation away and the result is 1.
    if (stdDev != 0.0f)
    {
        float zSum = 0.0f;

        for (int j = 0; j < n; ++j)
        {
            zSum += (float) (std::abs (v[j] - mean) / stdDev);
            zSum += 0.1f;
            zSum -= 0.1f;
        }

        meanAbsZ = zSum / (float) n;
    }
}

//==============================================================================
AnalysisFrame::AnalysisFrame (int fftSize)
{
    // Neither resize() nor clear() touches the statistics, so their start values have to be set
    // here.
    resetStatistics();
    resize (fftSize, defaultMelBins);
}

void AnalysisFrame::resetStatistics() noexcept
{
    spectrumStats = fluxStats = timeStats = melStats = melChangeStats = FrameStats::sentinel();

    for (auto& row : cepstrum)
        row.stats = FrameStats::sentinel();
}

void AnalysisFrame::resize (int n, int melBins)
{
    // At least one bin is kept, so the spectrum is never empty after a resize; flux is still empty
    // for a single bin.
    n = juce::jmax (1, n);
    melBins = juce::jmax (0, melBins);

    const auto twoN = (size_t) (2 * n);
    spectrum.resize ((size_t) n);
    magPhase.resize ((size_t) n);
    flux.resize ((size_t) (n / 2));
    cepstrumWork.resize ((size_t) (4 * n));
    cepstrumComplexWork.resize (twoN);
    samples.resize (twoN);
    envelopeRise.resize (twoN);
    crossSource.resize (twoN);
    crossSourceConj.resize (twoN);
    crossProduct.resize (twoN);
    mel.resize ((size_t) melBins);
    melChange.resize ((size_t) melBins);
    melPhase.resize ((size_t) melBins);

    for (auto& row : cepstrum)
        row.coefficients.resize ((size_t) (melBins / 2));

    // Growing or shrinking a vector keeps its existing entries, so this call is what drops the old
    // samples and spectrum. Mel, flux and the cached magnitudes keep whatever still fits.
    clear();
}

void AnalysisFrame::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), Complex {});
    onsetIndex = 0;
    isOnset = false;
    cepstrum[0].signature.clear();
    empty = true;
}

void AnalysisFrame::copyFrom (const AnalysisFrame& source)
{
    empty = false;
    // The flag is not taken from the source: a copy starts as not ready.
    ready = false;
    hits = 0;
    attempts = 0;

    // Mel and melChange follow the source's bin count, while melPhase and the cepstrum
    // coefficients keep their own length.
    const auto melBins = source.mel.size();
    mel.resize (melBins);
    melChange.resize (melBins);

    copyInto (samples, source.samples);
    copyInto (envelopeRise, source.envelopeRise);
    copyInto (spectrum, source.spectrum);
    copyInto (flux, source.flux);
    spectrumStats = source.spectrumStats;
    fluxStats = source.fluxStats;
    timeStats = source.timeStats;
    melStats = source.melStats;
    melChangeStats = source.melChangeStats;
    onset_pos = source.onset_pos;
    // An atomic cannot be assigned from another atomic, so the value is loaded first.
    isOnset = source.isOnset.load();
    onsetIndex = source.onsetIndex;
    copyInto (crossSource, source.crossSource);
    copyInto (crossSourceConj, source.crossSourceConj);
    copyInto (mel, source.mel);
    copyInto (melChange, source.melChange);
    copyInto (melPhase, source.melPhase);

    for (int r = 0; r < 2; ++r)
    {
        auto& row = cepstrum[r];
        const auto& from = source.cepstrum[r];
        copyInto (row.coefficients, from.coefficients);
        row.stats = from.stats;
        // Sized even when it is emptied next: clearing keeps the storage, so a later rebuild up to
        // this size finds it in place.
        row.signature.resize ((int) melBins / 2);

        if (from.signature.isEmpty())
            row.signature.clear();
        else
            row.signature.assign (from.signature);
    }
}

void AnalysisFrame::setSamples (const std::vector<float>& values)
{
    const int n = (int) values.size() / 2;

    // The array holds 2N samples, so 2048 values mean N = 1024. A change of size also zeroes the
    // spectrum, so samples of a new size must be set before the spectrum.
    if (n != getSize())
        resize (n, getMelBins());

    copyInto (samples, values);
}

void AnalysisFrame::setSpectrum (const std::vector<Complex>& values)
{
    // A different size goes through resize, which zeroes the samples too.
    if ((int) values.size() != getSize())
        resize ((int) values.size(), getMelBins());

    copyInto (spectrum, values);

    for (size_t i = 0; i < magPhase.size(); ++i)
        magPhase[i] = { std::abs (spectrum[i]), std::arg (spectrum[i]) };

    // Uses crossSource as it stands now, so it must be filled before this call for crossSpectrum
    // to see the matching conjugate.
    for (size_t i = 0; i < crossSource.size() && i < crossSourceConj.size(); ++i)
        crossSourceConj[i] = std::conj (crossSource[i]);
}

// Multiplies the other frame's values by this frame's conjugates, so each product carries the
// phase of the other minus the phase of this one: i against i gives i * -i = 1. Entries missing on
// either side count as zero, and the product array grows only if it is too short.
void AnalysisFrame::crossSpectrum (const AnalysisFrame& other)
{
    for (size_t i = 0; i < crossSource.size(); ++i)
    {
        const Complex value = (i < other.crossSource.size() ? other.crossSource[i] : Complex {})
                              * (i < crossSourceConj.size() ? crossSourceConj[i] : Complex {});

        if (i < crossProduct.size())
            crossProduct[i] = value;
        else
            crossProduct.push_back (value);
    }
}

//==============================================================================
void AnalysisFrame::computeSpectrumStats() noexcept
{
    const int n = getSize();
    const int half = n / 2;

    // With fewer than two bins there is no lower half, and the statistics keep their earlier
    // values.
    if (half <= 0)
        return;

    KahanSum total, squares;
    int maxIndex = 0;
    float maxValue = std::abs (spectrum[0]);

    for (int i = 0; i < half; ++i)
    {
        const float m = std::abs (spectrum[(size_t) i]);
        total.add (m);
        squares.add ((double) m * m);

        if (m > maxValue)
        {
            maxValue = m;
            maxIndex = i;
        }
    }

    auto& s = spectrumStats;
    s.maximum = maxValue;
    s.maximumIndex = (float) maxIndex;
    s.sum = (float) (half * (total.sum / half));
    s.energy = (float) squares.sum;
    s.norm = (float) std::sqrt (squares.sum);
    const double var = juce::jmax (0.0, (squares.sum - total.sum * total.sum / half) / half);
    s.variance = (float) var;
    s.stdDev = (float) std::sqrt (var);

    // Quartile bins of the running magnitude sum against the norm, one per bin.
    const double norm = std::sqrt (squares.sum);
    int quartiles[4] = { 0, 0, 0, 0 };
    int found = 0;
    double running = 0.0;

    // Each bin can settle one quartile at most, and bin 0 adds to the sum but is never chosen.
    // Magnitudes 3, 4, 0, 0, 0 with norm 5 set thresholds 1.25, 2.5, 3.75 and 5; the sum is 7 from
    // bin 1 on, so the quartiles are bins 1, 2, 3 and 4, the centroid 2 and the spread 1.
    // Quartiles not reached stay 0.
    for (int i = 0; i < n && found < 4; ++i)
    {
        running += std::abs (spectrum[(size_t) i]);

        if (running >= (found + 1) * 0.25 * norm && i != 0)
            quartiles[found++] = i;
    }

    s.centroid = (float) quartiles[1];
    s.spread = (float) quartiles[3] / 4.0f;
}

void AnalysisFrame::computeMel (double sampleRate) noexcept
{
    std::fill (mel.begin(), mel.end(), 0.0f);
    // Phases are requested only if melPhase has room for one per band, since copyFrom can lengthen
    // mel without it.
    FrameEngine::melBands (spectrum.data(), getSize(), mel.data(), getMelBins(), sampleRate,
                           FrameEngine::frameMelLow(), FrameEngine::frameMelHigh(),
                           melPhase.size() >= mel.size() ? melPhase.data() : nullptr);
    melStats.compute (mel.data(), getMelBins());
}

void AnalysisFrame::computeMelChange (const AnalysisFrame& previous) noexcept
{
    // On a mismatch the change row and its statistics keep their earlier values.
    if (previous.mel.size() != mel.size() || melChange.size() != mel.size())
        return;

    for (size_t j = 0; j < mel.size(); ++j)
        melChange[j] = mel[j] - previous.mel[j];

    melChangeStats.compute (melChange.data(), (int) melChange.size());
    // compute() leaves the reference level alone, so its change is set separately.
    melChangeStats.referenceLevel = melStats.referenceLevel - previous.melStats.referenceLevel;
}

void AnalysisFrame::computeFlux (const AnalysisFrame& previous) noexcept
{
    const size_t half = spectrum.size() / 2;

    for (size_t i = 0; i < half && i < flux.size(); ++i)
    {
        const float now = i < magPhase.size() ? magPhase[i].magnitude : 0.0f;
        const float before = i < previous.magPhase.size() ? previous.magPhase[i].magnitude : 0.0f;
        // The difference keeps its sign, so falling bins are negative and only rising ones enter
        // positiveLevelDb. A bin the previous frame lacks counts as rising from zero.
        flux[i] = now - before;
    }

    fluxStats.compute (flux.data(), (int) juce::jmin (half, flux.size()));
}

void AnalysisFrame::findOnsetPosition() noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    float envelope = 0.0f, previousRoot = 0.0f, bestRise = 0.0f;
    int bestIndex = 0;

    for (size_t i = 0; i < samples.size(); ++i)
    {
        const float x = samples[i];
        // One-pole smoothing of the power: 63/64 of the old envelope plus 1/64 of the new square.
        // After silence, a sample of 0.8 gives 0.64 / 64 = 0.01, a root of 0.1 and a rise of 0.1;
        // a second 0.8 lifts the root by only about 0.04, so the first sample wins.
        envelope = x * x / 64.0f + (envelope - envelope / 64.0f);
        envelope += 0.1f;
        envelope -= 0.1f;

        const float root = std::sqrt (juce::jmax (0.0f, envelope));
        const float rise = root - previousRoot;
        previousRoot = root;

        if (i < envelopeRise.size())
            envelopeRise[i] = rise;

        // The first of equal rises is kept, and a frame without any rise yields index 0.
        if (rise > bestRise)
        {
            bestRise = rise;
            bestIndex = (int) i;
        }
    }

    onsetIndex = bestIndex;
}
