// Effects chosen for the thru and beats slots and for a player's slot, with
// their settings, saved and restored through the built VST3 as a host does:
// the project goes into one instance, its save into a fresh one, and what that
// one saves still holds every effect and every value.
#include "engine/KettlerunProjectRig.h"
#include "formats/HostedKettlerun.h"
#include "support/HostileTrees.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// Each slot's effect and each of its effect's stored values, in the main
// processor's chain and in the first player's, as text to compare.
juce::StringArray effectsOf (const juce::ValueTree& project)
{
    juce::StringArray lines;

    for (const auto& [owner, chain] : { std::pair { "main", project.getChildWithName ("effectsChain") },
                                        std::pair { "player", firstChainUnder (project.getChildWithName ("Sampler0")) } })
    {
        juce::ValueTree holder ("holder");
        holder.appendChild (chain.createCopy(), nullptr);

        // Empty slots left out: the plug-in's main chain has more of them than the project's.
        for (int s = 0; s < chain.getNumChildren(); ++s)
            if (const auto name = chain.getChild (s)["pluginName"].toString(); name.isNotEmpty())
                lines.add (juce::String (owner) + " " + chain.getChild (s).getType().toString() + " " + name);

        for (const auto& child : hostile_trees::parameterChildrenOf (holder))
            child.editedCopy (holder, [&] (juce::ValueTree& c)
                              { lines.add (juce::String (owner) + " " + child.path + " = " + juce::String ((double) c["value"], 4)); });
    }

    return lines;
}

// Gives k the project and waits until what it saves holds the same effects.
juce::MemoryBlock roundTrip (HostedKettlerun& k, const juce::MemoryBlock& project)
{
    const auto expected = effectsOf (HostedKettlerun::pluginTreeOf (project));
    k.setState (project);
    juce::StringArray saved;

    const bool same = waitFor ([&]
                               {
                                   drainMessageQueue();
                                   saved = effectsOf (HostedKettlerun::pluginTreeOf (k.getState()));
                                   return saved == expected;
                               },
                               20000);

    EXPECT_TRUE (same) << "expected:\n" << expected.joinIntoString ("\n") << "\nsaved:\n" << saved.joinIntoString ("\n");
    return k.getState();
}
} // namespace

TEST (KettlerunVst3EffectsState, ThruBeatsAndPlayerEffectsComeBackWithTheirValues)
{
    // The project as the editor makes it: effects chosen from the slots' menus, settings moved.
    const auto made = projectWithEffects();
    ASSERT_TRUE (made.tree.isValid());
    juce::MemoryBlock saved;

    {
        HostedKettlerun first;
        ASSERT_TRUE (first.isValid()) << first.error;
        saved = roundTrip (first, HostedKettlerun::withPluginTree (first.getState(), made.tree));
    }

    juce::ValueTree reopened;

    {
        HostedKettlerun second;
        ASSERT_TRUE (second.isValid()) << second.error;
        reopened = HostedKettlerun::pluginTreeOf (roundTrip (second, saved));
    }

    // What the second instance saved, opened again, has the effects with the values that were set.
    StateRig check;
    ASSERT_TRUE (check.restore (reopened));
    expectTheProjectsEffects (check, made.filterFrequency);
}
