/*
 * Shifts the pitch of channel 0 hop by hop and writes the result over the first two channels.
 * process swaps incoming samples for those of the last finished hop, and each time a hop is full
 * runHop turns it into the next one. lastPhase, summedPhase and the overlap ring carry the signal
 * from hop to hop, so hops must run in order and without gaps. prepare has to size everything
 * first, and reset returns all of that state to silence.
 */
#include "effects/time/Vocoder.h"

#include "effects/dynamics/EffectFrame.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
constexpr float vocoderTwoPi = juce::MathConstants<float>::twoPi;

// Into [-pi, pi): the multiple of 2 pi is taken off in double.
inline float vocoderWrapPhase (float t) noexcept
{
    // For example t = 4 gives floor (1.14) = 1, so one turn comes off and -2.28 is left.
    return (float) ((double) t - (double) std::floor (t / vocoderTwoPi + 0.5f) * juce::MathConstants<double>::twoPi);
}

bool vocoderIsFinite (const float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            return false;

    return true;
}
} // namespace

Vocoder::Vocoder()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = vocoderTypeCode;

    // The order of these two calls sets the indices: "Mix" must come first and "Pitch Shift"
    // second to match ParameterIndex, which runHop and the editor use for lookup.
    EffectFrame::addPlainProxy (*this, mixParam);

    EffectFrame::ParameterSetup shiftSetup;
    shiftSetup.units = "semis";
    shiftSetup.start = -24.0f;
    shiftSetup.end = 24.0f;
    shiftSetup.defaultValue = 0.0f;
    shiftSetup.initialValue = 0.0f;
    EffectFrame::addOwnParameter (*this, "Pitch Shift", shiftSetup);

    engine.autoLoadDefaultPreset = false;

    registerParameters();
}

Vocoder::~Vocoder()
{
    // Stopped here, while the engine and the vectors still exist: they are destroyed once this
    // body ends.
    stopLoadSaveThread();
}

void Vocoder::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    EffectFrame::forwardPlayHead (*this, newPlayHead, { &engine });
}

void Vocoder::prepare (double sampleRate, int blockSize)
{
    // The engine's own prepare sizes it for a tenth of a second; ours follows.
    engine.prepareToPlay (sampleRate, juce::jmax (1, blockSize));
    engine.setFFTSize (juce::jlimit (smallestFFTSize, largestFFTSize, blockSize));

    // Read back because the engine may have raised the size: a block of 300 gives N = 512, a hop
    // of 128 and a latency of 256.
    fftSize = engine.getFFTSize();
    hopSize = fftSize / 4;

    const auto n = (size_t) fftSize;

    for (auto* v : { &analysisFrame, &windowedFrame, &outputFrame, &magnitude, &phase, &lastPhase, &trueFrequency,
                     &synthMagnitude, &synthFrequency, &summedPhase, &overlapRing })
        v->assign (n, 0.0f);

    spectrum.assign (n, Complex {});
    synthSpectrum.assign (n, Complex {});
    inputFifo.assign ((size_t) hopSize, 0.0f);
    outputFifo.assign ((size_t) hopSize, 0.0f);

    reset();
    // Two hops: one to gather the input, and one because each frame starts with the previous hop.
    setLatencySamples (fftSize / 2);
}

// Refills in place and never resizes, so process can call it on the audio thread.
void Vocoder::reset()
{
    for (auto* v : { &analysisFrame, &windowedFrame, &outputFrame, &magnitude, &phase, &lastPhase, &trueFrequency,
                     &synthMagnitude, &synthFrequency, &summedPhase, &overlapRing, &inputFifo, &outputFifo })
        std::fill (v->begin(), v->end(), 0.0f);

    std::fill (spectrum.begin(), spectrum.end(), Complex {});
    std::fill (synthSpectrum.begin(), synthSpectrum.end(), Complex {});
    ringStart = 0;
    fifoFill = 0;
}

void Vocoder::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // Before prepare the hop is 0: count would stay 0 and the loop below would never end.
    if (n <= 0 || channels <= 0 || hopSize <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    // A bad sample would stay in the phases and the ring for good.
    const bool inputFinite = vocoderIsFinite (left, n);

    for (int done = 0; done < n;)
    {
        // Stops at the hop's end. With a hop of 128 and 100 samples gathered, a block of 64 is
        // taken as 28, then 36 after runHop.
        const int count = juce::jmin (n - done, hopSize - fifoFill);

        // In place: this stretch of input is taken before its output lands there.
        std::copy_n (left + done, count, inputFifo.data() + fifoFill);
        std::copy_n (outputFifo.data() + fifoFill, count, left + done);

        if (right != nullptr)
            std::copy_n (outputFifo.data() + fifoFill, count, right + done);

        fifoFill += count;
        done += count;

        if (fifoFill == hopSize)
        {
            runHop();
            fifoFill = 0;
        }
    }

    const bool outputFinite = vocoderIsFinite (left, n);

    if (! outputFinite)
        buffer.clear();

    // Bad input counts even when the output is finite, as it may still be waiting in the input
    // FIFO for a later hop.
    if (! inputFinite || ! outputFinite)
        reset();
}

void Vocoder::runHop() noexcept
{
    const int N = fftSize, H = hopSize, half = N / 2;

    // The previous hop and this one; positions 2H on stay 0.
    std::copy_n (analysisFrame.data() + H, H, analysisFrame.data());
    std::copy_n (inputFifo.data(), H, analysisFrame.data() + H);

    // Every second entry of the table: a Hann window over the two hops.
    const float* window = engine.getWindow().data();

    for (int k = 0; k < half; ++k)
        windowedFrame[(size_t) k] = analysisFrame[(size_t) k] * window[2 * k];

    engine.forwardTransform (windowedFrame.data(), spectrum.data(), true);

    // Twelve semitones up give 2, twelve down 0.5. Read once per hop, so a change takes effect at
    // the next hop.
    const float ratio = (float) std::pow (2.0, (double) getParameterById (pitchShiftIndex)->getPlainValue() / 12.0);
    const float e = vocoderTwoPi / (float) N;
    const float hop = (float) H;
    // With four hops to N this is 2 / pi, so a phase left over of pi / 2 means one bin higher.
    const float toBins = (float) N / hop / vocoderTwoPi;

    // Analysis: each bin's true frequency from its phase advance over the hop.
    for (int j = 0; j < half; ++j)
    {
        const auto x = spectrum[(size_t) j];
        const float m = std::hypot (x.real(), x.imag());
        magnitude[(size_t) j] = m;

        // The phase of a nearly silent bin is noise, so the bin is given its centre frequency and
        // its history starts again from 0.
        if (m < magnitudeFloor)
        {
            phase[(size_t) j] = lastPhase[(size_t) j] = 0.0f;
            trueFrequency[(size_t) j] = (float) j;
            continue;
        }

        const float p = std::atan2 (x.imag(), x.real());
        // A tone at the centre of bin j advances by j * pi / 2 per hop; what remains after taking
        // that off is its offset from the centre.
        const float t = vocoderWrapPhase (p - lastPhase[(size_t) j] - (float) j * e * hop);
        trueFrequency[(size_t) j] = (float) j + t * toBins;
        phase[(size_t) j] = lastPhase[(size_t) j] = p;
    }

    // Mapping: bins that land together add their magnitudes; the last one's frequency wins.
    std::fill (synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill (synthFrequency.begin(), synthFrequency.end(), 0.0f);
    std::fill (synthSpectrum.begin(), synthSpectrum.end(), Complex {});

    for (int j = 0; j < half; ++j)
    {
        // At ratio 0.5, bins 9 and 10 both land on 5 (4.5 and 5 round to it), and bin 10's
        // frequency is kept.
        const double target = std::floor ((double) j * ratio + 0.5);

        // Targets only grow with j, so the first one past the arrays ends the loop. Those from N /
        // 2 up to N are stored but not resynthesised.
        if (target >= N || target < 0.0)
            break;

        const auto k = (size_t) target;
        synthMagnitude[k] += magnitude[(size_t) j];

        if (synthMagnitude[k] < magnitudeFloor)
            summedPhase[k] = 0.0f;

        synthFrequency[k] = trueFrequency[(size_t) j] * ratio;
    }

    // Resynthesis with the phases summed hop by hop; the inverse completes the upper half.
    for (int j = 0; j < half; ++j)
    {
        const float m = synthMagnitude[(size_t) j];
        float a = 0.0f;

        // A bin that nothing landed on keeps a = 0, which also restarts its summed phase below.
        if (m != 0.0f)
        {
            const float expected = (float) j * e * hop;
            // The bin's own advance plus its offset is the full advance at the shifted frequency.
            // Wrapping each hop keeps the sum small enough for float precision.
            a = vocoderWrapPhase ((synthFrequency[(size_t) j] - (float) j) * e * hop + expected + summedPhase[(size_t) j]);
        }

        synthSpectrum[(size_t) j] = { m * std::cos (a), m * std::sin (a) };
        summedPhase[(size_t) j] = a;
    }

    engine.inverseTransform (outputFrame.data(), synthSpectrum.data());
    // The whole table this time: a Hann window over all N samples, fading the frame in and out.
    juce::FloatVectorOperations::multiply (outputFrame.data(), window, N);

    // Overlap-add from the hop's start, wrapping at the ring's end.
    const int first = N - ringStart;
    // With N = 512 and ringStart = 384, 128 samples go to the ring's end and the other 384 to its
    // beginning.
    juce::FloatVectorOperations::add (overlapRing.data() + ringStart, outputFrame.data(), first);
    juce::FloatVectorOperations::add (overlapRing.data(), outputFrame.data() + first, ringStart);

    // No later frame reaches this hop's stretch: it is finished.
    std::copy_n (overlapRing.data() + ringStart, H, outputFifo.data());
    std::fill_n (overlapRing.data() + ringStart, H, 0.0f);
    // N is four hops, so ringStart is always a multiple of H and the copy and clear above never
    // cross the ring's end.
    ringStart = (ringStart + H) % N;
}

void Vocoder::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // The message is delivered later on the message thread, so listeners are not called from
    // inside this call.
    if (sharedData != nullptr && sharedData->sampleRate.load() != 0.0)
        sendChangeMessage();
}
