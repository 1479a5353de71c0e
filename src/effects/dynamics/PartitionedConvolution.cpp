#include "effects/dynamics/PartitionedConvolution.h"

#include <cstring>

namespace
{
using Complex = juce::dsp::Complex<float>;

// Partition sizes after the direct head, each level holding partitionsPerLevel
// partitions but the last, which takes the rest of the response. A level of N
// starts 2N - tick after the response's start, which leaves its slices the N
// samples between an input block's end and the first output it feeds. Above
// 1024 one transform would take a noticeable share of a small block by itself.
constexpr int levelSizes[] = { 64, 256, 1024 };
constexpr int partitionsPerLevel = 6;

int ceilDiv (int a, int b) noexcept { return (a + b - 1) / b; }
} // namespace

// One level: a uniform partitioned convolution of N-sample partitions over
// 2N-point transforms (overlap-save), both channels in one complex transform.
struct PartitionedConvolution::Level
{
    Level (const juce::AudioBuffer<float>& response, int size, int startOffset, int numParts)
        : n (size), offset (startOffset), parts (numParts),
          slices (size / tickSamples),
          bins (size + 1),
          fft (juce::roundToInt (std::log2 (2 * size))),
          timeData ((size_t) (2 * size)),
          freqData ((size_t) (2 * size))
    {
        const int length = response.getNumSamples();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* h = response.getReadPointer (juce::jmin (ch, response.getNumChannels() - 1));
            responseRe[ch].assign ((size_t) (parts * bins), 0.0f);
            responseIm[ch].assign ((size_t) (parts * bins), 0.0f);
            inputRe[ch].assign ((size_t) (parts * bins), 0.0f);
            inputIm[ch].assign ((size_t) (parts * bins), 0.0f);
            sumRe[ch].assign ((size_t) bins, 0.0f);
            sumIm[ch].assign ((size_t) bins, 0.0f);

            for (int p = 0; p < parts; ++p)
            {
                std::fill (timeData.begin(), timeData.end(), Complex());
                const int from = offset + p * n;

                for (int i = 0; i < n && from + i < length; ++i)
                    timeData[(size_t) i] = { h[from + i], 0.0f };

                fft.perform (timeData.data(), freqData.data(), false);

                // Halved: the two channels' spectra come out of one transform doubled.
                for (int k = 0; k < bins; ++k)
                {
                    responseRe[ch][(size_t) (p * bins + k)] = 0.5f * freqData[(size_t) k].real();
                    responseIm[ch][(size_t) (p * bins + k)] = 0.5f * freqData[(size_t) k].imag();
                }
            }
        }
    }

    void reset() noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill (inputRe[ch].begin(), inputRe[ch].end(), 0.0f);
            std::fill (inputIm[ch].begin(), inputIm[ch].end(), 0.0f);
            std::fill (sumRe[ch].begin(), sumRe[ch].end(), 0.0f);
            std::fill (sumIm[ch].begin(), sumIm[ch].end(), 0.0f);
        }

        current = 0;
    }

    // The slice due at the tick that starts at sample t.
    void runSlice (juce::int64 t, const std::vector<float>* inputRing, int inputMask,
                   std::vector<float>* outputRing, int outputMask) noexcept
    {
        const int slice = (int) ((t / tickSamples) % slices);

        if (slice == 0)
            transformInput (t, inputRing, inputMask);

        const int first = (int) ((juce::int64) slice * bins / slices);
        const int last = (int) ((juce::int64) (slice + 1) * bins / slices);
        multiplyAndAdd (first, last);

        if (slice == slices - 1)
            transformOutput (t - (juce::int64) (slices - 1) * tickSamples, outputRing, outputMask);
    }

private:
    // The last 2N inputs of both channels, as one complex signal, into the
    // newest slot of the delay line, one spectrum per channel.
    void transformInput (juce::int64 t, const std::vector<float>* inputRing, int inputMask) noexcept
    {
        const int m = 2 * n;
        const auto start = t - m;

        for (int i = 0; i < m; ++i)
        {
            const auto index = (size_t) ((start + i) & inputMask);
            timeData[(size_t) i] = { inputRing[0][index], inputRing[1][index] };
        }

        fft.perform (timeData.data(), freqData.data(), false);

        current = (current + 1) % parts;
        float* lr = inputRe[0].data() + current * bins;
        float* li = inputIm[0].data() + current * bins;
        float* rr = inputRe[1].data() + current * bins;
        float* ri = inputIm[1].data() + current * bins;

        for (int k = 0; k < bins; ++k)
        {
            const auto a = freqData[(size_t) k];
            const auto b = std::conj (freqData[(size_t) ((m - k) % m)]);
            lr[k] = a.real() + b.real();
            li[k] = a.imag() + b.imag();
            // (a - b) / i
            rr[k] = a.imag() - b.imag();
            ri[k] = b.real() - a.real();
        }
    }

    void multiplyAndAdd (int first, int last) noexcept
    {
        const int count = last - first;

        if (count <= 0)
            return;

        for (int ch = 0; ch < 2; ++ch)
        {
            float* __restrict yr = sumRe[ch].data() + first;
            float* __restrict yi = sumIm[ch].data() + first;
            std::fill (yr, yr + count, 0.0f);
            std::fill (yi, yi + count, 0.0f);

            for (int p = 0; p < parts; ++p)
            {
                const int slot = (current - p + parts) % parts;
                const float* __restrict xr = inputRe[ch].data() + slot * bins + first;
                const float* __restrict xi = inputIm[ch].data() + slot * bins + first;
                const float* __restrict hr = responseRe[ch].data() + p * bins + first;
                const float* __restrict hi = responseIm[ch].data() + p * bins + first;

                for (int k = 0; k < count; ++k)
                {
                    yr[k] += xr[k] * hr[k] - xi[k] * hi[k];
                    yi[k] += xr[k] * hi[k] + xi[k] * hr[k];
                }
            }
        }
    }

    // Back to the time domain; the second half is the valid output of the
    // input block that ended at jobStart, due offset - N samples later.
    void transformOutput (juce::int64 jobStart, std::vector<float>* outputRing, int outputMask) noexcept
    {
        const int m = 2 * n;
        const float* lr = sumRe[0].data();
        const float* li = sumIm[0].data();
        const float* rr = sumRe[1].data();
        const float* ri = sumIm[1].data();

        // Left + i * right, each spectrum conjugate-symmetric.
        for (int k = 0; k < bins; ++k)
            freqData[(size_t) k] = { lr[k] - ri[k], li[k] + rr[k] };

        for (int k = bins; k < m; ++k)
        {
            const int j = m - k;
            freqData[(size_t) k] = { lr[j] + ri[j], rr[j] - li[j] };
        }

        fft.perform (freqData.data(), timeData.data(), true);

        const auto due = jobStart + offset - n;

        for (int i = 0; i < n; ++i)
        {
            const auto index = (size_t) ((due + i) & outputMask);
            const auto w = timeData[(size_t) (n + i)];
            outputRing[0][index] += w.real();
            outputRing[1][index] += w.imag();
        }
    }

public:
    const int n, offset, parts, slices, bins;

private:
    juce::dsp::FFT fft;
    std::vector<Complex> timeData, freqData;
    std::vector<float> responseRe[2], responseIm[2]; // partition-major
    std::vector<float> inputRe[2], inputIm[2];       // the delay line, slot-major
    std::vector<float> sumRe[2], sumIm[2];
    int current = 0;
};

PartitionedConvolution::PartitionedConvolution (const juce::AudioBuffer<float>& response)
    : responseLength (response.getNumSamples())
{
    jassert (response.getNumChannels() > 0);

    // Both channels' taps, the left's first.
    const int taps = juce::jmax (1, juce::jmin (tickSamples, responseLength));
    const int right = juce::jmin (1, response.getNumChannels() - 1);
    directTaps.assign ((size_t) (2 * taps), 0.0f);

    for (int i = 0; i < juce::jmin (taps, responseLength); ++i)
    {
        directTaps[(size_t) i] = response.getSample (0, i);
        directTaps[(size_t) (taps + i)] = response.getSample (right, i);
    }

    for (auto& h : directHistory)
        h.assign ((size_t) (taps - 1 + tickSamples), 0.0f);

    directSum.assign ((size_t) tickSamples, 0.0f);

    int offset = taps;
    int largest = tickSamples;
    int reach = tickSamples;

    for (const int size : levelSizes)
    {
        if (offset >= responseLength)
            break;

        jassert (offset >= 2 * size - tickSamples);
        const bool lastLevel = size == levelSizes[std::size (levelSizes) - 1];
        const int needed = ceilDiv (responseLength - offset, size);
        const int parts = lastLevel ? needed : juce::jmin (partitionsPerLevel, needed);

        levels.push_back (std::make_unique<Level> (response, size, offset, parts));
        largest = size;
        reach = juce::jmax (reach, offset + tickSamples);
        offset += parts * size;
    }

    const int inputSize = juce::nextPowerOfTwo (2 * largest);
    const int outputSize = juce::nextPowerOfTwo (reach + largest);

    for (int ch = 0; ch < 2; ++ch)
    {
        inputRing[ch].assign ((size_t) inputSize, 0.0f);
        outputRing[ch].assign ((size_t) outputSize, 0.0f);
    }

    inputMask = inputSize - 1;
    outputMask = outputSize - 1;
}

PartitionedConvolution::~PartitionedConvolution() = default;

void PartitionedConvolution::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill (directHistory[ch].begin(), directHistory[ch].end(), 0.0f);
        std::fill (inputRing[ch].begin(), inputRing[ch].end(), 0.0f);
        std::fill (outputRing[ch].begin(), outputRing[ch].end(), 0.0f);
    }

    for (auto& level : levels)
        level->reset();

    position = 0;
}

void PartitionedConvolution::runTick() noexcept
{
    for (auto& level : levels)
        level->runSlice (position, inputRing, inputMask, outputRing, outputMask);
}

void PartitionedConvolution::runDirect (int channel, const float* in, float* out, int numSamples) noexcept
{
    auto& history = directHistory[channel];
    const int taps = (int) directTaps.size() / 2;
    const float* h = directTaps.data() + channel * taps;
    float* x = history.data() + taps - 1; // x[j - i] is the input i samples before the piece's j-th

    std::memcpy (x, in, sizeof (float) * (size_t) numSamples);
    float* __restrict sum = directSum.data();
    std::fill (sum, sum + numSamples, 0.0f);

    for (int i = 0; i < taps; ++i)
    {
        const float tap = h[i];
        const float* __restrict from = x - i;

        for (int j = 0; j < numSamples; ++j)
            sum[j] += tap * from[j];
    }

    std::memmove (history.data(), history.data() + numSamples, sizeof (float) * (size_t) (taps - 1));

    auto& ahead = outputRing[channel];

    for (int j = 0; j < numSamples; ++j)
    {
        const auto index = (size_t) ((position + j) & outputMask);
        out[j] = sum[j] + ahead[index];
        ahead[index] = 0.0f;
    }
}

void PartitionedConvolution::process (const float* const* in, float* const* out, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int intoTick = (int) (position % tickSamples);

        if (intoTick == 0)
            runTick();

        const int n = juce::jmin (numSamples - done, tickSamples - intoTick);

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* from = in[ch] + done;

            for (int j = 0; j < n; ++j)
                inputRing[ch][(size_t) ((position + j) & inputMask)] = from[j];
        }

        // Reads its piece of input before it writes the output over it.
        for (int ch = 0; ch < 2; ++ch)
            runDirect (ch, in[ch] + done, out[ch] + done, n);

        position += n;
        done += n;
    }
}
