// Parameter and buffer set-up that the flanger, chorus and vibrato share.
// Message thread (construction), except growWork (audio thread).
#pragma once

#include "core/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ModulatedDelaySetup
{
// Units, the value object's full and current range, then the plain value.
void setPlainRange (MidiParam& p, const juce::String& units, float start, float end, float value);

// A proxy of the LFO's "Freq": 0.1 .. 10 Hz on the LFO's skew, tempo sync
// allowed in measures over start .. end (skewed to put skewCentre in the
// middle; 0 for a linear range), switched to measures and set to value.
void setTempoSyncedRate (MidiParam& p, float start, float end, float skewCentre, float value);

// A work buffer of at least n samples per channel; it keeps its storage, so
// only a block longer than any before allocates.
void growWork (juce::AudioBuffer<float>& buffer, int n);

// Zeroes every sample, whatever the buffer's cleared flag says: the effects
// write their work buffers through views of the block's length, which the
// owning buffer's flag does not see.
void clearWork (juce::AudioBuffer<float>& buffer) noexcept;
} // namespace ModulatedDelaySetup
