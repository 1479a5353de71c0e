// The main editor's controls used through its window: the sampler strip's pad
// selection, "Matching" and the thresholds, routing, "Rec", snap, the pad
// colours and "refresh all".
#include "ui/editor/Kettlefold_Editor.h"

#include "effects/dynamics/GainProcessor.h"
#include "effects/host/EffectMenu.h"
#include "effects/host/EffectMenuResults.h"
#include "effects/host/EffectsHost.h"
#include "sampler/SamplePlayer.h"
#include "engine/KettlerunProcFixture.h"
#include "ui/editor/KettlefoldStage.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

using testing_support::drainMessageQueue;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
using KettlefoldActions = testing_support::KettlefoldStageTest;

// Away from the box's "enable" button, and in its left half (a second click
// in the right half of a selected box unlearns it).
const juce::Point<int> kettlefoldBoxSpot { 30, 10 };

// The rectangles are in the strip's own coordinates. They fit together: the waveform ends at 44 +
// 385 = 429 and so does the envelope at 275 + 154, four pixels short of the effect panel at 433,
// and the panel ends at 640, four short of the strip's 644. The four buttons from play to stack
// stand 30 apart and are 30 wide, so they touch without overlapping.
TEST_F (KettlefoldActions, SamplerStripPlacesItsControlsAt644By179)
{
    openEditor();
    showPage (buildPage);

    // A failed ASSERT in here leaves only the lambda. The size is asserted first because the
    // positions below hold for that size alone.
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        using R = juce::Rectangle<int>;
        auto& s = editor->samplerStrip;
        ASSERT_EQ (s.getBounds().getWidth(), 644);
        ASSERT_EQ (s.getBounds().getHeight(), 179);

        EXPECT_EQ (s.waveform.getBounds(), R (44, 0, 385, 71));
        EXPECT_EQ (s.envelope.getBounds(), R (275, 79, 154, 92));
        EXPECT_EQ (s.launchButton.getBounds(), R (44, 76, 35, 35));
        EXPECT_EQ (s.playButton.getBounds(), R (83, 79, 30, 30));
        EXPECT_EQ (s.stopButton.getBounds(), R (113, 79, 30, 30));
        EXPECT_EQ (s.recordButton.getBounds(), R (143, 79, 30, 30));
        EXPECT_EQ (s.stackButton.getBounds(), R (173, 79, 30, 30));
        EXPECT_EQ (s.modeToggle.getBounds(), R (61, 127, 69, 48));
        EXPECT_EQ (s.speedSlider.getBounds(), R (143, 127, 50, 50));
        EXPECT_TRUE (s.speedSlider.isVisible());
        // Addresses are compared, so a slider bound to another player's speed fails even when both
        // hold the same value. No pad was clicked yet: a fresh editor shows player 0.
        EXPECT_EQ (s.speedSlider.getMidiParam(), &proc->players[0]->getPlayerParameter (SamplePlayer::speedIndex));
        ASSERT_NE (s.effectPanel, nullptr);
        EXPECT_EQ (s.effectPanel->getBounds(), R (433, 0, 207, 179));
    }));
}

// The strip follows the clicked pad while its effect panel does not, so the slot is noted before
// the first click and compared after each one.
TEST_F (KettlefoldActions, ClickingAPadBoxOnBuildShowsItsPlayerInTheStrip)
{
    openEditor();
    showPage (buildPage);

    auto* slotOfFirstPlayer = proc->players[0]->getEffectsHost()->getExistingSlot (0);
    ASSERT_NE (slotOfFirstPlayer, nullptr);
    EXPECT_EQ (editor->samplerStrip.effectPanel->getSlot(), slotOfFirstPlayer);

    // Checks that the strip is bound to player p, by identity and not by value. The envelope is
    // checked at two levels, the view and the graph inside it, since each holds its own generator
    // pointer. A missing meter slider ends the lambda there, which also skips the checks after it.
    const auto checkStripOn = [this, slotOfFirstPlayer] (int p)
    {
        auto& s = editor->samplerStrip;
        auto* player = proc->players[p];
        EXPECT_EQ (s.getSamplePlayer(), player);
        EXPECT_EQ (s.waveform.getSamplePlayer(), player);
        EXPECT_EQ (s.modeToggle.getPlayer(), player);
        EXPECT_EQ (s.envelope.generator, &player->shifter.envelope);
        EXPECT_EQ (s.envelope.graph.generator, &player->shifter.envelope);
        EXPECT_EQ (s.playButton.getMidiParam(), &player->getPlayerParameter (SamplePlayer::playIndex));
        EXPECT_EQ (s.stopButton.getMidiParam(), &player->getPlayerParameter (SamplePlayer::stopIndex));
        EXPECT_EQ (s.recordButton.getMidiParam(), &player->getPlayerParameter (SamplePlayer::recordIndex));
        EXPECT_EQ (s.stackButton.getMidiParam(), &player->getPlayerParameter (SamplePlayer::stackIndex));
        EXPECT_EQ (s.speedSlider.getMidiParam(), &player->getPlayerParameter (SamplePlayer::speedIndex));
        EXPECT_EQ (s.launchButton.getPlayer(), player);
        EXPECT_EQ (s.launchButton.getMidiParam(), &player->getPlayerParameter (SamplePlayer::playIndex));
        ASSERT_NE (s.levelMeter.getSlider(), nullptr);
        EXPECT_EQ (s.levelMeter.getSlider()->getMidiParam(), &player->node.volume);
        // The effect panel stays on the first player's slot 0.
        EXPECT_EQ (s.effectPanel->getSlot(), slotOfFirstPlayer);
        EXPECT_EQ (s.speedSlider.isVisible(), true);
        // The pad's sensitivity is still 0.8 here, and the parameter shows it as a percentage: 0.8
        // * 100 = 80.
        EXPECT_EQ (editor->matchingParam.getPlainValue(), 80.0f);
    };

    clickOn (*editor->padBoxes[2], kettlefoldBoxSpot);
    EXPECT_EQ (proc->selectedPad.load(), proc->correlator.getPad (2));
    checkStripOn (2);

    // Again: nothing changes, the pad stays taught and selected.
    proc->correlator.getPad (2)->learned = true;
    // The pad is marked learned just before this click, so a click that unlearned it would show as
    // a cleared flag.
    clickOn (*editor->padBoxes[2], kettlefoldBoxSpot);
    EXPECT_EQ (proc->selectedPad.load(), proc->correlator.getPad (2));
    EXPECT_TRUE (proc->correlator.getPad (2)->learned.load());
    checkStripOn (2);
}

// The parameter counts in percent and the pad in fractions. The three edits, by drag, by call and
// with no pad selected, run in sequence: the last check relies on pad 2 still holding what the
// second one left.
TEST_F (KettlefoldActions, MatchingSetsOnlyTheSelectedPadsSensitivity)
{
    openEditor();
    clickOn (*editor->padBoxes[2], kettlefoldBoxSpot);
    ASSERT_EQ (proc->selectedPad.load(), proc->correlator.getPad (2));
    EXPECT_EQ (editor->matchingParam.getPlainValue(), 80.0f);
    // 0.6 is what a linear range from 50 to 100 gives: (80 - 50) / (100 - 50).
    EXPECT_NEAR (editor->matchingParam.getNormalisedValue(), 0.6f, 1.0e-5f);
    EXPECT_EQ (editor->matchingParam.getCurrentValueAsText(), "80.00");

    // Dragged up towards "exact", as a user does.
    auto& slider = editor->matchingSlider;
    // The points are local to the slider and y grows downwards, so going from 120 to 40 is a drag
    // of 80 pixels up.
    runOnMessageThread ([&] { shown->drag ({ 13, 120 }, { 13, 40 }, &slider); });
    drainMessageQueue();
    // Only the direction of the drag is fixed. The value it reached is read back and serves as the
    // expectation for the pad, divided by 100.
    const auto dragged = editor->matchingParam.getPlainValue();
    EXPECT_GT (dragged, 80.0f);
    EXPECT_NEAR (proc->correlator.getPad (2)->matchSensitivity.load(), dragged / 100.0f, 1.0e-5f);

    runOnMessageThread ([&] { editor->matchingParam.setPlainValue (90.0f); });
    drainMessageQueue();
    EXPECT_NEAR (proc->correlator.getPad (2)->matchSensitivity.load(), 0.9f, 1.0e-5f);

    // With no pad selected no pad changes.
    runOnMessageThread ([&] { proc->selectPad (-1); });
    // The deselection is handled in full before the parameter moves; otherwise the edit below
    // could still meet pad 2 as the selected one.
    drainMessageQueue();
    runOnMessageThread ([&] { editor->matchingParam.setPlainValue (60.0f); });
    drainMessageQueue();

    // A pad that wrongly took the last edit would hold 0.6. Pad 2 must keep its 0.9 and the others
    // the 0.8 they started with.
    for (int i = 0; i < KettlerunProc::numPads; ++i)
        EXPECT_NEAR (proc->correlator.getPad (i)->matchSensitivity.load(), i == 2 ? 0.9f : 0.8f, 1.0e-5f) << i;
}

// The editor's parameter and the processor's are two objects over one value object. An edit of the
// first must therefore reach both the second's value and the host's listeners.
TEST_F (KettlefoldActions, ThresholdSlidersEditTheProcessorsThresholds)
{
    openEditor();
    showPage (learnThresholds);

    const struct
    {
        TH_Slider* slider;
        MidiParam* param;
        int index;
        float target;
    } cases[] = { { &editor->thresholdSlider, &editor->thresholdParam, KettlerunProc::magThresholdIndex, -20.0f },
                  { &editor->varianceSlider, &editor->varianceParam, KettlerunProc::varThresholdIndex, -30.0f } };

    for (const auto& c : cases)
    {
        auto* hosted = proc->parameters[c.index];
        SCOPED_TRACE (hosted->getName (100));
        // The listener drops notices of other parameters, so it needs the index the processor
        // reports to the host.
        testing_support::KettlefoldHostNotices listener (hosted->getParameterIndex());
        proc->addListener (&listener);

        // The sliders lie at the editor's bottom edge, outside its bounds, so
        // they are set here as their drags set them: through their parameter.
        EXPECT_EQ (c.slider->getMidiParam(), c.param);
        EXPECT_EQ (c.param->getValueObject(), hosted->getValueObject());

        runOnMessageThread ([&] { c.param->setPlainValue (c.target); });
        // The notice may arrive later than the edit, so the queue is drained on each try. Hosts
        // are told normalised values from 0 to 1, hence the conversion back before comparing with
        // the target. The count is tested first, because the last value starts at -1, which no
        // host notice carries.
        ASSERT_TRUE (waitFor ([&] { drainMessageQueue(); return listener.notices.load() > 0
                                                               && std::abs (hosted->getNormalisableRange().convertFrom0to1 (listener.last.load()) - c.target) < 1.0e-3f; },
                              5000));
        EXPECT_NEAR (hosted->getPlainValue(), c.target, 1.0e-4f);
        proc->removeListener (&listener);
    }
}

TEST_F (KettlefoldActions, RecAndSnapSetTheClip)
{
    openEditor();
    showPage (buildPage);
    auto& clip = proc->beatClip;

    // Saves a whole session into a fresh tree and reads the flag back, so that the saved state is
    // checked along with the live one.
    const auto savedRecording = [this]
    {
        juce::ValueTree session ("session");
        runOnMessageThread ([&] { proc->saveSessionState (session); });
        return (bool) session["recMidi"];
    };

    // The starting state is read, not assumed; the loop below works from either.
    const bool initially = clip.recording.load();
    EXPECT_EQ (editor->recordButton.getToggleState(), initially);

    for (int i = 1; i <= 2; ++i)
    {
        clickOn (editor->recordButton);
        // Odd clicks invert the starting state and even ones restore it: starting from false gives
        // true, then false; starting from true gives false, then true.
        const bool expected = (i % 2 == 1) != initially;
        EXPECT_EQ (clip.recording.load(), expected) << i;
        EXPECT_EQ (savedRecording(), expected) << i;
    }

    // Snap starts off whatever the clip's grid is.
    EXPECT_FALSE (editor->snapButton.getToggleState());
    clickOn (editor->snapButton);
    // 0.0625 is 1/16, a power of two that a float holds exactly, so an exact comparison works.
    EXPECT_EQ (clip.grid.load(), 0.0625f);
    clickOn (editor->snapButton);
    EXPECT_EQ (clip.grid.load(), 0.0f);
}

TEST_F (KettlefoldActions, PadColoursSpreadFromTheAccentAndRefreshAllUnlearns)
{
    openEditor();

    // The first pass checks the colours that opening the editor set, the second those after an
    // explicit call. Equal expectations in both show that colouring again starts from the accent
    // and does not shift the hues further.
    for (const bool explicitly : { false, true })
    ASSERT_TRUE (runOnMessageThread ([this, explicitly]
    {
        // Opening the window already colours them.
        if (explicitly)
            editor->lookAndFeelChanged();

        SCOPED_TRACE (explicitly);
        const auto accentHue = editor->findColour (StyleSheet::accentColorId).getHue();

        for (int j = 0; j < KettlerunProc::numPads; ++j)
        {
            SCOPED_TRACE (j);
            const juce::Colour padColour (proc->correlator.getPad (j)->colour.load());
            EXPECT_NEAR (padColour.getSaturation(), 0.66f, 0.01f);
            // The hue wraps at 1. With an accent hue of 0.6, pad 2 gets 0.6 + 0.3 + 0.14 = 1.04,
            // which becomes 0.04.
            const auto hue = std::fmod (accentHue + 0.3f + 0.07f * (float) j, 1.0f);
            const auto hueDistance = std::abs (padColour.getHue() - hue);
            // Hues lie on a circle: 0.99 and 0.01 differ by 0.98 as numbers but by only 0.02
            // around it, so the shorter way counts.
            EXPECT_LT (juce::jmin (hueDistance, 1.0f - hueDistance), 0.01f);
            // Pad j and clip row 64 + j carry the same colour, to the bit.
            EXPECT_EQ (proc->beatClip.getRow (64 + j)->colour.load(), padColour.getARGB());
        }

        for (int j = 0; j < KettlerunProc::numPads; ++j)
            proc->correlator.getPad (j)->learned = true;
    }));

    // Every pad was marked learned at the end of the passes above, so this one click has to clear
    // them all.
    clickOn (editor->refreshButton);

    for (int j = 0; j < KettlerunProc::numPads; ++j)
        EXPECT_FALSE (proc->correlator.getPad (j)->learned.load()) << j;
}

// Slot 0 belongs to the thru panel and slot 1 to the beats panel. In each panel the two buttons
// must show opposite states, driven by one flag that is true for thru.
TEST_F (KettlefoldActions, RoutingButtonsFollowAndSetTheSlotFlags)
{
    openEditor();
    showPage (mixPage);
    auto& e = *editor;

    EXPECT_TRUE (e.thruPanelThruButton.getToggleState());
    EXPECT_FALSE (e.thruPanelBeatsButton.getToggleState());
    EXPECT_FALSE (e.beatsPanelThruButton.getToggleState());
    EXPECT_TRUE (e.beatsPanelBeatsButton.getToggleState());

    // The order matters: the first two clicks turn each slot away from its starting route and the
    // last two turn it back, so each click has a change to make.
    const struct
    {
        juce::Button* button;
        int slot;
        bool thru;
    } cases[] = { { &e.thruPanelBeatsButton, 0, false }, { &e.beatsPanelThruButton, 1, true },
                  { &e.thruPanelThruButton, 0, true }, { &e.beatsPanelBeatsButton, 1, false } };

    for (const auto& c : cases)
    {
        clickOn (*c.button);
        EXPECT_EQ (proc->slotRouting[c.slot].load(), c.thru) << c.slot;
        auto& thruButton = c.slot == 0 ? e.thruPanelThruButton : e.beatsPanelThruButton;
        auto& beatsButton = c.slot == 0 ? e.thruPanelBeatsButton : e.beatsPanelBeatsButton;
        EXPECT_EQ (thruButton.getToggleState(), c.thru);
        EXPECT_EQ (beatsButton.getToggleState(), ! c.thru);
    }
}
} // namespace

namespace
{
// The level in dB of a steady 1 kHz sine through the processor, measured over
// the second half of a run long enough for the latency and the ramps.
double kettlefoldSineLevelDb (KettlerunProc& proc, testing_support::TransportHead& head, juce::int64& sampleClock)
{
    // 60 blocks of 512 are 30720 samples, about 0.7 s at 44.1 kHz. The second half, 15360 samples,
    // spans some 348 periods of the sine, so a partial period at its ends hardly matters.
    constexpr int blockSize = 512, blocks = 60;
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    double squares = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The phase comes from the caller's running sample count, so the sine has no jump
            // between blocks or between two calls.
            const auto x = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (sampleClock + i) / 44100.0);
            audio.setSample (0, i, x);
            audio.setSample (1, i, x);
        }

        sampleClock += blockSize;
        midi.clear();
        // Copied before each block, so the block sees the position at its own start; the head
        // moves on only afterwards.
        proc.sharedData->playHead.copyFrom (&head);
        proc.processBlock (audio, midi);
        // Seconds times beats per second: at 120 bpm a block adds 512 / 44100 * 2, about 0.023
        // quarter notes.
        head.ppq += blockSize / 44100.0 * head.bpm / 60.0;

        if (b >= blocks / 2)
            for (int i = 0; i < blockSize; ++i)
                squares += juce::square ((double) audio.getSample (0, i));
    }

    // This is the sum of the squares, not their mean, so the figure is no absolute level. Only
    // differences between calls mean something: each sums the same number of samples, and the
    // constant offset cancels.
    return 10.0 * std::log10 (squares);
}
} // namespace

// With the gain in slot 0 at -12 dB, the thru signal is first measured through it. Once the slot
// is routed to the beats, the same sine must come out 12 dB louder.
TEST_F (KettlefoldActions, ThruPanelsBeatsButtonTakesSlot0OffTheThruSignal)
{
    openEditor();
    showPage (mixPage);

    auto slot = proc->getEffectsHost()->getSlot (0);
    ASSERT_NE (slot, nullptr);
    const int gainResult = testing_support::effectMenuResultFor (*proc->sharedData, "Gain");
    ASSERT_GT (gainResult, 0);
    // Hands over the result that choosing the entry would give, so no menu has to open. Loading
    // runs on the message thread, and the queue is drained before the slot's effect is looked at.
    runOnMessageThread ([&] { EffectMenu::handleResult (gainResult, slot.get()); });
    drainMessageQueue();
    ASSERT_TRUE (slot->effect->hostsProcessor());
    auto* gain = dynamic_cast<GainProcessor*> (slot->effect->getProcessor());
    ASSERT_NE (gain, nullptr);
    gain->gain->setPlainValue (-12.0f);
    // The crossfade stays here for both measurements, which leaves the routing as the only
    // difference between them.
    proc->parameters[KettlerunProc::crossfadeIndex]->setPlainValue (-100.0f);

    // Outlives the processor, which keeps it.
    static testing_support::TransportHead head;
    proc->setPlayHead (&head);
    juce::int64 clock = 0;
    const auto before = kettlefoldSineLevelDb (*proc, head, clock);

    clickOn (editor->thruPanelBeatsButton);
    ASSERT_FALSE (proc->slotRouting[0].load());

    const auto after = kettlefoldSineLevelDb (*proc, head, clock);
    EXPECT_NEAR (after - before, 12.0, 0.1);
}
