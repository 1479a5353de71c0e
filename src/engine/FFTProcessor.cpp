/*
 * Taps the audio that passes through and turns it into spectra on request. The audio callback
 * copies the first channel into a FIFO and leaves the buffer unchanged; the transform runs only
 * when magnitudes or mel bands are asked for. Both requests share readBuffer and scratch, so they
 * must not overlap.
 */
#include "engine/FFTProcessor.h"

namespace
{
// Below this peak a block counts as silence.
constexpr float signalFloor = 1.0e-5f;
} // namespace

// C stands at both ends, so index 12, the octave, is valid too.
const char* const FFTProcessor::noteNames[13] = { "C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B ", "C " };

// Just intonation over one octave.
const float FFTProcessor::ratios[12] = { 1.0f, 16.0f / 15.0f, 9.0f / 8.0f, 6.0f / 5.0f, 5.0f / 4.0f, 4.0f / 3.0f,
                                         45.0f / 32.0f, 3.0f / 2.0f, 8.0f / 5.0f, 5.0f / 3.0f, 9.0f / 5.0f, 15.0f / 8.0f };

FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = fftProcessorTypeCode;
    sizeForFFT();
    registerParameters();
}

FFTProcessor::~FFTProcessor() = default;

void FFTProcessor::sizeForFFT()
{
    // The buffers follow the transform size, so this must run after each change of it.
    const int n = getFFTSize();

    for (auto& fifo : inputFifos)
        fifo.setSize (2 * n + 1);

    for (auto& r : results)
        r.assign ((size_t) n, 0.0f);

    readBuffer.setSize (2, n);
    readBuffer.clear();
}

bool FFTProcessor::setFFTSize (int size, bool flag)
{
    const juce::ScopedLock sl (getCallbackLock());

    // On failure the buffers keep their present size.
    if (! FrameEngine::setFFTSize (size, flag))
        return false;

    sizeForFFT();
    return true;
}

void FFTProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);

    const int ringLength = juce::jmax (1, (int) (2.0 * sampleRate));

    // Preparing again at the same rate keeps the ring's contents and write position.
    if (inputRing.getNumSamples() != ringLength || inputRing.getNumChannels() != 2)
    {
        sizeInputRing (ringLength);
        writeIndex = 0;
    }

    setFFTSize ((int) (sampleRate / 10.0), true);
}

void FFTProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Returns before the time stamp, so isLive turns false once a disabled processor passes the
    // timeout.
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (n <= 0 || numChannels <= 0)
        return;

    const float peak = numChannels >= 2 ? 0.5f * (buffer.getMagnitude (0, 0, n) + buffer.getMagnitude (1, 0, n))
                                        : buffer.getMagnitude (0, 0, n);
    // Set before the lock is tried, so a block that is not fed still counts as live.
    signalPresent = peak >= signalFloor;
    lastProcessMs = millisecondCounter.load()();

    // A size change is resizing the FIFOs: this block is not fed (re-entrant
    // for a caller that already holds the lock).
    const juce::ScopedTryLock sl (getCallbackLock());

    if (! sl.isLocked())
        return;

    // A block as long as the transform or longer gives only its newest samples: at size 4410, the
    // last 4409.
    const int count = juce::jmin (n, getFFTSize() - 1);
    inputFifos[0].write (buffer.getReadPointer (0, n - count), count);
}

bool FFTProcessor::isLive() const noexcept
{
    return millisecondCounter.load()() - lastProcessMs.load() < liveTimeoutMs;
}

void FFTProcessor::transformNewest (bool readFifo)
{
    const int n = getFFTSize();

    if (readFifo)
        inputFifos[0].readLatest (readBuffer.getWritePointer (0), n);

    // The transform works in place and needs twice n floats, so leftovers of the previous result
    // are cleared.
    std::fill (scratch.begin(), scratch.end(), 0.0f);
    std::copy_n (readBuffer.getReadPointer (0), n, scratch.begin());
    juce::FloatVectorOperations::multiply (scratch.data(), window.data(), n);
    fft->performRealOnlyForwardTransform (scratch.data(), true);
}

const std::vector<float>& FFTProcessor::getMagnitudes()
{
    const int n = getFFTSize();
    transformNewest (true);

    auto* bins = reinterpret_cast<const Complex*> (scratch.data());
    auto& out = results[0];

    // The transform skips negative frequencies, so entries above n / 2 are set to 0.
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = i <= n / 2 ? std::abs (bins[i]) : 0.0f;

    return out;
}

const std::vector<float>& FFTProcessor::getMelSpectrum (int count)
{
    const int ready = inputFifos[0].getNumReady();

    if (ready == 0 || count <= 0)
        return melResult;

    const int n = getFFTSize();
    // With fewer than n new samples the previous readBuffer is transformed again.
    transformNewest (ready >= n);

    melResult.resize ((size_t) count);
    melBands (reinterpret_cast<const Complex*> (scratch.data()), n, melResult.data(), count, getSampleRate(),
              frameMelLow(), frameMelHigh(), nullptr);
    return melResult;
}
