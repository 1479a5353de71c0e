/*
 * Drives the sample player's panel, its launch button and the player's own hooks for panels,
 * colours and icons, over the first pad of a live processor. Most tests show the panel in a real
 * window, set the player's state directly or click a button, and read back what the view or the
 * player reports. Work on components runs on the message thread, while audio blocks are rendered
 * from the test body. Between the two, settle() lets pending parameter changes and messages
 * arrive, so a block sees the click made before it.
 */
#include "ui/sampler/SamplePlayerUI.h"

#include "library/PresetSavePanel.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "ui/sampler/ADSR_ControlUI.h"
#include "ui/sampler/AudioNodeUI.h"

#include "SamplerViewRig.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;

namespace
{
class SamplePlayerUITest : public testing_support::FirstPadViewTest
{
protected:
    // Reads the stored position, changes the beat alone and writes it back, so that tempo and the
    // other fields keep their values.
    void setPpq (double ppq)
    {
        auto position = rig.rig.proc->sharedData->playHead.getStoredPosition();
        position.setPpqPosition (ppq);
        rig.rig.proc->sharedData->playHead.setPosition (position);
    }
};

TEST_F (SamplePlayerUITest, ControlsSitWhereTheLayoutPutsThemAndTheSaveButtonNeverShows)
{
    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);

    runOnMessageThread ([&]
    {
        auto& ui = *v.view;
        EXPECT_EQ (ui.getName(), "Transport");
        EXPECT_EQ (ui.waveform.getBounds(), juce::Rectangle<int> (0, 0, 300, 100));
        // The toggle takes the last quarter of the width: 225 + 75 = 300.
        EXPECT_EQ (ui.modeToggle.getBounds(), juce::Rectangle<int> (225, 134, 75, 36));
        EXPECT_EQ (ui.launchButton.getBounds(), juce::Rectangle<int> (0, 120, 60, 60));
        // The four small buttons form a two by two block of 20 pixel squares, starting at x = 60
        // where the launch button ends.
        EXPECT_EQ (ui.playButton->getBounds(), juce::Rectangle<int> (60, 134, 20, 20));
        EXPECT_EQ (ui.stopButton->getBounds(), juce::Rectangle<int> (80, 134, 20, 20));
        EXPECT_EQ (ui.recButton->getBounds(), juce::Rectangle<int> (60, 154, 20, 20));
        EXPECT_EQ (ui.stackButton->getBounds(), juce::Rectangle<int> (80, 154, 20, 20));
        EXPECT_FALSE (ui.saveButton.isVisible());

        // At 99 pixels wide the waveform is hidden. The toggle keeps the bounds it had at 300,
        // although x = 225 now lies outside the panel.
        ui.setSize (99, 180);
        EXPECT_FALSE (ui.waveform.isVisible());
        EXPECT_EQ (ui.modeToggle.getBounds(), juce::Rectangle<int> (225, 134, 75, 36));
        EXPECT_FALSE (ui.saveButton.isVisible());

        // A change message of the player lays the panel out again.
        ui.launchButton.setBounds (1, 1, 5, 5);
        // Called directly, so the new layout can be checked on the next line without waiting for a
        // message. The bounds were spoiled first to prove that they are set again.
        ui.changeListenerCallback (&player);
        EXPECT_EQ (ui.launchButton.getBounds(), juce::Rectangle<int> (0, 120, 60, 60));
    });
}

TEST_F (SamplePlayerUITest, TooltipsAndBindings)
{
    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);

    runOnMessageThread ([&]
    {
        auto& ui = *v.view;
        EXPECT_EQ (ui.getTooltip(), "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops and tracks");

        struct Case
        {
            // A plain pointer, because the launch button is a member of the panel while the others
            // are held by unique pointers.
            TH_Button* button;
            const char* tooltip;
            const char* name;
            int mode;
        };

        const Case cases[] = {
            { &ui.launchButton, "Launch the current default action on the player", "Launch", 2 },
            { ui.playButton.get(), "Play", "Play", 2 },
            { ui.stopButton.get(), "Stop", "Stop", 2 },
            { ui.recButton.get(), "Record", "Record", 1 },
            { ui.stackButton.get(), "Stack - record new audio layer", "Stack", 1 },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (c.button->getTooltip(), c.tooltip);
            // Stops the test here on null, as the next two checks read through the pointer.
            ASSERT_NE (c.button->getMidiParam(), nullptr) << c.name;
            // 64 is the longest name the caller accepts; all five names fit without being cut.
            EXPECT_EQ (c.button->getMidiParam()->getName (64), c.name);
            EXPECT_EQ (c.button->getMidiParam()->buttonMode.load(), c.mode) << c.name;
        }
    });
}

TEST_F (SamplePlayerUITest, PlayStartsALoadedDrumPadAndStopReleasesIt)
{
    // Two seconds at 44.1 kHz, filled with a constant level of 0.5, so any block that plays the
    // clip has a clear peak.
    SamplerViewRig::fillClip (player, 2 * 44100);
    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);
    // The expectations on play and stop below are those of a drum pad, so the mode is checked
    // before anything is clicked.
    ASSERT_EQ (player.playMode.load(), SamplePlayer::drumMode);

    runOnMessageThread ([&] { v.shown->click (v.view->playButton->getBounds().getCentre()); });
    // The click only changes a parameter. Waiting for its notification makes sure the player knows
    // of it before the first block is rendered.
    SamplerViewRig::settle();

    // The greatest level over two blocks is used, so the note may start in either of them.
    float peak = 0.0f;

    for (int i = 0; i < 2; ++i)
        peak = juce::jmax (peak, SamplerViewRig::runBlock (player).getMagnitude (0, 512));

    EXPECT_GT (peak, 0.0f);

    runOnMessageThread ([&] { v.shown->click (v.view->stopButton->getBounds().getCentre()); });
    SamplerViewRig::settle();
    SamplerViewRig::runBlock (player);
    // After one block the note may still be fading or may already have ended; both count as
    // stopped.
    EXPECT_TRUE (player.shifter.envelope.isReleasing() || ! player.isPlaying());
}

TEST_F (SamplePlayerUITest, LaunchButtonBlinksByTheBeatOrEvery300Ms)
{
    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);

    runOnMessageThread ([&]
    {
        auto& launch = v.view->launchButton;
        ASSERT_NE (player.getPlayHead(), nullptr);
        player.launchState = SamplePlayer::changingState;

        // The beat is cut to a whole number and odd beats are lit: 1.0 and 3.5 (cut to 3) are on,
        // 2.0 and 4.0 are off.
        for (const auto ppq : { 1.0, 2.0, 3.5, 4.0 })
        {
            setPpq (ppq);
            const auto c = launch.getStateColour();
            const bool on = ((int) ppq) % 2 != 0;
            EXPECT_EQ (c == juce::Colour (0xff90ee90).withAlpha ((juce::uint8) 128), on) << ppq;
        }

        // The test never starts the timer itself. At 50 ms it ticks six times within one 300 ms
        // phase.
        EXPECT_TRUE (launch.isTimerRunning());
        EXPECT_EQ (launch.getTimerInterval(), 50);

        // The pixel at (w/2, 4): green over red and blue at an odd beat.
        setPpq (1.0);
        // A cleared software image of the size the launch button has in the panel; x = 30 is half
        // its width.
        juce::Image image (juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
        {
            // The inner scope ends the Graphics before the image's pixels are read.
            juce::Graphics g (image);
            launch.paint (g);
        }
        const auto pixel = image.getPixelAt (30, 4);
        EXPECT_GT (pixel.getGreen(), pixel.getRed());
        EXPECT_GT (pixel.getGreen(), pixel.getBlue());

        // Armed and recording: the on colour is dark red.
        player.launchState = SamplePlayer::armedState;
        player.recording = true;
        EXPECT_EQ (launch.getStateColour(), juce::Colour (0xff8b0000).withAlpha ((juce::uint8) 178));
        player.recording = false;

        player.launchState = SamplePlayer::loadedState;
        // One tick by hand: in a state that does not blink, the button stops its own timer.
        launch.timerCallback();
        EXPECT_FALSE (launch.isTimerRunning());
    });

    // Without a play head on the player: 300 ms phases of the button's clock.
    std::unique_ptr<SamplePlayer> own;
    // The rig gives a play head to each of its own pads; this separate player gets none, which is
    // what selects the clock.
    runOnMessageThread ([&] { own = std::make_unique<SamplePlayer>(); });

    runOnMessageThread ([&]
    {
        LaunchButton launch (own.get());
        juce::uint32 now = 1000;
        // The clock refers to a local variable, so the test moves time by hand and need not sleep.
        launch.clock = [&now] { return now; };
        own->launchState = SamplePlayer::changingState;
        ASSERT_EQ (own->getPlayHead(), nullptr);

        const auto green = juce::Colour (0xff90ee90).withAlpha ((juce::uint8) 128);
        // The phase counts from this first query at 1000: 1300 is phase 1 and lit, 1599 is 599 ms
        // in and still phase 1, and 1600 begins phase 2 and is dark.
        EXPECT_NE (launch.getStateColour(), green); // phase 0 starts the blink
        now += 300;
        EXPECT_EQ (launch.getStateColour(), green);
        now += 299;
        EXPECT_EQ (launch.getStateColour(), green);
        now += 1;
        EXPECT_NE (launch.getStateColour(), green);
        launch.stopTimer();
    });

    runOnMessageThread ([&] { own.reset(); });
}

TEST_F (SamplePlayerUITest, PlayerHooksGiveThePanelsAndTheStatusColourFollowsThePadsState)
{
    runOnMessageThread ([&]
    {
        // The caller owns the panel that comes back, so it is put in a unique pointer at once; the
        // same goes for the host's sections below.
        std::unique_ptr<juce::Component> ui (player.createUI());
        EXPECT_NE (dynamic_cast<SamplePlayerUI*> (ui.get()), nullptr);

        auto* host = player.getEffectsHost();
        ASSERT_NE (host, nullptr);
        std::unique_ptr<juce::Component> mixing (host->createSectionComponent (0));
        ASSERT_NE (dynamic_cast<AudioNodeUI*> (mixing.get()), nullptr);
        EXPECT_EQ (mixing->getName(), "Sampler 1");
        std::unique_ptr<juce::Component> transport (host->createSectionComponent (1));
        ASSERT_NE (dynamic_cast<SamplePlayerUI*> (transport.get()), nullptr);
        EXPECT_EQ (transport->getName(), "Transport");
        std::unique_ptr<juce::Component> envelope (host->createSectionComponent (7));
        ASSERT_NE (dynamic_cast<ADSR_ControlUI*> (envelope.get()), nullptr);
        EXPECT_EQ (envelope->getName(), "Envelope");
        // Section 7 is the last one tested here, and a number past it gives null, not a default
        // panel.
        EXPECT_EQ (host->createSectionComponent (8), nullptr);
    });

    // Returns the whole colour, not only its hue, and asks for it on the message thread while the
    // test body changes the state.
    const auto hueOf = [&] { juce::Colour c; runOnMessageThread ([&] { c = player.getStatusColour(); }); return c; };
    // The reference for the comparisons below; it must be taken before the clip is filled, since
    // the pad stays loaded from then on.
    const auto empty = hueOf();

    // Recording: towards red.
    player.recording = true;
    const auto rec = hueOf();
    player.recording = false;
    EXPECT_GT (rec.getRed(), empty.getRed());

    // Busy (its clip loads): towards orange.
    player.clip->loading = true;
    const auto busy = hueOf();
    player.clip->loading = false;
    EXPECT_GT (busy.getRed(), empty.getRed());
    EXPECT_GT (busy.getRed(), busy.getBlue());

    // Loaded, not playing: towards the panel colour; differs from empty.
    SamplerViewRig::fillClip (player, 44100);
    const auto loaded = hueOf();
    EXPECT_NE (loaded, empty);

    // A playing loop: yellow-green's hue, mixed a third of the way to the panel colour.
    runOnMessageThread ([&] { player.setLooping (true); });
    // The loop setting must have reached the player before the note starts.
    SamplerViewRig::settle();
    player.startNote (0, 1.0f);
    SamplerViewRig::runBlock (player);
    SamplerViewRig::runBlock (player);
    ASSERT_TRUE (player.isPlaying());
    const auto playing = hueOf();
    EXPECT_GT (playing.getGreen(), playing.getRed());
    EXPECT_GT (playing.getGreen(), playing.getBlue());

    runOnMessageThread ([&]
    {
        // Icons: a playing loop shows the playing loop icon; a recording the recording icon.
        auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (sheet, nullptr);
        EXPECT_EQ (player.getPadIcon().toString(), sheet->loopOnIcon.getPath().toString());
        // The loop is still playing here, so this also shows that recording takes precedence in
        // the choice of icon.
        player.recording = true;
        EXPECT_EQ (player.getPadIcon().toString(), sheet->recordOnIcon.getPath().toString());
        player.recording = false;

        // A pad that no step has filled: it shows the ring, and the plain record icon once armed,
        // which is not the icon of a running recording.
        auto* empty2 = &rig.pad (2);
        EXPECT_EQ (empty2->getPadIcon().toString(), sheet->ringIcon.getPath().toString());
        empty2->armToRec = true;
        EXPECT_EQ (empty2->getPadIcon().toString(), sheet->recordIcon.getPath().toString());
        empty2->armToRec = false;

        // The transport parameters carry their icons.
        EXPECT_FALSE (player.getPlayerParameter (SamplePlayer::playIndex).getValueObject()->getIcon().path.isEmpty());
        EXPECT_FALSE (player.getPlayerParameter (SamplePlayer::syncLockIndex).getValueObject()->getIcon().path.isEmpty());
    });
}

// The save button stays hidden in the panel; wherever it is shown, a click opens
// the player's preset save panel in a "Save Preset" window on an overlay.
TEST_F (SamplePlayerUITest, TheSaveButtonOpensThePlayersSavePanelWhenShown)
{
    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);
    // The store has described the current preset: opening asks it nothing.
    runOnMessageThread ([&] { player.getStateTree().setProperty ("userId", 3, nullptr); });

    runOnMessageThread ([&]
    {
        // The open screens are shared by the whole program, so one left over would spoil the count
        // of one below.
        ASSERT_TRUE (Screen::getOpenScreens().isEmpty());
        // The button needs bounds before it can be clicked; these end at 294 and 174, inside the
        // 300 by 180 panel.
        v.view->saveButton.setBounds (270, 150, 24, 24);
        v.view->saveButton.setVisible (true);
        v.shown->click (v.view->saveButton.getBounds().getCentre());
    });

    // Checked in a second call, so that messages posted by the click can be handled in between.
    runOnMessageThread ([&]
    {
        const auto screens = Screen::getOpenScreens();
        ASSERT_EQ (screens.size(), 1);
        auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), "Save Preset");
        auto* panel = dynamic_cast<PresetSavePanel*> (window->getContent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getProcessor(), &player);
        EXPECT_TRUE (panel->isShowing());
        // The panel points at this fixture's player, so the overlay has to be gone before the
        // player is.
        Screen::deleteAllScreens();
    });
}
} // namespace
