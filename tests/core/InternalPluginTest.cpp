/*
 * Exercises a processor through TestProcessor: what it reports about itself, which bus layouts it
 * takes, and how its parameters, preset names, play head and effects host behave. Each test builds
 * its processors inside a lambda handed to onMessageThread, so they are made, used and destroyed
 * on the message thread. A parameter made by addTestParameter enters the list behind
 * getParameters() only when registerParameters runs, so tests that read the list or use parameter
 * indexes call that first.
 */
#include "core/TestProcessor.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed ASSERT inside
// the lambda likewise ends just the lambda, and nothing after the call in the tests depends on it
// having finished.
template <typename Fn>
void onMessageThread (Fn&& fn)
{
    ASSERT_TRUE (runOnMessageThread (std::forward<Fn> (fn)));
}

// The member parameters can be read through their fields at once, yet the processor's own list
// stays empty, so code that walks getParameters() does not meet them.
TEST (InternalPlugin, NewProcessorHasItsMemberParametersOutsideItsList)
{
    onMessageThread ([]
                     {
                         TestProcessor p;

                         EXPECT_EQ (p.enabledParam.getParameterID(), "intPlugEnabled");
                         EXPECT_EQ (p.enabledParam.getName (100), "Enabled");
                         EXPECT_EQ (p.enabledParam.getPlainValue(), 1.0f);

                         EXPECT_EQ (p.gainParam.getPlainValue(), 1.0f);
                         EXPECT_EQ (p.gainParam.getCurrentRangeStart(), -20.0f);
                         EXPECT_EQ (p.gainParam.getCurrentRangeEnd(), 20.0f);
                         EXPECT_EQ (p.gainParam.getUnits(), "dB");

                         EXPECT_EQ (p.mixParam.getPlainValue(), 100.0f);
                         EXPECT_EQ (p.mixParam.getUnits(), "%");

                         EXPECT_EQ (p.liveParam.getParameterID(), "live");
                         EXPECT_EQ (p.liveParam.getName (100), "Live");
                         EXPECT_EQ (p.liveParam.getPlainValue(), 0.0f);

                         // Both ways of counting must agree on zero, although four member
                         // parameters have just been read.
                         EXPECT_EQ (p.getParameterCount(), 0);
                         EXPECT_EQ (p.getParameters().size(), 0);

                         EXPECT_EQ (p.getTailLengthSeconds(), 1.0);
                         EXPECT_EQ (p.getNumPrograms(), 1);
                         EXPECT_EQ (p.getCurrentProgram(), 1);
                         // With no name in meta the program falls back to "Default", while the
                         // preset name stays empty. Once a name is stored, both give that name.
                         EXPECT_EQ (p.getProgramName (0), "Default");
                         EXPECT_EQ (p.getCurrentPresetName(), "");
                     });
}

// registerParameters can be called again whenever parameters were added: those already listed keep
// their place and the new ones follow in the order they were made.
TEST (InternalPlugin, RegisterParametersOnlyAddsWhatIsNew)
{
    onMessageThread ([]
                     {
                         TestProcessor p;
                         auto* a = p.addTestParameter ("A");
                         p.registerParameters();
                         ASSERT_EQ (p.getParameters().size(), 1);

                         // Nothing was added since the last call, so A must not be listed twice.
                         p.registerParameters();
                         EXPECT_EQ (p.getParameters().size(), 1);

                         auto* b = p.addTestParameter ("B");
                         auto* c = p.addTestParameter ("C");
                         p.registerParameters();

                         ASSERT_EQ (p.getParameters().size(), 3);
                         EXPECT_EQ (p.getParameters()[0], a);
                         EXPECT_EQ (p.getParameters()[1], b);
                         EXPECT_EQ (p.getParameters()[2], c);
                         // The index is the position in the list: A is 0, B is 1, C is 2. A later
                         // registration must not shift the earlier ones.
                         EXPECT_EQ (c->getParameterIndex(), 2);
                     });
}

// JUCE's AudioProcessor deletes the parameters in its own list. One that was made but not yet
// registered is not in there, so the processor has to free it by other means.
TEST (InternalPlugin, UnregisteredParametersGoWithTheProcessor)
{
    onMessageThread ([]
                     {
                         auto p = std::make_unique<TestProcessor>();
                         p->addTestParameter ("A");
                         p->registerParameters();
                         // A WeakReference turns null when its object is deleted, so the check
                         // after reset() touches no freed memory.
                         juce::WeakReference<MidiParam> late (p->addTestParameter ("Late"));
                         p.reset();
                         EXPECT_EQ (late.get(), nullptr);
                     });
}

TEST (InternalPlugin, DescribesItselfAsANativeEffect)
{
    onMessageThread ([]
                     {
                         TestProcessor p ("Overdrive 5");
                         p.typeCode = 18;
                         juce::PluginDescription d;
                         // A time other than the default, so that the check for juce::Time() below
                         // shows the call overwrote it.
                         d.lastFileModTime = juce::Time (12345);
                         p.fillInPluginDescription (d);

                         EXPECT_EQ (d.name, "Overdrive 5");
                         EXPECT_EQ (d.descriptiveName, "Overdrive 5");
                         EXPECT_EQ (d.fileOrIdentifier, "Overdrive 5");
                         EXPECT_EQ (d.lastFileModTime, juce::Time());
                         EXPECT_EQ (d.pluginFormatName, "custom");
                         EXPECT_EQ (d.category, "Native");
                         EXPECT_EQ (d.manufacturerName, "Tarnhollow Software");
                         EXPECT_EQ (d.version, "8.3.0");
                         EXPECT_EQ (d.uniqueId, 18);
                         EXPECT_EQ (d.numInputChannels, 2);
                         EXPECT_EQ (d.numOutputChannels, 2);
                         EXPECT_FALSE (d.isInstrument);

                         // The description is reused and still says isInstrument is false from the
                         // first processor, so true can only come from this call.
                         TestProcessor generator ("LFO", juce::AudioChannelSet::disabled());
                         generator.fillInPluginDescription (d);
                         EXPECT_TRUE (d.isInstrument);
                     });
}

// Two rules have to hold together: input equals output, and the set is mono or stereo. LCR to LCR
// breaks just the second, mono to stereo just the first.
TEST (InternalPlugin, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Case { juce::AudioChannelSet in, out; bool accepted; };
    const std::vector<Case> cases {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
        { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
    };

    onMessageThread ([&]
                     {
                         TestProcessor p;

                         for (const auto& c : cases)
                         {
                             // Built anew for every case, since add() appends: a reused layout
                             // would gather more buses with each round.
                             juce::AudioProcessor::BusesLayout layout;
                             layout.inputBuses.add (c.in);
                             layout.outputBuses.add (c.out);
                             EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
                                 << c.in.getDescription() << " -> " << c.out.getDescription();
                         }
                     });
}

// Other characters are dropped, not replaced: "Multi-Band (EQ)_2" loses its hyphen, space and
// brackets and becomes "MultiBandEQ_2".
TEST (InternalPlugin, StateIdentifierKeepsLettersDigitsAndUnderscores)
{
    onMessageThread ([]
                     {
                         // std::pair deduces const char* from the literals, whatever their length,
                         // so the four pairs have one type and can share an initializer list.
                         for (const auto& [name, id] : { std::pair { "FFT Processor", "FFTProcessor" },
                                                         std::pair { "Overdrive 5", "Overdrive5" },
                                                         std::pair { "Plugin", "Plugin" },
                                                         std::pair { "Multi-Band (EQ)_2", "MultiBandEQ_2" } })
                         {
                             TestProcessor p (name);
                             EXPECT_EQ (p.getStateIdentifier().toString(), juce::String (id));
                         }
                     });
}

// A parameter that stands for one in an effect slot is shown with that effect's name in brackets
// before its own. An ordinary parameter keeps its plain name.
TEST (InternalPlugin, ParameterNameCarriesTheSlotEffectsName)
{
    onMessageThread ([]
                     {
                         TestProcessor p;
                         auto* plain = p.addTestParameter ("A Long Parameter Name");

                         auto* host = p.getEffectsHost();
                         auto slot = host->getSlot (0);
                         slot->effect->installInternalPlugin (new TestProcessor ("Compressor"), "custom-Compressor");

                         // The processor shows the slot's first macro through a proxy.
                         auto* threshold = new MidiParam ("Threshold", slot->getParameterById (0));
                         threshold->setName ("Threshold");
                         p.parameters.add (threshold);
                         // Registers both at once: the plain parameter was made first and gets
                         // index 0, the proxy gets index 1. The names below are asked for by these
                         // indexes.
                         p.registerParameters();

                         // JUCE marks the getParameterName overload that takes an index as
                         // deprecated, so the warning is silenced around these calls alone.
                         JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
                         EXPECT_EQ (p.getParameterName (0, 4), plain->getName (100));
                         // The length limit of 4 does not shorten the name: the full text comes
                         // back.
                         EXPECT_EQ (p.getParameterName (0, 4), "A Long Parameter Name");
                         EXPECT_EQ (p.getParameterName (1, 100), "(Compressor) Threshold");
                         JUCE_END_IGNORE_WARNINGS_GCC_LIKE
                     });
}

// A null play head does not clear the one already set; the last real one stays in use.
TEST (InternalPlugin, KeepsItsPlayHeadWhenGivenNone)
{
    onMessageThread ([]
                     {
                         TestProcessor p;
                         StaticPlayHead head;
                         p.setPlayHead (&head);
                         p.setPlayHead (nullptr);
                         EXPECT_EQ (p.getPlayHead(), &head);
                     });
}

// Three keys can hold the preset name: "name" wins over "preset_name", which wins over
// "presetName". The keys are added from weakest to strongest and none is removed, so each new one
// has to win over those already there.
TEST (InternalPlugin, CurrentPresetNameFollowsTheMetaKeys)
{
    onMessageThread ([]
                     {
                         TestProcessor p;
                         p.meta.setProperty ("presetName", "Oldest", nullptr);
                         EXPECT_EQ (p.getCurrentPresetName(), "Oldest");
                         p.meta.setProperty ("preset_name", "Older", nullptr);
                         EXPECT_EQ (p.getCurrentPresetName(), "Older");
                         p.meta.setProperty ("name", "Current", nullptr);
                         EXPECT_EQ (p.getCurrentPresetName(), "Current");
                         EXPECT_EQ (p.getProgramName (0), "Current");
                     });
}

// The call is made for its side effect: it returns no component but turns debugMode on.
TEST (InternalPlugin, DebugComponentSetsTheSharedFlag)
{
    onMessageThread ([]
                     {
                         TestProcessor p;
                         // Cleared first, so the flag can only be true below because the call set
                         // it.
                         p.sharedData->debugMode = false;
                         EXPECT_EQ (p.createDebugComponent(), nullptr);
                         EXPECT_TRUE (p.sharedData->debugMode);
                     });
}

TEST (InternalPlugin, EffectsHostIsMadeOnceOnDemand)
{
    onMessageThread ([]
                     {
                         TestProcessor p;
                         auto* host = p.getEffectsHost();
                         // Without this check two null results would count as the same host.
                         ASSERT_NE (host, nullptr);
                         EXPECT_EQ (p.getEffectsHost(), host);
                     });
}

// The searcher thread object comes with the processor, but constructing the processor does not
// start it.
TEST (InternalPlugin, PresetSearcherExistsButNeverRuns)
{
    onMessageThread ([]
                     {
                         TestProcessor p;
                         ASSERT_NE (p.presetSearcher, nullptr);
                         EXPECT_EQ (p.presetSearcher->getThreadName(), "Preset Searching");
                         EXPECT_FALSE (p.presetSearcher->isThreadRunning());
                     });
}
} // namespace
