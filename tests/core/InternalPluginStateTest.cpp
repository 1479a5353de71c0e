/*
 * Checks how the processor writes its state and how it takes one back, from hosts, presets and
 * damaged data. Most tests build a state with one processor, as a block or an editable tree, and
 * restore it into a second one whose values differ, so that each value shows where it came from. A
 * restore call returns before the state is applied: a later run does that, so the tests wait for
 * the run before they look. Three parameters stand for the three ways of saving: Alpha is in every
 * state, Beta only in a project's, and Gamma in none.
 */
#include "core/StateProcessor.h"
#include "core/ParameterNotifier.h"
#include "core/ParameterAutomator.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace testing_support;

using Owned = MessageThreadOwned<StateProcessor>;

// Saves on the message thread and returns once the block is filled.
juce::MemoryBlock stateOf (InternalPlugin& proc)
{
    juce::MemoryBlock block;
    runOnMessageThread ([&] { proc.getStateInformation (block); });
    return block;
}

// The plain binary form of a tree, used both to build input and as the yardstick for what the
// processor writes.
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Keeps the order of the children, since the layout of a state is part of what is tested.
juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;

    for (const auto& child : tree)
        types.add (child.getType().toString());

    return types;
}

// Counts what a host would be told. The counters are atomic because the notifications may come
// from another thread than the one that reads them.
struct HostChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // One call can carry several of these flags, so the three counts may add up to more than
        // the number of calls.
        latency += details.latencyChanged ? 1 : 0;
        parameterInfo += details.parameterInfoChanged ? 1 : 0;
        program += details.programChanged ? 1 : 0;
        ++calls;
    }

    std::atomic<int> latency { 0 }, parameterInfo { 0 }, program { 0 }, calls { 0 };
};

// A source processor with its parameters away from their defaults.
juce::MemoryBlock savedSource (float a = 3.0f, float b = 4.0f, float c = 5.0f, int mark = 9)
{
    // The mark of 9 ends up as "recMidi" in the session; an untouched processor writes 7 there, so
    // a restored 9 can only come from this source. The processor is gone when the block is
    // returned.
    Owned src;
    src->alpha->setPlainValue (a);
    src->beta->setPlainValue (b);
    src->gamma->setPlainValue (c);
    src->sessionMark = mark;
    return stateOf (*src);
}
} // namespace

//==============================================================================
TEST (InternalPluginState, HostStateIsOneStreamInTheLayoutsOrder)
{
    Owned proc ("Sample Player");

    runOnMessageThread ([&]
                        {
                            // Properties of "meta" go onto the root of the state, and its children
                            // come before the processor's own.
                            proc->meta.setProperty ("name", "Kick Set", nullptr);
                            proc->meta.appendChild (juce::ValueTree ("asset").setProperty ("id", 5, nullptr), nullptr);
                        });

    const auto block = stateOf (*proc);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    ASSERT_TRUE (tree.isValid());
    // The tree's type is the processor's name without the space.
    EXPECT_EQ (tree.getType().toString(), "SamplePlayer");
    EXPECT_EQ (tree["name"].toString(), "Kick Set");
    // Gamma is missing because its save mode keeps it out of host states.
    EXPECT_EQ (childTypes (tree).joinIntoString (","), "asset,session,intPlugEnabled,Alpha,Beta,Volume,Pan,Mute,Solo,Extra");
    EXPECT_EQ ((int) tree.getChildWithName ("session")["recMidi"], 7);
    // Exactly the stream: nothing before or after it.
    EXPECT_EQ (streamOf (tree), block);

    // An inner state carries neither the session nor save-mode-1 parameters.
    juce::ValueTree inner;
    runOnMessageThread ([&] { inner = proc->createStateTree (false); });
    EXPECT_EQ (childTypes (inner).joinIntoString (","), "asset,intPlugEnabled,Alpha,Volume,Pan,Mute,Solo,Extra");
}

TEST (InternalPluginState, FullRestoreAppliesSessionParametersAndHandsOverTheSession)
{
    const auto block = savedSource();
    Owned dst;
    // Differs from the 5 that the source had, so a Gamma taken over by mistake would show.
    dst->gamma->setPlainValue (6.0f);
    HostChanges host;
    dst->addListener (&host);

    // The host's thread of choice: here the test's own.
    dst->setStateInformation (block.getData(), (int) block.getSize());
    // The call above only hands the state over; the values below are certain once the run is done.
    ASSERT_TRUE (dst->waitForRun (0));

    EXPECT_EQ (dst->alpha->getPlainValue(), 3.0f);
    EXPECT_EQ (dst->beta->getPlainValue(), 4.0f);
    EXPECT_EQ (dst->gamma->getPlainValue(), 6.0f) << "save mode 2 lives in the settings file only";
    EXPECT_EQ (dst->sessionLoads.load(), 1);
    EXPECT_EQ ((int) dst->loadedSession["recMidi"], 9);
    EXPECT_TRUE (dst->stateRestored);
    EXPECT_FALSE (dst->isDirty());
    EXPECT_GE (host.latency.load(), 1);
    EXPECT_GE (host.parameterInfo.load(), 1);
    EXPECT_GE (host.program.load(), 1);

    // The listener is destroyed before the processor, being declared after it, so it has to be
    // taken off first.
    dst->removeListener (&host);
}

// A host reads its parameters back as soon as the restore call returns: the
// root's host parameters hold the restored values while the run that applies
// everything else has not got there yet.
TEST (InternalPluginState, TheRootsHostParametersHoldTheRestoredValuesBeforeTheRunApplies)
{
    const auto block = savedSource();
    Owned dst;
    runOnMessageThread ([&]
                        {
                            dst->isRoot = true;
                            dst->registerParameters();
                            dst->beginInitialLoad();
                        });
    // The initial load has to be over first, so that the run held below is the restore's and not
    // this one.
    ASSERT_TRUE (waitFor ([&] { return dst->settings.hasProperty ("pluginName") && ! dst->isBusy(); }));
    dst->gamma->setPlainValue (6.0f);
    dst->holdRuns = true;

    dst->setStateInformation (block.getData(), (int) block.getSize());

    // Checked without any wait, unlike in the other tests: the values have to be there when the
    // restore call returns.
    EXPECT_EQ (dst->alpha->getPlainValue(), 3.0f);
    EXPECT_EQ (dst->beta->getPlainValue(), 4.0f) << "a project's session parameters too";
    EXPECT_EQ (dst->gamma->getPlainValue(), 6.0f) << "save mode 2 lives in the settings file only";

    // Makes sure the run really has started and stands at the hold; only then does the count of
    // zero loads below say something.
    ASSERT_TRUE (waitFor ([&] { return dst->runsHeld.load() > 0; }));
    EXPECT_EQ (dst->extraLoads.load(), 0);
    dst->release->store (true);
    ASSERT_TRUE (dst->waitForRun (0));

    // The same checks again, because the run applies the state in full and must arrive at the
    // values already set.
    EXPECT_EQ (dst->alpha->getPlainValue(), 3.0f);
    EXPECT_EQ (dst->beta->getPlainValue(), 4.0f);
    EXPECT_EQ (dst->gamma->getPlainValue(), 6.0f);
}

TEST (InternalPluginState, PresetRestoreDropsTheSessionAndSessionParameters)
{
    const auto block = savedSource();
    Owned dst;
    dst->beta->setPlainValue (1.0f);

    // The last argument says that this is no project: Beta keeps its 1 although the block holds a
    // 4.
    dst->restoreState (block.getData(), (int) block.getSize(), false);
    ASSERT_TRUE (dst->waitForRun (0));

    EXPECT_EQ (dst->alpha->getPlainValue(), 3.0f);
    EXPECT_EQ (dst->beta->getPlainValue(), 1.0f);
    EXPECT_EQ (dst->sessionLoads.load(), 0);
    // The session is taken out of the tree that is kept, not merely left unapplied.
    EXPECT_FALSE (dst->state.getChildWithName ("session").isValid());
}

TEST (InternalPluginState, ChildlessTreeIsHandedOverButNeverApplied)
{
    Owned dst;
    dst->alpha->setPlainValue (2.0f);
    HostChanges host;
    dst->addListener (&host);

    // A valid tree with a property but no children, so there are no parameters in it to apply.
    const auto block = streamOf (juce::ValueTree ("StateProcessor").setProperty ("name", "Empty", nullptr));
    dst->setStateInformation (block.getData(), (int) block.getSize());

    // Only the handover can be waited for, as no run applies this tree.
    EXPECT_TRUE (waitFor ([&] { return dst->state["name"] == juce::var ("Empty"); }));
    // Drained before and after the wait for the thread, since a message may start work and the
    // work may post another message.
    drainMessageQueue();
    EXPECT_TRUE (waitFor ([&] { return ! dst->isBusy(); }));
    drainMessageQueue();

    EXPECT_EQ (dst->alpha->getPlainValue(), 2.0f);
    EXPECT_EQ (dst->extraLoads.load(), 0);
    EXPECT_TRUE (dst->isDirty()) << "a new processor is dirty, and an unapplied tree leaves it so";
    EXPECT_EQ (host.calls.load(), 0);

    dst->removeListener (&host);
}

//==============================================================================
namespace
{
// Builds the block by hand: four bytes that read "VC2!", as writeInt puts the low byte first, then
// the length and the text. The length is passed separately so that it can contradict the text.
juce::MemoryBlock xmlBlock (const juce::String& text, juce::uint32 declaredLength, bool terminate)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) declaredLength);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (terminate)
        out.writeByte (0);

    return out.getMemoryBlock();
}

// "VC2!", a zero terminator and two empty counts: the stream of a childless
// tree of type "VC2!", followed by one more byte, which together make the
// XML length field.
juce::MemoryBlock magicThenStream (juce::uint8 lastLengthByte)
{
    // Bytes five to eight form the length with the lowest byte first. A last byte of 0x00 gives 0,
    // and 0x80 gives 0x80000000, which is negative as a signed number; neither can be an XML
    // length.
    const juce::uint8 bytes[] = { 'V', 'C', '2', '!', 0, 0, 0, lastLengthByte, 'x' };
    return juce::MemoryBlock (bytes, sizeof (bytes));
}
} // namespace

TEST (InternalPluginState, BlobFormsAreReadAsTheirLayoutSays)
{
    juce::String xmlText;

    {
        Owned src;
        src->alpha->setPlainValue (3.0f);
        juce::ValueTree tree;
        runOnMessageThread ([&] { tree = src->createStateTree (true); });
        xmlText = tree.toXmlString();
    }

    // Counts bytes, not characters, and leaves out the closing zero.
    const auto xmlLength = (juce::uint32) xmlText.getNumBytesAsUTF8();
    const juce::uint8 nineBytes[] = { 'V', 'C', '2', '!', 1, 0, 0, 0, '<' };
    // The leading zero makes the type name empty, so no tree can be read from it as a stream.
    const juce::uint8 garbage[] = { 0, 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        // Whether the values reach the parameters. A tree can be handed over without this, as the
        // two childless streams are.
        bool applied;
        const char* handedOverType; // the "state" tree's type afterwards; empty: unchanged
    };

    const Case cases[] = {
        { "XML block", xmlBlock (xmlText, xmlLength, true), true, "StateProcessor" },
        { "XML length past the end", xmlBlock (xmlText, xmlLength + 100000, false), true, "StateProcessor" },
        { "length 0 is a binary stream", magicThenStream (0x00), false, "VC2!" },
        { "length with the top bit is a binary stream", magicThenStream (0x80), false, "VC2!" },
        { "nine bytes with length 1", juce::MemoryBlock (nineBytes, sizeof (nineBytes)), false, "" },
        { "garbage", juce::MemoryBlock (garbage, sizeof (garbage)), false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Owned dst;
        dst->alpha->setPlainValue (1.0f);

        dst->setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        // Waiting in the other cases would fail, because no run comes to an end there that applied
        // anything.
        if (c.applied)
            ASSERT_TRUE (dst->waitForRun (0));

        drainMessageQueue();
        EXPECT_TRUE (waitFor ([&] { return ! dst->isBusy(); }));

        // Holds even for garbage: the flag says that the host has restored, not that the data was
        // usable.
        EXPECT_TRUE (dst->stateRestored);
        EXPECT_EQ (dst->alpha->getPlainValue(), c.applied ? 3.0f : 1.0f);

        // The two rows without a type are the ones from which no tree could be read; there the
        // processor has to stay dirty, as a new one is.
        if (juce::String (c.handedOverType).isNotEmpty())
            EXPECT_EQ (dst->state.getType().toString(), c.handedOverType);
        else if (! c.applied)
            EXPECT_TRUE (dst->isDirty());
    }
}

TEST (InternalPluginState, RootGivenGarbagePostsNoDefaultPreset)
{
    Owned root;
    root->isRoot = true;
    StaticPlayHead head;
    root->setPlayHead (&head);
    runOnMessageThread ([&] { root->prepareToPlay (44100.0, 256); });

    // The text begins with a zero, so its size has to come from sizeof, which gives nine bytes
    // with the closing zero; a string length would be 0.
    const char garbage[] = "\0garbage";
    // Unusable as it is, this restore still counts as one, so the block processed below must not
    // ask for the default preset.
    root->setStateInformation (garbage, (int) sizeof (garbage));

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    root->processBlock (buffer, midi);

    // A block's request arrives with the notifier's next tick.
    EXPECT_TRUE (waitFor ([] { return ! ParameterNotifier::isPending(); }));
    drainMessageQueue();

    EXPECT_TRUE (root->loadedPresets.isEmpty());
}

//==============================================================================
TEST (InternalPluginState, NonFiniteStoredValuesGiveDefaultsAndFiniteOnesAreHeldToTheRange)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    // Alpha's range turns 25 into 10 and -1e30 into 0, while 7.5 stays as it is. NaN and both
    // infinities have no place in the range and give the default of 5, not the nearest end.
    struct Case
    {
        const char* name;
        const char* key;
        double stored;
        float expectedValue;
    };

    // Alpha: range 0..10, default 5 (proportion 0.5), saved at 3.
    const Case cases[] = {
        { "value NaN", "value", nan, 5.0f },
        { "value inf", "value", inf, 5.0f },
        { "value -inf", "value", -inf, 5.0f },
        { "value inside the range", "value", 7.5, 7.5f },
        { "value above the range", "value", 25.0, 10.0f },
        { "value below the range", "value", -1.0e30, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Owned src;
        src->alpha->setPlainValue (3.0f);
        juce::ValueTree tree;
        runOnMessageThread ([&] { tree = src->createStateTree (true); });
        // The value is put into the tree and not set on the parameter, so that it gets into the
        // state unaltered.
        tree.getChildWithName ("Alpha").setProperty (c.key, c.stored, nullptr);

        Owned dst;
        // The default is given as a proportion: 0.5 of the range 0 to 10 is the expected 5.
        dst->alpha->setDefaultValue (0.5f, true);
        // None of the expected results is 1, so a restore that left the parameter alone would fail
        // every case.
        dst->alpha->setPlainValue (1.0f);
        const auto block = streamOf (tree);
        dst->setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (dst->waitForRun (0));

        EXPECT_EQ (dst->alpha->getPlainValue(), c.expectedValue);
    }
}

TEST (InternalPluginState, NonFiniteAutomatorBaseAndRangeBoundKeepSafeValues)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    Owned src;
    src->alpha->setPlainValue (3.0f);
    // Enabled so that the saved parameter gets an "Automator" child, which the test then edits.
    src->alpha->getAutomator()->setEnabled (true);
    juce::ValueTree tree;
    runOnMessageThread ([&] { tree = src->createStateTree (true); });

    auto alpha = tree.getChildWithName ("Alpha");
    ASSERT_TRUE (alpha.getChildWithName ("Automator").isValid());
    alpha.getChildWithName ("Automator").setProperty ("baseValue", nan, nullptr);
    alpha.setProperty ("value", nan, nullptr);
    // Only the lower bound is damaged.
    tree.getChildWithName ("Beta").setProperty ("UnQ_Prop_CurrentRange_min", nan, nullptr);

    Owned dst;
    dst->alpha->setDefaultValue (0.5f, true);
    dst->beta->setCurrentRange (2.0f, 8.0f);
    const auto block = streamOf (tree);
    dst->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (dst->waitForRun (0));

    // Looks without creating one: the automator has to come from the restore.
    ASSERT_NE (dst->alpha->getExistingAutomator(), nullptr);
    // The base is a proportion, so the default appears as 0.5 here and not as 5.
    EXPECT_FLOAT_EQ (dst->alpha->getExistingAutomator()->getBaseValue(), 0.5f);
    // A bound that cannot be used leaves the receiver's own in force, here the 2 set before the
    // restore.
    EXPECT_EQ (dst->beta->getCurrentRangeStart(), 2.0f);
}
