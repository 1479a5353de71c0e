// Snapshots of the preset chooser, the level meters and the parameter editor
// with a live main processor behind them, for a person to look at.
#include "ui/Snapshot.h"

#include "core/ParameterEditor.h"
#include "engine/KettlerunProcFixture.h"
#include "engine/PadSounds.h"
#include "plugin/Defaults.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/PresetsComboBox.h"
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// Reads the written file back, so it covers saving and decoding as well as drawing. A missing file
// ends only this helper, not the calling test.
void expectSnapshotWithDetail (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// A view on the panel ground, as its owners show it.
struct Backdrop : juce::Component
{
    // The content is referenced, not owned, so callers declare it before the backdrop and keep it
    // alive until the snapshot is written. The size is set first because the content's bounds are
    // taken from it.
    explicit Backdrop (juce::Component& content, int w, int h)
    {
        addAndMakeVisible (content);
        setSize (w, h);
        content.setBounds (getLocalBounds());
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColorId)); }
};

// One bar of a kick and hat loop into the main processor's input.
void playDrumLoop (RunningKettlerun& k)
{
    const auto kick = makeKick();
    const auto hat = makeHat();
    const int bar = k.samplesPerBar();
    // The bar is cut into eight equal slots; a bar of 88200 samples, for example, gives slots of
    // 11025.
    const int eighth = bar / 8;
    juce::AudioBuffer<float> audio (2, k.blockSize);
    juce::MidiBuffer midi;

    // Runs whole blocks until the bar is covered, so the last one may reach past its end. With a
    // bar of 1000 and blocks of 512, the second block covers 512 to 1023, and its last 24 samples
    // wrap to the start of the bar.
    for (int start = 0; start < bar; start += k.blockSize)
    {
        audio.clear();

        for (int i = 0; i < k.blockSize; ++i)
        {
            const int t = (start + i) % bar;
            const int inEighth = t % eighth;
            float s = 0.0f;

            // The remainder is 0 for slots 0 and 4, so the kick sounds twice a bar while the hat
            // below sounds in each slot. A sound longer than a slot is cut at the slot's end,
            // because the position starts again from 0.
            if ((t / eighth) % 4 == 0 && inEighth < (int) kick.size())
                s += kick[(size_t) inEighth];

            if (inEighth < (int) hat.size())
                s += hat[(size_t) inEighth];

            audio.setSample (0, i, s);
            audio.setSample (1, i, s);
        }

        // The buffer is reused for each block and is emptied first, so no event from the previous
        // run is fed in again.
        midi.clear();
        k.run (audio, midi);
    }
}

TEST (Snapshot, MeterOnTheThruNode)
{
    RunningKettlerun k;
    playDrumLoop (k);
    // Without a level here the snapshot would show a meter at rest, so the test stops before
    // drawing one.
    ASSERT_GT (k.proc->thruNode.outputMeters.rms[0], 0.0f);

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
                                     {
                                         // The meter points at a node inside the processor, which
                                         // outlives it: the meter ends with the lambda and the
                                         // processor with the test.
                                         AudioLevelIndicator meter (&k.proc->thruNode, "Thru", true);
                                         Backdrop view (meter, 20, 120);
                                         view.createComponentSnapshot (view.getLocalBounds()); // the marker rises at the first paint
                                         file = writeSnapshot (view, "level-meter-thru");
                                     }));
    expectSnapshotWithDetail (file);
}

TEST (Snapshot, MidiLevelIndicatorDuringPlayback)
{
    RunningKettlerun k;
    k.proc->beatClip.recording = false;

    // Six rows get eight notes each, at 0, 0.5 and so on up to 3.5. Each lasts half the distance
    // to the next one, so there is a gap between them.
    for (int row = 0; row < 6; ++row)
        for (float start = 0.0f; start < 4.0f; start += 0.5f)
            k.proc->beatClip.getRowAt (row)->addNote (start, 0.25f, 1.0f);

    juce::AudioBuffer<float> audio (2, k.blockSize);
    juce::MidiBuffer midi;

    // Stops at the first block that brings the level to 0.5, so the snapshot is taken while it is
    // high. The cap of 200 blocks keeps a silent clip from looping forever.
    for (int i = 0; i < 200 && k.proc->midiOutLevel < 0.5f; ++i)
    {
        audio.clear();
        midi.clear();
        k.run (audio, midi);
    }

    // Lower than the loop's goal of 0.5: a run that reaches the cap is still accepted if the level
    // is above 0.2.
    ASSERT_GT (k.proc->midiOutLevel, 0.2f);

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
                                     {
                                         MidiLevelIndicator meter (k.proc.object.get());
                                         Backdrop view (meter, 20, 200);
                                         file = writeSnapshot (view, "midi-level-playing");
                                     }));
    expectSnapshotWithDetail (file);
}

TEST (Snapshot, PresetBoxCleanAndDirty)
{
    MessageThreadOwned<KettlerunProc> proc;

    // Puts a preset of the same name in two packs before a box is built. Creating a file also
    // makes its missing parent folders, and succeeds if the file is already there from an earlier
    // run.
    for (const auto* pack : { "Core", "User" })
        ASSERT_TRUE (userPresetsDir.getChildFile (proc->getName()).getChildFile (pack).getChildFile ("Beat 1.fx").create().wasOk());

    for (const bool dirty : { false, true })
    {
        juce::File file;
        ASSERT_TRUE (runOnMessageThread ([&]
                                         {
                                             // The name and the dirty flag are set before the box
                                             // is constructed, so it is drawn from this state
                                             // without having to notice a later change.
                                             proc->getStateTree().setProperty ("name", "Beat 1", nullptr);
                                             proc->setDirty (dirty);
                                             PresetsComboBox box (proc.object.get());
                                             Backdrop view (box, 100, 20);
                                             // A separate name for each state, so the second pass
                                             // doesn't overwrite the first image.
                                             file = writeSnapshot (view, dirty ? "preset-box-dirty" : "preset-box-clean");
                                         }));
        expectSnapshotWithDetail (file);
    }
}

TEST (Snapshot, PresetMenuItems)
{
    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
                                     {
                                         // A local preset, a free store preset and a priced one, as the menu stacks them.
                                         struct Column : juce::Component
                                         {
                                             void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
                                         } view;

                                         // Declared after the view, so the items are destroyed
                                         // first and remove themselves from a parent that still
                                         // exists.
                                         std::vector<std::unique_ptr<PresetMenuItem>> items;
                                         // A price of -1 only marks the local preset in this table
                                         // and never reaches its record.
                                         const std::pair<const char*, int> records[] = { { "Local Beat", -1 }, { "Free Beat", 0 }, { "Priced Beat", 3 } };

                                         for (const auto& [name, price] : records)
                                         {
                                             juce::ValueTree record ("Preset");
                                             record.setProperty ("name", name, nullptr);

                                             // Keeps a missing price apart from a price of 0: the
                                             // local record gets no such property, while the free
                                             // one gets it with the value 0.
                                             if (price >= 0)
                                                 record.setProperty ("price", price, nullptr);

                                             items.push_back (std::make_unique<PresetMenuItem> (record));
                                             view.addAndMakeVisible (*items.back());
                                             // The item is already in the list, so its index is
                                             // the size less one, which puts the rows at 0, 20 and
                                             // 40 and fills the view's height of 60.
                                             items.back()->setBounds (0, 20 * ((int) items.size() - 1), 170, 20);
                                         }

                                         view.setSize (170, 60);
                                         file = writeSnapshot (view, "preset-menu-items");
                                     }));
    expectSnapshotWithDetail (file);
}

TEST (Snapshot, ParameterEditorWithTwoMappings)
{
    MessageThreadOwned<KettlerunProc> proc;
    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
                                     {
                                         MidiParam* crossfade = nullptr;

                                         // Finds the parameter by its name rather than by a fixed
                                         // index, so reordering the parameters doesn't break the
                                         // test. Null entries are skipped, and if several share
                                         // the name the last one is taken.
                                         for (int i = 0; i < proc->getParameterCount(); ++i)
                                             if (auto* p = proc->getParameterById (i); p != nullptr && p->getName() == "Crossfade")
                                                 crossfade = p;

                                         // Leaves the lambda at once if nothing matched, before
                                         // the pointer is used.
                                         ASSERT_NE (crossfade, nullptr);
                                         crossfade->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 100)));
                                         // The cast selects the overload that takes a velocity
                                         // from 0 to 127; a plain int would be ambiguous between
                                         // that one and the float overload.
                                         crossfade->addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
                                         crossfade->updateMapping (juce::MidiMessage::controllerEvent (1, 7, 100), true);

                                         auto& shared = *proc->sharedData;

                                         // Adds six controller messages, numbers 7 to 12 with
                                         // values 0 to 100. The index names the slot to write
                                         // next, so it moves on after each write and wraps to 0
                                         // past the last slot; other writers have to keep that
                                         // order.
                                         for (int i = 0; i < 6; ++i)
                                         {
                                             shared.midiHistory[(size_t) shared.midiHistoryIndex] = juce::MidiMessage::controllerEvent (1, 7 + i, 20 * i);
                                             shared.midiHistoryIndex = (shared.midiHistoryIndex + 1) % MySharedData::midiHistorySize;
                                         }

                                         // Built after the mappings and the history are in place,
                                         // so the first paint can show both.
                                         ParameterEditor editor (crossfade);
                                         Backdrop view (editor, 420, 400);
                                         file = writeSnapshot (view, "parameter-editor");
                                         // Runs after the image is written, so the two mappings
                                         // are still present in the picture.
                                         crossfade->clearMappings();
                                     }));
    expectSnapshotWithDetail (file);
}
} // namespace
