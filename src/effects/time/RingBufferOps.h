// Block copies into and out of a ring buffer at a position, wrapping once at the
// ring's end, with a linear gain ramp from a start gain to an end gain over the block.
// Delay lines, pre-delays, histories and the grain ring use them.  Any thread; no
// allocation.  Blocks longer than the ring are not supported: only what fits in one
// pass around the ring is moved.
#pragma once

#include "core/SamplePages.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Writes the whole source into the ring from `position` on.  Nothing when the
// position is outside the ring.
void copyToRingWithRamp (juce::AudioBuffer<float>& ring, int position,
                         const juce::AudioBuffer<float>& source, float startGain, float endGain) noexcept;

// Adds the whole source into the ring from `position` on.
void addToRingWithRamp (juce::AudioBuffer<float>& ring, int position,
                        const juce::AudioBuffer<float>& source, float startGain, float endGain) noexcept;

// Replaces the destination with the destination-length ring region starting at `position`.
void copyFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                           int position, float startGain, float endGain) noexcept;

// Adds the destination-length ring region starting at `position` into the destination.
void addFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                          int position, float startGain, float endGain) noexcept;

// Gives a history storage for `samples` per channel that later sizes up to it
// take without allocating, unless `reserved` (the storage it has, kept by the
// caller) already covers that. Fresh storage is address space only until
// written: the kernel maps pages as they are first touched, and the caller
// clears only the length in use, so a history reserved for its longest bar
// holds in memory what its current bar needs. The content is lost. While no
// block runs.
void reserveRingStorage (juce::AudioBuffer<float>& ring, int channels, int samples, int& reserved);
// The same with the storage taken from pages (zeroed, given back to the system
// when freed); ring refers to them at their full length.
void reserveRingStorage (juce::AudioBuffer<float>& ring, SamplePages& pages, int channels, int samples, int& reserved);
// Sets the ring to `samples` per channel within those pages, without
// allocating; a length past them (never asked for once storage is reserved)
// gets storage of the ring's own. The content is not kept. Any thread.
void setRingLength (juce::AudioBuffer<float>& ring, const SamplePages& pages, int channels, int samples);
