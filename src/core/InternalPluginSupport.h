// Small pieces of the processor block loop that need no processor: the
// flush-to-zero guard, the MIDI activity level and the linear gain crossfade.
// All of them are audio-thread safe: no allocation, no lock.
#pragma once

#include <limits>

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

// Sets flush-to-zero and denormals-are-zero for the scope and gives the caller
// back its own control register on every way out.
class ScopedProcessorFlags
{
public:
    static constexpr unsigned int flushAndDenormalBits = 0x8040;

    ScopedProcessorFlags() noexcept
    {
       #if JUCE_INTEL
        saved = _mm_getcsr();
        _mm_setcsr (saved | flushAndDenormalBits);
       #else
        saved = (unsigned int) juce::FloatVectorOperations::getFpStatusRegister();
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
       #endif
    }

    ~ScopedProcessorFlags() noexcept
    {
       #if JUCE_INTEL
        _mm_setcsr (saved);
       #else
        juce::FloatVectorOperations::setFpStatusRegister ((intptr_t) saved);
       #endif
    }

private:
    unsigned int saved = 0;

    JUCE_DECLARE_NON_COPYABLE (ScopedProcessorFlags)
};

// The activity level (0..1) that views show for a block's MIDI.
namespace MidiActivity
{
constexpr float velocityScale = 0.007874016f; // 1/127 in single precision
constexpr double pitchWheelScale = 16129.0;    // 127 x 127: the top of the wheel reads slightly above 1
constexpr double smoothing = 0.9;
constexpr float floorWithEvents = 0.05f;
constexpr float floorWithoutEvents = 0.1f;

// The candidate after one more event; events that carry no level leave it.
inline float candidateAfter (const juce::MidiMessage& m, float candidate) noexcept
{
    if (m.isNoteOn (false))
        return (float) m.getVelocity() * velocityScale;

    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;

    if (m.isPitchWheel())
    {
        const auto* data = m.getRawData();
        return (float) ((data[2] * 128 + data[1]) / pitchWheelScale);
    }

    if (m.isAftertouch())
        return (float) m.getAfterTouchValue() / 127.0f;

    return candidate;
}

// The level after a block; hadEvents tells which of the two rules applies.
inline float levelAfter (float level, float candidate, bool hadEvents) noexcept
{
    if (hadEvents)
    {
        level = candidate > level ? candidate
                                  : (float) ((double) level * smoothing + (double) candidate * (1.0 - smoothing));
        return level < floorWithEvents ? 0.0f : level;
    }

    if (level > 0.0f)
    {
        level = (float) ((double) level * smoothing);

        if (level < floorWithoutEvents)
            level = 0.0f;
    }

    return level;
}

// The level of a whole block of MIDI.
inline float levelAfterBlock (float level, const juce::MidiBuffer& midi) noexcept
{
    float candidate = 0.0f;

    // Only short messages move the level; a longer one (system exclusive) would
    // be copied to the heap just to be looked at.
    for (const auto metadata : midi)
        if (metadata.numBytes <= 3)
            candidate = candidateAfter (metadata.getMessage(), candidate);

    return levelAfter (level, candidate, ! midi.isEmpty());
}
} // namespace MidiActivity

// Longer messages than this (system exclusive) are passed on, never copied:
// a copy of one may outgrow the reserved buffers of the audio thread.
constexpr int longestCopiedMidiMessage = 3;

// Adds the short messages of from that lie at sample positions before end to to.
inline void addShortMidiMessages (juce::MidiBuffer& to, const juce::MidiBuffer& from,
                                  int end = std::numeric_limits<int>::max()) noexcept
{
    for (const auto metadata : from)
        if (metadata.numBytes <= longestCopiedMidiMessage && metadata.samplePosition < end)
            to.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
}

// Multiplies channel ch by a gain moving linearly from g0 at sample 0 toward g1
// (sample k gets g0 + k (g1 - g0) / n); a constant gain when both are nearly equal.
inline void applyLinearGain (juce::AudioBuffer<float>& buffer, int ch, int n, float g0, float g1) noexcept
{
    if (juce::approximatelyEqual (g0, g1))
        buffer.applyGain (ch, 0, n, g0);
    else
        buffer.applyGainRamp (ch, 0, n, g0, g1);
}

// Adds channel ch of source with the same kind of gain.
inline void addWithLinearGain (juce::AudioBuffer<float>& buffer, int ch, const juce::AudioBuffer<float>& source,
                               int sourceCh, int n, float g0, float g1) noexcept
{
    if (juce::approximatelyEqual (g0, g1))
        buffer.addFrom (ch, 0, source, sourceCh, 0, n, g0);
    else
        buffer.addFromWithRamp (ch, 0, source.getReadPointer (sourceCh), n, g0, g1);
}
