/*
 * Drives the root processor with no editor open and checks what hosts and saved projects rely on.
 * The first group pins the identity, buses, parameter list, ranges and pad clip, then the two-way
 * ties between host parameters and the node volumes or equaliser bands, and calls the ring write
 * and the crossfade directly. The second group passes session, extra and full states from one
 * processor to another, first setting values that differ from the fresh ones so that a load that
 * did nothing would fail. Full restores finish on other threads, so that test waits until the
 * processor and its players are idle before it judges the result.
 */
#include "engine/KettlerunProcFixture.h"
#include "support/AudioBuffers.h"
#include "support/ThreadNames.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// A parameter that carries no ID gives an empty string, which matches no table row, so the
// comparison fails with a message instead of crashing on a null cast.
juce::String hostIdOf (juce::AudioProcessorParameter* p)
{
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
    return withId != nullptr ? withId->paramID : juce::String();
}

TEST (KettlerunProc, IsTheRootEffectWithStereoInAndOut)
{
    MessageThreadOwned<KettlerunProc> proc;

    EXPECT_EQ (proc->typeCode, 44);
    EXPECT_EQ (proc->getName(), "Kettlerun");
    EXPECT_EQ (proc->getStateIdentifier().toString(), "Kettlerun");
    EXPECT_TRUE (proc->producesMidi());
    ASSERT_EQ (proc->getBusCount (true), 1);
    ASSERT_EQ (proc->getBusCount (false), 1);
    EXPECT_EQ (proc->getBus (true, 0)->getName(), "In");
    EXPECT_EQ (proc->getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (proc->getTotalNumInputChannels(), 2);
    EXPECT_EQ (proc->getTotalNumOutputChannels(), 2);
    // A fresh processor routes slot 0 and not slot 1. The state tests below flip these values to
    // tell a loaded routing from the initial one.
    EXPECT_TRUE (proc->slotRouting[0].load());
    EXPECT_FALSE (proc->slotRouting[1].load());
    EXPECT_EQ (proc->selectedPad.load(), nullptr);
}

TEST (KettlerunProc, HostSeesTheFourteenParametersInOrder)
{
    MessageThreadOwned<KettlerunProc> proc;

    struct Expected
    {
        const char* hostId;
        const char* shown;
        const char* stateKey;
    };

    // The row number is the parameter's index, so the order counts as much as the text. The three
    // names are separate: index 1 has the ID "Thru" but is shown as "Thruput", and index 4 is "Mag
    // Threshold" to the host but "MagThreshold" in the state. The spelling "Beatsz" is pinned in
    // all three columns.
    const Expected table[] = {
        { "intPlugEnabled", "Enabled", "intPlugEnabled" },
        { "Thru", "Thruput", "Thru" },
        { "Beats", "Beats", "Beats" },
        { "Crossfade", "Crossfade", "Crossfade" },
        { "Mag Threshold", "Mag Threshold", "MagThreshold" },
        { "Var Threshold", "Var Threshold", "VarThreshold" },
        { "Thru Lo", "Thru Lo", "ThruLo" },
        { "Thru Mid", "Thru Mid", "ThruMid" },
        { "Thru Mid Hi", "Thru Mid Hi", "ThruMidHi" },
        { "Thru Hi", "Thru Hi", "ThruHi" },
        { "Beatsz Lo", "Beatsz Lo", "BeatszLo" },
        { "Beats Mid", "Beats Mid", "BeatsMid" },
        { "Beats Mid Hi", "Beats Mid Hi", "BeatsMidHi" },
        { "Beats Hi", "Beats Hi", "BeatsHi" },
    };

    const auto& hosted = proc->getParameters();
    // The loop dereferences the first fourteen entries, so a shorter list has to stop the test
    // here. Further parameters after them are allowed.
    ASSERT_GE (hosted.size(), 14);

    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (hostIdOf (hosted[i]), table[i].hostId);
        EXPECT_EQ (hosted[i]->getName (100), table[i].shown);
        EXPECT_EQ (proc->getParameterById (i)->getIdentifier().toString(), table[i].stateKey);
    }
}

TEST (KettlerunProc, OwnParametersHaveTheirRangesAndBelongToTheProject)
{
    MessageThreadOwned<KettlerunProc> proc;

    struct Expected
    {
        int index;
        float start, end, value;
    };

    for (const auto& e : { Expected { 3, -100.0f, 100.0f, 0.0f },
                           Expected { 4, -36.0f, -12.0f, -36.0f },
                           Expected { 5, -48.0f, 0.0f, -12.0f } })
    {
        SCOPED_TRACE (e.index);
        auto* p = proc->getParameterById (e.index);
        EXPECT_FLOAT_EQ (p->getCurrentRangeStart(), e.start);
        EXPECT_FLOAT_EQ (p->getCurrentRangeEnd(), e.end);
        EXPECT_FLOAT_EQ (p->getPlainValue(), e.value);
        // The default as a share of the range, which also ties the default to the starting value.
        // For index 5 that is (-12 + 48) / (0 + 48) = 0.75, for index 3 it is 100 / 200 = 0.5, and
        // index 4 starts at the bottom of its range, 0.
        EXPECT_NEAR (p->getDefaultProportion(), (e.value - e.start) / (e.end - e.start), 1.0e-6f);
        EXPECT_EQ (p->saveMode, 1);
    }

    EXPECT_EQ (proc->getParameterById (1)->saveMode, 1);
    EXPECT_EQ (proc->getParameterById (2)->saveMode, 1);

    // The eight band gains share one range and start at 0 dB. Their save mode is 0, unlike the 1
    // of indices 1 to 5 above.
    for (int i = 6; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        auto* p = proc->getParameterById (i);
        EXPECT_EQ (p->saveMode, 0);
        EXPECT_FLOAT_EQ (p->getCurrentRangeStart(), -80.0f);
        EXPECT_FLOAT_EQ (p->getCurrentRangeEnd(), 6.0f);
        EXPECT_NEAR (p->getPlainValue(), 0.0f, 1.0e-4f);
    }
}

TEST (KettlerunProc, NodeVolumeProxiesMoveWithTheirNodes)
{
    MessageThreadOwned<KettlerunProc> proc;

    // The node is held by reference, so the checks read the processor's own node and not a copy.
    struct Case
    {
        int index;
        AudioNode& node;
    };

    for (const auto& c : { Case { 1, proc->thruNode }, Case { 2, proc->beatsNode } })
    {
        SCOPED_TRACE (c.index);
        auto* proxy = proc->getParameterById (c.index);

        // Moves the proxy first and the node second, with different values, so a tie that works in
        // one direction alone fails one of the two checks.
        proxy->setPlainValue (-12.0f);
        EXPECT_FLOAT_EQ (c.node.volume.getPlainValue(), -12.0f);

        c.node.volume.setPlainValue (3.0f);
        EXPECT_FLOAT_EQ (proxy->getPlainValue(), 3.0f);
    }

    // The enabled switch is tied to a parameter of the processor itself, and is checked here from
    // the host's side.
    proc->getParameterById (0)->setPlainValue (0.0f);
    EXPECT_EQ (proc->enabledParam.getPlainValue(), 0.0f);
}

// Each band gain of the list and its equaliser's band are one value: a move
// of either shows in the other, and no other band follows.
TEST (KettlerunProc, BandGainProxiesMoveWithTheirEqualiserBands)
{
    MessageThreadOwned<KettlerunProc> proc;

    for (int i = KettlerunProc::thruLoIndex; i < KettlerunProc::numHostParameters; ++i)
    {
        SCOPED_TRACE (i);
        // The gains come in two runs of bands, the thru equaliser's first and the beats
        // equaliser's after it. With four bands, an offset of 5 from the first gain is band 5 % 4
        // = 1, "Mid", of the beats equaliser.
        const int band = (i - KettlerunProc::thruLoIndex) % MultiBandEQProcessor::numBands;
        auto& eq = i < KettlerunProc::beatsLoIndex ? proc->thruEQ : proc->beatsEQ;
        auto& other = i < KettlerunProc::beatsLoIndex ? proc->beatsEQ : proc->thruEQ;
        auto* proxy = proc->getParameterById (i);
        auto* source = eq.getParameterById (MultiBandEQProcessor::firstBandIndex + band);
        const char* bandNames[] = { "Low", "Mid", "Mid Hi", "Hi" };
        EXPECT_EQ (source->getName (100), bandNames[band]);

        // Well away from the 0 dB at which the other bands rest, so a move that leaked into a
        // neighbour or into the other equaliser would show in the loop below.
        proxy->setPlainValue (-20.0f);
        EXPECT_NEAR (source->getPlainValue(), -20.0f, 1.0e-3f);

        for (int b = 0; b < MultiBandEQProcessor::numBands; ++b)
        {
            EXPECT_NEAR (other.getParameterById (MultiBandEQProcessor::firstBandIndex + b)->getPlainValue(), 0.0f, 1.0e-4f);

            if (b != band)
                EXPECT_NEAR (eq.getParameterById (MultiBandEQProcessor::firstBandIndex + b)->getPlainValue(), 0.0f, 1.0e-4f);
        }

        source->setPlainValue (4.5f);
        EXPECT_NEAR (proxy->getPlainValue(), 4.5f, 1.0e-3f);

        // Back to rest before the next pass, which expects every band but its own at 0 dB. Left at
        // 4.5, this one would fail that check.
        source->setPlainValue (0.0f);
    }
}

TEST (KettlerunProc, ClipHasSixRedNumberedPadRowsAndRecords)
{
    MessageThreadOwned<KettlerunProc> proc;
    auto& clip = proc->beatClip;

    EXPECT_EQ (clip.baseNote.load(), 64);
    EXPECT_TRUE (clip.recording.load());
    ASSERT_EQ (clip.getNumRows(), 6);

    // getRowAt takes a position and getRow a note number: the rows hold notes 64 to 69, so note 66
    // used below is the row at position 2.
    for (int i = 0; i < 6; ++i)
    {
        auto* row = clip.getRowAt (i);
        EXPECT_EQ (row->note.load(), 64 + i);
        EXPECT_EQ (row->colour.load(), 0xffff0000u);
    }

    // Without any editor, a hit lands in its row.
    clip.getRow (66)->addNote (1.0f, 0.125f, 1.0f);
    EXPECT_EQ (clip.getRow (66)->getNumNotes(), 1);
}

TEST (KettlerunProc, WriteWithWrapCopiesIntoTheRingUnderAGainRamp)
{
    // Channel 0 holds 1 to 6 and channel 1 holds 11 to 16, so each expected value tells which
    // source sample landed there and from which channel.
    auto source = makeBuffer (2, 6, [] (int c, int i) { return (float) (1 + i + 10 * c); });

    struct Case
    {
        int ringLength, index;
        float g0, g1;
        std::vector<float> left; // the ring's channel 0 afterwards
    };

    // The gain of sample i is g0 + (g1 - g0) * i / 6, so a ramp from 0 to 1.2 reaches 1.0 on the
    // last sample and leaves 1.2 for the block that follows: the fourth sample becomes 4 * 0.6 =
    // 2.4. An index outside the ring writes nothing. In the ring of four, samples 1 to 4 fill
    // positions 1, 2, 3 and 0, then 5 and 6 overwrite positions 1 and 2.
    const Case cases[] = {
        { 8, 0, 1.0f, 1.0f, { 1, 2, 3, 4, 5, 6, 0, 0 } },
        { 8, 5, 1.0f, 1.0f, { 4, 5, 6, 0, 0, 1, 2, 3 } },                      // wraps
        { 8, 4, 2.0f, 2.0f, { 10, 12, 0, 0, 2, 4, 6, 8 } },                     // constant gain
        { 8, 2, 0.0f, 1.2f, { 0, 0, 0, 0.4f, 1.2f, 2.4f, 4.0f, 6.0f } },       // gain 0.2 i
        { 8, 5, 0.0f, 1.2f, { 2.4f, 4.0f, 6.0f, 0, 0, 0, 0.4f, 1.2f } },       // the ramp runs on across the wrap
        { 8, 8, 1.0f, 1.0f, { 0, 0, 0, 0, 0, 0, 0, 0 } },                      // index past the end
        { 8, -1, 1.0f, 1.0f, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 4, 1, 1.0f, 1.0f, { 4, 5, 6, 3 } },                                  // longer than the ring
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ringLength) + " @ " + juce::String (c.index));
        juce::AudioBuffer<float> ring (2, c.ringLength);
        // Zero marks a position that was not written, which is what the cases with an index
        // outside the ring depend on.
        ring.clear();

        KettlerunProc::writeWithWrap (ring, c.index, source, c.g0, c.g1);

        for (int i = 0; i < c.ringLength; ++i)
            EXPECT_NEAR (ring.getSample (0, i), c.left[(size_t) i], 1.0e-5f) << i;

        // The second channel gets the same positions.
        if (c.left[0] != 0.0f && c.g0 == 1.0f && c.g1 == 1.0f)
            EXPECT_NEAR (ring.getSample (1, 0), c.left[0] + 10.0f, 1.0e-5f);
    }

    // A mono source fills only the first channel.
    juce::AudioBuffer<float> ring (2, 8);
    ring.clear();
    KettlerunProc::writeWithWrap (ring, 0, makeBuffer (1, 3, [] (int, int) { return 1.0f; }), 1.0f, 1.0f);
    EXPECT_EQ (ring.getSample (0, 2), 1.0f);
    EXPECT_EQ (ring.getSample (1, 2), 0.0f);
}

TEST (KettlerunProc, CrossfadeKeepsTheMiddleAtUnityAndTheFarSideAtMinus94dB)
{
    // A gain of zero reads as -400 dB, so a far side that is muted outright does not pass for one
    // at -94 dB.
    auto db = [] (float g) { return juce::Decibels::gainToDecibels (g, -400.0f); };

    struct Case
    {
        float crossfade; // -100..100
        float thruDb, beatsDb, toleranceDb;
    };

    // At 51 to either side both gains are still at unity, so the fade happens in the outer part of
    // the travel, and just one side is ever turned down at an end.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.01f },
        { 100.0f, -94.0f, 0.0f, 0.1f },
        { -100.0f, 0.0f, -94.0f, 0.1f },
        { 51.0f, 0.0f, 0.0f, 0.01f },
        { -51.0f, 0.0f, 0.0f, 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.crossfade);
        // Maps -100..100 to the 0..1 that crossfadeTargets takes: 0 becomes 0.5 and 51 becomes
        // 0.755.
        const auto g = KettlerunProc::crossfadeTargets ((c.crossfade + 100.0f) / 200.0f);
        EXPECT_NEAR (db (g.thru), c.thruDb, c.toleranceDb);
        EXPECT_NEAR (db (g.beats), c.beatsDb, c.toleranceDb);
    }

    // Between the middle and the end the far side falls steadily.
    float previous = 1.0f;

    // Walks the crossfade from -52 to -100, that is from 0.24 down to 0, where beats is the far
    // side. Equal neighbours are accepted, a rise is not.
    for (int x = 52; x <= 100; ++x)
    {
        const float beats = KettlerunProc::crossfadeTargets ((100.0f - (float) x) / 200.0f).beats;
        EXPECT_LE (beats, previous);
        previous = beats;
    }

    // The last step is the end of the travel: a gain of 2.0e-5 is 20 * log10 (2.0e-5), about -94
    // dB, as in the table above.
    EXPECT_NEAR (previous, 2.0e-5f, 1.0e-6f);
}

TEST (KettlerunProc, SelectPadPicksAPadOrNone)
{
    MessageThreadOwned<KettlerunProc> proc;

    runOnMessageThread ([&] { proc->selectPad (2); });
    EXPECT_EQ (proc->selectedPad.load(), proc->correlator.getPad (2));
    // Rules out that the line above compared two null pointers.
    EXPECT_NE (proc->selectedPad.load(), nullptr);

    for (int index : { -1, 6, 100, -7 })
    {
        // Selects a real pad again before each bad index, so the null afterwards comes from that
        // index and not from the pass before. Index 6 is the first one past the six pads.
        runOnMessageThread ([&] { proc->selectPad (2); });
        runOnMessageThread ([&] { proc->selectPad (index); });
        EXPECT_EQ (proc->selectedPad.load(), nullptr) << index;
    }
}

TEST (KettlerunProc, SetPlayHeadKeepsTheLastRealOne)
{
    MessageThreadOwned<KettlerunProc> proc;
    TransportHead a, b;

    proc->setPlayHead (&a);
    EXPECT_EQ (proc->getHostPlayHead(), &a);
    // A null play head must not displace the one the host gave before, while another real one
    // does.
    proc->setPlayHead (nullptr);
    EXPECT_EQ (proc->getHostPlayHead(), &a);
    proc->setPlayHead (&b);
    EXPECT_EQ (proc->getHostPlayHead(), &b);
    EXPECT_NE (proc->getPlayHead(), nullptr);
}

// Deleting the processor stops every thread that it and its pads started.
TEST (KettlerunProc, DeletingItLeavesNoThreadBehind)
{
    const juce::StringArray names { "KF Allocator", "Clip Loader", "Record helper thread" };

    {
        // The inner block ends the processor's life before the names are looked up. Waiting for
        // "KF Allocator" inside it proves that the lookup can find such a thread, without which
        // its absence afterwards would mean nothing.
        RunningKettlerun kettle;
        auto audio = makeBuffer (2, 512, [] (int, int i) { return 0.1f * std::sin ((float) i); });
        juce::MidiBuffer midi;

        for (int b = 0; b < 50; ++b)
            kettle.run (audio, midi);

        // A new thread takes its name once it first runs, which on a busy machine may be later.
        EXPECT_TRUE (waitFor ([] { return osThreadNames().contains ("KF Allocator"); }));
    }

    EXPECT_TRUE (noThreadNamed (names)) << osThreadNames().joinIntoString (", ");
}

//==============================================================================
TEST (KettlerunProcState, SessionCarriesTheRecordSwitchAndThePads)
{
    MessageThreadOwned<KettlerunProc> proc;

    for (bool recording : { false, true })
    {
        proc->beatClip.recording = recording;
        juce::ValueTree session ("session");
        proc->saveSessionState (session);

        EXPECT_TRUE (session.hasProperty ("recMidi"));
        EXPECT_EQ ((bool) session["recMidi"], recording);

        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE (session.getChildWithName ("FP" + juce::String (i)).isValid()) << i;

        // Turns the switch the other way before loading, so the check passes only if the load
        // itself sets it.
        proc->beatClip.recording = ! recording;
        proc->loadSessionState (session);
        EXPECT_EQ (proc->beatClip.recording.load(), recording);
    }

    // A session from before the switch records.
    proc->beatClip.recording = false;
    proc->loadSessionState (juce::ValueTree ("session"));
    EXPECT_TRUE (proc->beatClip.recording.load());
}

TEST (KettlerunProcState, SessionBringsBackPadSettings)
{
    MessageThreadOwned<KettlerunProc> proc;
    proc->correlator.getPad (3)->matchSensitivity = 0.25f;
    proc->correlator.getPad (3)->magnitudeThreshold = -20.0f;

    juce::ValueTree session ("session");
    proc->saveSessionState (session);

    MessageThreadOwned<KettlerunProc> other;
    other->loadSessionState (session);
    EXPECT_FLOAT_EQ (other->correlator.getPad (3)->matchSensitivity.load(), 0.25f);
    EXPECT_FLOAT_EQ (other->correlator.getPad (3)->magnitudeThreshold.load(), -20.0f);
    // Pad 2 was not touched and keeps 0.8, so the settings of pad 3 went to pad 3 alone.
    EXPECT_FLOAT_EQ (other->correlator.getPad (2)->matchSensitivity.load(), 0.8f);
}

// Projects and presets saved before the beat, the pads' switches and the slots'
// routing were kept leave each as it is; newer ones set it.
TEST (KettlerunProcState, StatesFromBeforeTheBeatPadSwitchesAndRoutingWereKeptLeaveThemAsTheyAre)
{
    MessageThreadOwned<KettlerunProc> proc;
    auto& clip = proc->beatClip;
    // The note, the pad switch and the routing are moved off their initial values first. A load
    // that reset them to those values, instead of leaving them alone, would be caught.
    clip.getRowAt (0)->note = KettlerunProc::firstPadNote;
    clip.getRowAt (0)->addNote (1.0f, 0.25f, 1.0f);
    proc->correlator.getPad (2)->enabled = false;
    proc->slotRouting[0] = false;

    proc->loadSessionState (juce::ValueTree ("session"));
    proc->loadExtraState (juce::ValueTree ("Kettlerun"));
    EXPECT_EQ (clip.getRowAt (0)->getNumNotes(), 1);
    EXPECT_FALSE (proc->correlator.getPad (2)->enabled.load());
    EXPECT_FALSE (proc->slotRouting[0].load());
    EXPECT_FALSE (proc->slotRouting[1].load());

    // A session with an empty beat empties the clip; the switches and routing come back as saved.
    MessageThreadOwned<KettlerunProc> fresh;
    juce::ValueTree session ("session"), state ("Kettlerun");
    runOnMessageThread ([&]
                        {
                            // Slot 1 is off both in a new processor and in the one loaded below,
                            // so finding it on at the end can come only from the saved state.
                            fresh->slotRouting[1] = true;
                            fresh->saveSessionState (session);
                            fresh->saveExtraState (state);
                        });

    proc->loadSessionState (session);
    proc->loadExtraState (state);
    EXPECT_EQ (clip.getRowAt (0)->getNumNotes(), 0);
    EXPECT_TRUE (proc->correlator.getPad (2)->enabled.load());
    EXPECT_TRUE (proc->slotRouting[0].load());
    EXPECT_TRUE (proc->slotRouting[1].load());
}

TEST (KettlerunProcState, EveryStateHasExactlySixSamplerChildren)
{
    MessageThreadOwned<KettlerunProc> proc;

    auto samplerNames = [] (const juce::ValueTree& tree)
    {
        // The names are gathered in the order of the children, so comparing the lists checks the
        // order and any duplicates as well as the count.
        juce::StringArray names;

        for (const auto& child : tree)
            if (child.getType().toString().startsWith ("Sampler"))
                names.add (child.getType().toString());

        return names;
    };

    const juce::StringArray expected { "Sampler0", "Sampler1", "Sampler2", "Sampler3", "Sampler4", "Sampler5" };

    juce::ValueTree saved ("Kettlerun");
    proc->saveExtraState (saved);
    EXPECT_EQ (samplerNames (saved), expected);

    // Saving again into the same tree reuses the children.
    proc->saveExtraState (saved);
    EXPECT_EQ (samplerNames (saved), expected);

    // A preset without them gets six empty ones on load.
    juce::ValueTree preset ("Kettlerun");
    // A ValueTree is a handle to shared data, so the children that the load adds to its argument
    // are visible through this variable.
    proc->loadExtraState (preset);
    EXPECT_EQ (samplerNames (preset), expected);

    for (const auto& child : preset)
        EXPECT_EQ (child.getNumChildren(), 0);
}

// Counts the changes to the trees it listens to, and those made by a thread that
// neither is the message thread nor holds its lock.
struct TreeOwnerProbe : juce::ValueTree::Listener
{
    // Tree listeners are called on the thread that makes the change, so this asks about the very
    // thread that is changing the tree. The counters are atomic because that may be a different
    // thread each time.
    void note()
    {
        ++changes;

        if (! juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
            ++strays;
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { note(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { note(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { note(); }
    // Called when a listened-to tree variable is assigned another tree, which is how a
    // replacement, as opposed to an edit, gets counted.
    void valueTreeRedirected (juce::ValueTree&) override { note(); }

    std::atomic<int> changes { 0 }, strays { 0 };
};

// The listened-to trees of the processor and its players ("meta", "state") belong
// to the message thread: a restore, which the load-save threads apply, changes
// and replaces them only under the message manager lock.
TEST (KettlerunProcState, ARestoreChangesTheListenedTreesOnlyUnderTheMessageLock)
{
    juce::MemoryBlock saved;
    {
        MessageThreadOwned<KettlerunProc> source;
        // A new processor records, so finding the switch off at the end of the test proves that
        // the saved state was really applied.
        source->beatClip.recording = false;
        runOnMessageThread ([&] { source->getStateInformation (saved); });
    }

    MessageThreadOwned<KettlerunProc> proc;
    TreeOwnerProbe probe;

    // Passes the members by reference. A listener belongs to the ValueTree object it was added to
    // and not to the data behind it, so on a copy it would miss the replacement of the member.
    auto forEachTree = [&] (auto&& fn)
    {
        fn (proc->meta);
        fn (proc->state);

        for (auto* player : proc->players)
        {
            fn (player->meta);
            fn (player->state);
        }
    };

    runOnMessageThread ([&] { forEachTree ([&] (juce::ValueTree& t) { t.addListener (&probe); }); });

    // The players report their own restores, so the processor being idle is not enough. The
    // question is asked on the message thread, as the flags are elsewhere in these tests.
    auto settled = [&]
    {
        bool idle = true;
        runOnMessageThread ([&]
                            {
                                idle = ! proc->isBusyOrRestoring();

                                for (auto* player : proc->players)
                                    idle = idle && ! player->isBusyOrRestoring();
                            });
        return idle;
    };

    // Twice, so the second restore also replaces trees the first one set up.
    for (int round = 0; round < 2; ++round)
    {
        proc->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_TRUE (waitFor ([&] { return settled(); }, 10000)) << round;
        // Lets messages that are still queued run now, so that changes they make are counted in
        // this round and before the listeners go.
        drainMessageQueue();
    }

    // The probe is declared after the processor and so is destroyed before it. Left registered, it
    // would be called by trees that outlive it.
    runOnMessageThread ([&] { forEachTree ([&] (juce::ValueTree& t) { t.removeListener (&probe); }); });

    // Without a counted change, zero strays would prove nothing.
    EXPECT_GT (probe.changes.load(), 0);
    EXPECT_EQ (probe.strays.load(), 0);
    EXPECT_FALSE (proc->beatClip.recording.load());
}
} // namespace
