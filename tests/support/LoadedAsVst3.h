// The process taken for a VST3 module's, as the framework records it for the
// instances a host loads, for as long as this object lives.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testing_support
{
struct LoadedAsVst3
{
    LoadedAsVst3() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3; }
    ~LoadedAsVst3() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous; }

    const juce::AudioProcessor::WrapperType previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
};
} // namespace testing_support
