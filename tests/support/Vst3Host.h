// Loads the built VST3 module the way a host does, through JUCE's VST3 hosting.
// Instances are created, prepared and destroyed on the message thread; blocks may
// run from the test thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace testing_support
{
// The module's .so, as built next to the tests.
juce::File builtVst3Binary();

// The bundle folder "TH Kettlerun.vst3" that holds it.
juce::File builtVst3Bundle();

// Every description that the VST3 format finds in the built bundle.
juce::OwnedArray<juce::PluginDescription> describeBuiltVst3();

// A hosted instance of the built module; null (with the error in `error`) on failure.
std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (double sampleRate, int blockSize,
                                                                 juce::String& error);

// Prepares on the message thread.
void prepareOnMessageThread (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// Destroys on the message thread (releasing resources first).
void destroyOnMessageThread (std::unique_ptr<juce::AudioPluginInstance> instance);
} // namespace testing_support
