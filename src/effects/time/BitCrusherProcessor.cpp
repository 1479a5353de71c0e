/*
 * Crushes a block to fewer bits and held samples, adds filtered Gaussian noise and scales the
 * stereo width. process works in two-channel scratch buffers and copies the result back at the
 * end. Its order matters: the noise may be multiplied by the already crushed signal, passes the
 * embedded filter alone, and is summed in before the width stage. TransportRun supplies the sample
 * index that keys the noise and tells when the filter must start over. The constructor adds
 * parameters in ParameterIndex order, since process fetches them by index.
 */
#include "effects/time/BitCrusherProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
const juce::Identifier bitCrusherFilterChild ("filter");

bool bitCrusherIsFinite (const juce::AudioBuffer<float>& b, int n) noexcept
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const float* s = b.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
            if (! std::isfinite (s[i]))
                return false;
    }

    return true;
}

// SplitMix64's finaliser: a well-mixed 64-bit value from any counter.
juce::uint64 bitCrusherMix (juce::uint64 z) noexcept
{
    // The addition moves a zero input off zero, which the steps below would return unchanged. Each
    // step is reversible, so distinct inputs give distinct results.
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Gives the full and the current range the same limits; loadExtraState repeats this for the bit
// depth and the rate after a load.
void bitCrusherSetRanges (MidiParam& p, float start, float end)
{
    p.getValueObject()->setRange (start, end);
    p.getValueObject()->setCurrentRange (start, end);
}
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = bitCrusherTypeCode;

    EffectFrame::addPlainProxy (*this, enabledParam);
    EffectFrame::addPlainProxy (*this, mixParam);
    mixParam.setDefaultValue (0.5f, true);

    auto noiseSetup = EffectFrame::decibelSetup (-100.0f, 0.0f);
    noiseSetup.skewCentre = -30.0f;
    noiseSetup.initialValue = -60.0f;
    auto* noise = EffectFrame::addOwnParameter (*this, "Noise", noiseSetup);
    bitCrusherSetRanges (*noise, -100.0f, 0.0f);
    noise->setDefaultValue (0.5f, true);

    EffectFrame::ParameterSetup bitsSetup;
    bitsSetup.start = 2.0f;
    bitsSetup.end = 24.0f;
    bitsSetup.useSkewCentre = true;
    bitsSetup.skewCentre = 8.0f;
    bitsSetup.defaultValue = 8.0f;
    bitsSetup.initialValue = 2.0f;
    auto* bits = EffectFrame::addOwnParameter (*this, "Bits", bitsSetup);
    bits->getValueObject()->setWholeNumbers (true);
    bitCrusherSetRanges (*bits, 2.0f, 24.0f);
    bits->setDefaultValue (0.5f, true);

    EffectFrame::ParameterSetup rateSetup;
    rateSetup.start = 1.0f;
    rateSetup.end = 200.0f;
    rateSetup.useSkewCentre = true;
    rateSetup.skewCentre = 10.0f;
    rateSetup.defaultValue = 1.0f;
    rateSetup.initialValue = 1.0f;
    auto* rate = EffectFrame::addOwnParameter (*this, "Rate Reduction", rateSetup);
    rate->getValueObject()->setWholeNumbers (true);
    bitCrusherSetRanges (*rate, 1.0f, 200.0f);
    rate->setName ("Rate Redux");

    EffectFrame::ParameterSetup modeSetup;
    modeSetup.defaultValue = 1.0f;
    modeSetup.initialValue = 1.0f;
    auto* mode = EffectFrame::addOwnParameter (*this, "Noise Mode", modeSetup);
    mode->getValueObject()->setWholeNumbers (true);
    mode->saveMode = 1;

    // These proxies take indices 6 to 13, the eight filter entries of ParameterIndex. The filter's
    // own count has to be eight for "Spread" to land on 14.
    for (int i = 0; i < AutoFilterProcessor::numParameters; ++i)
    {
        auto* source = filter.getParameterById (i);
        const auto name = "Filter " + source->getName (10);
        EffectFrame::addNamedProxy (*this, name, *source)->setName (name);
    }

    ObjectWithParamArray::addParameterGroup (getParameterCount(), getParameterCount(), "Filter");

    EffectFrame::ParameterSetup spreadSetup;
    spreadSetup.units = "%";
    spreadSetup.end = 200.0f;
    spreadSetup.defaultValue = 100.0f;
    spreadSetup.initialValue = 150.0f;
    EffectFrame::addOwnParameter (*this, "Spread", spreadSetup);

    workBuffer.clear();
    noiseBuffer.clear();
    gaussianTable.resize (512);

    filter.autoLoadDefaultPreset = false;

    // With one point per ten samples, 1000 points cover 10,000 samples, about 0.21 s at 48 kHz.
    for (auto& fifo : scopeFifos)
        fifo.setSize (scopeFifoSize);

    registerParameters();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    // Done here because the filter and the buffers are destroyed before the base class's
    // destructor runs, and a load or save still going could reach them.
    stopLoadSaveThread();
}

void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &filter });
}

void BitCrusherProcessor::ensureCapacity (int n)
{
    // Both keep their storage: only a block longer than any before allocates.
    workBuffer.setSize (2, n, false, false, true);
    noiseBuffer.setSize (2, n, false, false, true);

    // The table only grows, so it can be longer than the block; process passes n along with its
    // data.
    if ((int) gaussianTable.size() < n)
        gaussianTable.resize ((size_t) n);
}

void BitCrusherProcessor::prepare (double sampleRate, int maximumBlockSize)
{
    // A block size of zero or less still gets one sample of storage.
    const int block = juce::jmax (1, maximumBlockSize);
    filter.prepareToPlay (sampleRate, block);
    ensureCapacity (block);
    workBuffer.clear();
    noiseBuffer.clear();
    run.reset();
}

void BitCrusherProcessor::makeGaussianTable (juce::uint64 seed, juce::int64 index, float* table, int n) noexcept
{
    constexpr float twoPi = 6.2831855f;
    constexpr float unit = 1.0f / 16777216.0f; // 24 bits to [0, 1)

    // Only the writes advance i. From index 5 with n = 4, the first pass writes the sine of pair
    // 2, the next both values of pair 3, and the last the cosine of pair 4 before the break.
    // Starting on an odd index thus yields the same values as a longer run would.
    for (int i = 0; i < n;)
    {
        const auto at = index + i;
        const auto bits = bitCrusherMix (seed ^ bitCrusherMix ((juce::uint64) (at >> 1)));
        // u1 in (0, 1], so the logarithm stays finite.
        const float u1 = (float) ((bits >> 40) + 1) * unit;
        // Takes bits 16 to 39, apart from the bits 40 to 63 behind u1, so radius and angle share
        // none.
        const float u2 = (float) ((bits >> 16) & 0xffffff) * unit;
        // The smallest u1 is 2^-24, which caps r at about 5.77: no sample lies further out than
        // that many standard deviations.
        const float r = std::sqrt (-2.0f * std::log (u1));

        if ((at & 1) == 0)
        {
            table[i++] = r * std::cos (twoPi * u2);

            if (i == n)
                break;
        }

        table[i++] = r * std::sin (twoPi * u2);
    }
}

void BitCrusherProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (n <= 0 || channels <= 0 || getSampleRate() <= 0.0)
        return;

    ensureCapacity (n);

    // A mono block fills both working channels, so the spread sees no side.
    workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    workBuffer.copyFrom (1, 0, buffer, juce::jmin (1, channels - 1), 0, n);

    const float noiseDb = getParameterById (noiseIndex)->getPlainValue();
    // The bottom of the range means silence, not a faint hiss: -100 dB gives exactly 0, while -60
    // dB gives 0.001.
    const float noiseGain = noiseDb > -100.0f ? juce::jlimit (0.0f, 1.0f, std::pow (10.0f, noiseDb * 0.05f)) : 0.0f;
    const float bits = getParameterById (bitsIndex)->getPlainValue();
    const int hold = (int) getParameterById (rateReduxIndex)->getPlainValue();
    // The spacing of the levels: 0.25 at 2 bits, 1/256 at 8 bits.
    const float step = 1.0f / std::pow (2.0f, bits);

    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = workBuffer.getWritePointer (ch);

        // Must run forwards: a held sample copies the first of its group, already quantised in
        // this pass. With hold = 4, j = 6 reads x[4].
        for (int j = 0; j < n; ++j)
        {
            // fmod keeps the sign of x, so this rounds towards zero: with a step of 0.25, 0.3
            // becomes 0.25 and -0.3 becomes -0.25. Anything smaller than one step becomes 0.
            x[j] = x[j] - std::fmod (x[j], step);

            // Hold groups restart with each block.
            if (hold > 1 && j % hold != 0)
                x[j] = x[j - j % hold];
        }
    }

    // A run of the host's transport starts the noise and its filter over.
    const auto block = run.next (TransportRun::positionFor (getPlayHead(), sharedData->playHead), n, getSampleRate());

    if (block.started)
        filter.reset();

    // With the gain at 0 the filter below still runs, and must then get silence instead of the
    // previous block's noise.
    noiseBuffer.clear (0, n);

    if (noiseGain > 0.0f)
    {
        // One table feeds both channels, so the noise starts out identical left and right.
        makeGaussianTable (noiseSeed, block.index, gaussianTable.data(), n);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copyWithMultiply (noiseBuffer.getWritePointer (ch), gaussianTable.data(), noiseGain, n);
    }

    // Any mode but 0 scales the noise by each crushed channel, so silent input feeds no noise to
    // the filter.
    if (getParameterById (noiseModeIndex)->getPlainValue() != 0.0f)
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::multiply (noiseBuffer.getWritePointer (ch), workBuffer.getReadPointer (ch), n);

    {
        // The view refers to noiseBuffer's own samples, so the filter works in place and the
        // crushed signal stays unfiltered.
        float* noiseChannels[2] = { noiseBuffer.getWritePointer (0), noiseBuffer.getWritePointer (1) };
        juce::AudioBuffer<float> noiseView (noiseChannels, 2, n);
        filter.processBlock (noiseView, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        workBuffer.addFrom (ch, 0, noiseBuffer, ch, 0, n);

    // 100 % gives 1 and leaves the signal as it was, 0 gives mono, 200 % doubles the side. At 150
    // %, left 1 and right 0 become 1.25 and -0.25.
    const float width = 2.0f * getParameterById (spreadIndex)->getPlainValue() / 200.0f;
    float* left = workBuffer.getWritePointer (0);
    float* right = workBuffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f * width;
        left[i] = mid + side;
        right[i] = mid - side;
    }

    const int count = (n - scopePhase) / scopeDecimation;

    for (int i = 0; i < count; ++i)
    {
        const int at = scopePhase + scopeDecimation * i;
        scopeFifos[0].write (left + at, 1);
        scopeFifos[1].write (right + at, 1);
    }

    scopePhase = (scopePhase + n) % scopeDecimation;

    buffer.copyFrom (0, 0, workBuffer, 0, 0, n);

    if (channels > 1)
        buffer.copyFrom (1, 0, workBuffer, 1, 0, n);

    // A non-finite noise filter would keep ringing.
    if (! bitCrusherIsFinite (buffer, n))
        reset();
}

// Leaves the transport run alone, so the noise index carries on; prepare is what resets that.
void BitCrusherProcessor::reset()
{
    filter.reset();
}

void BitCrusherProcessor::saveExtraState (juce::ValueTree& stateTree)
{
    auto child = stateTree.getOrCreateChildWithName (bitCrusherFilterChild, nullptr);
    filter.saveStateInto (child);
}

void BitCrusherProcessor::loadExtraState (juce::ValueTree stateTree)
{
    // A state without this child leaves the filter as it is.
    if (auto child = stateTree.getChildWithName (bitCrusherFilterChild); child.isValid())
        filter.loadStateFrom (child);

    bitCrusherSetRanges (*getParameterById (bitsIndex), 2.0f, 24.0f);
    bitCrusherSetRanges (*getParameterById (rateReduxIndex), 1.0f, 200.0f);
    sendChangeMessage();
}
