#include "effects/dynamics/PartitionedConvolution.h"

#include <cstring>

namespace
{
using Complex = juce::dsp::Complex<float>;

// Partition sizes after the direct head, each level holding partitionsPerLevel
// partitions but the last, which takes the rest of the response. A level of N
// starts 2N - tick after the response's start, which leaves its slices the N
// samples between an input block's end and the first output it feeds.
// Few levels with many partitions: a product costs far less than a butterfly.
constexpr int levelSizes[] = { 64, 1024, 16384 };
constexpr int partitionsPerLevel = 30;

int ceilDiv (int a, int b) noexcept { return (a + b - 1) / b; }

// An in-place radix-2 transform whose butterflies can be run a range at a
// time, stage after stage: its input is stored in bit-reversed order.
class SlicedTransform
{
public:
    explicit SlicedTransform (int size)
        : points (size), order (juce::roundToInt (std::log2 (size))),
          reversed ((size_t) size), twiddles ((size_t) juce::jmax (1, size / 2))
    {
        for (int i = 0; i < size; ++i)
        {
            int r = 0;

            for (int b = 0; b < order; ++b)
                r |= ((i >> b) & 1) << (order - 1 - b);

            reversed[(size_t) i] = r;
        }

        for (int k = 0; k < size / 2; ++k)
            twiddles[(size_t) k] = std::polar (1.0f, (float) (-2.0 * juce::MathConstants<double>::pi * k / size));
    }

    int getNumButterflies() const noexcept { return points / 2 * order; }
    int reverse (int i) const noexcept { return reversed[(size_t) i]; }

    // Butterflies [first, last) of all stages in order; inverse takes the
    // conjugate twiddles (and leaves the 1 / size to the caller).
    void run (Complex* data, int first, int last, bool inverse) const noexcept
    {
        if (inverse)
            runStages<true> (data, first, last);
        else
            runStages<false> (data, first, last);
    }

private:
    template <bool inverse>
    void runStages (Complex* data, int first, int last) const noexcept
    {
        const int perStage = points / 2;

        while (first < last)
        {
            const int stage = first / perStage;
            const int end = juce::jmin (last, (stage + 1) * perStage);
            const int half = 1 << stage;
            const int step = 1 << (order - 1 - stage);

            int b = first - stage * perStage;
            int j = b & (half - 1);
            int i0 = ((b >> stage) << (stage + 1)) + j;

            for (const int stop = end - stage * perStage; b < stop; ++b)
            {
                const auto w = twiddles[(size_t) (j * step)];
                const float wr = w.real(), wi = inverse ? -w.imag() : w.imag();
                auto& top = data[i0];
                auto& bottom = data[i0 + half];
                const float xr = bottom.real(), xi = bottom.imag();
                const float tr = wr * xr - wi * xi, ti = wr * xi + wi * xr;
                bottom = { top.real() - tr, top.imag() - ti };
                top = { top.real() + tr, top.imag() + ti };

                if (++j == half)
                {
                    j = 0;
                    i0 += half + 1;
                }
                else
                {
                    ++i0;
                }
            }

            first = end;
        }
    }

    const int points, order;
    std::vector<int> reversed;
    std::vector<Complex> twiddles;
};
} // namespace

// One level: a uniform partitioned convolution of N-sample partitions over
// 2N-point transforms (overlap-save), both channels in one complex transform.
// A job (transform the newest 2N inputs, multiply with every partition, back
// to time) starts every N samples and is done in N / tick slices of about
// the same work, so the level's cost is the same at every tick.
struct PartitionedConvolution::Level
{
    Level (const juce::AudioBuffer<float>& response, int size, int startOffset, int numParts)
        : n (size), offset (startOffset), parts (numParts),
          slices (size / tickSamples),
          bins (size + 1),
          transform (2 * size),
          data ((size_t) (2 * size))
    {
        const int m = 2 * n;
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
                std::fill (data.begin(), data.end(), Complex());
                const int from = offset + p * n;

                for (int i = 0; i < n && from + i < length; ++i)
                    data[(size_t) transform.reverse (i)] = { h[from + i], 0.0f };

                transform.run (data.data(), 0, transform.getNumButterflies(), false);

                // Halved, as the two channels' spectra come out of one transform
                // doubled, and with the inverse transform's 1 / 2N.
                const float scale = 0.5f / (float) m;

                for (int k = 0; k < bins; ++k)
                {
                    responseRe[ch][(size_t) (p * bins + k)] = scale * data[(size_t) k].real();
                    responseIm[ch][(size_t) (p * bins + k)] = scale * data[(size_t) k].imag();
                }
            }
        }

        // The job's phases in order, with a rough cost per item.
        const int butterflies = transform.getNumButterflies();
        phases[load] = { m, 1 };
        phases[forward] = { butterflies, 4 };
        phases[separate] = { bins, 2 };
        phases[multiply] = { bins, 2 * parts };
        phases[combine] = { m, 1 };
        phases[backward] = { butterflies, 4 };
        phases[output] = { n, 1 };

        for (auto& phase : phases)
        {
            phase.start = totalWork;
            totalWork += (juce::int64) phase.items * phase.weight;
        }

        std::fill (data.begin(), data.end(), Complex());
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
        const auto jobStart = t - (juce::int64) slice * tickSamples;

        if (slice == 0)
            current = (current + 1) % parts;

        const auto from = totalWork * slice / slices;
        const auto to = totalWork * (slice + 1) / slices;

        for (int p = 0; p < numPhases; ++p)
        {
            const auto& phase = phases[p];
            const auto phaseEnd = phase.start + (juce::int64) phase.items * phase.weight;

            if (to <= phase.start || from >= phaseEnd)
                continue;

            // Items whose start of work falls in [from, to).
            const auto itemAt = [&phase] (juce::int64 w)
            {
                return (int) ((w - phase.start + phase.weight - 1) / phase.weight);
            };

            const int first = itemAt (juce::jmax (from, phase.start));
            const int last = to >= phaseEnd ? phase.items : itemAt (to);

            if (first < last)
                runPhase (p, first, last, jobStart, inputRing, inputMask, outputRing, outputMask);
        }
    }

private:
    enum Phase
    {
        load,
        forward,
        separate,
        multiply,
        combine,
        backward,
        output,
        numPhases
    };

    struct PhaseWork
    {
        int items = 0, weight = 1;
        juce::int64 start = 0;
    };

    void runPhase (int phase, int first, int last, juce::int64 jobStart, const std::vector<float>* inputRing,
                   int inputMask, std::vector<float>* outputRing, int outputMask) noexcept
    {
        switch (phase)
        {
            case load:
                loadInput (first, last, jobStart, inputRing, inputMask);
                break;
            case forward:
                transform.run (data.data(), first, last, false);
                break;
            case separate:
                separateChannels (first, last);
                break;
            case multiply:
                multiplyAndAdd (first, last);
                break;
            case combine:
                combineChannels (first, last);
                break;
            case backward:
                transform.run (data.data(), first, last, true);
                break;
            case output:
                addOutput (first, last, jobStart, outputRing, outputMask);
                break;
            default:
                break;
        }
    }

    // The 2N inputs before jobStart, left + i * right, in bit-reversed order.
    void loadInput (int first, int last, juce::int64 jobStart, const std::vector<float>* inputRing, int inputMask) noexcept
    {
        const auto start = jobStart - 2 * n;

        for (int i = first; i < last; ++i)
        {
            const auto index = (size_t) ((start + i) & inputMask);
            data[(size_t) transform.reverse (i)] = { inputRing[0][index], inputRing[1][index] };
        }
    }

    // One spectrum per channel into the newest slot of the delay line.
    void separateChannels (int first, int last) noexcept
    {
        const int m = 2 * n;
        float* lr = inputRe[0].data() + current * bins;
        float* li = inputIm[0].data() + current * bins;
        float* rr = inputRe[1].data() + current * bins;
        float* ri = inputIm[1].data() + current * bins;

        for (int k = first; k < last; ++k)
        {
            const auto a = data[(size_t) k];
            const auto b = std::conj (data[(size_t) ((m - k) % m)]);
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

    // Left + i * right, each spectrum conjugate-symmetric, in bit-reversed order.
    void combineChannels (int first, int last) noexcept
    {
        const int m = 2 * n;
        const float* lr = sumRe[0].data();
        const float* li = sumIm[0].data();
        const float* rr = sumRe[1].data();
        const float* ri = sumIm[1].data();

        for (int k = first; k < last; ++k)
        {
            const auto to = (size_t) transform.reverse (k);

            if (k < bins)
            {
                data[to] = { lr[k] - ri[k], li[k] + rr[k] };
            }
            else
            {
                const int j = m - k;
                data[to] = { lr[j] + ri[j], rr[j] - li[j] };
            }
        }
    }

    // The second half is the valid output of the 2N inputs before jobStart,
    // due offset - N samples after jobStart.
    void addOutput (int first, int last, juce::int64 jobStart, std::vector<float>* outputRing, int outputMask) noexcept
    {
        const auto due = jobStart + offset - n;

        for (int i = first; i < last; ++i)
        {
            const auto index = (size_t) ((due + i) & outputMask);
            const auto w = data[(size_t) (n + i)];
            outputRing[0][index] += w.real();
            outputRing[1][index] += w.imag();
        }
    }

public:
    const int n, offset, parts, slices, bins;

private:
    SlicedTransform transform;
    std::vector<Complex> data;
    std::vector<float> responseRe[2], responseIm[2]; // partition-major
    std::vector<float> inputRe[2], inputIm[2];       // the delay line, slot-major
    std::vector<float> sumRe[2], sumIm[2];
    PhaseWork phases[numPhases];
    juce::int64 totalWork = 0;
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

    // A job reads its 2N inputs while the next N arrive.
    const int inputSize = juce::nextPowerOfTwo (3 * largest);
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
