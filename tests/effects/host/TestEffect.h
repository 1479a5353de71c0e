// An internal effect for slot tests: a test processor whose list shows its
// "Enabled" through a proxy followed by three parameters of its own, and
// whose state is a few bytes it remembers.
#pragma once

#include "core/TestProcessor.h"

namespace testing_support
{
class TestEffect : public TestProcessor
{
public:
    static constexpr int testTypeCode = 77;

    explicit TestEffect (const juce::String& effectName = "Test Effect") : TestProcessor (effectName)
    {
        typeCode = testTypeCode;
        autoLoadDefaultPreset = false;

        auto* enabledProxy = new MidiParam ("Enabled", &enabledParam);
        enabledProxy->setName ("Enabled");
        parameters.add (enabledProxy);
        addTestParameter ("Threshold", -60.0f, 0.0f);
        addTestParameter ("Ratio", 1.0f, 20.0f);
        addTestParameter ("Knee");
        registerParameters();
    }

    void getStateInformation (juce::MemoryBlock& data) override { data = stateToGive; }

    void setStateInformation (const void* data, int size) override
    {
        ++stateRestores;
        stateReceived.replaceAll (data, (size_t) size);
    }

    juce::MemoryBlock stateToGive, stateReceived;
    int stateRestores = 0;
};
} // namespace testing_support
