/*
 * Turns audio held in a two-channel ring into windowed spectra, and derives mel bands and cepstra
 * from feature data. Blocks enter through writeInput, which moves writeIndex on; isFrameComplete
 * compares that index with a stretch of the ring, and fillFrame then mixes the stretch to mono and
 * transforms it into the caller's frame. The FFT object, window, scratch and spectrum must all
 * match fftSize, so applySize rebuilds them together. The frame, cepstrum, forward and inverse
 * transforms all work in place in scratch, so one engine can run only one of them at a time. The
 * mel bands use no engine state.
 */
#include "engine/FrameEngine.h"

namespace
{
// Smears the bits of size - 1 and adds one: the next power of two at or above size.
int nextPowerOfTwoAtLeast (int size) noexcept
{
    // Taking one off first keeps exact powers as they are: 2048 becomes 2047 and returns to 2048,
    // while 4410 becomes 4409, smears to 8191 and gives 8192.
    auto v = (unsigned int) (size - 1);
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return (int) (v + 1);
}

int log2Of (int powerOfTwo) noexcept
{
    int order = 0;

    // The transform is constructed from its order, not its length: 2048 gives 11.
    while ((1 << order) < powerOfTwo)
        ++order;

    return order;
}
} // namespace

FrameEngine::FrameEngine()
{
    // Bypasses setFFTSize, so hop stays 0 and the first real size change can still fill it in.
    applySize (2048);
}

bool FrameEngine::setFFTSize (int size, bool flag)
{
    // Stored before the checks, so the flag changes even when the size is refused or stays the
    // same.
    sizeFlag = flag;

    if (size <= 0)
        return false;

    const int n = nextPowerOfTwoAtLeast (size);

    if (n == fftSize)
        return false;

    applySize (n);

    // Only a hop of 0 is replaced; one already set stays the same number of samples through later
    // size changes.
    if (hop == 0.0f)
        hop = (float) n / 2.0f;

    return true;
}

void FrameEngine::applySize (int n)
{
    fftSize = n;
    fft = std::make_unique<juce::dsp::FFT> (log2Of (n));
    // The real-only transform works in place and needs room for N complex values, hence 2N floats.
    scratch.assign ((size_t) (2 * n), 0.0f);
    spectrum.assign ((size_t) n, Complex {});
    rebuildWindow();
}

void FrameEngine::setWindowType (int type)
{
    windowType = type;
    rebuildWindow();
}

void FrameEngine::rebuildWindow()
{
    window.resize ((size_t) fftSize);

    // Periodic Hann: divided by N, not N - 1, so that overlapping frames sum flat.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = windowType == 1
                                 ? (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / fftSize)) / 2.0)
                                 : 1.0f;
}

void FrameEngine::sizeInputRing (int ringLength)
{
    allocateSamplePages (inputRing, inputRingPages, 2, ringLength);
    inputRing.clear();
}

void FrameEngine::prepare (double sampleRate)
{
    // At 44100 Hz the ring holds 88200 samples and the requested size of 4410 becomes N = 8192. A
    // ring that already has this length keeps its audio and write position.
    const int ringLength = (int) (2.0 * sampleRate);

    if (inputRing.getNumSamples() != ringLength || inputRing.getNumChannels() != 2)
    {
        sizeInputRing (juce::jmax (1, ringLength));
        writeIndex = 0;
    }

    setFFTSize ((int) (sampleRate / 10.0), true);
}

void FrameEngine::writeInput (const juce::AudioBuffer<float>& block, int ringLength, int at)
{
    ringLength = juce::jmax (1, ringLength);

    if (inputRing.getNumSamples() != ringLength || inputRing.getNumChannels() != 2)
    {
        sizeInputRing (ringLength);
        writeIndex = 0;
    }

    // Read after the ring check, so even an empty block re-makes a ring of the wrong length.
    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    // A ring position given by the caller (the host's bar phase) wins over the running one.
    int position = at >= 0 ? at % ringLength : writeIndex.load();
    int done = 0;

    while (done < numSamples)
    {
        // Copies up to the ring's end, then goes on at 0: with a ring of 100, position 90 and 30
        // samples, 10 go to 90 and 20 to 0.
        const int count = juce::jmin (numSamples - done, ringLength - position);

        // A mono block fills both ring channels; channels past the second are ignored.
        for (int ch = 0; ch < 2; ++ch)
            inputRing.copyFrom (ch, position, block, juce::jmin (ch, numChannels - 1), done, count);

        done += count;
        position = (position + count) % ringLength;
    }

    // Published once, after the whole block is in place, so isFrameComplete cannot count samples
    // still being copied.
    writeIndex = position;
}

void FrameEngine::resetInput() noexcept
{
    writeIndex = 0;
    inputRing.clear();
}

bool FrameEngine::isFrameComplete (int start, int length) const noexcept
{
    const int ringLength = inputRing.getNumSamples();

    if (ringLength <= 0)
        return false;

    // The distance written past start, wrapped to 0..ringLength - 1. With a ring of 1000, start
    // 900 and write index 100 it is 200, so a length of 200 is complete. A length equal to the
    // whole ring never is, and the distance does not tell one lap from another.
    const int offset = ((writeIndex.load() - start) % ringLength + ringLength) % ringLength;
    return offset >= length;
}

void FrameEngine::fillFrame (int start, int length, AnalysisFrame& frame)
{
    if (inputRing.getNumSamples() <= 0 || length <= 0)
        return;

    copyFrameInput (start, length, frame);
    transformFrame (frame);
}

void FrameEngine::copyFrameInput (int start, int length, AnalysisFrame& frame) const
{
    const int ringLength = inputRing.getNumSamples();

    if (ringLength <= 0 || length <= 0)
        return;

    frame.onset_pos = (float) start / (float) ringLength;
    frame.onset_length = (float) length / (float) ringLength;

    if (frame.getSize() != length)
        frame.resize (length, melBinsPerFrame);

    const float* left = inputRing.getReadPointer (0);
    const float* right = inputRing.getReadPointer (1);
    // Fetched after the resize, which may move the storage.
    auto* samples = frame.samples.data();

    for (int i = 0; i < length; ++i)
    {
        // The second modulo handles a negative start: -5 in a ring of 1000 reads from 995.
        const int index = ((start + i) % ringLength + ringLength) % ringLength;
        samples[i] = 0.5f * left[index] + 0.5f * right[index];
    }

    // The padding lets an engine whose N was rounded up read past the stretch: for length 1000 and
    // N = 1024, the last 24 inputs are zeros.
    std::fill (samples + length, samples + 2 * length, 0.0f);
}

void FrameEngine::transformFrame (AnalysisFrame& frame)
{
    const int n = fftSize;
    const int available = juce::jmin (n, (int) frame.samples.size());

    std::fill (scratch.begin(), scratch.end(), 0.0f);
    std::copy_n (frame.samples.begin(), available, scratch.begin());

    if (windowType != 0)
        juce::FloatVectorOperations::multiply (scratch.data(), window.data(), n);

    // False asks for the upper half of the bins too, since all N are copied out below.
    fft->performRealOnlyForwardTransform (scratch.data(), false);

    auto* bins = reinterpret_cast<const Complex*> (scratch.data());
    std::copy_n (bins, n, spectrum.begin());

    // The input is already in scratch and the result in spectrum, so resizing the frame here
    // cannot lose either.
    if (frame.getSize() != n)
        frame.resize (n, juce::jmax (frame.getMelBins(), melBinsPerFrame));

    frame.empty = false;
    std::copy_n (spectrum.begin(), n, frame.spectrum.begin());

    for (int i = 0; i < n / 2; ++i)
        frame.magPhase[(size_t) i] = { std::hypot (spectrum[(size_t) i].real(), spectrum[(size_t) i].imag()),
                                       std::atan2 (spectrum[(size_t) i].imag(), spectrum[(size_t) i].real()) };

    for (size_t i = 0; i < frame.crossSource.size(); ++i)
        frame.crossSourceConj[i] = std::conj (frame.crossSource[i]);
}

void FrameEngine::melBands (const Complex* spectrumIn, int n, float* out, int count, double sampleRate,
                            double melLow, double melHigh, float* phaseOut) noexcept
{
    const int g = n / 2;
    const double nyquist = sampleRate / 2.0;

    if (g <= 0 || count <= 0 || nyquist <= 0.0)
        return;

    for (int band = 0; band < count; ++band)
    {
        // Each band is centred on its lower mel step and reaches the next centre, with the same
        // width in Hz below. Low bands can fall between bins: at 48 kHz with n = 1024, band 0 of
        // 128 from 20 Hz to 20 kHz covers about 1 to 39 Hz, bins lie 46.875 Hz apart, and the band
        // comes out 0.
        const double centre = melToHz (melLow + ((double) band / count) * (melHigh - melLow));
        const double halfWidth = melToHz (melLow + ((double) (band + 1) / count) * (melHigh - melLow)) - centre;

        const int first = juce::jmax (0, (int) std::ceil ((centre - halfWidth) / nyquist * g));
        const int last = juce::jmin (g, (int) std::floor ((centre + halfWidth) / nyquist * g));

        double sum = 0.0, re = 0.0, im = 0.0;

        for (int j = first; j <= last; ++j)
        {
            const double d = std::abs (centre - (double) j / g * nyquist);
            const float weight = melTriangleWeight (d, halfWidth);

            if (weight <= 0.0f || j >= n)
                continue;

            const Complex x = spectrumIn[j];
            // The level adds magnitudes, so opposite phases do not cancel in it; the phase comes
            // from the weighted complex sum, where they do.
            sum += std::hypot (x.real(), x.imag()) * weight;
            re += x.real() * weight;
            im += x.imag() * weight;
        }

        out[band] = (float) std::log10 (sum + 1.0);

        if (phaseOut != nullptr)
            phaseOut[band] = (float) std::atan2 (im, re);
    }
}

void FrameEngine::computeCepstrum (AnalysisFrame& frame, FrameEngine& engine, const std::vector<float>& row, int which) noexcept
{
    auto& target = frame.cepstrum[juce::jlimit (0, 1, which)];
    std::fill (target.coefficients.begin(), target.coefficients.end(), 0.0f);

    const int size = engine.getFFTSize();
    const int half = size / 2;    // H: the row length the transform covers
    const int numCoefficients = size / 4; // K

    // Leaving here has already zeroed the coefficients, but the statistics and signature keep
    // their previous values.
    if (size < 4 || engine.scratch.size() < (size_t) (2 * size))
        return;

    // The even-symmetric extension turns the real transform into a DCT-II.
    auto& s = engine.scratch;
    std::fill (s.begin(), s.end(), 0.0f);

    for (int i = 0; i < half; ++i)
    {
        const float value = i < (int) row.size() ? row[(size_t) i] : 0.0f;
        s[(size_t) i] = value;
        // For size 256, row value 0 lands in slots 0 and 255, and value 127 in slots 127 and 128.
        s[(size_t) (2 * half - 1 - i)] = value;
    }

    engine.fft->performRealOnlyForwardTransform (s.data(), true);
    auto* bins = reinterpret_cast<const Complex*> (s.data());

    const int stored = juce::jmin (numCoefficients, (int) target.coefficients.size());

    // Starts at 1, so coefficient 0 stays at the 0 filled in above and the row's overall level is
    // left out.
    for (int k = 1; k < stored; ++k)
    {
        // The mirror axis lies half a sample before slot 0; rotating by this angle removes that
        // shift and leaves twice the cosine sum.
        const double angle = juce::MathConstants<double>::pi * k / (2.0 * half);
        target.coefficients[(size_t) k] = (float) (bins[k].real() * std::cos (angle) + bins[k].imag() * std::sin (angle));
    }

    target.stats.compute (target.coefficients.data(), stored);

    // The mean is taken over H, not over the K coefficients.
    target.signature.resize (numCoefficients);
    const float mean = target.stats.sum / (float) half;
    const float deviation = target.stats.stdDev;

    for (int k = 0; k < numCoefficients; ++k)
    {
        const float c = k < stored ? target.coefficients[(size_t) k] : 0.0f;
        // Marks coefficients at least one deviation from the mean. When difference and deviation
        // are both 0, the quotient is NaN, the comparison fails and the bit stays clear.
        target.signature.set (k, std::abs ((c - mean) / deviation) >= 1.0f);
    }
}

void FrameEngine::inverseTransform (float* out, const Complex* values) noexcept
{
    const int n = fftSize;
    // Works on a copy because the transform overwrites its buffer; values must hold N complex
    // numbers.
    std::copy_n (reinterpret_cast<const float*> (values), 2 * n, scratch.begin());
    fft->performRealOnlyInverseTransform (scratch.data());
    std::copy_n (scratch.begin(), n, out);
}

void FrameEngine::forwardTransform (const float* in, Complex* out, bool nonNegativeOnly) noexcept
{
    const int n = fftSize;
    std::copy_n (in, n, scratch.begin());
    std::fill (scratch.begin() + n, scratch.end(), 0.0f);
    fft->performRealOnlyForwardTransform (scratch.data(), nonNegativeOnly);

    // The framework leaves the upper half undefined when asked for the lower one only.
    const int computed = nonNegativeOnly ? n / 2 + 1 : n;
    auto* bins = reinterpret_cast<const Complex*> (scratch.data());
    std::copy_n (bins, computed, out);
    std::fill (out + computed, out + n, Complex {});
}
