// The FFT engine of the beat analysis: the size rule, the window table, the
// input ring of the analysed audio and the transforms that turn a stretch of
// that ring into an AnalysisFrame's features. The spectrum analyser builds on it.
//
// Threads: setFFTSize and the frame work run on the analysis thread (or under
// the owner's callback lock); writeInput and resetInput on the audio thread.
// The owner serialises the ring's writers and fillFrame with one lock, and a
// frame is filled only once isFrameComplete says the audio thread has passed it.
#pragma once

#include "core/SamplePages.h"
#include "engine/AnalysisFrame.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

class FrameEngine
{
public:
    using Complex = AnalysisFrame::Complex;

    // Frame mel bands run from 20 Hz to 20 kHz.
    static constexpr int melBinsPerFrame = 128;
    static constexpr int cepstrumSize = 256;

    FrameEngine();
    virtual ~FrameEngine() = default;

    // Rounds size up to a power of two; when that differs from N, makes the new
    // transform and resizes the work arrays. Returns true when N changed.
    // A size of 0 or less is ignored.
    bool setFFTSize (int size, bool flag = false);
    int getFFTSize() const noexcept { return fftSize; }
    bool getSizeFlag() const noexcept { return sizeFlag; }

    // 1 = periodic Hann (the default); 0 = no windowing; anything else = rectangular.
    void setWindowType (int type);
    int getWindowType() const noexcept { return windowType; }
    const std::vector<float>& getWindow() const noexcept { return window; }

    float getHop() const noexcept { return hop; }
    void setHop (float samples) noexcept { hop = samples; }
    void setHopFraction (float fraction) noexcept { hop = (float) fftSize * fraction; }

    // A stand-alone analyser: a ring of two seconds and N = a tenth of a second.
    void prepare (double sampleRate);

    // Audio thread: writes a block into the ring, wrapping, at ring position
    // `at` when given (the caller's bar phase, so frames keep their bar
    // positions across a reset mid-bar), else after the previous block. The
    // ring is re-made (the only allocation here) when ringLength differs.
    void writeInput (const juce::AudioBuffer<float>& block, int ringLength, int at = -1);
    void resetInput() noexcept;
    bool isFrameComplete (int start, int length) const noexcept;
    int getWriteIndex() const noexcept { return writeIndex.load(); }
    const juce::AudioBuffer<float>& getInputRing() const noexcept { return inputRing; }

    // Copies `length` mono samples from the ring at `start` into the frame,
    // zero-padded to twice the length, and transforms it.
    void fillFrame (int start, int length, AnalysisFrame& frame);

    // The first half of fillFrame: the frame's position, and its samples from
    // the ring, without the transform. Touches none of the engine's work
    // arrays, so another engine of the same size can transform the frame.
    void copyFrameInput (int start, int length, AnalysisFrame& frame) const;

    // Windows the frame's N samples, transforms them, and fills the frame's
    // spectrum, magnitudes and phases.
    void transformFrame (AnalysisFrame& frame);

    // count mel bands of a complex spectrum of n bins (bin n/2 = Nyquist) as
    // log10 (sum + 1) of triangle-weighted magnitudes; phases when phaseOut is set.
    static void melBands (const Complex* spectrum, int n, float* out, int count, double sampleRate,
                          double melLow, double melHigh, float* phaseOut) noexcept;

    // The weight of a bin d Hz from a band centre, for a band of half-width w.
    static float melTriangleWeight (double d, double w) noexcept { return d < w ? (float) (1.0 - d / w) : 0.0f; }

    static double hzToMel (double hz) noexcept { return 2595.0 * std::log10 (1.0 + hz / 700.0); }
    static double melToHz (double mel) noexcept { return 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0); }
    static double frameMelLow() noexcept { return hzToMel (20.0); }
    static double frameMelHigh() noexcept { return hzToMel (20000.0); }

    // The unscaled DCT-II cepstrum (64 coefficients, c[0] = 0) of a feature row
    // of the frame, its statistics and its signature; `engine` must be of size 256.
    // which: 0 = of `mel`, 1 = of `melChange`.
    static void computeCepstrum (AnalysisFrame& frame, FrameEngine& engine, const std::vector<float>& row, int which) noexcept;

    // N complex values through the real-only inverse transform; the first N floats land in out.
    void inverseTransform (float* out, const Complex* values) noexcept;

    // N real samples of the caller's, unwindowed, through the real-only forward
    // transform; N complex values land in out. With nonNegativeOnly, bins 0 to
    // N/2 are computed and the upper ones come out 0. Uses the engine's work
    // buffer, so it must not run beside another transform of this engine.
    void forwardTransform (const float* in, Complex* out, bool nonNegativeOnly = true) noexcept;

    // The spectrum of the last full transform.
    const std::vector<Complex>& getSpectrum() const noexcept { return spectrum; }

protected:
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> scratch;
    std::vector<Complex> spectrum;
    std::vector<float> window;
    float hop = 0.0f;
    int windowType = 1;
    juce::AudioBuffer<float> inputRing;
    SamplePages inputRingPages; // what inputRing refers to: seconds of audio, given back when freed
    std::atomic<int> writeIndex { 0 };
    int fftSize = 0;
    bool sizeFlag = false;

    // A fresh, cleared input ring of that many samples a channel. Not real-time.
    void sizeInputRing (int ringLength);
    void applySize (int powerOfTwo);
    void rebuildWindow();

    JUCE_DECLARE_NON_COPYABLE (FrameEngine)
};
