#include "effects/dynamics/GraphicEQProcessor.h"

#include "effects/dynamics/EffectFrame.h"

#include <cmath>

namespace
{
constexpr double graphicEQRampSeconds = 0.01; // gain changes take 10 ms
constexpr float graphicEQFirstMel = 31.748415f; // 20 Hz
constexpr float graphicEQMelSpan = 3785.165f;
constexpr float graphicEQMinQ = 0.01f, graphicEQMaxQ = 20.0f;
// Sections never reach the Nyquist frequency, whatever rate a member is run at.
constexpr double graphicEQHighestFraction = 0.49;

// The correction: a section lifts by at most 3 dB, and gives up (the plain
// distances below the largest gain stay) when Newton's steps do not settle.
constexpr int graphicEQMaxNewtonSteps = 16;
constexpr double graphicEQSettledNepers = 1.0e-4; // 0.001 dB
const double graphicEQMaxLogLift = std::log (std::pow (10.0, 3.0 / 20.0));
const double graphicEQMinLogGain = std::log (1.0e-6);
constexpr double graphicEQMaxLogStep = 1.0;

enum GraphicEQSlotState
{
    graphicEQSlotFree,
    graphicEQSlotWriting,
    graphicEQSlotReady,
    graphicEQSlotReading
};

// Factors a (n x n) in place into L U with partial pivoting (rows swapped as
// pivot records); false when a is singular.
template <size_t Columns>
bool graphicEQFactor (std::array<std::array<double, Columns>, Columns>& a, std::array<int, Columns>& pivot, int n) noexcept
{
    for (int col = 0; col < n; ++col)
    {
        int p = col;

        for (int row = col + 1; row < n; ++row)
            if (std::abs (a[(size_t) row][(size_t) col]) > std::abs (a[(size_t) p][(size_t) col]))
                p = row;

        if (! (std::abs (a[(size_t) p][(size_t) col]) > 1.0e-12))
            return false;

        pivot[(size_t) col] = p;

        if (p != col)
            std::swap (a[(size_t) p], a[(size_t) col]);

        const double inv = 1.0 / a[(size_t) col][(size_t) col];

        for (int row = col + 1; row < n; ++row)
        {
            const double f = a[(size_t) row][(size_t) col] * inv;
            a[(size_t) row][(size_t) col] = f;

            if (f != 0.0)
                for (int k = col + 1; k < n; ++k)
                    a[(size_t) row][(size_t) k] -= f * a[(size_t) col][(size_t) k];
        }
    }

    return true;
}

// Solves with a factored matrix; b becomes x.
template <size_t Columns>
void graphicEQSolveFactored (const std::array<std::array<double, Columns>, Columns>& lu, const std::array<int, Columns>& pivot,
                             std::array<double, Columns>& b, int n) noexcept
{
    for (int row = 0; row < n; ++row)
    {
        std::swap (b[(size_t) row], b[(size_t) pivot[(size_t) row]]);
        double s = b[(size_t) row];

        for (int k = 0; k < row; ++k)
            s -= lu[(size_t) row][(size_t) k] * b[(size_t) k];

        b[(size_t) row] = s;
    }

    for (int row = n - 1; row >= 0; --row)
    {
        double s = b[(size_t) row];

        for (int k = row + 1; k < n; ++k)
            s -= lu[(size_t) row][(size_t) k] * b[(size_t) k];

        b[(size_t) row] = s / lu[(size_t) row][(size_t) row];
    }
}

struct GraphicEQRampSpan
{
    float start, step, target, end;
    int length;
};

GraphicEQRampSpan graphicEQAdvance (LinearRamp& ramp, int n) noexcept
{
    GraphicEQRampSpan s { ramp.current, ramp.step, ramp.target, 0.0f, juce::jmin (ramp.samplesLeft, n) };
    ramp.skip (n);
    s.end = ramp.current;
    return s;
}
} // namespace

//==============================================================================
GraphicEQProcessor::GraphicEQProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = graphicEQTypeCode;

    EffectFrame::addPlainProxy (*this, mixParam);

    EffectFrame::ParameterSetup q;
    q.start = 0.1f;
    q.end = 20.0f;
    q.useSkewCentre = true;
    q.skewCentre = 5.0f;
    q.defaultValue = defaultQ;
    q.initialValue = defaultQ;
    qParam = EffectFrame::addOwnParameter (*this, "Q", q);

    for (int k = 0; k < bandCount; ++k)
    {
        const juce::String hz ((int) edgeHz (k));
        auto* p = EffectFrame::addOwnParameter (*this, juce::String (k) + "Band " + hz, EffectFrame::decibelSetup (silenceDb, 20.0f));
        p->setIdentifier ("test" + juce::String (k));
        p->setName ("Freq " + hz);
        bandParams[(size_t) k] = p;
    }

    registerParameters();
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    // No "Q" notice may reach a half-destroyed effect, nor a rebuild run after it.
    if (qParam != nullptr)
        qParam->removeListener (this);

    cancelPendingUpdate();
    clearBands();
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &analyser });
}

MidiParam* GraphicEQProcessor::getBandParameter (int band) const noexcept
{
    return juce::isPositiveAndBelow (band, bandCount) ? bandParams[(size_t) band] : nullptr;
}

float GraphicEQProcessor::edgeHz (int k) noexcept
{
    const float mel = (float) k / (float) bandCount * graphicEQMelSpan + graphicEQFirstMel;
    return 700.0f * (std::pow (10.0f, mel / 2595.0f) - 1.0f);
}

double GraphicEQProcessor::centreHz (int band) noexcept
{
    band = juce::jlimit (1, bandCount - 2, band);
    return std::sqrt ((double) edgeHz (band - 1) * (double) edgeHz (band));
}

//==============================================================================
void GraphicEQProcessor::design (double rate, float q, Design& out) noexcept
{
    out.rate = rate;
    out.q = q;
    const double highest = graphicEQHighestFraction * rate;
    const double pi = juce::MathConstants<double>::pi;

    // Bands 1..29: B = (1 - A) / 2 of a second-order all-pass, the band-pass
    // with a 0 dB peak at the band's centre; at the default "Q" its -3 dB
    // points are the band's edges.
    for (int band = 1; band < bandCount - 1; ++band)
    {
        const double r = (double) edgeHz (band) / (double) edgeHz (band - 1);
        const double bandQ = ((double) q / (double) defaultQ) * std::sqrt (r) / (r - 1.0);
        const double k = std::tan (pi * juce::jmin (centreHz (band), highest) / rate);
        const double norm = 1.0 / (1.0 + k / bandQ + k * k);

        auto& c = out.sections[(size_t) band];
        c.b0 = k / bandQ * norm;
        c.b1 = 0.0;
        c.b2 = -c.b0;
        c.a1 = 2.0 * (k * k - 1.0) * norm;
        c.a2 = (1.0 - k / bandQ + k * k) * norm;
    }

    // The shelves: (1 +- A) / 2 of a first-order all-pass at the outer edges.
    const auto allPassCoefficient = [&] (double hz)
    {
        const double k = std::tan (pi * juce::jmin (hz, highest) / rate);
        return (k - 1.0) / (k + 1.0);
    };

    const double low = allPassCoefficient (edgeHz (0));
    out.sections[0] = { 0.5 * (1.0 + low), 0.5 * (1.0 + low), 0.0, low, 0.0 };

    const double high = allPassCoefficient (edgeHz (bandCount - 2));
    out.sections[(size_t) bandCount - 1] = { 0.5 * (1.0 - high), -0.5 * (1.0 - high), 0.0, high, 0.0 };

    for (int j = 0; j < numCentres; ++j)
    {
        const double w = 2.0 * pi * juce::jmin (centreHz (j + 1), highest) / rate;
        const auto z = std::polar (1.0, -w); // z^-1

        for (size_t k = 0; k < (size_t) bandCount; ++k)
        {
            const auto& c = out.sections[k];
            const auto b = (c.b0 + z * (c.b1 + z * c.b2)) / (1.0 + z * (c.a1 + z * c.a2));
            out.atCentreRe[(size_t) j][k] = b.real();
            out.atCentreIm[(size_t) j][k] = b.imag();
        }
    }
}

float GraphicEQProcessor::readQ() const noexcept
{
    if (qParam == nullptr || qParam->getValueObject() == nullptr)
        return graphicEQMinQ;

    const float q = qParam->getPlainValue();
    return std::isfinite (q) ? juce::jlimit (graphicEQMinQ, graphicEQMaxQ, q) : defaultQ;
}

float GraphicEQProcessor::readBandTarget (int band) const noexcept
{
    auto* p = bandParams[(size_t) band];

    if (p == nullptr || p->getValueObject() == nullptr)
        return 1.0f;

    const float db = p->getPlainValue();
    return db > silenceDb ? juce::Decibels::decibelsToGain (juce::jmin (db, 20.0f), silenceDb) : 0.0f;
}

//==============================================================================
void GraphicEQProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (qParam != nullptr && parameterIndex == qParam->getParameterIndex())
    {
        qChanged.store (true);
        triggerAsyncUpdate();
    }
}

void GraphicEQProcessor::handleAsyncUpdate()
{
    if (qChanged.exchange (false))
        rebuildBands();
}

void GraphicEQProcessor::rebuildBands()
{
    const double rate = designRate.load();

    if (rate <= 0.0)
        return; // the first prepare designs at the "Q" of its time

    int slotState = pendingSlot.load (std::memory_order_acquire);

    for (;;)
    {
        if (slotState == graphicEQSlotReading)
        {
            // The audio thread is copying the last design: try again shortly.
            qChanged.store (true);
            triggerAsyncUpdate();
            return;
        }

        if (pendingSlot.compare_exchange_weak (slotState, graphicEQSlotWriting, std::memory_order_acq_rel))
            break;
    }

    design (rate, readQ(), pending);
    pendingSlot.store (graphicEQSlotReady, std::memory_order_release);
}

bool GraphicEQProcessor::takePendingDesign() noexcept
{
    int expected = graphicEQSlotReady;

    if (! pendingSlot.compare_exchange_strong (expected, graphicEQSlotReading, std::memory_order_acq_rel))
        return false;

    // One made for an earlier rate is dropped: prepare designed its own.
    const bool usable = pending.rate == active.rate;

    if (usable)
        active = pending;

    pendingSlot.store (graphicEQSlotFree, std::memory_order_release);
    return usable;
}

bool GraphicEQProcessor::isRebuildPending() const noexcept
{
    const int slot = pendingSlot.load();
    return qChanged.load() || isUpdatePending() || slot == graphicEQSlotWriting || slot == graphicEQSlotReady;
}

bool GraphicEQProcessor::hasDesignWaiting() const noexcept
{
    return pendingSlot.load() == graphicEQSlotReady;
}

void GraphicEQProcessor::clearBands() noexcept
{
    for (auto& channel : states)
        for (auto& s : channel)
            s = {};

    // Until the next prepare every section passes its input.
    active.sections.fill ({});
}

//==============================================================================
bool GraphicEQProcessor::correctCentres (const std::array<double, bandCount>& nominal,
                                         std::array<double, bandCount>& h) noexcept
{
    // Unknowns: u = ln h of the band-passes whose bands are not silent. A
    // silent band's section is 0 at its centre whatever its neighbours do.
    std::array<double, numCentres> u {}, residual {}, rhs {};
    std::array<bool, numCentres> free {}, solving {};
    std::array<double, bandCount> gains = h;

    for (size_t j = 0; j < (size_t) numCentres; ++j)
    {
        const double n = nominal[j + 1];
        free[j] = n > 0.0;

        if (free[j])
        {
            const double start = std::log (n) + (previousSettled ? previousLogGains[j] : 0.0);
            u[j] = juce::jlimit (graphicEQMinLogGain, graphicEQMaxLogLift, std::isfinite (start) ? start : std::log (n));
        }
    }

    std::array<double, bandCount> lift {}; // h - 1

    bool settled = false;
    double previousWorst = 0.0;

    for (int step = 0; step <= graphicEQMaxNewtonSteps; ++step)
    {
        for (size_t j = 0; j < (size_t) numCentres; ++j)
            gains[j + 1] = free[j] ? std::exp (u[j]) : 0.0;

        for (size_t k = 0; k < (size_t) bandCount; ++k)
            lift[k] = gains[k] - 1.0;

        // The level at each centre, against its band's distance below the largest.
        for (size_t j = 0; j < (size_t) numCentres; ++j)
        {
            if (! free[j])
                continue;

            const auto& re = active.atCentreRe[j];
            const auto& im = active.atCentreIm[j];
            double product = 1.0;

            for (size_t k = 0; k < (size_t) bandCount; ++k)
            {
                const double x = 1.0 + lift[k] * re[k], y = lift[k] * im[k];
                product *= x * x + y * y;
            }

            if (! (product > 0.0) || ! std::isfinite (product))
                return false;

            residual[j] = 0.5 * std::log (product) - std::log (nominal[j + 1]);
        }

        // A section held at its largest lift that still wants more, or at its
        // smallest gain that still wants less, stays there.
        int count = 0;
        double worst = 0.0;

        for (size_t j = 0; j < (size_t) numCentres; ++j)
        {
            solving[j] = free[j]
                         && ! (u[j] >= graphicEQMaxLogLift && residual[j] < 0.0)
                         && ! (u[j] <= graphicEQMinLogGain && residual[j] > 0.0);

            if (solving[j])
                worst = std::max (worst, std::abs (residual[j]));

            if (solving[j])
                rhs[(size_t) count++] = -residual[j];
        }

        if (worst < graphicEQSettledNepers)
        {
            settled = true;
            break;
        }

        if (step == graphicEQMaxNewtonSteps)
            break;

        // The Jacobian changes little between steps and blocks: its factors
        // are kept until the set of sections changes or a step gains too little.
        if (! factorsValid || solving != factorSet || (step > 0 && worst > 0.25 * previousWorst))
        {
            int row = 0;

            for (size_t j = 0; j < (size_t) numCentres; ++j)
            {
                if (! solving[j])
                    continue;

                int col = 0;

                for (size_t k = 0; k < (size_t) numCentres; ++k)
                {
                    if (! solving[k])
                        continue;

                    // d ln|1 + (h - 1) B| / d ln h = h Re (B conj (H)) / |H|^2
                    const double br = active.atCentreRe[j][k + 1], bi = active.atCentreIm[j][k + 1];
                    const double hr = 1.0 + lift[k + 1] * br, hi = lift[k + 1] * bi;
                    const double mag2 = hr * hr + hi * hi;
                    factors[(size_t) row][(size_t) col++] = mag2 > 0.0 ? gains[k + 1] * (br * hr + bi * hi) / mag2 : 0.0;
                }

                ++row;
            }

            factorSet = solving;
            factorsValid = graphicEQFactor (factors, factorPivots, count);

            if (! factorsValid)
                break;
        }

        graphicEQSolveFactored (factors, factorPivots, rhs, count);

        double largest = 0.0;

        for (int i = 0; i < count; ++i)
            largest = std::max (largest, std::abs (rhs[(size_t) i]));

        if (! std::isfinite (largest))
        {
            factorsValid = false;
            break;
        }

        const double scale = largest > graphicEQMaxLogStep ? graphicEQMaxLogStep / largest : 1.0;

        for (size_t j = 0, i = 0; j < (size_t) numCentres; ++j)
            if (solving[j])
                u[j] = juce::jlimit (graphicEQMinLogGain, graphicEQMaxLogLift, u[j] + scale * rhs[i++]);

        previousWorst = worst;
    }

    if (! settled)
    {
        previousSettled = false;
        return false;
    }

    for (size_t j = 0; j < (size_t) numCentres; ++j)
    {
        h[j + 1] = gains[j + 1];
        // Kept as the correction over the plain gain: the next start.
        previousLogGains[j] = free[j] ? u[j] - std::log (nominal[j + 1]) : 0.0;
    }

    previousSettled = true;
    return true;
}

void GraphicEQProcessor::solveSectionGains (const std::array<float, bandCount>& targets, float& master,
                                            std::array<float, bandCount>& multipliers) noexcept
{
    const float largest = *std::max_element (targets.begin(), targets.end());
    const bool allEqual = std::all_of (targets.begin(), targets.end(), [&] (float g) { return g == targets[0]; });

    master = largest;
    multipliers.fill (0.0f);

    // Silence, or equal bands: the whole-block gain alone, no section runs.
    if (largest <= 0.0f || allEqual)
        return;

    std::array<double, bandCount> nominal, h;

    for (size_t k = 0; k < (size_t) bandCount; ++k)
        nominal[k] = (double) targets[k] / (double) largest;

    h = nominal;

    // The shelves' gains hold at 0 Hz and at the Nyquist frequency as they are;
    // where the correction does not settle the plain distances stay.
    if (! correctCentres (nominal, h))
        h = nominal;

    for (size_t k = 0; k < (size_t) bandCount; ++k)
        multipliers[k] = (float) (h[k] - 1.0);
}

//==============================================================================
void GraphicEQProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    designRate.store (sampleRate);
    design (sampleRate, readQ(), active);

    for (auto& channel : states)
        for (auto& s : channel)
            s = {};

    // The gains keep where they are (after construction the whole-block gain
    // is 0, so the first blocks fade in); only the ramp length follows the rate.
    const int rampLength = (int) std::floor (sampleRate * graphicEQRampSeconds);
    masterGain.reset (rampLength);

    for (auto& r : sectionRamps)
        r.reset (rampLength);

    designChanged = true;
    analyser.prepareToPlay (sampleRate, maximumBlockSize);
}

void GraphicEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    if (takePendingDesign())
        designChanged = true;

    // Behind the value: a write that told no listener, or the message loop
    // has not run yet. Renders must not depend on when it does.
    if (const float q = readQ(); q != active.q && active.rate > 0.0)
    {
        design (active.rate, q, active);
        designChanged = true;
    }

    std::array<float, bandCount> targets;

    for (int k = 0; k < bandCount; ++k)
        targets[(size_t) k] = readBandTarget (k);

    if (designChanged || ! targetsKnown || targets != lastTargets)
    {
        if (designChanged)
            factorsValid = false;

        float master = 0.0f;
        std::array<float, bandCount> multipliers;
        solveSectionGains (targets, master, multipliers);
        masterGain.setTarget (master);

        for (size_t k = 0; k < (size_t) bandCount; ++k)
        {
            auto& r = sectionRamps[k];

            if (targetsKnown)
            {
                r.setTarget (multipliers[k]);
            }
            else
            {
                // The sections start where they belong; the whole-block gain fades in.
                r.current = r.target = multipliers[k];
                r.samplesLeft = 0;
            }
        }

        lastTargets = targets;
        targetsKnown = true;
        designChanged = false;
    }

    std::array<GraphicEQRampSpan, bandCount> spans;

    for (size_t k = 0; k < (size_t) bandCount; ++k)
        spans[k] = graphicEQAdvance (sectionRamps[k], n);

    const auto master = graphicEQAdvance (masterGain, n);
    const int channels = juce::jmin (2, buffer.getNumChannels());

    // Keeps a section's state unless a NaN or infinity reached it, which would
    // silence the band for good.
    const auto keep = [] (SectionState& s, double z1, double z2)
    {
        if (std::isfinite (z1) && std::isfinite (z2))
            s = { z1, z2 };
        else
            s = {};
    };

    for (size_t k = 0; k < (size_t) bandCount && channels > 0; ++k)
    {
        const auto& m = spans[k];

        // A section at h = 1 for the whole block is skipped; its state waits.
        if (m.start == 0.0f && m.end == 0.0f)
            continue;

        const auto& c = active.sections[k];
        const auto ramped = [&m] (int i) { return m.start + m.step * (float) i; };
        const auto held = [&m] (int) { return m.target; };

        if (channels == 2)
        {
            // Both channels in one pass: two independent recursions keep the
            // processor busy while each waits for its previous sample.
            float* left = buffer.getWritePointer (0);
            float* right = buffer.getWritePointer (1);
            auto& sl = states[0][k];
            auto& sr = states[1][k];
            double l1 = sl.z1, l2 = sl.z2, r1 = sr.z1, r2 = sr.z2;

            const auto run = [&] (int from, int to, auto multiplierAt)
            {
                for (int i = from; i < to; ++i)
                {
                    const double xl = left[i], xr = right[i];
                    const double bl = c.b0 * xl + l1, br = c.b0 * xr + r1;
                    l1 = c.b1 * xl - c.a1 * bl + l2;
                    r1 = c.b1 * xr - c.a1 * br + r2;
                    l2 = c.b2 * xl - c.a2 * bl;
                    r2 = c.b2 * xr - c.a2 * br;
                    const double g = multiplierAt (i);
                    left[i] = (float) (xl + g * bl);
                    right[i] = (float) (xr + g * br);
                }
            };

            run (0, m.length, ramped);
            run (m.length, n, held);
            keep (sl, l1, l2);
            keep (sr, r1, r2);
        }
        else
        {
            float* data = buffer.getWritePointer (0);
            auto& s = states[0][k];
            double z1 = s.z1, z2 = s.z2;

            const auto run = [&] (int from, int to, auto multiplierAt)
            {
                for (int i = from; i < to; ++i)
                {
                    const double x = data[i];
                    const double band = c.b0 * x + z1;
                    z1 = c.b1 * x - c.a1 * band + z2;
                    z2 = c.b2 * x - c.a2 * band;
                    data[i] = (float) (x + (double) multiplierAt (i) * band);
                }
            };

            run (0, m.length, ramped);
            run (m.length, n, held);
            keep (s, z1, z2);
        }
    }

    if (master.start != 1.0f || master.end != 1.0f)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            float* data = buffer.getWritePointer (ch);

            for (int i = 0; i < master.length; ++i)
                data[i] *= master.start + master.step * (float) i;

            juce::FloatVectorOperations::multiply (data + master.length, master.target, n - master.length);
        }
    }

    // Reads the equalised block and leaves it as it is.
    analyser.processBlock (buffer, midi);
}
