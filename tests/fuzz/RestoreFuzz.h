// The restore targets' processor: one root processor, made as the plug-in's
// creation function makes it, that takes project states and preset files one
// after another as a host and a user hand them in, and renders a few blocks
// after each. Every inputsPerProcessor inputs it is torn down with its last
// restore still under way, and a new one takes over. One thread (the fuzz
// driver's, or a test's) uses it; the message thread runs its loop meanwhile.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace restore_fuzz
{
enum class Form
{
    state,      // the bytes a host stores in its project (a binary tree stream)
    xmlBlock,   // the XML text of the older XML block, put in that block
    presetFile  // a preset file's text, loaded by name as the user loads one
};

// How many inputs one processor takes before its teardown.
constexpr int inputsPerProcessor = 200;

// The pad sample the seeds name, as "~/" + padSampleName, in the home folder.
constexpr const char* padSampleName = "kettle-fuzz-pad.wav";

// That sample, written when missing (a quarter second of a decaying tone).
juce::File padSample();

// Restores the bytes in the given form into the processor and renders after it.
// Every fourth input is only queued: it is not waited for, and the next one
// overtakes it. Aborts when a block comes out holding a value that is not finite.
int restore (Form form, const std::uint8_t* data, std::size_t size);

// Queues the bytes as a state without waiting, count times over, then tears the
// processor down at once: the teardown after a storm of restores.
void queueThenTearDown (const std::uint8_t* data, std::size_t size, int count);

// Tears the processor down now (a new one is made for the next input).
void tearDown();

// The number of processors torn down so far.
int teardowns();
} // namespace restore_fuzz
