// Hundreds of damaged project states and presets restored back to back into one
// main processor while its audio thread renders and the user loads presets, then
// the processor torn down at once with the last restores still being applied. Build it with the
// sanitizers too (scripts/sanitize.sh address|thread, SOURCES=RestoreStorm).
#include "engine/KettlerunProjectRig.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;

juce::MemoryBlock xmlBlockOfTree (const juce::ValueTree& tree)
{
    const auto text = tree.toXmlString();
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356); // "VC2!"
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}

// A few bytes changed, cut off or repeated, as a damaged project file has them.
juce::MemoryBlock damaged (const juce::MemoryBlock& original, juce::Random& random)
{
    juce::MemoryBlock bytes (original);

    for (int edits = 1 + random.nextInt (3); --edits >= 0 && bytes.getSize() > 16;)
    {
        const auto size = (int) bytes.getSize();
        const int at = random.nextInt (size);

        switch (random.nextInt (4))
        {
            case 0: bytes[at] = (char) random.nextInt (256); break;
            case 1: bytes[at] = (char) (bytes[at] ^ (1 << random.nextInt (8))); break;
            case 2: bytes.setSize ((size_t) juce::jmax (16, at), false); break;
            default:
            {
                const int length = juce::jmin (size - at, 1 + random.nextInt (64));
                juce::MemoryBlock copy (bytes.begin() + at, (size_t) length);
                bytes.insert (copy.getData(), copy.getSize(), (size_t) random.nextInt (size));
                break;
            }
        }
    }

    return bytes;
}
} // namespace

TEST (KettlerunProcRestoreStorm, DamagedStatesQueuedBackToBackThenTeardown)
{
    // Projects as the editor makes them: effects in the main chain and in a
    // player's chain, a preset saved from one, and a fresh processor's state.
    const auto project = projectWithEffects();
    ASSERT_TRUE (project.tree.isValid());

    juce::MemoryBlock fresh;
    {
        MessageThreadOwned<KettlerunProc> blank;
        runOnMessageThread ([&] { blank->getStateInformation (fresh); });
    }

    const std::vector<juce::MemoryBlock> seeds { bytesOf (project.tree), xmlBlockOfTree (project.tree), fresh,
                                                 xmlBlockOfTree (juce::ValueTree::readFromData (fresh.getData(), fresh.getSize())) };

    // Presets as the user keeps them, loaded by name from the preset menu meanwhile:
    // one of the project, and a damaged copy of it.
    const juce::StringArray presetNames { "Storm", "Storm Damaged" };
    {
        StateRig saver;
        ASSERT_TRUE (saver.restore (project.tree));
        juce::File saved;
        runOnMessageThread ([&]
                            {
                                saver.kettle.proc->meta.setProperty ("name", presetNames[0], nullptr);
                                saved = saver.kettle.proc->saveCurrentPreset();
                            });
        ASSERT_TRUE (saved.existsAsFile());

        juce::MemoryBlock text;
        ASSERT_TRUE (saved.loadFileAsData (text));
        juce::Random random (5);
        const auto copy = damaged (text, random);
        ASSERT_TRUE (saved.getSiblingFile (presetNames[1] + ".fx").replaceWithData (copy.getData(), copy.getSize()));
    }

    for (int teardown = 0; teardown < 3; ++teardown)
    {
        SCOPED_TRACE (teardown);
        auto rig = std::make_unique<StateRig>();
        auto& proc = *rig->kettle.proc;
        std::atomic<bool> rendering { true };

        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, rig->kettle.blockSize);
                               juce::MidiBuffer midi;

                               for (juce::int64 t = 0; rendering.load(); t += buffer.getNumSamples())
                               {
                                   for (int c = 0; c < 2; ++c)
                                       for (int i = 0; i < buffer.getNumSamples(); ++i)
                                           buffer.setSample (c, i, whiteNoise (c, t + i));

                                   midi.clear();
                                   const juce::ScopedLock sl (proc.getCallbackLock());
                                   rig->kettle.run (buffer, midi);
                               }
                           });

        juce::Random random (17 + teardown);

        for (int i = 0; i < 160; ++i)
        {
            const auto& seed = seeds[(size_t) random.nextInt ((int) seeds.size())];
            const auto bytes = random.nextInt (4) == 0 ? seed : damaged (seed, random);

            // A preset goes in without its session, as a preset file's state does.
            if (random.nextInt (5) == 0)
                proc.restoreState (bytes.getData(), (int) bytes.getSize(), false);
            else
                proc.setStateInformation (bytes.getData(), (int) bytes.getSize());

            if (random.nextInt (8) == 0)
                juce::MessageManager::callAsync ([&proc, name = presetNames[random.nextInt (presetNames.size())]]
                                                 {
                                                     proc.lastRequestedPreset.clear();
                                                     proc.loadPresetByName (name);
                                                 });

            if (i % 40 == 39)
                rig->settle();
        }

        rendering = false;
        audio.join();
        rig.reset();
    }
}
