/*
 * Sends audio blocks through a TestProcessor and checks everything processBlock does around the
 * plugin's own processing: early exits, floating-point flags, the guard against extreme samples,
 * the dry and wet mix, MIDI levels and output, and jobs passed to the message thread. Most tests
 * start from Prepared, which has a play head and has been prepared on the message thread. Where
 * needed, a hook plays the part of the plugin's processing. What a block asks of the message
 * thread can be checked only after deliverBlockJobs.
 */
#include "core/TestProcessor.h"
#include "core/ParameterAutomator.h"
#include "core/ParameterNotifier.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;
// About 0.708. Output of a root processor is expected to be scaled by this, while an inner
// processor's is not.
const float centreGain = std::pow (10.0f, -3.0f / 20.0f); // the node's pan law at the centre

// A sine, peaking at 0.5 and so far below the guard's limit. The second channel runs at twice the
// frequency, which makes swapped channels show, and counting from i + 1 keeps the first sample
// from being zero.
juce::AudioBuffer<float> ramp (int channels, int n)
{
    juce::AudioBuffer<float> b (channels, n);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i + 1) * (float) (ch + 1)));

    return b;
}

struct Prepared
{
    explicit Prepared (bool root = true)
    {
        // The role is set before prepareToPlay, so the processor is prepared as what it will run
        // as.
        proc->isRoot = root;
        proc->setPlayHead (&head);
        runOnMessageThread ([this] { proc->prepareToPlay (rate, blockSize); });
    }

    void run (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { proc->processBlock (buffer, midi); }

    // For blocks whose MIDI does not matter: starts with no events and drops whatever the
    // processor adds.
    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        run (buffer, midi);
    }

    // Declared before proc, which is given a pointer to it, so the play head is destroyed last.
    StaticPlayHead head;
    MessageThreadOwned<> proc;
};

//==============================================================================
TEST (InternalPluginBlockLoop, EdgePathsLeaveTheCallersFlagsAlone)
{
    struct Case
    {
        const char* name;
        bool prepare;
        bool playHead;
        int numSamples;
        // Left empty, the input stays a plain ramp. The check receives the input as it was after
        // this step.
        std::function<void (juce::AudioBuffer<float>&)> fill;
        std::function<void (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                            const juce::MidiBuffer& midiOut, const TestProcessor&)> check;
    };

    // A call without samples has no time to place the note at, so it sends none.
    auto unchanged = [] (int midiEventsOut)
    {
        // The count is captured by value because the returned function outlives the call that made
        // it.
        return [midiEventsOut] (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                                const juce::MidiBuffer& midiOut, const TestProcessor& p)
        {
            // Compared exactly, since these early exits must hand the audio back untouched,
            // without even the node's gain.
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));

            EXPECT_EQ (midiOut.getNumEvents(), midiEventsOut);
            EXPECT_EQ (p.node.inputMeters.rms[0], 0.0f);
            EXPECT_EQ (p.processCalls.load(), 0);
        };
    };

    const std::vector<Case> cases {
        { "empty block", true, true, 0, {}, unchanged (0) },
        { "not prepared", false, true, 64, {}, unchanged (1) },
        { "no play head", true, false, 64, {},
          [] (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>& out, const juce::MidiBuffer& midiOut,
              const TestProcessor& p)
          {
              // Unlike an unprepared processor, which passes the ramp through, one without a play
              // head outputs silence. The note is still there.
              EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
              EXPECT_EQ (midiOut.getNumEvents(), 1);
              EXPECT_EQ (p.processCalls.load(), 0);
          } },
        { "guard", true, true, 64,
          [] (juce::AudioBuffer<float>& b)
          {
              // Each channel gets one reason to trip the guard: 25 is above the limit of 20, and
              // the other channel holds a NaN.
              b.clear();
              b.setSample (0, 10, 25.0f);
              b.setSample (1, 20, std::numeric_limits<float>::quiet_NaN());
          },
          [] (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>& out, const juce::MidiBuffer&,
              const TestProcessor& p)
          {
              EXPECT_EQ (p.processCalls.load(), 1);
              // The dry copy is silenced as well, or any dry share in the mix would bring the 25
              // back into the output.
              EXPECT_EQ (p.getDryBuffer().getMagnitude (0, 0, 64), 0.0f);

              for (int ch = 0; ch < 2; ++ch)
                  for (int i = 0; i < out.getNumSamples(); ++i)
                      ASSERT_EQ (out.getSample (ch, i), 0.0f) << "channel " << ch;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Built by hand rather than with Prepared, because the cases leave out the play head or
        // the preparation.
        StaticPlayHead head;
        MessageThreadOwned<> proc;
        proc->isRoot = true;

        if (c.playHead)
            proc->setPlayHead (&head);

        if (c.prepare)
            runOnMessageThread ([&] { proc->prepareToPlay (rate, blockSize); });

        auto in = ramp (2, c.numSamples);

        if (c.fill)
            c.fill (in);

        // processBlock works in place, so the input is kept apart for the comparison.
        auto out = in;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);

        // Some caller flags of its own: rounding toward zero, no flush-to-zero.
        const unsigned int callerFlags = 0x7f80;
        _mm_setcsr (callerFlags);
        proc->processBlock (out, midi);
        // The whole register has to come back as the caller left it, not just the bits the block
        // changes.
        EXPECT_EQ (TestProcessor::readControlRegister(), callerFlags);
        // Put back before the checks, so that the rest of the test program does not run with the
        // odd rounding.
        _mm_setcsr (0x1f80);

        c.check (in, out, midi, *proc);

        // Recorded only when processing was reached, so early exits are skipped. 0x7f80 & 0x8040
        // is 0: the caller had neither bit set, and the block must have switched both on itself.
        if (proc->processCalls > 0)
            EXPECT_EQ (proc->flagsDuringProcess & 0x8040u, 0x8040u);
    }
}

TEST (InternalPluginBlockLoop, GuardLeavesAChannelAtExactlyTheLimit)
{
    Prepared p;
    // A silent block first lets the node's gain ramp settle. Otherwise sample 100 would be scaled
    // by a gain still on its way to centreGain.
    juce::AudioBuffer<float> warm (2, blockSize);
    warm.clear();
    p.run (warm);

    auto in = ramp (2, blockSize);
    // Exactly 20 either way is still let through, coming out at about 14.16 after the pan law. The
    // guard must therefore compare with "greater than", not "at least".
    in.setSample (0, 100, 20.0f);
    in.setSample (1, 100, -20.0f);
    auto out = in;
    p.run (out);

    EXPECT_NEAR (out.getSample (0, 100), 20.0f * centreGain, 1e-4f);
    EXPECT_NEAR (out.getSample (1, 100), -20.0f * centreGain, 1e-4f);
}

//==============================================================================
// After one warm-up block the node sits at 0 dB with Pan centred.
TEST (InternalPluginBlockLoop, RootMixesDryAndWet)
{
    struct Case
    {
        const char* name;
        float mixBefore, mix, enabledBefore, enabled;
        float wetSign; // the hook multiplies by this (0 writes zeros)
        // The expected share of processed and of original signal at sample k of n. A moved mix
        // crosses over linearly within one block: going from 100 to 0, sample 128 of 512 has 0.75
        // wet and 0.25 dry.
        std::function<float (int k, int n)> wetGain, dryGain;
    };

    // In the first case the hook writes zeros, so only the dry half remains. In the second the mix
    // is fully wet but the processor is disabled, and the input has to come out unflipped.
    const std::vector<Case> cases {
        { "half mix, zeros written", 50.0f, 50.0f, 1.0f, 1.0f, 0.0f,
          [] (int, int) { return 0.5f; }, [] (int, int) { return 0.5f; } },
        { "disabled", 100.0f, 100.0f, 0.0f, 0.0f, -1.0f,
          [] (int, int) { return 0.0f; }, [] (int, int) { return 1.0f; } },
        { "mix moved from 100 to 0", 100.0f, 0.0f, 1.0f, 1.0f, -1.0f,
          [] (int k, int n) { return 1.0f - (float) k / (float) n; }, [] (int k, int n) { return (float) k / (float) n; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Prepared p;
        const float sign = c.wetSign;
        // Inverting the signal keeps wet and dry apart: halfway through the crossover, at sample
        // 256, 0.5 * -x + 0.5 * x cancels to zero.
        p.proc->hook = [sign] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { b.applyGain (sign); };

        // The warm-up block settles the node's gain ramp and the mix.
        p.proc->mixParam.setPlainValue (c.mixBefore);
        p.proc->enabledParam.setPlainValue (c.enabledBefore);
        auto warm = ramp (2, blockSize);
        p.run (warm);

        // Changed only after the warm-up, so a ramp starts from the earlier mix. Where both values
        // are equal there is nothing to ramp.
        p.proc->mixParam.setPlainValue (c.mix);
        p.proc->enabledParam.setPlainValue (c.enabled);

        const auto in = ramp (2, blockSize);
        auto out = in;
        p.run (out);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int k = 0; k < blockSize; ++k)
            {
                const float x = in.getSample (ch, k);
                const float expected = centreGain * (c.wetGain (k, blockSize) * sign * x + c.dryGain (k, blockSize) * x);
                ASSERT_NEAR (out.getSample (ch, k), expected, 1e-5f) << "channel " << ch << " sample " << k;
            }
        }
    }
}

TEST (InternalPluginBlockLoop, InnerProcessorGetsNoMixGuardOrGainButItsDryCopy)
{
    Prepared p (false);
    // On a root a mix of 0 would give only the dry signal. Here the output must still be exactly
    // twice the input.
    p.proc->mixParam.setPlainValue (0.0f);
    p.proc->hook = [] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { b.applyGain (2.0f); };

    auto in = ramp (2, blockSize);
    // Over the limit that trips the guard on a root, yet expected to come out as 50.
    in.setSample (0, 3, 25.0f);

    // The second block must match the first, which shows that no gain ramps and nothing carries
    // over.
    for (int block = 0; block < 2; ++block)
    {
        auto out = in;
        p.run (out);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_EQ (out.getSample (ch, i), 2.0f * in.getSample (ch, i));
                // The dry copy is taken before the hook runs, so it holds the input without the
                // doubling.
                ASSERT_EQ (p.proc->getDryBuffer().getSample (ch, i), in.getSample (ch, i));
            }
    }
}

//==============================================================================
// What the block asks of the message thread arrives with the notifier's next
// tick (posting a message from the block would allocate): everything owed so
// far has then been delivered.
void deliverBlockJobs()
{
    // The order matters: once the notifier has nothing pending, its messages are in the queue, and
    // the drain then runs them. A failed assertion leaves only this function, not the calling
    // test.
    ASSERT_TRUE (waitFor ([] { return ! ParameterNotifier::isPending(); }));
    drainMessageQueue();
}

TEST (InternalPluginBlockLoop, ProgramChangesStepThroughPresetsOnTheRoot)
{
    Prepared p;

    auto sendProgram = [&p] (int number)
    {
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, number), 0);

        {
            // Counts the block alone. The buffers are set up before it and the jobs delivered
            // after its scope ends, as both may allocate.
            const ScopedAllocationCounter counter;
            p.run (b, midi);
            EXPECT_EQ (counter.allocations(), 0u) << "program " << number;
        }

        deliverBlockJobs();
    };

    // The first number has nothing to be compared with and only sets the reference. Then 7 after 5
    // steps forward and 3 after 7 steps back. The jump from 3 to 20 steps neither way, but 20 is
    // still remembered as the last number.
    sendProgram (5);
    EXPECT_EQ (p.proc->nextPresets.load() + p.proc->previousPresets.load(), 0);
    sendProgram (7);
    EXPECT_EQ (p.proc->nextPresets.load(), 1);
    sendProgram (3);
    EXPECT_EQ (p.proc->previousPresets.load(), 1);
    sendProgram (20);
    EXPECT_EQ (p.proc->nextPresets.load(), 1);
    EXPECT_EQ (p.proc->previousPresets.load(), 1);
    EXPECT_EQ (p.proc->lastProgramNumber, 20);

    // The root records what arrives for the MIDI monitor.
    const auto& shared = *p.proc->sharedData;
    // The index points at the slot to be written next. Adding the size less one before the modulo
    // steps back by one without going negative, so index 0 gives the last slot.
    const int last = (shared.midiHistoryIndex + MySharedData::midiHistorySize - 1) % MySharedData::midiHistorySize;
    EXPECT_TRUE (shared.midiHistory[(size_t) last].isProgramChange());
    EXPECT_EQ (shared.midiHistory[(size_t) last].getProgramChangeNumber(), 20);
}

TEST (InternalPluginBlockLoop, RootAsksForTheDefaultPresetOnce)
{
    Prepared p;
    juce::AudioBuffer<float> b (2, 64);

    juce::MidiBuffer midi;

    for (int i = 0; i < 3; ++i)
    {
        b.clear();
        // A new counter for each block, so the one that makes the request is held to zero
        // allocations just like those after it.
        const ScopedAllocationCounter counter;
        p.run (b, midi);
        EXPECT_EQ (counter.allocations(), 0u) << "block " << i;
    }

    deliverBlockJobs();
    EXPECT_EQ (p.proc->loadedPresets, juce::StringArray ("Default"));

    Prepared restored;
    // The flag alone holds the request back; no state has to be loaded for it.
    restored.proc->stateRestored = true;
    b.clear();
    restored.run (b);
    deliverBlockJobs();
    EXPECT_TRUE (restored.proc->loadedPresets.isEmpty());
}

// A block asks for the default preset and the host restores a project before
// the message thread takes that job up: the project stays.
TEST (InternalPluginBlockLoop, ADefaultPresetAskedForBeforeTheHostsRestoreIsNotLoadedAfterIt)
{
    // Taken from a separate processor that is gone before p is made, so the two share nothing but
    // the saved bytes.
    juce::MemoryBlock project;
    {
        Prepared source;
        source.proc->getStateInformation (project);
    }

    Prepared p;
    juce::AudioBuffer<float> b (2, 64);
    b.clear();

    // In one go on the message thread: the job can only run after both.
    runOnMessageThread ([&]
                        {
                            p.run (b);
                            p.proc->setStateInformation (project.getData(), (int) project.getSize());
                        });

    deliverBlockJobs();
    // Nothing was restored yet when the block asked, so whether the preset is still wanted has to
    // be decided again when the job runs.
    EXPECT_TRUE (p.proc->loadedPresets.isEmpty());
}

TEST (InternalPluginBlockLoop, MidiInLevelRisesAndDecays)
{
    Prepared p;
    juce::AudioBuffer<float> b (2, 64);
    b.clear();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    p.run (b, midi);
    // Full velocity gives 1: 127 * 0.007874016.
    EXPECT_FLOAT_EQ (p.proc->midiInLevel, 1.0f);

    // With the single run after the loop this makes 22 quiet blocks. The level must then be
    // exactly 0, so the decay has to end in a cut-off rather than just keep shrinking.
    for (int block = 1; block <= 21; ++block)
        p.run (b);

    EXPECT_GT (p.proc->midiInLevel, 0.0f) << "still audible after 21 quiet blocks";
    p.run (b);
    EXPECT_EQ (p.proc->midiInLevel, 0.0f) << "gone in the 22nd";
}

TEST (InternalPluginBlockLoop, MidiActivityCandidates)
{
    struct Case { juce::MidiMessage message; float candidate; };
    // The second argument of candidateAfter is the level so far, 0.25 here, and it comes back
    // unchanged for messages that carry no level of their own. These include a note-on with
    // velocity 0, which MIDI treats as a note-off. The pitch wheel's two data bytes give 127 + 127
    // * 128 = 16383, divided by 127 * 127 = 16129, or about 1.016.
    const std::vector<Case> cases {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 127 * 0.007874016f },
        { juce::MidiMessage::controllerEvent (1, 7, 64), 64.0f / 127.0f },
        { juce::MidiMessage (0xe0, 127, 127), 16383.0f / 16129.0f },
        { juce::MidiMessage::aftertouchChange (1, 60, 100), 100.0f / 127.0f },
        { juce::MidiMessage::noteOff (1, 60), 0.25f },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0.25f },
        { juce::MidiMessage::channelPressureChange (1, 90), 0.25f },
        { juce::MidiMessage::programChange (1, 3), 0.25f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (MidiActivity::candidateAfter (c.message, 0.25f), c.candidate) << c.message.getDescription();

    // Top of the pitch wheel reads slightly above 1.
    Prepared p;
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage (0xe0, 127, 127), 0);
    p.run (b, midi);
    // The processor keeps the value as it is, without limiting it to 1, so whatever shows this
    // level has to cope with slightly more.
    EXPECT_FLOAT_EQ (p.proc->midiInLevel, 16383.0f / 16129.0f);
}

TEST (InternalPluginBlockLoop, OutgoingMidiKeepsOnlyTheBlocksEvents)
{
    Prepared p;
    p.proc->hook = [] (juce::AudioBuffer<float>&, juce::MidiBuffer& m)
    {
        // Position 10 lies inside the 64-sample block. Valid positions end at 63, so the event at
        // 64 must be dropped rather than moved into the next block.
        m.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 10);
        m.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 127), 64); // past the block
    };

    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 5), 3);
    p.run (b, midi);

    std::vector<int> notes, positions;

    for (const auto m : midi)
    {
        positions.push_back (m.samplePosition);
        // -1 stands for anything but a note-on, here the incoming controller at position 3, which
        // has to stay ahead of the added note.
        notes.push_back (m.getMessage().isNoteOn() ? m.getMessage().getNoteNumber() : -1);
    }

    EXPECT_EQ (notes, (std::vector<int> { -1, 64 }));
    EXPECT_EQ (positions, (std::vector<int> { 3, 10 }));
    EXPECT_FLOAT_EQ (p.proc->midiOutLevel, 1.0f);
}

TEST (InternalPluginBlockLoop, LoadIsMeasuredOnlyAbove64Samples)
{
    Prepared p;
    // A marker no measurement can give: after 64 samples it must still be there, and after 65 it
    // must have been replaced.
    p.proc->cpuLoad = -1.0f;

    juce::AudioBuffer<float> b64 (2, 64), b65 (2, 65);
    b64.clear();
    b65.clear();

    p.run (b64);
    EXPECT_EQ (p.proc->cpuLoad.load(), -1.0f);

    p.run (b65);
    EXPECT_GE (p.proc->cpuLoad.load(), 0.0f);
}

TEST (InternalPluginBlockLoop, BusyProcessorIsSilentAndSendsNoMidi)
{
    Prepared p;
    // Set directly, with no load running, so the processor stays busy for the whole test.
    p.proc->busy = true;

    auto b = ramp (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    p.run (b, midi);

    // The buffer went in holding a ramp, so this silence comes from the processor.
    EXPECT_EQ (b.getMagnitude (0, 128), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (p.proc->processCalls.load(), 0);
    EXPECT_FLOAT_EQ (p.proc->midiInLevel, 1.0f) << "the MIDI step keeps running";
}
} // namespace

namespace
{
TEST (InternalPluginBlockLoop, LearnedControllersAndAutomationRunEvenWhileBusy)
{
    Prepared p;
    MidiParam* learned = nullptr;
    MidiParam* automated = nullptr;

    runOnMessageThread ([&]
                        {
                            learned = p.proc->addTestParameter ("Learned");
                            automated = p.proc->addTestParameter ("Automated");
                            p.proc->addTestParameter ("Unregistered");
                            p.proc->registerParameters();
                        });

    // The mapping is made with controller value 0 but must react to 127, so only the kind of
    // message, channel and controller number count for the match.
    learned->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), {}));

    auto* automator = automated->getAutomator();
    automator->setBaseValue (0.5f);
    automator->setEnabled (true);

    // Stays set to the end, so the automator further down is also shown to advance on a busy
    // processor.
    p.proc->busy = true;
    auto b = ramp (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 3);
    p.run (b, midi);

    EXPECT_EQ (b.getMagnitude (0, 128), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_FLOAT_EQ (learned->getValue(), 1.0f) << "a learned controller still moves its parameter";

    // The automator keeps advancing block by block.
    const float first = automated->getPlainValue();
    bool moved = false;

    // At most 200 blocks of 128 samples, about 0.58 seconds of audio at 44.1 kHz, and it stops at
    // the first change. The amount and direction of the movement are left open.
    for (int block = 0; block < 200 && ! moved; ++block)
    {
        juce::MidiBuffer none;
        p.run (b, none);
        moved = automated->getPlainValue() != first;
    }

    EXPECT_TRUE (moved);
}
} // namespace
