/*
 * Smooths steps and corners in a signal by adding a tabulated residual after each one, which fades
 * out over the following samples. The two residual tables are built once and shared by all
 * correctors; each corrector keeps its own locked list of events. An event's position is its
 * distance to the block's first sample, negative while it lies ahead: at -10 the correction starts
 * at sample 10. For events whose height is unknown, measureEvents reads the jump from the raw
 * block, so it has to run before correctBlock, which replaces the remembered last value and slope
 * and then adds the residuals.
 */
#include "effects/modulation/BlepCorrector.h"

#include "plugin/Globals.h"

#include <cmath>
#include <complex>
#include <mutex>

namespace
{
constexpr int N = BlepCorrector::tableSize;

// Direct N-point transform. The angle index is reduced modulo N, so one table
// of N twiddle factors serves every product at full precision.
std::vector<std::complex<double>> transform (const std::vector<std::complex<double>>& in, bool inverse)
{
    // The cost grows with the square of the size, which is why the tables are built only once. The
    // index product k * i is an int, so the size must stay at or below 46341. For size 8, k = 3
    // and i = 5 give 15, which reads twiddle 7.
    const auto size = (int) in.size();
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<std::complex<double>> twiddles ((size_t) size);

    for (int t = 0; t < size; ++t)
        twiddles[(size_t) t] = std::polar (1.0, sign * juce::MathConstants<double>::twoPi * t / size);

    std::vector<std::complex<double>> out ((size_t) size);

    for (int k = 0; k < size; ++k)
    {
        std::complex<double> sum;

        for (int i = 0; i < size; ++i)
            sum += in[(size_t) i] * twiddles[(size_t) ((k * i) % size)];

        out[(size_t) k] = inverse ? sum / (double) size : sum;
    }

    return out;
}

// Linear read between two entries; the last entry reads as itself.
inline float tableAt (const float* table, float x) noexcept
{
    // Needs 0 <= x < N, which applyEvents checks before each read. At x = 3.25 the result is entry
    // 3 plus a quarter of the way to entry 4.
    const int i = (int) x;
    const float a = table[i];
    const float b = i + 1 < N ? table[i + 1] : a;
    return a + (b - a) * (x - (float) i);
}
} // namespace

BlepCorrector::BlepCorrector()
{
    buildBlepTables();
    events.reserve ((size_t) eventCapacity);
}

// Turns a windowed sinc into a minimum-phase impulse, sums it once for the step and twice for the
// ramp, and stores how far each lies from its ideal shape. Minimum phase puts the energy at the
// front, so a correction can begin at the event without needing earlier samples.
void BlepCorrector::computeBlepTables (std::vector<float>& step, std::vector<float>& ramp)
{
    constexpr double pi = juce::MathConstants<double>::pi;
    const auto zc = (double) zeroCrossings;

    // Windowed sinc over nine of its ten zero crossings on each side. Built in
    // double precision: single-precision noise would swamp the stop band, whose
    // logarithm the cepstrum takes.
    std::vector<std::complex<double>> s ((size_t) N);

    for (int i = 0; i < N; ++i)
    {
        const double x = -0.9 * zc + 1.8 * zc * (double) i / (double) (N - 1);
        // The centre would be 0 / 0; the limit there is 1.
        const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double w = 0.42 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (N - 1))
                         + 0.08 * std::cos (4.0 * pi * (double) i / (double) (N - 1));
        s[(size_t) i] = sinc * w;
    }

    // Real cepstrum; a vanishing bin is floored so its logarithm stays finite.
    auto spectrum = transform (s, false);

    for (auto& bin : spectrum)
        bin = std::log (std::max (std::abs (bin), 1.0e-30));

    auto cepstrum = transform (spectrum, true);

    // Fold the cepstrum to make the impulse minimum-phase.
    std::vector<std::complex<double>> folded ((size_t) N);
    // The cepstrum of a magnitude spectrum is even, so doubling the first half and leaving the
    // second at zero keeps the magnitude and adds the matching phase. For N = 8, entries 1 to 3
    // are doubled, 0 and 4 are kept, and 5 to 7 stay zero.
    folded[0] = cepstrum[0].real();

    for (int i = 1; i < N / 2; ++i)
        folded[(size_t) i] = 2.0 * cepstrum[(size_t) i].real();

    if (N % 2 == 0)
        folded[(size_t) (N / 2)] = cepstrum[(size_t) (N / 2)].real();

    auto bins = transform (folded, false);

    // Complex exponential: the real part goes back from log magnitude to magnitude, the imaginary
    // part becomes the phase.
    for (auto& bin : bins)
        bin = std::exp (bin.real()) * std::complex<double> (std::cos (bin.imag()), std::sin (bin.imag()));

    const auto impulse = transform (bins, true);

    step.assign ((size_t) N, 0.0f);
    ramp.assign ((size_t) N, 0.0f);
    float stepSum = 0.0f, rampSum = 0.0f;

    // An impulse of 0.2, 0.5, 0.3 gives the step 0.2, 0.7, 1.0 and the ramp 0.2, 0.9, 1.9.
    for (int j = 0; j < N; ++j)
    {
        stepSum += (float) impulse[(size_t) j].real();
        step[(size_t) j] = stepSum;
        rampSum += stepSum;
        ramp[(size_t) j] = rampSum;
    }

    // Both factors must be taken before the loop below, which overwrites the tables they come
    // from. Dividing by the last step entry makes the residual end at zero, so a finished event
    // leaves no offset behind. The step 0.2, 0.7, 1.0 becomes 0.8, 0.3, 0.
    const double stepNorm = 1.0 / (double) step[(size_t) (N - 1)];
    const float rampMax = *std::max_element (ramp.begin(), ramp.end());
    const double rampNorm = 1.0 / (double) rampMax;

    for (int k = 0; k < N; ++k)
    {
        // Residuals: what the band-limited shapes differ from the ideal ones.
        step[(size_t) k] = 1.0f - (float) ((double) step[(size_t) k] * stepNorm);
        ramp[(size_t) k] = (float) ((double) ramp[(size_t) k] * rampNorm) - (float) k / (float) (N - 1);
    }
}

void BlepCorrector::buildBlepTables()
{
    static std::once_flag once;

    // Constructors running at the same time on other threads wait here until the tables are
    // complete.
    std::call_once (once, []
                    {
                        if (! blepStepTable.isEmpty())
                            return;

                        std::vector<float> step, ramp;
                        computeBlepTables (step, ramp);

                        blepStepTable.ensureStorageAllocated (N);
                        blepRampTable.ensureStorageAllocated (N);

                        for (int i = 0; i < N; ++i)
                        {
                            blepStepTable.add (step[(size_t) i]);
                            blepRampTable.add (ramp[(size_t) i]);
                        }
                    });
}

void BlepCorrector::setBandwidth (float newBandwidth) noexcept
{
    // The lower limit keeps the table step above zero; at zero an event would never reach the end
    // of its table and never leave the list.
    bandwidth.store (juce::jlimit (0.001f, 1.0f, newBandwidth), std::memory_order_relaxed);
}

// The caller holds the lock. Dropping an event at capacity keeps the list within the storage
// reserved by the constructor, so push_back does not allocate.
void BlepCorrector::appendLocked (const BlepEvent& event) noexcept
{
    if (events.size() >= (size_t) eventCapacity)
        events.erase (events.begin()); // the oldest has done most of its work

    events.push_back (event);
}

void BlepCorrector::addEvent (BlepEvent event) noexcept
{
    // Replaces whatever scale the caller set. The step keeps this rate for its whole life, while
    // applyEvents reads the ramp at the current bandwidth.
    event.scale = getBandwidth() * oversampling;
    const juce::ScopedLock sl (lock);
    appendLocked (event);
}

void BlepCorrector::clearEvents() noexcept
{
    {
        const juce::ScopedLock sl (lock);
        events.clear();
    }

    lastValue.store (0.0f, std::memory_order_relaxed);
    lastSlope.store (0.0f, std::memory_order_relaxed);
}

void BlepCorrector::removeEvent (int index) noexcept
{
    const juce::ScopedLock sl (lock);

    if (juce::isPositiveAndBelow (index, (int) events.size()))
        events.erase (events.begin() + index);
}

int BlepCorrector::getNumEvents() const noexcept
{
    const juce::ScopedLock sl (lock);
    return (int) events.size();
}

void BlepCorrector::takeEvents (std::vector<BlepEvent>& into)
{
    const juce::ScopedLock sl (lock);
    // Copied rather than swapped, so that this list keeps its reserved storage.
    into.assign (events.begin(), events.end());
    events.clear();
}

void BlepCorrector::appendEvents (std::vector<BlepEvent>& incoming) noexcept
{
    {
        const juce::ScopedLock sl (lock);

        // Unlike addEvent, this leaves each event's scale as it arrives.
        for (const auto& event : incoming)
            appendLocked (event);
    }

    incoming.clear();
}

void BlepCorrector::measureEvents (const float* block, int numSamples, float offset) noexcept
{
    const juce::ScopedLock sl (lock);
    const float measuredScale = getBandwidth() * oversampling;

    for (int e = (int) events.size(); --e >= 0;)
    {
        auto& event = events[(size_t) e];
        const float f = offset - event.position; // distance from the block start

        // Not yet due, or due after this block: applyEvents moves it on, and the
        // next block measures it where it lands.
        if (f < 0.0f || f >= (float) numSamples)
            continue;

        const int k = (int) std::floor (f);
        const float t = f - (float) k;
        const float previous = lastValue.load (std::memory_order_relaxed);

        if (k >= 1)
            lastValue.store (block[k - 1], std::memory_order_relaxed);

        if (k >= 2)
            lastSlope.store (block[k - 1] - block[k - 2], std::memory_order_relaxed);
        else if (k == 1)
            lastSlope.store (block[0] - previous, std::memory_order_relaxed);

        const float next = k + 1 < numSamples ? block[k + 1] - block[k] : 0.0f;
        // Both lines are extended to the event, a fraction t past sample k - 1: the old one
        // forwards, the new one backwards from block[k]. With last value 0.5, slope 0.1, t = 0.25,
        // block[k] = -0.5 and next = 0.1, before is 0.525, after is -0.575 and the jump is 1.1.
        const float before = getLastSlope() * t + getLastValue();
        const float after = block[k] - (1.0f - t) * next;
        const float jump = before - after;

        if (std::abs (jump) < 0.0001f)
            events.erase (events.begin() + e);
        else
            event = { event.position - offset, measuredScale, jump, 0.0f };
    }
}

void BlepCorrector::correctBlock (float* block, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const juce::ScopedLock sl (lock);

    // Samples before the block continue the previous one's last value and slope,
    // so blocks of one or two samples are handled like longer ones.
    const float previousValue = getLastValue();
    const float previousSlope = getLastSlope();
    auto sampleAt = [&] (int index)
    {
        // Index -1 gives the previous value itself, and -2 gives it less one slope.
        return index >= 0 ? block[index] : previousValue + (float) (index + 1) * previousSlope;
    };

    // An event in the last sample makes that sample's slope meaningless: take the one before.
    const bool eventInLastSample = ! events.empty() && (int) events.back().position == 1 - numSamples;
    const int end = eventInLastSample ? numSamples - 1 : numSamples;

    // Stored before applyEvents adds its corrections, so the next block continues from the raw
    // signal.
    lastValue.store (block[numSamples - 1], std::memory_order_relaxed);
    lastSlope.store (sampleAt (end - 1) - sampleAt (end - 2), std::memory_order_relaxed);

    // Takes the lock a second time, which is fine because juce::CriticalSection is re-entrant.
    applyEvents (block, numSamples);
}

void BlepCorrector::applyEvents (float* block, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const juce::ScopedLock sl (lock);
    const float* stepTable = blepStepTable.getRawDataPointer();
    const float* rampTable = blepRampTable.getRawDataPointer();

    if (blepStepTable.size() < N || blepRampTable.size() < N)
        return;

    const float rampScale = getBandwidth() * oversampling;

    // Runs from the back because finished events are erased on the way.
    for (int e = (int) events.size(); --e >= 0;)
    {
        auto& event = events[(size_t) e];
        const bool hasStep = event.stepHeight != 0.0f;
        const bool hasRamp = event.slopeChange != 0.0f;

        for (int j = 0; j < numSamples; ++j)
        {
            const float d = (float) j + event.position;
            const float s = d * event.scale;
            const float r = hasRamp ? d * rampScale : 0.0f;

            // Both shapes run forwards only: once past their tables they are done.
            const bool stepDone = ! hasStep || s >= (float) N;
            const bool rampDone = ! hasRamp || r >= (float) N;

            if (stepDone && rampDone)
                break;

            if (s < 0.0f)
                continue;

            // The step table starts near 1 and falls to 0, so a height of old minus new level
            // first holds the signal near the old level and then lets it settle on the new one.
            if (! stepDone)
                block[j] += tableAt (stepTable, s) * event.stepHeight;

            if (! rampDone)
                block[j] += tableAt (rampTable, r) * event.slopeChange;
        }

        // Rebases the event to the next block: -10 after a block of 64 becomes 54, where its
        // tables are read on without a break.
        event.position += (float) numSamples;

        if (event.position * event.scale > (float) N)
            events.erase (events.begin() + e);
    }
}
