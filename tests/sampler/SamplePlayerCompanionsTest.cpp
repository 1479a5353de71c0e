/*
 * These tests set up one player from the shared fixture, poke it or an object attached to it (its
 * effects host, its parameter adaptor, its load menu), and read the result back from the player.
 * Parameters, clip and play mode are set directly, so a case can combine states without playing
 * audio. Bodies that touch the player or its host mostly run inside onMessageThread. Where a
 * result arrives later, as with a file load, a clear or a change notice, the test waits on its own
 * thread, because the message thread has to stay free to deliver it.
 */
#include "sampler/SamplePlayerFixture.h"

#include "library/LibraryManager.h"
#include "sampler/SampleLoadHooks.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "web/support/ClientTestSupport.h"

using namespace testing_support;

namespace
{
using PlayerCompanions = SamplePlayerTest;
} // namespace

TEST_F (PlayerCompanions, HostAddressesTheNodeBySpecialIdsAndNamesThem)
{
    onMessageThread ([&]
    {
        auto* host = player->getEffectsHost();
        // The rest relies on overrides of the derived host, so a plain EffectsHost must stop the
        // checks here. Inside a lambda an ASSERT only leaves the lambda, not the whole test.
        ASSERT_NE (dynamic_cast<SamplePlayerEffectsHost*> (host), nullptr);

        struct Case
        {
            int id;
            MidiParam* expected;
        };

        // Below 1200 the lookup falls back to the volume rather than to null: 1150 yields it
        // although it names nothing special, and 1102 is the one id listed that yields the pan.
        // From 1200 on, the listed ids yield null.
        const Case cases[] = {
            { 0, &player->node.volume },    { 1099, &player->node.volume }, { 1100, &player->node.volume },
            { 1102, &player->node.pan },    { 1150, &player->node.volume }, { 1199, &player->node.volume },
            { 1200, nullptr },              { 1250, nullptr },              { 1999, nullptr },
            { 2051, nullptr },  // slot 1 does not exist
            { 3000, nullptr },
        };

        for (const auto& c : cases)
            EXPECT_EQ (host->getParameterById (c.id), c.expected) << c.id;

        // Names are stricter than the lookup: 1103 is "none" here, with no fallback to the
        // volume's name.
        EXPECT_EQ (host->getParameterNameById (1101), "Volume");
        EXPECT_EQ (host->getParameterNameById (1102), "Pan");
        EXPECT_EQ (host->getParameterNameById (1103), "none");
        EXPECT_EQ (host->getParameterNameById (1000), "none");
        // The qualified call bypasses the override, so equality shows that id 2000 gets the base
        // class's answer.
        EXPECT_EQ (host->getParameterNameById (2000), host->EffectsHost::getParameterNameById (2000));

        EXPECT_EQ (host->getSectionNames(),
                   juce::StringArray ({ "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack",
                                        "Automation", "ADSR" }));
        // The eight names above have indices 0 to 7, so 8 is the first index past the end.
        EXPECT_EQ (host->createSectionComponent (8), nullptr);
    });
}

TEST_F (PlayerCompanions, HostMirrorsThePlayersParametersInOrder)
{
    onMessageThread ([&]
    {
        auto* host = player->getEffectsHost();
        // The loop below indexes both arrays by the player's size, so a mismatch has to stop the
        // test before it.
        ASSERT_EQ (host->parameters.size(), player->parameters.size());
        ASSERT_GE (host->parameters.size(), (int) SamplePlayer::numPlayerParameters);

        for (int i = 0; i < player->parameters.size(); ++i)
        {
            auto* mirror = host->parameters[i];
            auto* source = player->parameters[i];
            // This compares identity, not contents: both parameters must hold the very same value
            // object, which is why neither side has to copy changes to the other.
            EXPECT_EQ (mirror->getValueObject(), source->getValueObject()) << i;
            EXPECT_EQ (mirror->getParameterID(), source->getParameterID().isNotEmpty() ? source->getParameterID()
                                                                                        : juce::String ("invalid"));
        }

        // Shared values: a change on either side is seen on the other.
        player->getPlayerParameter (SamplePlayer::volumeIndex).setNormalisedValue (0.25f, false, 0.0);
        EXPECT_FLOAT_EQ (host->parameters[SamplePlayer::volumeIndex]->getNormalisedValue(), 0.25f);
    });
}

TEST_F (PlayerCompanions, HostSlotIdsReachTheSlotsEffects)
{
    onMessageThread ([&]
    {
        auto* host = player->getEffectsHost();
        // Called for its effect: asking for slot 1 brings the host to two slots. Without it 2051
        // would yield null, as in the id table of the first test.
        host->getSlot (1);  // two slots, both empty
        ASSERT_EQ (host->getNumSlots(), 2);
        // The slot is empty, so this checks that the id is handed on to the base lookup, not which
        // parameter comes out.
        EXPECT_EQ (host->getParameterById (2051), host->EffectsHost::getParameterById (2051));
        EXPECT_EQ (host->getParameterById (2999), nullptr);
    });
}

TEST_F (PlayerCompanions, ClearButtonClearsThePadAndSpringsBack)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("clear-me.wav");
    {
        juce::WavAudioFormat wav;
        // The file name is fixed and a FileOutputStream appends to an existing file, so a leftover
        // from an earlier run would end up in front of the new data.
        file.deleteFile();
        // The writer owns the stream. The enclosing braces destroy it, which completes and closes
        // the file, before the player is asked to load it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (2, 4410);
        tone.clear();
        tone.setSample (0, 10, 0.5f);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    onMessageThread ([&] { player->loadFile (file.getFullPathName()); });
    // The length doubles as the sign that the load has finished: 4410 samples, a tenth of a second
    // at 44.1 kHz.
    ASSERT_TRUE (waitFor ([&] { return player->getClipLength() == 4410; }, 5000));

    auto& clear = player->getPlayerParameter (SamplePlayer::clearIndex);

    // A change to 0 does nothing; the adaptor is told the new value on the message thread.
    clear.setValue (0.0f);
    // Called by hand, so the adaptor sees a 0 whether or not setValue reported a change.
    player->midiAdaptor->parameterValueChanged (SamplePlayer::clearIndex, 0.0f);
    // Without this, a clear still waiting in the queue would go unnoticed and the length check
    // would pass too early.
    drainMessageQueue();
    EXPECT_EQ (player->getClipLength(), 4410);

    // No call by hand this time: setValue alone has to reach the adaptor.
    clear.setValue (1.0f);
    ASSERT_TRUE (waitFor ([&] { return player->getClipLength() == 0; }, 5000));
    // An empty clip does not prove that the button has been reset yet, so the queue is emptied
    // once more before reading it.
    drainMessageQueue();
    EXPECT_EQ (clear.getPlainValue(), 0.0f);
    EXPECT_TRUE (player->getClipPath().isEmpty());
    file.deleteFile();
}

// Unlike the clear button, which ignores a 0, a clear-cue parameter acts on any change.
TEST_F (PlayerCompanions, ClearCueRemovesItsCueForAnyValue)
{
    for (const auto value : { 0.0f, 1.0f })
    {
        onMessageThread ([&]
        {
            // Set again on each pass, since the pass before removed it; -1 is what a cue without a
            // position reads as.
            player->setCuePoint (2, 0.5f);
            player->midiAdaptor->parameterValueChanged (SamplePlayer::firstClearCueIndex + 2, value);
            EXPECT_EQ (player->getCuePoint (2), -1.0f) << value;
            EXPECT_EQ (player->getCuePoint (1), 0.25f);  // its neighbours stay
        });
    }
}

TEST_F (PlayerCompanions, SyncedLengthChangesNeedAudioAndAValue)
{
    onMessageThread ([&]
    {
        player->getPlayerParameter (SamplePlayer::syncedLengthIndex).setPlainValue (2.0f);
        // No audio: nothing is synced, the value stays as set.
        player->midiAdaptor->parameterValueChanged (SamplePlayer::syncedLengthIndex, 0.5f);
        // The adaptor was told 0.5 while the parameter held 2, so a handler that wrote its
        // argument back would show here.
        EXPECT_EQ (plain (SamplePlayer::syncedLengthIndex), 2.0f);
    });
}

TEST_F (PlayerCompanions, SyncSpeedFollowsTheHost)
{
    struct Case
    {
        double bpm;
        int clipLength;
        bool looping, track;
        double expected;
    };

    // At 120 BPM and 48 kHz a beat is 24000 samples and a four-beat bar 96000. A 72000-sample loop
    // synced to one bar therefore runs at 72000 / 96000 = 0.75. For the track, 0.75 is 90 / 120,
    // whatever its length.
    const Case cases[] = {
        { 120.0, 96000, true, false, 1.0 },
        { 120.0, 72000, true, false, 0.75 },
        { 120.0, 96000, false, false, 1.0 },  // not looping
        { 90.0, 96000, false, true, 0.75 },   // a track goes by the tempo alone
        { 0.0, 96000, true, false, 1.0 },     // a stopped clock
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        setHost (48000.0, c.bpm, true);
        fillClip (c.clipLength);
        setLooping (c.looping);
        // The play mode is stored apart from the looping parameter, so both are set to agree;
        // track takes precedence over looping.
        player->playMode = c.track ? SamplePlayer::trackMode : (c.looping ? SamplePlayer::loopMode : SamplePlayer::drumMode);
        player->shifter.getParameter (BPMShifter::syncedLengthIndex).setPlainValue (1.0f);

        EXPECT_NEAR (player->getSyncSpeed(), c.expected, 1e-9);
    }

    // A recording follows nothing yet.
    setHost (48000.0, 120.0, true);
    // The same loop gave 0.75 in the table, so the 1 below comes from the recording flag alone.
    fillClip (72000);
    setLooping (true);
    player->playMode = SamplePlayer::loopMode;
    player->recording = true;
    EXPECT_EQ (player->getSyncSpeed(), 1.0);
    player->recording = false;
}

TEST_F (PlayerCompanions, SyncLengthOfZeroChangesNothing)
{
    onMessageThread ([&]
    {
        player->setPlayHead (&shared->playHead);
        player->getPlayerParameter (SamplePlayer::syncedLengthIndex).setPlainValue (2.0f);
        player->setSyncLength (0.0f);
        EXPECT_EQ (plain (SamplePlayer::syncedLengthIndex), 2.0f);

        player->getPlayerParameter (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
        // With the sync lock off a non-zero length is still stored.
        player->setSyncLength (4.0f);
        EXPECT_EQ (plain (SamplePlayer::syncedLengthIndex), 4.0f);
    });
}

TEST_F (PlayerCompanions, StretchHoldsAreReleasedOnlyForSyncedLoops)
{
    onMessageThread ([&]
    {
        auto held = [&] (int index) { return player->getPlayerParameter (index).isHeldOrGesturing(); };

        // Held once for all three calls: the first two must leave the holds alone, or the last
        // would have nothing to release.
        for (auto i : { SamplePlayer::tempoIndex, SamplePlayer::pitchIndex, SamplePlayer::speedIndex })
            player->getPlayerParameter (i).setHeld (true);

        // Each of the first two calls lacks one condition: here the lock is on but looping is off,
        // then the other way round.
        player->getPlayerParameter (SamplePlayer::syncLockIndex).setPlainValue (1.0f);
        setLooping (false);
        player->releaseStretchHolds();  // a one-shot keeps its holds
        EXPECT_TRUE (held (SamplePlayer::tempoIndex));

        setLooping (true);
        player->getPlayerParameter (SamplePlayer::syncLockIndex).setPlainValue (0.0f);
        player->releaseStretchHolds();  // not locked to the host
        EXPECT_TRUE (held (SamplePlayer::speedIndex));

        player->getPlayerParameter (SamplePlayer::syncLockIndex).setPlainValue (1.0f);
        player->releaseStretchHolds();

        for (auto i : { SamplePlayer::tempoIndex, SamplePlayer::pitchIndex, SamplePlayer::speedIndex })
            EXPECT_FALSE (held (i)) << i;
    });
}

TEST_F (PlayerCompanions, PlayModeCyclesByClipLength)
{
    struct Case
    {
        int clipLength;
        std::vector<int> modes;  // after each click, starting from loop mode
    };

    // 88200 samples a bar.
    const Case cases[] = {
        { 44100, { 1, 2, 1, 2 } },
        { 88200, { 1, 2, 0, 1 } },
    };

    // The half-bar clip alternates between 1 and 2 once it has left loop mode, while the full-bar
    // clip also comes round to 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clipLength);

        onMessageThread ([&]
        {
            fillClip (c.clipLength);
            setLooping (true);
            player->playMode = SamplePlayer::loopMode;

            for (auto expected : c.modes)
            {
                player->cyclePlayMode();
                EXPECT_EQ (player->playMode.load(), expected);
                // Cycling has to switch the looping state along with the mode.
                EXPECT_EQ (player->isLooping(), expected == SamplePlayer::loopMode);
            }

            // Track mode is outside the cycle: a click neither leaves it nor, in the sequences
            // above, leads into it.
            player->playMode = SamplePlayer::trackMode;
            player->cyclePlayMode();
            EXPECT_EQ (player->playMode.load(), (int) SamplePlayer::trackMode);
        });
    }
}

TEST_F (PlayerCompanions, FocusAnnouncesThePadOnTheMessageThread)
{
    // Declared before the listening objects, so the recorders are destroyed after them.
    ChangeRecorder playerRecorder, hostRecorder;
    ScopedChangeListening a (*player, playerRecorder);
    ScopedChangeListening b (*player->getEffectsHost(), hostRecorder);

    onMessageThread ([&] { player->focus(); });
    // Change messages are delivered asynchronously, so the wait stays outside the lambda; waiting
    // inside would block their delivery.
    ASSERT_TRUE (waitFor ([&] { return playerRecorder.count() >= 1 && hostRecorder.count() >= 1; }, 3000));
    EXPECT_TRUE (playerRecorder.allOnMessageThread());
}

TEST_F (PlayerCompanions, LoadMenuOffersTheLibraryAndThreeActions)
{
    onMessageThread ([&]
    {
        auto menu = player->buildLoadMenu();
        juce::StringArray texts;
        juce::Array<int> ids;
        juce::PopupMenu::MenuItemIterator it (menu);

        // The iterator does not descend into submenus, so each counts as one entry. The separator
        // counts too, with an empty text, which puts "Open File" at index 3.
        while (it.next())
        {
            texts.add (it.getItem().text);
            ids.add (it.getItem().itemID);
        }

        EXPECT_EQ (texts, juce::StringArray ({ "Samples", "Tracks", "", "Open File", "Scan for Audio", "Browse Online" }));
        EXPECT_EQ (ids[3], 217);
        EXPECT_EQ (ids[4], 219);
        EXPECT_EQ (ids[5], 220);
    });
}

TEST_F (PlayerCompanions, LoadMenuResultsOpenTheirWindowsAndIgnoreTheRest)
{
    int scans = 0, browses = 0;
    // The hooks are replaced by counters, so choosing an entry can be observed without opening
    // anything.
    SampleLoadHooks::scanForAudio() = [&] (LibraryManager&) { ++scans; };
    SampleLoadHooks::browseOnline() = [&] (SamplePlayer& p) { EXPECT_EQ (&p, player.get()); ++browses; };
    fillClip (1000);

    onMessageThread ([&]
    {
        // A dismissed popup menu reports 0; 218 lies between two ids the menu does use.
        for (auto id : { 0, -1, 100000, 300, 218 })
            player->handleLoadMenuResult (id);

        EXPECT_EQ (scans + browses, 0);
        EXPECT_EQ (player->getClipLength(), 1000);

        player->handleLoadMenuResult (219);
        player->handleLoadMenuResult (220);
    });

    EXPECT_EQ (scans, 1);
    EXPECT_EQ (browses, 1);
    // The lambdas capture this test's locals by reference, so they must be gone before it returns.
    // The test uses only EXPECT checks, so a failed one still reaches these lines.
    SampleLoadHooks::scanForAudio() = nullptr;
    SampleLoadHooks::browseOnline() = nullptr;
}
