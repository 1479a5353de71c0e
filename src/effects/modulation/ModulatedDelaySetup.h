// Parameter and buffer set-up that the flanger, chorus and vibrato share.
// Message thread (construction), except growWork (audio thread).
#pragma once

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "effects/modulation/ModulatedDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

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

// The rings follow the bar, taken as no longer than this: a host's tempo of
// 1 BPM would ask for minutes (a near-0 tempo for gigabytes).
constexpr double longestBarSeconds = 60.0;

// The bar in samples at the shared tempo, at most longestBarSeconds. Any thread.
int boundedSamplesPerBar (const MySharedData& shared, double sampleRate) noexcept;

// The delay ring at two seconds and the feedback ring at one block, emptied.
// Both reserve room for the longest bar (the feedback ring that over
// feedbackDivision), so no tempo grows them on the audio thread; reserved
// room is written only as the rings reach it.
void prepareRings (ModulatedDelay::Ring& delayRing, ModulatedDelay::Ring& feedbackRing, double sampleRate,
                   int block, int feedbackDivision);

// What a swept delay with feedback (the flanger, the vibrato) keeps from one
// block to the next: its rings, its work buffers and where the sweep, the
// write and the feedback stand. Audio thread, except prepareLines.
struct SweptLines
{
    // Zeroes the work buffers, whose new storage holds anything.
    SweptLines() noexcept;

    // Empties the positions, not the rings.
    void clearBlockState() noexcept;
    // Empties the rings, the work buffer and the positions.
    void clearLines() noexcept;

    // Work buffers at the block size, emptied; the rings as prepareRings makes them.
    void prepareLines (double sampleRate, int blockSize, int feedbackDivision);

    int getDelayRingLength() const noexcept { return delayRing.getLength(); }
    int getFeedbackRingLength() const noexcept { return feedbackRing.getLength(); }

    ModulatedDelay::Ring delayRing { 2048 };
    ModulatedDelay::Ring feedbackRing { 512 };
    juce::AudioBuffer<float> workBuffer { 2, 512 };
    juce::AudioBuffer<float> speedBuffer { 2, 512 }; // the LFO's block, scaled, then its speeds

    double previousDepth = 0.0;
    std::array<double, 2> previousLfo {};
    float writePosition = 0.0f;
    double previousFeedback = 0.0;
    int feedbackPosition = 0;
    int displayPhase = 0;
};

// Applies the member's own saved state (the generator keys of its child in
// saveStateInto's tree) at once. loadStateFrom would hand the child to the
// member's load-save thread, which applies it after the owner's load has
// ended, so a restored effect's first blocks would still play the old LFO.
// The member's parameters that the owner shows are its proxies' and load with
// the owner's; its others stay as the owner made them. Runs where the owner's
// loadExtraState runs, while the owner does not process.
void loadMemberStateNow (InternalPlugin& member, const juce::ValueTree& parentState);
} // namespace ModulatedDelaySetup
