/*
 * Checks a sample player from its parameter list to its voice, its modes, its launch button and
 * its handling of downloads. Most tests fill the clip, run one block so that the test's thread
 * becomes the audio thread, then press a parameter or call the player and read the outcome from
 * its shifter, node and state flags. That first block matters: calls from the audio thread act at
 * once, while calls from other threads wait for the next block. The download tests use a player
 * that records preset loads instead of doing them.
 */
#include "sampler/SamplePlayerFixture.h"

#include "effects/host/EffectsHost.h"
#include "plugin/Defaults.h"

#include <thread>

namespace
{
// Looks at the first channel only and compares exactly with zero, so a test that wants the start
// of a sound needs a clip whose first sample is not zero. Returns -1 for silence.
int firstNonZero (const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (0, i) != 0.0f)
            return i;

    return -1;
}

// The thread is joined before this returns, so whatever the call did directly is visible to the
// next line, and anything still unchanged was left for a block to do.
void fromOtherThread (const std::function<void()>& fn)
{
    std::thread t (fn);
    t.join();
}

// A press clock the test moves by hand, far from the counter's start.
std::atomic<juce::uint32> pressClockMs { 1000000 };
// A free function whose address a test hands to the player as its clock. It can capture nothing,
// which is why the time it reads lives at namespace scope.
juce::uint32 pressClock() { return pressClockMs.load(); }
} // namespace

//==============================================================================
TEST_F (SamplePlayerTest, ParameterListInHostOrder)
{
    const juce::StringArray expected {
        "Launch", "Record", "Play", "Stop", "Stack", "Clear",
        "Cue1", "Cue2", "Cue3", "Cue4", "Cue5", "Cue6", "Cue7", "Cue8",
        "ClearCue1", "ClearCue2", "ClearCue3", "ClearCue4", "ClearCue5", "ClearCue6", "ClearCue7", "ClearCue8",
        "Volume", "Pan", "Mute", "Solo", "StackDecay", "Attack", "Decay", "Sustain", "Release",
        "Tempo", "PitchSemis", "Speed", "Freq", "syncedLength_Measures",
        "SliceTrigger", "SliceLength", "SliceOffset", "Resync", "SyncPosition", "SyncLock"
    };

    // The sizes are asserted, not expected, since the loop below indexes both lists and would run
    // past the end of a short one.
    ASSERT_EQ (player->parameters.size(), SamplePlayer::numPlayerParameters);
    ASSERT_EQ (player->getParameters().size(), SamplePlayer::numPlayerParameters);

    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (player->parameters[i]->getIdentifier().toString(), expected[i]) << i;
        EXPECT_EQ (player->getParameters()[i], player->parameters[i]) << i;
    }

    // Index 8 is Cue3 and index 16 is ClearCue3: the button that clears a cue shows an X and
    // shares the colour of its cue, while the neighbouring cue at index 9 has another.
    EXPECT_EQ (param (8).getName (100), "3");
    EXPECT_EQ (param (16).getName (100), "X");
    EXPECT_EQ (param (8).getValueObject()->getColour(), param (16).getValueObject()->getColour());
    EXPECT_NE (param (8).getValueObject()->getColour(), param (9).getValueObject()->getColour());
    EXPECT_EQ (param (SamplePlayer::soloIndex).getName (100), "S");
    EXPECT_EQ (param (SamplePlayer::pitchIndex).getName (100), "Pitch");

    for (auto* p : player->getParameters())
        EXPECT_FALSE (p->getName (100) == "In" || p->getName (100) == "Out");

    // Proxies move with their sources.
    param (SamplePlayer::volumeIndex).setPlainValue (0.25f);
    EXPECT_FLOAT_EQ (player->node.volume.getPlainValue(), 0.25f);
    param (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
    EXPECT_EQ (player->shifter.getParameter (BPMShifter::syncLockIndex).getPlainValue(), 0.0f);

    // Launch and cue buttons keep a history of their changes and the record button does not.
    EXPECT_TRUE (param (SamplePlayer::launchIndex).getValueObject()->keepsHistory());
    EXPECT_TRUE (param (SamplePlayer::firstCueIndex + 7).getValueObject()->keepsHistory());
    EXPECT_FALSE (param (SamplePlayer::recordIndex).getValueObject()->keepsHistory());
    EXPECT_EQ (player->getName(), "Sample Player");
    EXPECT_EQ (player->enabledParam.getPlainValue(), 1.0f);
}

TEST_F (SamplePlayerTest, StackDecaySnapsToNoneOrFull)
{
    auto& decay = param (SamplePlayer::stackDecayIndex);

    // The values are ordered so that each one has to change what the previous one stored: full,
    // none, full.
    for (auto [value, stored] : { std::pair { 40.0f, 1.0f }, std::pair { 0.3f, 0.0f }, std::pair { 100.0f, 1.0f } })
    {
        // The value goes through the parameter's range because this call takes 0 to 1. The snap is
        // then seen in the plain value.
        decay.setNormalisedValue (decay.getNormalisableRange().convertTo0to1 (value), false, 0.0);
        EXPECT_FLOAT_EQ (decay.getPlainValue(), stored) << value;
    }
}

TEST_F (SamplePlayerTest, HostIdentifiersCountEveryPlayerEverBuilt)
{
    // The fixture's player was the first of this process.
    EXPECT_EQ (player->getEffectsHost()->name.toString(), "Sampler0");
    // The internal name counts from zero and the displayed one from one, so Sampler0 is shown as
    // Sampler 1.
    EXPECT_EQ (player->getEffectsHost()->getDisplayName(), "Sampler 1");

    std::vector<std::unique_ptr<SamplePlayer>> more;

    for (int i = 0; i < 6; ++i)
        more.push_back (makePlayer (44100.0));

    // The six new players are numbered 1 to 6 after the fixture's 0, so the fifth of them is
    // Sampler5.
    EXPECT_EQ (more[4]->getEffectsHost()->name.toString(), "Sampler5");
    EXPECT_EQ (more[4]->getEffectsHost()->getDisplayName(), "Sampler 6");

    // Numbers are not handed out again: with Sampler1 gone, the next player is still the eighth
    // one built and becomes Sampler7.
    destroy (more[0]);
    auto next = makePlayer (44100.0);
    EXPECT_EQ (next->getEffectsHost()->name.toString(), "Sampler7");
    destroy (next);

    for (auto& p : more)
        destroy (p);
}

//==============================================================================
TEST_F (SamplePlayerTest, StartNoteFromTheFirstCueWithVelocityGain)
{
    fillClip (100000);
    runBlock(); // this thread is now the player's audio thread

    // Cues are fractions of the clip: 0.25 of 100000 samples is 25000, which is where a start at
    // -1 begins.
    player->setCuePoint (0, 0.25f);
    player->startNote (-1, 1.0f);
    EXPECT_FLOAT_EQ (player->shifter.startPosition, 25000.0f);
    EXPECT_FLOAT_EQ (player->velocityGain.load(), 1.0f);

    // A given position overrides the cue, and the new start replaces the sounding one without a
    // block in between, because this thread is the audio thread.
    player->startNote (1000, 0.5f);
    EXPECT_FLOAT_EQ (player->shifter.startPosition, 1000.0f);
    EXPECT_NEAR (player->velocityGain.load(), 0.3035f, 0.001f);
    EXPECT_NEAR (player->node.gainFactor, 0.3035f, 0.001f);
    EXPECT_TRUE (player->voiceActive.load());
    EXPECT_TRUE (player->isPlaying());
}

// The figures fit a level of -80 dB plus 80 dB times the fifth root of the velocity. For 0.5 the
// root is 0.8706, the level -10.36 dB and the gain 0.3035. For a velocity of 1.0e-6 the root is
// 0.0631, the level -74.95 dB and the gain 1.788e-4, just above the floor of 1.0e-4.
TEST_F (SamplePlayerTest, VelocityLaw)
{
    // The fifth root keeps soft notes audible: silence itself is -80 dB.
    for (auto [velocity, gain] : { std::pair { 1.0f, 1.0f }, std::pair { 0.5f, 0.30354f }, std::pair { 0.0f, 1.0e-4f },
                                   std::pair { 1.0e-6f, 1.788e-4f } })
        EXPECT_NEAR (SamplePlayer::velocityToGain (velocity), gain, 1.0e-5f) << velocity;
}

TEST_F (SamplePlayerTest, StartsOnEmptyOrLoadingPadsDoNothing)
{
    // Without this block the start would merely be queued, and the inactive voice would prove
    // nothing about the empty clip.
    runBlock();
    player->startNote (0, 1.0f);
    EXPECT_FALSE (player->voiceActive.load());

    fillClip (1000);
    // The flag is set by hand on a clip that has audio, so it alone can be what holds the start
    // back. It is put back at the end, as no loader is running that would do so.
    player->clip->loading = true;
    player->startNote (0, 1.0f);
    EXPECT_FALSE (player->voiceActive.load());
    player->clip->loading = false;
}

TEST_F (SamplePlayerTest, NoteOffReleasesSamplePadsButNotDrumPads)
{
    fillClip (100000);
    runBlock();

    player->playMode = SamplePlayer::drumMode;
    player->startNote (0, 1.0f);
    runBlock();
    player->noteOff();
    EXPECT_TRUE (player->voiceActive.load());
    EXPECT_FALSE (player->shifter.envelope.isReleasing());

    // Only the mode changes here, the voice is the same one. In this mode the note-off ends it at
    // once as far as voiceActive goes, while its envelope is still fading, so the two flags tell
    // different things.
    player->playMode = SamplePlayer::sampleMode;
    player->noteOff();
    EXPECT_FALSE (player->voiceActive.load());
    EXPECT_TRUE (player->shifter.envelope.isReleasing());
}

TEST_F (SamplePlayerTest, CallsFromOtherThreadsWaitForTheNextBlock)
{
    fillClip (100000);
    runBlock();

    // The same call on the test's own thread would start the voice immediately. From here it is
    // stored, position included, until the block below carries it out.
    fromOtherThread ([this] { player->startNote (5000, 1.0f); });
    EXPECT_FALSE (player->voiceActive.load());

    runBlock();
    EXPECT_TRUE (player->voiceActive.load());
    EXPECT_FLOAT_EQ (player->shifter.startPosition, 5000.0f);

    fromOtherThread ([this] { player->releaseEnvelope(); });
    EXPECT_TRUE (player->voiceActive.load());
    runBlock();
    EXPECT_FALSE (player->voiceActive.load());

    // Off the audio thread, asking changes nothing.
    fromOtherThread ([this] { player->isPlaying(); });
}

TEST_F (SamplePlayerTest, PlayPressSoundsAtItsSampleOffset)
{
    fillClip (100000);
    runBlock();

    // A start from the clip's beginning is heard from the press's own sample, unfaded.
    param (SamplePlayer::playIndex).setNormalisedValue (1.0f, false, 37.0);
    // The third argument of the press is its place in the block, so 37 samples of silence come
    // before the sound.
    auto out = runBlock();
    EXPECT_EQ (firstNonZero (out), 37);

    // A press from before the block sounds at once, that much later in the clip.
    player->setCuePoint (0, 0.25f);
    // The button goes back to 0 and a block sees it there, so that the next 1.0 is a new press.
    param (SamplePlayer::playIndex).setNormalisedValue (0.0f, false, 0.0);
    runBlock();
    param (SamplePlayer::playIndex).setNormalisedValue (1.0f, false, -100.0);
    runBlock();
    // The cue lies at 25000 and the press came 100 samples before the block, so the voice starts
    // at 25100, where it would have been had it begun on time.
    EXPECT_FLOAT_EQ (player->shifter.startPosition, 25100.0f);
}

TEST_F (SamplePlayerTest, QueuedStartWithAnOffsetSoundsFromThatSample)
{
    // The values run from 0.001 to 0.1 and repeat every 100 samples. None is zero, so the first
    // sample heard is the clip's first, and each value tells its place within the cycle.
    fillClip (100000, [] (int, int i) { return 0.001f * (float) (1 + i % 100); });
    runBlock();

    fromOtherThread ([this] { player->startNoteAt (300, 1.0f); });
    auto out = runBlock();
    EXPECT_EQ (firstNonZero (out), 300);
    EXPECT_FLOAT_EQ (player->shifter.startPosition, 0.0f);

    // Unfaded from its first sample (the node's gain aside), and the next block
    // goes on from where this one stopped, not from a whole block further.
    const auto gain = out.getSample (0, 300) / 0.001f;
    // The first sample gives the node's gain, and the second has to be exactly twice it. A fade-in
    // would bend that ratio.
    EXPECT_NEAR (out.getSample (0, 301), 0.002f * gain, 1.0e-6f);
    out = runBlock();
    // The first block played blockSize - 300 samples of the clip. With 512 that is 212, so this
    // block opens on sample 212, whose value is 0.001 * (1 + 12) = 0.013 times the gain. Had the
    // voice advanced by a whole block, it would open on sample 512 and also read 0.013.
    EXPECT_NEAR (out.getSample (0, 0), 0.001f * (float) (1 + (blockSize - 300) % 100) * gain, 1.0e-6f);
}

TEST_F (SamplePlayerTest, RenderingLeavesTheBlockClearedAndTheSoundInTheNode)
{
    fillClip (100000);
    runBlock();
    player->startNote (0, 1.0f);

    juce::AudioBuffer<float> out;

    for (int i = 0; i < 4; ++i)
        out = runBlock (*player, blockSize, 0.3f);

    // Both buffers come from the fourth block: the one passed through the player is silent, while
    // the one runBlock returned holds the sound.
    EXPECT_EQ (lastBlock.getMagnitude (0, blockSize), 0.0f);
    EXPECT_GT (out.getMagnitude (0, blockSize), 0.1f);
}

TEST_F (SamplePlayerTest, LoopsFollowTheHostTransportDrumsDoNot)
{
    fillClip (100000);
    runBlock();
    player->startNote (0, 1.0f);

    for (int i = 0; i < 4; ++i)
        runBlock();

    // The last argument is whether the host is playing. Tempo and rate stay the same, so the
    // transport alone makes the difference below.
    setHost (44100.0, 120.0, false);
    EXPECT_GT (runBlock().getMagnitude (0, blockSize), 0.1f); // a drum pad keeps sounding

    player->setLooping (true);
    player->entranceType = 0;
    EXPECT_EQ (runBlock().getMagnitude (0, blockSize), 0.0f);

    setHost (44100.0, 120.0, true);
    // The first block after the transport starts is not checked. The loop only has to be audible
    // by the second.
    runBlock();
    EXPECT_GT (runBlock().getMagnitude (0, blockSize), 0.1f);
}

TEST_F (SamplePlayerTest, SpeedRampMovesHalfWayEachBlockAndLinearlyInside)
{
    param (SamplePlayer::freqIndex).setPlainValue (1.0f);
    param (SamplePlayer::speedIndex).setPlainValue (12.0f);

    // Twelve semitones up is a speed of 2. From 1 the target moves half the way, to 1.5, and the
    // four samples climb by 0.125 each: 1.125, 1.25, 1.375, 1.5. The ramp leaves out its old value
    // and ends exactly on the new one, so blocks join without a repeated step.
    player->computeSpeedRamp (4);
    EXPECT_DOUBLE_EQ (player->targetSpeed, 1.5);
    EXPECT_FLOAT_EQ (player->speedRamp[0], 1.125f);
    EXPECT_FLOAT_EQ (player->speedRamp[3], 1.5f);

    // The next block starts from 1.5, not from 1: half of what is left gives 1.75, in steps of
    // 0.0625.
    player->computeSpeedRamp (4);
    EXPECT_DOUBLE_EQ (player->targetSpeed, 1.75);
    EXPECT_FLOAT_EQ (player->speedRamp[0], 1.5625f);
    EXPECT_FLOAT_EQ (player->speedRamp[1], 1.625f);
    EXPECT_FLOAT_EQ (player->speedRamp[3], 1.75f);
}

TEST_F (SamplePlayerTest, SliceRepeatsTheStretchFromWhereItWasSwitchedOn)
{
    destroy (player);
    // The host's rate is changed while there is no player, so the new one is built with 48 kHz
    // from the start.
    setHost (48000.0, 120.0, true);
    player = makePlayer (48000.0);
    fillClip (96000); // 2 s at 48 kHz: an estimated 120 BPM
    runBlock();
    EXPECT_FLOAT_EQ (player->estimateTempo(), 120.0f);

    // A measure of four beats at 120 BPM lasts 2 s, or 96000 samples, so a quarter of it is 24000.
    // The slice switched on at 10000 thus ends at 34000.
    param (SamplePlayer::sliceLengthIndex).setPlainValue (0.25f);
    player->startNote (10000, 1.0f);
    param (SamplePlayer::sliceTriggerIndex).setPlainValue (1.0f);

    // Each starts beyond its possible result, so the first block replaces both.
    float lowest = 1.0e9f, highest = 0.0f;

    for (int i = 0; i < 120; ++i) // 61440 samples: more than two slices
    {
        runBlock();
        lowest = juce::jmin (lowest, player->shifter.startPosition);
        highest = juce::jmax (highest, player->shifter.position);
    }

    EXPECT_DOUBLE_EQ (player->sliceStart, 10000.0);
    EXPECT_FLOAT_EQ (lowest, 10000.0f);
    // The position may pass the slice's end by up to one block before it is seen here. Without the
    // slice the voice would have come to about 71440, still inside the clip, so the bound does
    // tell the two apart.
    EXPECT_LE (highest, 34000.0f + blockSize);

    param (SamplePlayer::sliceTriggerIndex).setPlainValue (0.0f);
    runBlock();
    // -1 marks that no slice is held. The next switch-on then takes a new start instead of the old
    // 10000.
    EXPECT_DOUBLE_EQ (player->sliceStart, -1.0);
}

//==============================================================================
TEST_F (SamplePlayerTest, TrackAndDrumModesFollowTheClipLength)
{
    // At 61 seconds the clip becomes a track, and that outranks the looping set just before: the
    // mode change switches looping off.
    fillClip (61 * 44100, [] (int, int) { return 0.0f; });
    player->setLooping (true);
    player->applyPlayMode();
    EXPECT_EQ (player->playMode.load(), SamplePlayer::trackMode);
    EXPECT_FALSE (player->isLooping());
    EXPECT_TRUE (player->isTrack());

    // Looping is not set again and is still off from the track, so the short clip turns into a
    // drum pad and not a loop.
    fillClip (10 * 44100);
    player->applyPlayMode();
    EXPECT_EQ (player->playMode.load(), SamplePlayer::drumMode);
    EXPECT_TRUE (player->shifter.envelope.getUseDecay());
}

TEST_F (SamplePlayerTest, TempoEstimate)
{
    for (auto [seconds, bpm] : { std::pair { 2.0, 120.0f }, std::pair { 1.0, 120.0f }, std::pair { 3.0, 80.0f },
                                 std::pair { 7.0, 137.142857f }, std::pair { 1.5, 160.0f }, std::pair { 5.0, 96.0f },
                                 std::pair { 61.0, 0.0f } })
    {
        // The tempos fit a whole number of beats that is a power of two: 4 beats in 3 s make 80
        // BPM, 8 in 5 s make 96, and 16 in 7 s make 137.14. The 61-second clip gets 0, meaning no
        // estimate.
        fillClip ((int) (seconds * 44100.0));
        EXPECT_NEAR (player->estimateTempo(), bpm, 1.0e-3f) << seconds;
    }

    fillClip (0);
    // An empty clip has no length to divide by and gets 120 instead of the 0 of a long one.
    EXPECT_EQ (player->estimateTempo(), 120.0f);
}

// Presses the launch button and runs a block while it has been held for 2 to 2.5 s, a
// long press, by the press's own clock. A busy machine may let the thread sleep past
// that span: the press is then let go and made again, as the block came too late to
// count.
bool blockDuringALongPress (MidiParam& launch, const std::function<void()>& runBlock)
{
    // The aim lies 200 ms after the span opens and 300 ms before it closes, so a slightly late
    // wake-up still falls inside.
    constexpr juce::uint32 longPressMs = 2000, longPressEndMs = 2500, aimMs = 2200;

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        launch.setNormalisedValue (1.0f, false, 0.0);
        runBlock();
        const auto pressedAt = launch.getValueObject()->getLastChangeTime();
        // Both times are unsigned 32-bit counts, so the difference stays right even if the counter
        // wraps during the press.
        const auto heldMs = [pressedAt] { return juce::Time::getMillisecondCounter() - pressedAt; };

        // The time held is read again after each sleep, so a sleep that ends early is followed by
        // another for the rest.
        for (auto held = heldMs(); held < aimMs; held = heldMs())
            juce::Thread::sleep ((int) (aimMs - held));

        const auto before = heldMs();
        runBlock();

        // Measured on both sides of the block: if it began after 2000 ms and ended before 2500 ms,
        // whatever time the player read inside it was in the span too. The button is still held on
        // return, so the caller has to let it go.
        if (before > longPressMs && heldMs() < longPressEndMs)
            return true;

        // The release gets a block of its own, so that the next attempt counts as a fresh press
        // with a new change time.
        launch.setNormalisedValue (0.0f, false, 0.0);
        runBlock();
    }

    return false;
}

TEST_F (SamplePlayerTest, LongPressClearsALoopPadOnly)
{
    fillClip (44100);
    runBlock();
    auto& launch = param (SamplePlayer::launchIndex);
    const auto block = [this] { runBlock(); };

    // A drum pad ignores the hold.
    ASSERT_TRUE (blockDuringALongPress (launch, block));
    // A clear posted by the block would run here, so a clip that still has audio shows that none
    // was posted.
    testing_support::drainMessageQueue();
    EXPECT_GT (player->getClipLength(), 0);

    launch.setNormalisedValue (0.0f, false, 0.0);
    player->setLooping (true);
    player->entranceType = 0;
    runBlock();
    ASSERT_TRUE (blockDuringALongPress (launch, block));
    settleNotifications(); // the clear the block posted runs on the notifier's tick
    EXPECT_EQ (player->getClipLength(), 0);
    EXPECT_EQ (player->launchState.load(), SamplePlayer::emptyState);
    // The test has not let the button go this time. It is the clear that puts it back to 0.
    EXPECT_EQ (launch.getPlainValue(), 0.0f);
}

TEST_F (SamplePlayerTest, DoublePressOnALoopTogglesLayering)
{
    fillClip (88200);
    runBlock();
    player->setLooping (true);
    player->entranceType = 0;
    // Set before the first press, so that all the gaps below are measured by the hand-moved clock
    // and do not depend on the speed of the machine.
    player->millisecondCounter = &pressClock;
    runBlock();

    // A press and its release inside one block, then the player's next block,
    // ms after the previous press.
    auto press = [&] (juce::uint32 ms)
    {
        // The clock moves before the press, so ms is the exact gap to the previous press. The
        // release ten samples later keeps this far from a long press.
        pressClockMs += ms;
        auto& launch = param (SamplePlayer::launchIndex);
        launch.setNormalisedValue (1.0f, false, 0.0);
        launch.setNormalisedValue (0.0f, false, 10.0);
        runBlock();
    };

    press (0);
    EXPECT_TRUE (player->loopRunning.load());
    EXPECT_FALSE (player->stacking.load());

    // Presses 300 ms or more apart are single presses.
    press (350);
    EXPECT_FALSE (player->stacking.load());
    // Exactly 300 ms is already too far apart, while 299 ms below still counts as a double press.
    press (300);
    EXPECT_FALSE (player->stacking.load());
    ASSERT_TRUE (player->isPlaying());

    // A press within 300 ms of the last starts layering, the next such press ends it.
    for (const auto& [apart, layering] : { std::pair { 150u, true }, std::pair { 299u, false } })
    {
        SCOPED_TRACE (layering);
        // The second gap is counted from the press that began layering, so one quick press is
        // enough to end it.
        press (apart);
        EXPECT_EQ (player->stacking.load(), layering);
        EXPECT_EQ (plain (SamplePlayer::recordIndex), layering ? 1.0f : 0.0f);
        EXPECT_EQ (plain (SamplePlayer::stackIndex), layering ? 1.0f : 0.0f);
        EXPECT_EQ (player->launchState.load() == SamplePlayer::layeringState, layering);
    }
}

TEST_F (SamplePlayerTest, UnsetCueStoresThePositionAndStartsNothing)
{
    fillClip (100000);
    runBlock();
    // A cue of -1 is unset. Its button then stores a position instead of starting from one.
    player->setCuePoint (2, -1.0f);
    player->startNote (40000, 1.0f);
    runBlock();

    auto& cue3 = param (SamplePlayer::firstCueIndex + 2);
    const auto before = player->shifter.startPosition;
    cue3.setNormalisedValue (1.0f, false, 0.0);
    runBlock();
    // The voice began at 40000 of 100000 samples, hence 0.4. The tolerance is 1000 samples, as
    // playback moves on while the blocks run.
    EXPECT_NEAR (player->getCuePoint (2), 0.4f, 0.01f);
    EXPECT_EQ (player->shifter.startPosition, before);

    cue3.setNormalisedValue (0.0f, false, 0.0);
    runBlock();
    cue3.setNormalisedValue (1.0f, false, 0.0);
    runBlock();
    // The cue is set by now, so the same button starts the voice there, at the stored fraction cut
    // down to a whole sample.
    EXPECT_FLOAT_EQ (player->shifter.startPosition, (float) (int) (player->getCuePoint (2) * 100000.0f));
}

TEST_F (SamplePlayerTest, LaunchStateFollowsTheVoice)
{
    runBlock();
    EXPECT_EQ (player->launchState.load(), SamplePlayer::emptyState);

    fillClip (100000);
    runBlock();
    EXPECT_EQ (player->launchState.load(), SamplePlayer::loadedState);

    // A long release keeps the envelope fading into the block after the release call, which is the
    // state the last check needs.
    param (SamplePlayer::releaseIndex).setPlainValue (1000.0f);
    player->startNote (0, 1.0f);
    runBlock();
    EXPECT_EQ (player->launchState.load(), SamplePlayer::playingState);

    player->releaseEnvelope();
    runBlock();
    // The voice is no longer active but its fade still sounds, and the launch state shows this as
    // a state of its own, neither playing nor loaded.
    EXPECT_EQ (player->launchState.load(), SamplePlayer::changingState);
}

//==============================================================================
namespace
{
// Stands in for the player where presets matter: it notes the name and counts the calls, so a test
// can tell one load from two without a preset being applied.
class PresetRecordingPlayer : public SamplePlayer
{
public:
    void loadPresetByName (const juce::String& name) override
    {
        loadedPreset = name;
        ++loads;
    }

    juce::String loadedPreset;
    int loads = 0;
};

// Has the form of a finished download: a URL to a local file, with the path as its text. Nothing
// checks that the file exists, which the test of failed downloads relies on.
ApiReply fileReply (const juce::String& path)
{
    ApiReply reply;
    reply.url = juce::URL (juce::File (path));
    reply.replyText = path;
    return reply;
}
} // namespace

TEST_F (SamplePlayerTest, FinishedDownloadsLoadAudioButNoPresetFile)
{
    std::unique_ptr<PresetRecordingPlayer> p;
    testing_support::runOnMessageThread ([&] { p = std::make_unique<PresetRecordingPlayer>(); });

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Preset files are the base's to import and load; the pad takes them in no spelling.
    for (const auto* name : { "Funk.fx", "Funk.FX" })
    {
        const auto preset = home.getChildFile ("Downloads/presets").getChildFile (name);
        preset.getParentDirectory().createDirectory();
        preset.replaceWithText ("x");

        testing_support::runOnMessageThread ([&]
        {
            // Removed before each reply, so its presence afterwards can only come from handling
            // that reply.
            p->meta.removeProperty ("dirty", nullptr);
            p->handleDownload (fileReply (preset.getFullPathName()));
            EXPECT_FALSE (p->meta.hasProperty ("dirty")) << name;
        });

        EXPECT_TRUE (p->loadedPreset.isEmpty()) << name;
    }

    // The only "." lies in a folder name: audio, not a preset.
    const auto folder = home.getChildFile ("my.folder");
    folder.createDirectory();
    const auto file = folder.getChildFile ("kick");
    file.replaceWithText ("x");
    p->loadedPreset = {};
    testing_support::runOnMessageThread ([&] { p->handleDownload (fileReply (file.getFullPathName())); });
    EXPECT_TRUE (p->loadedPreset.isEmpty());
    // The mark shows that the reply was taken as audio. The file holds no real audio, so this
    // covers how the path is sorted and not the decoding.
    EXPECT_TRUE ((bool) p->meta.getProperty ("dirty"));

    // Only finished downloads count.
    ApiReply web;
    // Named like a preset but not a local file, so it is no finished download.
    web.url = juce::URL ("https://127.0.0.1/x/Other.fx");
    web.replyText = "/x/Other.fx";
    p->handleDownload (web);
    EXPECT_TRUE (p->loadedPreset.isEmpty());

    testing_support::runOnMessageThread ([&] { p.reset(); });
}

TEST_F (SamplePlayerTest, AFinishedPresetDownloadIsImportedAndLoadedOnce)
{
    std::unique_ptr<PresetRecordingPlayer> p;
    testing_support::runOnMessageThread ([&] { p = std::make_unique<PresetRecordingPlayer>(); });

    // Downloads land in the preset folder itself, until imported into their pack.
    const auto folder = userPresetsDir.getChildFile ("Sample Player");
    const auto download = folder.getChildFile ("Funk.fx");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (download.replaceWithText ("<Preset name=\"Funk\" product_name=\"Sample Player\"><asset/></Preset>"));

    testing_support::runOnMessageThread ([&]
    {
        // The requested name matches the downloaded file, so this reply answers a request the
        // player made.
        p->lastRequestedPreset = "Funk";
        p->apiClient.handleReply (juce::URL (download), download.getFullPathName());

        // Every change message of the client looks at what it holds.
        p->apiClient.sendSynchronousChangeMessage();
        p->apiClient.sendSynchronousChangeMessage();
    });

    // The reply stays with the client while two more change messages go out, and neither may load
    // the preset again.
    EXPECT_EQ (p->loads, 1);
    EXPECT_EQ (p->loadedPreset, "Funk");
    EXPECT_TRUE (folder.getChildFile ("User/Funk.fx").existsAsFile());
    // The import moves the file into the User pack: a copy left here would show the preset twice
    // in the folder.
    EXPECT_FALSE (download.existsAsFile());

    testing_support::runOnMessageThread ([&] { p.reset(); });
}

TEST_F (SamplePlayerTest, AFailedDownloadLeavesThePadAsItWas)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    loadAndWait (*player, writeTestAudio (home.getChildFile ("kept.wav"), 2, 30000, 44100.0));
    ASSERT_EQ (player->getClipLength(), 30000);

    // Two players take each reply: the fixture's has a clip that could be lost, and this one
    // records any preset load.
    std::unique_ptr<PresetRecordingPlayer> p;
    testing_support::runOnMessageThread ([&] { p = std::make_unique<PresetRecordingPlayer>(); });

    // A failed transfer names its target, which was never written.
    for (const auto* name : { "lost.wav", "Lost.fx" })
    {
        testing_support::runOnMessageThread ([&]
        {
            player->handleDownload (fileReply (home.getChildFile (name).getFullPathName()));
            p->handleDownload (fileReply (home.getChildFile (name).getFullPathName()));
        });

        EXPECT_TRUE (p->loadedPreset.isEmpty()) << name;
    }

    // A load wrongly begun by a reply runs in the background, so the clip is compared only after
    // it would have ended.
    ASSERT_TRUE (waitUntilIdle (*player));
    settleNotifications();
    EXPECT_EQ (player->getClipLength(), 30000);
    EXPECT_EQ (player->getClipPath(), home.getChildFile ("kept.wav").getFullPathName());
    EXPECT_EQ (player->meta.getProperty ("filename").toString(), "kept");

    testing_support::runOnMessageThread ([&] { p.reset(); });
}
