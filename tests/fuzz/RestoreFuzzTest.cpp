// The restore targets' seeds are real projects and presets of the processor:
// pads holding a sample, effects in the main chain and in a player's chain. A
// seed that no longer restores as one (the state layout moved on) would leave
// the fuzzer mutating noise. With KETTLERUN_WRITE_RESTORE_SEEDS naming a folder,
// a test writes the seeds afresh into it (state/, xmlstate/, preset/). And what
// the fuzzing found is replayed as the fault it looked for showed itself: many
// restores queued on one processor, then its teardown.
#include "engine/KettlerunProjectRig.h"
#include "fuzz/RestoreFuzz.h"
#include "support/HostileTrees.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace testing_support;

constexpr int loadedPads = 3;

juce::String storedPadPath() { return "~/" + juce::String (restore_fuzz::padSampleName); }

juce::File seedsFolder() { return juce::File (juce::String::fromUTF8 (KETTLERUN_FUZZ_INPUTS)).getChildFile ("corpus"); }

bool padsLoaded (KettlerunProc& proc, const juce::File& sample)
{
    bool loaded = true;
    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < loadedPads; ++i)
                                loaded = loaded && ! proc.players[i]->isBusyOrRestoring()
                                         && proc.players[i]->getClipPath() == sample.getFullPathName();
                        });
    return loaded;
}

// Every property that names the sample by its full path names it from the home
// folder instead, so the seed finds the sample in whatever home a run has.
void nameFromHome (juce::ValueTree tree, const juce::String& fullPath)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto key = tree.getPropertyName (i); tree[key].toString() == fullPath)
            tree.setProperty (key, storedPadPath(), nullptr);

    for (auto child : tree)
        nameFromHome (child, fullPath);
}

// Below the root's own parameters, a parameter's child keeps its value only (its
// ranges and the rest take their defaults), inside the effects' states too: the
// seeds stay small while every part of a project is there.
void keepValuesOnly (juce::ValueTree tree)
{
    static const juce::Identifier value ("value");

    for (auto child : tree)
    {
        if (child.hasProperty (value) && child.getNumChildren() == 0)
            for (int i = child.getNumProperties(); --i >= 0;)
                if (child.getPropertyName (i) != value)
                    child.removeProperty (child.getPropertyName (i), nullptr);

        if (child.hasProperty ("state") && child.hasProperty ("pluginName"))
        {
            auto effect = hostile_trees::effectStateOf (child);
            keepValuesOnly (effect);
            hostile_trees::setEffectState (child, effect);
        }

        keepValuesOnly (child);
    }
}

void trimBelowTheRoot (juce::ValueTree root)
{
    for (auto child : root)
        keepValuesOnly (child);
}

void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile (name).replaceWithData (data, size));
}

void writeSeeds (const juce::File& root)
{
    const auto sample = restore_fuzz::padSample();
    const auto project = projectWithEffects();
    ASSERT_TRUE (project.tree.isValid());

    StateRig rig;
    ASSERT_TRUE (rig.restore (project.tree));
    runOnMessageThread ([&]
                        {
                            for (int i = 0; i < loadedPads; ++i)
                                rig.kettle.proc->players[i]->loadFile (sample.getFullPathName());
                        });
    ASSERT_TRUE (waitFor ([&] { return padsLoaded (*rig.kettle.proc, sample); }, 30000));
    ASSERT_TRUE (rig.settle());

    auto withPads = rig.save();
    nameFromHome (withPads, sample.getFullPathName());
    trimBelowTheRoot (withPads);

    juce::MemoryBlock fresh;
    {
        MessageThreadOwned<KettlerunProc> blank;
        runOnMessageThread ([&] { blank->getStateInformation (fresh); });
    }

    auto blank = juce::ValueTree::readFromData (fresh.getData(), fresh.getSize());
    trimBelowTheRoot (blank);

    for (const auto& [name, tree] : { std::pair { "project", withPads }, std::pair { "fresh", blank } })
    {
        const auto bytes = bytesOf (tree);
        writeSeed (root.getChildFile ("state"), juce::String (name) + ".state", bytes.getData(), bytes.getSize());
        const auto text = tree.toXmlString();
        writeSeed (root.getChildFile ("xmlstate"), juce::String (name) + ".xml", text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // A preset as the save panel writes it, of the project with its pads.
    ASSERT_TRUE (rig.restore (withPads));
    juce::File preset;
    runOnMessageThread ([&]
                        {
                            rig.kettle.proc->meta.setProperty ("name", "Seed", nullptr);
                            preset = rig.kettle.proc->saveCurrentPreset();
                        });
    auto xml = juce::parseXML (preset);
    ASSERT_NE (xml, nullptr);

    // The state the preset holds, trimmed as the others are.
    juce::MemoryBlock state;
    state.loadFromHexString (xml->getStringAttribute ("state"));
    auto presetState = juce::ValueTree::readFromData (state.getData(), state.getSize());
    ASSERT_TRUE (presetState.isValid());
    nameFromHome (presetState, sample.getFullPathName());
    trimBelowTheRoot (presetState);
    const auto trimmed = bytesOf (presetState);
    xml->setAttribute ("state", juce::String::toHexString (trimmed.getData(), (int) trimmed.getSize()));

    const auto text = xml->toString();
    writeSeed (root.getChildFile ("preset"), "project.fx", text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

TEST (RestoreFuzzSeeds, WrittenOnRequest)
{
    const auto* folder = std::getenv ("KETTLERUN_WRITE_RESTORE_SEEDS");

    if (folder == nullptr || *folder == 0)
        GTEST_SKIP() << "KETTLERUN_WRITE_RESTORE_SEEDS names no folder";

    writeSeeds (juce::File (juce::String::fromUTF8 (folder)));
}

// The project seeds, as a state, as XML and as a preset file loaded by name,
// bring back the pads and the effects.
TEST (RestoreFuzzSeeds, TheProjectSeedsRestoreItsPadsAndEffects)
{
    const auto sample = restore_fuzz::padSample();

    for (const auto* seed : { "state/project.state", "xmlstate/project.xml", "preset/project.fx" })
    {
        SCOPED_TRACE (seed);
        const auto file = seedsFolder().getChildFile (seed);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        StateRig rig;
        auto& proc = *rig.kettle.proc;

        if (file.hasFileExtension ("fx"))
        {
            const auto placed = proc.getPresetFolder().getChildFile ("User").getChildFile ("Seed.fx");
            ASSERT_TRUE (placed.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.copyFileTo (placed));
            runOnMessageThread ([&] { proc.loadPresetByName ("Seed"); });
        }
        else if (file.hasFileExtension ("xml"))
        {
            const auto block = hostile_trees::xmlBlockOf (bytes.toString());
            proc.setStateInformation (block.getData(), (int) block.getSize());
        }
        else
        {
            proc.setStateInformation (bytes.getData(), (int) bytes.getSize());
        }

        ASSERT_TRUE (rig.settle());
        ASSERT_TRUE (waitFor ([&] { return padsLoaded (proc, sample); }, 30000));
        // The filter's frequency is the one thing taken as the seed holds it.
        expectTheProjectsEffects (rig, effectValue (rig.chain(), 1, AutoFilterProcessor::freqIndex));
    }
}

// Five hundred restores queued back to back on one processor, its teardown at
// once after the last: each state seed, and each input the state fuzzing kept.
TEST (RestoreFuzz, RestoresQueuedBackToBackThenTheTeardown)
{
    constexpr int queued = 500;
    const auto inputs = juce::File (juce::String::fromUTF8 (KETTLERUN_FUZZ_INPUTS));

    for (const auto* kind : { "corpus", "findings" })
    {
        for (const auto& file : inputs.getChildFile (kind).getChildFile ("state").findChildFiles (juce::File::findFiles, false))
        {
            SCOPED_TRACE (file.getFileName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));

            const int before = restore_fuzz::teardowns();
            restore_fuzz::queueThenTearDown (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), queued);
            EXPECT_EQ (restore_fuzz::teardowns(), before + 1);
        }
    }
}
