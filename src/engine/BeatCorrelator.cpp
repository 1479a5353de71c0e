/*
 * Learns short onset sounds and decides which learned sound a new onset resembles. Teaching copies
 * a frame into a pad and derives a windowed feature set from it; matching builds the same features
 * from the onset, so both sides pass through the same taper and cepstrum code before they are
 * compared. Scores for cepstrum shape, signature and scan band together decide a hit, and an onset
 * that no pad claims may be taught to an untaught pad. Matching shares work frames, engines and
 * scratch rows between its steps, so it holds engineLock throughout and takes one padLock at a
 * time inside it.
 */
#include "engine/BeatCorrelator.h"

namespace
{
constexpr int rectangularWindow = 2;
constexpr int defaultDistanceLength = 4410; // a tenth of a second at 44.1 kHz until prepared
constexpr int signatureCompareCount = 32;   // half of the 64 coefficients
constexpr int attemptsBeforeUnlearning = 20;

// The remainder keeps the sign of step, so the added numSteps brings negatives back into range: -1
// becomes 255, 256 becomes 0.
int wrapStep (int step) noexcept
{
    return ((step % StepGrid::numSteps) + StepGrid::numSteps) % StepGrid::numSteps;
}
} // namespace

BeatCorrelator::BeatCorrelator()
{
    engine.setWindowType (rectangularWindow);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    distanceA.assign ((size_t) defaultDistanceLength, 0.0f);
    distanceB.assign ((size_t) defaultDistanceLength, 0.0f);

    pads.ensureStorageAllocated (16);

    for (int i = 0; i < numPads; ++i)
    {
        auto* pad = pads.add (std::make_unique<PadFingerprint>());
        // The pads start on equal, adjoining sixths of the row: pad 0 scans 0 to 0.167, pad 1
        // scans 0.167 to 0.333, and pad 5 ends at 1.
        pad->setScanRange ((float) i / numPads, (float) (i + 1) / numPads);
    }

    for (auto& flag : onsetFlags)
        flag = false;
}

BeatCorrelator::~BeatCorrelator() = default;

PadFingerprint* BeatCorrelator::getPad (int index) const
{
    return pads[index];
}

//==============================================================================
void BeatCorrelator::copyIntoLearnedFrame (PadFingerprint& pad, const AnalysisFrame& frame)
{
    // Frames copy element by element, so the pad takes the frame's size first.
    if (pad.learnedFrame.getSize() != frame.getSize())
        pad.learnedFrame.resize (frame.getSize(), frame.getMelBins());

    pad.learnedFrame.copyFrom (frame);
    pad.keepTaughtAudio();
}

void BeatCorrelator::learnPad (int index, const AnalysisFrame* frame)
{
    if (frame == nullptr)
        return;

    auto* pad = getPad (index);

    if (pad == nullptr)
        return;

    const juce::ScopedLock engines (engineLock);
    const juce::ScopedLock sl (pad->padLock);

    // The flag stays down until the windowed features match the new frame, so code that tests it
    // without a lock does not take a half-taught pad for a learned one.
    pad->learned = false;
    pad->learnedFrame.clear();
    copyIntoLearnedFrame (*pad, *frame);
    rebuildPadFeatures (*pad);
    pad->learned = true;
}

void BeatCorrelator::rebuildPadFeatures (int index)
{
    if (auto* pad = getPad (index))
    {
        const juce::ScopedLock engines (engineLock);
        const juce::ScopedLock sl (pad->padLock);
        rebuildPadFeatures (*pad);
    }
}

bool BeatCorrelator::rebuildLoadedPad (int index, FrameEngine& analysisEngine, double sampleRate)
{
    auto* pad = getPad (index);

    if (pad == nullptr)
        return false;

    const juce::ScopedLock engines (engineLock);
    const juce::ScopedLock sl (pad->padLock);

    if (! pad->needsFeatureRebuild())
        return false;

    // Audio loaded or kept at another size (a prepare, a state saved at
    // another size) is refilled at the transform's size first: the transform
    // would otherwise resize the frame and clear the samples it searches.
    if (pad->learnedFrame.getSize() != analysisEngine.getFFTSize())
        pad->resizeLearnedFrame (analysisEngine.getFFTSize());

    auto& frame = pad->learnedFrame;
    // The order matters: the mel row comes from the transformed frame, the first cepstrum row from
    // the mel row, and the windowed features at the end from copies of both mel rows.
    analysisEngine.transformFrame (frame);
    frame.computeSpectrumStats();
    frame.computeMel (sampleRate);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.mel, 0);
    // A stored frame has no predecessor: its change row is the one it was taught with.
    FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.melChange, 1);
    frame.melChangeStats.compute (frame.melChange.data(), (int) frame.melChange.size());
    frame.findOnsetPosition();
    rebuildPadFeatures (*pad);
    pad->learned = true;
    return true;
}

// Both locks must be held by the caller. Only the change row is tapered; the mel row is copied
// whole, so cepstrum row 0 describes the full spectrum and row 1 the scan range.
void BeatCorrelator::rebuildPadFeatures (PadFingerprint& pad)
{
    auto& windowed = pad.windowedFrame;
    windowed.mel = pad.learnedFrame.mel;
    windowed.melChange = pad.learnedFrame.melChange;

    // Read once, so the taper and the range recorded below agree even when the range is moved
    // meanwhile.
    const float lo = pad.scan_lo, hi = pad.scan_hi;
    applyScanWindow (windowed.melChange, lo, hi);

    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    FrameEngine::computeCepstrum (windowed, cepstrumEngine, windowed.mel, 0);
    FrameEngine::computeCepstrum (windowed, cepstrumEngine, windowed.melChange, 1);

    // matchOnset compares these with the pad's current range and rebuilds the features when they
    // differ, so moving a range needs no rebuild call of its own.
    pad.scanRangeUsed[0] = lo;
    pad.scanRangeUsed[1] = hi;
}

//==============================================================================
void BeatCorrelator::applyScanWindow (std::vector<float>& row, float lo, float hi) noexcept
{
    // With 128 bands, lo 0 and hi 1/6, centre is 10.7 and 1.1 x width is 23.5: bands from 35 up
    // become 0. Within the reach x stays at or below 1, so the weight falls only from 1 at the
    // centre to about 0.84 at the edge.
    const double n = (double) row.size();
    const double width = ((double) lo + (double) hi) * n;
    const double centre = ((double) lo / 2.0 + (double) hi / 2.0) * n;

    // Also covers an empty row and a range of 0 to 0, for which the division below has no usable
    // width; the row then stays as it is.
    if (width < 1.0)
        return;

    for (size_t i = 0; i < row.size(); ++i)
    {
        const double x = std::abs ((double) i - centre) / (1.1 * width);

        // At the centre sin(x)/x would be 0/0; its limit is 1, so the sample is left alone.
        if (x == 0.0)
            continue;

        row[i] = x > 1.0 ? 0.0f : (float) (row[i] * std::sin (x) / x);
    }
}

// Works in the member rows distanceA and distanceB, so two calls must not overlap; matchOnset
// holds engineLock around its calls. Rows longer than these are compared over their first part
// only.
float BeatCorrelator::spectralDistance (const float* a, const float* b, int n) noexcept
{
    n = juce::jmin (n, (int) distanceA.size(), (int) distanceB.size());

    if (n <= 0)
        return 1.0f;

    double sumA = 0.0, sumB = 0.0;

    for (int i = 0; i < n; ++i)
    {
        distanceA[(size_t) i] = juce::jmax (0.0f, a[i]);
        distanceB[(size_t) i] = juce::jmax (0.0f, b[i]);
        sumA += distanceA[(size_t) i];
        sumB += distanceB[(size_t) i];
    }

    // A row without positive values has no shape to scale, so it counts as entirely different
    // rather than dividing by zero.
    if (sumA == 0.0 || sumB == 0.0)
        return 1.0f;

    // Example: {1, 1} against {2, 0} scales to {0.5, 0.5} and {1, 0}; the terms are 0.25 / 1.5 and
    // 0.25 / 0.5, together 0.667, and half of that is 0.333. Rows with no band in common add up to
    // 2, hence the factor 0.5.
    double distance = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double p = distanceA[(size_t) i] / sumA;
        const double q = distanceB[(size_t) i] / sumB;

        // Bands empty on both sides add nothing and would divide by zero.
        if (p + q != 0.0)
            distance += (q - p) * (q - p) / (p + q);
    }

    return (float) (0.5 * distance);
}

float BeatCorrelator::signatureSimilarity (const CepstrumSignature& a, const CepstrumSignature& b) noexcept
{
    const int half = a.size() / 2;

    if (half <= 0)
        return 0.0f;

    int same = 0;

    // b is read at the same indices, so it must hold at least half as many entries as a. With 32
    // entries in a, 16 are compared, and 12 equal ones give 0.75.
    for (int i = 0; i < half; ++i)
        if (a[i] == b[i])
            ++same;

    return (float) same / (float) half;
}

// Compares the untapered change rows over a band range and turns the distance into a similarity.
// It takes no lock itself; matchOnset calls it holding engineLock and the pad's padLock.
float BeatCorrelator::scanRangeSimilarity (const AnalysisFrame& onset, int index) noexcept
{
    auto* pad = getPad (index);

    if (pad == nullptr)
        return 0.0f;

    const auto& learnedFrame = pad->learnedFrame;
    const int n = (int) onset.melChange.size();
    const double lo = pad->scan_lo, hi = pad->scan_hi;
    // width is the whole range but is applied to each side of the centre, so the comparison
    // reaches half a range beyond both ends: 128 bands with lo 0.25 and hi 0.5 give centre 48,
    // width 32 and bands 16 to 79.
    double centre = (lo / 2.0 + hi / 2.0) * n;
    double width = (hi - lo) * n;

    const double onsetCentroid = onset.melChangeStats.powerCentroid;

    // An onset inside a range wider than its own spread is compared around the
    // pad's own band instead.
    if (onsetCentroid > centre - width && onsetCentroid < centre + width && width > onset.melChangeStats.powerSpread)
    {
        centre = learnedFrame.melChangeStats.powerCentroid;
        width = learnedFrame.melChangeStats.powerSpread;
    }

    // Clamped to what both rows hold, since the same offset indexes both; a range that ends up
    // empty scores 0.
    const int first = juce::jmax ((int) (centre - width), 0);
    const int last = juce::jmin ((int) (centre + width), n, (int) learnedFrame.melChange.size());

    if (last <= first)
        return 0.0f;

    return 1.0f - spectralDistance (onset.melChange.data() + first, learnedFrame.melChange.data() + first, last - first);
}

// Multiplies the onset's spectrum by the pad's conjugated one and transforms back, which yields
// their circular correlation; the index of its maximum is the lag. The product is written into the
// pad's frame, so the pad's padLock must be held, and matchOnset must have sized crossEngine and
// correlation first.
BeatCorrelator::Correlation BeatCorrelator::crossCorrelate (const AnalysisFrame& onset, int index) noexcept
{
    Correlation result;
    auto* pad = getPad (index);

    if (pad == nullptr)
        return result;

    auto& padFrame = pad->learnedFrame;
    const size_t length = padFrame.crossSource.size();

    // Bins the onset lacks count as zero, so the whole product is rewritten and no value of an
    // earlier onset remains.
    for (size_t i = 0; i < length && i < padFrame.crossProduct.size(); ++i)
        padFrame.crossProduct[i] = (i < onset.crossSource.size() ? onset.crossSource[i] : AnalysisFrame::Complex {})
                                   * padFrame.crossSourceConj[i];

    const auto size = (size_t) crossEngine.getFFTSize();

    // A pad frame of another size than the onset's waits for its rebuild.
    if (padFrame.crossProduct.size() < size || correlation.size() < size)
        return result;

    crossEngine.inverseTransform (correlation.data(), padFrame.crossProduct.data());

    const auto best = std::max_element (correlation.begin(), correlation.begin() + (std::ptrdiff_t) size);
    result.lag = (float) std::distance (correlation.begin(), best);

    // The normalisers are filled by no statistics routine; an undefined peak reads as 0.
    const double normaliser = std::sqrt ((double) padFrame.timeStats.referenceLevel * onset.timeStats.referenceLevel);
    result.peak = normaliser > 0.0 ? (float) (*best / normaliser * 100.0) : 0.0f;
    return result;
}

//==============================================================================
void BeatCorrelator::matchOnset (const AnalysisFrame& frame)
{
    const juce::ScopedLock engines (engineLock);

    if (engine.getFFTSize() != frame.getSize())
        engine.setFFTSize (frame.getSize());

    if (crossEngine.getFFTSize() != (int) frame.crossSource.size())
        crossEngine.setFFTSize ((int) frame.crossSource.size());

    // Only grows; crossCorrelate searches just the first getFFTSize() values, so a longer tail
    // left from a larger size does no harm.
    if (correlation.size() < (size_t) crossEngine.getFFTSize())
        correlation.resize ((size_t) crossEngine.getFFTSize());

    // Turns scan range fractions into band numbers in the loop below. Pad 0 stands for all pads,
    // and its size is copied out so that its lock is released before the loop locks each pad in
    // turn.
    float melLength = 0.0f;

    if (auto* firstPad = getPad (0))
    {
        const juce::ScopedLock sl (firstPad->padLock);
        melLength = (float) firstPad->learnedFrame.getMelBins();
    }

    auto& onset = currentOnset.learnedFrame;

    if (onset.getSize() != frame.getSize())
        onset.resize (frame.getSize(), frame.getMelBins());

    onset.copyFrom (frame);

    bool anySounding = false;
    bool inRange = false;

    for (int i = 0; i < numPads; ++i)
    {
        auto* pad = getPad (i);

        if (pad == nullptr || ! pad->enabled.load() || ! pad->learned.load())
            continue;

        // A pad that still sounds is not triggered again, and it also keeps this onset from being
        // auto-assigned after the loop.
        if (pad->sounding.load())
        {
            anySounding = true;
            continue;
        }

        // Both thresholds must be reached before scoring. An onset that fails here is not counted
        // as an attempt, so quiet material cannot get a pad unlearned.
        if (pad->magnitudeThreshold.load() > onset.melChangeStats.positiveLevelDb
            || pad->varianceThreshold.load() > onset.melStats.flatnessDb)
            continue;

        const juce::ScopedLock sl (pad->padLock);

        if (pad->scanRangeUsed[0] != pad->scan_lo.load() || pad->scanRangeUsed[1] != pad->scan_hi.load())
            rebuildPadFeatures (*pad);

        if (workFrame.getSize() != onset.getSize())
            workFrame.resize (onset.getSize(), AnalysisFrame::defaultMelBins);

        // A fresh copy for each pad, because the taper changes the row in place and each pad has
        // its own range.
        workFrame.copyFrom (onset);
        applyScanWindow (workFrame.melChange, pad->scan_lo, pad->scan_hi);
        cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
        FrameEngine::computeCepstrum (workFrame, cepstrumEngine, workFrame.mel, 0);
        FrameEngine::computeCepstrum (workFrame, cepstrumEngine, workFrame.melChange, 1);

        const auto& padRow = pad->windowedFrame.cepstrum[0];
        const auto& onsetRow = workFrame.cepstrum[0];
        const float bandScore = scanRangeSimilarity (onset, i);
        const float shapeScore = 1.0f - spectralDistance (onsetRow.coefficients.data(), padRow.coefficients.data(), signatureCompareCount);
        const float signatureScore = signatureSimilarity (onsetRow.signature, padRow.signature);

        // autoAssignOnset weighs this count against the hits to find pads that never match.
        ++pad->learnedFrame.attempts;

        // The onset position is a fraction of the grid: 0.5 falls on step 128, and 1.0 gives 256,
        // which wraps to 0.
        const int step = wrapStep ((int) (numSteps * onset.onset_pos));
        StepHit hit = pad->steps.get (step);

        // A hit needs the mean of the three scores above the sensitivity. At 0.6 the sum must pass
        // 1.8, so shape 0.7, signature 0.5 and band 0.65, in all 1.85, are a hit.
        if (shapeScore + signatureScore + bandScore > 3.0f * pad->matchSensitivity.load())
        {
            const auto c = crossCorrelate (onset, i);
            hit.peak = c.peak;
            hit.lag = c.lag;
            hit.hitMark = true;

            pad->sounding = true;
            pad->newHit = true;
            // Restarted with each hit, so the peak that updatePadLevel gathers belongs to this hit
            // alone.
            pad->level = 0.0f;
            pad->peakLevel = 0.0f;

            ++pad->learnedFrame.hits;
            ++hit.hitCount;

            const float centroid = onset.melChangeStats.powerCentroid;

            // A hit whose centroid lies outside the pad's range still records the hit but leaves
            // the onset open to auto-assignment.
            if (centroid >= (float) (int) (pad->scan_lo.load() * melLength)
                && centroid <= (float) (int) (pad->scan_hi.load() * melLength))
                inRange = true;

            // The signature counts twice here, unlike in the hit test: the scores of that example
            // give (1.0 + 0.7 + 0.65) / 4 = 0.59.
            hit.score = (2.0f * signatureScore + shapeScore + bandScore) / 4.0f;
            // A running mean that needs no stored history: an average of 0.8 after one hit and a
            // new score of 0.6 give (0.8 x 1 + 0.6) / 2 = 0.7. hitCount is already raised, so it
            // is at least 1.
            hit.averageScore = (hit.averageScore * (float) (hit.hitCount - 1) + hit.score) / (float) hit.hitCount;

            // A pad taught from a silent change row has no level to compare with.
            const float taughtNorm = pad->learnedFrame.melChangeStats.norm;
            const float onsetNorm = onset.melChangeStats.norm;
            // An onset with three quarters of the taught norm plays at 0.75; a louder one than
            // taught stops at 1.
            hit.gain = taughtNorm > 0.0f ? juce::jlimit (0.0f, 1.0f, onsetNorm / taughtNorm)
                                         : (onsetNorm > 0.0f ? 1.0f : 0.0f);
        }

        pad->steps.set (step, hit);
    }

    // Decided after the loop, once every pad has had its say and no padLock is held.
    if (! anySounding && ! inRange)
        autoAssignOnset (onset);
}

void BeatCorrelator::autoAssignOnset (const AnalysisFrame& onset)
{
    // matchOnset already holds this lock on its way here; the critical section is re-entrant, so
    // direct callers are covered too.
    const juce::ScopedLock engines (engineLock);

    bool someEnabledUntaught = false;

    for (int i = 0; i < numPads; ++i)
        if (auto* pad = getPad (i); pad != nullptr && pad->enabled.load() && ! pad->learned.load())
            someEnabledUntaught = true;

    // Without an enabled untaught pad nothing below runs, neither the unlearning nor the
    // relabelling.
    if (! someEnabledUntaught)
        return;

    const float n = (float) onset.melChange.size();

    if (n <= 0.0f)
        return;

    // Centroid and spread are in bands; dividing by the row length makes them comparable with the
    // scan range fractions.
    const float centroid = onset.melChangeStats.powerCentroid / n;
    const float spread = onset.melChangeStats.powerSpread / n;

    for (int i = 0; i < numPads; ++i)
    {
        auto* pad = getPad (i);

        if (pad == nullptr || pad->learned.load())
            continue;

        const float lo = pad->scan_lo, hi = pad->scan_hi;
        bool target = false;

        if (centroid >= lo && centroid <= hi)
        {
            // The pad closes in on what it learns: centroid 32 and spread 8 of 128 bands ask for
            // 0.1875 to 0.3125. This comes before the rebuild below, which tapers to the new
            // range.
            pad->setScanRange (centroid - spread, centroid + spread);
            target = true;
        }
        else
        {
            // Second chance for an onset whose centroid lies elsewhere but whose strongest band
            // falls in the range; the scan range then stays as it is.
            const float peakBand = onset.melChangeStats.maximumIndex / n;

            if (peakBand >= lo && peakBand <= hi && onset.melChangeStats.maximum > 1.0f)
            {
                const juce::ScopedLock sl (pad->padLock);
                const float oldCentre = pad->learnedFrame.melChangeStats.powerCentroid / n;
                const float oldHalfWidth = pad->learnedFrame.melChangeStats.powerSpread / n / 2.0f;
                // Unlearning leaves the old frame in the pad, so the peak must lie outside that
                // frame's band, or the pad would take up similar material again. An old centroid
                // of 40 and spread of 16 in 128 bands block 0.25 to 0.375; a peak at band 60,
                // 0.469, passes.
                target = peakBand < oldCentre - oldHalfWidth || peakBand > oldCentre + oldHalfWidth;
            }
        }

        if (target)
        {
            const juce::ScopedLock sl (pad->padLock);
            copyIntoLearnedFrame (*pad, onset);
            rebuildPadFeatures (*pad);
            pad->learned = true;
            // One onset teaches at most one pad.
            break;
        }
    }

    for (int i = numPads; --i >= 0;)
    {
        if (auto* pad = getPad (i))
        {
            const juce::ScopedLock sl (pad->padLock);

            // The 21st scored onset without a hit frees the pad. As this follows the assignment
            // above, the pad can be taught from the next onset on, and its attempts start again
            // from 0.
            if (pad->learnedFrame.attempts > attemptsBeforeUnlearning && pad->learnedFrame.hits == 0)
            {
                pad->learned = false;
                pad->learnedFrame.attempts = 0;
            }
        }
    }

    for (int i = numPads; --i >= 0;)
    {
        if (auto* pad = getPad (i))
        {
            // The evenly split starting ranges have centres 0.083, 0.25, 0.417, 0.583, 0.75 and
            // 0.917, so they read LO, LO, MID, MID, HI, HI.
            const float centre = (pad->scan_lo.load() + pad->scan_hi.load()) / 2.0f;
            pad->setLabel (centre <= 0.33f ? "LO" : (centre <= 0.66f ? "MID" : "HI"));
        }
    }
}

//==============================================================================
juce::Array<int> BeatCorrelator::getPadsHitAt (double position) const
{
    juce::Array<int> hitPads;
    // Truncated to the step that contains the position: 0.3 x 256 = 76.8 is step 76.
    const int step = (int) (position * numSteps);

    for (int i = 0; i < numPads; ++i)
        if (auto* pad = getPad (i); pad != nullptr && pad->getStep (step).hitMark)
            hitPads.add (i);

    return hitPads;
}

void BeatCorrelator::setOnsetFlag (int step, bool flag)
{
    const int target = wrapStep (step);
    const int from = onsetFlagPosition.load();
    const bool carried = onsetFlags[(size_t) from].load();

    // From 254 to 1 this fills steps 254, 255 and 0; the target itself keeps its hit marks.
    // Calling again with the current step skips the loop and only replaces the flag, while a step
    // back by one walks almost the whole ring.
    for (int s = from; s != target; s = wrapStep (s + 1))
    {
        onsetFlags[(size_t) s] = carried;

        for (int i = 0; i < numPads; ++i)
        {
            if (auto* pad = getPad (i))
            {
                const juce::ScopedLock sl (pad->padLock);
                pad->steps[s].hitMark = false;
            }
        }
    }

    onsetFlags[(size_t) target] = flag;
    // Stored last, so a reader of the position finds the flags up to it already written.
    onsetFlagPosition = target;
}

bool BeatCorrelator::getOnsetFlag (int step) const noexcept
{
    // Steps outside the grid read as false; they are not wrapped as in setOnsetFlag.
    return juce::isPositiveAndBelow (step, numSteps) && onsetFlags[(size_t) step].load();
}

void BeatCorrelator::updatePadLevel (const AnalysisFrame& frame, int index)
{
    auto* pad = getPad (index);

    if (pad == nullptr)
        return;

    // Copied under the lock so that the sum below runs without it.
    float centre, spread;

    {
        const juce::ScopedLock sl (pad->padLock);
        centre = pad->learnedFrame.melStats.centroid;
        spread = pad->learnedFrame.melStats.spread;
    }

    float sum = 0.0f;

    // Centroid and spread are band numbers: 40 and 2.5 sum bands 37 to 42. Bands beyond either end
    // of the row are skipped.
    for (int j = (int) (centre - spread); (float) j <= centre + spread; ++j)
        if (juce::isPositiveAndBelow (j, (int) frame.mel.size()))
            sum += frame.mel[(size_t) j];

    pad->level = sum;

    if (sum > pad->peakLevel.load())
        pad->peakLevel = sum;
}

//==============================================================================
void BeatCorrelator::resizeFrames (int n)
{
    // Keeps matchOnset from using the current onset or a pad frame while it changes size.
    const juce::ScopedLock engines (engineLock);
    currentOnset.learnedFrame.resize (n, AnalysisFrame::defaultMelBins);

    for (int i = 0; i < numPads; ++i)
    {
        if (auto* pad = getPad (i))
        {
            const juce::ScopedLock sl (pad->padLock);
            pad->resizeLearnedFrame (n);
        }
    }
}

void BeatCorrelator::prepare (double sampleRate, int /*blockSize*/)
{
    // 4410 samples at 44.1 kHz, and at least 1 for very low rates. The current onset is not
    // resized here; matchOnset does that when a frame of another size arrives.
    const int tenthOfASecond = juce::jmax (1, (int) (sampleRate / 10.0));
    const juce::ScopedLock engines (engineLock);

    // The work engines only transform frames, so they need no input ring.
    engine.setFFTSize (tenthOfASecond, true);
    cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
    distanceA.assign ((size_t) tenthOfASecond, 0.0f);
    distanceB.assign ((size_t) tenthOfASecond, 0.0f);

    for (int i = 0; i < numPads; ++i)
    {
        if (auto* pad = getPad (i))
        {
            const juce::ScopedLock sl (pad->padLock);
            pad->resizeLearnedFrame (tenthOfASecond);
        }
    }
}

void BeatCorrelator::saveState (juce::ValueTree& tree) const
{
    for (int i = 0; i < numPads; ++i)
    {
        if (auto* pad = getPad (i))
        {
            // An existing child is reused, so saving again into the same tree overwrites the pad's
            // state instead of adding a second one.
            auto child = tree.getOrCreateChildWithName ("FP" + juce::String (i), nullptr);
            pad->saveState (child);
        }
    }
}

void BeatCorrelator::loadState (const juce::ValueTree& tree)
{
    for (int i = 0; i < numPads; ++i)
    {
        const auto child = tree.getChildWithName ("FP" + juce::String (i));

        // A pad without a child in the tree keeps its present state.
        if (auto* pad = getPad (i); pad != nullptr && child.isValid())
            pad->loadState (child);
    }
}
