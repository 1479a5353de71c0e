#include "effects/dynamics/MBandCompressorProcessor.h"

#include "effects/dynamics/EffectFrame.h"
#include "effects/time/RingBufferOps.h"

#include <cmath>

namespace
{
// Writes the block into the ring at position and replaces it with what was
// written delay samples earlier. The ring holds at least delay + the block.
void mbandDelayThrough (juce::AudioBuffer<float>& ring, int position, juce::AudioBuffer<float>& block, int delay) noexcept
{
    copyToRingWithRamp (ring, position, block, 1.0f, 1.0f);

    if (delay > 0)
    {
        const int length = ring.getNumSamples();
        copyFromRingWithRamp (block, ring, ((position - delay) % length + length) % length, 1.0f, 1.0f);
    }
}
} // namespace

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = mbandTypeCode;

    // Each proxy is saved under its shown name: under the shared parameters'
    // identifiers the three bands would overwrite one another in a state.
    auto addProxy = [this] (const juce::String& shown, MidiParam& source)
    {
        auto* p = EffectFrame::addNamedProxy (*this, shown, source);
        p->setName (shown);
    };

    auto& mix = *crossover.getParameterById (MultiBandEQProcessor::mixIndex);

    for (const auto* band : { "Lo", "Mid", "Hi" })
        addProxy (juce::String (band) + " Mix", mix);

    using C = CompressorProcessor;
    const std::pair<const char*, int> settings[] = {
        { "Threshold", C::thresholdIndex }, { "Ratio", C::ratioIndex },       { "Attack", C::attackIndex },
        { "Release", C::releaseIndex },     { "Lookahead", C::lookaheadIndex }, { "Window", C::windowIndex },
        { "Gain", C::postGainIndex },       { "Knee", C::kneeIndex },
    };

    const std::pair<const char*, CompressorProcessor*> bands[] = {
        { "Lo", &loCompressor }, { "Mid", &midCompressor }, { "Hi", &hiCompressor }
    };

    for (const auto& [band, compressor] : bands)
        for (const auto& [name, index] : settings)
            addProxy (juce::String (band) + " " + name, compressor->param (index));

    registerParameters();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    stopLoadSaveThread();
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    EffectFrame::forwardPlayHead (*this, playHead, { &hiCompressor, &midCompressor, &loCompressor, &crossover });
}

int MBandCompressorProcessor::delayForMs (float ms) const noexcept
{
    // As the compressor computes its own delay, limited to what the rings hold.
    const double rate = getSampleRate();
    const int most = (int) std::ceil (maxLookaheadMs * rate * 0.001);
    return juce::jlimit (0, juce::jmax (0, most), (int) (ms * rate * 0.001));
}

int MBandCompressorProcessor::lookaheadDelayOf (CompressorProcessor& c) const noexcept
{
    // The parameter, not the compressor's cached copy: the compressor reads it
    // afresh at the start of its next block, which is the block this is for.
    auto& p = c.param (CompressorProcessor::lookaheadIndex);
    return delayForMs (p.getValueObject() != nullptr ? p.getPlainValue() : 0.0f);
}

int MBandCompressorProcessor::alignedLatency() noexcept
{
    int latency = 0;

    for (auto* c : bandCompressors())
        latency = juce::jmax (latency, lookaheadDelayOf (*c));

    return latency;
}

void MBandCompressorProcessor::prepare (double sampleRate, int blockSize)
{
    preparedBlock = juce::jmax (1, blockSize);

    for (auto* b : { &workBufferA, &workBufferB })
        if (b->getNumChannels() != 2 || b->getNumSamples() != preparedBlock)
            b->setSize (2, preparedBlock);

    if (bandBuffer.getNumSamples() != preparedBlock)
        bandBuffer.setSize (2 * numCompressorBands, preparedBlock);

    const int ringLength = (int) std::ceil (maxLookaheadMs * sampleRate * 0.001) + preparedBlock + 1;

    for (auto* ring : { &compressedRing, &dryRing })
    {
        if (ring->getNumSamples() != ringLength)
            ring->setSize (2 * numCompressorBands, ringLength);

        ring->clear();
    }

    ringPosition = 0;
    lastMix = -1.0f;
    bandMidi.ensureSize (256);

    for (auto* p : std::initializer_list<juce::AudioProcessor*> { &hiCompressor, &midCompressor, &loCompressor, &crossover })
        p->prepareToPlay (sampleRate, blockSize);

    latencyReport.reportNow (alignedLatency());
}

void MBandCompressorProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    if (buffer.getNumChannels() < 2 || n <= 0 || preparedBlock <= 0)
        return;

    const int latency = alignedLatency();

    // A lookahead moved: the owner and the host hear of it on the message thread.
    if (latency != latencyReport.getPublished())
        latencyReport.publish (latency);

    // Blocks longer than prepared go through in pieces, so nothing grows here.
    for (int start = 0; start < n; start += preparedBlock)
        processPiece (buffer, start, juce::jmin (preparedBlock, n - start), n, latency);
}

void MBandCompressorProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int m, int total, int latency)
{
    auto* mixParameter = crossover.getParameterById (MultiBandEQProcessor::mixIndex);
    const float targetMix = mixParameter != nullptr && mixParameter->getValueObject() != nullptr
                                ? juce::jlimit (0.0f, 1.0f, mixParameter->getNormalisedValue())
                                : 1.0f;

    if (lastMix < 0.0f)
        lastMix = targetMix;

    // The mix moves linearly across the whole block, whatever piece this is.
    const float mixAtStart = lastMix + (targetMix - lastMix) * (float) start / (float) total;
    const float mixAtEnd = lastMix + (targetMix - lastMix) * (float) (start + m) / (float) total;

    for (int ch = 0; ch < 2; ++ch)
    {
        float* lo = bandBuffer.getWritePointer (ch);
        float* mid = bandBuffer.getWritePointer (2 + ch);
        float* hi = bandBuffer.getWritePointer (4 + ch);
        float* upperMid = workBufferB.getWritePointer (ch);

        crossover.splitBands (ch, buffer.getReadPointer (ch, start), { lo, mid, upperMid, hi }, m);
        juce::FloatVectorOperations::add (mid, upperMid, m);
    }

    const auto compressors = bandCompressors();

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, start), m);

    for (int k = 0; k < numCompressorBands; ++k)
    {
        auto& compressor = *compressors[(size_t) k];
        float* bandPointers[] = { bandBuffer.getWritePointer (2 * k), bandBuffer.getWritePointer (2 * k + 1) };
        juce::AudioBuffer<float> band (bandPointers, 2, m);
        juce::AudioBuffer<float> dry (workBufferA.getArrayOfWritePointers(), 2, m);

        for (int ch = 0; ch < 2; ++ch)
            dry.copyFrom (ch, 0, band, ch, 0, m);

        bandMidi.clear();
        compressor.processBlock (band, bandMidi);

        // Both rings of a band share its two channels and one write position.
        float* compressedPointers[] = { compressedRing.getWritePointer (2 * k), compressedRing.getWritePointer (2 * k + 1) };
        float* dryPointers[] = { dryRing.getWritePointer (2 * k), dryRing.getWritePointer (2 * k + 1) };
        juce::AudioBuffer<float> compressedView (compressedPointers, 2, compressedRing.getNumSamples());
        juce::AudioBuffer<float> dryView (dryPointers, 2, dryRing.getNumSamples());

        // What the compressor applied, should its parameter have moved meanwhile.
        const int applied = delayForMs (compressor.lookaheadMs.load());
        mbandDelayThrough (compressedView, ringPosition, band, latency - juce::jmin (latency, applied));
        mbandDelayThrough (dryView, ringPosition, dry, latency);

        // The band's output: its uncompressed part and its compressed part by the mix.
        for (int ch = 0; ch < 2; ++ch)
        {
            band.applyGainRamp (ch, 0, m, mixAtStart, mixAtEnd);
            band.addFromWithRamp (ch, 0, dry.getReadPointer (ch), m, 1.0f - mixAtStart, 1.0f - mixAtEnd);
            buffer.addFrom (ch, start, band, ch, 0, m);
        }

        const float r0 = band.getRMSLevel (0, 0, m), r1 = band.getRMSLevel (1, 0, m);
        compressor.finalLevel = std::sqrt (0.5f * (r0 * r0 + r1 * r1));
    }

    ringPosition = (ringPosition + m) % compressedRing.getNumSamples();

    if (start + m >= total)
        lastMix = targetMix;
}
