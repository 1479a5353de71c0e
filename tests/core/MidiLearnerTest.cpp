/*
 * Checks how a MidiParam learns MIDI messages, follows them and stores them. Blocks go in through
 * processMidiMessage: while learning is on, the first controller or note becomes a mapping, and
 * later messages that match a mapping set the value. The live list changes at once, but a learnt
 * entry reaches the settings tree later on the message thread, so tests wait for it with waitFor.
 * Loading runs the other way, from a stored "midiMap" tree through loadMidiMap back into the list.
 */
#include "core/MidiParam.h"

#include "support/AllocationCounter.h"
#include "support/ShownMessages.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::popUpShows;
using testing_support::runOnMessageThread;
using testing_support::shownMessages;
using testing_support::waitFor;

namespace
{
using Range = juce::NormalisableRange<float>;

// Puts the messages one sample apart in the order given, so the first message of the list is also
// the first one the learner meets.
juce::MidiBuffer block (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;

    for (const auto& m : messages)
        buffer.addEvent (m, position++);

    return buffer;
}

// Runs one block and checks on every call that processMidiMessage returns false and writes nothing
// to the output. currentValue matters to the fine controller test, which passes 0.5 as the value
// to refine.
void offer (MidiLearner& learner, std::initializer_list<juce::MidiMessage> messages, float currentValue = -1.0f)
{
    auto midi = block (messages);
    juce::MidiBuffer out;
    EXPECT_FALSE (learner.processMidiMessage (midi, out, {}, currentValue));
    EXPECT_TRUE (out.isEmpty());
}

// The settings tree belongs to the message thread, which writes learnt entries into it.
juce::ValueTree midiMapOf (MidiParam& p)
{
    // A ValueTree is a handle to shared data, so the caller gets the parameter's own map, not a
    // copy, and entries appended to it can be loaded. If a child is missing, getChildWithName
    // gives an invalid tree that counts no children, so waiting on the count works before anything
    // is stored.
    juce::ValueTree map;
    testing_support::runOnMessageThread ([&] { map = p.getSettingsTree().getChildWithName (p.getIdentifier()).getChildWithName ("midiMap"); });
    return map;
}

class MidiLearnerTest : public ::testing::Test
{
protected:
    // With a range of 0 to 1 the plain value equals the normalised one, so a controller value v is
    // expected as v / 127.
    MidiParam param { "Level", Range (0.0f, 1.0f) };
};

// Learning and matching can happen within one block: the first message makes the mapping and the
// second, on the same channel and controller, already moves the parameter.
TEST_F (MidiLearnerTest, LearnsTheFirstControllerAndMatchesTheRestOfTheBlock)
{
    param.startLearning();
    EXPECT_TRUE (param.isLearning());
    EXPECT_TRUE (popUpShows (" Waiting for Midi "));

    const auto learnt = juce::MidiMessage::controllerEvent (2, 7, 100);
    offer (param, { learnt, juce::MidiMessage::controllerEvent (2, 7, 50) });

    // The mapping matches at once, on the audio thread.
    EXPECT_FALSE (param.isLearning());
    // The second message decides the value: 50 / 127 is about 0.394, where the learnt one would
    // give 100 / 127, about 0.787.
    EXPECT_NEAR (param.getPlainValue(), 50.0f / 127.0f, 1e-6f);

    // Its stored entry follows on the message thread.
    ASSERT_TRUE (waitFor ([this] { return midiMapOf (param).getNumChildren() == 1; }));
    const auto entry = midiMapOf (param).getChild (0);
    EXPECT_EQ (entry.getType().toString(), "mapEntry");
    EXPECT_EQ (entry["type"].toString(), "Control");
    EXPECT_EQ ((int) entry["channel"], 2);
    EXPECT_EQ ((int) entry["number"], 7);
    EXPECT_EQ ((int) entry["controllerNumber"], 7);
    EXPECT_EQ ((int) entry["controllerValue"], 100);
    // Holds the controller value as it came, 100, not 100 / 127.
    EXPECT_DOUBLE_EQ ((double) entry["midiValueNormalized"], 100.0);
    EXPECT_FALSE ((bool) entry["fine"]);
    EXPECT_TRUE (popUpShows ("Mapped " + learnt.getDescription()));

    // Another channel does nothing.
    offer (param, { juce::MidiMessage::controllerEvent (3, 7, 127) });
    // Channel 3 with value 127 would have given 1.0. The controller number alone is not enough,
    // the channel has to agree too.
    EXPECT_NEAR (param.getPlainValue(), 50.0f / 127.0f, 1e-6f);
}

// A mapping learnt from a note-on also answers the note-off of the same note, so releasing the key
// brings the value to 0. The velocity it was learnt with, 90, plays no part later: 64 gives 64 /
// 127.
TEST_F (MidiLearnerTest, NotesGiveVelocityAtNoteOnAndZeroAtNoteOff)
{
    param.startLearning();
    offer (param, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) });
    offer (param, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64) });
    EXPECT_NEAR (param.getPlainValue(), 64.0f / 127.0f, 1e-6f);

    offer (param, { juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (param.getPlainValue(), 0.0f);

    // Note 61 at full velocity would give 1.0 if it matched, so a value still at 0 shows that the
    // note number counts.
    offer (param, { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 127) });
    EXPECT_EQ (param.getPlainValue(), 0.0f);
}

TEST_F (MidiLearnerTest, PitchWheelAndProgramChangeAreNeverLearntOrMatched)
{
    // A value that neither message below would produce, so any unwanted match shows.
    param.setPlainValue (0.25f);
    param.startLearning();
    offer (param, { juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::programChange (1, 5) });
    // Learning passes over messages it cannot use and stays on for the next block.
    EXPECT_TRUE (param.isLearning());
    EXPECT_EQ (param.getNumMappings(), 0);

    // Stored ones load and stay inert.
    param.clearMappings();
    // clearMappings has also ended the learning left on above, so the second offer tests matching
    // alone.
    auto stored = midiMapOf (param);
    juce::ValueTree wheel ("mapEntry"), program ("mapEntry");
    // The numbers are chosen to fit the messages below: 9000 is 70 * 128 + 40, so the wheel's
    // first data byte is 40, or 0x28, and the program is 5. Channel and number agree, so only the
    // message type can keep these entries from matching.
    wheel.setProperty ("type", "PitchWheel", nullptr).setProperty ("channel", 1, nullptr).setProperty ("number", 0x28, nullptr);
    program.setProperty ("type", "Program", nullptr).setProperty ("channel", 1, nullptr).setProperty ("number", 5, nullptr);
    stored.appendChild (wheel, nullptr);
    stored.appendChild (program, nullptr);
    param.loadMidiMap (param.getSettingsTree());
    ASSERT_EQ (param.getNumMappings(), 2);

    offer (param, { juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::programChange (1, 5) });
    EXPECT_EQ (param.getPlainValue(), 0.25f);
}

// A fine mapping keeps the coarse step that the current value lies in and sets the position inside
// that step, which is 1 / 127 wide.
TEST_F (MidiLearnerTest, AFineControllerRefinesWithinOneCoarseStep)
{
    param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 1, 64), {}));
    MidiMapEntry fine (juce::MidiMessage::controllerEvent (1, 33, 0), {});
    fine.fine = true;
    param.addMapping (fine);

    offer (param, { juce::MidiMessage::controllerEvent (1, 33, 127) }, 0.5f);
    // 0.5 lies in the step that starts at 63 / 127, about 0.49606. A fine value of 127 adds a
    // whole step, which gives 64 / 127, about 0.50394.
    EXPECT_NEAR (param.getPlainValue(), 0.50394f, 1e-5f);

    // updateMapping switches a coarse controller to fine, in the list and in the tree.
    param.updateMapping (juce::MidiMessage::controllerEvent (1, 1, 0), true);
    offer (param, { juce::MidiMessage::controllerEvent (1, 1, 0) }, 0.5f);
    // A fine value of 0 goes to the start of the step, 63 / 127. A coarse mapping would have given
    // 0. The mapping was found although it was added with value 64, so the value is no part of the
    // match.
    EXPECT_NEAR (param.getPlainValue(), 0.5f - std::fmod (0.5f, 1.0f / 127.0f), 1e-6f);
    // The tree holds the newest entry first, so controller 1, added before 33, is child 1.
    EXPECT_TRUE ((bool) midiMapOf (param).getChild (1)["fine"]);
}

TEST_F (MidiLearnerTest, StoredEntriesAreRebuiltByType)
{
    struct Case
    {
        const char* type;
        int channel, number, controllerValue;
        // The raw bytes expected after loading. A program change has a single data byte, so its
        // size is 2 and data2 is not compared.
        juce::uint8 status, data1, data2;
        int size;
    };

    // The status byte is the type's upper half plus channel - 1: a note-on for channel 3 gives
    // 0x92. In the fifth row channel 40 is held at 16, giving 0xbf, and 0x87 and 0x85 keep their
    // low seven bits, 7 and 5. In the last row channel 0 becomes 1, giving 0xb0. The note's 127
    // cannot come from controllerValue, which is 0 there.
    const Case cases[] = {
        { "NoteOn", 3, 60, 0, 0x92, 60, 127, 3 },
        { "Control", 16, 7, 99, 0xbf, 7, 99, 3 },
        { "Program", 1, 12, 0, 0xc0, 12, 0, 2 },
        { "PitchWheel", 2, 0x28, 0, 0xe1, 0x28, 0, 3 },
        { "Control", 40, 0x87, 0x85, 0xbf, 0x07, 0x05, 3 }, // clamped channel, masked bytes
        { "Control", 0, 1, 0, 0xb0, 1, 0, 3 },
    };

    for (const auto& c : cases)
    {
        MidiParam p ("Loaded", Range (0.0f, 1.0f));
        juce::ValueTree settings ("Loaded");
        juce::ValueTree entry ("mapEntry");
        entry.setProperty ("type", c.type, nullptr)
            .setProperty ("channel", c.channel, nullptr)
            .setProperty ("number", c.number, nullptr)
            .setProperty ("controllerValue", c.controllerValue, nullptr)
            .setProperty ("midiValueNormalized", 1.0, nullptr);
        // loadMidiMap looks below the child named after the parameter's identifier, so that name
        // has to be the one p was made with.
        settings.getOrCreateChildWithName ("Loaded", nullptr).getOrCreateChildWithName ("midiMap", nullptr).appendChild (entry, nullptr);
        p.loadMidiMap (settings);

        ASSERT_EQ (p.getNumMappings(), 1) << c.type;
        const auto& m = p.getMappings()[0]->message;
        ASSERT_EQ (m.getRawDataSize(), c.size) << c.type;
        EXPECT_EQ (m.getRawData()[0], c.status) << c.type;
        EXPECT_EQ (m.getRawData()[1], c.data1) << c.type;

        if (c.size > 2)
            EXPECT_EQ (m.getRawData()[2], c.data2) << c.type;
    }

    // An entry of an unknown type is not dropped: it takes a place in the list with a default
    // MidiMessage and an empty type name.
    MidiParam unknown ("Other", Range (0.0f, 1.0f));
    juce::ValueTree settings ("Other");
    juce::ValueTree entry ("mapEntry");
    entry.setProperty ("type", "xyz", nullptr);
    settings.getOrCreateChildWithName ("Other", nullptr).getOrCreateChildWithName ("midiMap", nullptr).appendChild (entry, nullptr);
    unknown.loadMidiMap (settings);
    ASSERT_EQ (unknown.getNumMappings(), 1);
    EXPECT_EQ (unknown.getMappings()[0]->message.getRawDataSize(), juce::MidiMessage().getRawDataSize());
    EXPECT_EQ (unknown.getMappings()[0]->getTypeName(), "");
}

TEST_F (MidiLearnerTest, ADuplicateStoredEntryIsSkippedAndLaterOnesLoad)
{
    param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 10), {}));
    param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 20), {}));
    param.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), {}));
    // The tree keeps both controller 7 entries; the duplicate is left out on loading.
    ASSERT_EQ (midiMapOf (param).getNumChildren(), 3);

    // The stored order is newest first: note 40, CC7 (20), CC7 (10).
    auto settings = param.getSettingsTree().createCopy();
    // Has the same name as the fixture's parameter, because the stored map is looked up under the
    // identifier.
    MidiParam restored ("Level", Range (0.0f, 1.0f));
    restored.loadMidiMap (settings);

    const auto loaded = restored.getMappings();
    ASSERT_EQ (loaded.size(), 2u);
    EXPECT_TRUE (loaded[0]->message.isNoteOn());
    // Of two entries for the same controller the first in stored order stays, which is the newer
    // one with value 20.
    EXPECT_EQ (loaded[1]->message.getControllerValue(), 20);
}

// A mapping is added and learning is on before the call, so each of the three effects of
// clearMappings has something to undo.
TEST_F (MidiLearnerTest, ClearingEndsLearningAndEmptiesTheStoredMap)
{
    param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 10), {}));
    param.startLearning();
    param.clearMappings();
    EXPECT_FALSE (param.isLearning());
    EXPECT_FALSE (param.isMapped());
    EXPECT_EQ (midiMapOf (param).getNumChildren(), 0);
}

TEST_F (MidiLearnerTest, MenuListsMappedMessagesNewestFirst)
{
    for (int cc : { 1, 2, 3 })
        param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, cc, 64), {}));

    juce::Array<int> ids;
    juce::StringArray texts;
    // Kept in a local because the iterator refers to the menu while it walks the items.
    const auto menu = param.createMidiMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ids.add (it.getItem().itemID);
        texts.add (it.getItem().text);
    }

    // 221 starts learning and 222 clears the mappings. The heading has id 0, which JUCE also
    // returns when nothing is chosen. The mappings count down from 5 for controller 3, the newest,
    // to 3 for controller 1, the oldest.
    EXPECT_EQ (ids, juce::Array<int> ({ 221, 222, 0, 5, 4, 3 }));
    EXPECT_EQ (texts[2], "Mapped:");
    EXPECT_EQ (texts[3], juce::MidiMessage::controllerEvent (1, 3, 64).getDescription());

    param.handleMenuResult (221);
    EXPECT_TRUE (param.isLearning());
    param.handleMenuResult (222);
    EXPECT_FALSE (param.isMapped());
}

// With no mouse event the call is declined while idle. During learning it is taken, shows the
// waiting message again and leaves learning on.
TEST_F (MidiLearnerTest, ShowMidiMenuTakesOnlyRightClicksOrLearning)
{
    bool taken = true;
    runOnMessageThread ([this, &taken] { taken = param.showMidiMenu (nullptr); });
    EXPECT_FALSE (taken);

    param.startLearning();
    ASSERT_TRUE (popUpShows (" Waiting for Midi "));
    runOnMessageThread ([this, &taken] { taken = param.showMidiMenu (nullptr); });
    EXPECT_TRUE (taken);
    EXPECT_TRUE (param.isLearning());
    EXPECT_TRUE (popUpShows (" Waiting for Midi ")); // a second one
}

// Matching compares one key per mapping; two messages share a key exactly
// when an entry of one answers the other.
TEST (MidiMapEntry, MatchKeysAgreeWithByteMatching)
{
    // Many of these carry 60 as their first data byte, even the SysEx message, whose content
    // starts with 0x3c, so the keys cannot rest on that byte alone. Others differ just in value or
    // velocity, or have no data byte at all.
    juce::Array<juce::MidiMessage> messages {
        juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 60),
        juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 61, (juce::uint8) 1),
        juce::MidiMessage::noteOff (16, 127, (juce::uint8) 5), juce::MidiMessage::noteOn (16, 127, (juce::uint8) 0),
        juce::MidiMessage::controllerEvent (1, 60, 10), juce::MidiMessage::controllerEvent (1, 60, 127),
        juce::MidiMessage::controllerEvent (2, 60, 10), juce::MidiMessage::controllerEvent (1, 0, 0),
        juce::MidiMessage::programChange (1, 60), juce::MidiMessage::programChange (1, 61),
        juce::MidiMessage::pitchWheel (1, 8192), juce::MidiMessage::pitchWheel (1, 60),
        juce::MidiMessage::aftertouchChange (1, 60, 3), juce::MidiMessage::channelPressureChange (1, 60),
        juce::MidiMessage (0xf8), juce::MidiMessage (0xfa), juce::MidiMessage::createSysExMessage ("\x3c\x01", 2),
    };

    // Compares every message with every other and with itself, in both directions: 19 * 19 pairs.
    for (const auto& a : messages)
    {
        const MidiMapEntry entry (a, {});

        for (const auto& b : messages)
            EXPECT_EQ (entry.getMatchKey() == MidiMapEntry::getMatchKey (b.getRawData(), b.getRawDataSize()),
                       entry.matchesMessage (b))
                << a.getDescription() << " / " << b.getDescription();
    }
}

TEST_F (MidiLearnerTest, MatchingAllocatesNothingAndLearningNeverWaits)
{
    param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 10), {}));
    // One message that matches, one controller without a mapping and one pitch wheel, so the count
    // covers hits and misses.
    auto midi = block ({ juce::MidiMessage::controllerEvent (1, 7, 30), juce::MidiMessage::controllerEvent (1, 8, 30),
                         juce::MidiMessage::pitchWheel (1, 100) });
    juce::MidiBuffer out;
    // A first run outside the counter, so that anything set up once on first use is not counted.
    param.processMidiMessage (midi, out, {}, -1.0f);

    {
        testing_support::ScopedAllocationCounter counter;

        for (int i = 0; i < 100; ++i)
            param.processMidiMessage (midi, out, {}, -1.0f);

        EXPECT_EQ (counter.allocations(), 0u);
    }

    // The message thread is busy while the audio thread learns: nothing waits for it.
    // The learning block runs on a thread of its own and must return while the
    // message thread is still held; a wait for it would last until the release.
    std::atomic<bool> release { false }, busy { false };
    juce::MessageManager::callAsync ([&release, &busy]
                                     {
                                         busy = true;
                                         while (! release.load())
                                             std::this_thread::yield();
                                     });
    // EXPECT and not ASSERT: returning from the test here would leave the message thread spinning
    // on references to locals that are gone.
    EXPECT_TRUE (waitFor ([&busy] { return busy.load(); }, 10000));
    param.startLearning();
    auto learn = block ({ juce::MidiMessage::controllerEvent (1, 9, 30) });
    juce::WaitableEvent learned;
    std::thread audio ([&]
                       {
                           param.processMidiMessage (learn, out, {}, -1.0f);
                           learned.signal();
                       });
    // EXPECT again, because an early return would destroy a joinable std::thread, which ends the
    // program.
    EXPECT_TRUE (learned.wait (10000));
    // The new mapping is in the list although the message thread is still held, so its tree entry
    // cannot have been written yet.
    EXPECT_EQ (param.getNumMappings(), 2);
    // Released before the join: if the audio thread did wait for the message thread, joining first
    // would hang the test.
    release = true;
    audio.join();
    EXPECT_TRUE (waitFor ([this] { return midiMapOf (param).getNumChildren() == 2; }));
}

// The audio thread matches and learns while the message thread changes the list.
TEST_F (MidiLearnerTest, ListChangesAndAudioMatchingRunTogether)
{
    std::atomic<bool> stop { false };
    std::thread audio ([this, &stop]
    {
        // Controller 7 is among those mapped by the loop below, so this block finds a mapping in
        // some rounds and none in others.
        auto midi = block ({ juce::MidiMessage::controllerEvent (1, 7, 30), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        juce::MidiBuffer out;

        while (! stop.load())
            param.processMidiMessage (midi, out, {}, 0.5f);
    });

    for (int i = 0; i < 300; ++i)
    {
        param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, i % 128, 64), {}));

        if (i % 7 == 0)
            param.startLearning();

        // Empties the list at i = 49, 99 and so on up to 299 while the audio thread may be
        // matching against it, and ends any learning still on.
        if (i % 50 == 49)
            param.clearMappings();
    }

    stop = true;
    audio.join();
    // Learnt mappings reach the tree through the message thread, so the queue is emptied before
    // the fixture and its parameter go. How the threads interleave is not fixed, so the last check
    // asks for no exact count.
    testing_support::drainMessageQueue();
    EXPECT_GE (param.getNumMappings(), 0);
}
} // namespace
