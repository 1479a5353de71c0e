// The built VST3 module as a host sees it.
#include "support/TestHelpers.h"
#include "support/Vst3Host.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <set>

// Drives the built module through the hosting layer and checks what a host can observe: its
// description, buses, parameters, state, output, editor and latency. Tests that need a running
// plug-in own a HostedInstance and must check its pointer before use, printing its error when it
// is null. A processor made in-process by createPluginFilter serves as the reference for the
// hosted parameter list. Creation details, extensions, state and editor work go through the
// message thread helpers, while the audio blocks run on the test's own thread.
extern juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace testing_support;

struct HostedInstance
{
    HostedInstance (double sampleRate = 44100.0, int blockSize = 512)
    {
        // Assigned in the body because error is declared after instance: in an initialiser list it
        // would be passed on before it was constructed.
        instance = createHostedInstance (sampleRate, blockSize, error);
    }

    // The plug-in is handed over to be destroyed on the message thread, not on the test thread
    // that leaves the scope.
    ~HostedInstance() { destroyOnMessageThread (std::move (instance)); }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

// The processor's own parameter names, as an in-process instance lists them.
juce::StringArray ownParameterNames()
{
    juce::StringArray names;
    // The lambda writes to a local by reference, so this relies on the call returning only once
    // the lambda has run.
    runOnMessageThread ([&names]
                        {
                            // Owned inside the lambda, so the processor is created and destroyed
                            // on the message thread.
                            std::unique_ptr<juce::AudioProcessor> inProcess (createPluginFilter());

                            for (auto* p : inProcess->getParameters())
                                names.add (p->getName (1024));
                        });
    return names;
}

// Uses the same 1024 character limit as ownParameterNames, so that long names are cut alike on
// both sides of a comparison.
juce::StringArray parameterNames (juce::AudioProcessor& processor)
{
    juce::StringArray names;

    for (auto* p : processor.getParameters())
        names.add (p->getName (1024));

    return names;
}

TEST (Vst3Conformance, DescribesItselfAsAStereoEffect)
{
    const auto found = describeBuiltVst3();
    // Fatal on failure, since the first entry is dereferenced next.
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "TH Kettlerun");
    EXPECT_EQ (d.manufacturerName, "Tarnhollow Software");
    EXPECT_EQ (d.version, "8.3.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (Vst3Conformance, BusesMidiAndProgramList)
{
    HostedInstance hosted;
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    auto& plugin = *hosted.instance;

    ASSERT_EQ (plugin.getBusCount (true), 1);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (true, 0)->getName(), "In");
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (plugin.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());

    // The plug-in calls back the visit method that fits its format, so component stays null unless
    // this is a VST3 client.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        void* component = nullptr;
    } visitor;

    runOnMessageThread ([&] { plugin.getExtensions (visitor); });
    ASSERT_NE (visitor.component, nullptr);

    auto* component = static_cast<Steinberg::Vst::IComponent*> (visitor.component);
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    // A successful query hands back a pointer with a reference of its own, which the release at
    // the end of the test gives back. The component pointer is only borrowed and is not released.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &unitInfo), Steinberg::kResultOk);
    ASSERT_NE (unitInfo, nullptr);

    EXPECT_EQ (unitInfo->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo listInfo {};
    ASSERT_EQ (unitInfo->getProgramListInfo (0, listInfo), Steinberg::kResultOk);
    EXPECT_GE (listInfo.programCount, 1);

    Steinberg::Vst::String128 name {};
    // The list is named here by the id it reported, whereas getProgramListInfo took its index.
    // Program 0 exists because the count is at least 1.
    ASSERT_EQ (unitInfo->getProgramName (listInfo.id, 0, name), Steinberg::kResultOk);
    EXPECT_NE (name[0], 0) << "program 0 needs a name";

    unitInfo->release();
}

TEST (Vst3Conformance, HostedParametersStartWithTheProcessorsOwnList)
{
    const auto ownNames = ownParameterNames();

    HostedInstance hosted;
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    const auto hostedNames = parameterNames (*hosted.instance);

    // Only the front of the hosted list must match, so parameters that follow the processor's own
    // are allowed.
    ASSERT_GE (hostedNames.size(), ownNames.size());

    for (int i = 0; i < ownNames.size(); ++i)
        EXPECT_EQ (hostedNames[i], ownNames[i]) << "parameter " << i;

    // Unlike the names, the IDs are checked over the whole hosted list, including whatever follows
    // the processor's own parameters. The insert reports false for an ID already in the set.
    std::set<juce::String> ids;

    for (auto* p : hosted.instance->getParameters())
    {
        const auto id = static_cast<juce::AudioPluginInstance::HostedParameter*> (p)->getParameterID();
        EXPECT_TRUE (ids.insert (id).second) << "duplicate parameter ID " << id;
    }
}

TEST (Vst3Conformance, StateRoundTripsThroughTheHost)
{
    // State goes from A to B, then from B to a third instance, so a value that survives one
    // restore but is not saved again is found too.
    HostedInstance a, b;
    ASSERT_NE (a.instance, nullptr) << a.error;
    ASSERT_NE (b.instance, nullptr) << b.error;

    // Move the processor's own parameters of A away from their defaults. The
    // bypass and MIDI-controller parameters the wrapper adds after them are not state.
    const int ownCount = ownParameterNames().size();
    const auto& paramsA = a.instance->getParameters();
    ASSERT_GE (paramsA.size(), ownCount);

    for (int i = 0; i < ownCount; ++i)
    {
        auto* p = paramsA[i];
        // The target is at least 0.25 from the default: a default of 0.5 goes to 0.25, one of 0.4
        // goes to 0.75. An instance that ignored the state and kept its defaults would thus not
        // pass for a match.
        const float target = p->getDefaultValue() < 0.5f ? 0.75f : 0.25f;
        p->beginChangeGesture();
        p->setValueNotifyingHost (target);
        p->endChangeGesture();
    }

    juce::MemoryBlock stateA;
    runOnMessageThread ([&] { a.instance->getStateInformation (stateA); });
    ASSERT_GT (stateA.getSize(), 0u);

    auto sameValues = [ownCount] (juce::AudioProcessor& x, juce::AudioProcessor& y)
    {
        const auto& px = x.getParameters();
        const auto& py = y.getParameters();

        // Too short a list counts as a mismatch, which also keeps the indexing below in range.
        if (px.size() < ownCount || py.size() < ownCount)
            return false;

        for (int i = 0; i < ownCount; ++i)
            if (std::abs (px[i]->getValue() - py[i]->getValue()) > 1e-6f)
                return false;

        return true;
    };

    runOnMessageThread ([&] { b.instance->setStateInformation (stateA.getData(), (int) stateA.getSize()); });
    // Polled for up to 20 seconds, so the restored values need not be visible the moment
    // setStateInformation returns.
    EXPECT_TRUE (waitFor ([&] { return sameValues (*a.instance, *b.instance); }, 20000));

    juce::MemoryBlock stateB;
    runOnMessageThread ([&] { b.instance->getStateInformation (stateB); });

    HostedInstance c;
    ASSERT_NE (c.instance, nullptr) << c.error;
    runOnMessageThread ([&] { c.instance->setStateInformation (stateB.getData(), (int) stateB.getSize()); });
    EXPECT_TRUE (waitFor ([&] { return sameValues (*b.instance, *c.instance); }, 20000));
}

// Every block a host may send gives finite output, for silence and for noise.
struct RateAndSize
{
    double sampleRate;
    int blockSize;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RateAndSize.
void PrintTo (const RateAndSize& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.blockSize << " samples";
}

class Vst3FiniteOutput : public ::testing::TestWithParam<RateAndSize> {};

// Stops at the first NaN or infinity. The caller must keep numSamples within the buffer's length.
bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

// A null noise source means silence. Otherwise nextFloat's range of 0 up to 1 is stretched to -1
// up to 1: 0.75 becomes 0.5.
void fill (juce::AudioBuffer<float>& buffer, int numSamples, juce::Random* noise)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, noise != nullptr ? noise->nextFloat() * 2.0f - 1.0f : 0.0f);
}

TEST_P (Vst3FiniteOutput, SilenceAndNoiseStayFinite)
{
    const auto [sampleRate, blockSize] = GetParam();

    HostedInstance hosted (sampleRate, blockSize);
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    auto& plugin = *hosted.instance;
    prepareOnMessageThread (plugin, sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The fixed seed repeats the same noise in each run, so a failing block number can be
    // reproduced.
    juce::Random noise (1234);

    // About a second of audio, at least 8 blocks: silence first, then noise.
    const int numBlocks = juce::jmax (8, (int) (sampleRate / blockSize));

    // At 44100 Hz and 512 samples this is 86 blocks, 43 silent and 43 of noise. At 48000 Hz and
    // 4096 it is 11, split 5 and 6.
    for (int b = 0; b < numBlocks; ++b)
    {
        // processBlock works in place, so the buffer holds the last output and must be refilled
        // each time.
        fill (buffer, blockSize, b < numBlocks / 2 ? nullptr : &noise);
        // The plug-in may produce MIDI into this same buffer; without the clear, its output would
        // come back as input.
        midi.clear();
        plugin.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer, blockSize)) << "block " << b;
    }
}

// Three rates by nine sizes give 27 cases, with single samples and sizes that are not powers of
// two among them.
std::vector<RateAndSize> allRatesAndSizes()
{
    std::vector<RateAndSize> cases;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int size : { 1, 2, 3, 16, 64, 100, 512, 1000, 4096 })
            cases.push_back ({ rate, size });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatesAndSizes, Vst3FiniteOutput, ::testing::ValuesIn (allRatesAndSizes()),
                          [] (const ::testing::TestParamInfo<RateAndSize>& info)
                          {
                              // Test names must be unique and hold only letters, digits and
                              // underscores. The cast to int avoids the decimal point to_string
                              // gives a double: 44100Hz_512.
                              return std::to_string ((int) info.param.sampleRate) + "Hz_"
                                     + std::to_string (info.param.blockSize);
                          });

TEST (Vst3Conformance, VaryingBlockSizesBelowThePreparedMaximum)
{
    constexpr double sampleRate = 48000.0;
    constexpr int maxBlock = 1024;

    HostedInstance hosted (sampleRate, maxBlock);
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    prepareOnMessageThread (*hosted.instance, sampleRate, maxBlock);

    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (99);

    for (int b = 0; b < 200; ++b)
    {
        // nextInt gives 0 to 1023, so n runs from 1 to 1024: never empty, never above the prepared
        // maximum.
        const int n = 1 + random.nextInt (maxBlock);
        // The last argument keeps the allocation made for 1024 samples. The old contents are not
        // kept or cleared, so the fill must follow.
        buffer.setSize (2, n, false, false, true);
        fill (buffer, n, &random);
        midi.clear();
        hosted.instance->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer, n)) << "block " << b << " of " << n << " samples";
    }
}

// A host opens the editor in a window of its own while the blocks go on, and
// closes it before it lets the instance go.
TEST (Vst3Conformance, OpensAndClosesItsEditorInAHostWindow)
{
    HostedInstance hosted;
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    auto& plugin = *hosted.instance;
    prepareOnMessageThread (plugin, 44100.0, 512);

    bool has = false;
    runOnMessageThread ([&] { has = plugin.hasEditor(); });
    ASSERT_TRUE (has);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random noise (7);

    auto window = openEditorOnMessageThread (plugin);
    ASSERT_NE (window, nullptr);

    juce::Rectangle<int> size;
    runOnMessageThread ([&] { size = window->getEditor().getLocalBounds(); });
    // Pins the size the editor opens at; a deliberate change of that size has to be made here too.
    EXPECT_EQ (size, juce::Rectangle<int> (708, 584));

    // These blocks run on the test's thread while the editor lives on the message thread, as in a
    // host.
    for (int b = 0; b < 20; ++b)
    {
        fill (buffer, 512, &noise);
        midi.clear();
        plugin.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer, 512)) << "block " << b << " with the editor open";
    }

    // Must come before hosted goes out of scope, so that the editor is gone before its processor.
    ASSERT_TRUE (closeEditorOnMessageThread (std::move (window)));

    bool closed = false;
    runOnMessageThread ([&] { closed = plugin.getActiveEditor() == nullptr; });
    EXPECT_TRUE (closed);

    for (int b = 0; b < 20; ++b)
    {
        fill (buffer, 512, &noise);
        midi.clear();
        plugin.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer, 512)) << "block " << b << " after the editor closed";
    }
}

// The plug-in sizes its analysis when the host activates it and reports the new
// latency at once, on the host's thread: the host reads it as soon as its
// prepare returns, and nothing changes it later from another thread.
TEST (Vst3Conformance, TheHostReadsTheNewLatencyWhenActivationReturns)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        HostedInstance hosted (rate, 512);
        ASSERT_NE (hosted.instance, nullptr) << hosted.error;
        auto& plugin = *hosted.instance;

        int atReturn = -1;
        // The latency is read in the same message thread call as prepareToPlay. No queued message
        // can run in between, so a latency reported only through the message queue would be missed
        // and fail the test.
        runOnMessageThread ([&]
                            {
                                plugin.setRateAndBufferSizeDetails (rate, 512);
                                plugin.prepareToPlay (rate, 512);
                                atReturn = plugin.getLatencySamples();
                            });

        // A bar's share at 120 BPM: 2048 samples at 44.1 kHz.
        if (rate == 44100.0)
            EXPECT_EQ (atReturn, 2048);
        else
            EXPECT_GT (atReturn, 2048);

        // The pause and the drained queue give a late change from another thread or a posted
        // message time to show before the second reading.
        juce::Thread::sleep (200);
        drainMessageQueue();
        EXPECT_EQ (plugin.getLatencySamples(), atReturn);
    }
}
} // namespace
