// A concrete processor for tests: stereo (or as asked), with a process hook
// that tests set, and counters for the preset steps the block loop posts.
#pragma once

#include "core/InternalPlugin.h"
#include "core/InternalPluginSupport.h"

#include "support/TestHelpers.h"

#include <functional>

namespace testing_support
{
class TestProcessor : public InternalPlugin
{
public:
    explicit TestProcessor (const juce::String& nameToUse = "Test Processor",
                            const juce::AudioChannelSet& layout = juce::AudioChannelSet::stereo())
        : InternalPlugin (layout.size() > 0 ? BusesProperties().withInput ("In", layout, true).withOutput ("Out", layout, true)
                                            : BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (nameToUse)
    {
    }

    ~TestProcessor() override { stopLoadSaveThread(); }

    const juce::String getName() const override { return name; }

    void prepare (double, int) override { ++prepareCalls; }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++processCalls;
        flagsDuringProcess = readControlRegister();

        if (hook)
            hook (buffer, midi);
    }

    juce::Component* createUI() override { return nullptr; }

    bool isBusy() override { return busy || InternalPlugin::isBusy(); }

    void loadPresetByName (const juce::String& preset) override { loadedPresets.add (preset); }
    void nextPreset() override { ++nextPresets; }
    void previousPreset() override { ++previousPresets; }

    // Appends a parameter to the list (not yet registered).
    MidiParam* addTestParameter (const juce::String& paramName, float start = 0.0f, float end = 1.0f)
    {
        auto* p = new MidiParam (paramName, MidiParam::Range (start, end));
        parameters.add (p);
        return p;
    }

    const juce::AudioBuffer<float>& getDryBuffer() const { return dryBuffer; }

    static unsigned int readControlRegister()
    {
       #if JUCE_INTEL
        return _mm_getcsr();
       #else
        return 0;
       #endif
    }

    juce::String name;
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> hook;
    std::atomic<bool> busy { false };
    int prepareCalls = 0;
    std::atomic<int> processCalls { 0 };
    unsigned int flagsDuringProcess = 0;
    std::atomic<int> nextPresets { 0 }, previousPresets { 0 };
    juce::StringArray loadedPresets;
};

// A play head that gives a plain playing position, as a host's would.
struct StaticPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (120.0);
        p.setPpqPosition (0.0);
        p.setIsPlaying (true);
        return p;
    }
};
} // namespace testing_support

namespace testing_support
{
// Builds a processor on the message thread and destroys it there.
template <typename Processor = TestProcessor>
struct MessageThreadOwned
{
    template <typename... Args>
    explicit MessageThreadOwned (Args&&... args)
    {
        runOnMessageThread ([&] { object = std::make_unique<Processor> (std::forward<Args> (args)...); });
    }

    ~MessageThreadOwned()
    {
        runOnMessageThread ([this] { object.reset(); });
    }

    Processor* operator->() const { return object.get(); }
    Processor& operator*() const { return *object; }

    std::unique_ptr<Processor> object;
};
} // namespace testing_support
