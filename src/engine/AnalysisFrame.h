// One analysis frame of the beat analysis and the statistics of its feature rows.
// Frames are filled and read on the analysis thread ("KF Allocator") under the
// frame-ring lock; the audio thread only sets `ready` and `isOnset`.
#pragma once

#include "engine/AnalysisContainers.h"

#include <atomic>
#include <complex>
#include <vector>

// The 23 statistics of one feature row v[0..n-1], in their stored order.
struct FrameStats
{
    float sum = 0.0f;             // n x mean, mean from a compensated sum
    float maximum = 0.0f;
    float minimum = 0.0f;
    float maximumIndex = 0.0f;    // first index of the maximum; -1 if none
    float minimumIndex = 0.0f;
    float reserved5 = 0.0f;
    float norm = 0.0f;            // sqrt (sum of squares)
    float levelDb = 0.0f;         // 20 log10 (2 norm / n), floored at -100
    float positiveLevelDb = 0.0f; // the same from the positive entries only
    float energy = 0.0f;
    float variance = 0.0f;
    float stdDev = 0.0f;
    float centroid = 0.0f;
    float spread = 0.0f;
    float bandSum = 0.0f;         // entries within spread of the centroid
    float powerCentroid = 0.0f;
    float powerSpread = 0.0f;
    float bandEnergy = 0.0f;
    float flatnessDb = 0.0f;      // geometric over arithmetic mean of v^2, floored at -100
    float reserved19 = 0.0f;
    float referenceLevel = 0.0f;  // filled by no statistics routine
    float reserved21 = 0.0f;
    float meanAbsZ = 0.0f;

    static constexpr int numValues = 23;
    static constexpr float floorDb = -100.0f;

    // The start values of a frame's statistics: indices and centres -1, levels -100.
    static FrameStats sentinel() noexcept;

    // Every entry but the reserved ones and `referenceLevel`.
    void compute (const float* values, int numValues) noexcept;
};

static_assert (sizeof (FrameStats) == FrameStats::numValues * sizeof (float), "FrameStats is 23 packed floats");

struct MagPhase
{
    float magnitude = 0.0f;
    float phase = 0.0f;
};

class AnalysisFrame
{
public:
    using Complex = std::complex<float>;

    static constexpr int defaultMelBins = 128;

    // One cepstrum row: the coefficients (half the mel bins), their statistics
    // and their significance flags.
    struct CepstrumRow
    {
        std::vector<float> coefficients;
        FrameStats stats;
        CepstrumSignature signature;
    };

    explicit AnalysisFrame (int fftSize);

    std::vector<float> samples;      // 2N: the mono frame, then N zeros
    std::vector<float> envelopeRise; // 2N
    float onset_pos = 0.0f;          // frame start as a fraction of the input ring
    float onset_length = 0.0f;       // frame length as a fraction of the input ring
    std::atomic<bool> ready { false };
    bool empty = true;
    std::vector<Complex> spectrum;   // N
    std::vector<float> flux;         // N/2
    FrameStats spectrumStats, fluxStats;
    std::vector<float> cepstrumWork;          // 4N
    std::vector<Complex> cepstrumComplexWork; // 2N
    std::vector<Complex> crossSource;         // 2N
    std::vector<Complex> crossSourceConj;     // 2N
    FrameStats timeStats;
    std::vector<Complex> crossProduct;        // 2N
    std::vector<float> mel;
    std::vector<float> melChange;
    FrameStats melStats, melChangeStats;
    std::vector<float> melPhase;
    CepstrumRow cepstrum[2];                  // 0: of mel, 1: of melChange
    std::vector<MagPhase> magPhase;           // N
    int hits = 0;
    int attempts = 0;
    std::atomic<bool> isOnset { false };
    int onsetIndex = 0;

    // The FFT size N this frame is sized for.
    int getSize() const noexcept { return (int) spectrum.size(); }
    int getMelBins() const noexcept { return (int) mel.size(); }

    // Sizes every array (grown entries are zero), then clears. Same sizes allocate nothing.
    void resize (int fftSize, int melBins);

    // Zeroes the samples and the spectrum, empties the row-0 signature and marks
    // the frame empty; statistics, other rows and `ready` stay.
    void clear() noexcept;

    // Copies every feature of a frame of the same size; `onset_length` and
    // `magPhase` keep their values, the match counters return to 0.
    void copyFrom (const AnalysisFrame& source);

    // Resizes to half the array's length and copies the samples in.
    void setSamples (const std::vector<float>& values);

    // Takes a complex spectrum of N values, its magnitudes and phases, and the
    // conjugate of `crossSource`.
    void setSpectrum (const std::vector<Complex>& values);

    void crossSpectrum (const AnalysisFrame& other);

    void computeSpectrumStats() noexcept;
    void computeMel (double sampleRate) noexcept;
    void computeMelChange (const AnalysisFrame& previous) noexcept;
    void computeFlux (const AnalysisFrame& previous) noexcept;

    // The index of the strongest rise of the smoothed envelope, into `onsetIndex`.
    void findOnsetPosition() noexcept;

private:
    void resetStatistics() noexcept;

    JUCE_DECLARE_NON_COPYABLE (AnalysisFrame)
};

// The main processor's frame ring: one frame per frame step of the bar.
using FrameRing = LockedOwnedArray<AnalysisFrame>;
