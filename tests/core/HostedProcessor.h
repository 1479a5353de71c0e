// A minimal framework processor that registers parameters the way the
// processor base does, so tests see what a host sees, plus a listener that
// records what reaches the host side and on which thread.
#pragma once

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

namespace testing_support
{
class HostedProcessor : public juce::AudioProcessor
{
public:
    HostedProcessor() : juce::AudioProcessor (BusesProperties()) {}

    // Registers the parameter; the processor owns it from now on.
    MidiParam* host (MidiParam* param)
    {
        addParameter (param);
        return param;
    }

    const juce::String getName() const override { return "Hosted"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// A processor with a parameter list of its own (not registered: the list owns them).
class ListProcessor : public HostedProcessor,
                      public ObjectWithParamArray
{
};

class HostRecorder : public juce::AudioProcessorListener
{
public:
    enum class Kind
    {
        value,
        gestureBegin,
        gestureEnd
    };

    struct Event
    {
        Kind kind;
        int index;
        float value;
        bool onMessageThread;
        juce::uint32 time;
    };

    std::vector<Event> events() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    int count (Kind kind, int index = -1) const
    {
        int n = 0;

        for (const auto& e : events())
            if (e.kind == kind && (index < 0 || e.index == index))
                ++n;

        return n;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        record (Kind::value, index, value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        record (Kind::gestureBegin, index, 0.0f);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        record (Kind::gestureEnd, index, 0.0f);
    }

private:
    void record (Kind kind, int index, float value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back ({ kind, index, value, juce::MessageManager::existsAndIsCurrentThread(),
                              juce::Time::getMillisecondCounter() });
    }

    mutable std::mutex mutex;
    std::vector<Event> recorded;
};
} // namespace testing_support
