#include "support/Vst3Host.h"
#include "support/TestHelpers.h"

namespace testing_support
{
juce::File builtVst3Binary()
{
    return juce::File (juce::String::fromUTF8 (KETTLERUN_VST3_BINARY));
}

juce::File builtVst3Bundle()
{
    // <bundle>/Contents/<arch>-linux/<name>.so
    return builtVst3Binary().getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> describeBuiltVst3()
{
    juce::OwnedArray<juce::PluginDescription> found;

    runOnMessageThread ([&found]
                        {
                            juce::VST3PluginFormat format;
                            format.findAllTypesForFile (found, builtVst3Bundle().getFullPathName());
                        });
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> createHostedInstance (double sampleRate, int blockSize,
                                                                 juce::String& error)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;

    runOnMessageThread ([&]
                        {
                            juce::VST3PluginFormat format;
                            juce::OwnedArray<juce::PluginDescription> found;
                            format.findAllTypesForFile (found, builtVst3Bundle().getFullPathName());

                            if (found.isEmpty())
                            {
                                error = "no plug-in found in " + builtVst3Bundle().getFullPathName();
                                return;
                            }

                            instance = format.createInstanceFromDescription (*found[0], sampleRate,
                                                                             blockSize, error);
                        });
    return instance;
}

void prepareOnMessageThread (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    runOnMessageThread ([&]
                        {
                            instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
                            instance.prepareToPlay (sampleRate, blockSize);
                        });
}

void destroyOnMessageThread (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    runOnMessageThread ([&instance]
                        {
                            if (instance != nullptr)
                                instance->releaseResources();

                            instance.reset();
                        });
}
} // namespace testing_support
