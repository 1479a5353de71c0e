/*
 * Generates harmonics by bending a block at a higher sample rate. Each channel is stretched into a
 * work buffer, low-passed there, run through the polynomial for the order, and read back into the
 * block by a second pair of interpolators. The order sets both the oversampling factor and the
 * filter design, so setOrder has to come before process. Filter state, interpolators and work
 * buffer carry over between calls, which is why process, prepare, reset and setOrder each hold the
 * same lock throughout.
 */
#include "effects/time/HarmonicGenerator.h"

#include <cmath>

namespace
{
constexpr float harmonicFlushLevel = 1.0e-8f; // filter outputs this small become 0: no denormals
}

HarmonicGenerator::HarmonicGenerator()
{
    resetInterpolators();
}

HarmonicGenerator::~HarmonicGenerator() = default;

double HarmonicGenerator::cutoffForOrder (int newOrder) noexcept
{
    // Order 2 gives a ratio of 0.25 and a cut-off of 0.125; order 5 gives 0.1 and 0.05. The floor
    // of 0.001 keeps the tangent in setOrder away from zero.
    const auto ratio = (float) (1.0 / (2.0 * newOrder));
    const double c = ratio > 1.0f ? 0.5 / ratio : 0.5 * ratio;
    return juce::jmax (0.001, c);
}

void HarmonicGenerator::setOrder (int newOrder)
{
    const juce::ScopedLock sl (lock);
    order = newOrder;

    // For an order of 0 or less these zeros stay in place, and getCoefficients then returns six
    // zeros.
    for (auto* c : { &b0, &b1, &b2, &a0, &a1, &a2 })
        c->exchange (0.0);

    filterState.fill ({});

    if (newOrder <= 0)
        return;

    // Second-order Butterworth low-pass by the bilinear transform.
    const double sqrt2 = juce::MathConstants<double>::sqrt2;
    // For order 2 the cut-off of 0.125 makes k about 2.414 and n about 0.098. The coefficients are
    // already divided by a0, so the gain at DC is 1.
    const double k = 1.0 / std::tan (juce::MathConstants<double>::pi * cutoffForOrder (newOrder));
    const double n = 1.0 / (1.0 + sqrt2 * k + k * k);
    b0.exchange (n);
    b1.exchange (2.0 * n);
    b2.exchange (n);
    a0.exchange (1.0);
    a1.exchange (2.0 * n * (1.0 - k * k));
    a2.exchange (n * (1.0 - sqrt2 * k + k * k));

    filterState.fill ({});
}

int HarmonicGenerator::getOrder() const noexcept
{
    const juce::ScopedLock sl (lock);
    return order;
}

HarmonicGenerator::Coefficients HarmonicGenerator::getCoefficients() const noexcept
{
    // Six separate loads without the lock: the set is consistent only while no setOrder is
    // running.
    return { b0.load(), b1.load(), b2.load(), a0.load(), a1.load(), a2.load() };
}

// Takes no lock itself; reset and process call it with the lock held.
void HarmonicGenerator::resetInterpolators() noexcept
{
    for (auto& i : interpolators)
        i.reset();
}

void HarmonicGenerator::reset() noexcept
{
    const juce::ScopedLock sl (lock);
    resetInterpolators();
    filterState.fill ({});
    work.clear();
}

void HarmonicGenerator::prepare (int maximumBlockSize)
{
    const juce::ScopedLock sl (lock);
    // Sized for the highest order: a maximum block of 512 reserves 2 x 5 x 512 = 5120 samples per
    // channel.
    work.setSize (numChannels, 2 * maxOrder * juce::jmax (1, maximumBlockSize), false, false, true);
    work.clear();
    workLength = -1; // the next block takes its own length within this storage
}

void HarmonicGenerator::process (juce::AudioBuffer<float>& block) noexcept
{
    const juce::ScopedLock sl (lock);

    if (order < minOrder || order > maxOrder)
        return;

    const int n = block.getNumSamples();
    const int m = 2 * order * n;
    const int channels = juce::jmin (numChannels, block.getNumChannels());

    // With order 3, 512 samples become 3072. A new length changes m, and the interpolators'
    // leftover positions belong to the old run, so they start afresh.
    if (workLength != m || work.getNumChannels() < channels)
    {
        // Keeps its storage: nothing is allocated again below the largest block.
        work.setSize (juce::jmax (channels, work.getNumChannels()), m, false, false, true);
        work.clear();
        workLength = m;
        resetInterpolators();
    }

    // Must precede the divisions below, where an empty block would make both n and m zero.
    if (n == 0)
        return;

    // Input samples consumed per output sample: 1 / (2 x order) going up, 2 x order coming down.
    const double up = (double) n / (double) m;

    // The interpolators are told how much input there is, so a rounding of the
    // ratio can never read past the block.
    for (int c = 0; c < channels; ++c)
        interpolators[(size_t) c].process (up, block.getReadPointer (c), work.getWritePointer (c), m, n, 0);

    filterBuffer (channels, m);
    shape (channels, m);

    const double down = (double) m / (double) n;

    // Separate interpolators from the upward pass, because each one remembers the recent input of
    // its own stream.
    for (int c = 0; c < channels; ++c)
        interpolators[(size_t) c + 2].process (down, work.getReadPointer (c), block.getWritePointer (c), n, m, 0);
}

void HarmonicGenerator::filterBuffer (int numChannelsToFilter, int numSamples) noexcept
{
    for (int c = numChannelsToFilter; --c >= 0;)
    {
        const juce::ScopedLock sl (lock);
        auto& s = filterState[(size_t) c];
        auto* data = work.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const double x = data[i];
            // Direct form I: the state is the last two inputs and outputs. a0 is 1 after the
            // design and so is left out.
            double y = b0.load (std::memory_order_relaxed) * x + b1.load (std::memory_order_relaxed) * s.x1
                       + b2.load (std::memory_order_relaxed) * s.x2 - a1.load (std::memory_order_relaxed) * s.y1
                       - a2.load (std::memory_order_relaxed) * s.y2;

            // The zero also goes into the history, so a fading tail ends instead of circulating
            // ever smaller values. A NaN fails both comparisons and stays in the state until reset
            // or setOrder clears it.
            if (y >= -harmonicFlushLevel && y <= harmonicFlushLevel)
                y = 0.0;

            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            data[i] = (float) y;
        }
    }
}

// Without the constant term, the even orders map silence to 0; a full T2 would turn it into -1. An
// input of 0.5 gives 0.5 for orders 2 and 3, -1.5 for order 4 and -2 for order 5.
void HarmonicGenerator::shape (int numChannelsToShape, int numSamples) noexcept
{
    for (int c = 0; c < numChannelsToShape; ++c)
    {
        auto* data = work.getWritePointer (c);

        // Chebyshev T2..T5 without their lowest term, in products rather than
        // power calls: the same polynomial at a fraction of the cost.
        switch (order)
        {
            case 2:
                for (int i = 0; i < numSamples; ++i)
                    data[i] = 2.0f * data[i] * data[i];
                break;
            case 3:
                for (int i = 0; i < numSamples; ++i)
                    data[i] = 4.0f * data[i] * data[i] * data[i];
                break;
            case 4:
                for (int i = 0; i < numSamples; ++i)
                {
                    const float x2 = data[i] * data[i];
                    data[i] = 8.0f * x2 * x2 - 8.0f * x2;
                }
                break;
            case 5:
                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = data[i], x3 = x * x * x;
                    data[i] = 16.0f * x3 * x * x - 20.0f * x3;
                }
                break;
            default:
                break;
        }
    }
}
