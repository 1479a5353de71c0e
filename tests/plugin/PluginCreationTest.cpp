#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProc.h"
#include "plugin/SharedDataFixture.h"
#include "support/TestHelpers.h"
#include "support/ThreadNames.h"
#include "support/Vst3Host.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

using PluginCreation = SharedDataTest;

TEST_F (PluginCreation, VstWrapperMakesARootWithItsEffectsHost)
{
    runOnMessageThread ([]
                        {
                            auto made = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_VST3);
                            auto* root = dynamic_cast<KettlerunProc*> (made.get());
                            ASSERT_NE (root, nullptr);

                            EXPECT_TRUE (root->isRoot);
                            EXPECT_EQ (root->wrapperType, juce::AudioProcessor::wrapperType_VST3);
                            EXPECT_EQ (root->typeCode, 44);
                            EXPECT_EQ (root->getParameters().size(), root->getParameterCount());

                            auto* host = root->getEffectsHost();
                            EXPECT_EQ (host->name.toString(), "FXHost");
                            EXPECT_EQ (host->getDisplayName(), "Effects Host");
                            EXPECT_EQ (host->getNumSlots(), 4);

                            // The initial load has begun.
                            EXPECT_TRUE ((bool) root->settings.getProperty ("loaded", false));

                            // The wrapper's record is cleared again: a processor made now has none.
                            KettlerunProc later;
                            EXPECT_EQ (later.wrapperType, juce::AudioProcessor::wrapperType_Undefined);
                            EXPECT_FALSE (later.isRoot);
                        });
}

TEST_F (PluginCreation, InstancesShareOneSharedDataThatGoesWithThem)
{
    std::weak_ptr<MySharedData> shared;

    runOnMessageThread ([&shared]
                        {
                            auto a = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_VST3);
                            auto b = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_VST3);
                            auto* rootA = dynamic_cast<KettlerunProc*> (a.get());
                            auto* rootB = dynamic_cast<KettlerunProc*> (b.get());
                            ASSERT_TRUE (rootA != nullptr && rootB != nullptr);

                            EXPECT_NE (rootA, rootB);
                            EXPECT_EQ (rootA->sharedData, rootB->sharedData);
                            EXPECT_NE (rootA->getEffectsHost(), rootB->getEffectsHost());
                            shared = rootA->sharedData;
                        });

    drainMessageQueue();
    EXPECT_TRUE (waitFor ([&shared] { return shared.expired(); }, 5000));
}

// The built module as a host loads it: its component state is the processor's tree.
// Off: with the pads' players in the state, a set and get round trip grows the blob (by 58 bytes here).
TEST_F (PluginCreation, HostedModuleStateIsTheProcessorsTree)
{
    juce::String error;
    auto instance = createHostedInstance (44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    const auto getState = [&]
    {
        juce::MemoryBlock block;
        runOnMessageThread ([&] { instance->getStateInformation (block); });
        return block;
    };

    const auto first = getState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);

    juce::MemoryBlock componentState;
    ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));
    EXPECT_EQ (juce::ValueTree::readFromData (componentState.getData(), componentState.getSize()).getType().toString(),
               "Kettlerun");

    // A fresh instance's pads gain their loaded-state keys on the first load, so the
    // fixed point is the state after one load: loading it again changes nothing.
    const auto loadAndRead = [&] (const juce::MemoryBlock& state)
    {
        runOnMessageThread ([&] { instance->setStateInformation (state.getData(), (int) state.getSize()); });

        // The pads reload on their own threads; wait until what the plug-in reports settles.
        EXPECT_TRUE (waitForSettled (getState, 30000));
        return getState();
    };

    // The preset's "dirty" mark follows the load's own late notifications, so it is left out.
    const auto treeOf = [] (const juce::MemoryBlock& block)
    {
        auto hostXml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        juce::MemoryBlock bytes;

        if (hostXml != nullptr)
            if (auto* c = hostXml->getChildByName ("IComponent"))
                bytes.fromBase64Encoding (c->getAllSubText());

        auto xmlText = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).toXmlString();
        return xmlText.replace (" dirty=\"1\"", " dirty=\"0\"");
    };

    const auto second = loadAndRead (first);
    const auto third = loadAndRead (second);
    EXPECT_EQ (second.getSize(), third.getSize());
    EXPECT_EQ (treeOf (second), treeOf (third)) << "a set and get round trip of a loaded state changes nothing";

    destroyOnMessageThread (std::move (instance));
}
} // namespace
