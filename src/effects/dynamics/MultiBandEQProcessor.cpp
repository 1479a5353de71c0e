#include "effects/dynamics/MultiBandEQProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "plugin/Defaults.h"

namespace
{
constexpr double rampSeconds = 0.01;     // band gain changes take 10 ms
constexpr float silenceDb = -100.0f;     // at or below this a band is silent
constexpr float lowestBandDb = -80.0f, highestBandDb = 6.0f;
constexpr double firstCurveMel = 31.748415; // 20 Hz
constexpr double curveMelSpan = 3785.165;
constexpr double sqrt2 = juce::MathConstants<double>::sqrt2;

// A frequency control on the mel map; it drives nothing here (the crossovers
// are fixed) but is shown, automated and saved like the others.
MidiParam* addFrequencyParameter (ObjectWithParamArray& list, const juce::String& name, float initialHz)
{
    auto* p = new MidiParam (name, melSpectrumRange);
    list.parameters.add (p);
    p->setUnits ("Hz");
    p->setCurrentRange (20.0f, 20000.0f);
    p->setSkew (0.3);
    p->setPlainValue (initialHz);
    return p;
}

// Adds src to dest with a gain that moves by step per sample from g0 for k
// samples and then holds target; overwrite replaces dest instead.
void addGained (float* dest, const float* src, int n, float g0, float step, int k, float target, bool overwrite) noexcept
{
    k = juce::jmin (k, n);

    for (int i = 0; i < k; ++i)
    {
        const float v = src[i] * (g0 + step * (float) i);
        dest[i] = overwrite ? v : dest[i] + v;
    }

    if (overwrite)
        juce::FloatVectorOperations::copyWithMultiply (dest + k, src + k, target, n - k);
    else
        juce::FloatVectorOperations::addWithMultiply (dest + k, src + k, target, n - k);
}
} // namespace

//==============================================================================
void MultiBandEQProcessor::Section::process (float* data, int n) noexcept
{
    double z1 = s1, z2 = s2;

    for (int i = 0; i < n; ++i)
    {
        const double x = data[i];
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        data[i] = (float) y;
    }

    // A NaN or infinity that reached the state would silence the band for good.
    if (std::isfinite (z1) && std::isfinite (z2))
    {
        s1 = z1;
        s2 = z2;
    }
    else
    {
        clear();
    }
}

std::complex<double> MultiBandEQProcessor::Section::response (double normalisedHz) const noexcept
{
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * normalisedHz); // z^-1
    return (b0 + z * (b1 + z * b2)) / (1.0 + z * (a1 + z * a2));
}

//==============================================================================
MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = eqTypeCode;

    EffectFrame::addPlainProxy (*this, mixParam);

    int band = 0;

    for (const auto* name : { "Low", "Mid", "Mid Hi", "Hi" })
        bandParams[(size_t) band++] = EffectFrame::addOwnParameter (*this, name, EffectFrame::decibelSetup (lowestBandDb, highestBandDb));

    addFrequencyParameter (*this, "Freq Lo", 200.0f);
    addFrequencyParameter (*this, "Freq Hi", 8000.0f);

    // It sits on fixed paths and in other effects: it never loads presets of its own.
    autoLoadDefaultPreset = false;
    registerParameters();

    // Until the first prepare the curve shows the flat sum.
    for (auto& point : responseCurve)
        point.store (1.0f, std::memory_order_relaxed);
}

MultiBandEQProcessor::~MultiBandEQProcessor() = default;

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &analyser });
}

double MultiBandEQProcessor::curvePointHz (int i) noexcept
{
    const double mel = (double) i / numCurvePoints * curveMelSpan + firstCurveMel;
    return 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0);
}

float MultiBandEQProcessor::getResponseAt (int i) const noexcept
{
    return juce::isPositiveAndBelow (i, numCurvePoints) ? responseCurve[(size_t) i].load (std::memory_order_relaxed)
                                                        : 0.0f;
}

//==============================================================================
void MultiBandEQProcessor::designFilters (double sampleRate)
{
    for (auto& channel : crossovers)
    {
        for (size_t x = 0; x < numCrossovers; ++x)
        {
            // Second-order Butterworth sections by the bilinear transform.
            const double t = std::tan (juce::MathConstants<double>::pi * crossoverHz[x] / sampleRate);
            const double c = 1.0 / t;

            Section lp;
            const double nl = 1.0 / (1.0 + sqrt2 * c + c * c);
            lp.b0 = nl;
            lp.b1 = 2.0 * nl;
            lp.b2 = nl;
            lp.a1 = 2.0 * nl * (1.0 - c * c);
            lp.a2 = nl * (1.0 - sqrt2 * c + c * c);

            Section hp;
            const double nh = 1.0 / (1.0 + sqrt2 * t + t * t);
            hp.b0 = nh;
            hp.b1 = -2.0 * nh;
            hp.b2 = nh;
            hp.a1 = 2.0 * nh * (t * t - 1.0);
            hp.a2 = nh * (1.0 - sqrt2 * t + t * t);

            // Low-pass squared plus high-pass squared: the all-pass with the
            // same denominator and the numerator reversed.
            Section ap;
            ap.b0 = lp.a2;
            ap.b1 = lp.a1;
            ap.b2 = 1.0;
            ap.a1 = lp.a1;
            ap.a2 = lp.a2;

            auto& crossover = channel[x];
            crossover.lowPass = { lp, lp };
            crossover.highPass = { hp, hp };

            // Every band below this crossover passes through its all-pass.
            for (size_t below = 0; below < x; ++below)
                channel[below].allPassesAbove[x] = ap;
        }
    }

    // Band b: the high-passes of the crossovers below it, the low-pass of the
    // crossover above it, and the all-passes of the crossovers further up.
    const auto& xo = crossovers[0];

    for (int j = 0; j < numCurvePoints; ++j)
    {
        const double f = curvePointHz (j) / sampleRate;
        std::array<std::complex<double>, numCrossovers> lp, hp, ap;

        for (size_t x = 0; x < numCrossovers; ++x)
        {
            lp[x] = xo[x].lowPass[0].response (f);
            lp[x] *= lp[x];
            hp[x] = xo[x].highPass[0].response (f);
            hp[x] *= hp[x];
            // The lowest band holds the all-pass of every crossover but the first.
            ap[x] = x > 0 ? xo[0].allPassesAbove[x].response (f) : std::complex<double> (1.0);
        }

        auto& bands = bandResponses[(size_t) j];
        bands[0] = std::complex<float> (lp[0] * ap[1] * ap[2]);
        bands[1] = std::complex<float> (hp[0] * lp[1] * ap[2]);
        bands[2] = std::complex<float> (hp[0] * hp[1] * lp[2]);
        bands[3] = std::complex<float> (hp[0] * hp[1] * hp[2]);
    }
}

void MultiBandEQProcessor::updateResponseCurve() noexcept
{
    // The gains the bands settle at, not where their ramps are now.
    std::array<float, numBands> gains;

    for (size_t b = 0; b < numBands; ++b)
        gains[b] = readBandTarget ((int) b);

    for (size_t j = 0; j < numCurvePoints; ++j)
    {
        std::complex<float> sum, unity;

        for (size_t b = 0; b < numBands; ++b)
        {
            sum += bandResponses[j][b] * gains[b];
            unity += bandResponses[j][b];
        }

        // Equal bands: the all-pass's difference from the input is added back.
        sum += (1.0f - unity) * commonTarget (gains);

        responseCurve[j].store (std::abs (sum), std::memory_order_relaxed);
    }
}

float MultiBandEQProcessor::commonTarget (const std::array<float, numBands>& gains) noexcept
{
    for (auto g : gains)
        if (g != gains[0])
            return 0.0f;

    return gains[0];
}

float MultiBandEQProcessor::readBandTarget (int band) const noexcept
{
    auto* p = bandParams[(size_t) band];

    if (p == nullptr || p->getValueObject() == nullptr)
        return 1.0f;

    // Held to the band's range whatever the value object was given: a gain
    // beyond it would drive the output, and the ramps after it, to infinity.
    const float db = juce::jlimit (lowestBandDb, highestBandDb, p->getPlainValue());
    return db > silenceDb ? juce::Decibels::decibelsToGain (db, silenceDb) : 0.0f;
}

//==============================================================================
void MultiBandEQProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    designFilters (sampleRate);

    // The gains keep where they are: only the ramp length follows the rate.
    for (auto& g : bandGains)
        g.reset ((int) std::floor (sampleRate * rampSeconds));

    flatGain.reset ((int) std::floor (sampleRate * rampSeconds));

    updateResponseCurve();

    if (bandBuffer.getNumChannels() != numBands || bandBuffer.getNumSamples() != maximumBlockSize)
        bandBuffer.setSize (numBands, maximumBlockSize);

    if (unitySum.getNumChannels() != 2 || unitySum.getNumSamples() != maximumBlockSize)
        unitySum.setSize (2, maximumBlockSize);

    analyser.prepareToPlay (sampleRate, maximumBlockSize);
}

void MultiBandEQProcessor::splitBands (int channel, const float* input, std::array<float*, numBands> bands, int n) noexcept
{
    if (! juce::isPositiveAndBelow (channel, 2) || n <= 0)
        return;

    auto& xo = crossovers[(size_t) channel];
    float* rest = bands[numBands - 1];

    if (rest != input)
        juce::FloatVectorOperations::copy (rest, input, n);

    for (size_t x = 0; x < numCrossovers; ++x)
    {
        // What is left splits into the band below crossover x and the rest above it.
        float* band = bands[x];
        juce::FloatVectorOperations::copy (band, rest, n);

        for (auto& s : xo[x].lowPass)
            s.process (band, n);

        for (size_t up = x + 1; up < numCrossovers; ++up)
            xo[x].allPassesAbove[up].process (band, n);

        for (auto& s : xo[x].highPass)
            s.process (rest, n);
    }
}

void MultiBandEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Grows only past the largest block so far; shorter blocks reuse the memory.
    if (bandBuffer.getNumSamples() != n)
        bandBuffer.setSize (numBands, n, false, false, true);

    if (unitySum.getNumSamples() != n)
        unitySum.setSize (2, n, false, false, true);

    struct BandRamp
    {
        float start, step, target;
        int length;
    };

    std::array<BandRamp, numBands> ramps;
    std::array<float, numBands> targets;
    bool changed = false;

    for (size_t b = 0; b < numBands; ++b)
    {
        auto& g = bandGains[b];
        const float target = readBandTarget ((int) b);
        targets[b] = target;

        if (target != g.target)
        {
            changed = true;
            g.setTarget (target);
        }

        ramps[b] = { g.current, g.step, g.target, g.samplesLeft };
        g.skip (n);
    }

    if (changed)
        updateResponseCurve();

    // With equal bands the crossovers' all-pass would still shift the phase, and
    // a drum hit's attack would lose its shape: the difference between the input
    // and the bands' sum is added back at the common gain, so equal bands give
    // the input itself. It fades in and out with the band ramps.
    flatGain.setTarget (commonTarget (targets));
    const BandRamp flat { flatGain.current, flatGain.step, flatGain.target, flatGain.samplesLeft };
    const bool addBackResidue = flat.start != 0.0f || flat.target != 0.0f;
    flatGain.skip (n);

    // Equal bands standing still give the input itself at their gain, to the
    // bit: the bands' sum and the residue would leave a rounding that carries
    // the crossovers' history, so the same input would not always come out
    // the same. The bands are still split, which keeps the crossovers current.
    bool steadyAndFlat = flat.target != 0.0f && flat.start == flat.target && flat.length == 0;

    for (const auto& r : ramps)
        steadyAndFlat = steadyAndFlat && r.length == 0;

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        float* out = buffer.getWritePointer (ch);
        float* residue = unitySum.getWritePointer (ch);

        std::array<float*, numBands> bands;

        for (size_t b = 0; b < numBands; ++b)
            bands[b] = bandBuffer.getWritePointer ((int) b);

        // The input, less every band at unity.
        if (addBackResidue)
            juce::FloatVectorOperations::copy (residue, out, n);

        splitBands (ch, out, bands, n);

        if (steadyAndFlat)
        {
            juce::FloatVectorOperations::copyWithMultiply (out, residue, flat.target, n);
            continue;
        }

        for (size_t b = 0; b < numBands; ++b)
        {
            const auto& r = ramps[b];
            addGained (out, bands[b], n, r.start, r.step, r.length, r.target, b == 0);

            if (addBackResidue)
                juce::FloatVectorOperations::subtract (residue, bands[b], n);
        }

        if (addBackResidue)
            addGained (out, residue, n, flat.start, flat.step, flat.length, flat.target, false);
    }

    // Reads the equalised block and leaves it as it is.
    analyser.processBlock (buffer, midi);
}
